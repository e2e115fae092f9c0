/* Norvex: additions to the C interface for tools of this platform (the command-line tool). The
 * wizard does not need them. */
#ifndef NORVEX_API_NORVEX_EXT_H
#define NORVEX_API_NORVEX_EXT_H

#include "norvex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set by FindErasedFiles when the volume opened but holds no file system the engine reads. */
#define NORVEX_ERROR_UNRECOGNIZED_VOLUME 1005u

/* The cluster written in a FAT directory entry and the cluster the data is actually read from
 * (resolved on first use); for a scan both are where the file begins, for an exFAT session both are
 * the first cluster its stream extension names, for an NTFS session both are the number of the
 * file's MFT record. False for an index out of range. */
NORVEX_API bool NorvexGetFileClusters(NorvexSession session, uint32_t index, uint32_t* startCluster,
                                      uint32_t* firstCluster);

/* The first letter of a deleted FAT short name, guessed from live files of the same folder whose
 * names differ only in that letter; 0 when there is no guess (or for an NTFS, exFAT or scan session).
 * False for an index out of range or a bad session. */
NORVEX_API bool NorvexGetGuessedInitial(NorvexSession session, uint32_t index, char* initial);

/* What a session made of a volume that does not hold what its boot sector says, one bit a note:
 * the boot sector claims more than the volume holds (claimedBytes; the volume ends after volumeBytes),
 * and only what it holds is searched; */
#define NORVEX_VOLUME_NOTE_CLAIMS_MORE 1u
/* the volume ends inside its first FAT (at volumeBytes); the entries past its end read as ends of chains; */
#define NORVEX_VOLUME_NOTE_FAT_CUT 2u
/* the boot sector names FAT but its numbers lay out no volume, so the full analysis read the volume as
 * raw 512-byte sectors (the quick search refuses such a volume). */
#define NORVEX_VOLUME_NOTE_RAW_GEOMETRY 4u
/* the volume of an NTFS session ends inside its MFT (at volumeBytes); the search went on with the records
 * that are there. */
#define NORVEX_VOLUME_NOTE_MFT_CUT 8u
/* the full analysis went over the free clusters only (NORVEX_SCAN_FREE_SPACE was asked for and the
 * volume's allocation could be read). */
#define NORVEX_VOLUME_NOTE_FREE_SPACE 16u
/* The notes of a session, 0 for none (and for an exFAT session). False for a bad session. */
NORVEX_API bool NorvexGetVolumeNotes(NorvexSession session, uint32_t* notes, uint64_t* claimedBytes,
                                     uint64_t* volumeBytes);

#ifdef __cplusplus
}
#endif

#endif /* NORVEX_API_NORVEX_EXT_H */

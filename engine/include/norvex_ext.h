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
 * the first cluster its stream extension names, for an NTFS session the file's MFT record counted
 * from record 30. False for an index out of range. */
NORVEX_API bool NorvexGetFileClusters(NorvexSession session, uint32_t index, uint32_t* startCluster,
                                      uint32_t* firstCluster);

/* The first letter of a deleted FAT short name, guessed from live files of the same folder whose
 * names differ only in that letter; 0 when there is no guess (or for an NTFS, exFAT or scan session).
 * False for an index out of range or a bad session. */
NORVEX_API bool NorvexGetGuessedInitial(NorvexSession session, uint32_t index, char* initial);

#ifdef __cplusplus
}
#endif

#endif /* NORVEX_API_NORVEX_EXT_H */

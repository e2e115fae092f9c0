// The flat C interface. Every export catches everything that can go wrong inside it and answers its
// failure value; nothing propagates to the caller.
#include <algorithm>
#include <memory>
#include <string_view>

#include "engine/exfat/exfat_undelete.h"
#include "engine/fat/cnorvex.h"
#include "engine/include/norvex.h"
#include "engine/include/norvex_ext.h"
#include "engine/ntfs/ntfs_undelete.h"
#include "engine/platform/last_error.h"

using norvex::CNorvex;
using norvex::IUndeleter;

namespace {

constexpr std::uint32_t kErrorUnrecognizedVolume = NORVEX_ERROR_UNRECOGNIZED_VOLUME;

// Handles are made by a static_cast of an IUndeleter* to the opaque handle type. Casting back to
// IUndeleter*, not to a concrete class, therefore gives the same object.
IUndeleter* sessionOf(NorvexSession handle) {
    return static_cast<IUndeleter*>(handle);
}

// The path must end in a zero NorvexChar. Callers check for null first, because a view cannot be
// built from null.
std::u16string_view pathOf(const NorvexChar* path) {
    return std::u16string_view(path);
}

// Records the invalid-parameter code that NorvexGetLastError then answers.
void invalidParameter() {
    norvex::platform::setLastError(NORVEX_ERROR_INVALID_PARAMETER);
}

// The session a partition was found in: it must be a FAT walk or scan session.
const CNorvex* scanParent(NorvexSession handle) {
    // A null handle returns null without setting any error.
    if (handle == nullptr) {
        return nullptr;
    }
    // NTFS and exFAT sessions fail this cast and are reported as an invalid parameter.
    const auto* parent = dynamic_cast<const CNorvex*>(sessionOf(handle));
    if (parent == nullptr) {
        invalidParameter();
    }
    return parent;
}

}  // namespace

extern "C" {

// Probes for NTFS, then exFAT, then FAT. The last error is cleared before each probe, so a probe
// that turns the volume down leaves no error for the next. Once a probe says the volume is its
// kind, its session is returned even when it is null, and the later kinds are not tried.
NORVEX_API NorvexSession FindErasedFiles(const NorvexChar* volumePath, int32_t options) {
    try {
        if (volumePath == nullptr) {
            invalidParameter();
            return nullptr;
        }
        norvex::platform::setLastError(0);
        bool isNtfs = false;
        auto ntfs = norvex::OpenNtfsSession(pathOf(volumePath), options, isNtfs);
        if (isNtfs) {
            return static_cast<IUndeleter*>(ntfs.release());
        }
        ntfs.reset();
        norvex::platform::setLastError(0);
        bool isExfat = false;
        auto exfat = norvex::OpenExfatSession(pathOf(volumePath), options, isExfat);
        if (isExfat) {
            return static_cast<IUndeleter*>(exfat.release());
        }
        norvex::platform::setLastError(0);
        auto session = std::make_unique<CNorvex>(options);
        // A failed OpenVolume returns with whatever error it set. A volume that opens but has no
        // FAT layout gets the unrecognized-volume code.
        if (!session->OpenVolume(pathOf(volumePath), 0)) {
            return nullptr;
        }
        if (!session->isFat()) {
            norvex::platform::setLastError(kErrorUnrecognizedVolume);
            return nullptr;
        }
        // The whole directory walk runs before the handle is given out. release passes ownership
        // to the caller, who frees the session with CloseErasedFiles.
        session->SearchDeletedFiles();
        return static_cast<IUndeleter*>(session.release());
    } catch (...) {
        return nullptr;
    }
}

// Searches a partition that a FAT walk or scan session found, named by its record index. The
// parent session stays open and remains the caller's to close.
NORVEX_API NorvexSession FindErasedFilesOnPartition(NorvexSession scanSession, uint32_t index,
                                                    int32_t options) {
    try {
        const CNorvex* parent = scanParent(scanSession);
        if (parent == nullptr) {
            return nullptr;
        }
        auto session = std::make_unique<CNorvex>(options);
        if (!session->OpenPartition(*parent, index)) {
            return nullptr;
        }
        session->SearchDeletedFiles();
        return static_cast<IUndeleter*>(session.release());
    } catch (...) {
        return nullptr;
    }
}

NORVEX_API NorvexSession FindErasedFilesScanWithOptions(const NorvexChar* volumePath,
                                                        NorvexScanCallback callback, uintptr_t userData,
                                                        uint32_t bufferSize, int32_t options) {
    try {
        // Any option bit besides NORVEX_SCAN_FREE_SPACE is refused as an invalid parameter.
        if (volumePath == nullptr || (options & ~NORVEX_SCAN_FREE_SPACE) != 0) {
            invalidParameter();
            return nullptr;
        }
        norvex::platform::setLastError(0);
        // The scan session is built with search options 0; the scan options reach it only as the
        // free-space flag.
        auto session = std::make_unique<CNorvex>(0);
        if (!session->ScanVolume(pathOf(volumePath), callback, userData, bufferSize,
                                 (options & NORVEX_SCAN_FREE_SPACE) != 0)) {
            return nullptr;
        }
        return static_cast<IUndeleter*>(session.release());
    } catch (...) {
        return nullptr;
    }
}

// The same scan with no scan options, so it never keeps to the free clusters.
NORVEX_API NorvexSession FindErasedFilesScan(const NorvexChar* volumePath, NorvexScanCallback callback,
                                             uintptr_t userData, uint32_t bufferSize) {
    return FindErasedFilesScanWithOptions(volumePath, callback, userData, bufferSize, 0);
}

// As FindErasedFilesOnPartition, but the found partition gets a signature scan reported through
// the callback.
NORVEX_API NorvexSession FindErasedFilesOnPartitionScan(NorvexSession scanSession, uint32_t index,
                                                        NorvexScanCallback callback, uintptr_t userData,
                                                        uint32_t bufferSize) {
    try {
        const CNorvex* parent = scanParent(scanSession);
        if (parent == nullptr) {
            return nullptr;
        }
        auto session = std::make_unique<CNorvex>(0);
        if (!session->ScanPartition(*parent, index, callback, userData, bufferSize)) {
            return nullptr;
        }
        return static_cast<IUndeleter*>(session.release());
    } catch (...) {
        return nullptr;
    }
}

// A null session counts as having no files.
NORVEX_API int32_t GetFoundFilesCount(NorvexSession session) {
    try {
        return session != nullptr ? sessionOf(session)->GetFoundFilesCount() : 0;
    } catch (...) {
        return 0;
    }
}

NORVEX_API bool UpdateFileFirstClusterData(NorvexSession session) {
    try {
        return session != nullptr && sessionOf(session)->UpdateFileFirstClusterData();
    } catch (...) {
        return false;
    }
}

NORVEX_API int32_t GetFileInfo(NorvexSession session, uint32_t index, FoundFileInfo* info) {
    try {
        if (session == nullptr) {
            return 0;
        }
        return sessionOf(session)->GetFileInfo(index, info);
    } catch (...) {
        return 0;
    }
}

// The error is cleared before anything else, so even the null-session answer leaves 0 for
// NorvexGetLastError.
NORVEX_API bool RestoreErasedFile(NorvexSession session, uint32_t index, const NorvexChar* destination) {
    // A restore that fails without a system error (data that ends early) must not leave the caller
    // reading the error of an earlier call.
    norvex::platform::setLastError(0);
    try {
        if (session == nullptr) {
            return false;
        }
        if (destination == nullptr) {
            invalidParameter();
            return false;
        }
        return sessionOf(session)->RestoreErasedFile(index, pathOf(destination));
    } catch (...) {
        return false;
    }
}

// Deletes through IUndeleter, whose destructor CNorvex overrides, so each session kind frees its
// own state. Deleting a null handle does nothing.
NORVEX_API void CloseErasedFiles(NorvexSession session) {
    try {
        delete sessionOf(session);
    } catch (...) {
    }
}

// Answers the code last stored through setLastError; an export that fails without storing one
// leaves the earlier value.
NORVEX_API uint32_t NorvexGetLastError(void) {
    return norvex::platform::lastError();
}

// The answer depends on the session kind, found by dynamic_cast. A FAT session resolves the
// clusters itself, while exFAT and NTFS sessions copy the two fields of the found file. Any other
// kind, or an index at or past the count, is an invalid parameter.
NORVEX_API bool NorvexGetFileClusters(NorvexSession session, uint32_t index, uint32_t* startCluster,
                                      uint32_t* firstCluster) {
    try {
        if (session == nullptr || startCluster == nullptr || firstCluster == nullptr) {
            invalidParameter();
            return false;
        }
        IUndeleter* undeleter = sessionOf(session);
        if (auto* fat = dynamic_cast<CNorvex*>(undeleter)) {
            if (!fat->GetFileClusters(index, *startCluster, *firstCluster)) {
                invalidParameter();
                return false;
            }
            return true;
        }
        // An exFAT entry names its first cluster whole: both are that cluster.
        if (const auto* exfat = dynamic_cast<const norvex::ExfatUndelete*>(undeleter)) {
            // std::max turns a negative count into 0 before the unsigned compare, so every index
            // is then refused.
            if (index >= static_cast<std::uint32_t>(std::max(undeleter->GetFoundFilesCount(), 0))) {
                invalidParameter();
                return false;
            }
            *startCluster = exfat->foundFiles()[index].StartCluster;
            *firstCluster = exfat->foundFiles()[index].FirstCluster;
            return true;
        }
        // An NTFS session's files are numbered by their MFT record.
        const auto* ntfs = dynamic_cast<const norvex::NtfsUndelete*>(undeleter);
        if (ntfs == nullptr ||
            index >= static_cast<std::uint32_t>(std::max(undeleter->GetFoundFilesCount(), 0))) {
            invalidParameter();
            return false;
        }
        *startCluster = ntfs->foundFiles()[index].StartCluster;
        *firstCluster = ntfs->foundFiles()[index].FirstCluster;
        return true;
    } catch (...) {
        return false;
    }
}

// A FAT session supplies its guess. NTFS and exFAT sessions answer true with a zero initial, and
// any other kind is an invalid parameter.
NORVEX_API bool NorvexGetGuessedInitial(NorvexSession session, uint32_t index, char* initial) {
    try {
        if (session == nullptr || initial == nullptr) {
            invalidParameter();
            return false;
        }
        IUndeleter* undeleter = sessionOf(session);
        if (const auto* fat = dynamic_cast<const CNorvex*>(undeleter)) {
            if (!fat->GetGuessedInitial(index, *initial)) {
                invalidParameter();
                return false;
            }
            return true;
        }
        // NTFS and exFAT keep a deleted file's name whole: there is nothing to guess. The count is
        // compared unsigned, so an index past 2^31 cannot pass as a negative number.
        const bool wholeNames = dynamic_cast<const norvex::NtfsUndelete*>(undeleter) != nullptr ||
                                dynamic_cast<const norvex::ExfatUndelete*>(undeleter) != nullptr;
        if (!wholeNames || index >= static_cast<std::uint32_t>(undeleter->GetFoundFilesCount())) {
            invalidParameter();
            return false;
        }
        *initial = 0;
        return true;
    } catch (...) {
        return false;
    }
}

// All three outputs are zeroed first, so a session with nothing to note answers true with zeros. A
// FAT session gives its own notes and sizes. An NTFS session whose image ends early gives only
// MFT_CUT, with that end in volumeBytes and claimedBytes left at 0; printVolumeNotes reads only
// volumeBytes for that note.
NORVEX_API bool NorvexGetVolumeNotes(NorvexSession session, uint32_t* notes, uint64_t* claimedBytes,
                                     uint64_t* volumeBytes) {
    try {
        if (session == nullptr || notes == nullptr || claimedBytes == nullptr || volumeBytes == nullptr) {
            invalidParameter();
            return false;
        }
        *notes = 0;
        *claimedBytes = 0;
        *volumeBytes = 0;
        if (const auto* fat = dynamic_cast<const CNorvex*>(sessionOf(session))) {
            *notes = fat->volumeNotes();
            *claimedBytes = fat->claimedBytes();
            *volumeBytes = fat->volumeBytes();
        } else if (auto* ntfs = dynamic_cast<norvex::NtfsUndelete*>(sessionOf(session));
                   ntfs != nullptr && ntfs->drive().imageEnd() != 0) {
            *notes = NORVEX_VOLUME_NOTE_MFT_CUT;
            *volumeBytes = ntfs->drive().imageEnd();
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // extern "C"

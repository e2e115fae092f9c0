#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/io/found_file.h"
#include "engine/io/undeleter.h"
#include "engine/ntfs/ntfs_bitmap.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/volume_file.h"

namespace norvex {

// The session of a search of an NTFS volume's MFT for deleted files.
class NtfsUndelete final : public IUndeleter {
public:
    NtfsUndelete();
    ~NtfsUndelete() override;

    int GetFileSystemKind() const override { return 1; }
    int GetFoundFilesCount() const override;
    bool UpdateFileFirstClusterData() override { return false; }
    int GetFileInfo(std::uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(std::uint32_t index, std::u16string_view destination) override;

    // Opens the volume and, when it is NTFS, searches it. True for an NTFS volume, whatever was found.
    bool Open(std::u16string_view volumePath);
    // Ends a running search after the record it is at; what was found so far stays.
    void RequestStop() { Stop.store(1); }

    const std::vector<FoundFile>& foundFiles() const { return Found; }
    CNTFSDrive& drive() { return Drive; }
    // What opening the drive answered (engine/ntfs/ntfs_errors.h).
    std::uint32_t openResult() const { return OpenResult; }
    BusyFlag& busyFlag() { return Busy; }

private:
    // Rates each deleted file from `use`; without it (no readable $Bitmap) every file stays "certain".
    void Search(const NtfsClusterUse* use);

    CNTFSDrive Drive;
    std::vector<FoundFile> Found;
    std::atomic<std::int32_t> Stop{0};
    BusyFlag Busy;
    platform::VolumeHandle Volume;
    std::uint32_t OpenResult = kNtfsOk;
};

// Creates an NTFS session on `volumePath`, opens it and searches it. `isNtfs` tells whether the
// volume is NTFS; the session is returned then (also when it found nothing), and null otherwise.
// An NTFS volume that needed more memory than there was gives null with `isNtfs` set and ENOMEM as
// the last error.
// `options` are the search options of the call; the MFT search has none of its own.
std::unique_ptr<IUndeleter> OpenNtfsSession(std::u16string_view volumePath, std::int32_t options,
                                            bool& isNtfs);

}  // namespace norvex

#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/exfat/exfat_file_reader.h"
#include "engine/exfat/exfat_volume.h"
#include "engine/io/found_file.h"
#include "engine/io/undeleter.h"
#include "engine/platform/volume_file.h"

namespace norvex {

// The session of a walk of an exFAT volume's directory tree. It lists the files of every entry set
// it meets, live ones too (recoverability 4), with their long names and folder paths. Names come in
// UTF-16 only: the 8-bit name and path stay empty and the extension is UTF-8, as an NTFS session
// gives them.
//
// Option bits 1 and 2 choose the folders walked, as on FAT. Recoverability is served whatever bit 4
// says: it comes from the allocation bitmap, which costs no walk of the live files' chains.
//
// A deleted set whose checksum or name hash fails is still listed when it decodes, but as
// overwritten (3): its clusters may be those of another set that took its place. Such a set's folder
// is not entered.
class ExfatUndelete final : public IUndeleter {
public:
    explicit ExfatUndelete(std::int32_t options);
    ~ExfatUndelete() override;

    int GetFileSystemKind() const override { return 2; }
    int GetFoundFilesCount() const override;
    // Nothing to resolve: an exFAT entry names its first cluster whole.
    bool UpdateFileFirstClusterData() override { return !Busy.isSet(); }
    int GetFileInfo(std::uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(std::uint32_t index, std::u16string_view destination) override;

    // Opens the volume and, when it holds an exFAT boot region, walks it. True for an exFAT volume,
    // whatever the walk found; false with the system's error when the volume cannot be opened.
    bool Open(std::u16string_view volumePath);

    const std::vector<FoundFile>& foundFiles() const { return Found; }
    const std::vector<ExfatFileData>& fileData() const { return Data; }
    ExfatVolume* volume() { return Volume.get(); }
    BusyFlag& busyFlag() { return Busy; }

private:
    // Serves recoverability: a deleted file's needs the allocation bitmap.
    bool ServeRecoverability(std::size_t index);

    std::int32_t Options;
    BusyFlag Busy;
    platform::VolumeHandle Handle;
    std::unique_ptr<ExfatVolume> Volume;
    std::vector<FoundFile> Found;
    std::vector<ExfatFileData> Data;
};

// Creates an exFAT session on `volumePath`, opens it and walks it. `isExfat` tells whether the volume
// is exFAT; the session is returned then (also when it found nothing), and null otherwise.
std::unique_ptr<IUndeleter> OpenExfatSession(std::u16string_view volumePath, std::int32_t options,
                                             bool& isExfat);

}  // namespace norvex

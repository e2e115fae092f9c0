#include "engine/ntfs/ntfs_undelete.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "engine/io/found_file_info.h"
#include "engine/ntfs/mft_record_reader.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/last_error.h"
#include "engine/platform/output_file.h"
#include "engine/platform/text_codec.h"

namespace norvex {

namespace {

// What a file is rated when the volume's allocation cannot be read: no guess is made.
constexpr std::uint8_t kRecoverabilityCertain = 4;

std::string extensionOf(const std::u16string& name) {
    std::string utf8 = platform::wideToUtf8(name);
    auto dot = utf8.rfind('.');
    return dot == std::string::npos ? std::string() : utf8.substr(dot + 1);
}

// The restore's destination file. The copy sizes its target before it writes, as a memory target
// needs; a file is never grown that way: it only ever holds what was written, so a copy that fails
// part-way (a full disk, a read error) leaves a file of the length that really arrived, not one of
// full length with nothing behind its end. Holes are skipped by seeking; only a copy that succeeded
// is given its full length, for a hole at its end.
class RestoreTarget final : public Stream {
public:
    explicit RestoreTarget(platform::FileHandle file) : File(file) {}

    bool Read(void*, std::uint32_t, std::int32_t& done) override {
        done = 0;
        return false;
    }
    bool Write(const void* buffer, std::uint32_t count, std::int32_t& done) override {
        done = 0;
        if (platform::seekFile(File, Position, 0) != Position) {
            return false;
        }
        std::size_t moved = 0;
        bool ok = platform::writeFile(File, buffer, count, moved);
        Position += static_cast<std::int64_t>(moved);
        done = static_cast<std::int32_t>(moved);
        return ok;
    }
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override {
        std::int64_t base = origin == 1 ? Position : origin == 2 ? Size : 0;
        if (distance >= 0 ? base <= INT64_MAX - distance : base + distance >= 0) {
            Position = base + distance;
        }
        return Position;
    }
    void SetSize(std::int64_t size) override { Size = std::max<std::int64_t>(size, 0); }
    std::int64_t GetSize() override { return Size; }

    // Gives the file the size the copy reached, once it is known to be whole.
    bool Complete() { return platform::truncateFile(File, Size); }

private:
    platform::FileHandle File;
    std::int64_t Position = 0;
    std::int64_t Size = 0;
};

}  // namespace

NtfsUndelete::NtfsUndelete() = default;

NtfsUndelete::~NtfsUndelete() {
    platform::closeVolume(Volume);
}

bool NtfsUndelete::Open(std::u16string_view volumePath) {
    BusyScope busy(Busy);
    if (!platform::openVolume(volumePath, Volume)) {
        return false;
    }
    std::uint32_t sectorSize = 0;
    std::uint64_t sectorCount = 0;
    const bool sized = platform::volumeSize(Volume, sectorSize, sectorCount) && sectorSize != 0;
    if (!sized) {
        sectorSize = 512;
    }
    Drive.SetVolume(&Volume);
    Drive.SetGeometry(0, sectorSize);
    Stop.store(0);
    OpenResult = Drive.Open();
    if (OpenResult != kNtfsOk) {
        platform::closeVolume(Volume);
        return false;
    }
    // The allocation is read once and kept only while the search rates what it finds; a volume whose
    // allocation cannot be had is still searched.
    std::optional<NtfsClusterUse> use;
    NtfsAllocation allocation;
    if (sized && sectorCount <= UINT64_MAX / sectorSize &&
        ReadNtfsAllocation(Volume, 0, sectorCount * sectorSize, allocation)) {
        try {
            use.emplace(std::move(allocation));
        } catch (const std::bad_alloc&) {
            use.reset();
        }
    }
    Search(use ? &*use : nullptr);
    return true;
}

void NtfsUndelete::Search(const NtfsClusterUse* use) {
    // A found file carries its MFT record number where a FAT file carries its first cluster.
    for (std::uint64_t record = kFirstFileRecord; Stop.load() == 0 && record <= UINT32_MAX; ++record) {
        NtfsFileInfo info;
        std::uint64_t parent = 0;
        std::uint32_t result = Drive.ReadFileInfoWithoutPath(record, info, parent);
        if (result == kNtfsBeyondMft || result == kNtfsNotOpen) {
            break;
        }
        // A damaged record ends that record, not the search: the files after it are still there.
        if (result != kNtfsOk) {
            continue;
        }
        // An extension record names its base record's file; that record is listed on its own.
        if (!info.IsDeleted || info.IsExtension || (info.Flags & kFileNameDirectoryFlag) != 0 ||
            info.Name.empty()) {
            continue;
        }
        FoundFile file;
        file.Extension = extensionOf(info.Name);
        file.LongName = std::move(info.Name);
        file.PathW = Drive.BuildPath(parent);
        file.SizeLow = static_cast<std::uint32_t>(info.DataSize);
        file.SizeHigh = static_cast<std::uint32_t>(info.DataSize >> 32);
        file.Attributes = static_cast<std::uint8_t>(info.Flags & 0xFF);
        file.StartCluster = static_cast<std::uint32_t>(record);
        file.FirstCluster = file.StartCluster;
        file.TypeCode = 0;
        file.Recoverability = use != nullptr ? NtfsRecoverability(*use, info.DataClusters, info.HoldsData)
                                             : kRecoverabilityCertain;
        Found.push_back(std::move(file));
    }
}

int NtfsUndelete::GetFoundFilesCount() const {
    if (Busy.isSet()) {
        return 0;
    }
    return static_cast<int>(Found.size());
}

int NtfsUndelete::GetFileInfo(std::uint32_t index, FoundFileInfo* info) {
    if (Busy.isSet()) {
        return 0;
    }
    if (info == nullptr || info->RecordSize != sizeof(FoundFileInfo) || index >= Found.size()) {
        platform::setLastError(NORVEX_ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The search rated every file it found.
    return FillFileInfo(
        Found[index], *info,
        [this](FoundFile& file) -> std::unique_ptr<Stream> {
            return Drive.OpenDataReader(file.FirstCluster);
        },
        [](FoundFile&) { return true; });
}

bool NtfsUndelete::RestoreErasedFile(std::uint32_t index, std::u16string_view destination) {
    if (index >= Found.size()) {
        platform::setLastError(NORVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    platform::FileHandle output = platform::createOutputFile(destination);
    if (output == platform::kInvalidFile) {
        return false;
    }
    RestoreTarget stream(output);
    // A failed read or write leaves its system error; data that is merely missing leaves none.
    platform::setLastError(0);
    // Unlike a record that merely parses, a restore succeeds only when every cluster of the file was
    // read and written and the data reached the file's size; what was read is kept either way.
    std::uint32_t result = Drive.RestoreData(Found[index].FirstCluster, stream);
    bool whole = result == kNtfsOk && stream.Complete();
    bool closed = platform::closeFile(output);
    return whole && closed;
}

std::unique_ptr<IUndeleter> OpenNtfsSession(std::u16string_view volumePath, std::int32_t options,
                                            bool& isNtfs) {
    (void)options;
    // A volume that is NTFS but could not be held in memory is reported as such, not as a volume
    // of some other kind.
    isNtfs = false;
    try {
        auto session = std::make_unique<NtfsUndelete>();
        isNtfs = session->Open(volumePath);
        if (!isNtfs && session->openResult() == kNtfsNoMemory) {
            isNtfs = true;
            platform::setLastError(ENOMEM);
            return nullptr;
        }
        if (!isNtfs) {
            return nullptr;
        }
        return session;
    } catch (const std::bad_alloc&) {
        isNtfs = true;
        platform::setLastError(ENOMEM);
        return nullptr;
    }
}

}  // namespace norvex

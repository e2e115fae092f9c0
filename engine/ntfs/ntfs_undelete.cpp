#include "engine/ntfs/ntfs_undelete.h"

#include "engine/io/found_file_info.h"
#include "engine/ntfs/mft_record_reader.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/last_error.h"
#include "engine/platform/output_file.h"
#include "engine/platform/text_codec.h"

namespace norvex {

namespace {

constexpr std::uint64_t kFirstSearchedRecord = 30;
constexpr std::uint8_t kRecoverabilityCertain = 4;

std::string extensionOf(const std::u16string& name) {
    std::string utf8 = platform::wideToUtf8(name);
    auto dot = utf8.rfind('.');
    return dot == std::string::npos ? std::string() : utf8.substr(dot + 1);
}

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
    if (!platform::volumeSize(Volume, sectorSize, sectorCount) || sectorSize == 0) {
        sectorSize = 512;
    }
    Drive.SetVolume(&Volume);
    Drive.SetGeometry(0, sectorSize);
    Stop.store(0);
    if (Drive.Open() != kNtfsOk) {
        platform::closeVolume(Volume);
        return false;
    }
    Search();
    return true;
}

void NtfsUndelete::Search() {
    for (std::uint64_t i = 0; Stop.load() == 0 && i <= UINT32_MAX; ++i) {
        NtfsFileInfo info;
        std::uint64_t parent = 0;
        std::uint32_t result = Drive.ReadFileInfoWithoutPath(i + kFirstSearchedRecord, info, parent);
        if (result == kNtfsBeyondMft || result == kNtfsNotOpen) {
            break;
        }
        // A damaged record ends that record, not the search: the files after it are still there.
        if (result != kNtfsOk) {
            continue;
        }
        if (!info.IsDeleted || (info.Flags & kFileNameDirectoryFlag) != 0 || info.Name.empty()) {
            continue;
        }
        FoundFile file;
        file.Extension = extensionOf(info.Name);
        file.LongName = std::move(info.Name);
        file.PathW = Drive.BuildPath(parent);
        file.SizeLow = static_cast<std::uint32_t>(info.DataSize);
        file.SizeHigh = static_cast<std::uint32_t>(info.DataSize >> 32);
        file.Attributes = static_cast<std::uint8_t>(info.Flags & 0xFF);
        file.StartCluster = static_cast<std::uint32_t>(i);
        file.FirstCluster = file.StartCluster;
        file.TypeCode = 0;
        file.Recoverability = kRecoverabilityCertain;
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
    // NTFS files always carry their recoverability (certain).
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
    FileStream stream(output);
    // A failed read or write leaves its system error; data that is merely missing leaves none.
    platform::setLastError(0);
    // Unlike a record that merely parses, a restore succeeds only when every cluster of the file was
    // read and written and the data reached the file's size; what was read is kept either way.
    std::uint32_t result = Drive.RestoreData(Found[index].FirstCluster, stream);
    bool closed = platform::closeFile(output);
    return result == kNtfsOk && closed;
}

std::unique_ptr<IUndeleter> OpenNtfsSession(std::u16string_view volumePath, std::int32_t options,
                                            bool& isNtfs) {
    (void)options;
    auto session = std::make_unique<NtfsUndelete>();
    isNtfs = session->Open(volumePath);
    if (!isNtfs) {
        return nullptr;
    }
    return session;
}

}  // namespace norvex

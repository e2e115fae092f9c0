#include "engine/ntfs/ntfs_drive.h"

#include <algorithm>
#include <cstring>

#include "engine/ntfs/mft_record_reader.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/last_error.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// Boot sector.
constexpr std::size_t kBootSize = 512;
constexpr std::size_t kBootOemId = 3;
constexpr std::size_t kBootBytesPerSector = 11;
constexpr std::size_t kBootSectorsPerCluster = 13;
constexpr std::size_t kBootTotalSectors = 40;
constexpr std::size_t kBootMftCluster = 48;
constexpr std::size_t kBootRecordSizeCode = 64;

constexpr std::uint32_t kMinRecordSize = 256;
constexpr std::uint32_t kMaxRecordSize = 64 * 1024;
constexpr std::uint64_t kMaxClusterSize = 2 * 1024 * 1024;
// The MFT copy has a 32-bit size.
constexpr std::uint64_t kMaxMftSize = 0xFFFFFFFFu;

// Takes the MFT's data into page-allocator memory that LoadMft then keeps, without a second copy
// and without clearing pages the data is about to fill.
class MftStream final : public Stream {
public:
    bool Read(void*, std::uint32_t, std::int32_t& done) override {
        done = 0;
        return false;
    }
    bool Write(const void* buffer, std::uint32_t count, std::int32_t& done) override {
        std::size_t n = Position < Size ? std::min<std::size_t>(count, Size - Position) : 0;
        if (n != 0) {
            std::memcpy(Bytes.data() + Position, buffer, n);
        }
        Position += n;
        Filled = std::max(Filled, Position);
        done = static_cast<std::int32_t>(n);
        return n == count;
    }
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override {
        std::int64_t base = origin == 1   ? static_cast<std::int64_t>(Position)
                            : origin == 2 ? static_cast<std::int64_t>(Size)
                                          : 0;
        if (base + distance >= 0) {
            Position = static_cast<std::size_t>(base + distance);
        }
        return static_cast<std::int64_t>(Position);
    }
    // A size past the limit, or one the allocator refuses, leaves the stream as it was: the copy
    // sees the size did not change and stops.
    void SetSize(std::int64_t size) override {
        if (size < 0 || static_cast<std::uint64_t>(size) > kMaxMftSize) {
            return;
        }
        const std::size_t wanted = static_cast<std::size_t>(size);
        if (wanted <= Bytes.size()) {
            if (wanted > Size) {
                std::memset(Bytes.data() + Size, 0, wanted - Size);
            }
            Size = wanted;
            return;
        }
        platform::PageBuffer grown;
        if (!grown.allocate(wanted)) {
            NoMemory = true;
            return;
        }
        if (Size != 0) {
            std::memcpy(grown.data(), Bytes.data(), Size);
        }
        Bytes = std::move(grown);
        Size = wanted;
    }
    std::int64_t GetSize() override { return static_cast<std::int64_t>(Size); }

    platform::PageBuffer Bytes;
    std::size_t Size = 0;
    std::size_t Position = 0;
    std::size_t Filled = 0;  // the end of what was written
    bool NoMemory = false;
};

bool isPowerOfTwo(std::uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

std::uint32_t ParseNtfsBootSector(std::span<const std::uint8_t> sector, NtfsBootSector& boot) {
    boot = NtfsBootSector{};
    if (!bytesEqual(sector, kBootOemId, "NTFS", 4)) {
        return kNtfsNotNtfs;
    }
    const std::uint32_t bytesPerSector = readLe16(sector, kBootBytesPerSector);
    const std::uint8_t sectorsCode = readU8(sector, kBootSectorsPerCluster);
    if (!isPowerOfTwo(bytesPerSector) || bytesPerSector < 256 || bytesPerSector > 4096 || sectorsCode == 0) {
        return kNtfsBadRecord;
    }
    // Clusters over 64 KiB store the sector count as a negative power of two.
    std::uint64_t sectorsPerCluster = sectorsCode;
    if (sectorsCode > 0x80) {
        unsigned shift = 256u - sectorsCode;
        if (shift > 21) {
            return kNtfsBadRecord;
        }
        sectorsPerCluster = std::uint64_t{1} << shift;
    }
    const std::uint64_t clusterSize = sectorsPerCluster * bytesPerSector;
    if (clusterSize > kMaxClusterSize) {
        return kNtfsBadRecord;
    }

    // A negative code v gives 2^-v bytes; a positive one counts clusters (the format's choice when a
    // record is larger than a cluster).
    const std::int8_t code = readS8(sector, kBootRecordSizeCode);
    std::uint64_t recordSize = 0;
    if (code < 0) {
        unsigned shift = static_cast<unsigned>(-static_cast<int>(code));
        recordSize = shift < 32 ? std::uint64_t{1} << shift : 0;
    } else {
        recordSize = std::uint64_t{static_cast<std::uint8_t>(code)} * clusterSize;
    }
    if (recordSize < kMinRecordSize || recordSize > kMaxRecordSize || recordSize % 2 != 0) {
        return kNtfsBadRecord;
    }
    boot.BytesPerSector = bytesPerSector;
    boot.BytesPerCluster = static_cast<std::uint32_t>(clusterSize);
    boot.RecordSize = static_cast<std::uint32_t>(recordSize);
    boot.TotalSectors = readLe64(sector, kBootTotalSectors);
    boot.MftCluster = readLe64(sector, kBootMftCluster);
    return kNtfsOk;
}

CNTFSDrive::CNTFSDrive() = default;
CNTFSDrive::~CNTFSDrive() = default;

void CNTFSDrive::SetGeometry(std::uint32_t startSector, std::uint32_t sectorSize) {
    StartSector = startSector;
    SectorSize = sectorSize != 0 ? sectorSize : 512;
}

std::uint32_t CNTFSDrive::Open() {
    IsOpen = false;
    MftData.release();
    MftSize = 0;
    MftFilled = 0;
    ImageEnd = 0;
    DirectoryCache.clear();
    NotDirectories.clear();
    if (Volume == nullptr) {
        return kNtfsNotOpen;
    }
    std::uint8_t boot[kBootSize] = {};
    std::size_t done = 0;
    if (!platform::readVolume(*Volume, partitionOffset(), boot, kBootSize, done)) {
        return platform::lastError();
    }
    NtfsBootSector parsed;
    const std::uint32_t checked = ParseNtfsBootSector(std::span<const std::uint8_t>(boot, done), parsed);
    if (checked != kNtfsOk) {
        return checked;
    }
    BytesPerCluster = parsed.BytesPerCluster;
    RecordSize = parsed.RecordSize;
    RecordBuffer.assign(RecordSize, 0);

    // Runs must lie inside the volume the boot sector describes. On a device or image cut short of
    // that, the reads past its end come back short and fail there, after what does exist was read.
    VolumeLength = std::numeric_limits<std::uint64_t>::max();
    if (parsed.TotalSectors != 0 && parsed.TotalSectors <= VolumeLength / parsed.BytesPerSector) {
        VolumeLength = parsed.TotalSectors * parsed.BytesPerSector;
    } else {
        std::uint32_t unit = 0;
        std::uint64_t units = 0;
        if (platform::volumeSize(*Volume, unit, units) && unit != 0 && units <= VolumeLength / unit) {
            std::uint64_t device = units * unit;
            VolumeLength = device > partitionOffset() ? device - partitionOffset() : 0;
        }
    }

    IsOpen = true;
    std::uint32_t result = LoadMft(parsed.MftCluster);
    if (result != kNtfsOk) {
        IsOpen = false;
    }
    return result;
}

void CNTFSDrive::Prepare(CMFTRecord& record) const {
    record.SetVolume(Volume);
    record.SetParameters(partitionOffset(), RecordSize, BytesPerCluster);
    record.SetVolumeLength(VolumeLength);
}

std::uint32_t CNTFSDrive::LoadMft(std::uint64_t firstCluster) {
    if (!IsOpen) {
        return kNtfsNotOpen;
    }
    if (firstCluster > VolumeLength / BytesPerCluster ||
        VolumeLength - firstCluster * BytesPerCluster < RecordSize) {
        return kNtfsBadRecord;
    }
    std::size_t done = 0;
    if (!platform::readVolume(*Volume, partitionOffset() + firstCluster * BytesPerCluster,
                              RecordBuffer.data(), RecordSize, done)) {
        return platform::lastError();
    }
    if (done != RecordSize) {
        return kNtfsEndOfVolume;
    }
    CMFTRecord::ApplyFixup(RecordBuffer, kFixupStride);
    CMFTRecord record;
    Prepare(record);
    MftStream stream;
    std::uint32_t result = record.Parse(RecordBuffer, &stream);
    if (result != kNtfsOk) {
        return result;
    }
    if (record.name().rfind(u"$MFT", 0) != 0) {
        return kNtfsNotMft;
    }
    if (stream.NoMemory) {
        return kNtfsNoMemory;
    }
    // A copy that failed part-way keeps what it read; the records it did not reach read as zeros
    // and are passed over like any damaged record.
    MftData = std::move(stream.Bytes);
    MftSize = stream.Size;
    MftFilled = std::min(stream.Filled, stream.Size);
    if (MftFilled < MftSize && record.shortReadAt() != 0) {
        ImageEnd = record.shortReadAt();
    }
    return kNtfsOk;
}

std::uint32_t CNTFSDrive::FetchRecord(std::uint64_t record) {
    if (!IsOpen) {
        return kNtfsNotOpen;
    }
    if (record >= recordCount()) {
        return kNtfsBeyondMft;
    }
    std::memcpy(RecordBuffer.data(), MftData.data() + record * RecordSize, RecordSize);
    CMFTRecord::ApplyFixup(RecordBuffer, kFixupStride);
    return kNtfsOk;
}

std::uint32_t CNTFSDrive::ReadRecord(std::uint64_t record, CMFTRecord& parsed, Stream* target) {
    std::uint32_t result = FetchRecord(record);
    if (result != kNtfsOk) {
        return result;
    }
    Prepare(parsed);
    return parsed.Parse(RecordBuffer, target);
}

void CNTFSDrive::Describe(CMFTRecord& parsed, NtfsFileInfo& info) const {
    info = NtfsFileInfo{};
    info.Name = parsed.name();
    const auto& times = parsed.StandardInformation();
    info.CreationTime = readLe64(times, 0);
    info.ModificationTime = readLe64(times, 8);
    info.MftChangeTime = readLe64(times, 16);
    info.AccessTime = readLe64(times, 24);
    info.Flags = parsed.fileNameFlags();
    info.AllocatedClusters = std::max<std::uint64_t>(parsed.allocatedSize() / BytesPerCluster, 1);
    info.DataSize = std::min(parsed.DataSize(), parsed.dataCapacity());
    info.IsDeleted = !parsed.InUse();
    info.IsExtension = parsed.isExtension();
    info.DataClusters = parsed.takeReadClusters();
    info.HoldsData = parsed.holdsData();
}

std::uint32_t CNTFSDrive::ReadFileInfoWithoutPath(std::uint64_t record, NtfsFileInfo& info,
                                                  std::uint64_t& parent) {
    CMFTRecord parsed;
    std::uint32_t result = ReadRecord(record, parsed, nullptr);
    if (result != kNtfsOk) {
        return result;
    }
    Describe(parsed, info);
    parent = parsed.parentReference();
    if ((info.Flags & kFileNameDirectoryFlag) != 0) {
        DirectoryCache[record] = DirectoryEntry{parent, info.Name};
        NotDirectories.erase(record);
    }
    return kNtfsOk;
}

std::uint32_t CNTFSDrive::ReadFileInfo(std::uint64_t record, NtfsFileInfo& info) {
    std::uint64_t parent = 0;
    std::uint32_t result = ReadFileInfoWithoutPath(record, info, parent);
    if (result == kNtfsOk) {
        info.Path = BuildPath(parent);
    }
    return result;
}

const DirectoryEntry* CNTFSDrive::LookUpDirectory(std::uint64_t record) {
    auto it = DirectoryCache.find(record);
    if (it != DirectoryCache.end()) {
        return &it->second;
    }
    if (NotDirectories.count(record) != 0) {
        return nullptr;
    }
    // Only the record itself is read: its own path is not needed here, and building it would make
    // one lookup per level of a deep tree.
    NtfsFileInfo info;
    std::uint64_t parent = 0;
    ReadFileInfoWithoutPath(record, info, parent);
    it = DirectoryCache.find(record);
    if (it == DirectoryCache.end()) {
        NotDirectories.insert(record);
        return nullptr;
    }
    return &it->second;
}

std::u16string CNTFSDrive::BuildPath(std::uint64_t parent) {
    std::vector<std::u16string> names;
    std::unordered_set<std::uint64_t> visited;
    std::size_t length = 0;
    std::uint64_t p = parent & 0xFFFFFFFFu;
    // A damaged volume can link folders in a ring; the walk stops at the first folder met twice.
    while (p != 0 && p != kRootDirectoryRecord && names.size() < kMaxPathDepth && visited.insert(p).second) {
        const DirectoryEntry* entry = LookUpDirectory(p);
        if (entry == nullptr) {
            break;
        }
        std::size_t grown = length + entry->Name.size() + (names.empty() ? 0 : 1);
        if (grown > kMaxPathLength) {
            break;
        }
        length = grown;
        names.push_back(entry->Name);
        std::uint64_t next = entry->Parent & 0xFFFFFFFFu;
        if (next == p) {
            break;
        }
        p = next;
    }
    std::u16string path;
    path.reserve(length);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) {
            path.push_back(u'\\');
        }
        path += *it;
    }
    return path;
}

std::unique_ptr<MFTRecordReader> CNTFSDrive::OpenDataReader(std::uint32_t record) {
    if (FetchRecord(record) != kNtfsOk) {
        return nullptr;
    }
    auto parser = std::make_unique<CMFTRecord>();
    Prepare(*parser);
    return std::make_unique<MFTRecordReader>(std::move(parser), RecordBuffer);
}

std::uint32_t CNTFSDrive::DataRuns(std::uint64_t record, std::vector<DataRun>& runs) {
    runs.clear();
    std::uint32_t result = FetchRecord(record);
    if (result != kNtfsOk) {
        return result;
    }
    CMFTRecord parser;
    Prepare(parser);
    std::uint32_t first = 0;
    result = parser.BeginParse(RecordBuffer, first);
    if (result != kNtfsOk) {
        return result;
    }
    return CMFTRecord::FirstRuns(CMFTRecord::FindUnnamedAttribute(RecordBuffer, first, kAttributeData), runs)
               ? kNtfsOk
               : kNtfsBadRecord;
}

std::uint32_t CNTFSDrive::RestoreData(std::uint32_t record, Stream& target) {
    CMFTRecord parsed;
    std::uint32_t result = ReadRecord(record, parsed, &target);
    if (result != kNtfsOk) {
        return result;
    }
    if (parsed.copyError() != 0) {
        return parsed.copyError();
    }
    // A record the MFT copy holds only in part (the image ends inside it) may have lost the
    // attributes that describe its data.
    if ((std::uint64_t{record} + 1) * RecordSize > MftFilled) {
        return kNtfsEndOfVolume;
    }
    // Data that came out shorter than its size, or that lives in an extension record this copy does
    // not reach, is not a restored file.
    if (parsed.dataCopied() < parsed.DataSize() ||
        (parsed.hasAttributeList() && !parsed.hasFirstDataPart())) {
        return kNtfsIncompleteData;
    }
    return kNtfsOk;
}

}  // namespace norvex

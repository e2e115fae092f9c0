#include "engine/fat/cnorvex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/fat/directory_clusters.h"
#include "engine/fat/fat_walk.h"
#include "engine/fat/file_reader.h"
#include "engine/fat/recoverability.h"
#include "engine/io/found_file_info.h"
#include "engine/platform/last_error.h"
#include "engine/platform/output_file.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/scan/scan_driver.h"
#include "engine/scan/signature_table.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kErrorInvalidParameter = NORVEX_ERROR_INVALID_PARAMETER;
constexpr std::uint32_t kRestoreChunk = 5 * 1024 * 1024;
// The quick search looks for the folders of orphaned files only where the free clusters' first pages
// come to at most this much to read (a card of a few GiB); the full analysis finds them on any volume.
constexpr std::uint64_t kMaxOrphanSearchBytes = 64 * 1024 * 1024;

}  // namespace

CNorvex::CNorvex(std::int32_t options) : Options(options) {}

CNorvex::~CNorvex() {
    Reader.reset();
    platform::closeVolume(Volume);
}

bool CNorvex::OpenVolume(std::u16string_view volumePath, std::uint32_t cacheSize) {
    if (!platform::openVolume(volumePath, Volume)) {
        return false;
    }
    std::uint32_t sectorSize = 0;
    std::uint64_t sectorCount = 0;
    if (!platform::volumeSize(Volume, sectorSize, sectorCount)) {
        platform::closeVolume(Volume);
        return false;
    }
    return ReadBootArea(0, sectorSize, cacheSize, sectorCount);
}

bool CNorvex::ReadBootArea(std::uint64_t partitionOffset, std::uint32_t sectorSize, std::uint32_t cacheSize,
                           std::uint64_t sectorCount) {
    PartitionOffset = partitionOffset;
    Notes = 0;
    // The geometry needs the first 90 bytes at least; a device shorter than that reads as zeros.
    std::vector<std::uint8_t> boot(std::max<std::uint32_t>(sectorSize, 512), 0);
    {
        VolumeReader first(Volume, nullptr, sectorSize, partitionOffset);
        std::uint32_t done = 0;
        first.Seek(0, 0);
        if (!first.Read(boot.data(), sectorSize, done, false)) {
            return false;
        }
    }
    // Every count of the boot sector is measured against what the device really holds from the
    // partition on.
    std::uint32_t unit = 0;
    std::uint64_t units = 0;
    if (!platform::volumeSize(Volume, unit, units)) {
        return false;
    }
    const std::uint64_t deviceBytes = saturatingMul(units, unit);
    VolumeBytes = deviceBytes > partitionOffset ? deviceBytes - partitionOffset : 0;

    Geometry = VolumeGeometry::fromBootSector(boot, sectorCount);
    if (Geometry && !Geometry->isSound(VolumeBytes)) {
        Geometry.reset();
    }
    if (!Geometry) {
        if (!RawWhenUnsound) {
            platform::setLastError(EINVAL);
            return false;
        }
        // The full analysis needs no layout from the boot sector: it reads the volume sector by sector.
        Geometry = VolumeGeometry::raw(VolumeBytes / 512);
        Notes |= kNoteRawGeometry;
    }
    ClaimedBytes = Geometry->isFat() ? Geometry->ClaimedBytes() : VolumeBytes;
    if (Geometry->boundTo(VolumeBytes)) {
        Notes |= kNoteClaimsMore;
    }
    Reader =
        std::make_unique<VolumeReader>(Volume, &*Geometry, std::max(cacheSize, sectorSize), partitionOffset);
    if (!Reader->hasCache()) {
        platform::setLastError(ENOMEM);
        return false;
    }
    UseMap.reset(Geometry->TotalClusters);

    if (!Geometry->hasFat()) {
        return true;
    }
    // A FAT that the volume holds only in part is read as far as it goes; the entries past its end
    // read as ends of chains (FatEntry), so no chain runs on into clusters that are not there.
    std::uint64_t fatBytes = std::uint64_t{Geometry->BytesPerSector} * Geometry->SectorsPerFat;
    const std::uint64_t fatStart = std::uint64_t{Geometry->ReservedSectors} * Geometry->BytesPerSector;
    const std::uint64_t held = VolumeBytes > fatStart ? VolumeBytes - fatStart : 0;
    if (held < fatBytes) {
        Notes |= kNoteFatCut;
        fatBytes = held;
    }
    if (!FatCopy.allocate(fatBytes)) {
        platform::setLastError(ENOMEM);
        return false;
    }
    std::size_t done = 0;
    if (fatBytes == 0) {
        return true;
    }
    if (!platform::readVolume(Volume, partitionOffset + fatStart, FatCopy.data(), FatCopy.size(), done)) {
        return false;
    }
    if (done != FatCopy.size()) {
        platform::setLastError(EIO);
        return false;
    }
    FreeIndex = std::make_unique<FreeClusterIndex>(*Geometry, fatCopy());
    return true;
}

void CNorvex::SearchDeletedFiles() {
    BusyScope busy(Busy);
    FatWalk walk(*Reader, *Geometry, fatCopy(), UseMap, Options, Found);
    std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderPath>>> entered;
    walk.RecordDirectories(&entered);
    walk.Run();
    FindOrphans(entered);
}

void CNorvex::FindOrphans(
    const std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderPath>>>& entered) {
    // Files of a deleted folder whose own entry was overwritten are out of the walk's reach, but the
    // folder's first cluster may still lie among the free ones. Only the first bytes of each free
    // cluster is read, and only on volumes with few enough of them for the search to stay quick.
    if ((Options & NORVEX_OPTION_DELETED_DIRECTORIES) == 0 || !Geometry || !Geometry->isFat() ||
        fatCopy().empty() || !FreeIndex || Geometry->ClusterSize < 64) {
        return;
    }
    const auto fat = fatCopy();
    // A device reads at least a page for the first bytes of each cluster.
    const std::uint64_t perCluster = std::min<std::uint64_t>(Geometry->ClusterSize, 4096);
    std::uint64_t toRead = 0;
    for (std::uint32_t c = FreeIndex->from(2); c != kEndMarker; c = FreeIndex->from(c + 1)) {
        if ((toRead += perCluster) > kMaxOrphanSearchBytes) {
            return;
        }
    }
    DirectoryClusters directories(Geometry->ClusterLimit);
    if (Geometry->FatType == 32) {
        directories.SetRootCluster(Geometry->RootCluster);
    }
    // The folders the walk went through keep their paths; the first clusters of deleted ones are
    // read again below, as a later cluster of theirs may be where the orphans are.
    for (const auto& [first, folder] : entered) {
        directories.SetKnownFolder(first, folder);
    }
    std::vector<std::uint8_t> cluster(Geometry->ClusterSize);
    for (std::uint32_t c = FreeIndex->from(2); c != kEndMarker; c = FreeIndex->from(c + 1)) {
        const std::uint64_t at = PartitionOffset + Geometry->ClusterOffset(c);
        std::size_t done = 0;
        if (!platform::readVolume(Volume, at, cluster.data(), 64, done) || done != 64) {
            continue;
        }
        const bool starts = DirectoryClusters::MayStart(cluster.data(), 64);
        if (!starts && !DirectoryClusters::MayHoldEntries(cluster.data(), 64)) {
            continue;
        }
        if (platform::readVolume(Volume, at, cluster.data(), cluster.size(), done) &&
            done == cluster.size()) {
            if (starts) {
                directories.Offer(c, cluster.data(), Geometry->ClusterSize);
            } else {
                directories.OfferLoose(c, cluster.data(), Geometry->ClusterSize);
            }
        }
    }
    directories.Finish();
    if (directories.directoryCount() == 0) {
        return;
    }
    std::vector<std::uint32_t> claimed;
    claimed.reserve(Found.size());
    for (const FoundFile& file : Found) {
        claimed.push_back(file.StartCluster);
    }
    std::sort(claimed.begin(), claimed.end());
    claimed.erase(std::unique(claimed.begin(), claimed.end()), claimed.end());
    const auto orphans = directories.Unclaimed(
        claimed, [&](std::uint32_t c) { return IsFreeCluster(*Geometry, fat, c) && !UseMap.test(c); });
    for (const DirectoryEntryName* entry : orphans) {
        FoundFile file;
        TakeEntryName(file, *entry);
        file.SizeLow = entry->Size;
        file.StartCluster = entry->FirstCluster;
        file.FirstCluster = kUnresolvedCluster;
        Found.push_back(std::move(file));
    }
}

int CNorvex::GetFoundFilesCount() const {
    if (Busy.isSet()) {
        return 0;
    }
    return static_cast<int>(Found.size());
}

bool CNorvex::UpdateFileFirstClusterData() {
    if (Busy.isSet()) {
        return false;
    }
    for (auto& file : Found) {
        ResolveFirstClusterOf(file);
    }
    if ((Options & NORVEX_OPTION_CLUSTER_USE) != 0) {
        for (auto& file : Found) {
            file.Recoverability = 0;
            ComputeRecoverabilityOf(file);
        }
    }
    return true;
}

void CNorvex::ResolveFirstClusterOf(FoundFile& file) {
    if (file.FirstCluster == kUnresolvedCluster) {
        file.FirstCluster = ResolveFirstCluster(file.StartCluster, file.Extension, &file.StartUnresolved);
    }
}

std::uint32_t CNorvex::ResolveFirstCluster(std::uint32_t startCluster, std::string_view extension,
                                           bool* unresolved) {
    // A deleted FAT32 entry may have lost the high word of its first cluster when the volume claims
    // more than 0xFFFF clusters. Try every high word and take the first candidate that the volume
    // holds in full and whose data starts with a signature of the file's type.
    if (unresolved != nullptr) {
        *unresolved = false;
    }
    if (!Geometry || !Reader || Geometry->FatType != 32 || startCluster > 0xFFFF) {
        return startCluster;
    }
    const std::uint64_t claimedClusters =
        Geometry->ClaimedBytes() / std::max<std::uint32_t>(Geometry->ClusterSize, 1);
    if (std::max<std::uint64_t>(claimedClusters, Geometry->ClusterLimit) <= 0xFFFF) {
        return startCluster;
    }
    auto entries = SignatureTable::FindByExtension(extension);
    if (entries.empty()) {
        return startCluster;
    }
    std::uint64_t saved = Reader->Seek(0, 1);
    std::optional<std::uint32_t> answer;
    // The cluster limit is already cut to the clusters the volume really holds.
    for (std::uint32_t high = 0; high <= (Geometry->ClusterLimit >> 16) && !answer; ++high) {
        std::uint32_t candidate = (high << 16) | (startCluster & 0xFFFF);
        if (candidate < 2 || candidate >= Geometry->ClusterLimit ||
            Geometry->ClusterOffset(candidate) + Geometry->ClusterSize > VolumeBytes) {
            continue;
        }
        Reader->SeekToCluster(candidate, false);
        std::uint32_t done = 0;
        if (!Reader->Read(nullptr, Geometry->BytesPerSector, done, false) ||
            done != Geometry->BytesPerSector) {
            continue;
        }
        bool matched = std::any_of(entries.begin(), entries.end(), [&](const SignatureEntry* entry) {
            return SignatureTable::Matches(Reader->CacheData(), done, entry);
        });
        if (matched) {
            answer = candidate;
        }
    }
    Reader->Seek(static_cast<std::int64_t>(saved), 0);
    if (!answer && unresolved != nullptr) {
        *unresolved = true;
    }
    return answer.value_or(startCluster);
}

void CNorvex::ComputeRecoverabilityOf(FoundFile& file) {
    if (file.Recoverability != 0 || !Geometry) {
        return;
    }
    ResolveFirstClusterOf(file);
    // A start that no cluster of the volume confirms is where the data may be, not where it is.
    file.Recoverability = file.StartUnresolved
                              ? 3
                              : ComputeRecoverability(*Geometry, dataFat(), UseMap, file.FirstCluster,
                                                      file.SizeLow, dataIndex());
}

std::unique_ptr<Stream> CNorvex::OpenFileData(FoundFile& file) {
    if (!Geometry) {
        return nullptr;
    }
    ResolveFirstClusterOf(file);
    // A cluster at a time: the reader fills its whole cache on every miss. The reading a restore chose
    // is kept; before one, the free clusters are read (the camera data lies at the file's start).
    if (file.Split) {
        return std::make_unique<CFileReader>(Volume, file.Split->Geometry, Geometry->ClusterSize,
                                             std::span<const std::uint8_t>{}, 2,
                                             (std::uint64_t{file.SizeHigh} << 32) | file.SizeLow,
                                             PartitionOffset, FreedReading::SkipAllocated, file.Split->Map);
    }
    return std::make_unique<CFileReader>(
        Volume, *Geometry, Geometry->ClusterSize, dataFat(), file.FirstCluster,
        (std::uint64_t{file.SizeHigh} << 32) | file.SizeLow, PartitionOffset,
        file.ReadStraight ? FreedReading::Straight : FreedReading::SkipAllocated, ScanMap, dataIndex());
}

VolumeGeometry ReadingGeometry(const VolumeGeometry& geometry, std::uint64_t bytes) {
    VolumeGeometry file;
    file.BytesPerSector = geometry.BytesPerSector;
    file.SectorsPerCluster = geometry.SectorsPerCluster;
    file.ClusterSize = geometry.ClusterSize;
    file.RootCluster = 2;
    const std::uint64_t clusters = bytes / std::max<std::uint32_t>(geometry.ClusterSize, 1) + 2;
    file.TotalClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters, UINT32_MAX));
    file.ClusterLimit = file.TotalClusters;
    return file;
}

namespace {

// Keeps every file the plug-ins report and stops the scan at its first progress notification, which
// comes after the first cluster.
std::uint8_t firstClusterOnly(const void*, const char*, std::uint32_t type, std::uint32_t, std::uint32_t,
                              std::uint32_t, std::uint32_t, std::uint32_t, std::uintptr_t) {
    return type != 0 ? 1 : 0;
}

}  // namespace

std::optional<FoundFile> FileAtStartOf(const platform::VolumeHandle& volume, std::uint64_t partitionOffset,
                                       const VolumeGeometry& geometry,
                                       std::shared_ptr<const ExtentMap> reading) {
    const VolumeGeometry file = ReadingGeometry(geometry, reading->size());
    // Room for two clusters: the first is offered, the second keeps it from being the block's last.
    const std::uint32_t buffer = std::max<std::uint32_t>(2 * geometry.ClusterSize, 64 * 1024);
    VolumeReader reader(volume, &file, buffer, partitionOffset);
    if (!reader.hasCache() || file.ClusterSize == 0) {
        return std::nullopt;
    }
    reader.setMap(std::move(reading));
    const auto plugins = CreatePlugins(&firstClusterOnly, 0);
    std::vector<FoundFile> found;
    RunSignatureScan(reader, file.ClusterSize, file.ClusterLimit, plugins, &firstClusterOnly, 0, buffer,
                     found);
    for (FoundFile& f : found) {
        if (f.StartCluster == 2) {
            return std::move(f);
        }
    }
    return std::nullopt;
}

namespace {

// The first position at which two readings of a file take their bytes from different places.
std::uint64_t firstDifference(const ExtentMap& a, const ExtentMap& b) {
    std::uint64_t position = 0;
    while (true) {
        std::uint64_t realA = 0;
        std::uint64_t leftA = 0;
        std::uint64_t realB = 0;
        std::uint64_t leftB = 0;
        if (!a.locate(position, realA, leftA) || !b.locate(position, realB, leftB) || realA != realB) {
            return position;
        }
        position += std::min(leftA, leftB);
    }
}

// Whether the plug-ins recognise a file at the start of `reading` whose structure (or decoded picture)
// runs past `beyond`, the position where another reading of the same file would take other bytes.
bool validatesBeyond(const platform::VolumeHandle& volume, std::uint64_t partitionOffset,
                     const VolumeGeometry& geometry, std::shared_ptr<const ExtentMap> reading,
                     std::uint64_t beyond) {
    const auto file = FileAtStartOf(volume, partitionOffset, geometry, std::move(reading));
    return file && ((std::uint64_t{file->SizeHigh} << 32) | file->SizeLow) > beyond;
}

}  // namespace

FreedReading CNorvex::ChooseReading(const FoundFile& file, std::uint64_t length) {
    if (ScanMap || !Geometry || !Geometry->isFat() || fatCopy().empty()) {
        return FreedReading::SkipAllocated;  // no FAT to skip by: both readings are the same
    }
    bool skipped = false;
    auto skipping = std::make_shared<ExtentMap>(PlanFileReading(
        *Geometry, fatCopy(), file.FirstCluster, length, FreedReading::SkipAllocated, &skipped, dataIndex()));
    if (!skipped) {
        return FreedReading::SkipAllocated;
    }
    auto straight = std::make_shared<ExtentMap>(
        PlanFileReading(*Geometry, fatCopy(), file.FirstCluster, length, FreedReading::Straight));
    const std::uint64_t differ = firstDifference(*skipping, *straight);
    if (validatesBeyond(Volume, PartitionOffset, *Geometry, skipping, differ)) {
        return FreedReading::SkipAllocated;
    }
    // Clusters in use are not the deleted file's as a rule; only a straight reading its format accepts
    // is taken instead.
    return validatesBeyond(Volume, PartitionOffset, *Geometry, straight, differ)
               ? FreedReading::Straight
               : FreedReading::SkipAllocated;
}

bool CNorvex::GetFileClusters(std::uint32_t index, std::uint32_t& startCluster, std::uint32_t& firstCluster) {
    if (Busy.isSet() || index >= Found.size()) {
        return false;
    }
    FoundFile& file = Found[index];
    ResolveFirstClusterOf(file);
    startCluster = RealCluster(file.StartCluster);
    firstCluster = RealCluster(file.FirstCluster);
    return true;
}

bool CNorvex::GetGuessedInitial(std::uint32_t index, char& initial) const {
    if (Busy.isSet() || index >= Found.size()) {
        return false;
    }
    initial = Found[index].GuessedInitial;
    return true;
}

int CNorvex::GetFileInfo(std::uint32_t index, FoundFileInfo* info) {
    if (Busy.isSet()) {
        return 0;
    }
    if (info == nullptr || info->RecordSize != sizeof(FoundFileInfo) || index >= Found.size()) {
        platform::setLastError(kErrorInvalidParameter);
        return 0;
    }
    return FillFileInfo(
        Found[index], *info, [this](FoundFile& file) { return OpenFileData(file); },
        [this](FoundFile& file) {
            // A walk serves recoverability only when it recorded the clusters in use.
            if ((Options & NORVEX_OPTION_CLUSTER_USE) == 0) {
                return false;
            }
            ComputeRecoverabilityOf(file);
            return true;
        });
}

bool CNorvex::RestoreErasedFile(std::uint32_t index, std::u16string_view destination) {
    if (Busy.isSet()) {
        return false;
    }
    if (index >= Found.size()) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    platform::FileHandle output = platform::createOutputFile(destination);
    if (output == platform::kInvalidFile) {
        return false;
    }
    FoundFile& file = Found[index];
    const std::uint64_t length = (std::uint64_t{file.SizeHigh} << 32) | file.SizeLow;
    if (length == 0 || (file.SizeHigh & 0x80000000u) != 0 || !Geometry) {
        platform::closeFile(output);
        return false;
    }
    ResolveFirstClusterOf(file);

    // Pieces are read straight into the reader's page-aligned cache and written from there. Unlike a
    // plain copy loop, a destination that takes fewer bytes than it was given (a full disk, an I/O
    // error) or data that ends before the file's length fails the restore: a short file is not a
    // restored file.
    const FreedReading reading = file.Split ? FreedReading::SkipAllocated : ChooseReading(file, length);
    file.ReadStraight = reading == FreedReading::Straight;
    CFileReader reader(Volume, file.Split ? file.Split->Geometry : *Geometry, kRestoreChunk,
                       file.Split ? std::span<const std::uint8_t>{} : dataFat(),
                       file.Split ? 2 : file.FirstCluster, length, PartitionOffset, reading,
                       file.Split ? file.Split->Map : ScanMap, file.Split ? nullptr : dataIndex());
    FileStream out(output);
    std::uint64_t written = 0;
    bool writeFailed = false;
    std::uint32_t piece = 0;
    while (reader.ReadPiece(piece)) {
        std::int32_t put = 0;
        if (!out.Write(reader.PieceData(), piece, put)) {
            writeFailed = true;
            break;
        }
        written += piece;
    }
    bool closed = platform::closeFile(output);
    return !writeFailed && closed && written == length;
}

}  // namespace norvex

// The scan session: opening a volume, or a partition an earlier scan found, for the signature scan.
#include "engine/fat/cnorvex.h"

#include <algorithm>

#include "engine/exfat/exfat_volume.h"
#include "engine/fat/directory_clusters.h"
#include "engine/fat/fat_walk.h"
#include "engine/ntfs/ntfs_bitmap.h"
#include "engine/platform/last_error.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/scan/scan_driver.h"
#include "engine/scan/signature_table.h"
#include "engine/util/ascii.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kErrorInvalidParameter = NORVEX_ERROR_INVALID_PARAMETER;
// The largest cluster the scan's geometry carries.
constexpr std::uint32_t kMaxScanUnit = 32 * 1024;

// An exFAT volume is scanned over its cluster heap, where every file starts on a cluster, rather than
// as raw 512-byte sectors from its first byte. Clusters above 32 KiB are scanned in 32 KiB units,
// which still meet the start of every cluster. A geometry that is not raw, or a boot region that
// fails its checks, is left as it is.
void adoptExfatHeap(const platform::VolumeHandle& volume, std::uint64_t base, VolumeGeometry& geometry,
                    ClusterUseMap& useMap) {
    std::uint32_t unit = 0;
    std::uint64_t units = 0;
    if (geometry.FatType != 0 || !platform::volumeSize(volume, unit, units)) {
        return;
    }
    const std::uint64_t bytes = saturatingMul(units, unit);
    ExfatGeometry exfat;
    if (bytes <= base || ReadExfatGeometry(volume, base, bytes - base, exfat) != ExfatBootError::None ||
        exfat.HeapOffset > UINT32_MAX) {
        return;
    }
    const std::uint32_t scanUnit = std::min(exfat.ClusterSize, kMaxScanUnit);
    const std::uint64_t scanClusters =
        std::uint64_t{exfat.UsableClusters} * (exfat.ClusterSize / scanUnit) + 2;
    VolumeGeometry heap;
    heap.BytesPerSector = static_cast<std::uint16_t>(exfat.BytesPerSector);
    heap.SectorsPerCluster = static_cast<std::uint8_t>(scanUnit / exfat.BytesPerSector);
    heap.ClusterSize = static_cast<std::uint16_t>(scanUnit);
    heap.FatEnd = static_cast<std::uint32_t>(exfat.HeapOffset);
    heap.RootCluster = 2;
    heap.TotalClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(scanClusters, UINT32_MAX));
    heap.ClusterLimit = heap.TotalClusters;
    geometry = heap;
    useMap.reset(geometry.TotalClusters);
}

}  // namespace

bool CNorvex::PartitionOffsetOf(std::uint32_t index, std::uint64_t& offset) const {
    if (!Geometry || index >= Found.size()) {
        return false;
    }
    std::uint64_t at = Geometry->ClusterOffset(Found[index].FirstCluster);
    if (ScanMap) {
        std::uint64_t left = 0;
        if (!ScanMap->locate(at, at, left)) {
            return false;
        }
    }
    offset = PartitionOffset + at;
    return true;
}

std::uint32_t CNorvex::RealCluster(std::uint32_t cluster) const {
    if (!ScanMap || !Geometry || !RealGeometry || cluster < 2 || RealGeometry->ClusterSize == 0) {
        return cluster;
    }
    std::uint64_t real = 0;
    std::uint64_t left = 0;
    if (!ScanMap->locate(Geometry->ClusterOffset(cluster), real, left)) {
        return cluster;
    }
    const std::uint64_t dataStart = RealGeometry->ClusterOffset(2);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        2 + (real - std::min(real, dataStart)) / RealGeometry->ClusterSize, UINT32_MAX));
}

bool CNorvex::AdoptFreeSpace() {
    if (!Geometry || !Reader || (Notes & kNoteRawGeometry) != 0) {
        return false;
    }
    auto map = std::make_shared<ExtentMap>();
    if (Geometry->isFat()) {
        // Only a whole FAT whose first entry carries a media byte is taken as the volume's allocation.
        const auto fat = fatCopy();
        if (!Geometry->hasFat() || (Notes & kNoteFatCut) != 0 || fat.empty() || !FreeIndex ||
            (Geometry->FatEntry(fat, 0) & 0xFF) < 0xF0) {
            return false;
        }
        for (std::uint32_t c = FreeIndex->from(2); c != kEndMarker; c = FreeIndex->from(c + 1)) {
            map->append(Geometry->ClusterOffset(c), Geometry->ClusterSize);
        }
    } else {
        // A device read as raw sectors: an NTFS volume's $Bitmap gives its free clusters, each a run of
        // whole sectors of the raw geometry.
        NtfsAllocation allocation;
        if (Geometry->ClusterSize == 0 ||
            !ReadNtfsAllocation(Volume, PartitionOffset, VolumeBytes, allocation) ||
            allocation.BytesPerCluster % Geometry->ClusterSize != 0) {
            return false;
        }
        for (std::uint64_t c = 0; c < allocation.ClusterCount; ++c) {
            const std::uint64_t at = c * allocation.BytesPerCluster;
            if (!allocation.inUse(c) && at + allocation.BytesPerCluster <= VolumeBytes) {
                map->append(at, allocation.BytesPerCluster);
            }
        }
    }
    // The virtual volume: its clusters, of the real size, from offset 0 on, numbered from 2.
    RealGeometry = *Geometry;
    *Geometry = ReadingGeometry(*RealGeometry, map->size());  // in place: the reader keeps pointing at it
    UseMap.reset(Geometry->TotalClusters);
    ScanMap = std::move(map);
    Reader->setMap(ScanMap);
    Notes |= kNoteFreeSpace;
    return true;
}

bool CNorvex::AttachPartition(const CNorvex& parent, std::uint32_t index, std::uint32_t cacheSize) {
    std::uint64_t offset = 0;
    if (isFat() || !parent.PartitionOffsetOf(index, offset)) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    // A handle of our own: this session must not depend on how long the parent lives.
    if (!platform::duplicateVolume(parent.Volume, Volume)) {
        return false;
    }
    return ReadBootArea(offset, 512, cacheSize, 0);
}

bool CNorvex::OpenPartition(const CNorvex& parent, std::uint32_t index) {
    if (!AttachPartition(parent, index, 0)) {
        return false;
    }
    if (!isFat()) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    return true;
}

bool CNorvex::ScanVolume(std::u16string_view volumePath, ScanCallback callback, std::uintptr_t userData,
                         std::uint32_t bufferSize, bool freeSpaceOnly) {
    BusyScope busy(Busy);
    if (isFat()) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    RawWhenUnsound = true;
    if (!OpenVolume(volumePath, bufferSize)) {
        return false;
    }
    adoptExfatHeap(Volume, PartitionOffset, *Geometry, UseMap);
    if (freeSpaceOnly) {
        AdoptFreeSpace();
    }
    return Scan(callback, userData, bufferSize);
}

bool CNorvex::ScanPartition(const CNorvex& parent, std::uint32_t index, ScanCallback callback,
                            std::uintptr_t userData, std::uint32_t bufferSize) {
    BusyScope busy(Busy);
    RawWhenUnsound = true;
    if (!AttachPartition(parent, index, bufferSize)) {
        return false;
    }
    adoptExfatHeap(Volume, PartitionOffset, *Geometry, UseMap);
    return Scan(callback, userData, bufferSize);
}

namespace {

// Pictures that begin at clusters the scan met, at most; the ones it could not take whole are tried
// again when it ends.
constexpr std::size_t kMaxPictureStarts = std::size_t{1} << 16;
// A split picture's first piece is at most this long, its second is read at most this far, the gap
// between them holds at most this many found files, and a scan tries at most this many layouts.
constexpr std::uint64_t kMaxFirstPiece = 64 * 1024 * 1024;
constexpr std::uint64_t kMaxSecondPiece = 64 * 1024 * 1024;
constexpr std::size_t kMaxFilesInGap = 4;
constexpr std::size_t kMaxRepairTries = 1024;

bool startsJpeg(const std::uint8_t* data, std::uint32_t available) {
    return available >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// What the session notes of the scan's clusters besides the plug-ins' finds: the directory clusters of
// a FAT volume, numbered as the volume numbers them, and the clusters where a JPEG begins.
class ScanNotes final : public ClusterObserver {
public:
    ScanNotes(DirectoryClusters* directories, const CNorvex& session,
              std::vector<std::uint32_t>& pictureStarts)
        : Directories(directories), Session(session), PictureStarts(pictureStarts) {
        Leads[0xFF] = true;  // a JPEG
        if (Directories != nullptr) {
            // A directory begins with its "." entry; a later cluster of one with any name's first byte.
            for (std::size_t b = 0x20; b < Leads.size(); ++b) {
                Leads[b] = true;
            }
        }
    }

    bool Wants(const std::uint8_t* data, std::uint32_t available) const override {
        return startsJpeg(data, available) ||
               (Directories != nullptr && (DirectoryClusters::MayStart(data, available) ||
                                           DirectoryClusters::MayHoldEntries(data, available)));
    }
    void Observe(std::uint32_t cluster, const std::uint8_t* data, std::uint32_t clusterSize) override {
        if (startsJpeg(data, clusterSize)) {
            if (PictureStarts.size() < kMaxPictureStarts) {
                PictureStarts.push_back(cluster);
            }
            return;
        }
        if (Directories == nullptr) {
            return;
        }
        const std::uint32_t real = Session.RealCluster(cluster);
        if (DirectoryClusters::MayStart(data, clusterSize)) {
            Directories->Offer(real, data, clusterSize);
        } else {
            Directories->OfferLoose(real, data, clusterSize);
        }
    }

private:
    DirectoryClusters* Directories;
    const CNorvex& Session;
    std::vector<std::uint32_t>& PictureStarts;
};

// Whether a carved file's extension and a directory entry's name the same kind of file.
bool sameKind(const std::string& carved, const std::string& named) {
    auto canonical = [](std::string extension) {
        extension = upperAscii(std::move(extension));
        if (extension == "JPEG" || extension == "JPE") {
            return std::string("JPG");
        }
        if (extension == "TIFF") {
            return std::string("TIF");
        }
        return extension;
    };
    return !carved.empty() && canonical(carved) == canonical(named);
}

}  // namespace

bool CNorvex::Scan(ScanCallback callback, std::uintptr_t userData, std::uint32_t bufferSize) {
    Options |= NORVEX_OPTION_CLUSTER_USE;
    const auto plugins = CreatePlugins(callback, userData);
    ScanTuning tuning;
    tuning.Threads = DefaultScanThreads();
    // On a FAT volume the folders of deleted or formatted-over files may still lie in the data area.
    const VolumeGeometry& volume = RealGeometry ? *RealGeometry : *Geometry;
    std::optional<DirectoryClusters> directories;
    if (volume.isFat()) {
        directories.emplace(volume.ClusterLimit);
        if (volume.FatType == 32) {
            directories->SetRootCluster(volume.RootCluster);
        }
    }
    std::vector<std::uint32_t> pictureStarts;
    ScanNotes notes(directories ? &*directories : nullptr, *this, pictureStarts);
    tuning.Observer = &notes;
    bool stopped = false;
    tuning.Stopped = &stopped;
    const bool ran = RunSignatureScan(*Reader, Geometry->ClusterSize, Geometry->ClusterLimit, plugins,
                                      callback, userData, bufferSize, Found, tuning);
    std::vector<FoundFile> walked;
    std::vector<ListedFile> listed;
    if (directories) {
        // The live folders: their deleted entries name what was carved from their clusters too, and
        // their paths stand for the folders the directory clusters name by cluster.
        if (!fatCopy().empty()) {
            VolumeReader reader(Volume, &volume, volume.ClusterSize, PartitionOffset);
            ClusterUseMap inUse;
            inUse.reset(volume.TotalClusters);
            FatWalk walk(reader, volume, fatCopy(), inUse,
                         NORVEX_OPTION_LIVE_DIRECTORIES | NORVEX_OPTION_DELETED_DIRECTORIES, walked);
            std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderPath>>> entered;
            walk.RecordDirectories(&entered);
            walk.Run();
            for (const auto& [first, folder] : entered) {
                directories->SetKnownFolder(first, folder);
            }
        }
        directories->Finish();
        // The files the directories list count as found files where a split picture's gap is looked for.
        for (const DirectoryEntryName* entry : directories->Unclaimed({}, nullptr)) {
            const std::uint32_t start = ScanClusterOf(entry->FirstCluster);
            if (start >= 2 && start < Geometry->ClusterLimit) {
                listed.push_back({start, entry->Size, !entry->Deleted});
            }
        }
    }
    // A host that stopped the scan wants its finds now: the pictures in pieces, which take a decode
    // each, are left.
    if (!stopped) {
        RepairSplitPictures(pictureStarts, listed);
    }
    if (directories) {
        NameFromDirectories(*directories, walked);
    }
    return ran;
}

void CNorvex::RepairSplitPictures(const std::vector<std::uint32_t>& candidates,
                                  const std::vector<ListedFile>& listed) {
    // Photos deleted here and there leave gaps that the next photo fills in pieces; once that one is
    // deleted too, its pieces lie on either side of files that were written between them. The scan
    // meets its first piece but cannot decode it whole. Such a picture is tried again with the data
    // going on after one of the next files the scan found, or after a run of them, and taken when it
    // then decodes past the gap.
    if (candidates.empty() || Found.empty() || Geometry->ClusterSize == 0) {
        return;
    }
    struct Start {
        std::uint32_t cluster;
        std::uint32_t end;  // one past its last cluster
    };
    const std::uint32_t clusterSize = Geometry->ClusterSize;
    std::vector<Start> starts;
    for (const FoundFile& file : Found) {
        if (file.TypeCode == kTypePartition || file.Split) {
            continue;
        }
        const std::uint64_t length = (std::uint64_t{file.SizeHigh} << 32) | file.SizeLow;
        const std::uint64_t end = file.StartCluster + (length + clusterSize - 1) / clusterSize;
        starts.push_back(
            {file.StartCluster, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX))});
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.cluster < b.cluster; });
    const std::size_t carved = starts.size();
    std::vector<std::uint32_t> liveListed;
    for (const ListedFile& file : listed) {
        const std::uint64_t end = file.Start + (file.Length + clusterSize - 1) / clusterSize;
        starts.push_back({file.Start, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX))});
        if (file.Live) {
            liveListed.push_back(file.Start);
        }
    }
    std::sort(liveListed.begin(), liveListed.end());
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.cluster < b.cluster; });
    std::vector<std::uint32_t> carvedStarts;
    carvedStarts.reserve(carved);
    for (const FoundFile& file : Found) {
        if (file.TypeCode != kTypePartition) {
            carvedStarts.push_back(file.StartCluster);
        }
    }
    std::sort(carvedStarts.begin(), carvedStarts.end());
    std::vector<FoundFile> repaired;
    std::size_t tries = 0;
    // The clusters files are known to hold: every carved file, and the files the directories list as
    // live. A picture written into the gaps between them skips them all.
    std::vector<Start> occupied(starts.begin(), starts.end());
    occupied.erase(
        std::remove_if(occupied.begin(), occupied.end(),
                       [&](const Start& s) {
                           return !std::binary_search(carvedStarts.begin(), carvedStarts.end(), s.cluster) &&
                                  !std::binary_search(liveListed.begin(), liveListed.end(), s.cluster);
                       }),
        occupied.end());
    // Takes the picture when its data read through `reading` decodes past the first `firstPiece` bytes.
    const auto take = [&](std::uint32_t first, ExtentMap reading, std::uint64_t firstPiece) {
        auto map = std::make_shared<ExtentMap>(ScanMap ? reading.through(*ScanMap) : std::move(reading));
        std::optional<FoundFile> file = FileAtStartOf(Volume, PartitionOffset, *Geometry, map);
        if (!file || ((std::uint64_t{file->SizeHigh} << 32) | file->SizeLow) <= firstPiece) {
            return false;
        }
        auto layout = std::make_shared<SplitLayout>();
        layout->Geometry = ReadingGeometry(*Geometry, map->size());
        layout->Map = std::move(map);
        FoundFile whole;
        whole.Extension = file->Extension;
        whole.SizeLow = file->SizeLow;
        whole.SizeHigh = file->SizeHigh;
        whole.StartCluster = first;
        whole.FirstCluster = first;
        whole.TypeCode = file->TypeCode;
        whole.Recoverability = 4;
        whole.Split = std::move(layout);
        repaired.push_back(std::move(whole));
        return true;
    };
    for (const std::uint32_t first : candidates) {
        if (tries >= kMaxRepairTries) {
            break;
        }
        if (std::binary_search(carvedStarts.begin(), carvedStarts.end(), first)) {
            continue;
        }
        // First the reading over the clusters no known file holds, in as many pieces as it takes.
        {
            ExtentMap reading;
            std::uint64_t firstPiece = 0;
            std::uint32_t c = first;
            auto it = std::upper_bound(occupied.begin(), occupied.end(), first,
                                       [](std::uint32_t c, const Start& s) { return c < s.cluster; });
            while (c < Geometry->ClusterLimit && reading.size() < kMaxSecondPiece) {
                const std::uint32_t stop =
                    it != occupied.end() ? std::max(it->cluster, c) : Geometry->ClusterLimit;
                const std::uint64_t bytes = std::min<std::uint64_t>(std::uint64_t{stop - c} * clusterSize,
                                                                    kMaxSecondPiece - reading.size());
                reading.append(Geometry->ClusterOffset(c), bytes);
                if (firstPiece == 0) {
                    firstPiece = bytes;
                }
                if (it == occupied.end()) {
                    break;
                }
                c = std::max(c, it->end);
                for (++it; it != occupied.end() && it->cluster < c; ++it) {
                    c = std::max(c, it->end);
                }
            }
            ++tries;
            if (reading.runs().size() > 1 && take(first, std::move(reading), firstPiece)) {
                continue;
            }
        }
        // Then a gap of one or more files found after its first piece, the data going on after them.
        auto next = std::upper_bound(starts.begin(), starts.end(), first,
                                     [](std::uint32_t c, const Start& s) { return c < s.cluster; });
        if (next == starts.end() || std::uint64_t{next->cluster - first} * clusterSize > kMaxFirstPiece) {
            continue;
        }
        const std::uint32_t gapStart = next->cluster;
        std::uint32_t gapEnd = gapStart;
        for (std::size_t k = 0; k < kMaxFilesInGap && next + k != starts.end() && tries < kMaxRepairTries;
             ++k) {
            // The gap ends after this file, when the files so far follow each other.
            if (next[k].cluster > gapEnd) {
                break;
            }
            gapEnd = std::max(gapEnd, next[k].end);
            if (gapEnd >= Geometry->ClusterLimit) {
                break;
            }
            ++tries;
            ExtentMap reading;
            const std::uint64_t firstPiece = std::uint64_t{gapStart - first} * clusterSize;
            reading.append(Geometry->ClusterOffset(first), firstPiece);
            const std::uint64_t rest = std::uint64_t{Geometry->ClusterLimit - gapEnd} * clusterSize;
            reading.append(Geometry->ClusterOffset(gapEnd), std::min(rest, kMaxSecondPiece));
            if (take(first, std::move(reading), firstPiece)) {
                break;
            }
        }
    }
    for (FoundFile& file : repaired) {
        Found.push_back(std::move(file));
    }
}

bool CNorvex::IsFreeRealCluster(std::uint32_t cluster) const {
    if (ScanMap) {
        std::uint64_t position = 0;
        return RealGeometry && ScanMap->virtualOf(RealGeometry->ClusterOffset(cluster), position);
    }
    return Geometry && Geometry->isFat() && !fatCopy().empty() &&
           IsFreeCluster(*Geometry, fatCopy(), cluster);
}

std::uint32_t CNorvex::ScanClusterOf(std::uint32_t realCluster) const {
    if (!ScanMap || !RealGeometry) {
        return realCluster;
    }
    std::uint64_t position = 0;
    if (!ScanMap->virtualOf(RealGeometry->ClusterOffset(realCluster), position)) {
        return kEndMarker;
    }
    return static_cast<std::uint32_t>(position / Geometry->ClusterSize + 2);
}

void CNorvex::NameFromDirectories(DirectoryClusters& directories, const std::vector<FoundFile>& walked) {
    directories.Finish();
    std::vector<std::pair<std::uint32_t, std::size_t>> walkedByStart;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        walkedByStart.emplace_back(walked[i].StartCluster, i);
    }
    std::sort(walkedByStart.begin(), walkedByStart.end());
    // A carved file whose first cluster an entry names takes the entry's name and folder: when the
    // lengths agree, or when the entry names the same kind of file and a greater length, which it then
    // knows better than the carver.
    std::vector<std::uint32_t> claimed;
    claimed.reserve(Found.size());
    for (FoundFile& file : Found) {
        if (file.TypeCode == kTypePartition) {
            continue;
        }
        const std::uint32_t start = RealCluster(file.StartCluster);
        claimed.push_back(start);
        const std::uint64_t length = (std::uint64_t{file.SizeHigh} << 32) | file.SizeLow;
        // The entry's length may go on past the carver's (a camera's picture goes on past the end of its
        // image data), but an entry that names less than the carver found is another, older file's.
        const auto agrees = [&](std::uint64_t size, const std::string& extension) {
            return size == length || (size > length && sameKind(file.Extension, extension));
        };
        const DirectoryEntryName* entry = directories.NameFor(start, length);
        if (entry != nullptr && agrees(entry->Size, entry->Extension)) {
            TakeEntryName(file, *entry);
            file.SizeLow = entry->Size;
            file.SizeHigh = 0;
            continue;
        }
        auto it = std::lower_bound(walkedByStart.begin(), walkedByStart.end(),
                                   std::make_pair(start, std::size_t{0}));
        for (; it != walkedByStart.end() && it->first == start; ++it) {
            const FoundFile& named = walked[it->second];
            if (named.SizeLow != 0 && agrees(named.SizeLow, named.Extension)) {
                file.Name = named.Name;
                file.Extension = named.Extension;
                file.LongName = named.LongName;
                file.Folder = named.Folder;
                file.Path = named.Path;
                file.PathW = named.PathW;
                file.Attributes = named.Attributes;
                file.SizeLow = named.SizeLow;
                file.SizeHigh = 0;
                break;
            }
        }
    }
    std::sort(claimed.begin(), claimed.end());
    claimed.erase(std::unique(claimed.begin(), claimed.end()), claimed.end());
    // The files those folders list that the carver did not find, where their clusters are free: read
    // from their first cluster over the free ones, like a deleted file. Only files of formats the
    // plug-ins cannot recognise come this way.
    const auto unclaimed =
        directories.Unclaimed(claimed, [this](std::uint32_t cluster) { return IsFreeRealCluster(cluster); });
    for (const DirectoryEntryName* entry : unclaimed) {
        // A file of a format the plug-ins recognise by its first bytes would have been carved were its
        // data still at its first cluster: it is not there.
        if (PluginsReportExtension(entry->Extension) ||
            !SignatureTable::FindByExtension(entry->Extension).empty()) {
            continue;
        }
        const std::uint32_t start = ScanClusterOf(entry->FirstCluster);
        if (start < 2 || start >= Geometry->ClusterLimit) {
            continue;
        }
        FoundFile file;
        TakeEntryName(file, *entry);
        file.SizeLow = entry->Size;
        file.StartCluster = start;
        file.FirstCluster = start;
        file.Recoverability = 4;
        Found.push_back(std::move(file));
    }
}

}  // namespace norvex

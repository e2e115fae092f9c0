/*
 * Reads an exFAT volume's geometry from its main or backup boot region and gives readers bounded
 * access to the volume. ExfatVolume clamps reads to the volume and answers allocation questions
 * from the loaded bitmap. LoadMetadata scans the root for the bitmap and up-case table, reading
 * each through ReadStream. ExfatDirectoryReader walks a directory's runs a piece at a time.
 */
#include "engine/exfat/exfat_volume.h"

#include <algorithm>

#include "engine/exfat/exfat_entry_set.h"
#include "engine/fat/cluster_use_map.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// clang-format off
// Allocation bitmap and up-case table entries
constexpr std::size_t kBitmapFlags   = 1;   // bit 0: the bitmap of the second FAT
constexpr std::size_t kTableChecksum = 4;   // 32 bits
constexpr std::size_t kFirstCluster  = 20;
constexpr std::size_t kDataLength    = 24;  // 64 bits
// clang-format on

constexpr std::uint64_t kMaxUpcaseBytes = 128 * 1024;
// Directories are read in pieces of at most this, so a walk deep in a tree of 32 MiB clusters keeps
// a few kilobytes per open folder, not a cluster.
constexpr std::uint32_t kDirectoryPiece = 32 * 1024;

// Rounds up: 5000 bytes in 4096-byte clusters take 2.
std::uint64_t clustersFor(std::uint64_t bytes, std::uint32_t clusterSize) {
    return bytes / clusterSize + (bytes % clusterSize != 0 ? 1 : 0);
}

}  // namespace

ExfatBootError ReadExfatGeometry(const platform::VolumeHandle& volume, std::uint64_t base,
                                 std::uint64_t realBytes, ExfatGeometry& geometry) {
    // The first 512 bytes are enough to learn the sector size, which then sizes the read of both
    // regions.
    std::vector<std::uint8_t> first(512, 0);
    std::size_t done = 0;
    if (!platform::readVolume(volume, base, first.data(), first.size(), done) || done != first.size()) {
        return ExfatBootError::NotExfat;
    }
    const std::uint32_t sector = ExfatSectorSize(first);
    if (sector == 0) {
        return ExfatBootError::NotExfat;
    }
    // Both regions, main and backup. A volume shorter than that reads short, and the region that is
    // missing fails its length check.
    std::vector<std::uint8_t> regions(std::size_t{2} * kExfatBootRegionSectors * sector, 0);
    if (!platform::readVolume(volume, base, regions.data(), regions.size(), done)) {
        return ExfatBootError::NotExfat;
    }
    regions.resize(done);
    const std::size_t regionBytes = std::size_t{kExfatBootRegionSectors} * sector;
    const std::span<const std::uint8_t> all(regions);
    const ExfatBootError main =
        ParseExfatBootRegion(all.first(std::min(regionBytes, all.size())), realBytes, geometry);
    // The backup is tried only when the main region failed and some of its bytes were read; if the
    // backup fails too, the main region's error is reported.
    if (main == ExfatBootError::None || all.size() <= regionBytes) {
        return main;
    }
    const ExfatBootError backup = ParseExfatBootRegion(all.subspan(regionBytes), realBytes, geometry);
    return backup == ExfatBootError::None ? backup : main;
}

ExfatVolume::ExfatVolume(const platform::VolumeHandle& volume, std::uint64_t base,
                         const ExfatGeometry& geometry)
    : Volume(volume), Base(base), Geometry(geometry), Fat(volume, base, Geometry) {}

bool ExfatVolume::Read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done) const {
    done = 0;
    // An offset at or past the volume's end reads nothing and still succeeds, with done left at
    // zero.
    if (offset >= Geometry.VolumeBytes) {
        return true;
    }
    const std::size_t inside =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, Geometry.VolumeBytes - offset));
    return platform::readVolume(Volume, Base + offset, buffer, inside, done);
}

bool ExfatVolume::isAllocated(std::uint32_t cluster) const {
    if (!Geometry.isUsableCluster(cluster)) {
        return true;
    }
    const std::uint32_t bit = cluster - 2;
    // Cluster 2 is bit 0, so cluster 10 is bit 0 of byte 1. A bit past the loaded bitmap counts as
    // allocated, and so does every cluster when no bitmap loaded.
    return bit / 8 >= Bitmap.size() || (Bitmap[bit / 8] & (1u << (bit % 8))) != 0;
}

bool ExfatVolume::ReadStream(std::uint32_t first, std::uint64_t allocated, std::uint64_t length,
                             std::vector<std::uint8_t>& out) {
    const std::uint64_t clusters = clustersFor(length, Geometry.ClusterSize);
    // Fails for an unusable first cluster, an empty stream, or a length longer than its
    // allocation.
    if (!Geometry.isUsableCluster(first) || clusters == 0 || length > allocated) {
        return false;
    }
    // The FAT chain is followed only when it holds for the whole allocation; otherwise the
    // clusters after the first one are read in order.
    const bool followFat =
        ExfatChainHolds(Fat, Geometry, first, clustersFor(allocated, Geometry.ClusterSize));
    ExfatClusterRuns runs(Fat, Geometry, first, clusters, followFat);
    out.assign(static_cast<std::size_t>(length), 0);
    std::uint64_t filled = 0;
    std::uint32_t runFirst = 0;
    std::uint32_t runCount = 0;
    while (filled < length && runs.Next(runFirst, runCount)) {
        const std::uint64_t take =
            std::min<std::uint64_t>(std::uint64_t{runCount} * Geometry.ClusterSize, length - filled);
        std::size_t done = 0;
        if (!Read(Geometry.ClusterOffset(runFirst), out.data() + filled, static_cast<std::size_t>(take),
                  done) ||
            done != take) {
            return false;
        }
        filled += take;
    }
    return filled == length;
}

void ExfatVolume::LoadMetadata() {
    Bitmap.clear();
    // The root is bounded like any directory: 4 KiB clusters allow 65536 of them and 32 MiB
    // clusters 8, with at least one always read.
    const std::uint64_t rootClusters =
        std::max<std::uint64_t>(1, kExfatMaxDirectoryBytes / Geometry.ClusterSize);
    VisitedClusters visited(std::uint64_t{Geometry.UsableClusters} + 2);
    ExfatDirectoryReader root(*this, Geometry.RootCluster, rootClusters, true,
                              [&visited](std::uint32_t cluster) { return visited.visit(cluster); });
    bool bitmapSeen = false;
    bool upcaseSeen = false;
    // The scan stops at the end-of-directory entry, at the end of the root's clusters, or once
    // both entries are seen; a later duplicate of either is ignored.
    while (!(bitmapSeen && upcaseSeen)) {
        const std::uint8_t* entry = root.NextEntry();
        if (entry == nullptr || entry[0] == kExfatEndOfDirectory) {
            break;
        }
        const std::span<const std::uint8_t> bytes(entry, kExfatEntrySize);
        const std::uint32_t first = readLe32(bytes, kFirstCluster);
        const std::uint64_t length = readLe64(bytes, kDataLength);
        if (entry[0] == kExfatBitmapEntry && !bitmapSeen && (entry[kBitmapFlags] & 1) == Geometry.ActiveFat) {
            bitmapSeen = true;
            // One bit per cluster of the heap; only the bits of the usable clusters are read, so a
            // cluster count beyond the volume does not make the copy grow.
            const std::uint64_t declared = (std::uint64_t{Geometry.ClusterCount} + 7) / 8;
            const std::uint64_t wanted = (std::uint64_t{Geometry.UsableClusters} + 7) / 8;
            std::vector<std::uint8_t> bits;
            // Example: with 1000 clusters declared but 900 usable, the stream must be at least 125
            // bytes long and 113 of them are read.
            if (length >= declared && ReadStream(first, length, wanted, bits)) {
                Bitmap = std::move(bits);
            }
        } else if (entry[0] == kExfatUpcaseEntry && !upcaseSeen) {
            upcaseSeen = true;
            std::vector<std::uint8_t> table;
            if (length <= kMaxUpcaseBytes && ReadStream(first, length, length, table)) {
                // A table that fails to load leaves Upcase empty, so names fall back to the
                // platform's up-casing.
                Upcase.Load(table, readLe32(bytes, kTableChecksum));
            }
        }
    }
}

ExfatDirectoryReader::ExfatDirectoryReader(ExfatVolume& volume, std::uint32_t first, std::uint64_t clusters,
                                           bool followFat, ClusterGate admit)
    : Volume(volume),
      Runs(volume.fat(), volume.geometry(), first, clusters, followFat),
      Admit(std::move(admit)),
      Piece(std::min(volume.geometry().ClusterSize, kDirectoryPiece)) {}

bool ExfatDirectoryReader::Fill() {
    const ExfatGeometry& g = Volume.geometry();
    if (!InCluster) {
        if (RunLeft == 0) {
            std::uint32_t count = 0;
            if (!Runs.Next(RunCluster, count)) {
                return false;
            }
            // A run of 4 clusters from 50 reads 50 now and leaves 3, so the next three fills step
            // to 51, 52 and 53 without asking Runs.
            RunLeft = count - 1;
        } else {
            ++RunCluster;
            --RunLeft;
        }
        if (Admit && !Admit(RunCluster)) {
            return false;
        }
        InCluster = true;
        ClusterOffset = 0;
    }
    std::size_t done = 0;
    // A read that fails, or brings back less than one entry, ends the directory.
    if (!Volume.Read(g.ClusterOffset(RunCluster) + ClusterOffset, Piece.data(), Piece.size(), done) ||
        done < kExfatEntrySize) {
        return false;
    }
    // Rounded down to whole entries: 100 bytes read give 96, which is three entries.
    PieceLength = done / kExfatEntrySize * kExfatEntrySize;
    PieceOffset = 0;
    ClusterOffset += static_cast<std::uint32_t>(Piece.size());
    // The next Fill moves on to another cluster when this one is used up or the read came back
    // short.
    if (ClusterOffset >= g.ClusterSize || done < Piece.size()) {
        InCluster = false;
    }
    return true;
}

const std::uint8_t* ExfatDirectoryReader::NextEntry() {
    if (Ended) {
        return nullptr;
    }
    // Once Fill fails, Ended stays set and later calls return null without reading.
    if (PieceOffset >= PieceLength && !Fill()) {
        Ended = true;
        return nullptr;
    }
    const std::uint8_t* entry = Piece.data() + PieceOffset;
    PieceOffset += kExfatEntrySize;
    return entry;
}

}  // namespace norvex

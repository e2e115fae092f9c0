/*
 * Works out where things lie on a FAT volume from its boot sector. It picks the FAT type from the
 * label, reads the layout fields, and turns them into byte offsets for the end of the FATs, the
 * fixed root region and the data clusters, plus an upper limit on cluster numbers. A volume with
 * no label gets the raw layout of one 512-byte sector per cluster. isSound and boundTo check those
 * figures against the real volume size and cut them down to it. The other methods map cluster
 * numbers to offsets and decode FAT entries with bounds checks.
 */
#include "engine/io/volume_geometry.h"

#include <algorithm>
#include <limits>

#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Negative values become 0 and values above 2^32-1 become 2^32-1.
std::uint32_t clamp32(std::int64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, static_cast<std::int64_t>(kMax32)));
}

}  // namespace

// Treats each sector as one 512-byte cluster; a sector count of 2^32 or more is capped at 2^32-1.
VolumeGeometry VolumeGeometry::raw(std::uint64_t sectorCount) {
    VolumeGeometry g;
    g.BytesPerSector = 512;
    g.SectorsPerCluster = 1;
    g.RootCluster = 2;
    g.TotalClusters = static_cast<std::uint32_t>(std::min(sectorCount, kMax32));
    g.ClusterSize = 512;
    g.ClusterLimit = g.TotalClusters;
    return g;
}

std::optional<VolumeGeometry> VolumeGeometry::fromBootSector(std::span<const std::uint8_t> sector,
                                                             std::uint64_t sectorCount) {
    // The label alone decides the type; the cluster count is not consulted.
    std::uint8_t type = 0;
    // Offset 82 is the FAT32 type-label field and offset 54 the FAT12/16 one; a volume matching
    // neither gets the raw layout.
    if (bytesEqual(sector, 82, "FAT32", 5)) {
        type = 32;
    } else if (bytesEqual(sector, 54, "FAT16", 5)) {
        type = 16;
    } else if (bytesEqual(sector, 54, "FAT12", 5)) {
        type = 12;
    } else {
        return raw(sectorCount);
    }

    VolumeGeometry g;
    g.FatType = type;
    g.BytesPerSector = readLe16(sector, 11);
    g.SectorsPerCluster = readU8(sector, 13);
    g.ReservedSectors = readLe16(sector, 14);
    g.FatCount = readU8(sector, 16);
    // Both values are divisors below, so zero rejects the sector.
    if (g.BytesPerSector == 0 || g.SectorsPerCluster == 0) {
        return std::nullopt;
    }
    std::uint32_t clusterBytes = std::uint32_t{g.BytesPerSector} * g.SectorsPerCluster;
    // ClusterSize is 16 bits wide. 512 × 64 = 32768 fits, but 512 × 128 = 65536 is rejected.
    if (clusterBytes > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    g.ClusterSize = static_cast<std::uint16_t>(clusterBytes);

    if (type == 32) {
        g.SectorsPerFat = readLe32(sector, 36);
        // A FAT32 boot sector with a zero 32-bit FAT size falls back to the 16-bit field.
        if (g.SectorsPerFat == 0) {
            g.SectorsPerFat = readLe16(sector, 22);
        }
        g.RootCluster = readLe32(sector, 44);
    } else {
        g.SectorsPerFat = readLe16(sector, 22);
        g.RootEntryCount = readLe16(sector, 17);
    }

    // The 16-bit and 32-bit total-sector fields are added together; a boot sector normally fills
    // only one of them.
    std::uint64_t totalSectors = std::uint64_t{readLe16(sector, 19)} + readLe32(sector, 32);
    g.TotalSectors = totalSectors;
    g.TotalClusters = static_cast<std::uint32_t>(std::min(totalSectors / g.SectorsPerCluster, kMax32));

    std::uint64_t fatSectors = std::uint64_t{g.ReservedSectors} + std::uint64_t{g.FatCount} * g.SectorsPerFat;
    // The byte offset where the reserved sectors and every FAT copy end, capped at 2^32-1.
    g.FatEnd = static_cast<std::uint32_t>(std::min(std::uint64_t{g.BytesPerSector} * fatSectors, kMax32));
    g.RootBytes = std::uint32_t{g.RootEntryCount} * 32;

    if (type == 32) {
        g.ClusterLimit = clamp32(static_cast<std::int64_t>(g.TotalClusters) -
                                 static_cast<std::int64_t>(fatSectors / g.SectorsPerCluster));
    } else {
        std::uint32_t rootSectors = (std::uint32_t{g.BytesPerSector} + g.RootBytes - 1) / g.BytesPerSector;
        g.RootClusters = (std::uint32_t{g.SectorsPerCluster} + rootSectors - 1) / g.SectorsPerCluster;
        // Example: 512-byte sectors, 4 per cluster, 1 reserved sector, 2 FATs of 100 sectors, 512
        // root entries and 100000 sectors. That gives RootBytes 16384, rootSectors 32,
        // TotalClusters 25000 and fatSectors 201, so the limit is 25000 - 233/4 + 2 = 24944.
        g.ClusterLimit =
            clamp32(static_cast<std::int64_t>(g.TotalClusters) -
                    static_cast<std::int64_t>((fatSectors + rootSectors) / g.SectorsPerCluster) + 2);
    }
    return g;
}

bool VolumeGeometry::isSound(std::uint64_t volumeBytes) const {
    auto powerOfTwo = [](std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
    // Raw layouts carry no FAT fields to check.
    if (!isFat()) {
        return true;
    }
    if (BytesPerSector < 512 || BytesPerSector > 4096 || !powerOfTwo(BytesPerSector) ||
        !powerOfTwo(SectorsPerCluster) || ReservedSectors == 0 || FatCount == 0 || SectorsPerFat == 0) {
        return false;
    }
    // Clusters 0 and 1 are not data: a volume whose FAT and root leave no data cluster, or whose FAT
    // cannot hold an entry for every cluster there is, was not laid out by its boot sector.
    if (ClusterLimit <= 2) {
        return false;
    }
    // The size check runs on a copy, so isSound leaves this object unchanged. Bounding lowers
    // ClusterLimit on a short volume, so the FAT only has to cover the clusters that really exist.
    VolumeGeometry held = *this;
    held.boundTo(volumeBytes);
    // Example: 100 sectors of 512 bytes hold 25600 FAT16 entries, which is at least 24944, so the
    // layout is sound.
    return FatEntryCount(std::uint64_t{SectorsPerFat} * BytesPerSector) >= std::uint64_t{held.ClusterLimit};
}

bool VolumeGeometry::boundTo(std::uint64_t volumeBytes) {
    // A volume that holds all it claims keeps the counts its boot sector gives.
    if (!isFat() || ClusterSize == 0 || ClaimedBytes() <= volumeBytes) {
        return false;
    }
    const std::uint64_t dataStart = ClusterOffset(2);
    // Counts how many whole clusters fit after the data start; a volume that ends before the data
    // start holds none.
    const std::uint64_t held = volumeBytes > dataStart ? (volumeBytes - dataStart) / ClusterSize : 0;
    ClusterLimit = static_cast<std::uint32_t>(std::min<std::uint64_t>(ClusterLimit, held + 2));
    TotalClusters =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(TotalClusters, volumeBytes / ClusterSize));
    // True when the volume still claims more than it holds after the cut.
    return ClaimedBytes() > volumeBytes;
}

std::uint64_t VolumeGeometry::ClusterOffset(std::uint32_t cluster) const {
    // Cluster numbers below 2 wrap here exactly as the unsigned arithmetic of the format does: the
    // offset then lies far beyond the volume and the read fails.
    std::uint64_t index = static_cast<std::uint32_t>(cluster - 2);
    std::uint64_t base = FatEnd;
    if (FatType == 12 || FatType == 16) {
        // On FAT12/16 the fixed root directory lies between the FATs and cluster 2.
        base += RootBytes;
    }
    return base + index * ClusterSize;
}

std::uint64_t VolumeGeometry::RootRegionOffset(std::uint32_t piece) const {
    return std::uint64_t{FatEnd} + std::uint64_t{piece} * ClusterSize;
}

// Splits the root region into cluster-sized pieces. With RootBytes 16384 and ClusterSize 2048,
// pieces 0 to 7 are 2048 bytes each and piece 8 is 0.
std::uint32_t VolumeGeometry::RootRegionPieceLength(std::uint32_t piece) const {
    std::uint64_t begin = std::uint64_t{piece} * ClusterSize;
    if (begin >= RootBytes) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ClusterSize, RootBytes - begin));
}

bool VolumeGeometry::IsEndOfChain(std::uint32_t value) const {
    switch (FatType) {
        case 12:
            return value >= 0xFF8;
        case 16:
            return value >= 0xFFF8;
        // Any type other than 12 or 16, FAT32 included, uses the 28-bit threshold.
        default:
            return value >= 0x0FFFFFF8;
    }
}

std::uint32_t VolumeGeometry::FatEntry(std::span<const std::uint8_t> fat, std::uint32_t cluster) const {
    std::uint64_t n = cluster;
    switch (FatType) {
        case 12: {
            // FAT12 entries take 1.5 bytes each, so cluster n starts at byte n + n/2. Odd clusters
            // use the high 12 bits of the little-endian pair and even clusters the low 12.
            // Example: cluster 3 reads bytes 4 and 5, shifted right by 4.
            std::uint64_t at = n + n / 2;
            if (at + 2 > fat.size()) {
                // An entry beyond the loaded FAT reads as the end marker, so a chain walk stops
                // instead of reading past the buffer.
                return kEndMarker;
            }
            std::uint32_t pair = readLe16(fat, static_cast<std::size_t>(at));
            return (n & 1) != 0 ? pair >> 4 : pair & 0xFFF;
        }
        case 16: {
            std::uint64_t at = n * 2;
            if (at + 2 > fat.size()) {
                return kEndMarker;
            }
            return readLe16(fat, static_cast<std::size_t>(at));
        }
        case 32: {
            std::uint64_t at = n * 4;
            if (at + 4 > fat.size()) {
                return kEndMarker;
            }
            return readLe32(fat, static_cast<std::size_t>(at));
        }
        default:
            return kEndMarker;
    }
}

std::uint64_t VolumeGeometry::FatEntryCount(std::size_t fatBytes) const {
    switch (FatType) {
        case 12:
            // Example: 1536 bytes give 1536 × 2 / 3 + 1 = 1025 entries.
            return std::uint64_t{fatBytes} * 2 / 3 + 1;
        case 16:
            return fatBytes / 2;
        case 32:
            return fatBytes / 4;
        default:
            return 0;
    }
}

}  // namespace norvex

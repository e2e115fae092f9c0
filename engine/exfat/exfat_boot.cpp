#include "engine/exfat/exfat_boot.h"

#include <algorithm>

#include "engine/exfat/exfat_checksum.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// clang-format off
constexpr std::size_t kFileSystemName      = 3;    // "EXFAT   "
constexpr std::size_t kZeroedFrom          = 11;   // where a FAT parameter block would be: all zero
constexpr std::size_t kZeroedTo            = 64;
constexpr std::size_t kVolumeLength        = 72;   // 64 bits, in sectors
constexpr std::size_t kFatOffset           = 80;   // in sectors
constexpr std::size_t kFatLength           = 84;   // in sectors, of one FAT
constexpr std::size_t kClusterHeapOffset   = 88;   // in sectors
constexpr std::size_t kClusterCount        = 92;
constexpr std::size_t kRootCluster         = 96;
constexpr std::size_t kVolumeFlags         = 106;  // 16 bits; bit 0 is the active FAT
constexpr std::size_t kBytesPerSectorShift = 108;
constexpr std::size_t kSectorsPerClusterShift = 109;
constexpr std::size_t kNumberOfFats        = 110;
constexpr std::size_t kPercentInUse        = 112;
constexpr std::size_t kBootSignature       = 510;  // 55 AA
// clang-format on

constexpr std::uint32_t kChecksumSector = 11;
constexpr std::uint32_t kFirstFatSector = 24;   // the FAT comes after both boot regions
constexpr std::uint32_t kMaxClusterShift = 25;  // clusters of at most 32 MiB
constexpr std::uint32_t kMaxClusterCount = 0xFFFFFFF5;

}  // namespace

std::uint32_t ExfatBootChecksum(std::span<const std::uint8_t> region, std::uint32_t bytesPerSector) {
    const std::size_t length =
        std::min<std::size_t>(region.size(), std::size_t{kChecksumSector} * bytesPerSector);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (i == kVolumeFlags || i == kVolumeFlags + 1 || i == kPercentInUse) {
            continue;
        }
        sum = rotateAdd32(sum, region[i]);
    }
    return sum;
}

std::uint32_t ExfatSectorSize(std::span<const std::uint8_t> bootSector) {
    if (!bytesEqual(bootSector, kFileSystemName, "EXFAT   ", 8)) {
        return 0;
    }
    std::uint32_t shift = readU8(bootSector, kBytesPerSectorShift);
    return shift >= 9 && shift <= 12 ? 1u << shift : 0;
}

ExfatBootError ParseExfatBootRegion(std::span<const std::uint8_t> region, std::uint64_t realBytes,
                                    ExfatGeometry& geometry) {
    if (region.size() < 512 || !bytesEqual(region, kFileSystemName, "EXFAT   ", 8)) {
        return ExfatBootError::NotExfat;
    }
    // The zeroed block tells an exFAT boot sector from a FAT one that happens to carry the name.
    if (std::any_of(region.begin() + kZeroedFrom, region.begin() + kZeroedTo,
                    [](std::uint8_t b) { return b != 0; })) {
        return ExfatBootError::NotExfat;
    }
    if (region[kBootSignature] != 0x55 || region[kBootSignature + 1] != 0xAA) {
        return ExfatBootError::BadSignature;
    }
    const std::uint32_t sectorShift = region[kBytesPerSectorShift];
    if (sectorShift < 9 || sectorShift > 12) {
        return ExfatBootError::BadSectorShift;
    }
    const std::uint32_t clusterShift = region[kSectorsPerClusterShift];
    if (clusterShift > kMaxClusterShift - sectorShift) {
        return ExfatBootError::BadClusterShift;
    }
    const std::uint8_t fatCount = region[kNumberOfFats];
    if (fatCount != 1 && fatCount != 2) {
        return ExfatBootError::BadFatCount;
    }
    const std::uint32_t bytesPerSector = 1u << sectorShift;
    if (region.size() < std::size_t{kExfatBootRegionSectors} * bytesPerSector) {
        return ExfatBootError::ShortRegion;
    }
    // The checksum sector repeats the sum in every one of its 32-bit words.
    const std::uint32_t sum = ExfatBootChecksum(region, bytesPerSector);
    const auto checksumSector = region.subspan(std::size_t{kChecksumSector} * bytesPerSector, bytesPerSector);
    for (std::size_t i = 0; i < bytesPerSector; i += 4) {
        if (readLe32(checksumSector, i) != sum) {
            return ExfatBootError::BadChecksum;
        }
    }

    const std::uint64_t declaredBytes = saturatingMul(readLe64(region, kVolumeLength), bytesPerSector);
    const std::uint64_t volumeBytes = std::min(declaredBytes, realBytes);
    const std::uint64_t fatOffset = readLe32(region, kFatOffset);
    const std::uint64_t fatLength = readLe32(region, kFatLength);
    const std::uint64_t heapOffset = readLe32(region, kClusterHeapOffset);
    const std::uint32_t clusterCount = readLe32(region, kClusterCount);
    const std::uint32_t clusterSize = bytesPerSector << clusterShift;

    // Every FAT needs an entry for each cluster and the two reserved ones, and all of them lie between
    // the boot regions and the heap. The sums stay far below 2^64: each term is under 2^33 sectors.
    if (fatOffset < kFirstFatSector || fatLength == 0 || fatOffset + fatLength * fatCount > heapOffset ||
        (std::uint64_t{clusterCount} + 2) * 4 > fatLength << sectorShift) {
        return ExfatBootError::BadLayout;
    }
    const std::uint64_t heapBytes = heapOffset << sectorShift;
    if (heapBytes >= volumeBytes) {
        return ExfatBootError::HeapOutsideVolume;
    }
    if (clusterCount == 0 || clusterCount > kMaxClusterCount ||
        std::uint64_t{clusterCount} * clusterSize > declaredBytes - heapBytes) {
        return ExfatBootError::NoClusters;
    }
    const std::uint64_t fitting = (volumeBytes - heapBytes) / clusterSize;
    const auto usable = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusterCount, fitting));
    if (usable == 0) {
        return ExfatBootError::NoClusters;
    }

    ExfatGeometry g;
    g.BytesPerSector = bytesPerSector;
    g.ClusterSize = clusterSize;
    g.FatCount = fatCount;
    g.VolumeFlags = readLe16(region, kVolumeFlags);
    // With one FAT the active-FAT bit means nothing.
    g.ActiveFat = fatCount == 2 ? static_cast<std::uint8_t>(g.VolumeFlags & 1) : 0;
    g.FatBytes = fatLength << sectorShift;
    g.FatOffset = (fatOffset << sectorShift) + g.ActiveFat * g.FatBytes;
    g.HeapOffset = heapBytes;
    g.ClusterCount = clusterCount;
    g.UsableClusters = usable;
    g.RootCluster = readLe32(region, kRootCluster);
    g.VolumeBytes = volumeBytes;
    if (!g.isUsableCluster(g.RootCluster)) {
        return ExfatBootError::BadRootCluster;
    }
    geometry = g;
    return ExfatBootError::None;
}

}  // namespace norvex

#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace norvex {

// The engine's own end-of-chain marker, returned wherever a next cluster cannot be given.
inline constexpr std::uint32_t kEndMarker = 0x0FFFFFF8;

// The numbers of a FAT volume, or the raw 512-byte geometry of any device. Cluster numbers are FAT
// cluster numbers everywhere: 2 is the first cluster of the data area. All offsets are relative to
// the partition start.
struct VolumeGeometry {
    std::uint16_t BytesPerSector = 0;
    std::uint8_t SectorsPerCluster = 0;
    std::uint16_t ReservedSectors = 0;
    std::uint8_t FatCount = 0;
    std::uint32_t SectorsPerFat = 0;
    std::uint8_t FatType = 0;  // 12, 16, 32; 0 = raw
    std::uint32_t RootCluster = 0;
    std::uint16_t RootEntryCount = 0;
    std::uint32_t TotalClusters = 0;
    std::uint16_t ClusterSize = 0;
    std::uint32_t FatEnd = 0;
    std::uint32_t RootBytes = 0;
    std::uint32_t ClusterLimit = 0;
    std::uint32_t RootClusters = 0;
    std::uint64_t TotalSectors = 0;  // as the boot sector gives it

    // Parses a boot sector. A sector without a FAT type label gives the raw geometry of `sectorCount`
    // 512-byte units. A labelled sector that cannot be worked with (a zero sector or cluster size, a
    // cluster too large for ClusterSize) gives nothing.
    static std::optional<VolumeGeometry> fromBootSector(std::span<const std::uint8_t> bootSector,
                                                        std::uint64_t sectorCount);
    static VolumeGeometry raw(std::uint64_t sectorCount);

    // Whether the numbers of a FAT boot sector lay out a volume that can be walked: a sector size and a
    // cluster size of the format, a FAT, a data area after it, and a FAT with an entry for every
    // cluster of the first `volumeBytes` (the volume's real length). A sector that fails this is no
    // guide to where anything lies.
    bool isSound(std::uint64_t volumeBytes = std::numeric_limits<std::uint64_t>::max()) const;
    // The length in bytes the boot sector claims for the volume.
    std::uint64_t ClaimedBytes() const { return TotalSectors * BytesPerSector; }
    // When the boot sector claims more than `volumeBytes` bytes, cuts the cluster counts to the whole
    // clusters those bytes really hold, so that nothing is sized or read from clusters past the end,
    // and answers true.
    bool boundTo(std::uint64_t volumeBytes);

    bool hasFat() const { return SectorsPerFat != 0; }
    bool isFat() const { return FatType != 0; }

    std::uint64_t ClusterOffset(std::uint32_t cluster) const;
    std::uint64_t RootRegionOffset(std::uint32_t piece) const;
    // Length of a piece of the FAT12/16 root region: ClusterSize, the last one ending with the region.
    std::uint32_t RootRegionPieceLength(std::uint32_t piece) const;
    bool IsEndOfChain(std::uint32_t value) const;
    // The decoded entry of `cluster` in a copy of the FAT, or kEndMarker when the entry does not lie
    // wholly inside the copy.
    std::uint32_t FatEntry(std::span<const std::uint8_t> fat, std::uint32_t cluster) const;
    // An upper bound of the number of entries a FAT copy of `fatBytes` bytes holds.
    std::uint64_t FatEntryCount(std::size_t fatBytes) const;
};

}  // namespace norvex

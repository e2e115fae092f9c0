#pragma once

#include <cstdint>
#include <span>

namespace norvex {

// The boot region is twelve sectors: the boot sector, eight extended boot sectors, the OEM
// parameters, a reserved sector and the checksum sector. A second copy follows right after it.
inline constexpr std::uint32_t kExfatBootRegionSectors = 12;
// Enough for the boot sector fields and both copies' first sector at the largest sector size.
inline constexpr std::uint32_t kExfatMaxSectorSize = 4096;

// Why a boot region was refused.
enum class ExfatBootError : std::uint8_t {
    None,
    NotExfat,           // no "EXFAT   " name, or the FAT parameter block is not zeroed
    BadSignature,       // the sector does not end in 55 AA
    BadSectorShift,     // sectors other than 512 to 4096 bytes
    BadClusterShift,    // clusters beyond 32 MiB
    BadFatCount,        // neither one nor two FATs
    ShortRegion,        // fewer bytes than twelve sectors were given
    BadChecksum,        // the checksum sector does not match sectors 0-10
    BadLayout,          // FAT before the checksum sectors, FAT overlapping the heap, FAT too short
    HeapOutsideVolume,  // the cluster heap starts at or past the end of the volume
    NoClusters,         // no cluster of the heap lies inside the volume, or the count exceeds it
    BadRootCluster,     // the root directory is not a cluster of the heap inside the volume
};

// The decoded numbers of an exFAT volume. Byte offsets are relative to the volume start; cluster
// numbers start at 2 as in the FAT.
struct ExfatGeometry {
    std::uint32_t BytesPerSector = 0;
    std::uint32_t ClusterSize = 0;
    std::uint64_t FatOffset = 0;  // of the active FAT
    std::uint64_t FatBytes = 0;   // of one FAT
    std::uint64_t HeapOffset = 0;
    std::uint32_t ClusterCount = 0;    // as the boot sector says
    std::uint32_t UsableClusters = 0;  // those lying wholly inside the volume as it really is
    std::uint32_t RootCluster = 0;
    std::uint16_t VolumeFlags = 0;
    std::uint8_t FatCount = 0;
    std::uint8_t ActiveFat = 0;
    std::uint64_t VolumeBytes = 0;  // the smaller of the declared and the real length

    // A cluster whose bytes can be read: inside the declared heap and inside the real volume.
    bool isUsableCluster(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < UsableClusters; }
    std::uint64_t ClusterOffset(std::uint32_t cluster) const {
        return HeapOffset + std::uint64_t{cluster - 2} * ClusterSize;
    }
    std::uint64_t DeclaredHeapBytes() const { return std::uint64_t{ClusterCount} * ClusterSize; }
};

// The boot region checksum: every byte of sectors 0-10 but the volume flags and the percent in use,
// which change while the volume is mounted, rotated into a 32-bit sum.
std::uint32_t ExfatBootChecksum(std::span<const std::uint8_t> region, std::uint32_t bytesPerSector);

// The sector size a boot sector claims, or 0 when it is no exFAT boot sector at all.
std::uint32_t ExfatSectorSize(std::span<const std::uint8_t> bootSector);

// Checks one boot region (twelve sectors) against itself and against `realBytes`, the length of
// the volume as it really is, and decodes it. Counts beyond what the volume holds are cut to it.
ExfatBootError ParseExfatBootRegion(std::span<const std::uint8_t> region, std::uint64_t realBytes,
                                    ExfatGeometry& geometry);

}  // namespace norvex

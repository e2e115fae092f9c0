#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/volume_file.h"

namespace norvex {

// The allocation of an NTFS volume as its $Bitmap holds it: one bit per cluster, set when in use.
struct NtfsAllocation {
    std::uint32_t BytesPerCluster = 0;
    std::uint64_t ClusterCount = 0;           // clusters of the volume, bounded by what the device holds
    std::vector<std::uint8_t> Bits;           // at least (ClusterCount + 7) / 8 bytes
    bool inUse(std::uint64_t cluster) const;  // clusters past ClusterCount count as in use
};

// Reads the boot sector of the NTFS volume at `base` (bytes from the handle's start) and the data
// of $Bitmap (MFT record 6, unnamed $DATA, resident or through its data runs). `volumeBytes` is
// what the device holds from `base` on. False when the volume is not NTFS, the record or its runs
// are damaged or point outside the volume, or the bitmap is shorter than the clusters need; memory
// is bounded by the volume's real size (never trust a length field for an allocation).
bool ReadNtfsAllocation(const platform::VolumeHandle& volume, std::uint64_t base, std::uint64_t volumeBytes,
                        NtfsAllocation& allocation);

}  // namespace norvex

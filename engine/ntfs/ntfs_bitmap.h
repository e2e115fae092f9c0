#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/ntfs/mft_record.h"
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

// Whether a stretch of clusters holds one in use, answered in bounded time however long the stretch:
// the blocks of the bitmap that have a bit set are counted once, so only the two blocks at the
// stretch's ends are looked at bit by bit. A search asks this of every deleted file, and a damaged
// volume can give many of them runs over the whole volume.
class NtfsClusterUse {
public:
    explicit NtfsClusterUse(NtfsAllocation allocation);

    // Clusters past the volume, or without a bit, count as in use.
    bool anyInUse(std::uint64_t first, std::uint64_t count) const;

private:
    bool anyInBlock(std::uint64_t first, std::uint64_t end) const;

    NtfsAllocation Allocation;
    std::uint64_t Clusters = 0;         // those with a bit
    std::vector<std::uint64_t> Blocks;  // blocks with a bit set before each block, and in all
};

// How likely a deleted file's data is intact, from the allocation now and the clusters its data is
// read from (CMFTRecord::readClusters): 1 when none of them is in use (resident and empty data have
// none), 3 when one is, or when its record does not hold all of its data (CMFTRecord::holdsData).
std::uint8_t NtfsRecoverability(const NtfsClusterUse& use, std::span<const DataRun> readClusters, bool whole);

}  // namespace norvex

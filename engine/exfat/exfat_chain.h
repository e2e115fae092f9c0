#pragma once

#include <cstdint>
#include <vector>

#include "engine/exfat/exfat_boot.h"
#include "engine/platform/volume_file.h"

namespace norvex {

inline constexpr std::uint32_t kExfatFreeCluster = 0;
inline constexpr std::uint32_t kExfatBadCluster = 0xFFFFFFF7;
inline constexpr std::uint32_t kExfatEndOfChain = 0xFFFFFFFF;

// The active FAT, read on demand a window at a time: a chain mostly stays inside one window, and
// the FAT of a large card is too big to copy whole for a search that follows a few chains.
class ExfatFat {
public:
    ExfatFat(const platform::VolumeHandle& volume, std::uint64_t base, const ExfatGeometry& geometry);

    // The entry of `cluster`; kExfatBadCluster when it lies outside the FAT or cannot be read.
    std::uint32_t Entry(std::uint32_t cluster);

private:
    const platform::VolumeHandle& Volume;
    std::uint64_t Base;
    const ExfatGeometry& Geometry;
    std::vector<std::uint8_t> Window;
    std::uint64_t WindowStart = UINT64_MAX;  // byte offset of the window inside the FAT
};

// Whether the FAT chain of a deleted file or folder can still be believed: from `first` on, each of
// `clusters` - 1 entries names the next cluster of the usable heap, and the last entry ends the chain.
// A chain that loops never reaches its end in that many steps, so it fails too.
bool ExfatChainHolds(ExfatFat& fat, const ExfatGeometry& geometry, std::uint32_t first,
                     std::uint64_t clusters);

// The clusters of a file or folder, handed out as runs that follow each other on the disk: either
// one run from the first cluster (contiguous data, or data whose chain is gone), or the FAT chain.
class ExfatClusterRuns {
public:
    ExfatClusterRuns(ExfatFat& fat, const ExfatGeometry& geometry, std::uint32_t first,
                     std::uint64_t clusters, bool followFat);

    // The next run; false once `clusters` clusters were handed out, or the clusters ran out before:
    // the chain ended or left the usable heap (then cutShort() is true).
    bool Next(std::uint32_t& first, std::uint32_t& count);
    bool cutShort() const { return CutShort; }
    // Clusters handed out so far.
    std::uint64_t delivered() const { return Delivered; }

private:
    ExfatFat& Fat;
    const ExfatGeometry& Geometry;
    std::uint32_t Current;
    std::uint64_t Remaining;
    std::uint64_t Delivered = 0;
    bool FollowFat;
    bool CutShort = false;
};

}  // namespace norvex

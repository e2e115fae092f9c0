#pragma once

#include <cstdint>
#include <span>

#include "engine/io/volume_geometry.h"

namespace norvex {

// The cluster after `cluster` in a copy of the FAT. An end-of-chain value gives kEndMarker. In
// deleted mode a freed entry (0) means the data went on in the following cluster, up to the volume's
// last cluster; in live mode 0 is returned as it stands.
inline std::uint32_t NextCluster(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                                 std::uint32_t cluster, bool deletedMode) {
    std::uint32_t value = geometry.FatEntry(fat, cluster);
    if (geometry.IsEndOfChain(value)) {
        return kEndMarker;
    }
    if (deletedMode && value == 0) {
        std::uint64_t following = std::uint64_t{cluster} + 1;
        return following < geometry.ClusterLimit ? static_cast<std::uint32_t>(following) : kEndMarker;
    }
    return value;
}

// How a deleted file's data goes on once its chain has been freed: over the clusters that are free in
// the FAT, passing over those in use (a file written into the gaps between live files comes back
// whole), or straight on through every following cluster.
enum class FreedReading : std::uint8_t { SkipAllocated, Straight };

inline bool IsFreeCluster(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                          std::uint32_t cluster) {
    return cluster >= 2 && cluster < geometry.ClusterLimit && geometry.FatEntry(fat, cluster) == 0;
}

// The cluster a file's data goes on in after `cluster`: the chain while it exists, then, from the
// first freed entry on (`freed` turns true there and stays so), the following clusters as `reading`
// says; kEndMarker where it ends or no free cluster is left. `skipped` turns true when clusters in use
// were passed over. Without a FAT the clusters simply follow each other.
inline std::uint32_t NextDataCluster(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                                     std::uint32_t cluster, FreedReading reading, bool& freed,
                                     bool& skipped) {
    if (fat.empty()) {
        return cluster + 1;
    }
    if (!freed) {
        const std::uint32_t value = geometry.FatEntry(fat, cluster);
        if (geometry.IsEndOfChain(value)) {
            return kEndMarker;
        }
        if (value != 0) {
            return value;
        }
        freed = true;
    }
    if (reading == FreedReading::Straight) {
        return cluster + 1;
    }
    for (std::uint32_t next = cluster + 1; next < geometry.ClusterLimit; ++next) {
        if (geometry.FatEntry(fat, next) == 0) {
            return next;
        }
        skipped = true;
    }
    return kEndMarker;
}

}  // namespace norvex

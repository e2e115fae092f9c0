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

}  // namespace norvex

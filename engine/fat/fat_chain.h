#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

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

// The clusters free in a FAT, one bit each, so that a reading over the free clusters passes over a long
// run of clusters in use 64 at a time.
class FreeClusterIndex {
public:
    FreeClusterIndex(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat)
        : Limit(geometry.ClusterLimit), Bits((std::uint64_t{geometry.ClusterLimit} + 63) / 64, 0) {
        for (std::uint32_t c = 2; c < Limit; ++c) {
            if (geometry.FatEntry(fat, c) == 0) {
                Bits[c / 64] |= std::uint64_t{1} << (c % 64);
            }
        }
    }

    // The first free cluster from `cluster` on, or kEndMarker when none is left.
    std::uint32_t from(std::uint32_t cluster) const {
        if (cluster >= Limit) {
            return kEndMarker;
        }
        std::uint64_t word = cluster / 64;
        std::uint64_t bits = Bits[word] & (~std::uint64_t{0} << (cluster % 64));
        while (bits == 0) {
            if (++word == Bits.size()) {
                return kEndMarker;
            }
            bits = Bits[word];
        }
        const std::uint64_t found = word * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
        return found < Limit ? static_cast<std::uint32_t>(found) : kEndMarker;
    }

private:
    std::uint32_t Limit;
    std::vector<std::uint64_t> Bits;
};

inline bool IsFreeCluster(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                          std::uint32_t cluster) {
    return cluster >= 2 && cluster < geometry.ClusterLimit && geometry.FatEntry(fat, cluster) == 0;
}

// The cluster a file's data goes on in after `cluster`: the chain while it exists, then, from the
// first freed entry on (`freed` turns true there and stays so), the following clusters as `reading`
// says; kEndMarker where it ends or no free cluster is left. `skipped` turns true when clusters in use
// were passed over. Without a FAT the clusters simply follow each other. `index`, when given, holds the
// FAT's free clusters.
inline std::uint32_t NextDataCluster(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                                     std::uint32_t cluster, FreedReading reading, bool& freed, bool& skipped,
                                     const FreeClusterIndex* index = nullptr) {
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
    if (index != nullptr) {
        const std::uint32_t next = index->from(cluster + 1);
        skipped = skipped || next != cluster + 1;
        return next;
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

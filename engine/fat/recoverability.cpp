#include "engine/fat/recoverability.h"

#include "engine/fat/fat_chain.h"

namespace norvex {

std::uint8_t ComputeRecoverability(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                                   const ClusterUseMap& inUse, std::uint32_t firstCluster, std::uint32_t size) {
    std::uint32_t c = firstCluster;
    if (inUse.test(c)) {
        return size > 0 ? 3 : 1;
    }
    std::uint64_t covered = 0;
    std::uint32_t last = c;
    if (!geometry.IsEndOfChain(c) && size > 0) {
        // Bounded by the length: every step covers one more cluster.
        while (true) {
            std::uint32_t t = NextCluster(geometry, fat, c, true);
            last = t;
            if (t == 0 || geometry.IsEndOfChain(t)) {
                break;
            }
            if (inUse.test(t)) {
                return covered == 0 ? 2 : 3;
            }
            covered += geometry.ClusterSize;
            c = t;
            if (covered >= size || geometry.ClusterSize == 0) {
                break;
            }
        }
    }
    // The chain's end marker stands for the first cluster's own share of the data.
    if (geometry.IsEndOfChain(last)) {
        covered += geometry.ClusterSize;
    }
    return covered < size ? 3 : 1;
}

}  // namespace norvex

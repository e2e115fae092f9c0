#include "engine/fat/recoverability.h"

#include "engine/fat/fat_chain.h"

namespace norvex {

std::uint8_t ComputeRecoverability(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                                   const ClusterUseMap& inUse, std::uint32_t firstCluster, std::uint32_t size,
                                   const FreeClusterIndex* index) {
    std::uint32_t c = firstCluster;
    if (inUse.test(c)) {
        return size > 0 ? 3 : 1;
    }
    // The first cluster holds the first ClusterSize bytes; only the clusters the rest of the length
    // needs are looked at, so a live file written right after a deleted one does not count against it.
    std::uint64_t covered = geometry.ClusterSize;
    if (geometry.IsEndOfChain(c) || geometry.ClusterSize == 0) {
        return covered < size ? 3 : 1;
    }
    // A file longer than all the data clusters of the volume cannot be there whole, which also bounds
    // the walk below by the volume's cluster count.
    const std::uint64_t dataClusters = geometry.ClusterLimit > 2 ? geometry.ClusterLimit - 2 : 0;
    if (size > dataClusters * geometry.ClusterSize) {
        return 3;
    }
    // A chain that comes back to a cluster it has been through does not hold the file.
    // The clusters looked at are those the data is read from: past the freed chain the reading passes
    // over clusters the FAT has in use.
    ChainVisits visits;
    visits.visit(c);
    bool freed = false;
    bool skipped = false;
    while (covered < size) {
        std::uint32_t t =
            NextDataCluster(geometry, fat, c, FreedReading::SkipAllocated, freed, skipped, index);
        if (t == 0 || t >= geometry.ClusterLimit) {
            break;
        }
        if (!visits.visit(t)) {
            return 3;
        }
        if (inUse.test(t)) {
            return covered == geometry.ClusterSize ? 2 : 3;
        }
        covered += geometry.ClusterSize;
        c = t;
    }
    return covered < size ? 3 : 1;
}

}  // namespace norvex

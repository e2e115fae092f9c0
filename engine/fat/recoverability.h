#pragma once

#include <cstdint>
#include <span>

#include "engine/fat/cluster_use_map.h"
#include "engine/fat/fat_chain.h"
#include "engine/io/volume_geometry.h"

namespace norvex {

// How likely a deleted file's data is intact, judged from the clusters in use among those its data is
// read from (past its freed chain, the clusters free in the FAT: see NextDataCluster):
// 1 those clusters from the first one on cover the length without meeting a cluster in use (or the
//   file is empty); 2 the first cluster is free but the second is in use; 3 the first cluster is in
//   use, a later one is, or the chain ends (or loops, or the free clusters run out) before the length
//   is covered; a file longer than the volume's data clusters is 3 at once. The work is bounded by
//   the volume's cluster count.
std::uint8_t ComputeRecoverability(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                                   const ClusterUseMap& inUse, std::uint32_t firstCluster, std::uint32_t size,
                                   const FreeClusterIndex* index = nullptr);

}  // namespace norvex

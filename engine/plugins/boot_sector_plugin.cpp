#include "engine/plugins/boot_sector_plugin.h"

#include <algorithm>
#include <span>

#include "engine/io/volume_geometry.h"
#include "engine/io/volume_reader.h"
#include "engine/util/byte_reader.h"

namespace norvex {

bool BootSectorPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                               std::uint32_t cluster, std::uint32_t limit, std::uint32_t /*clusterSize*/,
                               std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                               std::uint32_t* startCluster) {
    *size = 0;
    // Only the label decides (as the geometry reads it below); most clusters have none.
    const std::span<const std::uint8_t> sector(data, std::min<std::uint32_t>(available, 512));
    if (!bytesEqual(sector, 82, "FAT32", 5) && !bytesEqual(sector, 54, "FAT16", 5) &&
        !bytesEqual(sector, 54, "FAT12", 5)) {
        return true;
    }
    // A labelled sector whose numbers cannot be worked with is not one.
    auto geometry = VolumeGeometry::fromBootSector({data, std::min<std::uint32_t>(available, 512)}, 0);
    if (!geometry || !geometry->isFat()) {
        return true;
    }
    // The partition must fit into what is left of the scan (a count of its clusters against a count of
    // scan clusters, as the two sizes differ). Scan index n of a device without a file system is its
    // unit n - 2, so its limit stops two units short of the device's end: those two count as left too,
    // or a partition that runs to the end of the disk would never be found.
    std::int64_t left = static_cast<std::int64_t>(limit) - static_cast<std::int64_t>(cluster);
    if (reader != nullptr && reader->geometry() != nullptr && !reader->geometry()->isFat()) {
        left += 2;
    }
    if (static_cast<std::int64_t>(geometry->TotalClusters) > std::max<std::int64_t>(left, 0)) {
        return true;
    }
    *size = std::uint64_t{geometry->TotalClusters} * geometry->ClusterSize;
    if (*size == 0) {
        return true;
    }
    *extension = "partition";
    return Host.notify(nullptr, *extension, kTypePartition, *size, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateBootSectorPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<BootSectorPlugin>(callback, userData);
}

}  // namespace norvex

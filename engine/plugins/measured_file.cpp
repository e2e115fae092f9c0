/*
 * Gives the photo plug-ins one path from clusters to a report: it builds the stream over the
 * examined clusters, lets the plug-in's measure function read it from position 0, and passes only
 * a length inside that stream on to the host.
 */
#include "engine/plugins/measured_file.h"

#include "engine/plugins/gdiplus_plugin.h"

namespace norvex {

bool ExamineMeasured(MeasureFunction measure, const HostNotifier& host, std::int32_t type,
                     VolumeReader* reader, std::uint32_t cluster, std::uint32_t limit,
                     std::uint32_t clusterSize, std::uint32_t foundCount, std::uint64_t* size,
                     const char** extension, std::uint32_t startCluster) {
    *size = 0;
    // Clusters of a buffer past the limit are still offered; nothing of the volume is left there.
    if (cluster >= limit) {
        return true;
    }
    // Cluster 100, limit 110 and 4096-byte clusters give a 40960-byte stream; the product is taken
    // in 64 bits.
    const std::uint64_t streamSize = std::uint64_t{limit - cluster} * clusterSize;
    CStreamReader stream(reader, cluster, streamSize);
    MeasuredFile found;
    if (!measure(stream, streamSize, found) || found.Length == 0 || found.Length > streamSize) {
        return true;
    }
    *size = found.Length;
    *extension = found.Extension;
    return host.notify(nullptr, found.Extension, static_cast<std::uint32_t>(type), found.Length, foundCount,
                       startCluster, limit);
}

}  // namespace norvex

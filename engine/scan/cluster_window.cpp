/*
 * Bounds a plug-in's reads and skips by the scan's clusters. The constructor saves the reader's
 * position and seeks to the examined cluster; Read and Skip check each request against Bound
 * before touching the reader; the destructor seeks back.
 */
#include "engine/scan/cluster_window.h"

#include <limits>

#include "engine/io/volume_reader.h"

namespace norvex {

namespace {

std::uint64_t positionOf(VolumeReader* reader) {
    return reader->Seek(0, 1);
}

}  // namespace

ClusterWindow::ClusterWindow(VolumeReader* reader, std::uint32_t cluster, std::uint32_t limit,
                             std::uint32_t clusterSize)
    : Reader(reader), Bound(std::uint64_t{limit} * clusterSize) {
    SavedPosition = positionOf(Reader);
    Reader->SeekToCluster(cluster, false);
    WindowStart = positionOf(Reader);
}

ClusterWindow::~ClusterWindow() {
    Reader->Seek(static_cast<std::int64_t>(SavedPosition), 0);
}

bool ClusterWindow::Read(void* buffer, std::uint64_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    std::uint64_t here = positionOf(Reader);
    // Testing here against Bound first keeps Bound - here from wrapping; with Bound 4096 and here
    // 4000, a count of 100 fails because 100 > 96.
    if (here > Bound || count > Bound - here) {
        return false;
    }
    std::uint32_t done = 0;
    bool ok = Reader->Read(buffer, static_cast<std::uint32_t>(count), done, false);
    return ok && done == count;
}

bool ClusterWindow::Skip(std::int64_t distance) {
    std::uint64_t here = positionOf(Reader);
    if (distance >= 0) {
        if (here > Bound || static_cast<std::uint64_t>(distance) > Bound - here) {
            return false;
        }
    } else if (static_cast<std::uint64_t>(-(distance + 1)) + 1 > here) {
        return false;  // before the volume's start
    }
    Reader->Seek(distance, 1);
    return true;
}

std::uint64_t ClusterWindow::Offset() const {
    return positionOf(Reader) - WindowStart;
}

}  // namespace norvex

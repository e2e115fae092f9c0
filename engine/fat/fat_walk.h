#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/api/found_file.h"
#include "engine/api/volume_reader.h"
#include "engine/fat/cluster_use_map.h"
#include "engine/fat/volume_geometry.h"

namespace norvex {

// The walk of a FAT directory tree that collects deleted entries. It runs once per session, from the
// root, depth first; deleted entries of a subdirectory come where the subdirectory's entry stands in
// its parent. Directories are kept on an explicit stack, so a deep or looping tree on a damaged card
// costs heap memory, never machine stack.
class FatWalk {
public:
    FatWalk(VolumeReader& reader, const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
            ClusterUseMap& clusterUseMap, std::int32_t options, std::vector<FoundFile>& found);

    void Run();

private:
    struct Frame {
        bool rootRegion = false;
        bool deletedMode = false;
        std::uint32_t cluster = 0;      // cluster number, or piece of the FAT12/16 root region
        std::uint32_t entryOffset = 0;  // next entry within the cluster
        bool clusterStarted = false;
        std::size_t pathLength = 0;     // lengths of both paths to cut back to when the frame ends
        std::size_t pathWLength = 0;
        bool hasLastEntry = false;
        std::uint8_t lastEntry[32] = {};
    };

    bool enterDirectory(std::uint32_t cluster, bool rootRegion, bool deletedMode);
    void leaveDirectory();
    // One step of the top directory: an entry, or the move to its next cluster.
    void step();
    void finishCluster(Frame& frame);
    void handleEntry(Frame& frame, const std::uint8_t* entry);
    void addFoundFile(const std::uint8_t* entry, std::uint32_t firstCluster);
    void markLiveFile(std::uint32_t firstCluster, std::uint32_t length);
    void descend(const std::uint8_t* entry, bool deletedMode);

    VolumeReader& Reader;
    const VolumeGeometry& Geometry;
    std::span<const std::uint8_t> Fat;
    ClusterUseMap& UseMap;
    std::int32_t Options;
    std::vector<FoundFile>& Found;

    std::u16string LongNameAccumulator;
    std::string Path;
    std::u16string PathW;
    std::vector<Frame> Stack;
    VisitedClusters Visited;
};

// Deleted-mode plausibility of a 32-byte directory entry.
bool IsPlausibleEntry(const std::uint8_t* entry, std::uint32_t totalClusters);

}  // namespace norvex

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/fat/cluster_use_map.h"
#include "engine/io/found_file.h"
#include "engine/io/volume_geometry.h"
#include "engine/io/volume_reader.h"

namespace norvex {

// Deletion overwrites the first byte of a short name with 0xE5. For the deleted entries of one
// directory that have no long name, this guesses that byte from the directory's live entries whose
// names differ only there: IMG_0002.JPG next to 0xE5 "MG_0001.JPG" gives 'I'. Live entries may stand
// after the deleted one, so the guesses are made when the directory's walk ends.
class LostInitials {
public:
    void noteLive(const std::uint8_t* entry);
    void noteDeleted(const std::uint8_t* entry, std::size_t foundIndex);
    // Writes the guesses into `found` and forgets the directory.
    void resolve(std::vector<FoundFile>& found);

private:
    // Keyed by name bytes 1-3 and the three extension bytes.
    std::map<std::uint64_t, std::uint8_t> Witnesses;  // first byte, or 0 once witnesses disagree
    std::vector<std::pair<std::uint64_t, std::size_t>> Candidates;
    bool Overflowed = false;
};

// The walk of a FAT directory tree that collects deleted entries. It runs once per session, from the
// root, depth first; deleted entries of a subdirectory come where the subdirectory's entry stands in
// its parent. Directories are kept on an explicit stack, so a deep or looping tree on a damaged card
// costs heap memory, never machine stack. A folder deeper than kMaxPathDepth levels, or whose path
// would pass kMaxPathLength characters, is walked under its parent's path: its files are found, and
// shown in the deepest folder whose path fits. The walk's depth is bounded by the volume's clusters,
// since no directory cluster is entered twice.
class FatWalk {
public:
    FatWalk(VolumeReader& reader, const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
            ClusterUseMap& clusterUseMap, std::int32_t options, std::vector<FoundFile>& found);
    void Run();

    // Records the first cluster and path of every directory the walk enters (not the FAT12/16 root
    // region).
    void RecordDirectories(
        std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderPath>>>* entered) {
        Entered = entered;
    }

private:
    struct Frame {
        bool rootRegion = false;
        bool deletedMode = false;
        std::uint32_t cluster = 0;      // cluster number, or piece of the FAT12/16 root region
        std::uint32_t entryOffset = 0;  // next entry within the cluster
        bool clusterStarted = false;
        std::shared_ptr<const FolderPath> folder;  // the directory's path, shared by its found files
        bool hasLastEntry = false;
        std::uint8_t lastEntry[32] = {};
        LostInitials initials;
    };
    // The stack grows by moving its frames; frames that could only be copied would copy every open
    // directory's witnesses each time.
    static_assert(std::is_nothrow_move_constructible_v<Frame>);

    bool enterDirectory(std::uint32_t cluster, bool rootRegion, bool deletedMode,
                        std::shared_ptr<const FolderPath> folder);
    void leaveDirectory();
    // One step of the top directory: an entry, or the move to its next cluster.
    void step();
    void finishCluster(Frame& frame);
    void handleEntry(Frame& frame, const std::uint8_t* entry);
    void addFoundFile(const std::uint8_t* entry, std::uint32_t firstCluster);
    void markLiveFile(std::uint32_t firstCluster, std::uint32_t length);
    void descend(const std::uint8_t* entry, bool deletedMode);
    void addLongNamePart(const std::uint8_t* entry);
    void clearLongName();

    std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderPath>>>* Entered = nullptr;
    VolumeReader& Reader;
    const VolumeGeometry& Geometry;
    std::span<const std::uint8_t> Fat;
    ClusterUseMap& UseMap;
    std::int32_t Options;
    std::vector<FoundFile>& Found;

    // The long name collected from the long-name entries before a short entry, and how many entries
    // it took; a run longer than a long name can be is no long name.
    std::u16string LongNameAccumulator;
    std::uint32_t LongNameEntries = 0;
    bool LongNameOverrun = false;
    std::vector<Frame> Stack;
    VisitedClusters Visited;
};

// A long name has at most 255 characters, 13 to an entry.
inline constexpr std::uint32_t kMaxLongNameEntries = 20;

// Deleted-mode plausibility of a 32-byte directory entry.
bool IsPlausibleEntry(const std::uint8_t* entry, std::uint32_t totalClusters);

}  // namespace norvex

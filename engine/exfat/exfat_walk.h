#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/exfat/exfat_entry_set.h"
#include "engine/exfat/exfat_file_reader.h"
#include "engine/exfat/exfat_volume.h"
#include "engine/fat/cluster_use_map.h"
#include "engine/io/found_file.h"

namespace norvex {

// The walk of an exFAT directory tree that collects the files of its entry sets, live and deleted.
// Like the FAT walk it goes depth first from the root, enters live folders with option bit 1 and
// deleted ones with bit 2 (where every set counts as deleted), and keeps its folders on an explicit
// stack. Each directory cluster is read once in the whole walk, and a deleted folder's clusters only
// while the bitmap has them free, so loops, shared clusters and folders overwritten by others end
// where they start.
class ExfatWalk {
public:
    ExfatWalk(ExfatVolume& volume, std::int32_t options, std::vector<FoundFile>& found,
              std::vector<ExfatFileData>& data);

    void Run();

private:
    struct Frame {
        std::unique_ptr<ExfatDirectoryReader> reader;
        bool deletedMode = false;
        std::size_t pathLength = 0;     // of the parent's path, to cut back to when the frame ends
        std::vector<std::uint8_t> set;  // the entries of the set being gathered
        std::size_t setBytes = 0;       // what the set's secondary count asks for
    };

    // One entry of the top directory.
    void step();
    void handleSet(bool deletedMode, std::span<const std::uint8_t> entries);
    // Moves the set's name into the found file.
    void addFile(ExfatEntrySet& set, bool deleted, bool reliable);
    void descend(const ExfatEntrySet& set, bool deleted);
    bool enterDirectory(std::uint32_t first, std::uint64_t clusters, bool followFat, bool deletedMode);
    // A deleted set whose checksum and name hash (by the volume's own up-case table) both hold.
    bool isReliable(const ExfatEntrySet& set) const;

    ExfatVolume& Volume;
    std::int32_t Options;
    std::vector<FoundFile>& Found;
    std::vector<ExfatFileData>& Data;
    std::u16string PathW;
    std::vector<Frame> Stack;
    VisitedClusters Visited;
};

}  // namespace norvex

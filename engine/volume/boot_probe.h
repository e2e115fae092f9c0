#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/volume/read_at.h"

namespace norvex {

// What a volume's own boot area and metadata say about it, the way the system reports a volume:
// file-system name ("FAT", "FAT16", "FAT32", "exFAT", "NTFS"), label (UTF-8), and the size of its
// clusters with their free part.
struct FsInfo {
    std::string fsName;
    std::string label;
    // The clusters that lie inside the source: on a volume cut short, fewer than its boot sector
    // declares. Never more than the source's length.
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    // Whether freeBytes was counted: only on a volume the source holds whole, from allocation data that
    // could be read in full.
    bool spaceKnown = false;
};

// Both probes read the volume through `read`, never at or past `length` (the volume's real length),
// check every count of the boot sector against that length and keep their buffers small, so a
// crafted boot sector costs a few reads. Neither lets an exception out.

// The file-system name, or "" for anything this program cannot search. Reads the boot sector (for
// exFAT, both boot regions) only.
std::string probeFsName(const ReadAt& read, std::uint64_t length);

// Name, label and, with `countSpace`, the free space from the file system's own allocation data
// (FAT entries, the exFAT allocation bitmap, the NTFS $Bitmap). Nullopt when no known file system.
std::optional<FsInfo> probeFileSystem(const ReadAt& read, std::uint64_t length, bool countSpace);

}  // namespace norvex

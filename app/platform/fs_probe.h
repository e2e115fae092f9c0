#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::platform {

// Reads `count` bytes at `offset` of a volume into `buffer`; returns the bytes read (fewer at the end)
// or -1 on an I/O error.
using ReadAt = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t count)>;

// What a volume's own boot area and metadata say about it, the way the system reports a volume:
// file-system name ("FAT", "FAT16", "FAT32", "exFAT", "NTFS"), label (UTF-8), and the cluster-heap
// size with its free part.
struct FsInfo {
    std::string fsName;
    std::string label;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    bool spaceKnown = false;
};

// Only the boot sector: the file-system name, or "" for anything this program cannot search.
std::string probeFsName(const ReadAt& read, std::uint64_t length);

// Name, label and, with `countSpace`, the free space from the file system's own allocation data
// (FAT entries, the exFAT allocation bitmap, the NTFS $Bitmap). Nullopt when no known file system.
std::optional<FsInfo> probeFileSystem(const ReadAt& read, std::uint64_t length, bool countSpace);

}  // namespace quorvel::platform

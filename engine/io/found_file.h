#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/io/extent_map.h"
#include "engine/io/volume_geometry.h"

namespace norvex {

inline constexpr std::uint32_t kUnresolvedCluster = 0xFFFFFFFF;

// State of a found file's picture information: not read yet, read and absent, or an owned copy.
enum class PictureInfoState : std::uint8_t { NotRead, None, Cached };

// The bounds of a found file's folder path, in levels and characters, for every file system's walk,
// so a damaged or crafted tree cannot make one path, or the found list, grow without limit. What a
// walk does past them is its own: NTFS drops the outermost folders, FAT stops the path growing, exFAT
// does not walk further.
inline constexpr std::size_t kMaxPathDepth = 256;
inline constexpr std::size_t kMaxPathLength = 4096;

// The path of a folder that holds found files, shared by all of them: a deep tree then costs one path per
// folder rather than one per file.
struct FolderPath {
    std::string Path;  // 8-bit, a backslash before each directory name
    std::u16string PathW;
};

// Where the data of a file the full analysis put together from two pieces lies: the clusters of
// `Geometry` (numbered from 2 at position 0) are those of the virtual volume `Map` makes of the volume.
struct SplitLayout {
    VolumeGeometry Geometry;
    std::shared_ptr<const ExtentMap> Map;
};

// One file a search found. The session's found list owns every string, cache and thumbnail;
// pointers handed out through GetFileInfo stay valid until the session is closed.
struct FoundFile {
    std::string Name;       // 8-bit (windows-1251)
    std::string Extension;  // 8-bit, no dot
    std::u16string LongName;
    std::string Path;  // 8-bit, a backslash before each directory name
    std::u16string PathW;
    // When set, the folder's path stands for Path and PathW, which stay empty.
    std::shared_ptr<const FolderPath> Folder;
    PictureInfoState PictureState = PictureInfoState::NotRead;
    std::unique_ptr<PictureInfo> PictureInfoCache;
    std::vector<std::uint8_t> Thumbnail;
    std::uint32_t SizeLow = 0;
    std::uint32_t SizeHigh = 0;
    std::uint8_t Attributes = 0;
    std::uint8_t Recoverability = 0;
    char GuessedInitial = 0;  // FAT: the lost first byte of a deleted short name, 0 when unknown
    std::uint32_t StartCluster = 0;
    std::uint32_t FirstCluster = kUnresolvedCluster;
    std::uint32_t TypeCode = 0;
    // FAT32: the entry may have lost the high word of its first cluster, and no cluster the volume
    // holds starts with a signature of the file's type; the stored start is kept but not trusted.
    bool StartUnresolved = false;
    // FAT: a restore found that the data reads as its format only straight on through clusters in
    // use, not over the free ones.
    bool ReadStraight = false;
    // A picture whose data another file's clusters interrupt: read through its layout.
    std::shared_ptr<const SplitLayout> Split;

    const std::string& path() const { return Folder ? Folder->Path : Path; }
    const std::u16string& pathW() const { return Folder ? Folder->PathW : PathW; }
};

}  // namespace norvex

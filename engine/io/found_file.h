#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/include/norvex.h"

namespace norvex {

inline constexpr std::uint32_t kUnresolvedCluster = 0xFFFFFFFF;

// State of a found file's picture information: not read yet, read and absent, or an owned copy.
enum class PictureInfoState : std::uint8_t { NotRead, None, Cached };

// One file a search found. The session's found list owns every string, cache and thumbnail;
// pointers handed out through GetFileInfo stay valid until the session is closed.
struct FoundFile {
    std::string Name;       // 8-bit (windows-1251)
    std::string Extension;  // 8-bit, no dot
    std::u16string LongName;
    std::string Path;  // 8-bit, a backslash before each directory name
    std::u16string PathW;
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
};

}  // namespace norvex

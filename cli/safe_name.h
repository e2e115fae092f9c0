#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::cli {

// Names that come from a disk are outside input. A safe name holds no "/", no NUL or other control
// character, is never empty, "." or "..", and fits the file system's 255-byte limit (cut before the
// extension, on a UTF-8 character boundary).
std::string safeName(std::string_view utf8);

// The folder path a found file was in ("\Фото\2015"), as safe components ("Фото", "2015"). Empty
// components are dropped.
std::vector<std::string> safeFolderComponents(std::string_view backslashPathUtf8);

// The text after the last dot of a name, empty when there is no dot or when a backslash, a slash or
// a colon follows it.
std::string extensionOf(std::string_view name);

// A name in `folder` that no existing file has: the name itself, then "base_1.ext", "base_2.ext"…
// The file is created (empty) to claim the name, so nothing that exists is ever overwritten.
// Returns an empty path when no name could be claimed.
std::filesystem::path claimUniqueName(const std::filesystem::path& folder, const std::string& name);

}  // namespace norvex::cli

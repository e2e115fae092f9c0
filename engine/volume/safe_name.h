#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// Names that come from a disk are outside input. A safe name holds no "/", no NUL or other control
// character, is never empty, "." or "..", and fits the file system's 255-byte limit (cut before the
// extension, on a UTF-8 character boundary). A name that is safe already comes back unchanged.
std::string safeName(std::string_view utf8);

// The folder path a found file was in ("\Фото\2015"), as safe components ("Фото", "2015"). Empty
// components are dropped.
std::vector<std::string> safeFolderComponents(std::string_view backslashPathUtf8);

// The text after the last dot of a name, empty when there is no dot or when a backslash, a slash or
// a colon follows it. The one rule for the tool's filters and the wizard's.
std::string extensionOf(std::string_view name);

// The k-th numbered form of a safe name: "base_k.ext", or "name_k" when the whole name is the base
// (no extension, a leading dot only, or an extension too long to keep apart). At the length limit
// the base is shortened, on a character boundary, so the number and the extension always fit.
std::string numberedName(const std::string& safe, unsigned k);

// Claims a name in `folder` that no file has, by creating the file (empty) with exclusive creation,
// so two writers never get the same name and nothing that exists is ever overwritten. The candidates
// are the name itself (made safe), then "base_1.ext", "base_2.ext"…; when the name is at the length
// limit, the base is shortened (on a character boundary, the extension kept) so the number always
// fits. A name whose only dot leads it (".profile") is numbered whole (".profile_1").
// Returns an empty path, with errno telling why, when no name could be claimed.
std::filesystem::path claimUniqueName(const std::filesystem::path& folder, const std::string& name);

// The same, for a writer that claims many names in one folder: after the name itself, the numbers
// start at `nextNumber` (1 the first time), which is left one past the number taken. Neither the name
// nor the numbers below it are tried again, so a thousand files of one name cost a thousand attempts,
// not half a million.
std::filesystem::path claimUniqueName(const std::filesystem::path& folder, const std::string& name,
                                      unsigned& nextNumber);

}  // namespace norvex

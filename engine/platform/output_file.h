#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvex::platform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFile = -1;

// Creates (or truncates) a destination file for writing; the source volume is never opened this way.
// All functions set the thread's last error from errno when they fail.
FileHandle createOutputFile(std::u16string_view path);
// False when the system reports an error on closing (data that could not be written out).
bool closeFile(FileHandle file);

// Moves `count` bytes; `done` is what moved. True only when all of them did.
bool readFile(FileHandle file, void* buffer, std::size_t count, std::size_t& done);
bool writeFile(FileHandle file, const void* buffer, std::size_t count, std::size_t& done);
// Origin 0 (start), 1 (current), 2 (end); returns the new position, or -1 when the move fails.
std::int64_t seekFile(FileHandle file, std::int64_t distance, int origin);
bool truncateFile(FileHandle file, std::int64_t size);

}  // namespace norvex::platform

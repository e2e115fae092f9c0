/*
 * Implements the two stream kinds. FileStream hands each call to the platform file functions and
 * reports the byte count they moved. MemoryStream reads and writes its own byte vector at a 32-bit
 * position, and a write never grows the vector. Read and Write on a memory stream always return
 * true, so a caller can only spot a short transfer by comparing `done` with `count`.
 */
#include "engine/io/stream.h"

#include <algorithm>
#include <cstring>

namespace norvex {

bool FileStream::Read(void* buffer, std::uint32_t count, std::int32_t& done) {
    std::size_t moved = 0;
    bool ok = platform::readFile(File, buffer, count, moved);
    done = static_cast<std::int32_t>(moved);
    return ok;
}

bool FileStream::Write(const void* buffer, std::uint32_t count, std::int32_t& done) {
    std::size_t moved = 0;
    bool ok = platform::writeFile(File, buffer, count, moved);
    done = static_cast<std::int32_t>(moved);
    return ok;
}

std::int64_t FileStream::Seek(std::int64_t distance, std::int32_t origin) {
    return platform::seekFile(File, distance, origin);
}

void FileStream::SetSize(std::int64_t size) {
    // Notes the current position by seeking 0 from the current place, truncates, then goes back to
    // that position from the start; if noting it failed, the position is whatever truncation left.
    std::int64_t here = platform::seekFile(File, 0, 1);
    platform::truncateFile(File, size);
    if (here >= 0) {
        platform::seekFile(File, here, 0);
    }
}

std::int64_t FileStream::GetSize() {
    std::int64_t end = platform::seekFile(File, 0, 2);
    // A failed seek to the end is reported as size 0 rather than as a negative value.
    return end < 0 ? 0 : end;
}

bool MemoryStream::Read(void* buffer, std::uint32_t count, std::int32_t& done) {
    // After a Seek past the end, or a SetSize that shrank the vector, the position can lie beyond
    // the bytes; `left` is then 0 and the read succeeds with `done` 0.
    std::size_t left = Position < Bytes.size() ? Bytes.size() - Position : 0;
    std::size_t n = std::min<std::size_t>(count, left);
    if (n != 0) {
        std::memcpy(buffer, Bytes.data() + Position, n);
    }
    // The position moves only by the bytes actually copied, so it never jumps past the end here.
    Position += static_cast<std::uint32_t>(n);
    done = static_cast<std::int32_t>(n);
    return true;
}

bool MemoryStream::Write(const void* buffer, std::uint32_t count, std::int32_t& done) {
    // The caller sizes the vector first; a write that would run past it is cut at its end rather
    // than corrupting memory.
    std::size_t left = Position < Bytes.size() ? Bytes.size() - Position : 0;
    std::size_t n = std::min<std::size_t>(count, left);
    if (n != 0) {
        std::memcpy(Bytes.data() + Position, buffer, n);
    }
    Position += static_cast<std::uint32_t>(n);
    done = static_cast<std::int32_t>(n);
    return true;
}

// An origin other than 0, 1 or 2 leaves the position unchanged. Example: with 100 bytes, Seek(-10,
// 2) gives 90.
std::int64_t MemoryStream::Seek(std::int64_t distance, std::int32_t origin) {
    std::int64_t target = Position;
    if (origin == 0) {
        target = distance;
    } else if (origin == 1) {
        target = std::int64_t{Position} + distance;
    } else if (origin == 2) {
        target = static_cast<std::int64_t>(Bytes.size()) + distance;
    }
    Position = static_cast<std::uint32_t>(target);
    return Position;
}

void MemoryStream::SetSize(std::int64_t size) {
    // A negative size empties the vector; Position is not adjusted and may now lie past the end.
    Bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
}

std::int64_t MemoryStream::GetSize() {
    return static_cast<std::int64_t>(Bytes.size());
}

}  // namespace norvex

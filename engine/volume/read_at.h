#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace norvex {

// How the volume library reads a device, an image or a volume inside one: `count` bytes at byte
// `offset` into `buffer`. Returns the number of bytes read (fewer at the end of the source), or -1 on
// an I/O error. Callers read through their own descriptors, so the library never opens anything.
using ReadAt = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t count)>;

}  // namespace norvex

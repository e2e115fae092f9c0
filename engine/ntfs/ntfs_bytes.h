#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/util/byte_reader.h"

namespace norvex {

// A 64-bit little-endian field; 0 when it does not lie wholly inside the span.
inline std::uint64_t readLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 8) {
        return 0;
    }
    return std::uint64_t{readLe32(bytes, offset)} | (std::uint64_t{readLe32(bytes, offset + 4)} << 32);
}

// a + b, or the largest value when that overflows.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace norvex

#pragma once

#include <cstdint>

namespace norvex {

// exFAT's checksums all rotate the sum right by one bit before adding the next byte: 32 bits wide
// for the boot region and the up-case table, 16 bits wide for entry sets and name hashes.
inline std::uint32_t rotateAdd32(std::uint32_t sum, std::uint8_t byte) {
    return ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + byte;
}

inline std::uint16_t rotateAdd16(std::uint16_t sum, std::uint8_t byte) {
    return static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000u : 0u) + (sum >> 1) + byte);
}

}  // namespace norvex

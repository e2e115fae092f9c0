#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "engine/util/byte_reader.h"

namespace norvex {

// The 32-byte entries of a FAT directory, as the walk and the directory clusters of the full analysis
// read them.
inline constexpr std::uint32_t kEntrySize = 32;
inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrLongName = 0x0F;

inline std::span<const std::uint8_t> entryBytes(const std::uint8_t* entry) {
    return {entry, kEntrySize};
}

inline std::uint32_t entryFirstCluster(const std::uint8_t* entry) {
    auto bytes = entryBytes(entry);
    return (std::uint32_t{readLe16(bytes, 20)} << 16) | readLe16(bytes, 26);
}

inline bool isDotEntry(const std::uint8_t* entry) {
    return std::memcmp(entry, ".          ", 11) == 0 || std::memcmp(entry, "..         ", 11) == 0;
}

// A blank-padded name field without its padding.
inline std::string trimmedField(const std::uint8_t* field, std::size_t length) {
    std::size_t n = length;
    while (n > 0 && field[n - 1] == ' ') {
        --n;
    }
    return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace norvex

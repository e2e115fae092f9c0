#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// The volume's up-case table, by which the file system compares names and hashes them. Without a
// table that loaded, Latin and Cyrillic letters are up-cased the engine's own way and the table is
// reported missing, so nothing that depends on the exact table is judged by the stand-in.
class ExfatUpcaseTable {
public:
    // The stored table: one up-case unit per character from U+0000 on, where FFFF followed by a count
    // stands for that many characters that are their own upper case. False (and nothing loaded) when
    // the table's 32-bit checksum differs from `checksum`, or its length is odd or beyond 128 KiB.
    bool Load(std::span<const std::uint8_t> stored, std::uint32_t checksum);

    bool loaded() const { return !Map.empty(); }
    char16_t Upper(char16_t c) const;

private:
    std::vector<char16_t> Map;  // index: character; characters beyond it map to themselves
};

// The 32-bit checksum of the stored up-case table.
std::uint32_t ExfatTableChecksum(std::span<const std::uint8_t> stored);

}  // namespace norvex

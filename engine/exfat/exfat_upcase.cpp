/*
 * Loads the volume's up-case table after checking its size and checksum, expanding identity runs
 * into a flat map indexed by character. It up-cases single characters by that map or, with no
 * table loaded, by the platform's own up-casing.
 */
#include "engine/exfat/exfat_upcase.h"

#include "engine/exfat/exfat_checksum.h"
#include "engine/platform/text_codec.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::size_t kCharacters = 0x10000;
// Uncompressed, the table has a unit for every one of the 65536 characters.
constexpr std::size_t kMaxStoredBytes = 2 * kCharacters;
constexpr char16_t kIdentityRun = 0xFFFF;

}  // namespace

std::uint32_t ExfatTableChecksum(std::span<const std::uint8_t> stored) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : stored) {
        sum = rotateAdd32(sum, b);
    }
    return sum;
}

bool ExfatUpcaseTable::Load(std::span<const std::uint8_t> stored, std::uint32_t checksum) {
    Map.clear();
    if (stored.empty() || stored.size() % 2 != 0 || stored.size() > kMaxStoredBytes ||
        ExfatTableChecksum(stored) != checksum) {
        return false;
    }
    std::vector<char16_t> map;
    map.reserve(kCharacters);
    // The map stops at 65536 entries even if the stored table goes on.
    for (std::size_t at = 0; at < stored.size() && map.size() < kCharacters; at += 2) {
        auto unit = static_cast<char16_t>(readLe16(stored, at));
        // An FFFF with no count after it is kept as its own up-case unit. Example: with 97 units
        // mapped, FFFF then a count of 5 maps characters 97 to 101 to themselves.
        if (unit == kIdentityRun && at + 2 < stored.size()) {
            at += 2;
            std::size_t run = readLe16(stored, at);
            while (run-- > 0 && map.size() < kCharacters) {
                map.push_back(static_cast<char16_t>(map.size()));
            }
            continue;
        }
        map.push_back(unit);
    }
    Map = std::move(map);
    return true;
}

char16_t ExfatUpcaseTable::Upper(char16_t c) const {
    if (Map.empty()) {
        return platform::toUpperWide(c);
    }
    return c < Map.size() ? Map[c] : c;
}

}  // namespace norvex

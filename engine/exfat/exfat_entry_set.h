#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/exfat/exfat_checksum.h"

namespace norvex {

inline constexpr std::uint32_t kExfatEntrySize = 32;

// Entry types. Bit 7 is "in use": deleting an entry set clears it in every entry of the set and
// leaves the rest of the bytes as they were, so 0x05, 0x40 and 0x41 are a deleted set's entries.
// Bit 6 tells secondary entries from primary ones.
inline constexpr std::uint8_t kExfatEndOfDirectory = 0x00;
inline constexpr std::uint8_t kExfatInUse = 0x80;
inline constexpr std::uint8_t kExfatSecondary = 0x40;
inline constexpr std::uint8_t kExfatBitmapEntry = 0x81;
inline constexpr std::uint8_t kExfatUpcaseEntry = 0x82;
inline constexpr std::uint8_t kExfatFileEntry = 0x85;
inline constexpr std::uint8_t kExfatStreamEntry = 0xC0;
inline constexpr std::uint8_t kExfatNameEntry = 0xC1;

// A file set is its file entry, a stream extension, 1 to 17 name entries (15 characters each) and
// nothing else that matters here.
inline constexpr std::uint32_t kExfatMinSecondaries = 2;
inline constexpr std::uint32_t kExfatMaxSecondaries = 18;
inline constexpr std::uint32_t kExfatNameCharsPerEntry = 15;

inline constexpr std::uint16_t kExfatAttrDirectory = 0x10;

// Why an entry set was refused.
enum class ExfatSetProblem : std::uint8_t {
    None,
    NotFileSet,         // the first entry is no file entry
    BadSecondaryCount,  // below 2, above 18, or other than the entries given
    MixedStates,        // in-use and deleted entries in one set
    NoStream,           // the second entry is no stream extension
    BadNameLength,      // 0, or more characters than the set's name entries hold
    NoName,             // fewer name entries than the name length needs
    NulInName,          // a U+0000 inside the name's length
    ValidBeyondData,    // more valid bytes than data bytes
};

// The decoded values of one file entry set.
struct ExfatEntrySet {
    bool Deleted = false;
    std::uint16_t Attributes = 0;
    std::u16string Name;
    bool NoFatChain = false;  // the data is contiguous and its FAT entries were never written
    std::uint32_t FirstCluster = 0;
    std::uint64_t DataLength = 0;
    std::uint64_t ValidDataLength = 0;
    std::uint16_t StoredNameHash = 0;
    // The set checksum matches the bytes, read with every in-use bit set again for a deleted set.
    bool ChecksumMatches = false;

    bool isDirectory() const { return (Attributes & kExfatAttrDirectory) != 0; }
};

// The checksum over a set's entries, skipping the checksum field itself. `asInUse` sets bit 7 of each
// entry type first, which gives back the sum of a set as it was before it was deleted.
std::uint16_t ExfatSetChecksum(std::span<const std::uint8_t> entries, bool asInUse);

// The hash kept in the stream extension: of the name's up-cased UTF-16 units, low byte first.
template <typename UpperCase>
std::uint16_t ExfatNameHash(std::u16string_view name, UpperCase upper) {
    std::uint16_t hash = 0;
    for (char16_t c : name) {
        const char16_t u = upper(c);
        hash = rotateAdd16(hash, static_cast<std::uint8_t>(u & 0xFF));
        hash = rotateAdd16(hash, static_cast<std::uint8_t>(u >> 8));
    }
    return hash;
}
// The same of a name that is up-cased already.
std::uint16_t ExfatNameHash(std::u16string_view upcasedName);

// Decodes the entries of one file set, exactly (1 + secondary count) * 32 bytes, checked against
// themselves only: what the clusters and lengths mean for the volume is the walk's business.
ExfatSetProblem DecodeExfatEntrySet(std::span<const std::uint8_t> entries, ExfatEntrySet& set);

}  // namespace norvex

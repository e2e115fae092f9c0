/*
 * Checks and decodes one exFAT file entry set from its raw 32-byte entries. DecodeExfatEntrySet
 * checks the file entry, the secondary count, the in-use states, the stream extension and the name
 * entries in that order, and stops at the first problem. Only after all of these pass does it fill
 * an ExfatEntrySet and record whether the stored checksum matches. ExfatSetChecksum and the name
 * hash are both built on rotateAdd16.
 */
#include "engine/exfat/exfat_entry_set.h"

#include <algorithm>

#include "engine/exfat/exfat_checksum.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// clang-format off
// File entry
constexpr std::size_t kSecondaryCount  = 1;
constexpr std::size_t kSetChecksum     = 2;   // 16 bits
constexpr std::size_t kFileAttributes  = 4;   // 16 bits
// Stream extension
constexpr std::size_t kStreamFlags     = 1;   // bit 1: NoFatChain
constexpr std::size_t kNameLength      = 3;
constexpr std::size_t kNameHash        = 4;   // 16 bits
constexpr std::size_t kValidDataLength = 8;   // 64 bits
constexpr std::size_t kFirstCluster    = 20;
constexpr std::size_t kDataLength      = 24;  // 64 bits
// File name entry
constexpr std::size_t kNameCharacters  = 2;   // 15 UTF-16 units
// clang-format on

constexpr std::uint8_t kNoFatChainFlag = 0x02;

// Clears bit 7, so a deleted type such as 0x05 compares equal to its in-use form 0x85.
std::uint8_t typeCode(std::uint8_t type) {
    return static_cast<std::uint8_t>(type & ~kExfatInUse);
}

}  // namespace

std::uint16_t ExfatSetChecksum(std::span<const std::uint8_t> entries, bool asInUse) {
    const std::uint8_t inUse = asInUse ? kExfatInUse : 0;
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at < entries.size(); at += kExfatEntrySize) {
        const std::size_t end = std::min(at + kExfatEntrySize, entries.size());
        // OR-ing bit 7 into each type byte recomputes the sum the set had before it was deleted.
        sum = rotateAdd16(sum, static_cast<std::uint8_t>(entries[at] | inUse));
        for (std::size_t i = at + 1; i < end; ++i) {
            // Bytes 2 and 3 of the first entry hold the stored checksum, so they are left out of
            // the sum.
            if (at == 0 && (i == kSetChecksum || i == kSetChecksum + 1)) {
                continue;
            }
            sum = rotateAdd16(sum, entries[i]);
        }
    }
    return sum;
}

std::uint16_t ExfatNameHash(std::u16string_view upcasedName) {
    return ExfatNameHash(upcasedName, [](char16_t c) { return c; });
}

ExfatSetProblem DecodeExfatEntrySet(std::span<const std::uint8_t> entries, ExfatEntrySet& set) {
    if (entries.size() < kExfatEntrySize || typeCode(entries[0]) != typeCode(kExfatFileEntry)) {
        return ExfatSetProblem::NotFileSet;
    }
    const std::uint32_t secondaries = entries[kSecondaryCount];
    if (secondaries < kExfatMinSecondaries || secondaries > kExfatMaxSecondaries ||
        entries.size() != std::size_t{secondaries + 1} * kExfatEntrySize) {
        return ExfatSetProblem::BadSecondaryCount;
    }
    const bool inUse = (entries[0] & kExfatInUse) != 0;
    for (std::size_t at = kExfatEntrySize; at < entries.size(); at += kExfatEntrySize) {
        if (((entries[at] & kExfatInUse) != 0) != inUse || (entries[at] & kExfatSecondary) == 0) {
            return ExfatSetProblem::MixedStates;
        }
    }
    const auto stream = entries.subspan(kExfatEntrySize, kExfatEntrySize);
    if (typeCode(stream[0]) != typeCode(kExfatStreamEntry)) {
        return ExfatSetProblem::NoStream;
    }
    const std::uint32_t nameLength = stream[kNameLength];
    // Rounds up: 16 characters need (16 + 14) / 15 = 2 name entries, and these must fit after the
    // stream extension.
    const std::uint32_t nameEntries = (nameLength + kExfatNameCharsPerEntry - 1) / kExfatNameCharsPerEntry;
    if (nameLength == 0 || nameEntries > secondaries - 1) {
        return ExfatSetProblem::BadNameLength;
    }

    ExfatEntrySet decoded;
    decoded.Name.reserve(nameLength);
    for (std::uint32_t k = 0; k < nameEntries; ++k) {
        const auto entry = entries.subspan((2 + std::size_t{k}) * kExfatEntrySize, kExfatEntrySize);
        if (typeCode(entry[0]) != typeCode(kExfatNameEntry)) {
            return ExfatSetProblem::NoName;
        }
        // The last name entry is read only up to nameLength; its unused units are not checked.
        for (std::uint32_t i = 0; i < kExfatNameCharsPerEntry && decoded.Name.size() < nameLength; ++i) {
            auto c = static_cast<char16_t>(readLe16(entry, kNameCharacters + 2 * std::size_t{i}));
            if (c == 0) {
                return ExfatSetProblem::NulInName;
            }
            decoded.Name.push_back(c);
        }
    }
    decoded.Deleted = !inUse;
    decoded.Attributes = readLe16(entries, kFileAttributes);
    decoded.NoFatChain = (stream[kStreamFlags] & kNoFatChainFlag) != 0;
    decoded.StoredNameHash = readLe16(stream, kNameHash);
    decoded.ValidDataLength = readLe64(stream, kValidDataLength);
    decoded.FirstCluster = readLe32(stream, kFirstCluster);
    decoded.DataLength = readLe64(stream, kDataLength);
    if (decoded.ValidDataLength > decoded.DataLength) {
        return ExfatSetProblem::ValidBeyondData;
    }
    // A sum taken after the in-use bits were cleared vouches for a deleted set as well.
    const std::uint16_t stored = readLe16(entries, kSetChecksum);
    // A live set is summed as stored. A deleted one is tried with its in-use bits restored and
    // then with them cleared, so a sum taken either way is accepted.
    decoded.ChecksumMatches =
        ExfatSetChecksum(entries, !inUse) == stored || (!inUse && ExfatSetChecksum(entries, false) == stored);
    // set is written only on success; a refusal leaves it as it was.
    set = std::move(decoded);
    return ExfatSetProblem::None;
}

}  // namespace norvex

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace norvex {

struct SignaturePattern {
    std::uint8_t Offset;
    const std::uint8_t* Bytes;
    std::uint8_t Length;
};

struct SignatureEntry {
    std::vector<SignaturePattern> Patterns;
    std::vector<const char*> Extensions;  // upper case
    std::int32_t Type;
};

// The known file signatures, shared by the picture and compound-file plug-ins and by the recovery of
// a FAT file's lost first-cluster high word.
class SignatureTable {
public:
    static constexpr std::size_t kRows = 22;

    // Null for an index of kRows or more.
    static const SignatureEntry* Entry(std::size_t index);
    // Every pattern that fits into `available` bytes must equal the data; patterns that do not fit
    // are skipped, so an entry whose patterns were all skipped matches. A null entry never matches.
    static bool Matches(const std::uint8_t* data, std::uint32_t available, const SignatureEntry* entry);
    // The entries, in table order, that list `extension` (compared without regard to case).
    static std::vector<const SignatureEntry*> FindByExtension(std::string_view extension);
};

}  // namespace norvex

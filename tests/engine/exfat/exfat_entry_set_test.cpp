// Decoding of file entry sets: one table of sets, each with one field broken.
#include "engine/exfat/exfat_entry_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/engine/exfat/exfat_image_builder.h"

namespace norvex {
namespace {

using test::ExfatImageBuilder;
using Bytes = std::vector<std::uint8_t>;

// The data length is above 4 GiB and the valid length below it, so both 64-bit fields must be
// decoded in full and kept apart.
ExfatImageBuilder::Set photo(bool deleted) {
    ExfatImageBuilder::Set s;
    s.name = u"Отпуск на море, июль 2015.jpg";  // 29 characters: two name entries
    s.firstCluster = 40;
    s.dataLength = 5'000'000'000ull;  // above 4 GiB
    s.validLength = 4'000'000'000ull;
    s.noFatChain = false;
    s.deleted = deleted;
    return s;
}

TEST(ExfatEntrySet, LiveAndDeletedSetsDecodeAlike) {
    // The same set decoded in both states shows that clearing the in-use bits changes only
    // Deleted.
    for (bool deleted : {false, true}) {
        ExfatEntrySet set;
        ASSERT_EQ(DecodeExfatEntrySet(ExfatImageBuilder::entries(photo(deleted)), set),
                  ExfatSetProblem::None);
        EXPECT_EQ(set.Deleted, deleted);
        EXPECT_EQ(set.Name, u"Отпуск на море, июль 2015.jpg");
        EXPECT_EQ(set.Attributes, 0x20);
        EXPECT_FALSE(set.isDirectory());
        EXPECT_FALSE(set.NoFatChain);
        EXPECT_EQ(set.FirstCluster, 40u);
        EXPECT_EQ(set.DataLength, 5'000'000'000ull);
        EXPECT_EQ(set.ValidDataLength, 4'000'000'000ull);
        // The sum was taken before the in-use bits were cleared, and still matches.
        EXPECT_TRUE(set.ChecksumMatches) << "deleted " << deleted;
    }
}

// The stored hash is built from the name as ExfatImageBuilder::upcase maps it, so upcasing each
// character here the same way must give it back.
TEST(ExfatEntrySet, NameHashIsTheUpCasedNamesHash) {
    ExfatEntrySet set;
    ASSERT_EQ(DecodeExfatEntrySet(ExfatImageBuilder::entries(photo(false)), set), ExfatSetProblem::None);
    std::u16string upper;
    for (char16_t c : set.Name) {
        upper.push_back(static_cast<char16_t>(ExfatImageBuilder::upcase(c)));
    }
    EXPECT_EQ(ExfatNameHash(upper), set.StoredNameHash);
    // The name has lowercase Latin and Cyrillic letters, so hashing it without up-casing gives
    // another value.
    EXPECT_NE(ExfatNameHash(set.Name), set.StoredNameHash);  // the name as written hashes otherwise
}

TEST(ExfatEntrySet, BrokenSetsAreRefusedForTheirReason) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        ExfatSetProblem expected;
    };
    // Offsets: file entry at 0, stream extension at 32, name entries at 64 and 96.
    const Case cases[] = {
        {"a volume label where the file entry belongs", [](Bytes& e) { e[0] = 0x83; },
         ExfatSetProblem::NotFileSet},
        {"secondary count 1", [](Bytes& e) { e[1] = 1; }, ExfatSetProblem::BadSecondaryCount},
        {"secondary count 19", [](Bytes& e) { e[1] = 19; }, ExfatSetProblem::BadSecondaryCount},
        {"secondary count larger than the entries given", [](Bytes& e) { e[1] = 4; },
         ExfatSetProblem::BadSecondaryCount},
        {"a deleted name entry in a live set", [](Bytes& e) { e[96] = 0x41; }, ExfatSetProblem::MixedStates},
        {"a primary entry among the secondaries", [](Bytes& e) { e[64] = 0x85; },
         ExfatSetProblem::MixedStates},
        {"a name entry where the stream extension belongs", [](Bytes& e) { e[32] = 0xC1; },
         ExfatSetProblem::NoStream},
        {"name length 0", [](Bytes& e) { e[35] = 0; }, ExfatSetProblem::BadNameLength},
        {"name length beyond the two name entries", [](Bytes& e) { e[35] = 31; },
         ExfatSetProblem::BadNameLength},
        {"a vendor entry where the second name entry belongs", [](Bytes& e) { e[96] = 0xE0; },
         ExfatSetProblem::NoName},
        {"U+0000 inside the name",
         [](Bytes& e) {
             // Both bytes of the fourth character in the first name entry become zero, leaving
             // U+0000 in mid-name.
             e[64 + 2 + 2 * 3] = 0;
             e[64 + 3 + 2 * 3] = 0;
         },
         ExfatSetProblem::NulInName},
        {"more valid bytes than data bytes", [](Bytes& e) { e[40 + 7] = 0xFF; },
         ExfatSetProblem::ValidBeyondData},
    };
    // Each case damages one field of a fresh live set; refreshChecksum then makes the sum match
    // again, so a refusal must come from the field check.
    for (const auto& c : cases) {
        Bytes e = ExfatImageBuilder::entries(photo(false));
        c.damage(e);
        ExfatImageBuilder::refreshChecksum(e);  // only the field itself is wrong
        ExfatEntrySet set;
        EXPECT_EQ(DecodeExfatEntrySet(e, set), c.expected) << c.what;
    }
}

TEST(ExfatEntrySet, ChecksumCatchesAnyChangedByte) {
    struct Case {
        const char* what;
        std::size_t offset;
        bool deleted;
    };
    // Offsets: 4 is the attributes, 52 the first cluster, 60 the fifth byte of the data length at
    // 56, 70 a character in the first name entry, and 126 the unused fifteenth slot of the second
    // name entry, past the 14 characters it holds.
    const Case cases[] = {
        {"attributes", 4, false},
        {"first cluster", 52, true},
        {"data length", 60, true},
        {"a name character", 70, true},
        {"the last name entry's padding", 126, false},
    };
    for (const auto& c : cases) {
        Bytes e = ExfatImageBuilder::entries(photo(c.deleted));
        // Flipping one bit without refreshing the checksum must still decode; a mismatch shows
        // only in ChecksumMatches, not as a problem.
        e[c.offset] ^= 0x04;
        ExfatEntrySet set;
        ASSERT_EQ(DecodeExfatEntrySet(e, set), ExfatSetProblem::None) << c.what;
        EXPECT_FALSE(set.ChecksumMatches) << c.what;
    }
    // The checksum field itself and the in-use bits of a deleted set are not summed as they stand.
    Bytes e = ExfatImageBuilder::entries(photo(true));
    ExfatEntrySet set;
    ASSERT_EQ(DecodeExfatEntrySet(e, set), ExfatSetProblem::None);
    // The deleted set summed with the flag set equals the live set summed without it, since the
    // sum forces each in-use bit on.
    EXPECT_EQ(ExfatSetChecksum(e, true), ExfatSetChecksum(ExfatImageBuilder::entries(photo(false)), false));
}

TEST(ExfatEntrySet, ExtraBenignSecondariesAfterTheNameAreAllowed) {
    Bytes e = ExfatImageBuilder::entries(photo(false));
    Bytes vendor(32, 0);
    vendor[0] = 0xE0;  // a vendor extension entry
    e.insert(e.end(), vendor.begin(), vendor.end());
    // The secondary count now covers the stream extension, two name entries and the vendor entry,
    // and the checksum is recomputed to include it.
    e[1] = 4;
    ExfatImageBuilder::refreshChecksum(e);
    ExfatEntrySet set;
    ASSERT_EQ(DecodeExfatEntrySet(e, set), ExfatSetProblem::None);
    EXPECT_EQ(set.Name, u"Отпуск на море, июль 2015.jpg");
    EXPECT_TRUE(set.ChecksumMatches);
}

}  // namespace
}  // namespace norvex

// CMFTRecord: run lists, fix-ups, the attribute walk with its choice of name, and the copy of a
// file's unnamed data, on records made byte by byte with one field broken at a time.
#include "engine/ntfs/mft_record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/io/stream.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"
#include "engine/util/byte_reader.h"
#include "tests/engine/ntfs/mft_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RecordBuilder;

struct RunCase {
    const char* what;
    Bytes list;
    bool ok;
    std::vector<DataRun> runs;
};

// Each header byte gives the byte count of the length field in its low nibble and of the offset
// field in its high nibble, as the cases show. For example, 0x21 reads one length byte (0x18) and
// then two offset bytes, 0x34 0x56, which make 0x5634 little-endian. Offsets are signed and
// relative to the previous run's first cluster, so 0xF0 is -16 and the second case lands at 0x5634
// - 16 = 0x5624. A zero header byte ends the list.
TEST(DecodeRunList, Cases) {
    // clang-format off
    const RunCase cases[] = {
        {"one run: 0x18 clusters at 0x5634", {0x21, 0x18, 0x34, 0x56, 0x00}, true, {{0x18, 0x5634, false}}},
        {"second run 16 clusters before the first (offset byte 0xF0)",
         {0x21, 0x18, 0x34, 0x56,  0x11, 0x10, 0xF0,  0x00}, true, {{0x18, 0x5634, false}, {0x10, 0x5624, false}}},
        {"a hole (no offset field) does not move the base",
         {0x21, 0x10, 0x00, 0x01,  0x01, 0x08,  0x11, 0x04, 0x10,  0x00}, true,
         {{0x10, 0x100, false}, {0x08, 0, true}, {0x04, 0x110, false}}},
        {"three-byte negative offset back to cluster 0",
         {0x31, 0x05, 0x00, 0x00, 0x10,  0x31, 0x02, 0x00, 0x00, 0xF0,  0x00}, true,
         {{0x05, 0x100000, false}, {0x02, 0, false}}},
        {"offset 0x80 as one byte is -128", {0x21, 0x01, 0x00, 0x01,  0x11, 0x01, 0x80,  0x00}, true,
         {{1, 0x100, false}, {1, 0x80, false}}},
        {"no end marker: the list ends with the bytes", {0x11, 0x02, 0x05}, true, {{2, 5, false}}},
        {"empty list", {}, true, {}},
        {"first cluster would go below 0", {0x11, 0x01, 0x05,  0x11, 0x01, 0xF0,  0x00}, false, {}},
        {"length field of 0 bytes", {0x10, 0x05, 0x00}, false, {}},
        {"length field of 9 bytes", {0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00}, false, {}},
        {"offset field of 9 bytes", {0x91, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, false, {}},
        {"offset field runs past the end", {0x21, 0x18, 0x34}, false, {}},
        {"run of 0 clusters", {0x11, 0x00, 0x05, 0x00}, false, {}},
        {"first cluster past 2^63",
         {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
          0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, false, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A fresh vector per case, so runs decoded for one case cannot carry over into the next.
        std::vector<DataRun> runs;
        EXPECT_EQ(DecodeRunList(c.list, runs), c.ok) << c.what;
        // For rejected lists only the return value is checked; whatever DecodeRunList left in runs
        // is not looked at.
        if (!c.ok) {
            continue;
        }
        // ASSERT ends the test on a count mismatch, so the indexed loop below never reads past
        // either vector.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].Length, c.runs[i].Length) << c.what << " run " << i;
            EXPECT_EQ(runs[i].Sparse, c.runs[i].Sparse) << c.what << " run " << i;
            // A hole has no cluster of its own, so FirstCluster is compared only for runs that are
            // not sparse.
            if (!c.runs[i].Sparse) {
                EXPECT_EQ(runs[i].FirstCluster, c.runs[i].FirstCluster) << c.what << " run " << i;
            }
        }
    }
}

// A 1024-byte record whose two block ends hold 0x1111 and 0x2222 before protection.
Bytes protectedRecord(std::uint32_t size = 1024) {
    RecordBuilder b(size);
    Bytes r = b.build(false);
    // Every 512-byte block inside the record gets a distinct end word, 0x1111 times its block
    // number: 0x1111 at 510 and 0x2222 at 1022, up to 0x8888 at 4094 for a 4096-byte record.
    for (std::uint32_t i = 1; i * 512 <= size; ++i) {
        test::putLe(r, i * 512 - 2, 0x1111 * i, 2);
    }
    // Protect by hand: the array at 48 holds the sequence number and the saved words.
    std::uint16_t count = static_cast<std::uint16_t>(size / 512 + 1);
    test::putLe(r, 48, 0x0ABC, 2);
    for (std::uint32_t i = 1; i < count; ++i) {
        test::putLe(r, 48 + 2 * i, 0x1111 * i, 2);
        // Each block end now holds the sequence number, which is what ApplyFixup compares before
        // it puts the saved word back.
        test::putLe(r, i * 512 - 2, 0x0ABC, 2);
    }
    return r;
}

// The header word at 4 is the array's offset and the word at 6 its count, as
// TinyBuffersAreLeftAlone spells out, so cases that overwrite them test a bad array. With count
// 40, only blocks 1 and 2 fit in 1024 bytes; those two are repaired and the rest of the count is
// ignored.
TEST(ApplyFixup, Cases) {
    struct Case {
        const char* what;
        std::uint32_t size;
        void (*breakIt)(Bytes&);
        std::uint32_t stride;
        std::vector<std::pair<std::size_t, std::uint16_t>> expect;  // position, word after the fix-up
    };
    // clang-format off
    const Case cases[] = {
        {"both block ends repaired", 1024, [](Bytes&) {}, 512, {{510, 0x1111}, {1022, 0x2222}}},
        {"a torn block end is left as read", 1024, [](Bytes& r) { test::putLe(r, 1022, 0x7777, 2); }, 512,
         {{510, 0x1111}, {1022, 0x7777}}},
        {"count 1: nothing to do", 1024, [](Bytes& r) { test::putLe(r, 6, 1, 2); }, 512,
         {{510, 0x0ABC}, {1022, 0x0ABC}}},
        {"count 0: nothing to do", 1024, [](Bytes& r) { test::putLe(r, 6, 0, 2); }, 512,
         {{510, 0x0ABC}, {1022, 0x0ABC}}},
        {"array runs past the record: left as read", 1024, [](Bytes& r) { test::putLe(r, 4, 1020, 2); }, 512,
         {{510, 0x0ABC}, {1022, 0x0ABC}}},
        {"count larger than the record's blocks: only the blocks inside", 1024,
         [](Bytes& r) { test::putLe(r, 6, 40, 2); }, 512, {{510, 0x1111}, {1022, 0x2222}}},
        {"4096-byte record: eight 512-byte blocks", 4096, [](Bytes&) {}, 512,
         {{510, 0x1111}, {1022, 0x2222}, {2046, 0x4444}, {4094, 0x8888}}},
        {"a 4096 stride on it would repair only the last word", 4096, [](Bytes&) {}, 4096,
         {{510, 0x0ABC}, {4094, 0x1111}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Bytes r = protectedRecord(c.size);
        // Breaking after protection damages exactly the bytes ApplyFixup checks. In the torn case,
        // 1022 holds 0x7777 instead of 0x0ABC, so only that block keeps its bytes while block 1 is
        // still repaired.
        c.breakIt(r);
        // The stride, not the record size, sets where block ends fall. In the last case a 4096
        // stride sends the first saved word, 0x1111, to 4094 and leaves 510 holding 0x0ABC.
        CMFTRecord::ApplyFixup(r, c.stride);
        for (auto [pos, word] : c.expect) {
            EXPECT_EQ(readLe16(r, pos), word) << c.what << " at " << pos;
        }
    }
}

// A buffer too small for a header, or one whose array would cover all of it, must come back byte
// for byte; the 0xAB fill makes any stray write show.
TEST(ApplyFixup, TinyBuffersAreLeftAlone) {
    for (std::size_t size : {0, 1, 2, 7, 8, 9}) {
        Bytes r(size, 0xAB);
        // Only from 8 bytes on do both header words, at 4 and at 6, lie inside the buffer.
        if (size >= 8) {
            test::putLe(r, 4, 0, 2);  // array at 0
            test::putLe(r, 6, 4, 2);  // four words: the array is the whole buffer
        }
        Bytes before = r;
        CMFTRecord::ApplyFixup(r, 512);
        EXPECT_EQ(r, before) << size;
    }
}

// Returns a record ready to parse. A rejected SetParameters fails the calling test, but the record
// is still returned.
CMFTRecord recordWith(std::uint32_t recordSize = 1024, std::uint32_t cluster = 4096) {
    CMFTRecord record;
    EXPECT_EQ(record.SetParameters(0, recordSize, cluster), kNtfsOk);
    return record;
}

// A record size of 1024 with a cluster of 4096 is accepted. A zero in either, a 1023-byte record
// or a 513-byte cluster gives kNtfsBadRecord.
TEST(SetParameters, RejectsZeroAndOddSizes) {
    CMFTRecord record;
    EXPECT_EQ(record.SetParameters(0, 1024, 4096), kNtfsOk);
    EXPECT_EQ(record.SetParameters(0, 0, 4096), kNtfsBadRecord);
    EXPECT_EQ(record.SetParameters(0, 1023, 4096), kNtfsBadRecord);
    EXPECT_EQ(record.SetParameters(0, 1024, 0), kNtfsBadRecord);
    EXPECT_EQ(record.SetParameters(0, 1024, 513), kNtfsBadRecord);
}

// The name-space byte passed to fileName follows the case texts: 0 POSIX, 1 Win32, 2 DOS, 3
// Win32-and-DOS. A Win32 name beats a DOS name in either order. In the other mixes shown, the last
// $FILE_NAME walked is kept, and with none the name stays empty.
TEST(Parse, NameSpaceChoice) {
    struct Name {
        std::u16string text;
        std::uint8_t space;
    };
    struct Case {
        const char* what;
        std::vector<Name> names;
        std::u16string kept;
    };
    // clang-format off
    const Case cases[] = {
        {"DOS name then Win32 name: the Win32 one", {{u"LETNI~1.JPG", 2}, {u"Летний отпуск.jpg", 1}}, u"Летний отпуск.jpg"},
        {"Win32 name then DOS name: the Win32 one", {{u"Летний отпуск.jpg", 1}, {u"LETNI~1.JPG", 2}}, u"Летний отпуск.jpg"},
        {"POSIX then DOS: the last", {{u"posix name", 0}, {u"POSIX~1", 2}}, u"POSIX~1"},
        {"Win32-and-DOS then POSIX hard link: the last", {{u"A.TXT", 3}, {u"link.txt", 0}}, u"link.txt"},
        {"only a DOS name", {{u"IMG_0001.JPG", 2}}, u"IMG_0001.JPG"},
        {"no name at all", {}, u""},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The second argument 0 gives records that InUse reports false for; the next test passes 1
        // and expects true.
        RecordBuilder b(1024, 0);
        b.standardInformation();
        for (const auto& n : c.names) {
            // The first argument, 5, is the parent reference, as the next test's check of
            // parentReference shows.
            b.fileName(5, n.text, n.space);
        }
        Bytes r = b.build();
        // build() output is fixed up before Parse, the same order used for every protected record
        // below.
        CMFTRecord::ApplyFixup(r, kFixupStride);
        CMFTRecord record = recordWith();
        ASSERT_EQ(record.Parse(r, nullptr), kNtfsOk) << c.what;
        EXPECT_EQ(record.name(), c.kept) << c.what;
        EXPECT_FALSE(record.InUse()) << c.what;
    }
}

// The $FILE_NAME fields must come out as written: the whole 64-bit parent reference including its
// high word, the flags 0x10000000 and the allocated size 8192. The three standard-information
// words are read straight from the buffer StandardInformation returns.
TEST(Parse, FileNameFieldsAndStandardInformation) {
    Bytes r = RecordBuilder(1024, 1)
                  .standardInformation()
                  .fileName(0x0002000000000041ull, u"folder", 1, 0x10000000, 8192)
                  .build();
    CMFTRecord::ApplyFixup(r, kFixupStride);
    CMFTRecord record = recordWith();
    ASSERT_EQ(record.Parse(r, nullptr), kNtfsOk);
    EXPECT_TRUE(record.InUse());
    EXPECT_EQ(record.parentReference(), 0x0002000000000041ull);
    EXPECT_EQ(record.fileNameFlags(), 0x10000000u);
    EXPECT_EQ(record.allocatedSize(), 8192u);
    EXPECT_EQ(readLe32(record.StandardInformation(), 8), 0x00000001u);   // low half of the modification time
    EXPECT_EQ(readLe32(record.StandardInformation(), 28), 0x01D00000u);  // high half of the access time
    EXPECT_EQ(readLe32(record.StandardInformation(), 32), 0x20u);        // file attributes
}

// The unnamed data a record hands to a target, and its DataSize, for resident cases.
struct DataCase {
    // One resident case: the record bytes and what Parse must report with a target attached.
    const char* what;
    Bytes record;
    std::uint64_t dataSize;
    Bytes data;
    // Whether hasAttributeList must be true after Parse.
    bool attributeList;
};

// The target starts empty and after Parse must hold exactly the unnamed $DATA value, with DataSize
// equal to its length. In the named-stream case, the 100-byte "comment" stream comes first and
// only the 50-byte unnamed value counts. With the data only behind the 0x20 list entry, nothing is
// sized or copied, but the attribute list is reported.
TEST(Parse, ResidentDataCases) {
    const Bytes three = test::patternBytes(300, 1);
    const Bytes stream = test::patternBytes(100, 2);
    const Bytes fifty = test::patternBytes(50, 3);
    Bytes listEntry(32, 0);
    test::putLe(listEntry, 0, 0x80, 4);  // the list names a $DATA in record 70
    test::putLe(listEntry, 16, 70, 8);
    // clang-format off
    const DataCase cases[] = {
        {"resident 300 bytes", RecordBuilder().standardInformation().fileName(5, u"a.bin").resident(0x80, three).build(),
         300, three, false},
        {"a named stream is neither counted nor copied",
         RecordBuilder().fileName(5, u"s.bin").resident(0x80, stream, u"comment").resident(0x80, fifty).build(),
         50, fifty, false},
        {"data only in an extension record",
         RecordBuilder().standardInformation().resident(0x20, listEntry).fileName(5, u"big.jpg").build(),
         0, {}, true},
        {"empty file", RecordBuilder().fileName(5, u"empty.txt").resident(0x80, {}).build(), 0, {}, false},
        {"$DATA after $INDEX_ROOT is not reached",
         RecordBuilder().fileName(5, u"dir").resident(0x90, Bytes(32, 0)).resident(0x80, fifty).build(), 0, {}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case works on a copy, since ApplyFixup rewrites the buffer in place.
        Bytes r = c.record;
        CMFTRecord::ApplyFixup(r, kFixupStride);
        CMFTRecord record = recordWith();
        MemoryStream target(0);
        ASSERT_EQ(record.Parse(r, &target), kNtfsOk) << c.what;
        EXPECT_EQ(record.DataSize(), c.dataSize) << c.what;
        EXPECT_EQ(target.bytes(), c.data) << c.what;
        EXPECT_EQ(record.hasAttributeList(), c.attributeList) << c.what;
        // copyError stays 0 even where nothing is copied: resident data that is absent or not
        // reached is not a copy failure.
        EXPECT_EQ(record.copyError(), 0u) << c.what;
    }
}

// One field of a record broken at a time: the walk must stop or skip safely, never read outside.
TEST(Parse, BrokenFields) {
    // good keeps the builder; each case calls build(false) anew, so one case's damage never
    // reaches the next.
    RecordBuilder good(1024, 0);
    good.standardInformation().fileName(5, u"photo.jpg").resident(0x80, test::patternBytes(40, 9));
    // Layout: $STANDARD_INFORMATION at 56 (96 bytes), $FILE_NAME at 152 (content at +24), $DATA at 264.
    struct Case {
        const char* what;
        void (*breakIt)(Bytes&);
        // Only the missing signature makes Parse return kNtfsBadRecord. Every other broken field
        // still gives kNtfsOk, with the walk cut short or one attribute skipped.
        std::uint32_t result;
        // An empty name with DataSize 0 means the walk gave up at the first attribute. An empty
        // name with 40 means only $FILE_NAME was passed over and the walk still reached $DATA.
        std::u16string name;
        std::uint64_t dataSize;
    };
    // clang-format off
    const Case cases[] = {
        {"intact", [](Bytes&) {}, kNtfsOk, u"photo.jpg", 40},
        {"no FILE signature", [](Bytes& r) { r[0] = 'B'; r[1] = 'A'; r[2] = 'A'; r[3] = 'D'; }, kNtfsBadRecord, u"", 0},
        {"first attribute past the record", [](Bytes& r) { test::putLe(r, 20, 1020, 2); }, kNtfsOk, u"", 0},
        {"first attribute at 0xFFFF", [](Bytes& r) { test::putLe(r, 20, 0xFFFF, 2); }, kNtfsOk, u"", 0},
        {"first attribute's length 0", [](Bytes& r) { test::putLe(r, 56 + 4, 0, 4); }, kNtfsOk, u"", 0},
        {"first attribute's length past the record", [](Bytes& r) { test::putLe(r, 56 + 4, 4000, 4); }, kNtfsOk, u"", 0},
        {"first attribute's length 0xFFFFFFFF", [](Bytes& r) { test::putLe(r, 56 + 4, 0xFFFFFFFFu, 4); }, kNtfsOk, u"", 0},
        {"name content offset past its attribute", [](Bytes& r) { test::putLe(r, 152 + 20, 0x7FFF, 2); },
         kNtfsOk, u"", 40},
        {"name content length past its attribute", [](Bytes& r) { test::putLe(r, 152 + 16, 0xFFFFFFF0u, 4); },
         kNtfsOk, u"", 40},
        {"name length larger than the name", [](Bytes& r) { r[152 + 24 + 64] = 255; }, kNtfsOk, u"photo.jpg", 40},
        {"name attribute marked non-resident is not read", [](Bytes& r) { r[152 + 8] = 1; }, kNtfsOk, u"", 40},
        {"data attribute marked non-resident with a header too short for it", [](Bytes& r) {
             // Setting the non-resident flag at +8 and cutting the attribute length at +4 to 56
             // leaves a header too short for non-resident fields. DataSize stays 0 while the name
             // read earlier is kept.
             r[264 + 8] = 1;
             test::putLe(r, 264 + 4, 56, 4);
         }, kNtfsOk, u"photo.jpg", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Parsed without ApplyFixup, so each broken field is read exactly as the case wrote it.
        Bytes r = good.build(false);
        c.breakIt(r);
        CMFTRecord record = recordWith();
        MemoryStream target(0);
        // In the name-length case, 152 + 24 + 64 is a byte inside the $FILE_NAME content; setting
        // it to 255 must still yield photo.jpg.
        EXPECT_EQ(record.Parse(r, &target), c.result) << c.what;
        EXPECT_EQ(record.name(), c.name) << c.what;
        EXPECT_EQ(record.DataSize(), c.dataSize) << c.what;
    }
}

// A span one byte shorter than the 1024-byte record size set by recordWith, or an empty span, must
// give kNtfsBadRecord.
TEST(Parse, RecordShorterThanItsSizeIsBad) {
    Bytes r = RecordBuilder(1024, 0).fileName(5, u"a").build();
    CMFTRecord record = recordWith();
    EXPECT_EQ(record.Parse(std::span<const std::uint8_t>(r.data(), 1023), nullptr), kNtfsBadRecord);
    EXPECT_EQ(record.Parse(std::span<const std::uint8_t>(), nullptr), kNtfsBadRecord);
}

// SoundRunCount(runs, 64) counts the leading runs that stay inside a 64-cluster volume and share
// no cluster with an earlier run. For example, in "covering an earlier run" the third run spans
// clusters 5 to 34 and takes in 20 and 21 from the first, so the count is 2. Adjacent runs such as
// 10-13, 14-15 and 8-9 share nothing, so all three count. A run of 2 at 63 reaches 65 > 64.
TEST(SoundRunCount, StopsAtTheFirstRunThatLeavesTheVolumeOrClaimsAClusterTwice) {
    struct Case {
        const char* what;
        std::vector<DataRun> runs;
        std::size_t sound;
    };
    // clang-format off
    const Case cases[] = {
        {"apart", {{4, 10, false}, {2, 20, false}, {1, 0, false}}, 3},
        {"adjacent, in either order", {{4, 10, false}, {2, 14, false}, {2, 8, false}}, 3},
        {"the same run again", {{4, 10, false}, {4, 10, false}}, 1},
        {"starting inside an earlier run", {{4, 10, false}, {4, 13, false}}, 1},
        {"ending inside an earlier run", {{4, 10, false}, {4, 7, false}}, 1},
        {"covering an earlier run", {{2, 20, false}, {1, 0, false}, {30, 5, false}}, 2},
        {"holes claim nothing", {{4, 10, false}, {100, 0, true}, {4, 14, false}}, 3},
        {"past the last cluster", {{4, 10, false}, {2, 63, false}}, 1},
        {"longer than the volume", {{1000000, 0, false}}, 0},
    };
    // clang-format on
    // The same after 18 one-cluster runs over clusters 45-62, which no case touches: a file of many
    // runs is checked another way.
    std::vector<DataRun> fillers;
    // Fillers take clusters 45 to 62 one at a time; put before each case, they must add exactly 18
    // to its count.
    for (std::int64_t cluster = 45; cluster < 63; ++cluster) {
        fillers.push_back({1, cluster, false});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(SoundRunCount(c.runs, 64), c.sound) << c.what;
        std::vector<DataRun> many = fillers;
        many.insert(many.end(), c.runs.begin(), c.runs.end());
        EXPECT_EQ(SoundRunCount(many, 64), fillers.size() + c.sound) << c.what << ", after many runs";
    }
    // A run over one of the fillers.
    std::vector<DataRun> many = fillers;
    // Three clusters from 50 take in fillers 50 to 52, so the count stops at the 18 fillers.
    many.push_back({3, 50, false});
    EXPECT_EQ(SoundRunCount(many, 64), fillers.size());
}

// Non-resident data needs a volume: a small image file whose clusters hold patterned bytes.
class NonResident : public ::testing::Test {
protected:
    // kCluster and kClusters give a 131072-byte image of 32 clusters.
    static constexpr std::uint32_t kCluster = 4096;
    static constexpr std::uint64_t kClusters = 32;

    // The image is written into the temporary directory and opened as the volume; ASSERT ends the
    // test if the volume cannot be opened.
    void SetUp() override {
        Image = test::patternBytes(kCluster * kClusters, 5);
        std::string path = Dir.write("volume.img", Image).string();
        ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path), Volume));
    }
    void TearDown() override { platform::closeVolume(Volume); }

    // The image bytes of count clusters from first, which is what a correct copy must deliver for
    // that run.
    Bytes clusters(std::uint64_t first, std::uint64_t count) const {
        return Bytes(Image.begin() + static_cast<std::ptrdiff_t>(first * kCluster),
                     Image.begin() + static_cast<std::ptrdiff_t>((first + count) * kCluster));
    }

    // Parses a record with one non-resident unnamed $DATA into a memory stream.
    CMFTRecord copy(const Bytes& runs, std::uint64_t realSize, std::uint64_t allocated, Stream& target,
                    std::uint64_t volumeLength = kCluster * kClusters) {
        // The record holds only a $FILE_NAME and the non-resident unnamed $DATA, with the given
        // real and allocated sizes.
        Bytes r =
            RecordBuilder(1024, 0).fileName(5, u"f.bin").nonResident(0x80, runs, realSize, allocated).build();
        CMFTRecord::ApplyFixup(r, kFixupStride);
        CMFTRecord record = recordWith(1024, kCluster);
        record.SetVolume(&Volume);
        // volumeLength may exceed the image, which one failure case uses to claim a longer volume
        // than the file holds.
        record.SetVolumeLength(volumeLength);
        // EXPECT rather than ASSERT: googletest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(record.Parse(r, &target), kNtfsOk);
        return record;
    }

    test::TempDir Dir;
    Bytes Image;
    platform::VolumeHandle Volume;
};

// singleRun(2, 3) is two clusters from cluster 3. A real size of 5000 takes all 4096 bytes of
// cluster 3 and 904 of cluster 4; the rest of the 8192 allocated bytes are not copied.
TEST_F(NonResident, RealSizeCutsTheLastCluster) {
    MemoryStream target(0);
    CMFTRecord record = copy(test::singleRun(2, 3), 5000, 8192, target);
    Bytes expected = clusters(3, 2);
    expected.resize(5000);
    EXPECT_EQ(target.bytes(), expected);
    EXPECT_EQ(record.DataSize(), 5000u);
    EXPECT_EQ(record.dataCopied(), 5000u);
    EXPECT_EQ(record.copyError(), 0u);
}

TEST_F(NonResident, FragmentsInRunOrderWithANegativeOffsetAndAHole) {
    // 2 clusters at 10, a hole of 1 cluster, 1 cluster at 10 - 6 = 4, 1 cluster at 4 + 20 = 24.
    Bytes runs = {0x11, 0x02, 0x0A, 0x01, 0x01, 0x11, 0x01, 0xFA, 0x11, 0x01, 0x14};
    MemoryStream target(0);
    // Real size 5 * 4096 - 100 = 20380 bytes: four full clusters counting the hole, then the last
    // cluster short by 100.
    CMFTRecord record = copy(runs, 5 * kCluster - 100, 5 * kCluster, target);
    Bytes expected = clusters(10, 2);
    // Growing from 2 to 3 clusters adds the hole's 4096 zero bytes.
    expected.resize(3 * kCluster, 0);  // the hole reads as zeros
    Bytes four = clusters(4, 1);
    Bytes last = clusters(24, 1);
    expected.insert(expected.end(), four.begin(), four.end());
    expected.insert(expected.end(), last.begin(), last.end() - 100);
    EXPECT_EQ(target.bytes(), expected);
    EXPECT_EQ(record.copyError(), 0u);
    // With nothing failing, the copy reaches DataSize exactly.
    EXPECT_EQ(record.dataCopied(), record.DataSize());
}

// Each case stops the copy early in its own way. In the second case, 1 cluster at 2 is followed by
// +0x7F = 129, past 32 clusters, so one cluster is copied. Claiming 64 clusters lets the run at
// 30-33 through, and reading ends after clusters 30 and 31 at the image's end. Runs shorter than
// the real size stop with error 0.
TEST_F(NonResident, FailuresAreRecordedAndTheDataIsShort) {
    struct Case {
        const char* what;
        Bytes runs;
        std::uint64_t realSize;
        std::uint64_t volumeLength;
        std::uint32_t error;
        std::uint64_t copied;
    };
    // clang-format off
    const Case cases[] = {
        {"run past the end of the volume", test::singleRun(4, 30), 4 * kCluster, kCluster * kClusters,
         kNtfsEndOfVolume, 0},
        {"second run past the end", {0x11, 0x01, 0x02, 0x11, 0x01, 0x7F}, 2 * kCluster, kCluster * kClusters,
         kNtfsEndOfVolume, kCluster},
        {"image shorter than the volume the boot sector claims", test::singleRun(4, 30), 4 * kCluster,
         kCluster * 64, kNtfsEndOfVolume, 2 * kCluster},
        {"malformed run list", {0x19, 0x01}, kCluster, kCluster * kClusters, kNtfsBadRecord, 0},
        {"runs shorter than the real size", test::singleRun(1, 2), 3 * kCluster, kCluster * kClusters, 0, kCluster},
    };
    // clang-format on
    for (const auto& c : cases) {
        MemoryStream target(0);
        // The allocated size equals the real size here, so only the run list and the volume decide
        // what is copied.
        CMFTRecord record = copy(c.runs, c.realSize, c.realSize, target, c.volumeLength);
        EXPECT_EQ(record.copyError(), c.error) << c.what;
        EXPECT_EQ(record.dataCopied(), c.copied) << c.what;
        // In every case dataCopied stays below DataSize, and the target never grows past the real
        // size.
        EXPECT_LT(record.dataCopied(), record.DataSize()) << c.what;
        EXPECT_LE(target.bytes().size(), c.realSize) << c.what;
    }
}

// The stated size is far past the single cluster at 2; the target receives only that cluster's
// 4096 bytes, while DataSize still reports the stated size.
TEST_F(NonResident, HugeRealSizeDoesNotGrowTheTargetPastTheRuns) {
    MemoryStream target(0);
    CMFTRecord record = copy(test::singleRun(1, 2), 0x7FFFFFFFFFFFull, 0x7FFFFFFFFFFFull, target);
    EXPECT_EQ(target.bytes().size(), kCluster);
    EXPECT_EQ(record.DataSize(), 0x7FFFFFFFFFFFull);
    EXPECT_LT(record.dataCopied(), record.DataSize());
}

// Runs that repeat clusters: each cluster reaches the target once, the copy fails, and the size the
// record states is not believed past the runs before the repeat.
TEST_F(NonResident, RepeatedClustersAreCopiedOnceAndFail) {
    // 2 clusters at 3, then the same 2 clusters again, 100 times.
    Bytes runs = {0x11, 0x02, 0x03};
    // Offset byte 0 adds nothing, so each of the 100 extra runs names clusters 3 and 4 again: 101
    // runs, 202 clusters stated.
    for (int i = 0; i < 100; ++i) {
        runs.insert(runs.end(), {0x11, 0x02, 0x00});
    }
    MemoryStream target(0);
    CMFTRecord record = copy(runs, 202 * kCluster, 202 * kCluster, target);
    EXPECT_EQ(target.bytes(), clusters(3, 2));
    EXPECT_EQ(record.copyError(), kNtfsBadRecord);
    EXPECT_EQ(record.DataSize(), 202 * kCluster);
    // dataCapacity stops at 8192 bytes, the two clusters before the first repeat, while DataSize
    // keeps the stated 202 clusters.
    EXPECT_EQ(record.dataCapacity(), 2 * kCluster);
}

// SetDataLimit(100) cuts the target to the first 100 bytes of cluster 1, though the run and both
// sizes cover 3 clusters; this record has no $FILE_NAME.
TEST_F(NonResident, DataLimitCutsWhatTheTargetReceives) {
    MemoryStream target(0);
    Bytes r =
        RecordBuilder(1024, 0).nonResident(0x80, test::singleRun(3, 1), 3 * kCluster, 3 * kCluster).build();
    CMFTRecord::ApplyFixup(r, kFixupStride);
    CMFTRecord record = recordWith(1024, kCluster);
    record.SetVolume(&Volume);
    record.SetDataLimit(100);
    ASSERT_EQ(record.Parse(r, &target), kNtfsOk);
    Bytes expected = clusters(1, 1);
    expected.resize(100);
    EXPECT_EQ(target.bytes(), expected);
}

// (first cluster, count) of each stretch.
using Stretches = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Turns runs into (first cluster, count) pairs for comparison; a hole fails the test, since
// readClusters is expected to hold only real clusters.
Stretches stretchesOf(const std::vector<DataRun>& runs) {
    Stretches out;
    for (const DataRun& run : runs) {
        EXPECT_FALSE(run.Sparse);
        out.emplace_back(static_cast<std::uint64_t>(run.FirstCluster), run.Length);
    }
    return out;
}

// The clusters a record's data is read from, which the walk keeps with or without a target, and
// whether the record holds all of its data: exactly when a copy of the data would come out whole.
TEST_F(NonResident, ReadClustersAreThoseTheCopyReads) {
    // One non-resident unnamed $DATA whose real and allocated sizes are both size.
    auto file = [](const Bytes& runs, std::uint64_t size) {
        return RecordBuilder(1024, 0).fileName(5, u"f.bin").nonResident(0x80, runs, size, size).build();
    };
    Bytes listEntry(32, 0);
    test::putLe(listEntry, 0, 0x80, 4);  // the list names a $DATA in record 70
    test::putLe(listEntry, 16, 70, 8);
    Bytes leaving = RecordBuilder(1024, 0).resident(0x80, test::patternBytes(50, 3)).build();
    // leaving starts as a valid 50-byte resident value. The attribute is found from the
    // first-attribute offset at 20, then its content length at +16 is raised to 5000 so the value
    // runs out of its attribute.
    const auto data = CMFTRecord::FindUnnamedAttribute(leaving, readLe16(leaving, 20), kAttributeData);
    ASSERT_FALSE(data.empty());
    test::putLe(leaving, static_cast<std::size_t>(data.data() - leaving.data()) + 16, 5000,
                4);  // content length

    // clusters is what readClusters must list, and holds is what holdsData must return and also
    // whether the copying record's data counts as whole.
    struct Case {
        const char* what;
        Bytes record;
        Stretches clusters;
        bool holds;
    };
    // clang-format off
    const Case cases[] = {
        {"one run, the size ending inside its last cluster", file(test::singleRun(2, 3), 5000), {{3, 2}}, true},
        {"clusters allocated past the size are not read", file(test::singleRun(8, 3), 5000), {{3, 2}}, true},
        {"fragments in run order, the hole left out",
         file({0x11, 0x02, 0x0A, 0x01, 0x01, 0x11, 0x01, 0xFA, 0x11, 0x01, 0x14}, 5 * kCluster - 100),
         {{10, 2}, {4, 1}, {24, 1}}, true},
        {"the size ends in a hole: the run after it is not read",
         file({0x11, 0x01, 0x0A, 0x01, 0x02, 0x11, 0x01, 0x02}, 3 * kCluster), {{10, 1}}, true},
        {"a hole only", file({0x01, 0x04}, 4 * kCluster), {}, true},
        {"runs shorter than the size", file(test::singleRun(1, 2), 3 * kCluster), {{2, 1}}, false},
        {"a run past the end of the volume", file(test::singleRun(4, 30), 4 * kCluster), {}, false},
        {"a second run past the end", file({0x11, 0x01, 0x02, 0x11, 0x01, 0x7F}, 2 * kCluster), {{2, 1}}, false},
        {"the same clusters twice", file({0x11, 0x02, 0x03, 0x11, 0x02, 0x00}, 4 * kCluster), {{3, 2}}, false},
        {"a malformed run list", file({0x19, 0x01}, kCluster), {}, false},
        {"a named stream's clusters are not the file's",
         RecordBuilder(1024, 0).nonResident(0x80, test::singleRun(2, 20), 2 * kCluster, 2 * kCluster, u"comment")
             .nonResident(0x80, test::singleRun(1, 3), 100, kCluster).build(),
         {{3, 1}}, true},
        {"resident data", RecordBuilder(1024, 0).resident(0x80, test::patternBytes(300, 1)).build(), {}, true},
        {"a resident value that leaves its attribute", leaving, {}, false},
        {"no data at all", RecordBuilder(1024, 0).fileName(5, u"none").build(), {}, true},
        {"data only in an extension record", RecordBuilder(1024, 0).resident(0x20, listEntry).build(), {}, false},
        {"an attribute list, the data's start here and the rest elsewhere",
         RecordBuilder(1024, 0).resident(0x20, listEntry)
             .nonResident(0x80, test::singleRun(2, 3), 5 * kCluster, 5 * kCluster).build(),
         {{3, 2}}, false},
        {"an attribute list, all of the data here",
         RecordBuilder(1024, 0).resident(0x20, listEntry)
             .nonResident(0x80, test::singleRun(2, 3), 2 * kCluster, 2 * kCluster).build(),
         {{3, 2}}, true},
    };
    // clang-format on
    // One walk for every case: nothing of a record stays for the next.
    CMFTRecord walk = recordWith(1024, kCluster);
    // walk gets a volume length but no volume, yet must list the same clusters as the copying
    // record.
    walk.SetVolumeLength(kCluster * kClusters);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes r = c.record;
        CMFTRecord::ApplyFixup(r, kFixupStride);
        ASSERT_EQ(walk.Parse(r, nullptr), kNtfsOk);
        // In "the size ends in a hole", 1 cluster at 10 is followed by a 2-cluster hole and then 1
        // cluster at 12. The 3-cluster size ends inside the hole, so only cluster 10 is listed.
        EXPECT_EQ(stretchesOf(walk.readClusters()), c.clusters);
        EXPECT_EQ(walk.holdsData(), c.holds);

        MemoryStream target(0);
        // A second record with the volume attached copies the data, checking that readClusters
        // matches what the copy reads.
        CMFTRecord copying = recordWith(1024, kCluster);
        copying.SetVolume(&Volume);
        copying.SetVolumeLength(kCluster * kClusters);
        ASSERT_EQ(copying.Parse(r, &target), kNtfsOk);
        EXPECT_EQ(stretchesOf(copying.readClusters()), c.clusters);
        // Whole as a restore judges it (CNTFSDrive::RestoreData), on a volume that reads without fail.
        const bool whole = copying.copyError() == 0 && copying.dataCopied() >= copying.DataSize() &&
                           (copying.hasFirstDataPart() || !copying.hasAttributeList());
        EXPECT_EQ(whole, c.holds);
    }
}

}  // namespace
}  // namespace norvex

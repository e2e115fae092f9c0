/*
 * Runs the FAT directory walk end to end through CNorvex. Each test builds a FAT16 or FAT32 image
 * with FatImageBuilder, writes it to a temporary file, opens it as a volume and runs
 * SearchDeletedFiles, then checks the list of found files. The tests cover how names, extensions
 * and paths of deleted entries are rebuilt, and which option bits enter live or deleted folders
 * and mark used clusters. They also cover how a lost first letter is guessed from live siblings,
 * and the bounds that keep a damaged image finite: cycles, path depth and length, long-name runs
 * and the plausibility test.
 */
#include "engine/fat/fat_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/fat/cnorvex.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/platform/text_codec.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::DirEntry;
using test::FatImageBuilder;

// Standard FAT attribute bits. Every entry built here carries exactly one of them, so a found
// file's Attributes compares equal to kArchive.
constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kVolumeLabel = 0x08;

// One temporary directory serves all images of a test. counter gives each written image its own
// file name, so a test may search the same builder several times while an earlier session is still
// alive.
class FatWalkTest : public ::testing::Test {
protected:
    // Writes the image and runs a whole search over it.
    std::unique_ptr<CNorvex> search(const FatImageBuilder& image, std::int32_t options) {
        // Names run image0.img, image1.img and so on; the builder's bytes are copied into the
        // vector that is written.
        auto path = dir.write("image" + std::to_string(counter++) + ".img",
                              std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
        // options is a bit set. As the tests below show, bit 1 enters live folders, bit 2 enters
        // deleted folders and bit 4 marks the clusters of live files in clusterUseMap.
        auto session = std::make_unique<CNorvex>(options);
        // ASSERT cannot be used in a function that returns a value, so a failed open is only
        // recorded and the search still runs.
        EXPECT_TRUE(session->OpenVolume(platform::utf8ToWide(path.string()), 0));
        // Every image here is FAT, so a volume that opens but is not seen as FAT fails at this
        // check.
        EXPECT_TRUE(session->isFat());
        session->SearchDeletedFiles();
        return session;
    }

    // Keys files by long name; a repeated long name keeps only the last file, so callers give
    // every file a distinct name. The pointers point into the session's list and live only as long
    // as the session.
    static std::map<std::u16string, const FoundFile*> byLongName(const CNorvex& session) {
        std::map<std::u16string, const FoundFile*> out;
        for (const auto& f : session.foundFiles()) {
            out[f.LongName] = &f;
        }
        return out;
    }

    test::TempDir dir;
    int counter = 0;
};

// Deleted root entries with and without long names; checks how Name, Extension, LongName, size and
// cluster are rebuilt.
TEST_F(FatWalkTest, NamesOfDeletedEntries) {
    FatImageBuilder image(FatImageBuilder::fat16());
    // i is the next free root slot. putNamedRootEntry returns the slot after its long-name entries
    // and short entry, while a single entry advances with i++.
    std::uint32_t i = 0;
    i = image.putNamedRootEntry(
        i, u"Holiday 2015.jpg",
        FatImageBuilder::deleted(FatImageBuilder::shortEntry("PHOTO   JPG", kArchive, 10, 5000)));
    // An all-blank extension with no long name: LongName becomes the marked name followed by a
    // bare full stop.
    image.putRootEntry(
        i++, FatImageBuilder::deleted(FatImageBuilder::shortEntry("NOTES      ", kArchive, 20, 100)));
    // Size 0 and cluster 0: the test expects this entry not to be listed.
    image.putRootEntry(i++,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("EMPTY   TXT", kArchive, 0, 0)));
    // The short extension JPE is cut to three letters, but the expected Extension is JPEG: with a
    // long name, the extension follows the long name, in upper case.
    i = image.putNamedRootEntry(
        i, u"фото.jpeg",
        FatImageBuilder::deleted(FatImageBuilder::shortEntry("2B40~1  JPE", kArchive, 30, 7)));
    i = image.putNamedRootEntry(
        i, u"ends with dot.",
        FatImageBuilder::deleted(FatImageBuilder::shortEntry("ENDSWI~1DAT", kArchive, 40, 8)));
    // Not marked deleted and in a live folder, so never listed.
    image.putRootEntry(i++, FatImageBuilder::shortEntry("LIVE    TXT", kArchive, 50, 9));

    // Options 7 set every bit; with only root entries, only naming is under test.
    auto session = search(image, 7);
    struct Expected {
        std::u16string longName;
        std::string name;
        std::string extension;
        std::uint32_t size;
        std::uint32_t cluster;
    };
    // Name keeps the 0xE5 mark as its first byte in place of the lost letter and drops the
    // trailing blanks. Without a long name, the marked byte shows up in LongName as 'е'.
    const Expected expected[] = {
        {u"Holiday 2015.jpg", "\xE5HOTO", "JPG", 5000, 10},
        {u"еOTES.", "\xE5OTES", "", 100, 20},  // no long name, no extension: ends in a full stop
        {u"фото.jpeg",
         "\xE5"
         "B40~1",
         "JPEG", 7, 30},
        {u"ends with dot.", "\xE5NDSWI~1", "DAT", 8, 40},  // a final dot leaves the short extension
    };
    const auto& found = session->foundFiles();
    ASSERT_EQ(found.size(), std::size(expected));  // the empty file and the live file are not listed
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].LongName, expected[k].longName);
        EXPECT_EQ(found[k].Name, expected[k].name);
        EXPECT_EQ(found[k].Extension, expected[k].extension);
        EXPECT_EQ(found[k].SizeLow, expected[k].size);
        EXPECT_EQ(found[k].StartCluster, expected[k].cluster);
        // The walk leaves FirstCluster unresolved; StartCluster is the value read from the entry.
        EXPECT_EQ(found[k].FirstCluster, kUnresolvedCluster);
        EXPECT_EQ(found[k].Attributes, kArchive);
        // Root files have an empty path in both narrow and wide form.
        EXPECT_TRUE(found[k].path().empty());
        EXPECT_TRUE(found[k].pathW().empty());
    }
}

// A deleted root folder whose cluster 30 holds '.', '..', a live file, a deleted file and a
// zero-length entry. Its contents count only when bit 2 is set.
TEST_F(FatWalkTest, DeletedFolderIsEnteredOnlyWithOptionTwo) {
    FatImageBuilder image(FatImageBuilder::fat16());
    image.putNamedRootEntry(
        0, u"Старое",
        FatImageBuilder::deleted(FatImageBuilder::shortEntry("OLD        ", kDirectory, 30, 0)));
    // '.' and '..' are expected never to be listed as files.
    image.putEntry(30, 0, FatImageBuilder::shortEntry(".          ", kDirectory, 30, 0));
    image.putEntry(30, 1, FatImageBuilder::shortEntry("..         ", kDirectory, 0, 0));
    // Inside a deleted folder, this entry is still listed, and its LongName carries no mark.
    image.putEntry(30, 2,
                   FatImageBuilder::shortEntry("KEPT    TXT", kArchive, 31, 10));  // not marked deleted
    image.putEntry(30, 3,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("GONE    TXT", kArchive, 32, 11)));
    // Cluster 0 and size 0: not listed, as in the root.
    image.putEntry(30, 4, FatImageBuilder::shortEntry("ZERO    TXT", kArchive, 0, 0));

    struct Case {
        std::int32_t options;
        std::size_t count;
    };
    // Pairs of options and expected count. Options 1 and 4 lack bit 2 and find nothing, because
    // the folder entry itself is not reported; options 2 and 7 find KEPT and GONE.
    for (const Case c : {Case{1, 0}, Case{4, 0}, Case{2, 2}, Case{7, 2}}) {
        auto session = search(image, c.options);
        const auto& found = session->foundFiles();
        ASSERT_EQ(found.size(), c.count) << "options " << c.options;
        for (const auto& f : found) {
            // The wide path uses the folder's long name. The narrow path uses its short name,
            // which still has the 0xE5 mark.
            EXPECT_EQ(f.pathW(), u"\\Старое");
            EXPECT_EQ(f.path(), "\\\xE5LD");
        }
        if (c.count == 2) {
            EXPECT_EQ(found[0].LongName, u"KEPT.TXT");
            EXPECT_EQ(found[1].LongName, u"еONE.TXT");
        }
    }
}

// A live folder with a long name holds a live subfolder with no long name; a deleted file sits at
// each of the three levels.
TEST_F(FatWalkTest, LiveFolderPathsUseLongNames) {
    FatImageBuilder image(FatImageBuilder::fat16());
    // Фото takes root slots 0 and 1 (one long-name entry and the short entry) and points at
    // cluster 5, a one-cluster chain.
    image.putNamedRootEntry(0, u"Фото", FatImageBuilder::shortEntry("FOTO       ", kDirectory, 5, 0));
    image.setChain(5, 1);
    image.putEntry(5, 0, FatImageBuilder::shortEntry(".          ", kDirectory, 5, 0));
    image.putEntry(5, 1, FatImageBuilder::shortEntry("..         ", kDirectory, 0, 0));
    image.putEntry(5, 2, FatImageBuilder::shortEntry("2015       ", kDirectory, 6, 0));
    image.putEntry(5, 3,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("PA      JPG", kArchive, 40, 1)));
    image.setChain(6, 1);
    image.putEntry(6, 0,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("PB      JPG", kArchive, 41, 1)));
    // Slot 2, the first free root slot after the two entries of Фото.
    image.putRootEntry(2,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("PC      JPG", kArchive, 42, 1)));

    auto session = search(image, 1);
    auto files = byLongName(*session);
    // The three marked names differ in their second byte, so byLongName keeps all three.
    ASSERT_EQ(files.size(), 3u);
    // 2015 has no long name, so the wide path falls back to its short name.
    EXPECT_EQ(files[u"еB.JPG"]->pathW(), u"\\Фото\\2015");
    EXPECT_EQ(files[u"еB.JPG"]->path(), "\\FOTO\\2015");
    EXPECT_EQ(files[u"еA.JPG"]->pathW(), u"\\Фото");
    EXPECT_EQ(files[u"еC.JPG"]->pathW(), u"");  // the paths are cut back after the folder
    // Depth first: the sub-folder's files come where its entry stands.
    EXPECT_EQ(session->foundFiles()[0].LongName, u"еB.JPG");

    // With option 0 neither folder is entered, so only PC in the root is found.
    EXPECT_EQ(search(image, 0)->foundFiles().size(), 1u);  // without option 1 only the root
}

// The tests show the rules for a guess. The target must be deleted, with no long name. A guess
// comes from live, non-label siblings in the same folder, before or after it, that share the
// extension and bytes 1 to 3 and start with a letter or digit. When there are several witnesses,
// they must all agree.
TEST_F(FatWalkTest, LostInitialIsGuessedFromLiveSiblings) {
    // What an entry of a case is. The target is the one deleted file whose guess is checked (cluster
    // 100); every other deleted file must get no guess. A folder entry holds the case's folder list.
    enum class Kind { Live, Deleted, Target, NamedTarget, Label, Folder };
    // name11 is an 11-byte short name: eight name bytes, then three extension bytes, padded with
    // blanks.
    struct Slot {
        Kind kind;
        const char* name11;
    };
    struct Case {
        const char* what;
        std::vector<Slot> root;
        std::vector<Slot> folder;
        char expected;
    };
    // The cluster marks which found file is the target; all other files take clusters counting up
    // from 101.
    constexpr std::uint32_t kTargetCluster = 100;
    constexpr std::uint32_t kFolderCluster = 30;
    // Folder slots point at cluster 30, which gets the case's folder list.
    const Slot folder{Kind::Folder, "SUB        "};
    // clang-format off
    const Case cases[] = {
        {"witness before", {{Kind::Live, "IMG_0002JPG"}, {Kind::Target, "IMG_0001JPG"}}, {}, 'I'},
        {"witness after", {{Kind::Target, "IMG_0001JPG"}, {Kind::Live, "IMG_0002JPG"}}, {}, 'I'},
        {"bytes past the fourth may differ", {{Kind::Target, "P1010001JPG"}, {Kind::Live, "P1010417JPG"}}, {}, 'P'},
        {"two witnesses agree",
         {{Kind::Live, "DSC_0001JPG"}, {Kind::Target, "DSC_0002JPG"}, {Kind::Live, "DSC_0003JPG"}}, {}, 'D'},
        {"two witnesses disagree",
         {{Kind::Live, "IMG_0002JPG"}, {Kind::Target, "IMG_0001JPG"}, {Kind::Live, "XMG_0003JPG"}}, {}, 0},
        {"other extension", {{Kind::Live, "IMG_0002PNG"}, {Kind::Target, "IMG_0001JPG"}}, {}, 0},
        {"fourth byte differs", {{Kind::Live, "IMX_0002JPG"}, {Kind::Target, "IMG_0001JPG"}}, {}, 0},
        {"long name: nothing to guess", {{Kind::Live, "IMG_0002JPG"}, {Kind::NamedTarget, "IMG_0001JPG"}}, {}, 0},
        {"deleted sibling is no witness", {{Kind::Deleted, "IMG_0002JPG"}, {Kind::Target, "IMG_0001JPG"}}, {}, 0},
        {"first byte no letter or digit", {{Kind::Live, "_MG_0002JPG"}, {Kind::Target, "IMG_0001JPG"}}, {}, 0},
        {"volume label is no witness", {{Kind::Label, "IMG_0002JPG"}, {Kind::Target, "IMG_0001JPG"}}, {}, 0},
        {"witness in the root, target in a folder",
         {{Kind::Live, "IMG_0002JPG"}, folder}, {{Kind::Target, "IMG_0001JPG"}}, 0},
        {"witness after the target in its folder",
         {folder}, {{Kind::Target, "IMG_0001JPG"}, {Kind::Live, "IMG_0002JPG"}}, 'I'},
        {"a folder's witnesses stay in it",
         {{Kind::Target, "IMG_0001JPG"}, folder, {Kind::Live, "IMG_0002JPG"}}, {{Kind::Live, "XMG_0003JPG"}}, 'I'},
    };
    // clang-format on
    for (const auto& c : cases) {
        FatImageBuilder image(FatImageBuilder::fat16());
        // Starts above kTargetCluster, so no other file is taken for the target.
        std::uint32_t otherCluster = 101;
        // Returns the index after what it wrote: a long name takes entries of its own.
        auto put = [&](const Slot& slot, std::uint32_t index, bool inRoot) -> std::uint32_t {
            auto at = [&](std::uint32_t i, const test::DirEntry& e) {
                if (inRoot) {
                    image.putRootEntry(i, e);
                } else {
                    image.putEntry(kFolderCluster, i, e);
                }
            };
            // Takes exactly 11 bytes; name11 has no terminator inside them.
            std::string_view name(slot.name11, 11);
            switch (slot.kind) {
                case Kind::Live:
                    at(index, FatImageBuilder::shortEntry(name, kArchive, otherCluster++, 1));
                    break;
                case Kind::Deleted:
                    at(index, FatImageBuilder::deleted(
                                  FatImageBuilder::shortEntry(name, kArchive, otherCluster++, 1)));
                    break;
                case Kind::Target:
                    at(index, FatImageBuilder::deleted(
                                  FatImageBuilder::shortEntry(name, kArchive, kTargetCluster, 1)));
                    break;
                case Kind::NamedTarget:
                    // Only this kind returns early, because a named entry spans a long-name entry
                    // plus the short entry. It is always written to the root.
                    return image.putNamedRootEntry(index, u"Holiday.jpg",
                                                   FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                                                       name, kArchive, kTargetCluster, 1)));
                case Kind::Label:
                    at(index, FatImageBuilder::shortEntry(name, kVolumeLabel, 0, 0));
                    break;
                case Kind::Folder:
                    at(index, FatImageBuilder::shortEntry(name, kDirectory, kFolderCluster, 0));
                    break;
            }
            return index + 1;
        };
        std::uint32_t index = 0;
        for (const auto& slot : c.root) {
            index = put(slot, index, true);
        }
        // Cluster 30 is built in every case, even when no slot refers to it. Slots 0 and 1 hold
        // '.' and '..', so the folder list starts at slot 2.
        image.setChain(kFolderCluster, 1);
        image.putEntry(kFolderCluster, 0,
                       FatImageBuilder::shortEntry(".          ", kDirectory, kFolderCluster, 0));
        image.putEntry(kFolderCluster, 1, FatImageBuilder::shortEntry("..         ", kDirectory, 0, 0));
        index = 2;
        for (const auto& slot : c.folder) {
            index = put(slot, index, false);
        }

        // Options 7 include bit 1, so the live folder at cluster 30 is entered.
        auto session = search(image, 7);
        int targets = 0;
        for (const auto& f : session->foundFiles()) {
            if (f.StartCluster == kTargetCluster) {
                ++targets;
                // A case without a guess expects 0, for example when the two witnesses disagree on
                // 'I' and 'X'.
                EXPECT_EQ(f.GuessedInitial, c.expected) << c.what;
                EXPECT_EQ(f.Name[0], '\xE5') << c.what;  // the guess never replaces the mark
            } else {
                // Every other deleted file, such as a deleted sibling, must get no guess.
                EXPECT_EQ(f.GuessedInitial, 0) << c.what << ": " << f.Name;
            }
        }
        // Exactly one target per case, in the root or in the folder.
        EXPECT_EQ(targets, 1) << c.what;
    }
}

// One live witness and one deleted target in a live folder, followed by a mass of live fillers
// with distinct keys.
TEST_F(FatWalkTest, LostInitialsNeedAFolderOfAtMost65536Names) {
    // A folder with more distinct names than a FAT directory can hold is a damaged chain: its names
    // guess nothing. Up to the limit they do.
    constexpr std::uint32_t kFolderCluster = 30;
    constexpr std::uint32_t kTargetCluster = 600;
    // 4096 bytes of 32-byte entries.
    constexpr std::uint32_t kEntriesPerCluster = 128;  // 4096-byte clusters
    const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // These two filler counts fall on either side of the limit.
    for (std::uint32_t fillers : {65535u, 65536u}) {
        FatImageBuilder image(FatImageBuilder::fat16(8192, 8));
        // Slots in the folder: witness at 0, target at 1, fillers from 2. There are no '.' or '..'
        // here.
        std::uint32_t total = 2 + fillers;
        image.putRootEntry(0, FatImageBuilder::shortEntry("BIG        ", kDirectory, kFolderCluster, 0));
        // Rounds up. Both 65537 and 65538 entries need (total + 127) / 128 = 513 clusters.
        image.setChain(kFolderCluster, (total + kEntriesPerCluster - 1) / kEntriesPerCluster);
        auto at = [&](std::uint32_t i, const test::DirEntry& e) {
            // Entry i goes to cluster 30 + i / 128, slot i % 128; for example, i = 300 lands in
            // cluster 32, slot 44.
            image.putEntry(kFolderCluster + i / kEntriesPerCluster, i % kEntriesPerCluster, e);
        };
        at(0, FatImageBuilder::shortEntry("IMG_0002JPG", kArchive, 0, 0));
        at(1,
           FatImageBuilder::deleted(FatImageBuilder::shortEntry("IMG_0001JPG", kArchive, kTargetCluster, 1)));
        for (std::uint32_t k = 0; k < fillers; ++k) {
            // Bytes 1-3 and the extension's first byte count k in base 36: every filler its own key.
            char name[12] = "F000F000AXX";
            name[1] = kDigits[k % 36];
            name[2] = kDigits[k / 36 % 36];
            name[3] = kDigits[k / 1296 % 36];
            // k stays at most 65535, below 36^4 = 1679616, so the four digits never wrap and no
            // two fillers share a key.
            name[8] = kDigits[k / 46656 % 36];
            at(2 + k, FatImageBuilder::shortEntry(name, kArchive, 0, 0));
        }
        auto session = search(image, 1);
        // Witness and fillers are live, so only the target is listed.
        ASSERT_EQ(session->foundFiles().size(), 1u) << fillers;
        // The target's own key and the fillers': 65536 keys still guess, 65537 do not.
        EXPECT_EQ(session->foundFiles()[0].GuessedInitial, fillers == 65535u ? 'I' : 0) << fillers;
    }
}

// Option bit 4 marks a live file's clusters, but only as many as its size needs.
TEST_F(FatWalkTest, LiveFileClustersAreMarkedUpToItsLength) {
    FatImageBuilder image(FatImageBuilder::fat16(16384, 8));  // 4096-byte clusters
    image.setChain(40, 4);                                    // one cluster more than the length needs
    // 10000 bytes at 4096 per cluster need 3 clusters, 40 to 42. Cluster 43 is in the chain but
    // expected unmarked.
    image.putRootEntry(0, FatImageBuilder::shortEntry("LIVE    BIN", kArchive, 40, 10000));
    auto marked = search(image, 7);
    // Options 3 lack bit 4, so no cluster of the file is marked.
    auto unmarked = search(image, 3);
    for (std::uint32_t c = 40; c <= 43; ++c) {
        EXPECT_EQ(marked->clusterUseMap().test(c), c < 43) << c;
        EXPECT_FALSE(unmarked->clusterUseMap().test(c)) << c;
    }
}

// 512 root entries of 32 bytes make 16384 bytes, read as eight 2048-byte pieces.
TEST_F(FatWalkTest, RootRegionIsReadPieceByPiece) {
    FatImageBuilder image(FatImageBuilder::fat16(8192, 4));  // 2048-byte clusters: 512 entries in 8 pieces
    // 511 live, zero-sized entries fill every slot before the last one, so there is no end mark
    // early in the root.
    for (std::uint32_t i = 0; i < 511; ++i) {
        char name[12];
        std::snprintf(name, sizeof(name), "F%07u   ", i);
        image.putRootEntry(i, FatImageBuilder::shortEntry(name, kArchive, 0, 0));
    }
    // The only deleted entry is in slot 511, the last one in the eighth piece; it is found only if
    // every piece is read.
    image.putRootEntry(511,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("LAST    JPG", kArchive, 77, 5)));
    auto session = search(image, 7);
    // RootClusters counts the fixed root region in cluster-sized pieces: 16384 / 2048 = 8.
    ASSERT_EQ(session->geometry()->RootClusters, 8u);
    ASSERT_EQ(session->foundFiles().size(), 1u);
    EXPECT_EQ(session->foundFiles()[0].StartCluster, 77u);
}

// In a deleted folder, the walk stops at the first implausible entry. The '*' in T*O ends the
// folder, so THREE after it is never reached.
TEST_F(FatWalkTest, ImplausibleEntryEndsADeletedFolder) {
    FatImageBuilder image(FatImageBuilder::fat16());
    image.putRootEntry(
        0, FatImageBuilder::deleted(FatImageBuilder::shortEntry("OLD        ", kDirectory, 30, 0)));
    image.putEntry(30, 0,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("ONE     TXT", kArchive, 31, 1)));
    image.putEntry(30, 1,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("T*O     TXT", kArchive, 32, 1)));
    image.putEntry(30, 2,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("THREE   TXT", kArchive, 33, 1)));
    auto session = search(image, 7);
    ASSERT_EQ(session->foundFiles().size(), 1u);
    // Only ONE, with its mark shown as 'е'.
    EXPECT_EQ(session->foundFiles()[0].LongName, u"еNE.TXT");
}

TEST(FatWalkPlausibility, Rules) {
    struct Case {
        const char* name;
        std::uint8_t attributes;
        std::uint32_t cluster;
        bool plausible;
    };
    // Attribute 0x0F entries pass whatever their bytes and cluster. Short entries fail on
    // attribute 0x40, on cluster 1000 against a bound of 1000, on a control byte, and on ?, |, "
    // or : in the name or extension.
    const Case cases[] = {
        {"\xE5"
         "OTO    JPG",
         0x20, 5, true},
        {"\xE5"
         "OTO    JPG",
         0x40, 5, false},                                                        // attribute out of range
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", 0x0F, 0xFFFFFF, true},  // long-name entries pass
        {"\xE5"
         "OTO    JPG",
         0x20, 1000, false},  // cluster beyond the volume
        {"\xE5"
         "O\x01O    JPG",
         0x20, 5, false},  // control character
        {"\xE5"
         "O?O    JPG",
         0x20, 5, false},
        {"\xE5"
         "O|O    JPG",
         0x20, 5, false},
        {"\xE5"
         "O\"O    JPG",
         0x20, 5, false},
        {"\xE5"
         "OTO    J:G",
         0x20, 5, false},
    };
    for (const auto& c : cases) {
        auto entry = FatImageBuilder::shortEntry(std::string_view(c.name, 11), c.attributes, c.cluster, 1);
        // The second argument is the bound on clusters: 5 passes and 1000 fails.
        EXPECT_EQ(IsPlausibleEntry(entry.data(), 1000), c.plausible) << c.name;
    }
}

// Folder entries pointing back to a parent, to themselves and to the root, and FAT chains that
// loop, in both live and deleted mode. Each file must still be listed a finite number of times.
TEST_F(FatWalkTest, DirectoryCyclesEndAndListEachFileOnce) {
    FatImageBuilder image(FatImageBuilder::fat32(12000));
    image.putRootEntry(0, FatImageBuilder::shortEntry("A          ", kDirectory, 10, 0));
    image.setChain(10, 1);
    // B sits inside A and holds the back links below.
    image.putEntry(10, 0, FatImageBuilder::shortEntry("B          ", kDirectory, 11, 0));
    image.putEntry(10, 1,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("F1      TXT", kArchive, 100, 1)));
    image.setChain(11, 1);
    image.putEntry(11, 0, FatImageBuilder::shortEntry("UP         ", kDirectory, 10, 0));  // back to A
    image.putEntry(11, 1, FatImageBuilder::shortEntry("SELF       ", kDirectory, 11, 0));  // itself
    image.putEntry(11, 2, FatImageBuilder::shortEntry("ROOT       ", kDirectory, 2, 0));   // the root
    image.putEntry(11, 3,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("F2      TXT", kArchive, 101, 1)));
    // A directory whose FAT chain loops: 12 -> 13 -> 12.
    image.putRootEntry(1, FatImageBuilder::shortEntry("LOOP       ", kDirectory, 12, 0));
    // The chain of LOOP never ends: cluster 13 points back to 12.
    image.setFat(12, 13);
    image.setFat(13, 12);
    for (std::uint32_t i = 0; i < 16; ++i) {
        image.putEntry(12, i, FatImageBuilder::shortEntry("LIVE    TXT", kArchive, 0, 0));
    }
    // F3 is the one deleted entry on the loop, so it counts how often cluster 13 is read.
    image.putEntry(13, 0,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("F3      TXT", kArchive, 102, 1)));
    for (std::uint32_t i = 1; i < 16; ++i) {
        image.putEntry(13, i, FatImageBuilder::shortEntry("LIVE    TXT", kArchive, 0, 0));
    }
    // The same loop met in deleted mode.
    image.putRootEntry(
        2, FatImageBuilder::deleted(FatImageBuilder::shortEntry("DLOOP      ", kDirectory, 20, 0)));
    // The same two-cluster loop, but reached through a deleted folder entry.
    image.setFat(20, 21);
    image.setFat(21, 20);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // All 32 slots of both clusters are deleted files sharing two names, so repeated names are
        // not merged.
        image.putEntry(
            20, i, FatImageBuilder::deleted(FatImageBuilder::shortEntry("D20     TXT", kArchive, 103, 1)));
        image.putEntry(
            21, i, FatImageBuilder::deleted(FatImageBuilder::shortEntry("D21     TXT", kArchive, 104, 1)));
    }

    auto session = search(image, 7);
    std::map<std::u16string, int> counts;
    for (const auto& f : session->foundFiles()) {
        ++counts[f.LongName];
    }
    // F1 in A and F2 in B are each listed once, though B links back to A, to itself and to the
    // root.
    EXPECT_EQ(counts[u"е1.TXT"], 1);
    EXPECT_EQ(counts[u"е2.TXT"], 1);
    EXPECT_EQ(counts[u"е3.TXT"], 1);
    // The loop is read once through: each of the 16 D20 and 16 D21 copies appears once.
    EXPECT_EQ(counts[u"е20.TXT"], 16);
    EXPECT_EQ(counts[u"е21.TXT"], 16);
}

// A chain of 10000 nested live folders, each one in the next cluster after its parent.
TEST_F(FatWalkTest, TenThousandLevelsDeepAreFoundWithBoundedPaths) {
    // Every level holds a deleted file. Every file is found; below kMaxPathDepth - 1 levels the path
    // stops growing, and the files share their folder's path instead of each holding a copy.
    constexpr std::uint32_t kDepth = 10000;
    // Room for the 10000 folder clusters plus a margin.
    FatImageBuilder image(FatImageBuilder::fat32(kDepth + 2000));
    // Cluster 2 is the FAT32 root here.
    std::uint32_t parent = 2;
    for (std::uint32_t level = 0; level < kDepth; ++level) {
        std::uint32_t child = 3 + level;
        image.setChain(child, 1);
        // The subfolder entry takes root slot 0; in each folder it takes slot 2, after '.' and
        // '..'.
        image.putEntry(parent, parent == 2 ? 0 : 2,
                       FatImageBuilder::shortEntry("D          ", kDirectory, child, 0));
        image.putEntry(child, 0, FatImageBuilder::shortEntry(".          ", kDirectory, child, 0));
        image.putEntry(child, 1, FatImageBuilder::shortEntry("..         ", kDirectory, parent, 0));
        // Slot 3 comes after the subfolder entry. The deepest folder has an empty slot 2, so its
        // file is not reached.
        image.putEntry(child, 3,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("DEEP    JPG", kArchive, 5, 10)));
        parent = child;
    }

    auto session = search(image, 7);
    const auto& found = session->foundFiles();
    // The deepest first: a folder's file stands after its subfolder's entry.
    // The deepest folder's file stands after the end mark its missing subfolder entry leaves.
    ASSERT_EQ(found.size(), kDepth - 1);
    for (std::size_t k = 0; k < found.size(); ++k) {
        const std::size_t level = kDepth - 1 - k;
        // Each folder adds "\D", two characters, and the number of folders is capped at
        // kMaxPathDepth - 1. For example, k = 9998 is the file of the top folder, with a path of
        // size 2.
        ASSERT_EQ(found[k].pathW().size(), 2 * std::min(level, kMaxPathDepth - 1)) << k;
        // The file's own PathW stays empty; pathW() gives the path held by Folder.
        EXPECT_TRUE(found[k].PathW.empty());
    }
    const auto& deepest = found.front();
    EXPECT_EQ(deepest.path().size(), 2u * (kMaxPathDepth - 1));
    EXPECT_EQ(deepest.pathW().substr(0, 4), u"\\D\\D");
    // The levels past the bound share the last folder's path that fits.
    const std::size_t lastFitting = kDepth - kMaxPathDepth;  // the file of level kMaxPathDepth - 1
    // lastFitting maps to level kMaxPathDepth - 1, the deepest level whose path still grows. Every
    // deeper file points at that same Folder, and the next shallower file does not.
    EXPECT_EQ(found[0].Folder, found[lastFitting].Folder);
    EXPECT_NE(found[lastFitting].Folder, found[lastFitting + 1].Folder);
}

// Two deleted files in one live folder are expected to point at the same Folder object.
TEST_F(FatWalkTest, FilesOfOneFolderShareItsPath) {
    FatImageBuilder image(FatImageBuilder::fat16());
    image.setChain(3, 1);
    image.putRootEntry(0, FatImageBuilder::shortEntry("FOLDER     ", kDirectory, 3, 0));
    image.putEntry(3, 0,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("A       JPG", kArchive, 10, 1)));
    image.putEntry(3, 1,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("B       JPG", kArchive, 11, 1)));
    auto session = search(image, 7);
    const auto& found = session->foundFiles();
    ASSERT_EQ(found.size(), 2u);
    // Files inside a folder get a non-null Folder.
    ASSERT_NE(found[0].Folder, nullptr);
    EXPECT_EQ(found[0].Folder, found[1].Folder);
    EXPECT_EQ(found[0].pathW(), u"\\FOLDER");
}

// 17 nested live folders with 255-character long names, and a deleted file in each one.
TEST_F(FatWalkTest, FolderWhosePathWouldPassTheLengthBoundKeepsItsParentsPath) {
    // Nested live folders named with 255 characters: 16 of them make a path of exactly
    // kMaxPathLength characters, the 17th would pass it; its file is found in the 16th's path.
    constexpr std::uint32_t kLevels = 17;
    FatImageBuilder image(FatImageBuilder::fat16(16384, 8));
    std::uint32_t parent = 0;
    for (std::uint32_t level = 1; level <= kLevels; ++level) {
        // Clusters 3 to 19, one per level.
        const std::uint32_t own = 2 + level;
        image.setChain(own, 1);
        std::u16string name(255, u'a');
        // The first letter differs per level ('B' for level 1), so no two names are equal.
        name[0] = static_cast<char16_t>(u'A' + level);
        char shortName[12];
        // LEVEL001 to LEVEL017: eight name bytes and a blank extension.
        std::snprintf(shortName, sizeof(shortName), "LEVEL%03u   ", level);
        auto entry = FatImageBuilder::shortEntry(shortName, kDirectory, own, 0);
        if (parent == 0) {
            image.putNamedRootEntry(0, name, entry);
        } else {
            // The named subfolder entries start at slot 1. The parent's deleted file at slot 0
            // comes before them, so the files are found from the top down.
            image.putNamedEntry(parent, 1, name, entry);
            image.putEntry(
                parent, 0,
                FatImageBuilder::deleted(FatImageBuilder::shortEntry("FILE    TXT", kArchive, 100, 1)));
        }
        parent = own;
    }
    // The 17th folder gets its file as well: 16 files in the parents plus this one makes 17.
    image.putEntry(parent, 0,
                   FatImageBuilder::deleted(FatImageBuilder::shortEntry("FILE    TXT", kArchive, 100, 1)));

    auto session = search(image, 7);
    const auto& found = session->foundFiles();
    ASSERT_EQ(found.size(), 17u);
    // Each folder's file stands before its subfolder's entry: the deepest last.
    EXPECT_EQ(found[15].pathW().size(), kMaxPathLength);
    // The 17th folder would add 256 more, so its file keeps the 16th folder's path object.
    EXPECT_EQ(found[16].Folder, found[15].Folder);
    for (const auto& f : found) {
        EXPECT_LE(f.pathW().size(), kMaxPathLength);
    }
}

TEST_F(FatWalkTest, LongNameRunsOfMoreThanTwentyEntriesAreNoLongName) {
    // A run of long-name entries before a deleted short entry: up to 20 entries (255 characters) are a
    // long name; a longer run is none, and the next file's long name is collected afresh.
    const std::u16string longest(255, u'x');
    struct Case {
        const char* what;
        std::uint32_t extraEntries;  // copies of the name's first entry put before it
        std::u16string expected;
    };
    // From 21 entries on, the whole run is dropped and LongName falls back to the marked short
    // name.
    const Case cases[] = {
        {"20 entries", 0, longest + u""},
        {"21 entries", 1, u"еLOOD.TXT"},
        {"40 entries", 20, u"еLOOD.TXT"},
        {"5000 entries", 4980, u"еLOOD.TXT"},
    };
    for (const auto& c : cases) {
        FatImageBuilder image(FatImageBuilder::fat16(16384, 8));
        auto shortEntry =
            FatImageBuilder::deleted(FatImageBuilder::shortEntry("FLOOD   TXT", kArchive, 50, 10));
        auto parts = FatImageBuilder::longNameEntries(longest, shortEntry);
        ASSERT_EQ(parts.size(), kMaxLongNameEntries);
        // A live folder of enough 4096-byte clusters for the run.
        const std::uint32_t entries = c.extraEntries + 20 + 1 + 3;
        // Round up to whole clusters of 128 entries; for 5000 entries, 5004 slots need 40
        // clusters.
        const std::uint32_t clusters = (entries + 127) / 128;
        image.setChain(3, clusters);
        image.putRootEntry(0, FatImageBuilder::shortEntry("FOLDER     ", kDirectory, 3, 0));
        std::uint32_t at = 0;
        auto put = [&](const DirEntry& e) {
            image.putEntry(3 + at / 128, at % 128, e);
            ++at;
        };
        for (std::uint32_t k = 0; k < c.extraEntries; ++k) {
            // Extra copies of the first long-name entry lengthen the run without changing the name
            // the run ends with.
            put(parts.front());
        }
        for (const auto& e : parts) {
            put(e);
        }
        put(shortEntry);
        for (const auto& e : FatImageBuilder::longNameEntries(u"after.txt", shortEntry)) {
            put(e);
        }
        // AFTER at cluster 60 must get "after.txt" even after an over-long run was dropped just
        // before it.
        put(FatImageBuilder::deleted(FatImageBuilder::shortEntry("AFTER   TXT", kArchive, 60, 10)));

        auto session = search(image, 7);
        const auto& found = session->foundFiles();
        // Only FLOOD and AFTER are listed; the long-name entries are not files.
        ASSERT_EQ(found.size(), 2u) << c.what;
        EXPECT_EQ(found[0].LongName, c.expected) << c.what;
        EXPECT_EQ(found[1].LongName, u"after.txt") << c.what;
    }
}

// A FAT32 root that does not start at cluster 2 must still be found from the root cluster in the
// layout.
TEST_F(FatWalkTest, Fat32RootMayStartAnywhere) {
    auto layout = FatImageBuilder::fat32(12000);
    layout.rootCluster = 5;
    FatImageBuilder image(layout);
    image.putRootEntry(0,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("ROOTED  TXT", kArchive, 9, 3)));
    auto session = search(image, 7);
    ASSERT_EQ(session->foundFiles().size(), 1u);
    // With options 7, the root's own cluster 5 is marked in clusterUseMap.
    EXPECT_TRUE(session->clusterUseMap().test(5));
}

}  // namespace
}  // namespace norvex

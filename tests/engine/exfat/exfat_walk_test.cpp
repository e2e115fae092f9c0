// The directory walk on volumes made byte by byte: which folders it enters, what it makes of broken
// and deleted sets, and the bounds that keep crafted trees from making it loop or grow.
#include "engine/exfat/exfat_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/ntfs/ntfs_drive.h"
#include "tests/engine/exfat/exfat_test_support.h"

namespace norvex {
namespace {

using test::ExfatImageBuilder;
using test::ExfatSessions;
using Set = ExfatImageBuilder::Set;
using Names = std::vector<std::string>;

constexpr std::uint32_t kRoot = ExfatImageBuilder::kRootCluster;
constexpr std::uint16_t kDirectory = 0x10;

Set file(std::u16string name, std::uint32_t first, bool deleted = false, std::uint64_t length = 700) {
    Set s;
    s.name = std::move(name);
    s.firstCluster = first;
    s.dataLength = length;
    s.deleted = deleted;
    return s;
}

Set folder(std::u16string name, std::uint32_t first, bool deleted = false, std::uint64_t length = 1024) {
    Set s = file(std::move(name), first, deleted, length);
    s.attributes = kDirectory;
    return s;
}

// A deleted name entry on its own, as a longer set leaves behind: it fills a slot without ending the
// directory, as a zero entry would.
std::vector<std::uint8_t> stray() {
    std::vector<std::uint8_t> entry(32, 0);
    entry[0] = 0x41;
    return entry;
}

// Root: a live file, the live folder "Live" and the deleted folder "Gone". In "Gone" one set is
// deleted and one still marked in use, as a folder deleted whole leaves its entries.
ExfatImageBuilder treeWithFolders() {
    ExfatImageBuilder image(1024, 64);
    image.putSet(kRoot, file(u"a.txt", 20));
    image.putSet(kRoot, folder(u"Live", 10));
    image.putSet(10, file(u"b.txt", 21));
    image.putSet(10, file(u"c.txt", 22, true));
    image.putSet(kRoot, folder(u"Gone", 11, true));
    image.putSet(11, file(u"d.txt", 23, true));
    image.putSet(11, file(u"e.txt", 24));
    image.setAllocated(24, false);  // the folder's files went with it
    return image;
}

TEST(ExfatWalk, OptionBitsDecideWhichFoldersAreEntered) {
    ExfatSessions sessions;
    const auto bytes = treeWithFolders().bytes();
    struct Case {
        std::int32_t options;
        Names expected;
    };
    const Case cases[] = {
        {0, {"\\a.txt"}},
        {NORVEX_OPTION_CLUSTER_USE, {"\\a.txt"}},
        {NORVEX_OPTION_LIVE_DIRECTORIES, {"\\a.txt", "\\Live\\b.txt", "\\Live\\c.txt (deleted)"}},
        {NORVEX_OPTION_DELETED_DIRECTORIES,
         {"\\a.txt", "\\Gone\\d.txt (deleted)", "\\Gone\\e.txt (deleted)"}},
        {7,
         {"\\a.txt", "\\Live\\b.txt", "\\Live\\c.txt (deleted)", "\\Gone\\d.txt (deleted)",
          "\\Gone\\e.txt (deleted)"}},
    };
    for (const auto& c : cases) {
        auto session = sessions.open(bytes, c.options);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(ExfatSessions::listed(*session), c.expected) << "options " << c.options;
    }
}

TEST(ExfatWalk, FoundRecordsCarryNamesPathsAndSizes) {
    ExfatImageBuilder image(1024, 64);
    image.putSet(kRoot, folder(u"Фото", 10));
    Set photo = file(u"Отпуск на море, июль 2015 года.jpeg", 30, true, 5000);
    photo.validLength = 3000;
    image.putSet(10, photo);
    ExfatSessions sessions;
    auto session = sessions.open(image.bytes());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->foundFiles().size(), 1u);
    const FoundFile& f = session->foundFiles()[0];
    EXPECT_EQ(f.LongName, u"Отпуск на море, июль 2015 года.jpeg");
    EXPECT_EQ(f.PathW, u"\\Фото");
    EXPECT_EQ(f.Extension, "jpeg");
    EXPECT_TRUE(f.Name.empty());
    EXPECT_TRUE(f.Path.empty());
    EXPECT_EQ(f.SizeLow, 5000u);
    EXPECT_EQ(f.SizeHigh, 0u);
    EXPECT_EQ(f.Attributes, 0x20);
    EXPECT_EQ(f.StartCluster, 30u);
    EXPECT_EQ(f.FirstCluster, 30u);
    EXPECT_EQ(f.Recoverability, 0);  // a deleted file's is worked out when asked for
    const ExfatFileData& d = session->fileData()[0];
    EXPECT_TRUE(d.Deleted);
    EXPECT_TRUE(d.Reliable);
    EXPECT_EQ(d.ValidDataLength, 3000u);
    EXPECT_TRUE(d.NoFatChain);
}

// Each damaged set ends itself, not the directory: the sets after it are still found.
TEST(ExfatWalk, BrokenSetsEndThemselvesNotTheirDirectory) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool listed;    // the damaged set itself
        bool reliable;  // when listed
    };
    const Case cases[] = {
        {"intact", [](Bytes&) {}, true, true},
        {"secondary count 1", [](Bytes& e) { e[1] = 1; }, false, false},
        {"secondary count 18: the next file entry breaks it off", [](Bytes& e) { e[1] = 18; }, false, false},
        {"secondary count 3: the stray entry is taken in and the sum fails", [](Bytes& e) { e[1] = 3; }, true,
         false},
        {"no stream extension", [](Bytes& e) { e[32] = 0x41; }, false, false},
        {"name length past its entries", [](Bytes& e) { e[35] = 20; }, false, false},
        {"checksum off", [](Bytes& e) { e[2] ^= 1; }, true, false},
        {"name hash off",
         [](Bytes& e) {
             e[36] ^= 1;
             test::ExfatImageBuilder::refreshChecksum(e);
         },
         true, false},
        {"first cluster outside the heap",
         [](Bytes& e) {
             e[55] = 0x70;
             test::ExfatImageBuilder::refreshChecksum(e);
         },
         false, false},
        {"first cluster 0",
         [](Bytes& e) {
             e[52] = 0;
             test::ExfatImageBuilder::refreshChecksum(e);
         },
         false, false},
        {"data length past the heap",
         [](Bytes& e) {
             e[62] = 1;
             test::ExfatImageBuilder::refreshChecksum(e);
         },
         false, false},
    };
    ExfatSessions sessions;
    for (const auto& c : cases) {
        ExfatImageBuilder image(1024, 64);
        image.putSet(kRoot, file(u"before.txt", 20));
        Bytes damaged = ExfatImageBuilder::entries(file(u"damaged.txt", 21, true));
        c.damage(damaged);
        image.put(kRoot, damaged);
        // A stray deleted name entry, left over from a longer set, stands between the sets.
        image.put(kRoot, stray());
        image.putSet(kRoot, file(u"after.txt", 22, true));
        auto session = sessions.open(image.bytes());
        ASSERT_NE(session, nullptr) << c.what;
        Names expected = {"\\before.txt"};
        if (c.listed) {
            expected.push_back("\\damaged.txt (deleted)");
        }
        expected.push_back("\\after.txt (deleted)");
        ASSERT_EQ(ExfatSessions::listed(*session), expected) << c.what;
        if (c.listed) {
            EXPECT_EQ(session->fileData()[1].Reliable, c.reliable) << c.what;
        }
    }
}

TEST(ExfatWalk, DeletedFolderWhoseSetFailsItsChecksumIsNotEntered) {
    ExfatImageBuilder image(1024, 64);
    auto gone = ExfatImageBuilder::entries(folder(u"Gone", 11, true));
    gone[52] = 12;  // the first cluster changed after the sum was taken
    image.put(kRoot, gone);
    image.putSet(11, file(u"in 11.txt", 23, true));
    image.putSet(12, file(u"in 12.txt", 24, true));
    ExfatSessions sessions;
    auto session = sessions.open(image.bytes());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->foundFiles().empty());
}

TEST(ExfatWalk, LoopsAndClaimedClustersAreWalkedOnce) {
    ExfatImageBuilder image(512, 64);
    // The root goes on in cluster 9, whose FAT entry leads back to the root. Both clusters are full
    // (16 entries each), so nothing but the chain ends them.
    image.setChain({kRoot, 9});
    image.setFat(9, kRoot);
    image.setAllocated(9, true);
    for (int i = 0; i < 4; ++i) {
        image.putSet(kRoot, file(u"root " + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".txt",
                                 20 + static_cast<std::uint32_t>(i)));
    }
    image.put(kRoot, stray());
    image.put(kRoot, stray());
    image.putSet(9, file(u"in nine.txt", 30));
    // A live folder whose cluster is the root's, and one that holds itself.
    image.putSet(9, folder(u"Root again", kRoot, false, 512));
    image.putSet(9, folder(u"Self", 10, false, 512));
    image.putSet(10, folder(u"Self", 10, false, 512));
    image.putSet(10, file(u"in ten.txt", 31));
    // A deleted folder whose cluster the bitmap has given to someone else: not read.
    image.putSet(9, folder(u"Reused", 11, true, 512));
    image.setAllocated(11, true);
    image.putSet(11, file(u"stale.txt", 32, true));
    for (int i = 0; i < 4; ++i) {
        image.put(9, stray());
    }
    ExfatSessions sessions;
    auto session = sessions.open(image.bytes());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(ExfatSessions::listed(*session),
              (Names{"\\root 0.txt", "\\root 1.txt", "\\root 2.txt", "\\root 3.txt", "\\in nine.txt",
                     "\\Self\\in ten.txt"}));
}

TEST(ExfatWalk, DepthAndPathLengthAreBounded) {
    // 300 folders, each inside the one before.
    ExfatImageBuilder deep(512, 400);
    std::uint32_t parent = kRoot;
    for (std::uint32_t k = 0; k < 300; ++k) {
        const std::uint32_t cluster = 10 + k;
        deep.putSet(parent, folder(u"d", cluster, false, 512));
        deep.setAllocated(cluster, true);
        deep.putSet(cluster, file(u"f.txt", 5));
        parent = cluster;
    }
    ExfatSessions sessions;
    auto session = sessions.open(deep.bytes());
    ASSERT_NE(session, nullptr);
    // The root and 255 folders below it are open at most.
    EXPECT_EQ(session->foundFiles().size(), kMaxPathDepth - 1);

    // Folders of 250-character names: paths stop growing at 4096 characters.
    ExfatImageBuilder wide(4096, 64);
    parent = kRoot;
    for (std::uint32_t k = 0; k < 30; ++k) {
        const std::uint32_t cluster = 10 + k;
        wide.putSet(parent,
                    folder(std::u16string(250, static_cast<char16_t>(u'a' + k % 26)), cluster, false, 4096));
        wide.setAllocated(cluster, true);
        wide.putSet(cluster, file(u"f.txt", 5));
        parent = cluster;
    }
    session = sessions.open(wide.bytes());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->foundFiles().size(), 16u);  // 16 * 251 characters fit, 17 do not
    for (const auto& f : session->foundFiles()) {
        EXPECT_LE(f.PathW.size(), kMaxPathLength);
    }
}

TEST(ExfatWalk, FolderChainsOfDeletedFolders) {
    // A deleted folder of three clusters whose chain the FAT still holds (12, 20, 13), and one whose
    // chain is gone, read from its first cluster on (14, 15).
    ExfatImageBuilder image(512, 64);
    Set kept = folder(u"Kept", 12, true, 3 * 512);
    kept.noFatChain = false;
    image.putSet(kRoot, kept);
    image.setChain({12, 20, 13});
    Set gone = folder(u"Gone", 14, true, 2 * 512);
    gone.noFatChain = false;
    image.putSet(kRoot, gone);
    // Fill each folder cluster with sets, so the walk needs every cluster.
    auto fill = [&](std::uint32_t cluster, const char16_t* prefix) {
        for (int i = 0; i < 5; ++i) {
            image.putSet(cluster, file(std::u16string(prefix) + static_cast<char16_t>(u'0' + i), 40, true));
        }
        image.put(cluster, stray());
    };
    fill(12, u"a");
    fill(20, u"b");
    fill(13, u"c");
    fill(14, u"d");
    fill(15, u"e");
    ExfatSessions sessions;
    auto session = sessions.open(image.bytes());
    ASSERT_NE(session, nullptr);
    Names names = ExfatSessions::listed(*session);
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names[5], "\\Kept\\b0 (deleted)");  // the second cluster comes from the chain
    EXPECT_EQ(names[10], "\\Kept\\c0 (deleted)");
    EXPECT_EQ(names[15], "\\Gone\\d0 (deleted)");
    EXPECT_EQ(names[20], "\\Gone\\e0 (deleted)");  // the cluster after the first one
}

}  // namespace
}  // namespace norvex

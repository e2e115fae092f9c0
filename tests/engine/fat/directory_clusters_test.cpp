#include "engine/fat/directory_clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fat_image_builder.h"

namespace norvex {
namespace {

using test::DirEntry;
using test::FatImageBuilder;

constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint32_t kClusterLimit = 1000;
constexpr std::uint32_t kClusterBytes = 2048;

DirEntry fileEntry(std::string_view name11, std::uint32_t cluster, std::uint32_t size) {
    return FatImageBuilder::shortEntry(name11, kArchive, cluster, size);
}

DirEntry folderEntry(std::string_view name11, std::uint32_t cluster) {
    return FatImageBuilder::shortEntry(name11, kDirectory, cluster, 0);
}

// Write date (bytes 24-25) and time (bytes 22-23).
DirEntry stamped(DirEntry entry, std::uint16_t date, std::uint16_t time) {
    entry[22] = static_cast<std::uint8_t>(time);
    entry[23] = static_cast<std::uint8_t>(time >> 8);
    entry[24] = static_cast<std::uint8_t>(date);
    entry[25] = static_cast<std::uint8_t>(date >> 8);
    return entry;
}

// One directory cluster, entry by entry: "." and ".." first, then what a test adds.
class DirCluster {
public:
    DirCluster(std::uint32_t cluster, std::uint32_t parent, std::uint32_t bytes = kClusterBytes)
        : Cluster(cluster), Bytes(bytes, 0) {
        add(folderEntry(".", cluster));
        add(folderEntry("..", parent));
    }

    DirCluster& add(const DirEntry& entry) {
        std::copy(entry.begin(), entry.end(), Bytes.begin() + 32 * static_cast<std::ptrdiff_t>(Next++));
        return *this;
    }
    // A long name and its short entry. A deleted one is written as deletion leaves it: the checksum
    // made over the live short name, then every part and the short entry marked 0xE5.
    DirCluster& addNamed(std::u16string_view longName, DirEntry shortEntry, bool deleted = false) {
        for (DirEntry part : FatImageBuilder::longNameEntries(longName, shortEntry)) {
            if (deleted) {
                part[0] = 0xE5;
            }
            add(part);
        }
        return add(deleted ? FatImageBuilder::deleted(shortEntry) : shortEntry);
    }
    bool offerTo(DirectoryClusters& clusters) const {
        return clusters.Offer(Cluster, Bytes.data(), static_cast<std::uint32_t>(Bytes.size()));
    }

    std::uint32_t Cluster;
    std::vector<std::uint8_t> Bytes;
    std::size_t Next = 0;
};

std::string pathOf(const DirectoryEntryName* entry) {
    return entry != nullptr && entry->Folder ? entry->Folder->Path : "<none>";
}

std::u16string pathWOf(const DirectoryEntryName* entry) {
    return entry != nullptr && entry->Folder ? entry->Folder->PathW : u"<none>";
}

std::size_t levelsOf(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

// A card's folders after a quick format: DCIM (its entry went with the root directory) holds
// 100CANON, whose listing has live, deleted, long-named and lower-case files.
TEST(DirectoryClustersTest, CameraTreeGivesNamesAndPaths) {
    DirCluster dcim(3, 0);
    dcim.add(folderEntry("100CANON", 4));
    // The cluster's former folder, deleted before 100CANON was made there: the live entry names it.
    dcim.add(FatImageBuilder::deleted(folderEntry("OLDDIR", 4)));
    DirCluster canon(4, 3);
    canon.add(fileEntry("IMG_0001JPG", 10, 5000));
    canon.addNamed(u"Holiday 2015.jpg", fileEntry("HOLIDA~1JPG", 20, 6000));
    canon.add(FatImageBuilder::deleted(fileEntry("IMG_0002JPG", 30, 7000)));
    canon.addNamed(u"Beach.jpeg", fileEntry("BEACH~1 JPE", 40, 8000), true);
    // Windows names a file whose name has no short form by a hash: its first byte is no letter of
    // the long name, yet the checksum gives it back.
    canon.addNamed(u"фото.jpg", fileEntry("2B40~1  JPG", 50, 9000), true);
    DirEntry lower = fileEntry("README  TXT", 60, 100);
    lower[12] = 0x18;  // base name and extension shown in lower case
    canon.add(lower);
    DirEntry initial = fileEntry(
        "\x05"
        "BC     DAT",
        70, 10);  // a live name beginning with 0xE5
    canon.add(initial);
    canon.add(FatImageBuilder::deleted(fileEntry("NOTES", 80, 11)));

    DirectoryClusters clusters(kClusterLimit);
    // Children before parents: the order of the scan does not matter.
    EXPECT_TRUE(canon.offerTo(clusters));
    EXPECT_TRUE(dcim.offerTo(clusters));
    clusters.Finish();
    EXPECT_EQ(clusters.directoryCount(), 2u);

    struct Expected {
        std::uint32_t cluster;
        std::u16string longName;
        std::string name;
        std::string extension;
        bool deleted;
    };
    const Expected expected[] = {
        {10, u"IMG_0001.JPG", "IMG_0001", "JPG", false},
        {20, u"Holiday 2015.jpg", "HOLIDA~1", "JPG", false},
        {30, u"еMG_0002.JPG", "\xE5MG_0002", "JPG", true},  // 0xE5 shown as in the quick search
        {40, u"Beach.jpeg", "BEACH~1", "JPEG", true},       // first byte from the checksum
        {50, u"фото.jpg", "2B40~1", "JPG", true},
        {60, u"readme.txt", "README", "TXT", false},
        {70, u"еBC.DAT",
         "\xE5"
         "BC",
         "DAT", false},
        {80, u"еOTES.", "\xE5OTES", "", true},  // no extension: a full stop, as the quick search
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.cluster);
        const DirectoryEntryName* found = clusters.NameFor(e.cluster, 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->LongName, e.longName);
        EXPECT_EQ(found->Name, e.name);
        EXPECT_EQ(found->Extension, e.extension);
        EXPECT_EQ(found->Deleted, e.deleted);
        EXPECT_EQ(found->FirstCluster, e.cluster);
        EXPECT_EQ(found->Attributes, kArchive);
        EXPECT_EQ(pathOf(found), "\\DCIM\\100CANON");
        EXPECT_EQ(pathWOf(found), u"\\DCIM\\100CANON");
    }
    EXPECT_EQ(clusters.NameFor(40, 0)->Size, 8000u);
    // Folders are no files.
    EXPECT_EQ(clusters.NameFor(4, 0), nullptr);
}

TEST(DirectoryClustersTest, LongNamesMustBelongToTheirShortEntry) {
    // Each case spoils the long name of a file (cluster 20, short name ABCDEF~1TXT) in one way.
    const DirEntry live = fileEntry("ABCDEF~1TXT", 20, 100);
    const std::u16string name = u"A long file name.text";  // two parts
    struct Case {
        const char* what;
        bool deleted;
        void (*spoil)(std::vector<DirEntry>& parts, DirEntry& shortEntry);
        std::u16string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"intact", false, [](std::vector<DirEntry>&, DirEntry&) {}, name},
        {"intact, deleted", true, [](std::vector<DirEntry>&, DirEntry&) {}, name},
        {"checksum of another name", false,
         [](std::vector<DirEntry>& p, DirEntry&) { for (auto& e : p) { e[13] ^= 0x5A; } }, u"ABCDEF~1.TXT"},
        {"one part's checksum differs", false,
         [](std::vector<DirEntry>& p, DirEntry&) { p[1][13] ^= 1; }, u"ABCDEF~1.TXT"},
        {"first part lacks its last-part flag", false,
         [](std::vector<DirEntry>& p, DirEntry&) { p[0][0] = 2; }, u"ABCDEF~1.TXT"},
        {"sequence does not run down to 1", false,
         [](std::vector<DirEntry>& p, DirEntry&) { p[1][0] = 2; }, u"ABCDEF~1.TXT"},
        {"a part is missing", false,
         [](std::vector<DirEntry>& p, DirEntry&) { p.erase(p.begin() + 1); }, u"ABCDEF~1.TXT"},
        {"short name changed after", false,
         [](std::vector<DirEntry>&, DirEntry& s) { s[3] = 'X'; }, u"ABCXEF~1.TXT"},
        {"inner part ends early", false,
         [](std::vector<DirEntry>& p, DirEntry&) { p[1][5] = 0; p[1][6] = 0; }, u"ABCDEF~1.TXT"},
        {"part with a cluster", false,
         [](std::vector<DirEntry>& p, DirEntry&) { p[0][26] = 7; }, u"ABCDEF~1.TXT"},
        // The checksum gives the lost first byte; one that cannot begin a short name ('a', '.', a
        // space) shows the parts belong to another name.
        {"deleted, checksum gives a lower-case first byte", true,
         [](std::vector<DirEntry>& p, DirEntry& s) {
             std::uint8_t sum = 0;
             s[0] = 'a';
             for (int i = 0; i < 11; ++i) { sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + s[i]); }
             for (auto& e : p) { e[13] = sum; }
             s[0] = 0xE5;
         }, u"еBCDEF~1.TXT"},
        {"deleted, the part that ends the name live", true,
         [](std::vector<DirEntry>& p, DirEntry&) { p[0][0] = 0x42; }, u"еBCDEF~1.TXT"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DirEntry> parts = FatImageBuilder::longNameEntries(name, live);
        DirEntry shortEntry = live;
        if (c.deleted) {
            for (auto& p : parts) {
                p[0] = 0xE5;
            }
            shortEntry[0] = 0xE5;
        }
        c.spoil(parts, shortEntry);
        DirCluster dir(3, 0);
        for (const auto& p : parts) {
            dir.add(p);
        }
        dir.add(shortEntry);
        dir.add(fileEntry("NEXT    TXT", 21, 5));  // a long name does not run on to the next entry

        DirectoryClusters clusters(kClusterLimit);
        ASSERT_TRUE(dir.offerTo(clusters));
        clusters.Finish();
        const DirectoryEntryName* found = clusters.NameFor(20, 100);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->LongName, c.expected);
        EXPECT_EQ(found->Extension, c.expected == name ? "TEXT" : "TXT");
        if (c.expected == name && c.deleted) {
            EXPECT_EQ(found->Name, "ABCDEF~1");
        }
        ASSERT_NE(clusters.NameFor(21, 5), nullptr);
        EXPECT_EQ(clusters.NameFor(21, 5)->LongName, u"NEXT.TXT");
    }
}

TEST(DirectoryClustersTest, DeletedLongNameMustStartWithItsEnd) {
    // A newer file with a shorter name took the first two slots of a deleted one: the old short entry
    // keeps only the middle part of its name next to it, which would give a cut name.
    const DirEntry old = fileEntry("AVERYL~1JPG", 30, 1);
    auto oldParts = FatImageBuilder::longNameEntries(u"A very long old name.jpg", old);  // two parts
    ASSERT_EQ(oldParts.size(), 2u);
    DirCluster dir(3, 0);
    dir.addNamed(u"new.jpg", fileEntry("NEW     JPG", 31, 1));  // where the old first part was
    DirEntry middle = oldParts[1];
    middle[0] = 0xE5;
    dir.add(middle).add(FatImageBuilder::deleted(old));
    // A deleted name of exactly 13 characters looks the same and keeps its short name too; one of 14
    // is taken.
    dir.addNamed(u"ABCDEFGHI.jpg", fileEntry("ABCDEF~1JPG", 32, 1), true);
    dir.addNamed(u"ABCDEFGHIJ.jpg", fileEntry("ABCDEF~2JPG", 33, 1), true);

    DirectoryClusters clusters(kClusterLimit);
    ASSERT_TRUE(dir.offerTo(clusters));
    clusters.Finish();
    struct Expected {
        std::uint32_t cluster;
        std::u16string longName;
        std::string name;
    };
    const Expected expected[] = {
        {30, u"еVERYL~1.JPG", "\xE5VERYL~1"},
        {31, u"new.jpg", "NEW"},
        {32, u"еBCDEF~1.JPG",
         "\xE5"
         "BCDEF~1"},
        {33, u"ABCDEFGHIJ.jpg", "ABCDEF~2"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.cluster);
        const DirectoryEntryName* found = clusters.NameFor(e.cluster, 1);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->LongName, e.longName);
        EXPECT_EQ(found->Name, e.name);
    }
}

TEST(DirectoryClustersTest, UnknownParentsAreNumberedFolders) {
    // 7's parent 99 was not recognised (overwritten), nor named anywhere: both are numbered in the
    // order of their clusters. 8 is named in 7's listing.
    DirCluster lost(7, 99);
    lost.add(folderEntry("SUB", 8)).add(fileEntry("A       TXT", 100, 1));
    DirCluster sub(8, 7);
    sub.add(fileEntry("B       TXT", 101, 1));
    // 5 is gone too, but 3's listing names it: its name and parent come from there.
    DirCluster top(3, 0);
    top.add(folderEntry("MID", 5)).add(fileEntry("C       TXT", 102, 1));
    DirCluster below(6, 5);
    below.add(fileEntry("D       TXT", 103, 1));

    DirectoryClusters clusters(kClusterLimit);
    for (const DirCluster* d : {&below, &sub, &top, &lost}) {
        ASSERT_TRUE(d->offerTo(clusters));
    }
    clusters.Finish();
    EXPECT_EQ(clusters.directoryCount(), 4u);
    // Unnamed, by cluster: 3 -> Folder1, 6 -> Folder2, 7 -> Folder3, 99 -> Folder4.
    EXPECT_EQ(pathOf(clusters.NameFor(102, 1)), "\\Folder1");
    EXPECT_EQ(pathOf(clusters.NameFor(103, 1)), "\\Folder1\\MID\\Folder2");
    EXPECT_EQ(pathOf(clusters.NameFor(100, 1)), "\\Folder4\\Folder3");
    EXPECT_EQ(pathOf(clusters.NameFor(101, 1)), "\\Folder4\\Folder3\\SUB");
    EXPECT_EQ(pathWOf(clusters.NameFor(101, 1)), u"\\Folder4\\Folder3\\SUB");
}

TEST(DirectoryClustersTest, DirectoryIsNamedOnlyInItsParentsListing) {
    // Cluster 8 was another folder once: the stale listing of 5 still names it, with a newer date, but
    // 8's ".." says its parent is 3.
    DirCluster parent(3, 0);
    parent.add(stamped(folderEntry("REAL", 8), 0x5000, 0));
    DirCluster stale(5, 0);
    stale.add(stamped(folderEntry("WRONG", 8), 0x6000, 0)).add(stamped(folderEntry("TOP", 3), 0x6000, 0));
    DirCluster child(8, 3);
    child.add(fileEntry("F       TXT", 100, 1));
    DirectoryClusters clusters(kClusterLimit);
    for (const DirCluster* d : {&child, &stale, &parent}) {
        ASSERT_TRUE(d->offerTo(clusters));
    }
    clusters.Finish();
    // 3 is at the root: the root's listing is gone, and 5's entry does not name it either.
    EXPECT_EQ(pathOf(clusters.NameFor(100, 1)), "\\Folder1\\REAL");
}

TEST(DirectoryClustersTest, RootFolderHoldingCameraFoldersIsDcim) {
    struct Case {
        const char* what;
        DirEntry child;
        std::uint32_t parent;       // of the folder that holds the child
        std::uint32_t rootCluster;  // 0: not set
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"100CANON", folderEntry("100CANON", 9), 0, 0, "\\DCIM"},
        {"101_PANA", folderEntry("101_PANA", 9), 0, 0, "\\DCIM"},
        {"999ZZZ99", folderEntry("999ZZZ99", 9), 0, 0, "\\DCIM"},
        {"deleted camera folder", FatImageBuilder::deleted(folderEntry("100CANON", 9)), 0, 0, "\\Folder1"},
        {"FAT32 root cluster as the parent", folderEntry("100NIKON", 9), 2, 2, "\\DCIM"},
        {"root cluster not told", folderEntry("100NIKON", 9), 2, 0, "\\Folder1\\Folder2"},
        {"below 100", folderEntry("099CANON", 9), 0, 0, "\\Folder1"},
        {"two digits", folderEntry("10CANON_", 9), 0, 0, "\\Folder1"},
        {"seven characters", folderEntry("100CANO", 9), 0, 0, "\\Folder1"},
        {"with an extension", folderEntry("100CANONJPG", 9), 0, 0, "\\Folder1"},
        {"a dash", folderEntry("100CA-ON", 9), 0, 0, "\\Folder1"},
        {"a file, not a folder", fileEntry("100CANON", 9, 10), 0, 0, "\\Folder1"},
        {"not at the root", folderEntry("100CANON", 9), 50, 0, "\\Folder2\\Folder1"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirCluster holder(5, c.parent);
        holder.add(c.child).add(fileEntry("FILE    JPG", 20, 1));
        DirectoryClusters clusters(kClusterLimit);
        if (c.rootCluster != 0) {
            clusters.SetRootCluster(c.rootCluster);
        }
        ASSERT_TRUE(holder.offerTo(clusters));
        clusters.Finish();
        EXPECT_EQ(pathOf(clusters.NameFor(20, 1)), c.expected);
    }
}

TEST(DirectoryClustersTest, NameForPrefersLiveThenSizeThenNewer) {
    // Two entries of different listings name cluster 40; each case differs in one field.
    struct Case {
        const char* what;
        DirEntry first;   // in the listing of cluster 6
        DirEntry second;  // in the listing of cluster 5
        std::uint64_t length;
        std::uint32_t expectedSize;  // which of the two: 1000 the first, 2000 the second
    };
    const DirEntry a = stamped(fileEntry("A       JPG", 40, 1000), 0x5000, 0x1000);
    const DirEntry b = stamped(fileEntry("B       JPG", 40, 2000), 0x5000, 0x1000);
    // clang-format off
    const Case cases[] = {
        {"live before deleted", FatImageBuilder::deleted(a), b, 1000, 2000},
        {"live before deleted, swapped", a, FatImageBuilder::deleted(b), 2000, 1000},
        {"size equal to the length", a, b, 2000, 2000},
        {"size equal to the length, swapped", a, b, 1000, 1000},
        {"both deleted, size decides", FatImageBuilder::deleted(a), FatImageBuilder::deleted(b), 2000, 2000},
        {"newer date", stamped(a, 0x5001, 0), b, 3000, 1000},
        {"size before a newer date", a, stamped(b, 0x5001, 0), 1000, 1000},
        {"newer time", a, stamped(b, 0x5000, 0x1001), 3000, 2000},
        {"all equal: the higher directory cluster", a, b, 3000, 1000},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirCluster six(6, 0);
        six.add(c.first);
        DirCluster five(5, 0);
        five.add(c.second);
        DirectoryClusters clusters(kClusterLimit);
        ASSERT_TRUE(six.offerTo(clusters));
        ASSERT_TRUE(five.offerTo(clusters));
        clusters.Finish();
        const DirectoryEntryName* found = clusters.NameFor(40, c.length);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Size, c.expectedSize);
    }
}

TEST(DirectoryClustersTest, NameForAndUnclaimedSkipFoldersEmptyFilesAndOtherClusters) {
    DirCluster dir(3, 0);
    dir.add(folderEntry("SUB", 10));
    dir.add(fileEntry("EMPTY   TXT", 11, 0));
    dir.add(FatImageBuilder::shortEntry("LABEL      ", kVolumeLabel, 12, 5));
    dir.add(fileEntry("REAL    TXT", 13, 5));
    DirectoryClusters clusters(kClusterLimit);
    ASSERT_TRUE(dir.offerTo(clusters));
    clusters.Finish();
    EXPECT_EQ(clusters.NameFor(10, 0), nullptr);
    EXPECT_EQ(clusters.NameFor(11, 0), nullptr);
    EXPECT_EQ(clusters.NameFor(12, 5), nullptr);
    EXPECT_EQ(clusters.NameFor(14, 5), nullptr);
    ASSERT_NE(clusters.NameFor(13, 5), nullptr);
    auto all = clusters.Unclaimed({}, [](std::uint32_t) { return true; });
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->FirstCluster, 13u);
}

TEST(DirectoryClustersTest, UnclaimedListsFreeFilesTheCarverMissed) {
    DirCluster dir(3, 0);
    dir.add(fileEntry("A       JPG", 10, 1));
    dir.add(fileEntry("B       JPG", 20, 1));
    dir.add(fileEntry("C       JPG", 30, 1));
    dir.add(FatImageBuilder::deleted(fileEntry("OLD     JPG", 40, 1)));
    dir.add(fileEntry("D       JPG", 40, 1));  // the preferred one of cluster 40
    dir.add(fileEntry("E       JPG", 50, 1));
    dir.add(fileEntry("F       JPG", 5000, 1));  // outside the volume
    DirectoryClusters clusters(kClusterLimit);
    ASSERT_TRUE(dir.offerTo(clusters));
    clusters.Finish();

    const std::vector<std::uint32_t> claimed = {5, 20, 45, 50};
    std::vector<std::uint32_t> asked;
    auto unclaimed = clusters.Unclaimed(claimed, [&](std::uint32_t cluster) {
        asked.push_back(cluster);
        return cluster != 30;
    });
    std::vector<std::string> names;
    for (const auto* e : unclaimed) {
        names.push_back(e->Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "D"}));
    // Claimed clusters are not asked about; each first cluster once.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{10, 30, 40}));
    EXPECT_EQ(clusters.Unclaimed({}, [](std::uint32_t) { return false; }).size(), 0u);
}

TEST(DirectoryClustersTest, RefusesClustersThatAreNoDirectory) {
    auto base = [] {
        DirCluster d(7, 3);
        d.add(fileEntry("A       JPG", 10, 1));
        return d.Bytes;
    };
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto b = base();
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    std::vector<std::uint8_t> random(kClusterBytes);
    std::mt19937 generator(7);
    for (auto& b : random) {
        b = static_cast<std::uint8_t>(generator());
    }
    std::vector<std::uint8_t> jpeg(kClusterBytes, 0);
    const std::uint8_t jpegStart[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x1C, 0x45, 'E', 'x', 'i', 'f', 0, 0};
    std::copy(std::begin(jpegStart), std::end(jpegStart), jpeg.begin());

    auto oneEntry = base();
    oneEntry.resize(32);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t cluster;
        bool mayStart;  // what the cheap test says
    };
    const Case cases[] = {
        {"random bytes", random, 7, false},
        {"a JPEG start", jpeg, 7, false},
        {"\".\" without \"..\"", patched(32, std::vector<std::uint8_t>(32, 0)), 7, false},
        {"\"..\" not blank-padded", patched(34, {'x'}), 7, false},
        {"\".\" not blank-padded", patched(1, {0}), 7, false},
        {"\".\" without the directory attribute", patched(11, {kArchive}), 7, false},
        {"\"..\" a volume label", patched(32 + 11, {kDirectory | kVolumeLabel}), 7, false},
        {"\".\" with an unused attribute bit", patched(11, {kDirectory | 0x40}), 7, false},
        {"\".\" names another cluster", base(), 8, true},
        {"\".\" names cluster 0", patched(26, {0, 0}), 7, true},
        {"\".\" names cluster 0, offered as 0", patched(26, {0, 0}), 0, true},
        {"\"..\" names cluster 1", patched(32 + 26, {1, 0}), 7, true},
        {"\"..\" outside the volume", patched(32 + 20, {1, 0}), 7, true},
        {"cluster outside the volume", patched(26, {0xE8, 0x03}), kClusterLimit, true},
        {"one entry long", oneEntry, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto length = static_cast<std::uint32_t>(c.bytes.size());
        EXPECT_EQ(DirectoryClusters::MayStart(c.bytes.data(), length), c.mayStart);
        DirectoryClusters clusters(kClusterLimit);
        EXPECT_FALSE(clusters.Offer(c.cluster, c.bytes.data(), length));
        clusters.Finish();
        EXPECT_EQ(clusters.directoryCount(), 0u);
        EXPECT_EQ(clusters.NameFor(10, 1), nullptr);
    }
    // The untouched cluster is taken, which shows each case fails for its own field.
    auto good = base();
    DirectoryClusters clusters(kClusterLimit);
    EXPECT_TRUE(DirectoryClusters::MayStart(good.data(), kClusterBytes));
    EXPECT_TRUE(clusters.Offer(7, good.data(), kClusterBytes));
    EXPECT_FALSE(clusters.Offer(7, nullptr, kClusterBytes));
}

TEST(DirectoryClustersTest, ListingEndsAtTheFirstImplausibleEntry) {
    struct Case {
        const char* what;
        DirEntry stop;
        bool laterKept;
    };
    DirEntry control = fileEntry("BAD     TXT", 31, 1);
    control[2] = 0x01;
    // clang-format off
    const Case cases[] = {
        {"end marker", DirEntry{}, false},
        {"control character in the name", control, false},
        {"forbidden character", fileEntry("BA*     TXT", 31, 1), false},
        {"attribute above 0x3F", FatImageBuilder::shortEntry("BAD     TXT", 0x80, 31, 1), false},
        // Entries naming clusters outside the volume are passed over, not taken for garbage.
        {"first cluster past the volume", fileEntry("FAR     TXT", kClusterLimit, 1), true},
        {"first cluster 1", fileEntry("ONE     TXT", 1, 1), true},
        {"folder past the volume", folderEntry("FAR", 0x10000), true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirCluster dir(3, 0);
        dir.add(fileEntry("BEFORE  TXT", 30, 1)).add(c.stop).add(fileEntry("AFTER   TXT", 32, 1));
        DirectoryClusters clusters(kClusterLimit);
        ASSERT_TRUE(dir.offerTo(clusters));
        clusters.Finish();
        EXPECT_NE(clusters.NameFor(30, 1), nullptr);
        EXPECT_EQ(clusters.NameFor(32, 1) != nullptr, c.laterKept);
        EXPECT_EQ(clusters.NameFor(31, 1), nullptr);
        EXPECT_EQ(clusters.NameFor(1, 1), nullptr);
        auto all = clusters.Unclaimed({}, [](std::uint32_t) { return true; });
        EXPECT_EQ(all.size(), c.laterKept ? 2u : 1u);
    }
}

TEST(DirectoryClustersTest, LoopingParentsEndAtTheLowestCluster) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> dirs;    // cluster, ".."
        std::vector<std::pair<std::uint32_t, std::string>> expected;  // directory cluster, its path
    };
    // Each directory D lists a file at cluster 100 + D; a directory whose parent is one of the
    // others is named there "N" followed by its cluster.
    // clang-format off
    const Case cases[] = {
        {"itself", {{5, 5}}, {{5, "\\Folder1"}}},
        {"two", {{6, 5}, {5, 6}}, {{5, "\\N5"}, {6, "\\N5\\N6"}}},
        {"three, a tail into it",
         {{9, 8}, {8, 7}, {7, 6}, {6, 8}},
         {{6, "\\N6"}, {7, "\\N6\\N7"}, {8, "\\N6\\N7\\N8"}, {9, "\\N6\\N7\\N8\\N9"}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DirCluster> dirs;
        for (const auto& [cluster, parent] : c.dirs) {
            dirs.emplace_back(cluster, parent);
        }
        for (auto& d : dirs) {
            d.add(fileEntry("F       TXT", 100 + d.Cluster, 1));
            for (const auto& [cluster, parent] : c.dirs) {
                if (parent == d.Cluster && cluster != d.Cluster) {
                    d.add(folderEntry("N" + std::to_string(cluster), cluster));
                }
            }
        }
        DirectoryClusters clusters(kClusterLimit);
        for (const auto& d : dirs) {
            ASSERT_TRUE(d.offerTo(clusters));
        }
        clusters.Finish();
        for (const auto& [cluster, path] : c.expected) {
            EXPECT_EQ(pathOf(clusters.NameFor(100 + cluster, 1)), path) << cluster;
        }
    }
}

// 10,000 directories, each the parent of the next; in the second case the first one's ".." names the
// last, so the whole chain is one loop. Finish must neither recurse nor copy a path per level without
// bound: the paths stop growing at the depth bound, and deeper folders share the deepest path.
TEST(DirectoryClustersTest, TenThousandNestedDirectories) {
    constexpr std::uint32_t kDepth = 10000;
    constexpr std::uint32_t kFirst = 2;
    constexpr std::uint32_t kFiles = 20000;  // file of directory k at kFiles + k
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop" : "chain");
        DirectoryClusters clusters(40000);
        // Deepest first, the worst order for a walk that follows parents.
        for (std::uint32_t k = kDepth; k-- > 0;) {
            const std::uint32_t cluster = kFirst + k;
            const std::uint32_t parent = k == 0 ? (loop ? kFirst + kDepth - 1 : 0) : cluster - 1;
            DirCluster d(cluster, parent, 512);
            d.add(fileEntry("F       TXT", kFiles + k, 1));
            const std::uint32_t child = k + 1 < kDepth ? cluster + 1 : (loop ? kFirst : 0);
            if (child != 0) {
                d.add(folderEntry("D" + std::to_string(child), child));
            }
            ASSERT_TRUE(d.offerTo(clusters));
        }
        clusters.Finish();
        EXPECT_EQ(clusters.directoryCount(), kDepth);

        const auto* top = clusters.NameFor(kFiles, 1);
        const auto* deepestFitting = clusters.NameFor(kFiles + kMaxPathDepth - 1, 1);
        const auto* deepest = clusters.NameFor(kFiles + kDepth - 1, 1);
        ASSERT_NE(top, nullptr);
        ASSERT_NE(deepestFitting, nullptr);
        ASSERT_NE(deepest, nullptr);
        EXPECT_EQ(pathOf(top), loop ? "\\D2" : "\\Folder1");
        EXPECT_EQ(levelsOf(pathOf(deepestFitting)), kMaxPathDepth);
        EXPECT_EQ(
            pathOf(clusters.NameFor(kFiles + kMaxPathDepth - 2, 1)).size() + 1 + std::string("D257").size(),
            pathOf(deepestFitting).size());
        EXPECT_EQ(deepest->Folder, deepestFitting->Folder);
        auto all = clusters.Unclaimed({}, [](std::uint32_t) { return true; });
        ASSERT_EQ(all.size(), kDepth);
        for (const auto* e : all) {
            ASSERT_TRUE(e->Folder);
            ASSERT_LE(levelsOf(e->Folder->Path), kMaxPathDepth);
            ASSERT_LE(e->Folder->PathW.size(), kMaxPathLength);
        }
    }
}

TEST(DirectoryClustersTest, PathsStopGrowingAtTheLengthBound) {
    // Folders named with 255 characters under "\Folder1": 16 levels make 8 + 15 * 256 = 3848
    // characters, a 17th would pass 4096, so its files (and those further down) show in the 16th.
    const std::u16string longName(255, u'я');
    DirectoryClusters clusters(kClusterLimit);
    for (std::uint32_t k = 0; k < 20; ++k) {
        DirCluster d(10 + k, k == 0 ? 0 : 9 + k);
        d.add(fileEntry("F       TXT", 100 + k, 1));
        char shortName[12];
        std::snprintf(shortName, sizeof(shortName), "LONG~%-3uDIR", k + 11);
        d.addNamed(longName, folderEntry(shortName, 11 + k));
        ASSERT_TRUE(d.offerTo(clusters));
    }
    clusters.Finish();
    const auto* sixteenth = clusters.NameFor(100 + 15, 1);
    const auto* seventeenth = clusters.NameFor(100 + 16, 1);
    ASSERT_NE(sixteenth, nullptr);
    ASSERT_NE(seventeenth, nullptr);
    // The root folder is "Folder1" (7 characters), then 15 long names.
    EXPECT_EQ(pathWOf(sixteenth).size(), 8u + 15 * 256);
    EXPECT_EQ(pathWOf(seventeenth), pathWOf(sixteenth));
    EXPECT_EQ(pathWOf(clusters.NameFor(100 + 19, 1)), pathWOf(sixteenth));
    EXPECT_LE(pathWOf(sixteenth).size(), kMaxPathLength);
    EXPECT_EQ(pathWOf(sixteenth).substr(pathWOf(sixteenth).size() - 256), u"\\" + longName);
}

TEST(DirectoryClustersTest, BoundsKeepWhatCameFirst) {
    DirectoryClusters::Limits limits;
    limits.MaxDirectories = 2;
    limits.MaxEntries = 3;
    limits.MaxNameUnits = 12;
    limits.MaxPathUnits = 2 * (8 + 12);  // "\Folder1" and "\Folder1\SUB" in both forms, no more
    DirectoryClusters clusters(kClusterLimit, limits);

    DirCluster first(3, 0);
    first.addNamed(u"first name.jpg", fileEntry("FIRSTN~1JPG", 10, 1));  // 14 units: over the budget
    first.addNamed(u"second.jpg", fileEntry("SECOND~1JPG", 11, 1));      // 10 units: kept
    first.add(folderEntry("SUB", 4));
    first.add(fileEntry("FOURTH  JPG", 12, 1));  // past the entry bound
    DirCluster second(4, 3);
    second.add(folderEntry("DEEP", 5));
    DirCluster third(5, 4);
    third.add(fileEntry("THIRD   JPG", 13, 1));
    EXPECT_TRUE(first.offerTo(clusters));
    EXPECT_TRUE(second.offerTo(clusters));
    EXPECT_TRUE(third.offerTo(clusters));  // still a directory, but not kept
    EXPECT_TRUE(first.offerTo(clusters));  // offered again: kept once
    clusters.Finish();
    EXPECT_EQ(clusters.directoryCount(), 2u);
    ASSERT_NE(clusters.NameFor(10, 1), nullptr);
    EXPECT_EQ(clusters.NameFor(10, 1)->LongName, u"FIRSTN~1.JPG");
    EXPECT_EQ(clusters.NameFor(11, 1)->LongName, u"second.jpg");
    EXPECT_EQ(clusters.NameFor(12, 1), nullptr);
    EXPECT_EQ(clusters.NameFor(13, 1), nullptr);
    EXPECT_EQ(clusters.Unclaimed({}, [](std::uint32_t) { return true; }).size(), 2u);

    // The path budget: a third folder would pass it and shares its parent's path.
    DirectoryClusters::Limits pathLimits;
    pathLimits.MaxPathUnits = 2 * (8 + 12);
    DirectoryClusters paths(kClusterLimit, pathLimits);
    DirCluster withFile(4, 3);
    withFile.add(folderEntry("DEEP", 5)).add(fileEntry("IN4     JPG", 14, 1));
    EXPECT_TRUE(first.offerTo(paths));
    EXPECT_TRUE(withFile.offerTo(paths));
    EXPECT_TRUE(third.offerTo(paths));
    paths.Finish();
    EXPECT_EQ(pathOf(paths.NameFor(14, 1)), "\\Folder1\\SUB");
    EXPECT_EQ(pathOf(paths.NameFor(13, 1)), "\\Folder1\\SUB");
}

TEST(DirectoryClustersTest, NothingIsTakenAfterFinish) {
    DirCluster dir(3, 0);
    dir.add(fileEntry("A       JPG", 10, 1));
    DirectoryClusters clusters(kClusterLimit);
    EXPECT_EQ(clusters.NameFor(10, 1), nullptr);  // not before Finish either
    clusters.Finish();
    EXPECT_FALSE(dir.offerTo(clusters));
    EXPECT_EQ(clusters.NameFor(10, 1), nullptr);
}

// Damaged and crafted clusters: sound "." and ".." entries followed by mutated bytes, and wholly
// random clusters, with random parents. Nothing may crash or read outside its cluster (the sanitizer
// build checks that), and what comes out must keep the bounds.
TEST(DirectoryClustersTest, DamagedClustersKeepTheBounds) {
    std::mt19937 generator(20240611);
    auto next = [&](std::uint32_t below) { return static_cast<std::uint32_t>(generator() % below); };
    DirCluster model(3, 0);
    model.addNamed(u"Holiday 2015.jpg", fileEntry("HOLIDA~1JPG", 20, 6000));
    model.addNamed(u"Beach.jpeg", fileEntry("BEACH~1 JPE", 40, 8000), true);
    model.add(folderEntry("100CANON", 4));
    model.add(fileEntry("IMG_0001JPG", 10, 5000));

    DirectoryClusters clusters(600);
    std::set<std::uint32_t> offered;
    for (int round = 0; round < 3000; ++round) {
        const std::uint32_t cluster = 2 + next(590);
        if (!offered.insert(cluster).second) {
            continue;
        }
        const std::uint32_t length = 32 * (1 + next(64)) + (round % 7 == 0 ? next(32) : 0);
        std::vector<std::uint8_t> bytes(length);
        if (round % 5 == 0) {
            for (auto& b : bytes) {
                b = static_cast<std::uint8_t>(generator());
            }
        } else {
            std::copy_n(model.Bytes.begin(), std::min<std::size_t>(length, model.Bytes.size()),
                        bytes.begin());
            if (length >= 64) {
                DirEntry dot = folderEntry(".", cluster);
                DirEntry parent = folderEntry("..", next(4) == 0 ? 0 : 2 + next(598));
                std::copy(dot.begin(), dot.end(), bytes.begin());
                std::copy(parent.begin(), parent.end(), bytes.begin() + 32);
            }
            const std::uint32_t mutations = next(24);
            for (std::uint32_t m = 0; m < mutations; ++m) {
                bytes[64 % length + next(length - 64 % length)] = static_cast<std::uint8_t>(generator());
            }
        }
        clusters.Offer(cluster, bytes.data(), length);
    }
    clusters.Finish();
    EXPECT_GT(clusters.directoryCount(), 100u);

    auto all = clusters.Unclaimed({}, [](std::uint32_t) { return true; });
    EXPECT_FALSE(all.empty());
    std::uint32_t previous = 0;
    for (const auto* e : all) {
        ASSERT_GT(e->FirstCluster, previous);  // ascending, each first cluster once
        previous = e->FirstCluster;
        ASSERT_LT(e->FirstCluster, 600u);
        ASSERT_GE(e->FirstCluster, 2u);
        ASSERT_GT(e->Size, 0u);
        ASSERT_LE(e->LongName.size(), 255u);
        ASSERT_TRUE(e->Folder);
        ASSERT_LE(levelsOf(e->Folder->Path), kMaxPathDepth);
        ASSERT_LE(e->Folder->Path.size(), kMaxPathLength);
        ASSERT_LE(e->Folder->PathW.size(), kMaxPathLength);
        ASSERT_EQ(e->Folder->Path.empty(), false);
        const DirectoryEntryName* named = clusters.NameFor(e->FirstCluster, e->Size);
        ASSERT_NE(named, nullptr);
        ASSERT_EQ(named->FirstCluster, e->FirstCluster);
        ASSERT_EQ(named->Size, e->Size);  // a live entry of that size, if any, else a deleted one
    }
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

// A later cluster of a directory, whose chain is gone: no "." entry, only entries. A long name that
// the directory's first cluster ends with and whose short entry opens the later cluster joins the
// two: the file gets its long name, and the later cluster's files the directory's folder.
TEST(DirectoryClustersTest, LaterClustersOfADirectoryJoinIt) {
    DirCluster pics(5, 0, 256);  // eight slots: ".", "..", three files, then a long name of two parts
    pics.add(fileEntry("A       JPG", 10, 100));
    pics.add(fileEntry("B       JPG", 11, 100));
    pics.add(fileEntry("C       JPG", 12, 100));
    const DirEntry split = fileEntry("D-DEBI~1PPM", 20, 3000);
    const auto parts = FatImageBuilder::longNameEntries(u"d-debian-picture-2019.ppm", split);
    ASSERT_EQ(parts.size(), 2u);
    for (DirEntry part : parts) {
        part[0] = 0xE5;  // deleted, as the short entry is
        pics.add(part);
    }
    ASSERT_EQ(pics.Next, 7u);
    pics.add(fileEntry("E       JPG", 13, 100));
    // The long name's parts must end the cluster: move them to its last two slots.
    std::rotate(pics.Bytes.begin() + 5 * 32, pics.Bytes.begin() + 7 * 32, pics.Bytes.begin() + 8 * 32);

    std::vector<std::uint8_t> later(256, 0);
    const DirEntry first = FatImageBuilder::deleted(split);
    std::copy(first.begin(), first.end(), later.begin());
    const DirEntry other = fileEntry("OTHER   XCF", 30, 4000);
    std::copy(other.begin(), other.end(), later.begin() + 32);
    DirCluster sub(40, 5, 256);

    DirectoryClusters clusters(kClusterLimit);
    EXPECT_TRUE(clusters.OfferLoose(700, later.data(), static_cast<std::uint32_t>(later.size())));
    EXPECT_TRUE(pics.offerTo(clusters));
    EXPECT_TRUE(sub.offerTo(clusters));
    clusters.Finish();
    const DirectoryEntryName* joined = clusters.NameFor(20, 3000);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->LongName, u"d-debian-picture-2019.ppm");
    EXPECT_EQ(joined->Name, "D-DEBI~1");  // the checksum gives the first byte back
    const DirectoryEntryName* a = clusters.NameFor(10, 100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pathOf(joined), pathOf(a));
    EXPECT_EQ(pathOf(clusters.NameFor(30, 4000)), pathOf(a));
    EXPECT_EQ(pathOf(a), "\\Folder1") << "the only numbered folder: the later cluster takes none";
}

TEST(DirectoryClustersTest, LooseClustersNeedEveryEntryPlausible) {
    struct Case {
        const char* what;
        std::vector<DirEntry> entries;
        bool taken;
    };
    DirEntry label = FatImageBuilder::shortEntry("CARD       ", kVolumeLabel, 0, 0);
    DirEntry outside = fileEntry("FAR     JPG", 5000, 10);
    DirEntry control = fileEntry("BAD     JPG", 10, 10);
    control[3] = 0x01;
    DirEntry dot = folderEntry(".", 9);
    const Case cases[] = {
        {"files, then the end marker",
         {fileEntry("IMG_0001JPG", 10, 10), fileEntry("IMG_0002JPG", 11, 10)},
         true},
        {"a deleted file only", {FatImageBuilder::deleted(fileEntry("IMG_0001JPG", 10, 10))}, true},
        {"a volume label only", {label}, false},
        {"a file outside the volume only", {outside}, false},
        {"a name with a control character after a file", {fileEntry("IMG_0001JPG", 10, 10), control}, false},
        {"a dot entry", {dot}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(512, 0);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            std::copy(c.entries[i].begin(), c.entries[i].end(),
                      bytes.begin() + 32 * static_cast<std::ptrdiff_t>(i));
        }
        DirectoryClusters clusters(kClusterLimit);
        EXPECT_EQ(clusters.OfferLoose(100, bytes.data(), 512), c.taken) << c.what;
    }
    // Text and random bytes are no listing.
    std::string text;
    while (text.size() < 512) {
        text += "The quick brown fox jumps over the lazy dog, 0123456789. ";
    }
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(512);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }
    DirectoryClusters clusters(kClusterLimit);
    EXPECT_FALSE(clusters.OfferLoose(100, reinterpret_cast<const std::uint8_t*>(text.data()), 512));
    EXPECT_FALSE(clusters.OfferLoose(101, noise.data(), 512));
}

}  // namespace
}  // namespace norvex

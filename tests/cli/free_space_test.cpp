// `norvex list --deep --free-only` and `restore --deep --free-only`: the full analysis over the clusters
// the file system leaves free. Small FAT cards with a live photo and a deleted one show the difference;
// a volume whose allocation cannot be read is scanned whole, with a note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::FatImageBuilder;
using test::parseTable;
using test::Record;
using test::runCommand;
using test::shellQuote;

namespace fs = std::filesystem;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;
// What the tool says when it had to scan used clusters too.
const std::string kWholeVolumeNote = "note\tthe volume's allocation could not be read";

std::vector<std::uint8_t> picture(const std::string& name) {
    auto bytes = test::readAll(kFixtures + "/pictures/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

struct Listing {
    int exitCode = -1;
    std::vector<Record> rows;
    std::string err;
};

Listing list(const std::string& options, const std::string& volume) {
    auto r = runCommand(shellQuote(kCli) + " list " + options + " " + shellQuote(volume));
    return {r.exitCode, parseTable(r.out), r.err};
}

std::set<std::string> startClusters(const std::vector<Record>& rows) {
    std::set<std::string> out;
    for (const auto& r : rows)
        out.insert(r.at("start_cluster"));
    return out;
}

// ---------------------------------------------------------------------------------------------------
// A card with a live photo (its clusters in the FAT) and a deleted one (its clusters free again).

struct CardCase {
    const char* name;
    FatImageBuilder::Layout layout;
};

FatImageBuilder::Layout fat12Floppy() {
    FatImageBuilder::Layout l;
    l.fatType = 12;
    l.sectorsPerCluster = 1;
    l.rootEntries = 224;
    l.sectorsPerFat = 9;
    l.totalSectors = 2880;
    return l;
}

void PrintTo(const CardCase& c, std::ostream* os) {
    *os << c.name;
}

// Cluster counts inside each type's range, so that the FAT type is the one the boot sector names.
const CardCase kCards[] = {
    {"fat12", fat12Floppy()},
    {"fat16", FatImageBuilder::fat16(65536, 4)},
    {"fat32", FatImageBuilder::fat32(140000, 1)},
};

class CardWithLiveAndDeletedPhoto : public ::testing::TestWithParam<CardCase> {
protected:
    // The live photo starts at an odd cluster and the deleted one right after its last, so that a
    // FAT12 entry read from the wrong half of its byte pair or a used run taken one cluster too long
    // shows.
    static constexpr std::uint32_t kLiveCluster = 9;

    void SetUp() override {
        live = picture("jpeg_baseline.jpg");
        deleted = picture("jpeg_progressive.jpg");
        FatImageBuilder card(GetParam().layout);
        const std::uint32_t clusterBytes = card.clusterBytes();
        const auto clustersOf = [clusterBytes](const std::vector<std::uint8_t>& bytes) {
            return static_cast<std::uint32_t>((bytes.size() + clusterBytes - 1) / clusterBytes);
        };
        deletedCluster = kLiveCluster + clustersOf(live);
        card.putBytes(card.clusterOffset(kLiveCluster), live);
        card.setChain(kLiveCluster, clustersOf(live));
        card.putRootEntry(0, FatImageBuilder::shortEntry("LIVE    JPG", 0x20, kLiveCluster,
                                                         static_cast<std::uint32_t>(live.size())));
        // Deleted: the entry marked, the FAT entries cleared, the data left where it was.
        card.putBytes(card.clusterOffset(deletedCluster), deleted);
        card.putRootEntry(
            1, FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                   "GONE    JPG", 0x20, deletedCluster, static_cast<std::uint32_t>(deleted.size()))));
        image = dir.write(std::string(GetParam().name) + ".img", card.bytes()).string();
    }

    test::TempDir dir;
    std::vector<std::uint8_t> live;
    std::vector<std::uint8_t> deleted;
    std::uint32_t deletedCluster = 0;
    std::string image;
};

TEST_P(CardWithLiveAndDeletedPhoto, FreeOnlyListsTheDeletedPhotoAndNotTheLiveOne) {
    const std::string liveAt = std::to_string(kLiveCluster);
    const std::string deletedAt = std::to_string(deletedCluster);

    // The whole card: both photos, each at its own cluster.
    Listing whole = list("--deep", image);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(startClusters(whole.rows), (std::set<std::string>{liveAt, deletedAt}));
    EXPECT_EQ(whole.err.find(kWholeVolumeNote), std::string::npos) << whole.err;

    // The free clusters only: the deleted photo, whole and at the card's own cluster numbers.
    Listing onlyFree = list("--deep --free-only", image);
    ASSERT_EQ(onlyFree.exitCode, 0) << onlyFree.err;
    ASSERT_EQ(onlyFree.rows.size(), 1u)
        << "found at clusters " << testing::PrintToString(startClusters(onlyFree.rows));
    EXPECT_EQ(onlyFree.rows[0].at("start_cluster"), deletedAt);
    EXPECT_EQ(onlyFree.rows[0].at("first_cluster"), deletedAt);
    EXPECT_EQ(onlyFree.rows[0].at("size"), std::to_string(deleted.size()));
    // Named by its deleted entry in the root directory, which the analysis reads as well.
    EXPECT_EQ(onlyFree.rows[0].at("extension"), "JPG");
    EXPECT_TRUE(onlyFree.rows[0].at("long_name").ends_with("ONE.JPG")) << onlyFree.rows[0].at("long_name");
    EXPECT_EQ(onlyFree.err.find(kWholeVolumeNote), std::string::npos) << onlyFree.err;
}

INSTANTIATE_TEST_SUITE_P(FatTypes, CardWithLiveAndDeletedPhoto, ::testing::ValuesIn(kCards),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FreeSpaceRestore, RestoresTheDeletedPhotoByteForByteAndLeavesTheLiveOne) {
    test::TempDir dir;
    const auto live = picture("jpeg_baseline.jpg");
    const auto deleted = picture("jpeg_progressive.jpg");
    FatImageBuilder card(FatImageBuilder::fat16(65536, 4));
    const auto liveClusters =
        static_cast<std::uint32_t>((live.size() + card.clusterBytes() - 1) / card.clusterBytes());
    card.putBytes(card.clusterOffset(5), live);
    card.setChain(5, liveClusters);
    card.putBytes(card.clusterOffset(5 + liveClusters), deleted);
    const std::string image = dir.write("card.img", card.bytes()).string();
    const fs::path out = dir.file("restored");

    auto r = runCommand(shellQuote(kCli) + " restore --free-only --deep " + shellQuote(image) + " " +
                        shellQuote(out.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files[0].filename(), "Unnamed0001.jpg");
    EXPECT_TRUE(test::readAll(files[0]) == deleted) << "the restored photo differs from the deleted one";
}

// ---------------------------------------------------------------------------------------------------
// Volumes whose allocation cannot be read: scanned whole, as without --free-only, and the user is told.

struct WholeVolumeCase {
    const char* name;
    std::string (*make)(const test::TempDir& dir);
};

void PrintTo(const WholeVolumeCase& c, std::ostream* os) {
    *os << c.name;
}

// Two photos in an image with no boot sector at all.
std::string rawPictures(const test::TempDir& dir) {
    std::vector<std::uint8_t> bytes(512 * 1024, 0);
    const auto first = picture("jpeg_baseline.jpg");
    const auto second = picture("jpeg_progressive.jpg");
    std::copy(first.begin(), first.end(), bytes.begin() + 64 * 1024);
    std::copy(second.begin(), second.end(), bytes.begin() + 300 * 1024);
    return dir.write("raw-pictures.img", bytes).string();
}

// A FAT boot sector whose sizes lay out no volume, with pictures behind it.
std::string badBootSector(const test::TempDir& dir) {
    return test::unpack(dir, kFixtures + "/hostile/fat_bad_boot.img.xz", "fat_bad_boot.img");
}

const WholeVolumeCase kWholeVolumes[] = {
    {"raw_pictures", rawPictures},
    {"bad_boot_sector", badBootSector},
};

class UnreadableAllocation : public ::testing::TestWithParam<WholeVolumeCase> {};

TEST_P(UnreadableAllocation, FreeOnlyScansTheWholeVolumeAndSaysSo) {
    test::TempDir dir;
    const std::string image = GetParam().make(dir);

    Listing whole = list("--deep", image);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_GE(whole.rows.size(), 2u);
    EXPECT_EQ(whole.err.find(kWholeVolumeNote), std::string::npos) << whole.err;

    Listing onlyFree = list("--deep --free-only", image);
    ASSERT_EQ(onlyFree.exitCode, 0) << onlyFree.err;
    EXPECT_EQ(onlyFree.rows, whole.rows);
    EXPECT_NE(onlyFree.err.find(kWholeVolumeNote), std::string::npos) << onlyFree.err;
}

INSTANTIATE_TEST_SUITE_P(Volumes, UnreadableAllocation, ::testing::ValuesIn(kWholeVolumes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// --free-only belongs to the full analysis of a volume: anything else is a usage error (exit 2) that
// reads and writes nothing.

struct UsageCase {
    const char* name;
    const char* arguments;  // {image} and {out} stand for the card and an output folder
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.arguments;
}

const UsageCase kUsageErrors[] = {
    {"list_without_deep", "list --free-only {image}"},
    {"restore_without_deep", "restore --free-only {image} {out}"},
    {"restore_without_deep_after_filters", "restore --types jpg {image} {out} --free-only"},
    {"list_with_found_partition", "list --deep --free-only --found-partition 1 {image}"},
    {"restore_with_found_partition", "restore --found-partition 1 --free-only --deep {image} {out}"},
};

class FreeOnlyUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FreeOnlyUsage, IsRefusedWithExitStatusTwo) {
    test::TempDir dir;
    FatImageBuilder card(FatImageBuilder::fat16(65536, 4));
    card.putBytes(card.clusterOffset(5), picture("jpeg_baseline.jpg"));
    const std::string image = dir.write("card.img", card.bytes()).string();
    const fs::path out = dir.file("out");

    std::string arguments = GetParam().arguments;
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"{image}", shellQuote(image)},
                                      {"{out}", shellQuote(out.string())}}) {
        auto at = arguments.find(word);
        if (at != std::string::npos)
            arguments.replace(at, word.size(), value);
    }
    auto r = runCommand(shellQuote(kCli) + " " + arguments);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--free-only"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Arguments, FreeOnlyUsage, ::testing::ValuesIn(kUsageErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex

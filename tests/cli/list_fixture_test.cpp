// `norvex list` and `norvex partitions` on images made by real tools: the committed FAT fixtures and
// the whole-disk FAT32 image of Debian's forensics-samples-vfat.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::readText;
using test::splitTsv;
using test::unpack;

using test::runCommand;
using test::shellQuote;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;
const std::string kForensics = "/usr/share/forensics-samples";

using Listed = std::set<std::tuple<std::string, std::string, std::string>>;  // path, long name, size

Listed listDeleted(const std::string& volume) {
    auto r = runCommand(shellQuote(kCli) + " list " + shellQuote(volume));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto rows = splitTsv(r.out);
    Listed out;
    if (rows.empty()) {
        ADD_FAILURE() << "no output";
        return out;
    }
    EXPECT_EQ(rows[0][0], "index");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].size(), 10u) << "row " << i;
        if (rows[i].size() == 10) {
            out.insert({rows[i][4], rows[i][1], rows[i][3]});
        }
    }
    return out;
}

class FatFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(FatFixture, ListsExactlyTheDeletedFilesOfTheManifest) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/fat/" + GetParam() + ".img.xz", GetParam() + ".img");
    auto manifest = splitTsv(readText(kFixtures + "/fat/" + GetParam() + ".manifest.tsv"));
    ASSERT_GT(manifest.size(), 1u);
    Listed expected;
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        expected.insert({manifest[i][0], manifest[i][1], manifest[i][2]});
    }
    EXPECT_EQ(listDeleted(image), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixture, ::testing::Values("fat12", "fat16", "fat32"));

TEST(ListCommand, VolumesWithoutFatAreRefusedClearly) {
    test::TempDir dir;
    struct Case {
        std::string path;
        std::string message;
    };
    // An exFAT volume whose boot regions both fail their checksums: one byte of the first extended
    // boot sector changed in the main region and in the backup.
    auto exfat = test::readAll(unpack(dir, kFixtures + "/exfat/exfat.img.xz", "exfat.img"));
    ASSERT_GT(exfat.size(), 13u * 512);
    exfat[512 + 100] ^= 0x5A;
    exfat[12 * 512 + 512 + 100] ^= 0x5A;
    const std::vector<Case> cases = {
        {dir.write("exfat-damaged.img", exfat).string(), "holds no FAT12, FAT16, FAT32, exFAT or NTFS"},
        {dir.write("blank.img", std::vector<unsigned char>(65536, 0)).string(),
         "holds no FAT12, FAT16, FAT32, exFAT or NTFS"},
        {dir.file("missing.img").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto r = runCommand(shellQuote(kCli) + " list " + shellQuote(c.path));
        EXPECT_NE(r.exitCode, 0) << c.path;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(ListCommand, UsageErrors) {
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"", "Usage: norvex"},
        {"list", "Usage: norvex"},
        {"frobnicate x.img", "unknown command"},
        {"list --options 9 x.img", "--options takes a number from 0 to 7"},
        {"list a.img b.img", "unexpected argument 'b.img'"},
    };
    for (const auto& c : cases) {
        auto r = runCommand(shellQuote(kCli) + " " + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    auto help = runCommand(shellQuote(kCli) + " --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("PATH@OFFSET"), std::string::npos);
}

// The real whole-disk image: a FAT32 partition at 1 MiB whose folders ending in "2" were deleted.
class ForensicsVfat : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        image = unpack(*dir, kForensics + "/fs.vfat.xz", "fs.vfat");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static test::TempDir* dir;
    static std::string image;
};
test::TempDir* ForensicsVfat::dir = nullptr;
std::string ForensicsVfat::image;

TEST_F(ForensicsVfat, PartitionsShowsTheFat32PartitionAt1MiB) {
    auto r = runCommand(shellQuote(kCli) + " partitions " + shellQuote(image));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = splitTsv(r.out);
    ASSERT_GE(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[1][2], "1048576");
    EXPECT_NE(rows[1][4].find("FAT32"), std::string::npos) << rows[1][4];
    EXPECT_EQ(rows[1].back(), image + "@1048576");
}

TEST_F(ForensicsVfat, ListsTheDeletedFoldersAndTheirFiles) {
    // pic2 needed two directory clusters, and the second does not follow the first on the disk. Once
    // the folder's FAT chain was freed nothing links the two, so its last two files cannot be reached
    // through the folder. The search finds that second cluster among the free ones by its entries,
    // and ties it to pic2 through the long name of d-debian.ppm, which begins at the end of pic2's
    // first cluster and ends in the second.
    Listed listed = listDeleted(image + "@1048576");
    std::size_t expected = 0;
    for (const std::string folder : {"pic2", "audio2", "movie2", "text2"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(kForensics + "/original-files/" + folder)) {
            std::string name = entry.path().filename().string();
            std::string size = std::to_string(std::filesystem::file_size(entry.path()));
            // The deleted folder kept its long name; the file's long name and size survive.
            EXPECT_EQ(listed.count({"\\" + folder, name, size}), 1u)
                << folder << "/" << name << " (" << size << " bytes) not listed";
            ++expected;
        }
    }
    EXPECT_EQ(expected, 18u);
    EXPECT_EQ(listed.size(), expected);  // and nothing else: the live folders hold no deleted entries
}

}  // namespace
}  // namespace norvex

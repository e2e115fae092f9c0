// `norvex list` and `norvex restore` against crafted NTFS images (tests/fixtures/hostile, made by
// make_hostile_ntfs.py) and against destinations that fail: full, read-only, not UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::shellQuote;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;

std::string image(const test::TempDir& dir, const std::string& name) {
    return test::unpack(dir, kFixtures + "/hostile/" + name + ".img.xz", name + ".img");
}

// long name -> listed sizes, one per listed line.
std::map<std::string, std::vector<std::uint64_t>> listed(const std::string& out) {
    std::map<std::string, std::vector<std::uint64_t>> names;
    for (const auto& row : test::parseTable(out)) {
        names[row.at("long_name")].push_back(std::stoull(row.at("size")));
    }
    return names;
}

// Every regular file below `root`, by its path relative to it.
std::map<std::string, std::uint64_t> restoredFiles(const fs::path& root) {
    std::map<std::string, std::uint64_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = entry.file_size();
        }
    }
    return files;
}

std::size_t countLines(const std::string& text, const std::string& prefix) {
    std::size_t n = 0;
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            ++n;
        }
        at += prefix.size();
    }
    return n;
}

struct ListCase {
    const char* image;
    std::map<std::string, std::vector<std::uint64_t>> files;  // each listed once, with its size
    const char* note;                                         // expected on standard error, or ""
};

class HostileList : public ::testing::TestWithParam<ListCase> {};

TEST_P(HostileList, EachDeletedRecordOnceAtASizeItsRunsCanHold) {
    const ListCase& c = GetParam();
    test::TempDir dir;
    auto result = runCommand(shellQuote(kCli) + " list " + shellQuote(image(dir, c.image)));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(listed(result.out), c.files) << result.out;
    if (*c.note != '\0') {
        EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
    }
}

const std::string kCutName = "cut.bin";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Images, HostileList, ::testing::Values(
    // 503 MB stated through runs that repeat its own clusters: only its first run is believed.
    ListCase{"ntfs_overlap", {{"README.TXT", {16384}}, {"good.txt", {300}}}, ""},
    // The MFT's run list repeats the volume 60 times; extension records name photo.jpg as base.
    ListCase{"ntfs_mft_repeat", {{"photo.jpg", {9000}}, {"notes.txt", {200}}}, ""},
    // Cut in record 31: its data attribute is gone; record 32 is not in the image at all.
    ListCase{"ntfs_cut", {{"before.txt", {6000}}, {kCutName, {0}}},
             "note\tthe image ends at byte 2100736, before the end of its MFT"}),
    [](const auto& info) { return std::string(info.param.image); });
// clang-format on

TEST(HostileRestore, OverlappingRunsRestoreEachClusterOnceAndFail) {
    test::TempDir dir;
    fs::path out = dir.file("out");
    auto result = runCommand(shellQuote(kCli) + " restore " + shellQuote(image(dir, "ntfs_overlap")) + " " +
                             shellQuote(out));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(countLines(result.err, "failed\t"), 1u) << result.err;
    EXPECT_NE(result.err.find("failed\t" + (out / "README.TXT").string() + "\t"), std::string::npos)
        << result.err;
    std::map<std::string, std::uint64_t> expected = {{"README.TXT", 16384}, {"good.txt", 300}};
    EXPECT_EQ(restoredFiles(out), expected);
    std::vector<unsigned char> head = test::readAll(out / "README.TXT");
    EXPECT_EQ(std::string(head.begin(), head.begin() + 13), "README.TXT#0\n");
}

TEST(HostileRestore, RepeatedMftRunsRestoreEachFileOnce) {
    test::TempDir dir;
    fs::path out = dir.file("out");
    auto result = runCommand(shellQuote(kCli) + " restore " + shellQuote(image(dir, "ntfs_mft_repeat")) +
                             " " + shellQuote(out));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::uint64_t> expected = {{"photo.jpg", 9000}, {"notes.txt", 200}};
    EXPECT_EQ(restoredFiles(out), expected);
}

TEST(HostileRestore, CutMftRecordFailsAndTheRestGoesOn) {
    test::TempDir dir;
    fs::path out = dir.file("out");
    auto result = runCommand(shellQuote(kCli) + " restore " + shellQuote(image(dir, "ntfs_cut")) + " " +
                             shellQuote(out));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("note\tthe image ends at byte 2100736"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("failed\t" + (out / kCutName).string() + "\t"), std::string::npos)
        << result.err;
    EXPECT_EQ(restoredFiles(out).at("before.txt"), 6000u);
    EXPECT_NE(result.out.find("restored 1 files, 6000 bytes"), std::string::npos) << result.out;
}

// Folder paths the system cannot take whole are folded under a hash-named folder, and said so.
TEST(HostileRestore, LongFolderLevelsAreShortenedAndStillRestored) {
    test::TempDir dir;
    fs::path out = dir.file("out");
    auto result = runCommand(shellQuote(kCli) + " restore " + shellQuote(image(dir, "ntfs_long_levels")) +
                             " " + shellQuote(out));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(countLines(result.err, "shortened\t"), 1u) << result.err;
    auto files = restoredFiles(out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("top.txt"), 100u);
    bool bottom = false;
    for (const auto& [path, size] : files) {
        EXPECT_LT((out / path).string().size(), 4096u) << path;
        if (fs::path(path).filename() == "bottom.txt") {
            bottom = true;
            EXPECT_EQ(size, 500u);
            EXPECT_NE(path.find("/deep-"), std::string::npos) << path;
            EXPECT_NE(result.err.find((out / path).string()), std::string::npos) << result.err;
        }
    }
    EXPECT_TRUE(bottom);
}

// A file and a folder with the same 255-byte name, and 200 files with another: each gets a name of
// its own within 255 bytes.
TEST(HostileRestore, SameLongNamesEachGetTheirOwnName) {
    test::TempDir dir;
    fs::path out = dir.file("out");
    auto result = runCommand("timeout 60 " + shellQuote(kCli) + " restore " +
                             shellQuote(image(dir, "ntfs_same_names")) + " " + shellQuote(out));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto files = restoredFiles(out);
    EXPECT_EQ(files.size(), 202u);
    std::set<std::string> many;
    std::size_t inside = 0;
    for (const auto& [path, size] : files) {
        fs::path p(path);
        EXPECT_LE(p.filename().string().size(), 255u) << path;
        if (p.filename() == "inside.txt") {
            ++inside;
            EXPECT_EQ(p.parent_path().string(), std::string(249, 'S') + "_1.txt");
        } else if (p.extension() == ".jpg") {
            many.insert(p.filename().string());
        }
    }
    EXPECT_EQ(inside, 1u);
    EXPECT_EQ(many.size(), 200u);
    EXPECT_EQ(files.count(std::string(251, 'S') + ".txt"), 1u);
    EXPECT_EQ(files.count(std::string(247, 'M') + "_199.jpg"), 1u);
}

// Destinations that fail. The sound NTFS image of tests/fixtures/ntfs is restored into them.
class FailingDestination : public ::testing::Test {
protected:
    void SetUp() override {
        Image = test::unpack(Dir, kFixtures + "/ntfs/ntfs.img.xz", "ntfs.img");
        auto list = runCommand(shellQuote(kCli) + " list " + shellQuote(Image));
        ASSERT_EQ(list.exitCode, 0) << list.err;
        for (const auto& row : test::parseTable(list.out)) {
            Sizes[row.at("long_name")] = std::stoull(row.at("size"));
        }
        ASSERT_GT(Sizes.size(), 5u);
    }
    void TearDown() override {
        for (auto it = Mounts.rbegin(); it != Mounts.rend(); ++it) {
            runCommand("umount " + shellQuote(*it));
        }
    }
    bool mount(const std::string& arguments, const fs::path& at) {
        if (runCommand("mount " + arguments + " " + shellQuote(at)).exitCode != 0) {
            return false;
        }
        Mounts.push_back(at.string());
        return true;
    }
    // Every failed line names a file that holds less than its listed size; every other file holds
    // exactly its listed size.
    void expectTrueLengths(const fs::path& out, const std::string& err) {
        std::set<std::string> failed;
        std::size_t at = 0;
        while ((at = err.find("failed\t", at)) != std::string::npos) {
            at += 7;
            failed.insert(err.substr(at, err.find('\t', at) - at));
        }
        for (const auto& [path, size] : restoredFiles(out)) {
            std::string name = fs::path(path).filename().string();
            ASSERT_EQ(Sizes.count(name), 1u) << name;
            if (failed.count((out / path).string()) != 0) {
                EXPECT_LT(size, Sizes[name]) << path << " failed but has its full length";
            } else {
                EXPECT_EQ(size, Sizes[name]) << path;
            }
        }
    }

    test::TempDir Dir;
    std::string Image;
    std::map<std::string, std::uint64_t> Sizes;
    std::vector<std::string> Mounts;
};

TEST_F(FailingDestination, FullDestinationLeavesTrueLengths) {
    fs::path out = Dir.file("full");
    fs::create_directories(out);
    std::string restore = shellQuote(kCli) + " restore " + shellQuote(Image) + " " + shellQuote(out / "x");
    // A small file system that fills up; without root, a file-size limit makes writes fail the same
    // way (EFBIG), with the signal it would send ignored.
    if (geteuid() != 0 || !mount("-t tmpfs -o size=1m tmpfs", out)) {
        restore = "sh -c " + shellQuote("trap '' XFSZ; ulimit -f 1024; exec " + restore);
    }
    auto result = runCommand(restore);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_GE(countLines(result.err, "failed\t"), 2u) << result.err;
    expectTrueLengths(out / "x", result.err);
}

TEST_F(FailingDestination, ReadOnlyDestinationFailsEveryFile) {
    fs::path out = Dir.file("readonly");
    fs::create_directories(out);
    if (geteuid() == 0) {
        if (!mount("--bind " + shellQuote(out), out) ||
            runCommand("mount -o remount,ro,bind " + shellQuote(out)).exitCode != 0) {
            GTEST_SKIP() << "running as root, and a read-only bind mount could not be made";
        }
    } else {
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto result = runCommand(shellQuote(kCli) + " restore " + shellQuote(Image) + " " + shellQuote(out));
    if (geteuid() != 0) {
        fs::permissions(out, fs::perms::owner_all);
    }
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(countLines(result.err, "failed\t"), Sizes.size()) << result.err;
    EXPECT_TRUE(restoredFiles(out).empty());
}

TEST_F(FailingDestination, NonUtf8DestinationIsRefusedNotReplaced) {
    fs::path parent = Dir.file(std::string("a\xFF") + "b");
    auto result =
        runCommand(shellQuote(kCli) + " restore " + shellQuote(Image) + " " + shellQuote(parent / "out"));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("not UTF-8"), std::string::npos) << result.err;
    // Neither the named folder nor the one its name would turn into holds anything.
    EXPECT_FALSE(fs::exists(parent));
    EXPECT_FALSE(
        fs::exists(Dir.file("a\xEF\xBF\xBD"
                            "b")));
}

}  // namespace
}  // namespace norvex

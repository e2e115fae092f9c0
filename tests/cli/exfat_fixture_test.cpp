// `norvex list` and `norvex restore` on exFAT volumes: the committed image, a 9 GiB sparse image with
// files above 4 GiB that the fixture script builds at test time, and the whole-disk image of Debian's
// forensics-samples-exfat. The Sleuth Kit is the referee: fls for what is deleted, icat and
// tsk_recover for the bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

namespace fs = std::filesystem;
using test::parseTable;
using test::readText;
using test::Record;
using test::runCommand;
using test::shellQuote;
using test::unpack;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;
const std::string kForensics = "/usr/share/forensics-samples";

// The recoverability each manifest state must be listed with.
const std::map<std::string, std::string> kCodes = {
    {"live", "4"}, {"intact", "1"}, {"guessed", "2"}, {"overwritten", "3"}, {"unreliable", "3"},
};

std::vector<Record> list(const std::string& volume) {
    auto r = runCommand(shellQuote(kCli) + " list " + shellQuote(volume));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return parseTable(r.out);
}

// "Фото\2015" -> "Фото/2015/"; "" -> ""
std::string slashFolder(const std::string& backslashPath) {
    std::string out;
    for (char c : backslashPath.substr(backslashPath.empty() ? 0 : 1)) {
        out.push_back(c == '\\' ? '/' : c);
    }
    return out.empty() ? out : out + "/";
}

std::string sha256OfPrefix(const fs::path& file, std::uint64_t bytes) {
    return runCommand("head -c " + std::to_string(bytes) + " " + shellQuote(file.string()) + " | sha256sum")
        .out.substr(0, 64);
}

// True when every byte from `from` on reads as zero. Only the parts the file system stores are read:
// a hole is zeros by definition, so a sparse restore of a file of several GiB is checked quickly.
bool zerosFrom(const fs::path& file, std::uint64_t from) {
    int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    std::vector<char> buffer(1 << 16);
    bool zeros = true;
    off_t at = static_cast<off_t>(from);
    while (zeros && at < end) {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            break;  // only a hole is left
        }
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        for (off_t p = data; zeros && p < hole;) {
            ssize_t got = ::pread(fd, buffer.data(), std::min<off_t>(buffer.size(), hole - p), p);
            if (got <= 0) {
                zeros = false;
                break;
            }
            for (ssize_t i = 0; i < got; ++i) {
                zeros = zeros && buffer[i] == 0;
            }
            p += got;
        }
        at = hole;
    }
    ::close(fd);
    return zeros;
}

// What fls lists as deleted files, "folder/name", without the orphans it finds outside the tree.
std::set<std::string> flsDeleted(const std::string& args) {
    auto r = runCommand("fls -r -p -d -F " + args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        auto tab = line.find('\t');
        if (tab == std::string::npos || line.find("$OrphanFiles/") != std::string::npos) {
            continue;
        }
        out.insert(line.substr(tab + 1));
    }
    return out;
}

// What norvex lists as deleted (every recoverability but 4), "folder/name".
std::set<std::string> norvexDeleted(const std::vector<Record>& rows) {
    std::set<std::string> out;
    for (const auto& row : rows) {
        if (row.at("recoverability") != "4") {
            out.insert(slashFolder(row.at("path")) + row.at("long_name"));
        }
    }
    return out;
}

// Checks `norvex list` and `norvex restore` against a manifest of the fixture script.
void checkAgainstManifest(const std::string& image, const std::string& manifestPath, const fs::path& out) {
    auto manifest = parseTable(readText(manifestPath));
    ASSERT_FALSE(manifest.empty());
    using Row = std::tuple<std::string, std::string, std::string, std::string>;  // path, name, size, code
    std::set<Row> expected;
    for (const auto& m : manifest) {
        expected.insert({m.at("path"), m.at("long_name"), m.at("size"), kCodes.at(m.at("state"))});
    }
    std::set<Row> listed;
    for (const auto& row : list(image)) {
        listed.insert({row.at("path"), row.at("long_name"), row.at("size"), row.at("recoverability")});
    }
    EXPECT_EQ(listed, expected);

    auto r = runCommand(shellQuote(kCli) + " restore " + shellQuote(image) + " " + shellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("restored " + std::to_string(manifest.size()) + " files"), std::string::npos)
        << r.out;
    for (const auto& m : manifest) {
        const fs::path file = out / (slashFolder(m.at("path")) + m.at("long_name"));
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(std::to_string(fs::file_size(file)), m.at("size")) << file;
        const std::string state = m.at("state");
        if (state == "live" || state == "intact") {
            const std::uint64_t valid = std::stoull(m.at("valid_size"));
            EXPECT_EQ(sha256OfPrefix(file, valid), m.at("sha256")) << file;
            EXPECT_TRUE(zerosFrom(file, valid)) << file << ": bytes after the valid length are not zeros";
        } else if (state == "guessed" || state == "overwritten") {
            EXPECT_NE(sha256OfPrefix(file, std::stoull(m.at("valid_size"))), m.at("sha256"))
                << file << " (" << state << ") came back whole: the fixture no longer tests that state";
        }
    }
}

TEST(ExfatFixture, ListsAndRestoresTheManifest) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/exfat/exfat.img.xz", "exfat.img");
    checkAgainstManifest(image, kFixtures + "/exfat/exfat.manifest.tsv", dir.file("restored"));
}

TEST(ExfatFixture, DeletedFilesAreTheOnesTheSleuthKitSeesDeleted) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/exfat/exfat.img.xz", "exfat.img");
    const auto deleted = flsDeleted(shellQuote(image));
    EXPECT_EQ(deleted.size(), 9u);
    EXPECT_EQ(norvexDeleted(list(image)), deleted);
}

// The bytes icat gives for a deleted file are what norvex restores, wherever the referee gets the
// file whole (it reads a deleted fragmented file as contiguous, so it misses the one whose chain
// the FAT kept). Only the valid bytes are compared: icat hands out what lies on the disk after them,
// where a restore gives zeros.
TEST(ExfatFixture, RestoresWhatIcatRestores) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/exfat/exfat.img.xz", "exfat.img");
    fs::path out = dir.file("restored");
    runCommand(shellQuote(kCli) + " restore " + shellQuote(image) + " " + shellQuote(out.string()));
    auto manifest = parseTable(readText(kFixtures + "/exfat/exfat.manifest.tsv"));
    auto fls = runCommand("fls -r -p -d -F " + shellQuote(image)).out;
    int compared = 0;
    std::istringstream in(fls);
    for (std::string line; std::getline(in, line);) {
        auto star = line.find("* ");
        auto colon = line.find(':');
        auto tab = line.find('\t');
        if (star == std::string::npos || colon == std::string::npos || tab == std::string::npos) {
            continue;
        }
        const std::string inode = line.substr(star + 2, colon - star - 2);
        const std::string name = line.substr(tab + 1);
        for (const auto& m : manifest) {
            if (slashFolder(m.at("path")) + m.at("long_name") != name || m.at("state") != "intact") {
                continue;
            }
            fs::path theirs = dir.file("icat-" + inode);
            runCommand("icat " + shellQuote(image) + " " + inode + " > " + shellQuote(theirs.string()));
            if (sha256OfPrefix(theirs, std::stoull(m.at("valid_size"))) != m.at("sha256")) {
                continue;  // the referee did not get this one whole
            }
            ++compared;
            EXPECT_EQ(runCommand("cmp -s -n " + m.at("valid_size") + " " + shellQuote(theirs.string()) + " " +
                                 shellQuote((out / name).string()))
                          .exitCode,
                      0)
                << name;
        }
    }
    EXPECT_GE(compared, 5);
}

// A 9 GiB volume made at test time (sparse, a few MiB on disk) with files above 4 GiB: a live
// recording with 3 MiB written, a deleted one, and a deleted photo more than 8 GiB into the volume.
TEST(ExfatFixture, FilesAboveFourGiB) {
    test::TempDir dir;
    auto made = runCommand("bash " + shellQuote(kFixtures + "/make_exfat_image.sh") + " --large " +
                           shellQuote(dir.path().string()));
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string image = dir.file("exfat-large.img").string();
    checkAgainstManifest(image, dir.file("exfat-large.manifest.tsv").string(), dir.file("restored"));
    // fls reads the whole bitmap of the 9 GiB volume: it is asked once.
    auto fls = runCommand("fls -r -p -d -F " + shellQuote(image));
    ASSERT_EQ(fls.exitCode, 0) << fls.err;
    std::set<std::string> deleted;
    std::string farInode;
    std::istringstream in(fls.out);
    for (std::string line; std::getline(in, line);) {
        auto tab = line.find('\t');
        if (tab == std::string::npos || line.find("$OrphanFiles/") != std::string::npos) {
            continue;
        }
        deleted.insert(line.substr(tab + 1));
        if (line.substr(tab + 1) == "далеко.jpg") {
            farInode = line.substr(line.find("* ") + 2, line.find(':') - line.find("* ") - 2);
        }
    }
    EXPECT_EQ(norvexDeleted(list(image)), deleted);
    ASSERT_FALSE(farInode.empty());
    auto icat = runCommand("icat " + shellQuote(image) + " " + farInode + " | cmp -s - " +
                           shellQuote(dir.file("restored/далеко.jpg").string()));
    EXPECT_EQ(icat.exitCode, 0) << "the photo 8 GiB into the volume differs from what icat reads";
}

// The real whole-disk image: an exFAT volume at 1 MiB whose folders ending in "2" were deleted.
class ForensicsExfat : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        image = unpack(*dir, kForensics + "/fs.exfat.xz", "fs.exfat");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static test::TempDir* dir;
    static std::string image;
};
test::TempDir* ForensicsExfat::dir = nullptr;
std::string ForensicsExfat::image;

TEST_F(ForensicsExfat, ListsLiveAndDeletedFilesWithTheirFolders) {
    using Listed =
        std::set<std::tuple<std::string, std::string, std::string, bool>>;  // folder, name, size, deleted
    Listed expected;
    for (const auto& folder : fs::directory_iterator(kForensics + "/original-files")) {
        const std::string name = folder.path().filename().string();
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            expected.insert({"\\" + name, entry.path().filename().string(),
                             std::to_string(fs::file_size(entry.path())), name.back() == '2'});
        }
    }
    Listed listed;
    for (const auto& row : list(image + "@1048576")) {
        listed.insert({row.at("path"), row.at("long_name"), row.at("size"), row.at("recoverability") != "4"});
        if (row.at("recoverability") != "4") {
            EXPECT_EQ(row.at("recoverability"), "1") << row.at("long_name") << ": nothing was written after";
        }
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(norvexDeleted(list(image + "@1048576")), flsDeleted("-o 2048 " + shellQuote(image)));
}

TEST_F(ForensicsExfat, RestoresByteForByteEveryFileTheRefereeRestores) {
    fs::path ours = dir->file("norvex");
    fs::path theirs = dir->file("tsk");
    auto r = runCommand(shellQuote(kCli) + " restore " + shellQuote(image + "@1048576") + " " +
                        shellQuote(ours.string()));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto t = runCommand("tsk_recover -o 2048 " + shellQuote(image) + " " + shellQuote(theirs.string()));
    ASSERT_EQ(t.exitCode, 0) << t.err;
    int referee = 0;
    int identical = 0;
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::path relative = fs::relative(entry.path(), theirs);
        const fs::path original = fs::path(kForensics) / "original-files" / relative;
        ++referee;
        const bool same = runCommand("cmp -s " + shellQuote(entry.path().string()) + " " +
                                     shellQuote((ours / relative).string()))
                              .exitCode == 0;
        EXPECT_TRUE(same) << relative << ": tsk_recover and norvex restore differ";
        if (fs::exists(original) && runCommand("cmp -s " + shellQuote(original.string()) + " " +
                                               shellQuote((ours / relative).string()))
                                            .exitCode == 0) {
            ++identical;
        }
    }
    RecordProperty("tsk_recover_files", referee);
    RecordProperty("norvex_identical_to_originals", identical);
    EXPECT_EQ(referee, 18);
    // The package's PNG originals were recompressed after the image was made; every other deleted file
    // comes back as the original.
    EXPECT_GE(identical, 17);
}

}  // namespace
}  // namespace norvex

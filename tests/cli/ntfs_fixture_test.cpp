// `norvex list` and `norvex restore` on NTFS volumes: the committed images made with mkntfs and
// ntfs-3g, and the whole-disk image of Debian's forensics-samples-ntfs checked against tsk_recover.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::readText;
using test::unpack;

namespace fs = std::filesystem;
using test::runCommand;
using test::shellQuote;

// kCli and kFixtures come from the build's NORVEX_CLI_PATH and NORVEX_FIXTURES_DIR. kForensics is
// where fs.ntfs.xz and the original-files/<folder> trees are read from.
const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;
const std::string kForensics = "/usr/share/forensics-samples";

using Row = std::map<std::string, std::string>;

// A tab-separated table, its rows looked up by the header's column names.
std::vector<Row> parseTable(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        lines.push_back(fields);
    }
    std::vector<Row> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A short row still becomes a Row with only the columns it has, and extra fields are
        // dropped. If the header repeats a name, the later column's value wins.
        EXPECT_EQ(lines[i].size(), lines[0].size()) << "row " << i;
        Row r;
        for (std::size_t k = 0; k < lines[0].size() && k < lines[i].size(); ++k) {
            r[lines[0][k]] = lines[i][k];
        }
        rows.push_back(r);
    }
    return rows;
}

std::string sha256(const fs::path& file) {
    // sha256sum prints the 64 hex digits first, so the prefix is the digest. A failed command
    // leaves out empty, and the result is an empty string that matches no manifest hash.
    return runCommand("sha256sum " + shellQuote(file.string())).out.substr(0, 64);
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    // cmp -s exits 0 only when both files exist and hold the same bytes, so a missing file counts
    // as different.
    return runCommand("cmp -s " + shellQuote(a.string()) + " " + shellQuote(b.string())).exitCode == 0;
}

// "Фото\2015" -> out/Фото/2015
fs::path folderOf(const fs::path& out, const std::string& backslashPath) {
    fs::path folder = out;
    std::size_t start = 0;
    // Empty parts are skipped, so leading, doubled or trailing backslashes add nothing. For
    // "\Фото\2015" the parts "", "Фото" and "2015" give out/Фото/2015; "" or "\" gives out itself.
    while (start <= backslashPath.size()) {
        auto slash = backslashPath.find('\\', start);
        std::string part =
            backslashPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty())
            folder /= part;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return folder;
}

// path, long name, size, recoverability
using Listed = std::set<std::tuple<std::string, std::string, std::string, std::string>>;

Listed list(const std::string& volume) {
    // Being a set, the result ignores row order and folds duplicate rows together. row.at throws
    // if the output lacks one of the four columns.
    auto r = runCommand(shellQuote(kCli) + " list " + shellQuote(volume));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Listed out;
    for (const auto& row : parseTable(r.out)) {
        out.insert({row.at("path"), row.at("long_name"), row.at("size"), row.at("recoverability")});
    }
    return out;
}

// The recoverability a manifest state must be listed with: 3 when a live file has taken clusters of
// the deleted one since, 1 otherwise (also for the files a later file overwrote that was deleted in
// turn: $Bitmap has their clusters free again).
std::string recoverabilityOf(const std::string& state) {
    // Any state other than exactly "reused" maps to "1", e.g. "intact" gives "1".
    return state == "reused" ? "3" : "1";
}

// The referee's view of MFT record `record` of the volume `sectors` sectors into `image`: 3 when
// $Bitmap has one of the clusters istat lists for its unnamed data in use (as blkls reads it), 1
// otherwise. `allocated` is blkls's list of the clusters in use.
std::string refereeRecoverability(const std::string& image, int sectors, const std::string& record,
                                  const std::set<std::string>& allocated) {
    // -o takes the volume's offset in sectors, not bytes.
    auto r = runCommand("istat -o " + std::to_string(sectors) + " " + shellQuote(image) + " " + record);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    bool inData = false;
    while (std::getline(in, line)) {
        // Each "Type: " line starts a new attribute. Only the unnamed, non-resident $DATA
        // attribute turns inData on; every other attribute turns it off.
        if (line.rfind("Type: ", 0) == 0) {
            inData = line.rfind("Type: $DATA (128-", 0) == 0 && line.find("Name: N/A") != std::string::npos &&
                     line.find("Non-Resident") != std::string::npos;
            continue;
        }
        // Under that header istat lists run clusters on lines of digits and spaces. The first line
        // holding anything else ends the list.
        if (!inData || line.find_first_not_of("0123456789 ") != std::string::npos) {
            inData = false;
            continue;
        }
        std::istringstream clusters(line);
        std::string cluster;
        while (clusters >> cluster) {
            // A hole is listed as cluster 0, which no file holds.
            if (cluster != "0" && allocated.count(cluster) != 0) {
                // The first cluster found in blkls's allocated set decides the answer at once. A
                // record without that attribute, or with all its clusters free, gives "1".
                return "3";
            }
        }
    }
    return "1";
}

std::set<std::string> refereeAllocated(const std::string& image, int sectors) {
    // -l -a lists blocks with their allocation flag. Only lines whose part from the first '|' is
    // exactly "|a" count, e.g. "1234|a" adds "1234" and "1234|f" adds nothing. The numbers stay
    // strings because istat prints them in the same decimal form.
    auto r = runCommand("blkls -o " + std::to_string(sectors) + " -l -a " + shellQuote(image));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto bar = line.find('|');
        if (bar != std::string::npos && line.substr(bar) == "|a") {
            out.insert(line.substr(0, bar));
        }
    }
    // An empty set would make every record come out as "1", so it fails here rather than quietly
    // agreeing with "1".
    EXPECT_FALSE(out.empty());
    return out;
}

// The parameter is a fixture's base name: <name>.img.xz and <name>.manifest.tsv under
// fixtures/ntfs.
class NtfsImage : public ::testing::TestWithParam<std::string> {};

TEST_P(NtfsImage, ListFindsTheManifestsDeletedFiles) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/ntfs/" + GetParam() + ".img.xz", "volume.img");
    auto manifest = parseTable(readText(kFixtures + "/ntfs/" + GetParam() + ".manifest.tsv"));
    // Without this guard, an empty manifest against an empty listing would pass.
    ASSERT_FALSE(manifest.empty());
    Listed expected;
    for (const auto& m : manifest) {
        expected.insert({m.at("path"), m.at("long_name"), m.at("size"), recoverabilityOf(m.at("state"))});
    }
    // The comparison is set equality, so every manifest file must be listed with exactly these
    // four values and nothing else may be listed.
    EXPECT_EQ(list(image), expected);
}

TEST_P(NtfsImage, RestoreReturnsEveryIntactFileByteForByteInItsFolder) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/ntfs/" + GetParam() + ".img.xz", "volume.img");
    auto manifest = parseTable(readText(kFixtures + "/ntfs/" + GetParam() + ".manifest.tsv"));
    fs::path out = dir.file("restored");
    auto r = runCommand(shellQuote(kCli) + " restore " + shellQuote(image) + " " + shellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The count equals the manifest's rows, so reused files are written too, not only intact ones.
    EXPECT_NE(r.out.find("restored " + std::to_string(manifest.size()) + " files"), std::string::npos)
        << r.out;
    int intact = 0;
    for (const auto& m : manifest) {
        fs::path file = folderOf(out, m.at("path")) / m.at("long_name");
        ASSERT_TRUE(fs::exists(file)) << file;
        // Size is checked for every file, but contents only for "intact" ones, since a reused
        // file's clusters now hold other data.
        EXPECT_EQ(std::to_string(fs::file_size(file)), m.at("size")) << file;
        if (m.at("state") == "intact") {
            EXPECT_EQ(sha256(file), m.at("sha256")) << file;
            ++intact;
        }
    }
    // This makes sure at least one hash comparison actually ran.
    EXPECT_GT(intact, 0);
}

// The cluster columns of an NTFS file hold its MFT record, the number the manifest gives.
TEST_P(NtfsImage, ListShowsEachFilesMftRecord) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/ntfs/" + GetParam() + ".img.xz", "volume.img");
    auto manifest = parseTable(readText(kFixtures + "/ntfs/" + GetParam() + ".manifest.tsv"));
    auto r = runCommand(shellQuote(kCli) + " list " + shellQuote(image));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The key is (path, long_name); a later row with the same key replaces the earlier one.
    std::map<std::pair<std::string, std::string>, Row> listed;
    for (const auto& row : parseTable(r.out)) {
        listed[{row.at("path"), row.at("long_name")}] = row;
    }
    for (const auto& m : manifest) {
        auto it = listed.find({m.at("path"), m.at("long_name")});
        ASSERT_NE(it, listed.end()) << m.at("long_name");
        EXPECT_EQ(it->second.at("start_cluster"), m.at("record")) << m.at("long_name");
        EXPECT_EQ(it->second.at("first_cluster"), m.at("record")) << m.at("long_name");
    }
}

// ntfs-low has deleted files in records 27 and 29, where Windows puts a volume's first files;
// ntfs-reused deleted photos whose clusters live files took since.
INSTANTIATE_TEST_SUITE_P(Images, NtfsImage,
                         ::testing::Values("ntfs", "ntfs-512", "ntfs-4k", "ntfs-low", "ntfs-reused"));

// The real whole-disk image: an NTFS volume at 1 MiB whose folders ending in "2" were deleted.
class ForensicsNtfs : public ::testing::Test {
protected:
    // It runs once before the suite, so every test reads the same unpacked image. dir and image
    // are static so they live between tests, and dir is deleted only in TearDownTestSuite.
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        image = unpack(*dir, kForensics + "/fs.ntfs.xz", "fs.ntfs");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static test::TempDir* dir;
    static std::string image;
};
test::TempDir* ForensicsNtfs::dir = nullptr;
std::string ForensicsNtfs::image;

// These names are both the folders under original-files and the paths the listing and both
// restores must use.
const char* const kDeletedFolders[] = {"audio2", "movie2", "pic2", "text2"};

TEST_F(ForensicsNtfs, PartitionsShowsTheNtfsPartitionAt1MiB) {
    auto r = runCommand(shellQuote(kCli) + " partitions " + shellQuote(image));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = parseTable(r.out);
    ASSERT_FALSE(rows.empty()) << r.out;
    // 1048576 bytes is 2048 sectors of 512 bytes, the offset that the istat, blkls and tsk_recover
    // calls pass with -o. The volume column gives the "image@offset" form that list and restore
    // accept.
    EXPECT_EQ(rows[0].at("offset"), "1048576");
    EXPECT_EQ(rows[0].at("volume"), image + "@1048576");
}

TEST_F(ForensicsNtfs, ListsEveryDeletedFileWithItsFolder) {
    // Expected is (folder, file name, size) for each original in a deleted folder. A listed path
    // must be the bare folder name, e.g. "pic2".
    std::set<std::tuple<std::string, std::string, std::string>> expected;
    for (const char* folder : kDeletedFolders) {
        for (const auto& entry : fs::directory_iterator(kForensics + "/original-files/" + folder)) {
            expected.insert(
                {folder, entry.path().filename().string(), std::to_string(fs::file_size(entry.path()))});
        }
    }
    std::set<std::tuple<std::string, std::string, std::string>> listed;
    // Recoverability is dropped here; it is checked against The Sleuth Kit separately.
    for (const auto& [path, name, size, recoverability] : list(image + "@1048576")) {
        listed.insert({path, name, size});
    }
    EXPECT_EQ(listed, expected);
}

// Each deleted file's recoverability is what The Sleuth Kit's reading of its runs and of $Bitmap
// gives.
TEST_F(ForensicsNtfs, RecoverabilityAgreesWithTheReferee) {
    // start_cluster holds the file's MFT record, as ListShowsEachFilesMftRecord checks, so it is
    // what istat is given as the record.
    auto r = runCommand(shellQuote(kCli) + " list " + shellQuote(image + "@1048576"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The allocated set is read once and shared by every row's check.
    const std::set<std::string> allocated = refereeAllocated(image, 2048);
    const auto rows = parseTable(r.out);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("recoverability"),
                  refereeRecoverability(image, 2048, row.at("start_cluster"), allocated))
            << row.at("path") << "/" << row.at("long_name");
    }
}

TEST_F(ForensicsNtfs, RestoresByteForByteEveryFileTheRefereeRestores) {
    fs::path ours = dir->file("norvex");
    fs::path theirs = dir->file("tsk");
    auto r = runCommand(shellQuote(kCli) + " restore " + shellQuote(image + "@1048576") + " " +
                        shellQuote(ours.string()));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // tsk_recover reads the same partition by sector offset and writes folder/name, so
    // theirs/relative mirrors ours/relative.
    auto t = runCommand("tsk_recover -o 2048 " + shellQuote(image) + " " + shellQuote(theirs.string()));
    ASSERT_EQ(t.exitCode, 0) << t.err;
    int refereeIdentical = 0;
    int ourIdentical = 0;
    for (const char* folder : kDeletedFolders) {
        for (const auto& entry : fs::directory_iterator(kForensics + "/original-files/" + folder)) {
            fs::path relative = fs::path(folder) / entry.path().filename();
            // A file counts only if it exists and cmp finds it equal to the original.
            bool mine = fs::exists(ours / relative) && sameBytes(ours / relative, entry.path());
            bool referee = fs::exists(theirs / relative) && sameBytes(theirs / relative, entry.path());
            ourIdentical += mine ? 1 : 0;
            refereeIdentical += referee ? 1 : 0;
            // The check is one-way: norvex may get back files tsk_recover does not, but never
            // fewer.
            if (referee) {
                EXPECT_TRUE(mine) << relative
                                  << " comes back byte for byte from tsk_recover but not from norvex";
            }
        }
    }
    // The counts go into the test report's properties for comparison; they are not asserted
    // against each other.
    RecordProperty("tsk_recover_identical", refereeIdentical);
    RecordProperty("norvex_identical", ourIdentical);
    // This guards against the referee producing nothing, which would make the per-file check pass
    // vacuously.
    EXPECT_GT(refereeIdentical, 0);
}

}  // namespace
}  // namespace norvex

// `norvex list --deep` and `norvex restore --deep` on the quick-formatted card of raw+JPEG pairs made
// by tests/fixtures/make_raw_card.sh: every camera raw, HEIC and JPEG that lies whole on the card is
// found at its first cluster and comes back byte-identical; the raw whose preview was overwritten is
// not reported at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::parseTable;
using test::Record;
using test::runCommand;
using test::shellQuote;

namespace fs = std::filesystem;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;

std::string lower(std::string text) {
    // Each byte goes through unsigned char so std::tolower never sees a negative value from a byte
    // above 127; only ASCII letters change, so "CR2" becomes "cr2".
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string extensionOf(const std::string& name) {
    // The last dot wins: "IMG_0001.CR2" gives "CR2", "a.b.jpg" gives "jpg", and a name without a
    // dot gives an empty string.
    auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

class RawCard : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so the card is unpacked and the manifest parsed once and
    // shared by all three tests; the temporary folder is held by pointer so it lasts until
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        image = test::unpack(*dir, kFixtures + "/raw/raw-card.img.xz", "raw-card.img");
        std::ifstream in(kFixtures + "/raw/raw-card.manifest.tsv");
        std::stringstream text;
        text << in.rdbuf();
        manifest = parseTable(text.str());
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // Keeps the manifest rows whose expect column equals the argument, in manifest order; at()
    // throws std::out_of_range when a row has no such column.
    static std::vector<Record> rowsExpected(const std::string& expect) {
        std::vector<Record> out;
        std::copy_if(manifest.begin(), manifest.end(), std::back_inserter(out),
                     [&](const Record& r) { return r.at("expect") == expect; });
        return out;
    }

    static test::TempDir* dir;
    static std::string image;
    static std::vector<Record> manifest;
};
test::TempDir* RawCard::dir = nullptr;
std::string RawCard::image;
std::vector<Record> RawCard::manifest;

TEST_F(RawCard, ManifestCoversEveryCameraFormatAndTheDamage) {
    std::set<std::string> found;
    for (const auto& r : rowsExpected("found"))
        found.insert(r.at("format"));
    // Exactly these fourteen formats must be expected found, so a manifest that drops one fails
    // here rather than letting the list and restore tests pass without it.
    EXPECT_EQ(found, (std::set<std::string>{"cr2", "nef", "arw", "dng", "orf", "rw2", "pef", "raf", "cr3",
                                            "crw", "mrw", "x3f", "heic", "jpg"}));
    std::set<std::string> absent;
    for (const auto& r : rowsExpected("not-found"))
        absent.insert(r.at("format"));
    EXPECT_EQ(absent, (std::set<std::string>{"nef"}));
}

TEST_F(RawCard, ListShowsEveryPhotoAtItsClusterWithTypeExtensionAndSize) {
    auto r = runCommand(shellQuote(kCli) + " list --deep " + shellQuote(image));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Record> listed = parseTable(r.out);
    // A multimap keeps every record reported at a cluster, so two files at one first cluster are
    // caught by the count below; the pointers stay valid because listed outlives the map.
    std::multimap<std::string, const Record*> byCluster;
    for (const auto& record : listed)
        byCluster.emplace(record.at("start_cluster"), &record);

    std::set<std::string> expectedClusters;
    for (const auto& row : rowsExpected("found")) {
        expectedClusters.insert(row.at("first_cluster"));
        ASSERT_EQ(byCluster.count(row.at("first_cluster")), 1u)
            << row.at("name") << ": files recorded at cluster " << row.at("first_cluster");
        const Record& found = *byCluster.find(row.at("first_cluster"))->second;
        EXPECT_EQ(found.at("type"), row.at("type")) << row.at("name");
        // Named by the card's old folder, the extension is the entry's, in upper case.
        EXPECT_EQ(lower(found.at("extension")), row.at("format")) << row.at("name");
        EXPECT_EQ(found.at("size"), row.at("size")) << row.at("name");
        EXPECT_EQ(found.at("recoverability"), "4") << row.at("name");
    }
    for (const auto& row : rowsExpected("not-found")) {
        auto it = byCluster.find(row.at("first_cluster"));
        // The failure message dereferences it; gtest builds that message only when the expectation
        // fails, which is exactly when it points at a record.
        EXPECT_TRUE(it == byCluster.end())
            << row.at("name") << " was reported: " << it->second->at("extension") << ", "
            << it->second->at("size") << " bytes";
    }
    // No picture, raw or photo anywhere else: every one reported is one of the card's files.
    for (const auto& record : listed) {
        const std::string& type = record.at("type");
        // Only records of these three types are checked; records of any other type may sit at any
        // cluster.
        if (type == "1" || type == "20" || type == "21") {
            EXPECT_EQ(expectedClusters.count(record.at("start_cluster")), 1u)
                << "a " << record.at("extension") << " of " << record.at("size") << " bytes at cluster "
                << record.at("start_cluster");
        }
    }
}

TEST_F(RawCard, RestoreReturnsEveryPairByteIdentical) {
    const fs::path outDir = dir->file("restored");
    auto r = runCommand(shellQuote(kCli) + " restore --deep " + shellQuote(image) + " " +
                        shellQuote(outDir.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Running find from inside the output folder makes every path start with "./", which the name
    // pattern expects.
    auto sums = runCommand("cd " + shellQuote(outDir.string()) + " && find . -type f -exec sha256sum {} +");
    ASSERT_EQ(sums.exitCode, 0) << sums.err;
    std::map<std::string, std::string> nameBySha;
    std::istringstream lines(sums.out);
    std::string line;
    // The card's old folders give most files their names back; the rest get generated ones.
    const std::regex named("\\./(Unnamed[0-9]{4}\\.[a-z0-9]+|.+/[A-Z0-9_]{4,8}\\.[A-Z0-9]{3,4})");
    while (std::getline(lines, line)) {
        // A sha256sum line is 64 hex digits, a space, a mode character and then the name, so the
        // name starts at offset 66 and a line of 66 characters or fewer has none.
        ASSERT_GT(line.size(), 66u);
        const std::string name = line.substr(66);
        EXPECT_TRUE(std::regex_match(name, named)) << name;
        // Keyed by digest: when two restored files have the same content, emplace keeps the first
        // name and drops the others.
        nameBySha.emplace(line.substr(0, 64), name);
    }
    std::size_t raws = 0;
    for (const auto& row : rowsExpected("found")) {
        auto it = nameBySha.find(row.at("sha256"));
        ASSERT_TRUE(it != nameBySha.end()) << row.at("name") << " did not come back byte-identical";
        EXPECT_EQ(lower(extensionOf(it->second)), row.at("format")) << row.at("name");
        // Counts the expected files that are not JPEG, HEIC included; the bool adds 0 or 1.
        raws += row.at("format") != "jpg";
    }
    std::size_t restoredRaws = 0;
    for (const auto& [sha, name] : nameBySha) {
        const std::string ext = lower(extensionOf(name));
        // A restored file counts when its extension is not jpg, tif or gif and matches some
        // manifest format, so one raw or HEIC too many or too few makes the totals differ.
        restoredRaws += ext != "jpg" && ext != "tif" && ext != "gif" &&
                        std::any_of(manifest.begin(), manifest.end(),
                                    [&](const Record& m) { return m.at("format") == ext; });
    }
    EXPECT_EQ(restoredRaws, raws);
}

}  // namespace
}  // namespace norvex

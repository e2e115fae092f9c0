// `norvex list --deep` and `norvex restore --deep` on images made by real tools: the quick-formatted
// card of tests/fixtures/make_formatted_card.sh, and the FAT32 partition of Debian's
// forensics-samples-vfat disk. Found pictures are matched to their originals by SHA-256, since the
// full analysis gives them generated names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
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
using test::unpack;

namespace fs = std::filesystem;
using test::runCommand;
using test::shellQuote;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;
const std::string kForensics = "/usr/share/forensics-samples";

// SHA-256 of every regular file directly in `dir`, by file name.
std::map<std::string, std::string> hashFiles(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::is_directory(dir))
        return out;
    auto r = runCommand("cd " + shellQuote(dir.string()) +
                        " && find . -type f -print0 | xargs -0 -r sha256sum --zero");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::size_t start = 0;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\0', start);
        if (end == std::string::npos)
            break;
        std::string line = r.out.substr(start, end - start);
        start = end + 1;
        if (line.size() > 68 && line.compare(64, 4, "  ./") == 0) {
            out[line.substr(68)] = line.substr(0, 64);
        } else {
            ADD_FAILURE() << "unexpected sha256sum line: " << line;
        }
    }
    return out;
}

std::vector<Record> listDeep(const std::string& volume) {
    auto r = runCommand(shellQuote(kCli) + " list --deep " + shellQuote(volume));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return parseTable(r.out);
}

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool isPictureExtension(const std::string& ext) {
    const std::string e = lower(ext);
    return e == "jpg" || e == "tif" || e == "gif";
}

// The extension a found picture of a manifest format gets: both GIF versions are "gif".
std::string extensionOfFormat(const std::string& format) {
    return format == "gif87a" ? "gif" : format;
}

// ---------------------------------------------------------------------------------------------------
// The quick-formatted card (tests/fixtures/deep/formatted-card.*).

class FormattedCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        image = unpack(*dir, kFixtures + "/deep/formatted-card.img.xz", "formatted-card.img");
        std::ifstream in(kFixtures + "/deep/formatted-card.manifest.tsv");
        std::stringstream text;
        text << in.rdbuf();
        manifest = parseTable(text.str());
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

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
test::TempDir* FormattedCard::dir = nullptr;
std::string FormattedCard::image;
std::vector<Record> FormattedCard::manifest;

TEST_F(FormattedCard, ManifestCoversEveryCase) {
    // What the other cases rely on: intact pictures of every format, and each kind of damage.
    std::set<std::string> foundFormats;
    for (const auto& r : rowsExpected("found")) {
        foundFormats.insert(r.at("format"));
        EXPECT_EQ(r.at("contiguous"), "yes") << r.at("name");
    }
    EXPECT_EQ(foundFormats, (std::set<std::string>{"jpg", "tif", "gif", "gif87a"}));
    // Damaged JPEG and GIF, text and random data (one of them behind a JPEG signature).
    std::set<std::string> absentFormats;
    for (const auto& r : rowsExpected("not-found"))
        absentFormats.insert(r.at("format"));
    EXPECT_EQ(absentFormats, (std::set<std::string>{"jpg", "gif", "txt", "bin"}));
    EXPECT_EQ(rowsExpected("found").size() + rowsExpected("not-found").size(), manifest.size());
}

TEST_F(FormattedCard, ListShowsEveryIntactPictureAtItsClusterWithTypeExtensionAndSize) {
    auto listed = listDeep(image);
    std::map<std::string, const Record*> byCluster;
    for (const auto& r : listed) {
        EXPECT_TRUE(byCluster.emplace(r.at("start_cluster"), &r).second)
            << "two files at " << r.at("start_cluster");
    }

    for (const auto& row : rowsExpected("found")) {
        auto it = byCluster.find(row.at("first_cluster"));
        ASSERT_TRUE(it != byCluster.end())
            << row.at("name") << " not found at cluster " << row.at("first_cluster");
        const Record& found = *it->second;
        EXPECT_EQ(found.at("type"), "1") << row.at("name");
        EXPECT_EQ(found.at("size"), row.at("size")) << row.at("name");
        EXPECT_EQ(found.at("first_cluster"), row.at("first_cluster")) << row.at("name");
        EXPECT_EQ(found.at("recoverability"), "4") << row.at("name");
        // The card's folder survived the format in the data area: each picture gets its name, its
        // folder and the extension of its entry back.
        const fs::path onCard(row.at("name"));
        std::string folder = "\\" + onCard.parent_path().string();
        std::replace(folder.begin(), folder.end(), '/', '\\');
        EXPECT_EQ(found.at("long_name"), onCard.filename().string()) << row.at("name");
        EXPECT_EQ(found.at("path"), folder) << row.at("name");
        EXPECT_EQ(found.at("extension"), upper(extensionOfFormat(row.at("format")))) << row.at("name");
    }
    // The damaged pictures, the fragmented JPEG and the non-pictures: nothing at all starts at their
    // first cluster.
    for (const auto& row : rowsExpected("not-found")) {
        auto it = byCluster.find(row.at("first_cluster"));
        EXPECT_TRUE(it == byCluster.end())
            << row.at("name") << " (" << row.at("format") << ", contiguous " << row.at("contiguous")
            << ") was reported: " << it->second->at("extension") << ", " << it->second->at("size")
            << " bytes";
    }
    // And no picture anywhere else: every one found is one of the intact pictures.
    std::set<std::string> expectedClusters;
    for (const auto& row : rowsExpected("found"))
        expectedClusters.insert(row.at("first_cluster"));
    for (const auto& r : listed) {
        if (r.at("type") == "1") {
            EXPECT_EQ(expectedClusters.count(r.at("start_cluster")), 1u)
                << "a " << r.at("extension") << " of " << r.at("size") << " bytes at cluster "
                << r.at("start_cluster");
        }
    }
}

TEST_F(FormattedCard, RestoreReturnsEveryIntactPictureByteIdenticalUnderItsOwnPath) {
    fs::path outDir = dir->file("restored");
    auto r = runCommand(shellQuote(kCli) + " restore --deep " + shellQuote(image) + " " +
                        shellQuote(outDir.string()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto restored = hashFiles(outDir);

    std::map<std::string, std::string> nameBySha;
    std::size_t pictures = 0;
    for (const auto& [name, sha] : restored) {
        if (!isPictureExtension(extensionOf(name)))
            continue;
        ++pictures;
        EXPECT_TRUE(nameBySha.emplace(sha, name).second) << name << " restored twice";
    }
    const auto found = rowsExpected("found");
    for (const auto& row : found) {
        auto it = nameBySha.find(row.at("sha256"));
        ASSERT_TRUE(it != nameBySha.end()) << row.at("name") << " did not come back byte-identical";
        // Under the folders and the name it had on the card.
        EXPECT_EQ(it->second, row.at("name"));
    }
    for (const auto& row : rowsExpected("not-found")) {
        EXPECT_EQ(nameBySha.count(row.at("sha256")), 0u) << row.at("name") << " was restored";
    }
    EXPECT_EQ(pictures, found.size());
}

// ---------------------------------------------------------------------------------------------------
// The FAT32 partition of forensics-samples-vfat: its JPEGs, live (pic1) and deleted (pic2).

std::vector<unsigned char> readFrom(const std::string& path, std::uint64_t offset) {
    const std::uint64_t size = fs::file_size(path);
    std::vector<unsigned char> out(size > offset ? size - offset : 0);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    EXPECT_TRUE(in.good()) << path;
    return out;
}

// Whether `file` lies whole in consecutive sectors of `volume` from a sector boundary: only such a
// file can come back from a scan that reads on from where a picture starts.
bool liesContiguously(const std::vector<unsigned char>& volume, const std::vector<unsigned char>& file) {
    constexpr std::size_t kSector = 512;
    if (file.size() < 4)
        return false;
    for (std::size_t at = 0; at + file.size() <= volume.size(); at += kSector) {
        if (std::memcmp(volume.data() + at, file.data(), std::min(kSector, file.size())) == 0 &&
            std::memcmp(volume.data() + at, file.data(), file.size()) == 0) {
            return true;
        }
    }
    return false;
}

TEST(DeepForensics, EveryJpegLyingWholeOnThePartitionComesBackByteIdentical) {
    constexpr std::uint64_t kPartition = 1048576;
    test::TempDir dir;
    std::string disk = unpack(dir, kForensics + "/fs.vfat.xz", "fs.vfat");
    const auto volume = readFrom(disk, kPartition);
    ASSERT_GT(volume.size(), 40u << 20);

    fs::path outDir = dir.file("restored");
    auto r =
        runCommand(shellQuote(kCli) + " restore --deep " +
                   shellQuote(disk + "@" + std::to_string(kPartition)) + " " + shellQuote(outDir.string()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only pictures: other formats found on this partition are not what this case is about.
    std::set<std::string> restored;
    for (const auto& [name, sha] : hashFiles(outDir)) {
        if (isPictureExtension(extensionOf(name)))
            restored.insert(sha);
    }

    std::map<std::string, std::string> originals;  // sha → "pic2/name.jpg"
    std::size_t expected = 0;
    for (const std::string folder : {"pic1", "pic2"}) {
        for (const auto& [name, sha] : hashFiles(kForensics + "/original-files/" + folder)) {
            std::string ext = extensionOf(name);
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (ext != "jpg")
                continue;
            const std::string label = folder + "/" + name;
            originals[sha] = label;
            if (!liesContiguously(volume, test::readAll(kForensics + "/original-files/" + label))) {
                std::cout << label << ": not whole in consecutive clusters of the partition (fragmented or "
                          << "overwritten), so no scan can restore it; not required" << std::endl;
                continue;
            }
            ++expected;
            EXPECT_EQ(restored.count(sha), 1u)
                << label << " lies whole on the partition but did not come back";
        }
    }
    EXPECT_GE(expected, 4u) << "the deleted pic2 JPEGs should lie whole on the partition";
    // Every picture restored is one of the originals: nothing was made up.
    for (const auto& sha : restored) {
        EXPECT_EQ(originals.count(sha), 1u) << "a restored file matches no original JPEG: " << sha;
    }
    std::cout << "forensics partition: " << restored.size() << " pictures restored, " << expected << " of "
              << originals.size() << " original JPEGs lie whole on it" << std::endl;
}

}  // namespace
}  // namespace norvex

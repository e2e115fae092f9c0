// `norvex restore` on images made by real tools (the committed FAT fixtures, the FAT32 volume whose
// deleted entries lost their first cluster's high word, the forensics-samples disk), checked against
// the original bytes and against tsk_recover; and on crafted images for hostile names and filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::parseTable;
using test::readText;
using test::Record;
using test::splitTsv;
using test::unpack;

namespace fs = std::filesystem;
using test::FatImageBuilder;
using test::runCommand;
using test::shellQuote;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;
const std::string kForensics = "/usr/share/forensics-samples";

constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kDirectory = 0x10;

std::vector<Record> readManifest(const std::string& name) {
    auto rows = parseTable(readText(kFixtures + "/fat/" + name + ".manifest.tsv"));
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}

std::vector<Record> listVolume(const std::string& volume) {
    auto r = runCommand(shellQuote(kCli) + " list " + shellQuote(volume));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return parseTable(r.out);
}

const Record* findListed(const std::vector<Record>& listed, const std::string& path,
                         const std::string& longName) {
    for (const auto& r : listed) {
        if (r.at("path") == path && r.at("long_name") == longName) {
            return &r;
        }
    }
    return nullptr;
}

test::CommandResult restore(const std::string& volume, const fs::path& outDir,
                            const std::string& options = "") {
    return runCommand(shellQuote(kCli) + " restore " + options + " " + shellQuote(volume) + " " +
                      shellQuote(outDir.string()));
}

// SHA-256 of every regular file under `dir`, by its path relative to `dir`.
std::map<std::string, std::string> hashTree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::is_directory(dir)) {
        return out;
    }
    // --zero: one NUL-ended "HASH  ./path" per file, names left unescaped.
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
        if (line.size() <= 68 || line.compare(64, 4, "  ./") != 0) {
            ADD_FAILURE() << "unexpected sha256sum line: " << line;
            continue;
        }
        out[line.substr(68)] = line.substr(0, 64);
    }
    return out;
}

std::string valueAt(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? std::string("(missing)") : it->second;
}

template <typename Map>
std::set<std::string> keysOf(const Map& m) {
    std::set<std::string> out;
    for (const auto& [k, v] : m)
        out.insert(k);
    return out;
}

// "\Фото\2015" → "Фото/2015": the folder a restore writes into, relative to its output folder.
std::string folderOf(const std::string& backslashPath) {
    std::string out;
    std::size_t start = 0;
    while (start <= backslashPath.size()) {
        std::size_t end = std::min(backslashPath.find('\\', start), backslashPath.size());
        if (end > start) {
            out += (out.empty() ? "" : "/") + backslashPath.substr(start, end - start);
        }
        start = end + 1;
    }
    return out;
}

std::string restoredPath(const Record& row) {
    std::string folder = folderOf(row.at("path"));
    return folder.empty() ? row.at("long_name") : folder + "/" + row.at("long_name");
}

std::uint64_t sizeOf(const Record& row) {
    return std::stoull(row.at("size"));
}

// The `failed` lines of a restore, as paths relative to its output folder; anything else on stderr
// is reported.
std::set<std::string> failedPaths(const test::CommandResult& r, const fs::path& outDir) {
    std::set<std::string> out;
    const std::string prefix = outDir.string() + "/";
    for (const auto& fields : splitTsv(r.err)) {
        if (fields.size() == 3 && fields[0] == "failed" && fields[1].rfind(prefix, 0) == 0) {
            out.insert(fields[1].substr(prefix.size()));
        } else {
            ADD_FAILURE() << "unexpected line on stderr: " << fields[0];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// The committed FAT fixtures.

class RestoreFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(RestoreFixture, IntactFilesComeBackByteIdenticalWhereTheyWere) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/fat/" + GetParam() + ".img.xz", GetParam() + ".img");
    auto manifest = readManifest(GetParam());
    fs::path outDir = dir.file("out");
    auto r = restore(image, outDir);
    auto restored = hashTree(outDir);

    std::set<std::string> expectedFiles;
    std::map<std::string, const Record*> byPath;
    for (const auto& row : manifest) {
        expectedFiles.insert(restoredPath(row));
        byPath[restoredPath(row)] = &row;
        if (row.at("state") == "intact") {
            EXPECT_EQ(valueAt(restored, restoredPath(row)), row.at("sha256")) << restoredPath(row);
        }
    }
    // One file per found file, the overwritten one included (what could be read is kept), nothing else.
    EXPECT_EQ(keysOf(restored), expectedFiles);

    // Only an overwritten file may fail to come back whole.
    std::set<std::string> failed = failedPaths(r, outDir);
    std::uint64_t bytes = 0;
    for (const auto& [path, row] : byPath) {
        if (failed.count(path) != 0) {
            EXPECT_EQ(row->at("state"), "overwritten") << path << " failed: " << r.err;
        } else {
            bytes += sizeOf(*row);
        }
    }
    EXPECT_EQ(r.exitCode, failed.empty() ? 0 : 1) << r.err;
    std::string summary = "restored " + std::to_string(manifest.size() - failed.size()) + " files, " +
                          std::to_string(bytes) + " bytes, into " + outDir.string();
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of(";\n")), summary);
}

TEST_P(RestoreFixture, RecoverabilityMatchesWhatTheClustersHold) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/fat/" + GetParam() + ".img.xz", GetParam() + ".img");
    auto listed = listVolume(image);
    for (const auto& row : readManifest(GetParam())) {
        const Record* found = findListed(listed, row.at("path"), row.at("long_name"));
        ASSERT_NE(found, nullptr) << restoredPath(row);
        // The overwritten file is "Отпуск 2015.jpg": the live "новая песня.mp3" written after the
        // deletions names the same first cluster in its directory entry (7 on FAT12/16, 8 on FAT32), so
        // the first cluster itself is in use: 3, not 2. Intact files lie on free clusters over their
        // whole length; whatever follows their last cluster is no part of them.
        EXPECT_EQ(found->at("recoverability"), row.at("state") == "intact" ? "1" : "3")
            << restoredPath(row) << " at cluster " << found->at("first_cluster") << ", " << row.at("size")
            << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, RestoreFixture, ::testing::Values("fat12", "fat16", "fat32"));

// ---------------------------------------------------------------------------------------------------
// FAT32 entries whose first cluster lost its high word on delete (tests/fixtures/make_fat32_highword.sh).

bool hasSignature(const std::string& longName) {
    std::string ext = longName.substr(longName.rfind('.') + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "jpg" || ext == "png";
}

TEST(RestoreHighWord, SignatureTypesFindTheirTrueClusterOthersKeepTheLowBits) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/fat/fat32-highword.img.xz", "fat32-highword.img");
    auto manifest = readManifest("fat32-highword");
    auto listed = listVolume(image);
    ASSERT_EQ(listed.size(), manifest.size());

    std::size_t known = 0;
    for (const auto& row : manifest) {
        ASSERT_GT(std::stoul(row.at("first_cluster")), 0xFFFFu);
        ASSERT_EQ(std::stoul(row.at("entry_cluster")), std::stoul(row.at("first_cluster")) & 0xFFFF);
        const Record* found = findListed(listed, row.at("path"), row.at("long_name"));
        ASSERT_NE(found, nullptr) << restoredPath(row);
        EXPECT_EQ(found->at("start_cluster"), row.at("entry_cluster")) << restoredPath(row);
        if (hasSignature(row.at("long_name"))) {
            ++known;
            EXPECT_EQ(found->at("first_cluster"), row.at("first_cluster")) << restoredPath(row);
            EXPECT_EQ(found->at("recoverability"), "1") << restoredPath(row);
        } else {
            // Nothing to recognise the data by: the low bits stand, and they name a cluster of the live
            // filler file, so the first cluster is in use.
            EXPECT_EQ(found->at("first_cluster"), row.at("entry_cluster")) << restoredPath(row);
            EXPECT_EQ(found->at("recoverability"), "3") << restoredPath(row);
        }
    }
    ASSERT_GT(known, 0u);
    ASSERT_LT(known, manifest.size());

    fs::path outDir = dir.file("out");
    auto r = restore(image, outDir);
    auto restored = hashTree(outDir);
    std::set<std::string> failed = failedPaths(r, outDir);
    for (const auto& row : manifest) {
        if (hasSignature(row.at("long_name"))) {
            EXPECT_EQ(valueAt(restored, restoredPath(row)), row.at("sha256")) << restoredPath(row);
            EXPECT_EQ(failed.count(restoredPath(row)), 0u) << r.err;
        } else {
            EXPECT_NE(valueAt(restored, restoredPath(row)), row.at("sha256"))
                << restoredPath(row) << " came back although its entry names a filler cluster";
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// tsk_recover as referee: every file it gets back byte-identical, norvex must too.

class Referee : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { dir = new test::TempDir; }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static test::TempDir* dir;
};
test::TempDir* Referee::dir = nullptr;

TEST_P(Referee, NorvexRestoresEveryFileTskRecoverGetsBackIntact) {
    const std::string name = GetParam();
    const bool forensics = name == "forensics-vfat";

    // Originals by folder (relative, '/'-separated) and SHA-256, mapped to "folder/name".
    std::map<std::pair<std::string, std::string>, std::string> originals;
    std::string volume;
    std::string tskArgs;
    if (forensics) {
        std::string image = unpack(*dir, kForensics + "/fs.vfat.xz", "fs.vfat");
        volume = image + "@1048576";
        tskArgs = "-o 2048 " + shellQuote(image);  // the FAT32 partition at sector 2048
        for (const auto& [path, sha] : hashTree(kForensics + "/original-files")) {
            if (fs::file_size(kForensics + "/original-files/" + path) != 0) {
                originals[{fs::path(path).parent_path().string(), sha}] = path;
            }
        }
    } else {
        volume = unpack(*dir, kFixtures + "/fat/" + name + ".img.xz", name + ".img");
        tskArgs = shellQuote(volume);
        for (const auto& row : readManifest(name)) {
            originals[{folderOf(row.at("path")), row.at("sha256")}] = restoredPath(row);
        }
    }
    ASSERT_FALSE(originals.empty());

    fs::path tskOut = dir->file(name + ".tsk");
    fs::path norvexOut = dir->file(name + ".norvex");
    auto tsk = runCommand("tsk_recover " + tskArgs + " " + shellQuote(tskOut.string()));
    ASSERT_EQ(tsk.exitCode, 0) << tsk.err;
    auto ours = restore(volume, norvexOut);
    ASSERT_NE(ours.exitCode, 2) << ours.err;

    // A file is matched to an original by content and folder, not by name: tsk_recover writes a
    // deleted 8.3 name's lost first letter as '_', and puts files whose folder link is lost under
    // $OrphanFiles, where no original is.
    std::set<std::string> elsewhere;
    auto identical = [&](const fs::path& tree, std::set<std::string>* misplaced) {
        std::set<std::string> out;
        std::set<std::string> shas;
        for (const auto& [key, original] : originals)
            shas.insert(key.second);
        for (const auto& [path, sha] : hashTree(tree)) {
            auto it = originals.find({fs::path(path).parent_path().string(), sha});
            if (it != originals.end()) {
                out.insert(it->second);
            } else if (misplaced != nullptr && shas.count(sha) != 0) {
                misplaced->insert(path);
            }
        }
        return out;
    };
    std::set<std::string> byTsk = identical(tskOut, &elsewhere);
    std::set<std::string> byNorvex = identical(norvexOut, nullptr);
    for (const auto& file : byTsk) {
        EXPECT_EQ(byNorvex.count(file), 1u) << file << ": tsk_recover got it back intact, norvex did not";
    }
    EXPECT_FALSE(byTsk.empty()) << tsk.out << tsk.err;

    RecordProperty("tsk_recover_identical", static_cast<int>(byTsk.size()));
    RecordProperty("norvex_identical", static_cast<int>(byNorvex.size()));
    RecordProperty("tsk_recover_identical_outside_their_folder", static_cast<int>(elsewhere.size()));
    std::cout << "referee " << name << ": tsk_recover " << byTsk.size() << " identical, norvex "
              << byNorvex.size() << " identical, of " << originals.size() << " originals; tsk_recover also "
              << elsewhere.size() << " identical outside their folder";
    for (const auto& path : elsewhere)
        std::cout << " [" << path << "]";
    std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Images, Referee, ::testing::Values("fat12", "fat16", "fat32", "forensics-vfat"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// ---------------------------------------------------------------------------------------------------
// Crafted images.

// A FAT16 volume (16 300 clusters of 512 bytes) holding deleted one-cluster files of `kFileSize`
// bytes, each filled with its own byte value so every restored file tells which one it is.
constexpr std::uint32_t kFileSize = 100;

struct CraftedFile {
    std::u16string longName;  // empty: the short entry alone
    std::string shortName;    // 11 bytes
    std::uint8_t fill;
};

// `nextEntry`, when given, receives the root entry index after the files: a walk stops at the first
// unused entry, so anything added later must go there.
FatImageBuilder craftedImage(const std::vector<CraftedFile>& files, std::uint32_t* nextEntry = nullptr) {
    FatImageBuilder image(FatImageBuilder::fat16(16384, 1));
    std::uint32_t index = 0;
    std::uint32_t cluster = 10;
    for (const auto& f : files) {
        image.fillCluster(cluster, f.fill);
        auto entry =
            FatImageBuilder::deleted(FatImageBuilder::shortEntry(f.shortName, kArchive, cluster, kFileSize));
        if (f.longName.empty()) {
            image.putRootEntry(index++, entry);
        } else {
            index = image.putNamedRootEntry(index, f.longName, entry);
        }
        ++cluster;
    }
    if (nextEntry != nullptr)
        *nextEntry = index;
    return image;
}

// Each regular file under `dir` by relative path, with its fill byte (or -1 when it is not a crafted
// file's content).
std::map<std::string, int> fillsUnder(const fs::path& dir) {
    std::map<std::string, int> out;
    if (!fs::is_directory(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file())
            continue;
        auto bytes = test::readAll(e.path());
        bool crafted =
            bytes.size() == kFileSize &&
            std::all_of(bytes.begin(), bytes.end(), [&](unsigned char b) { return b == bytes[0]; });
        out[fs::relative(e.path(), dir).string()] = crafted ? bytes[0] : -1;
    }
    return out;
}

std::set<std::string> treeOf(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out.insert(fs::relative(e.path(), dir).string());
    }
    return out;
}

TEST(RestoreHostileNames, EveryNameStaysOneSafeComponentInsideTheOutputFolder) {
    struct Hostile {
        CraftedFile file;
        std::string restoredAs;  // empty: any safe name in the output folder itself
    };
    const std::vector<Hostile> hostile = {
        {{u"../../escape.txt", "ESCAPE  TXT", 1}, ".._.._escape.txt"},
        {{u"..", "DOTDOT     ", 2}, "_.."},
        {{u".", "DOT        ", 3}, "_."},
        {{u"a/b", "A_B        ", 4}, "a_b"},
        {{std::u16string(u"bad\0name.txt", 12), "BADNAME TXT", 5}, ""},
        {{u"tab\there", "TABHERE    ", 6}, "tab_here"},
    };
    std::vector<CraftedFile> files;
    for (const auto& h : hostile)
        files.push_back(h.file);
    std::uint32_t index = 0;
    FatImageBuilder image = craftedImage(files, &index);

    // Deleted folders named ".." and "..\..\up" (folder names are joined with '\'), a file in each.
    struct Folder {
        std::u16string longName;
        std::string shortName;
        std::uint32_t cluster;
        std::uint8_t fill;
        std::string restoredAs;
    };
    // The deleted file named ".." was restored as "_.." first, so the folder of the same safe name
    // becomes "_.._1" and its file still has a place.
    const Folder folders[] = {
        {u"..", "PARENT     ", 40, 7, "_.._1/inner.txt"},
        {u"..\\..\\up", "UP         ", 50, 8, "_.._1/_../up/inner.txt"},
    };
    for (const auto& f : folders) {
        index = image.putNamedRootEntry(
            index, f.longName,
            FatImageBuilder::deleted(FatImageBuilder::shortEntry(f.shortName, kDirectory, f.cluster, 0)));
        image.putEntry(f.cluster, 0, FatImageBuilder::shortEntry(".          ", kDirectory, f.cluster, 0));
        image.putEntry(f.cluster, 1, FatImageBuilder::shortEntry("..         ", kDirectory, 0, 0));
        image.putNamedEntry(f.cluster, 2, u"inner.txt",
                            FatImageBuilder::deleted(FatImageBuilder::shortEntry("INNER   TXT", kArchive,
                                                                                 f.cluster + 1, kFileSize)));
        image.fillCluster(f.cluster + 1, f.fill);
    }

    test::TempDir dir;
    std::string volume = dir.write("hostile.img", image.bytes()).string();
    // Two levels down, so "../../x" from the output folder still lands inside the temporary folder.
    fs::create_directories(dir.file("x/y"));
    fs::path outDir = dir.file("x/y/out");
    auto listed = listVolume(volume);
    ASSERT_EQ(listed.size(), hostile.size() + std::size(folders));

    auto before = treeOf(dir.path());
    auto r = restore(volume, outDir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto& path : treeOf(dir.path())) {
        if (before.count(path) == 0) {
            EXPECT_TRUE(path == "x/y/out" || path.rfind("x/y/out/", 0) == 0) << "created outside: " << path;
        }
    }

    auto restored = fillsUnder(outDir);
    EXPECT_EQ(restored.size(), listed.size());
    std::map<int, std::string> byFill;
    for (const auto& [path, fill] : restored) {
        EXPECT_NE(fill, -1) << path;
        EXPECT_EQ(byFill.count(fill), 0u) << "restored twice: " << path;
        byFill[fill] = path;
    }
    for (const auto& h : hostile) {
        ASSERT_EQ(byFill.count(h.file.fill), 1u) << "not restored: fill " << int{h.file.fill};
        const std::string& path = byFill[h.file.fill];
        if (!h.restoredAs.empty()) {
            EXPECT_EQ(path, h.restoredAs);
        }
        EXPECT_EQ(path.find('/'), std::string::npos) << path << ": a file name became a path";
    }
    for (const auto& f : folders) {
        EXPECT_EQ(byFill[f.fill], f.restoredAs);
    }
    for (const auto& e : fs::recursive_directory_iterator(outDir)) {
        std::string component = e.path().filename().string();
        EXPECT_FALSE(component.empty() || component == "." || component == "..") << e.path();
        EXPECT_TRUE(std::none_of(component.begin(), component.end(), [](unsigned char c) {
            return c < 0x20 || c == 0x7F || c == '/';
        })) << e.path();
    }
}

TEST(RestoreOptions, TypesMatchTheLongNameOrTheEngineExtensionIgnoringCase) {
    // The engine's extension is the long name's when it has one, else the short entry's: "ends with
    // dot." and "no extension" are JPG to the engine only.
    const std::vector<CraftedFile> files = {
        {u"Holiday 2015.jpg", "HOLIDA~1JPG", 1},
        {u"scan.JPG", "SCAN    JPG", 2},
        {u"ends with dot.", "ENDSWI~1JPG", 3},
        {u"no extension", "NOEXTE~1JPG", 4},
        {u"notes.txt", "NOTES   TXT", 5},
        {u"picture.Png", "PICTURE PNG", 6},
        {u"", "README  TXT", 7},  // no long name: "еEADME.TXT"
    };
    test::TempDir dir;
    std::string volume = dir.write("types.img", craftedImage(files).bytes()).string();
    struct Case {
        std::string types;
        std::set<int> fills;
    };
    const Case cases[] = {
        {"jpg", {1, 2, 3, 4}}, {"JPG", {1, 2, 3, 4}}, {".png", {6}}, {"txt,PNG", {5, 6, 7}}, {"gif,jpeg", {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path outDir = dir.file("out" + std::to_string(n++));
        auto r = restore(volume, outDir, "--types " + shellQuote(c.types));
        EXPECT_EQ(r.exitCode, 0) << c.types << ": " << r.err;
        std::set<int> got;
        for (const auto& [path, fill] : fillsUnder(outDir))
            got.insert(fill);
        EXPECT_EQ(got, c.fills) << "--types " << c.types;
    }
}

TEST(RestoreOptions, SizeBoundsAreInclusive) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/fat/fat16.img.xz", "fat16.img");
    auto manifest = readManifest("fat16");
    std::vector<std::uint64_t> s;
    for (const auto& row : manifest)
        s.push_back(sizeOf(row));
    std::sort(s.begin(), s.end());
    ASSERT_GE(s.size(), 4u);
    ASSERT_TRUE(s[0] < s[1] && s[1] < s[2]);
    ASSERT_TRUE(s[0] < 3072 && 3072 < s.back());

    auto str = [](std::uint64_t v) { return std::to_string(v); };
    struct Case {
        std::string options;
        std::uint64_t min;  // the sizes admitted, both ends included
        std::uint64_t max;
    };
    const Case cases[] = {
        {"--min-size " + str(s[2]), s[2], UINT64_MAX},
        {"--min-size " + str(s[2] + 1), s[2] + 1, UINT64_MAX},
        {"--max-size " + str(s[1]), 0, s[1]},
        {"--max-size " + str(s[1] - 1), 0, s[1] - 1},
        {"--min-size " + str(s[1]) + " --max-size " + str(s[1]), s[1], s[1]},
        {"--min-size " + str(s[0]) + " --max-size " + str(s[2]), s[0], s[2]},
        {"--max-size 3K", 0, 3072},
        {"--max-size 0", 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path outDir = dir.file("out" + std::to_string(n++));
        auto r = restore(image, outDir, c.options);
        EXPECT_NE(r.exitCode, 2) << c.options << ": " << r.err;
        std::set<std::string> expected;
        for (const auto& row : manifest) {
            if (c.min <= sizeOf(row) && sizeOf(row) <= c.max)
                expected.insert(restoredPath(row));
        }
        EXPECT_EQ(keysOf(hashTree(outDir)), expected) << c.options;
    }
}

// "name.ext" → "name_K.ext"; a name without an extension gets the number at its end.
std::string numbered(const std::string& path, int k) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) {
        return path + "_" + std::to_string(k);
    }
    return path.substr(0, dot) + "_" + std::to_string(k) + path.substr(dot);
}

TEST(RestoreOptions, RestoringAgainKeepsTheFirstFilesAndNumbersTheCopies) {
    test::TempDir dir;
    std::string image = unpack(dir, kFixtures + "/fat/fat16.img.xz", "fat16.img");
    auto manifest = readManifest("fat16");
    fs::path outDir = dir.file("out");
    restore(image, outDir);
    auto first = hashTree(outDir);
    ASSERT_EQ(first.size(), manifest.size());

    restore(image, outDir);
    restore(image, outDir);
    auto now = hashTree(outDir);
    std::set<std::string> expected;
    for (const auto& row : manifest) {
        std::string path = restoredPath(row);
        expected.insert({path, numbered(path, 1), numbered(path, 2)});
        EXPECT_EQ(valueAt(now, path), first[path]) << path << " was changed by a later restore";
        EXPECT_EQ(valueAt(now, numbered(path, 1)), first[path]) << numbered(path, 1);
        EXPECT_EQ(valueAt(now, numbered(path, 2)), first[path]) << numbered(path, 2);
    }
    EXPECT_EQ(keysOf(now), expected);
}

}  // namespace
}  // namespace norvex

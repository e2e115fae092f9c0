// `norvex list`, `list --deep` and `restore` on the hostile FAT images of
// tests/fixtures/hostile/make_hostile_fat.py: each must end with the stated exit status, the notes
// the tool owes the user, and what the image really holds: no false success, no data from past the
// end. The rows of hostile/cases_fat.tsv, which the benchmark runs under time and memory limits, are
// checked against the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::parseTable;
using test::readText;
using test::Record;
using test::runCommand;
using test::shellQuote;
using test::splitTsv;
using test::unpack;

namespace fs = std::filesystem;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kHostile = std::string(NORVEX_FIXTURES_DIR) + "/hostile";

// What one run left behind: the listed rows, or for a restore the written files by name (relative to
// the output folder) with their lengths.
struct Outcome {
    std::vector<Record> rows;
    std::map<std::string, std::uintmax_t> written;
    std::string err;
};

std::size_t depthOf(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if ((b & 0xC0) != 0x80) {
            units += b >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

const Record* row(const Outcome& o, const std::string& longName) {
    for (const auto& r : o.rows) {
        if (r.at("long_name") == longName) {
            return &r;
        }
    }
    return nullptr;
}

struct Case {
    const char* name;
    const char* image;      // under tests/fixtures/hostile, without .img.xz
    const char* arguments;  // {image} and {out} stand for the unpacked image and an output folder
    int exitStatus;
    const char* note;  // a line stderr must hold, "" for none
    std::function<void(const Outcome&)> check;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"deep_tree_list", "fat_deep_tree", "list {image}", 0, "",
         [](const Outcome& o) {
             // One file a level, the deepest first: a folder's files come after its subfolder's,
             // which stands before them. Past 255 levels the path stops growing.
             ASSERT_EQ(o.rows.size(), 10000u);
             for (std::size_t k = 0; k < o.rows.size(); ++k) {
                 ASSERT_EQ(depthOf(o.rows[k].at("path")), std::min<std::size_t>(10000 - k, 255)) << k;
                 EXPECT_EQ(o.rows[k].at("size"), "12");
             }
         }},
        {"deep_tree_restore", "fat_deep_tree", "restore {image} {out}", 0, "",
         [](const Outcome& o) {
             // Every file written whole; those past 255 levels together in the 255th folder, each
             // under a name of its own.
             ASSERT_EQ(o.written.size(), 10000u);
             std::size_t deepest = 0;
             for (const auto& [name, length] : o.written) {
                 EXPECT_EQ(length, 12u) << name;
                 const auto levels = static_cast<std::size_t>(std::count(name.begin(), name.end(), '/'));
                 EXPECT_LE(levels, 255u) << name;
                 deepest += levels == 255;
             }
             EXPECT_EQ(deepest, 10000u - 254);
         }},
        {"long_levels_list", "fat_long_levels", "list {image}", 0, "",
         [](const Outcome& o) {
             // The root and 17 levels of 255-character names. 16 levels make 4096 characters of
             // path; the 17th level's file is found and shown in the 16th level's folder.
             ASSERT_EQ(o.rows.size(), 18u);
             for (std::size_t level = 0; level < o.rows.size(); ++level) {
                 char name[64];
                 std::snprintf(name, sizeof(name), "файл уровня %02zu.txt", level);
                 const Record* r = row(o, name);
                 ASSERT_NE(r, nullptr) << name;
                 const std::size_t shown = std::min<std::size_t>(level, 16);
                 EXPECT_EQ(depthOf(r->at("path")), shown) << name;
                 EXPECT_EQ(utf16Length(r->at("path")), shown * 256) << name;
             }
         }},
        {"long_levels_restore", "fat_long_levels", "restore {image} {out}", 0, "",
         [](const Outcome& o) {
             ASSERT_EQ(o.written.size(), 18u);
             for (const auto& [name, length] : o.written) {
                 EXPECT_EQ(length, 8u * std::string("файл уровня 00\n").size()) << name;
             }
         }},
        {"lfn_flood_list", "fat_lfn_flood", "list {image}", 0, "",
         [](const Outcome& o) {
             // 100 000 long-name entries are no long name: the short name stands; the file after
             // them has its own long name.
             ASSERT_EQ(o.rows.size(), 2u);
             EXPECT_EQ(o.rows[0].at("long_name"), "еLOOD.TXT");
             EXPECT_EQ(o.rows[0].at("path"), "\\FLOOD");
             EXPECT_EQ(o.rows[1].at("long_name"), "после потопа.txt");
             EXPECT_EQ(o.rows[1].at("size"), "700");
         }},
        {"huge_size_list", "fat_huge_size", "list {image}", 0, "",
         [](const Outcome& o) {
             ASSERT_EQ(o.rows.size(), 3u);
             const std::map<std::string, std::string> expected = {
                 {"еUGE.BIN", "3"}, {"еOOP.BIN", "3"}, {"еOOD.TXT", "1"}};
             for (const auto& [name, code] : expected) {
                 const Record* r = row(o, name);
                 ASSERT_NE(r, nullptr) << name;
                 EXPECT_EQ(r->at("recoverability"), code) << name;
             }
         }},
        {"huge_size_restore", "fat_huge_size", "restore {image} {out}", 1, "",
         [](const Outcome& o) {
             // The freed chain ends with the volume (ten 1 KiB clusters), the looping one after its
             // two clusters; both fail, and only the honest file is restored whole.
             const std::map<std::string, std::uintmax_t> expected = {
                 {"еUGE.BIN", 10 * 1024}, {"еOOP.BIN", 2 * 1024}, {"еOOD.TXT", 3000}};
             EXPECT_EQ(o.written, expected);
             EXPECT_NE(o.err.find("failed\t"), std::string::npos) << o.err;
             EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
         }},
        {"claims_huge_list", "fat_claims_huge", "list {image}", 0,
         "note\tthe boot sector claims 2199023255040 bytes, but the image ends at byte 34603008; the "
         "search covers what it holds",
         [](const Outcome& o) {
             ASSERT_EQ(o.rows.size(), 1u);
             EXPECT_EQ(o.rows[0].at("long_name"), "еEPT.BIN");
             EXPECT_EQ(o.rows[0].at("size"), "5000");
         }},
        {"highword_beyond_list", "fat_highword_beyond", "list {image}", 0, "",
         [](const Outcome& o) {
             // The only candidate with a signature lies across the end: the stored start stays,
             // marked as unsure.
             ASSERT_EQ(o.rows.size(), 1u);
             EXPECT_EQ(o.rows[0].at("start_cluster"), o.rows[0].at("first_cluster"));
             EXPECT_LT(std::stoul(o.rows[0].at("first_cluster")), 0x10000u);
             EXPECT_EQ(o.rows[0].at("recoverability"), "3");
         }},
        {"bad_boot_list", "fat_bad_boot", "list {image}", 1, "Invalid argument", nullptr},
        {"bad_boot_deep", "fat_bad_boot", "list --deep {image}", 0,
         "note\tthe boot sector's cluster and FAT sizes lay out no volume; the full analysis reads it as "
         "raw 512-byte sectors",
         [](const Outcome& o) {
             // Both pictures, the deleted and the live one, are found by their content.
             std::size_t jpegs = 0;
             for (const auto& r : o.rows) {
                 jpegs += r.at("extension") == "jpg" || r.at("extension") == "JPG" ? 1 : 0;
             }
             EXPECT_EQ(jpegs, 2u);
         }},
        {"cut_fat_list", "fat_cut_fat", "list {image}", 0,
         "note\tthe image ends at byte 9216, before the end of its FAT; the search goes on with what is "
         "there",
         [](const Outcome& o) { EXPECT_TRUE(o.rows.empty()); }},
        {"cut_fat_deep", "fat_cut_fat", "list --deep {image}", 0,
         "note\tthe image ends at byte 9216, before the end of its FAT; the search goes on with what is "
         "there",
         nullptr},
    };
    return table;
}

std::string substituted(std::string text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

class HostileFatTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostileFatTest, EndsAsItShould) {
    const Case& c = GetParam();
    test::TempDir dir;
    const std::string image =
        unpack(dir, kHostile + "/" + c.image + ".img.xz", std::string(c.image) + ".img");
    const fs::path out = dir.file("out");
    std::string arguments = substituted(c.arguments, "{image}", shellQuote(image));
    arguments = substituted(arguments, "{out}", shellQuote(out.string()));
    auto r = runCommand(shellQuote(kCli) + " " + arguments);
    EXPECT_EQ(r.exitCode, c.exitStatus) << r.err;
    if (*c.note != '\0') {
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    }
    Outcome o;
    o.err = r.err;
    if (std::string(c.arguments).rfind("list", 0) == 0 && r.exitCode == 0) {
        o.rows = parseTable(r.out);
    }
    if (fs::is_directory(out)) {
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_regular_file()) {
                o.written[e.path().lexically_relative(out).string()] = e.file_size();
            }
        }
    }
    if (c.check) {
        c.check(o);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HostileFatTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(HostileFatTable, BenchmarkRowsMatchTheTestedCases) {
    // image, arguments, exit status: the same runs as above, so the limits are measured on what is
    // tested.
    auto rows = parseTable(readText(kHostile + "/cases_fat.tsv"));
    ASSERT_EQ(rows.size(), cases().size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Case& c = cases()[k];
        EXPECT_EQ(rows[k].at("image"), std::string(c.image) + ".img.xz") << c.name;
        EXPECT_EQ(rows[k].at("arguments"), c.arguments) << c.name;
        EXPECT_EQ(rows[k].at("exit_status"), std::to_string(c.exitStatus)) << c.name;
    }
}

}  // namespace
}  // namespace norvex

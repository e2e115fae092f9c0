// Names that come from a disk: made safe to join to a folder, split into their extension by one rule,
// and claimed in a folder without ever taking or overwriting a name that is in use.
#include "engine/volume/safe_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;

// Whether `text` is well-formed UTF-8 (no character cut in two).
bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80             ? 1
                                   : (b & 0xE0) == 0xC0 ? 2
                                   : (b & 0xF0) == 0xE0 ? 3
                                   : (b & 0xF8) == 0xF0 ? 4
                                                        : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(SafeName, NamesFromTheDiskCannotLeaveTheFolder) {
    struct Case {
        std::string name;
        std::string safe;
    };
    const Case cases[] = {
        {"Отпуск 2015.jpg", "Отпуск 2015.jpg"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {".", "_."},
        {"..", "_.."},
        {"...", "_..."},
        {"", "_"},
        {std::string("a\x01"
                     "b\nc\x7f.jpg"),
         "a_b_c_.jpg"},
        {std::string("nul\0in.jpg", 10), "nul_in.jpg"},
        {"a\\b.jpg", "a\\b.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safeName(c.name), c.safe) << c.name;
    }
}

TEST(SafeName, LongNamesAreCutOnACharacterBoundaryBeforeTheExtension) {
    // A one-byte letter and 150 two-byte ones: the cut at 250 bytes would split a letter, so it
    // steps back one byte; the extension is kept.
    const std::string cyrillic = safeName("a" + repeat("ф", 150) + ".jpeg");
    EXPECT_EQ(cyrillic, "a" + repeat("ф", 124) + ".jpeg");
    EXPECT_TRUE(validUtf8(cyrillic));
    // An extension too long to be one is cut with the rest.
    const std::string longTail = safeName("a." + repeat("x", 300));
    EXPECT_EQ(longTail.size(), 255u);
    EXPECT_EQ(longTail.substr(0, 2), "a.");
    // At the limit exactly, nothing changes.
    const std::string limit = repeat("b", 251) + ".jpg";
    EXPECT_EQ(safeName(limit), limit);
}

TEST(SafeName, FolderPathsBecomeSafeComponents) {
    EXPECT_EQ(safeFolderComponents("\\Фото\\2015"), (std::vector<std::string>{"Фото", "2015"}));
    EXPECT_EQ(safeFolderComponents("\\..\\a/b\\\\c\\"), (std::vector<std::string>{"_..", "a_b", "c"}));
    EXPECT_TRUE(safeFolderComponents("").empty());
    EXPECT_TRUE(safeFolderComponents("\\").empty());
}

TEST(SafeName, ExtensionIsTheTextAfterTheLastDot) {
    struct Case {
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"a.jpg", "jpg"},        {"a.b.c", "c"},
        {"README", ""},          {"a.", ""},
        {".profile", "profile"}, {"Фото.ЖПГ", "ЖПГ"},
        {"dir.jpg\\file", ""},   {"dir.jpg/file", ""},
        {"a.jpg:stream", ""},    {"dir.x/file.png", "png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extensionOf(c.name), c.extension) << c.name;
    }
}

class ClaimUniqueName : public ::testing::Test {
protected:
    void touch(const std::string& name, const std::string& content = "") {
        std::ofstream(dir.file(name), std::ios::binary) << content;
    }
    test::TempDir dir;
};

TEST_F(ClaimUniqueName, TakesTheFirstFreeNameOfTheCollisionRule) {
    struct Case {
        std::vector<std::string> existing;
        std::string name;
        std::string claimed;
    };
    const Case cases[] = {
        {{}, "IMG_0001.JPG", "IMG_0001.JPG"},
        {{"IMG_0001.JPG"}, "IMG_0001.JPG", "IMG_0001_1.JPG"},
        {{"IMG_0001.JPG", "IMG_0001_1.JPG"}, "IMG_0001.JPG", "IMG_0001_2.JPG"},
        {{"README"}, "README", "README_1"},
        {{"a.b.c"}, "a.b.c", "a.b_1.c"},
        {{".profile"}, ".profile", ".profile_1"},
        {{"dir.jpg\\file"}, "dir.jpg\\file", "dir.jpg\\file_1"},
        {{}, "../escape.jpg", ".._escape.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        for (const std::string& e : c.existing) {
            std::ofstream(folder.file(e), std::ios::binary) << "kept";
        }
        const fs::path claimed = claimUniqueName(folder.path(), c.name);
        EXPECT_EQ(claimed, folder.file(c.claimed));
        // The claimed file exists and is empty; the files that were there keep their bytes.
        ASSERT_TRUE(fs::exists(claimed));
        EXPECT_EQ(fs::file_size(claimed), 0u);
        for (const std::string& e : c.existing) {
            EXPECT_EQ(fs::file_size(folder.file(e)), 4u) << e;
        }
    }
}

TEST_F(ClaimUniqueName, NamesAtTheLengthLimitStillGetDistinctNames) {
    // 255 bytes of two-byte letters after a one-byte one, so a cut must step back over halves.
    struct Case {
        std::string name;
        std::string firstNumbered;  // the base gives way to "_1", the extension stays
        std::string extension;
    };
    const Case cases[] = {
        {"x" + repeat("ж", 125) + ".jpg", "x" + repeat("ж", 124) + "_1.jpg", ".jpg"},
        {"y" + repeat("ж", 127), "y" + repeat("ж", 126) + "_1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 1));
        ASSERT_EQ(c.name.size(), 255u);
        std::set<std::string> names;
        for (int i = 0; i < 200; ++i) {
            const fs::path claimed = claimUniqueName(dir.path(), c.name);
            ASSERT_FALSE(claimed.empty()) << "claim " << i << " failed: " << std::strerror(errno);
            const std::string leaf = claimed.filename().string();
            EXPECT_LE(leaf.size(), 255u);
            EXPECT_TRUE(validUtf8(leaf)) << leaf;
            EXPECT_EQ(leaf.substr(0, 1), c.name.substr(0, 1));
            EXPECT_EQ(leaf.substr(leaf.size() - c.extension.size()), c.extension);
            names.insert(leaf);
        }
        EXPECT_EQ(names.size(), 200u);
        EXPECT_TRUE(names.count(c.name));
        EXPECT_TRUE(names.count(c.firstNumbered));
    }
}

TEST_F(ClaimUniqueName, WritersClaimingOneNameAtOnceNeverShareIt) {
    constexpr int kThreads = 4;
    constexpr int kClaims = 50;
    std::vector<std::vector<fs::path>> claimed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kClaims; ++i) {
                claimed[t].push_back(claimUniqueName(dir.path(), "IMG_0001.JPG"));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<fs::path> all;
    for (const auto& paths : claimed) {
        for (const fs::path& p : paths) {
            EXPECT_FALSE(p.empty());
            all.insert(p);
        }
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kClaims));
}

TEST_F(ClaimUniqueName, AFolderThatRefusesNewFilesGivesNoName) {
    errno = 0;
    EXPECT_TRUE(claimUniqueName(dir.file("missing"), "a.jpg").empty());
    EXPECT_EQ(errno, ENOENT);
    // A link in the way is never followed: the name is taken as used.
    fs::create_symlink(dir.file("elsewhere.jpg"), dir.file("a.jpg"));
    EXPECT_EQ(claimUniqueName(dir.path(), "a.jpg"), dir.file("a_1.jpg"));
    EXPECT_FALSE(fs::exists(dir.file("elsewhere.jpg")));
}

// A writer that claims one name many times goes on numbering where it stopped, and still never takes
// a name some other file has.
TEST_F(ClaimUniqueName, NumberingGoesOnWhereTheLastClaimStopped) {
    unsigned next = 1;
    EXPECT_EQ(claimUniqueName(dir.path(), "a.jpg", next), dir.file("a.jpg"));
    EXPECT_EQ(next, 1u);  // the name itself takes no number
    EXPECT_EQ(claimUniqueName(dir.path(), "a.jpg", next), dir.file("a_1.jpg"));
    EXPECT_EQ(claimUniqueName(dir.path(), "a.jpg", next), dir.file("a_2.jpg"));
    EXPECT_EQ(next, 3u);
    // Another writer took the next number; a freed name below it is not tried again.
    dir.write("a_3.jpg", {});
    fs::remove(dir.file("a_1.jpg"));
    EXPECT_EQ(claimUniqueName(dir.path(), "a.jpg", next), dir.file("a_4.jpg"));
    EXPECT_EQ(next, 5u);
    // With the name itself free again, a writer that numbered it before still takes a number: the
    // name came back only because a file was removed.
    fs::remove(dir.file("a.jpg"));
    EXPECT_EQ(claimUniqueName(dir.path(), "a.jpg", next), dir.file("a_5.jpg"));
}

// A numbered name always keeps its number and extension inside 255 bytes, also for a name at the
// limit, and never splits a character.
TEST(NumberedName, KeepsTheNumberWithinTheLimit) {
    struct Case {
        std::string name;
        unsigned k;
        std::string expected;
    };
    const std::string cyrillic = std::string(1, '\xD0') + "\xAF";  // "Я", two bytes
    std::string twoByteBase;
    for (int i = 0; i < 125; ++i) {
        twoByteBase += cyrillic;
    }
    const Case cases[] = {
        {"photo.jpg", 1, "photo_1.jpg"},
        {"README", 12, "README_12"},
        {".profile", 3, ".profile_3"},
        {std::string(251, 'S') + ".txt", 1, std::string(249, 'S') + "_1.txt"},
        {std::string(251, 'M') + ".jpg", 199, std::string(247, 'M') + "_199.jpg"},
        {std::string(255, 'F'), 7, std::string(253, 'F') + "_7"},
        // 250 bytes of two-byte letters and ".txt": the base is cut to whole letters.
        {twoByteBase + ".txt", 5, twoByteBase.substr(0, 248) + "_5.txt"},
    };
    for (const auto& c : cases) {
        const std::string numbered = numberedName(c.name, c.k);
        EXPECT_EQ(numbered, c.expected) << c.name.size() << " bytes, " << c.k;
        EXPECT_LE(numbered.size(), 255u);
    }
}

// A folder and 200 files claiming one 255-byte name: every file gets a name of its own.
TEST(LongNameClaims, TwoHundredFilesAndAFolderWithOneLongName) {
    test::TempDir dir;
    const std::string name = std::string(251, 'S') + ".txt";
    fs::create_directory(dir.path() / name);
    std::set<std::string> claimed;
    for (int i = 0; i < 200; ++i) {
        fs::path path = claimUniqueName(dir.path(), name);
        ASSERT_FALSE(path.empty()) << i << ": " << std::strerror(errno);
        EXPECT_LE(path.filename().string().size(), 255u);
        EXPECT_TRUE(fs::is_regular_file(path));
        claimed.insert(path.filename().string());
    }
    EXPECT_EQ(claimed.size(), 200u);
    EXPECT_EQ(claimed.count(name), 0u);
}

}  // namespace
}  // namespace norvex

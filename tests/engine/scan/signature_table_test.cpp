#include "engine/scan/signature_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/plugins/plugin_registry.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;

TEST(SignatureTable, EntriesAndTypes) {
    const std::int32_t types[] = {1, 18, 1, 1, 17, 17, 17, 3,  1,  1,  4,
                                  5, 7,  8, 8, 10, 11, 12, 16, 16, 16, 19};
    static_assert(std::size(types) == SignatureTable::kRows);
    ASSERT_NE(SignatureTable::Entry(0), nullptr);
    ASSERT_NE(SignatureTable::Entry(21), nullptr);
    EXPECT_EQ(SignatureTable::Entry(22), nullptr);
    EXPECT_EQ(SignatureTable::Entry(1000), nullptr);
    for (std::size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(SignatureTable::Entry(i)->Type, types[i]) << "row " << i;
    }
}

TEST(SignatureTable, MatchesComparesOnlyPatternsThatFit) {
    // A bitmap: "BM", four zero bytes at 6, 0x28 at 14.
    std::vector<std::uint8_t> bitmap(20, 0);
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    bitmap[14] = 0x28;
    std::vector<std::uint8_t> badInfo = bitmap;
    badInfo[14] = 0x0C;
    const SignatureEntry* row4 = SignatureTable::Entry(4);
    struct Case {
        const std::vector<std::uint8_t>* data;
        std::uint32_t available;
        bool matches;
    };
    const Case cases[] = {
        {&bitmap, 3, true},                           // only "BM" fits
        {&badInfo, 3, true},                          // the bad info byte is not looked at
        {&bitmap, 20, true},                          // all three patterns
        {&badInfo, 20, false}, {&badInfo, 14, true},  // the pattern at 14 needs 15 bytes
        {&bitmap, 0, true},                           // nothing fits: nothing differs
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignatureTable::Matches(c.data->data(), c.available, row4), c.matches) << c.available;
    }
    EXPECT_FALSE(SignatureTable::Matches(bitmap.data(), 20, nullptr));
}

// Which picture (type 1) and bitmap (type 17) rows a file's first bytes match: the bitmap rows by
// the size of the info header, the GIF rows by the version.
TEST(SignatureTable, BitmapHeadersAndGifVersionsMatchTheirOwnRows) {
    auto bitmap = [](std::uint8_t infoSize) {
        std::vector<std::uint8_t> b(20, 0);
        b[0] = 'B';
        b[1] = 'M';
        b[2] = 0x7A;   // file size: not looked at
        b[10] = 0x7A;  // pixel data offset: not looked at
        b[14] = infoSize;
        return b;
    };
    auto text = [](const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::vector<std::size_t> rows;
    };
    const Case cases[] = {
        {"BITMAPINFOHEADER, 40 bytes", bitmap(40), {4}},
        {"version 4 header, 108 bytes", bitmap(108), {5}},
        {"version 5 header, 124 bytes", bitmap(124), {6}},
        {"OS/2 header, 12 bytes", bitmap(12), {}},
        {"OS/2 version 2 header, 64 bytes", bitmap(64), {}},
        {"GIF89a", text("GIF89a"), {8}},
        {"GIF87a", text("GIF87a"), {9}},
        {"GIF88a", text("GIF88a"), {}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> matched;
        for (std::size_t row = 0; row < SignatureTable::kRows; ++row) {
            const SignatureEntry* entry = SignatureTable::Entry(row);
            // Rows whose patterns all lie past the data would match anything; only rows that
            // compared at least one pattern count here.
            const bool compared = std::any_of(
                entry->Patterns.begin(), entry->Patterns.end(),
                [&](const auto& p) { return std::uint32_t{p.Offset} + p.Length <= c.data.size(); });
            const bool picture = entry->Type == 1 || entry->Type == 17;
            if (picture && compared &&
                SignatureTable::Matches(c.data.data(), static_cast<std::uint32_t>(c.data.size()), entry)) {
                matched.push_back(row);
            }
        }
        EXPECT_EQ(matched, c.rows) << c.what;
    }
}

// The recovery of a FAT32 entry's lost high word takes a cluster for the file's start when the
// cluster begins like a file of the entry's extension: files written by real tools, of each header
// version, must pass that check.
TEST(SignatureTable, RealFilesMatchARowOfTheirExtension) {
    struct Case {
        const char* extension;
        Bytes data;
    };
    const Case cases[] = {
        {"BMP", test::sample("bmp_24bit.bmp")},       {"BMP", test::sample("bmp_8bit.bmp")},
        {"BMP", test::sample("bmp_v5.bmp")},          {"GIF", test::picture("gif87a.gif")},
        {"GIF", test::picture("gif89a.gif")},         {"JPG", test::picture("jpeg_baseline.jpg")},
        {"TIF", test::picture("tiff_be_strips.tif")},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.data.size(), 512u) << c.extension;
        const auto rows = SignatureTable::FindByExtension(c.extension);
        const bool matched = std::any_of(rows.begin(), rows.end(), [&](const SignatureEntry* entry) {
            return SignatureTable::Matches(c.data.data(), 512, entry);
        });
        EXPECT_TRUE(matched) << c.extension << " file of " << c.data.size() << " bytes";
    }
}

TEST(SignatureTable, FindByExtensionIgnoresCase) {
    struct Case {
        const char* extension;
        std::vector<std::size_t> rows;
    };
    const Case cases[] = {
        {"jpg", {0}},      {"JFIF", {0}},         {"tif", {2, 3}}, {"bmp", {4, 5, 6}}, {"gif", {8, 9}},
        {"Mp3", {13, 14}}, {"mpg", {18, 19, 20}}, {"docx", {10}},  {"psd", {21}},      {"dat", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<const SignatureEntry*> expected;
        for (auto row : c.rows) {
            expected.push_back(SignatureTable::Entry(row));
        }
        EXPECT_EQ(SignatureTable::FindByExtension(c.extension), expected) << c.extension;
    }
}

// The fifteen first, in their order, so every file they found is credited as before; the camera
// formats after them.
TEST(PluginRegistry, FifteenPluginsInTheirOrderThenTheCameraFormats) {
    const char* order[] = {"GdiPlusPlugin",  "BootSectorPlugin", "RiffPlugin",     "OpenXmlPlugin",
                           "RarPlugin",      "MsCbfPlugin",      "Mp3Plugin",      "Mp4Plugin",
                           "MatroskaPlugin", "SevenZipPlugin",   "BeginEngPlugin", "MpegPsPlugin",
                           "BmpPlugin",      "PngPlugin",        "PsdPlugin",      "RawTiffPlugin",
                           "IsoPhotoPlugin", "RafPlugin",        "CrwPlugin",      "MrwPlugin",
                           "X3fPlugin"};
    auto registry = PluginRegistry();
    ASSERT_EQ(registry.size(), std::size(order));
    for (std::size_t i = 0; i < registry.size(); ++i) {
        EXPECT_STREQ(registry[i].Name, order[i]);
    }
}

}  // namespace
}  // namespace norvex

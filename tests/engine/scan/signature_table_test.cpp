#include "engine/scan/signature_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/plugins/plugin_registry.h"

namespace norvex {
namespace {

TEST(SignatureTable, EntriesAndTypes) {
    ASSERT_NE(SignatureTable::Entry(0), nullptr);
    ASSERT_NE(SignatureTable::Entry(18), nullptr);
    EXPECT_EQ(SignatureTable::Entry(19), nullptr);
    EXPECT_EQ(SignatureTable::Entry(1000), nullptr);
    const std::int32_t types[] = {1, 18, 1, 1, 17, 3, 1, 4, 5, 7, 8, 8, 10, 11, 12, 16, 16, 16, 19};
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
    const std::uint8_t gif87[] = {'G', 'I', 'F', '8', '7', 'a'};
    EXPECT_FALSE(SignatureTable::Matches(gif87, 6, SignatureTable::Entry(6)));  // only GIF89a is listed
}

TEST(SignatureTable, FindByExtensionIgnoresCase) {
    struct Case {
        const char* extension;
        std::vector<std::size_t> rows;
    };
    const Case cases[] = {
        {"jpg", {0}},  {"JFIF", {0}}, {"tif", {2, 3}}, {"Mp3", {10, 11}}, {"mpg", {15, 16, 17}},
        {"docx", {7}}, {"psd", {18}}, {"dat", {}},     {"", {}},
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

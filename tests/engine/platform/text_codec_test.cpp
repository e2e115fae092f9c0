#include "engine/platform/text_codec.h"

#include <gtest/gtest.h>

namespace norvex::platform {
namespace {

TEST(TextCodec, Windows1251RoundTrip) {
    // "Фото" in windows-1251, then 0xE5 (the deleted-entry mark) which is Cyrillic "е".
    const std::string ansi = "\xD4\xEE\xF2\xEE\xE5";
    EXPECT_EQ(ansiToWide(ansi), u"Фотое");
    EXPECT_EQ(wideToAnsi(u"Фотое"), ansi);
    EXPECT_EQ(wideToAnsi(u"a日b"), "a?b");  // no 8-bit form
}

TEST(TextCodec, Utf8Conversions) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Отпуск 2015.jpg", "Отпуск 2015.jpg"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},  // unpaired surrogate from a damaged name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
    }
    EXPECT_EQ(utf8ToWide("Фото"), u"Фото");
    EXPECT_EQ(utf8ToWide("a\xFF"
                         "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8ToWide("\xE0\x80"), u"\uFFFD\uFFFD");  // truncated sequence
    EXPECT_EQ(utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong slash is not a slash
}

TEST(TextCodec, UpperCase) {
    std::u16string s = u"jpgфотоёß";
    for (auto& c : s)
        c = toUpperWide(c);
    EXPECT_EQ(s, u"JPGФОТОЁß");
}

}  // namespace
}  // namespace norvex::platform

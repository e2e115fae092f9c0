/*
 * Converts between UTF-16 and windows-1251 through tables that are built once from iconv, and
 * between UTF-16 and UTF-8 by hand. appendUtf8 and appendUtf16 expect code points already checked
 * to lie in 0..0x10FFFF outside the surrogates. A bad unit becomes U+FFFD or '?', and the
 * conversion carries on.
 */
#include <iconv.h>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "engine/platform/text_codec.h"

namespace norvex::platform {

namespace {

// windows-1251 is a single-byte code page, so iconv is asked once for the 256 characters and the
// conversions run from these tables.
struct CodePage {
    std::array<char16_t, 256> toWide{};
    std::unordered_map<char16_t, char> toAnsi;

    CodePage() {
        for (int i = 0; i < 128; ++i) {
            toWide[i] = static_cast<char16_t>(i);
        }
        for (int i = 128; i < 256; ++i) {
            toWide[i] = u'?';
        }
        // If iconv cannot open this pair, bytes 128-255 stay '?'.
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1251");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            for (int i = 128; i < 256; ++i) {
                char in = static_cast<char>(i);
                unsigned char out[4] = {};
                char* inp = &in;
                char* outp = reinterpret_cast<char*>(out);
                std::size_t inLeft = 1;
                std::size_t outLeft = sizeof(out);
                // Resets the shift state so that each byte converts on its own.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // Only a result of exactly one UTF-16 unit (two of the four output bytes used) is
                // accepted; anything else keeps '?'.
                if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
                    outLeft == 2) {
                    toWide[i] = static_cast<char16_t>(out[0] | (out[1] << 8));
                }
            }
            iconv_close(cd);
        }
        // Walking down lets the lowest byte win when two bytes decode to the same character; bytes
        // still '?' are skipped, so '?' maps back only to 0x3F.
        for (int i = 255; i >= 0; --i) {
            if (toWide[i] != u'?' || i == '?') {
                toAnsi[toWide[i]] = static_cast<char>(i);
            }
        }
    }
};

const CodePage& codePage() {
    // Built on the first call; C++ runs the initialisation of a local static once, even with
    // several threads.
    static const CodePage page;
    return page;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Example: U+0416 gives 0xC0|0x10 = 0xD0, then 0x80|0x16 = 0x96.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        // Example: U+1F600 less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::u16string ansiToWide(std::string_view text) {
    const auto& table = codePage().toWide;
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(table[static_cast<unsigned char>(c)]);
    }
    return out;
}

std::string wideToAnsi(std::u16string_view text) {
    const auto& table = codePage().toAnsi;
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        auto it = table.find(c);
        out.push_back(it != table.end() ? it->second : '?');
    }
    return out;
}

std::string wideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // Lead byte classes are 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx; a continuation byte or
        // 0xF8-0xFF gives -1.
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        // A sequence cut off by the end of the text yields one U+FFFD for its lead; its remaining
        // bytes are then examined one by one.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // 0x3F >> extra keeps the lead's payload bits: 5, 4 or 3 of them for 1, 2 or 3 extra
        // bytes.
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0), encoded surrogates and values past
        // 0x10FFFF. Only one byte is skipped, so E2 41 42 gives U+FFFD, 'A', 'B'.
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += extra + 1;
    }
    return out;
}

char16_t toUpperWide(char16_t c) {
    if (c >= u'a' && c <= u'z') {
        return static_cast<char16_t>(c - 0x20);
    }
    if (c >= 0x0430 && c <= 0x044F) {
        return static_cast<char16_t>(c - 0x20);
    }
    if (c >= 0x0450 && c <= 0x045F) {
        return static_cast<char16_t>(c - 0x50);
    }
    // Latin-1 0xE0-0xFE, except the division sign 0xF7, maps to 0xC0-0xDE; 0xDF and 0xFF are
    // returned unchanged.
    if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) {
        return static_cast<char16_t>(c - 0x20);
    }
    return c;
}

}  // namespace norvex::platform

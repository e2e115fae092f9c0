/*
 * Converts engine strings to UTF-8 and makes them fit one tab-separated field. A null pointer
 * becomes an empty string.
 */
#include "cli/output.h"

#include <cstdio>

#include "engine/platform/text_codec.h"

namespace norvex::cli {

std::string tsvField(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        // Example: a tab (0x09) becomes the four characters \x09. Bytes of 0x80 and above pass
        // through, so multibyte UTF-8 stays intact.
        if (b < 0x20 || b == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", b);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string utf8Of(const char16_t* text) {
    return text == nullptr ? std::string() : platform::wideToUtf8(std::u16string_view(text));
}

std::string utf8OfAnsi(const char* text) {
    return text == nullptr ? std::string() : platform::wideToUtf8(platform::ansiToWide(text));
}

std::string extensionUtf8(const char* name, const char16_t* longName, const char* extension) {
    // Only a non-empty long name with no short name means NTFS, whose extension is already UTF-8.
    bool ntfs = (name == nullptr || *name == '\0') && longName != nullptr && *longName != u'\0';
    if (ntfs) {
        return extension == nullptr ? std::string() : std::string(extension);
    }
    return utf8OfAnsi(extension);
}

}  // namespace norvex::cli

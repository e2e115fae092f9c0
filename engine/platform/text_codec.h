#pragma once

#include <string>
#include <string_view>

namespace norvex::platform {

// 8-bit text of this engine (names on FAT volumes, paths) is windows-1251. Characters that have no
// 8-bit form become '?'.
std::u16string ansiToWide(std::string_view text);
std::string wideToAnsi(std::u16string_view text);

// UTF-8 for the host's file system and terminal. Unpaired surrogates (possible in names read from a
// damaged disk) become U+FFFD; invalid UTF-8 bytes likewise.
std::string wideToUtf8(std::u16string_view text);
std::u16string utf8ToWide(std::string_view text);

// Upper case of Latin and Cyrillic letters, as the system's case mapping does for these scripts.
char16_t toUpperWide(char16_t c);

}  // namespace norvex::platform

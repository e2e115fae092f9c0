#pragma once

#include <string>
#include <string_view>

namespace norvex::cli {

// One field of a tab-separated line: names from a disk may hold tabs, line breaks or other control
// characters, which are written as \xNN so that every found file stays on one line.
std::string tsvField(std::string_view utf8);

// A UTF-16 string from the engine (null is empty) as UTF-8.
std::string utf8Of(const char16_t* text);
// An 8-bit windows-1251 string from the engine (null is empty) as UTF-8.
std::string utf8OfAnsi(const char* text);

// A found file's extension as UTF-8. FAT names are 8-bit windows-1251; an NTFS file (a long name
// but no 8-bit short name) carries its extension as UTF-8 already.
std::string extensionUtf8(const char* name, const char16_t* longName, const char* extension);

}  // namespace norvex::cli

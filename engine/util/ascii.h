#pragma once

#include <string>
#include <string_view>

namespace norvex {

inline char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// `text` with its ASCII letters in upper case.
inline std::string upperAscii(std::string text) {
    for (char& c : text) {
        c = foldAscii(c);
    }
    return text;
}

// Case-insensitive comparison of names and extensions; only ASCII letters are folded.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace norvex

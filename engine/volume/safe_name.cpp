#include "engine/volume/safe_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace norvex {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
// Extensions this long are not kept apart when a name is cut: what would be left of the name would be
// too little to tell it by.
constexpr std::size_t kMaxKeptExtension = 32;
constexpr unsigned kMaxClaimAttempts = 100000;

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string cutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return std::string(text);
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end));
}

}  // namespace

std::string safeName(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        out.push_back(b < 0x20 || b == 0x7F || c == '/' ? '_' : c);
    }
    if (out.find_first_not_of('.') == std::string::npos) {
        // "", ".", ".." and other names of dots only would name no file or a folder above.
        out = "_" + out;
    }
    if (out.size() > kMaxNameBytes) {
        std::string extension = extensionOf(out);
        if (!extension.empty() && extension.size() < kMaxKeptExtension) {
            out = cutUtf8(out, kMaxNameBytes - extension.size() - 1) + "." + extension;
        } else {
            out = cutUtf8(out, kMaxNameBytes);
        }
    }
    return out;
}

std::vector<std::string> safeFolderComponents(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            out.push_back(safeName(path.substr(start, end - start)));
        }
        start = end + 1;
    }
    return out;
}

std::string extensionOf(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    std::string_view tail = name.substr(dot + 1);
    if (tail.find_first_of("\\/:") != std::string_view::npos) {
        return {};
    }
    return std::string(tail);
}

std::string numberedName(const std::string& safe, unsigned k) {
    // "base.ext" is numbered between base and extension. Without a base before the dot, or with an
    // extension that would leave no room for one, the whole name is the base.
    const std::string extension = extensionOf(safe);
    std::string base = safe;
    std::string suffix;
    if (!extension.empty() && extension.size() + 1 < safe.size() && extension.size() < kMaxKeptExtension) {
        base = safe.substr(0, safe.size() - extension.size() - 1);
        suffix = "." + extension;
    }
    // The number must survive the length limit, or every candidate would be the name itself: the
    // base gives way.
    const std::string number = "_" + std::to_string(k);
    return cutUtf8(base, kMaxNameBytes - number.size() - suffix.size()) + number + suffix;
}

std::filesystem::path claimUniqueName(const std::filesystem::path& folder, const std::string& name) {
    unsigned nextNumber = 1;
    return claimUniqueName(folder, name, nextNumber);
}

std::filesystem::path claimUniqueName(const std::filesystem::path& folder, const std::string& name,
                                      unsigned& nextNumber) {
    const std::string first = safeName(name);
    const unsigned from = std::max(nextNumber, 1u);
    // Attempt 0 is the name itself, attempt i > 0 the number from + i - 1. Once a number was taken
    // the name itself was too, so it is not tried again.
    for (unsigned attempt = from > 1 ? 1 : 0; attempt < kMaxClaimAttempts; ++attempt) {
        const unsigned k = attempt == 0 ? 0 : from + attempt - 1;
        const std::string candidate = k == 0 ? first : numberedName(first, k);
        const std::filesystem::path path = folder / candidate;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            if (k != 0) {
                nextNumber = k + 1;
            }
            return path;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

}  // namespace norvex

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/session_source.h"
#include "engine/include/norvex.h"
#include "engine/platform/text_codec.h"
#include "engine/volume/safe_name.h"

namespace norvex::cli {

namespace {

struct RestoreOptions {
    SourceOptions source;
    std::set<std::string> types;  // upper case; empty admits every type
    std::uint64_t minSize = 0;
    std::optional<std::uint64_t> maxSize;
    std::string outDir;
};

std::string upper(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return text;
}

// A byte count, optionally with a K, M or G suffix (powers of 1024).
bool parseSize(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text[0] == '-') {
        return false;
    }
    char* end = nullptr;
    unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    std::string suffix = upper(end);
    std::uint64_t unit = suffix.empty()  ? 1
                         : suffix == "K" ? 1024
                         : suffix == "M" ? 1 << 20
                         : suffix == "G" ? 1 << 30
                                         : 0;
    if (end == text.c_str() || unit == 0 || number > UINT64_MAX / unit) {
        return false;
    }
    value = number * unit;
    return true;
}

int usageError(const char* message) {
    std::fprintf(stderr, "norvex restore: %s\n", message);
    return 2;
}

int parse(std::vector<std::string> args, RestoreOptions& options) {
    if (!takeSourceOptions(args, options.source)) {
        return 2;
    }
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--types" && hasValue) {
            std::string list = args[++i];
            std::size_t start = 0;
            while (start <= list.size()) {
                std::size_t comma = list.find(',', start);
                if (comma == std::string::npos)
                    comma = list.size();
                std::string type = upper(list.substr(start, comma - start));
                if (!type.empty() && type[0] == '.')
                    type.erase(0, 1);
                if (!type.empty())
                    options.types.insert(type);
                start = comma + 1;
            }
            if (options.types.empty())
                return usageError("--types needs at least one extension, e.g. jpg,png");
        } else if (a == "--min-size" && hasValue) {
            if (!parseSize(args[++i], options.minSize))
                return usageError("--min-size takes a byte count (K, M, G allowed)");
        } else if (a == "--max-size" && hasValue) {
            std::uint64_t value = 0;
            if (!parseSize(args[++i], value))
                return usageError("--max-size takes a byte count (K, M, G allowed)");
            options.maxSize = value;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "norvex restore: unknown option '%s'\n", a.c_str());
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        printUsage(true);
        return 2;
    }
    if (options.maxSize && *options.maxSize < options.minSize) {
        return usageError("--max-size is below --min-size");
    }
    options.source.volume = positional[0];
    options.outDir = positional[1];
    return 0;
}

// The program's admission test: the extension of the long name, or else the engine's extension, is
// one of the wanted types; the size lies within the bounds (both inclusive).
bool admitted(const RestoreOptions& options, const std::string& longName, const std::string& extension,
              std::uint64_t size) {
    if (!options.types.empty()) {
        std::string n = upper(extensionOf(longName));
        std::string e = upper(extension);
        bool typeOk =
            (!n.empty() && options.types.count(n) != 0) || (!e.empty() && options.types.count(e) != 0);
        if (!typeOk)
            return false;
    }
    return options.minSize <= size && (!options.maxSize || size <= *options.maxSize);
}

// Numbers tried for a folder whose name a file took, before the folder is given up.
constexpr unsigned kMaxFolderAttempts = 100000;

// "Unnamed0001.jpg": files without a name of their own are numbered in the order they are admitted.
std::string generatedName(std::size_t index, const std::string& extension) {
    std::string number = index <= 9999 ? std::to_string(index + 10001).substr(1) : std::to_string(index);
    return "Unnamed" + number + "." + extension;
}

// The system's limits on a path handed to it and on each name in it, in bytes (PATH_MAX counts the
// closing NUL).
constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kNameMax = 255;
// Bytes a folded folder's name takes: "deep-" and 16 hex digits.
constexpr std::size_t kFoldedNameBytes = 21;

std::string joined(const std::vector<std::string>& components) {
    std::string text;
    for (const auto& c : components) {
        text += '/';
        text += c;
    }
    return text;
}

// A folder that stands for the levels of a path too deep for the system: named by a hash (64-bit
// FNV-1a) of the whole original folder path, so two different deep paths never share one, and the
// files of one deep folder stay together.
std::string foldedName(const std::vector<std::string>& components) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : joined(components)) {
        hash = (hash ^ c) * 0x100000001B3ull;
    }
    char text[kFoldedNameBytes + 1];
    std::snprintf(text, sizeof(text), "deep-%016" PRIx64, hash);
    return text;
}

// The folder components a file is restored under. When the output folder, the components and a
// file name of the longest kind would not fit the system's path limit, the components from the first
// one that does not fit on are folded into one folder named by foldedName(); `folded` says so.
std::vector<std::string> fittedComponents(std::size_t outDirBytes, const std::vector<std::string>& components,
                                          bool& folded) {
    folded = false;
    std::size_t total = outDirBytes;
    for (const auto& c : components) {
        total += 1 + c.size();
    }
    // Room for "/name" and the closing NUL.
    if (total + 1 + kNameMax < kPathMax) {
        return components;
    }
    folded = true;
    std::vector<std::string> kept;
    std::size_t used = outDirBytes + 1 + kFoldedNameBytes + 1 + kNameMax;
    for (const auto& c : components) {
        if (used + 1 + c.size() >= kPathMax) {
            break;
        }
        used += 1 + c.size();
        kept.push_back(c);
    }
    kept.push_back(foldedName(components));
    return kept;
}

// The folder a found file goes to: its found folder path below the output folder. A component whose
// name a file already took gets _1, _2... so the folder's files still have a place.
std::filesystem::path folderFor(const std::filesystem::path& outDir,
                                const std::vector<std::string>& components, std::error_code& ec) {
    std::filesystem::path folder = outDir;
    ec.clear();
    for (const auto& component : components) {
        std::filesystem::path candidate = folder / component;
        for (unsigned k = 1;; ++k) {
            std::filesystem::file_status status = std::filesystem::symlink_status(candidate, ec);
            if (ec && status.type() != std::filesystem::file_type::not_found) {
                return candidate;
            }
            ec.clear();
            if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
                break;
            }
            if (k > kMaxFolderAttempts) {
                ec = std::make_error_code(std::errc::file_exists);
                return candidate;
            }
            candidate = folder / numberedName(component, k);
        }
        std::filesystem::create_directory(candidate, ec);
        if (ec) {
            return candidate;
        }
        folder = candidate;
    }
    return folder;
}

// Folders already made for a found folder path and each of its prefixes, so a deep tree is walked
// once, not once per file: a new folder is made from its deepest known ancestor on.
class FolderCache {
public:
    explicit FolderCache(std::filesystem::path outDir) : OutDir(std::move(outDir)) {}

    std::filesystem::path folder(const std::vector<std::string>& components, std::error_code& ec) {
        ec.clear();
        std::size_t known = components.size();
        std::filesystem::path base = OutDir;
        for (; known > 0; --known) {
            auto it = Made.find(joined({components.begin(), components.begin() + known}));
            if (it != Made.end()) {
                base = it->second;
                break;
            }
        }
        std::string key = joined({components.begin(), components.begin() + known});
        for (std::size_t i = known; i < components.size(); ++i) {
            base = folderFor(base, {components[i]}, ec);
            if (ec) {
                return base;
            }
            key += '/';
            key += components[i];
            Made.emplace(key, base);
        }
        return base;
    }

private:
    std::filesystem::path OutDir;
    std::map<std::string, std::filesystem::path> Made;
};

// The file system takes names as bytes and the engine takes UTF-16: a folder whose name is not
// UTF-8 would come back from the round trip as another folder.
bool isUtf8(const std::string& text) {
    return platform::wideToUtf8(platform::utf8ToWide(text)) == text;
}

struct Totals {
    std::size_t restored = 0;
    std::size_t failed = 0;
    std::uint64_t bytes = 0;
};

void restoreAll(NorvexSession session, const RestoreOptions& options, const std::filesystem::path& outDir,
                Totals& totals) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(outDir, ec);
    const std::size_t outDirBytes = (ec ? outDir : absolute).string().size();
    FolderCache folders(outDir);
    // Per folder and name, the number the next file of that name starts from.
    std::unordered_map<std::string, unsigned> nextNumbers;
    std::int32_t count = GetFoundFilesCount(session);
    std::size_t admittedCount = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        std::string name;
        // A failure of one file (a path the system refuses, memory) ends that file, not the restore.
        try {
            FoundFileInfo info{};
            info.RecordSize = sizeof(FoundFileInfo);
            info.Request = NORVEX_REQUEST_NAMES;
            if ((GetFileInfo(session, static_cast<std::uint32_t>(j), &info) & NORVEX_REQUEST_NAMES) == 0) {
                continue;
            }
            std::string longName = utf8Of(info.LongName);
            std::string extension = extensionUtf8(info.Name, info.LongName, info.Extension);
            std::uint64_t size = (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow;
            if (!admitted(options, longName, extension, size)) {
                continue;
            }
            name = longName.empty() ? generatedName(admittedCount, extension) : longName;
            ++admittedCount;

            const std::vector<std::string> found = safeFolderComponents(utf8Of(info.PathW));
            bool folded = false;
            const std::vector<std::string> components = fittedComponents(outDirBytes, found, folded);
            std::filesystem::path folder = folders.folder(components, ec);
            std::filesystem::path target;
            if (!ec) {
                const std::string safe = safeName(name);
                target = claimUniqueName(folder, safe, nextNumbers[(folder / safe).string()]);
            }
            if (target.empty()) {
                std::fprintf(stderr, "failed\t%s\tcannot create a file in %s: %s\n", tsvField(name).c_str(),
                             tsvField(folder.string()).c_str(),
                             ec ? ec.message().c_str() : std::strerror(errno));
                ++totals.failed;
                continue;
            }
            if (folded) {
                std::fprintf(stderr,
                             "shortened\t%s\t%s\tthe folder path is longer than the system allows; its deep "
                             "levels are one folder named by a hash of the whole path\n",
                             tsvField(found.empty() ? name : joined(found).substr(1) + "/" + name).c_str(),
                             tsvField(target.string()).c_str());
            }
            std::u16string destination = platform::utf8ToWide(target.string());
            if (!RestoreErasedFile(session, static_cast<std::uint32_t>(j), destination.c_str())) {
                std::uint32_t error = NorvexGetLastError();
                std::fprintf(stderr, "failed\t%s\t%s\n", tsvField(target.string()).c_str(),
                             size == 0 ? "the file is empty"
                             : error != 0 && error < 4096
                                 ? std::strerror(static_cast<int>(error))
                                 : "its data could not be read whole; what was read is kept");
                ++totals.failed;
                continue;
            }
            // A restore that answered true wrote the file whole: its size is the found file's.
            ++totals.restored;
            totals.bytes += size;
        } catch (const std::filesystem::filesystem_error& e) {
            std::fprintf(stderr, "failed\t%s\t%s\n",
                         tsvField(e.path1().empty() ? name : e.path1().string()).c_str(),
                         e.code().message().c_str());
            ++totals.failed;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "failed\t%s\tout of memory\n", tsvField(name).c_str());
            ++totals.failed;
        }
    }
}

}  // namespace

int runRestore(const std::vector<std::string>& args) {
    RestoreOptions options;
    if (int rc = parse(args, options); rc != 0) {
        return rc;
    }
    if (!isUtf8(options.outDir)) {
        std::fprintf(stderr,
                     "norvex restore: the output folder %s has a name that is not UTF-8; files would be "
                     "written into another folder. Choose a folder whose path is UTF-8.\n",
                     tsvField(options.outDir).c_str());
        return 2;
    }
    std::error_code ec;
    std::filesystem::path outDir = options.outDir;
    std::filesystem::create_directories(outDir, ec);
    if (ec || !std::filesystem::is_directory(outDir, ec)) {
        std::fprintf(stderr, "norvex: cannot use %s as the output folder: %s\n", options.outDir.c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }

    NorvexSession session = openSource(options.source);
    if (session == nullptr) {
        return 1;
    }
    Totals totals;
    int status = 0;
    try {
        restoreAll(session, options, outDir, totals);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvex restore: stopped: %s\n", e.what());
        status = 1;
    }
    CloseErasedFiles(session);
    std::printf("restored %zu files, %" PRIu64 " bytes, into %s", totals.restored, totals.bytes,
                outDir.c_str());
    if (totals.failed != 0) {
        std::printf("; %zu failed", totals.failed);
    }
    std::printf("\n");
    return totals.failed == 0 ? status : 1;
}

}  // namespace norvex::cli

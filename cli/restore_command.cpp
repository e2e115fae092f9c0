#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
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

// "Unnamed0001.jpg": files without a name of their own are numbered in the order they are admitted.
std::string generatedName(std::size_t index, const std::string& extension) {
    std::string number = index <= 9999 ? std::to_string(index + 10001).substr(1) : std::to_string(index);
    return "Unnamed" + number + "." + extension;
}

// The folder a found file goes to: its found folder path below the output folder. A component whose
// name a restored file already took gets _1, _2... so the folder's files still have a place.
std::filesystem::path folderFor(const std::filesystem::path& outDir,
                                const std::vector<std::string>& components, std::error_code& ec) {
    std::filesystem::path folder = outDir;
    ec.clear();
    for (const auto& component : components) {
        std::filesystem::path candidate = folder / component;
        for (unsigned k = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate)) &&
                             !std::filesystem::is_directory(std::filesystem::symlink_status(candidate));
             ++k) {
            candidate = folder / safeName(component + "_" + std::to_string(k));
        }
        std::filesystem::create_directory(candidate, ec);
        if (ec) {
            return candidate;
        }
        folder = candidate;
    }
    return folder;
}

}  // namespace

int runRestore(const std::vector<std::string>& args) {
    RestoreOptions options;
    if (int rc = parse(args, options); rc != 0) {
        return rc;
    }
    std::error_code ec;
    std::filesystem::path outDir = options.outDir;
    std::filesystem::create_directories(outDir, ec);
    if (ec || !std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "norvex: cannot use %s as the output folder: %s\n", options.outDir.c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }

    NorvexSession session = openSource(options.source);
    if (session == nullptr) {
        return 1;
    }
    std::int32_t count = GetFoundFilesCount(session);
    std::size_t admittedCount = 0;
    std::size_t restored = 0;
    std::size_t failed = 0;
    std::uint64_t bytes = 0;
    for (std::int32_t j = 0; j < count; ++j) {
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
        std::string name = longName.empty() ? generatedName(admittedCount, extension) : longName;
        ++admittedCount;

        std::filesystem::path folder = folderFor(outDir, safeFolderComponents(utf8Of(info.PathW)), ec);
        std::filesystem::path target = ec ? std::filesystem::path() : claimUniqueName(folder, safeName(name));
        if (target.empty()) {
            std::fprintf(stderr, "failed\t%s\tcannot create a file in %s: %s\n", tsvField(name).c_str(),
                         tsvField(folder.string()).c_str(), ec ? ec.message().c_str() : std::strerror(errno));
            ++failed;
            continue;
        }
        std::u16string destination = platform::utf8ToWide(target.string());
        if (!RestoreErasedFile(session, static_cast<std::uint32_t>(j), destination.c_str())) {
            std::uint32_t error = NorvexGetLastError();
            std::fprintf(stderr, "failed\t%s\t%s\n", tsvField(target.string()).c_str(),
                         size == 0 ? "the file is empty"
                         : error != 0 && error < 4096
                             ? std::strerror(static_cast<int>(error))
                             : "its data could not be read whole; what was read is kept");
            ++failed;
            continue;
        }
        ++restored;
        bytes += std::filesystem::file_size(target, ec);
    }
    CloseErasedFiles(session);
    std::printf("restored %zu files, %" PRIu64 " bytes, into %s", restored, bytes, outDir.c_str());
    if (failed != 0) {
        std::printf("; %zu failed", failed);
    }
    std::printf("\n");
    return failed == 0 ? 0 : 1;
}

}  // namespace norvex::cli

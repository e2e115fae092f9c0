#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/api/norvex.h"
#include "engine/api/norvex_ext.h"
#include "engine/platform/text_codec.h"

namespace norvex::cli {

namespace {

constexpr std::int32_t kDefaultOptions = 7;

}  // namespace

NorvexSession openSearch(const std::string& volume, std::int32_t options) {
    std::u16string path = platform::utf8ToWide(volume);
        NorvexSession session = FindErasedFiles(path.c_str(), options);
    if (session != nullptr) {
        return session;
    }
    std::uint32_t error = NorvexGetLastError();
    if (error == NORVEX_ERROR_UNRECOGNIZED_VOLUME) {
        std::fprintf(stderr,
                     "norvex: %s holds no FAT12, FAT16 or FAT32 file system.\n"
                     "If it is a whole-disk image or device, 'norvex partitions %s' shows the volumes in it.\n",
                     volume.c_str(), volume.c_str());
    } else if (error == EACCES || error == EPERM) {
        std::fprintf(stderr,
                     "norvex: cannot read %s: %s.\n"
                     "Reading a device needs root, or membership of the 'disk' group.\n",
                     volume.c_str(), std::strerror(static_cast<int>(error)));
    } else if (error != 0 && error < 4096) {
        std::fprintf(stderr, "norvex: cannot open %s: %s\n", volume.c_str(), std::strerror(static_cast<int>(error)));
    } else {
        std::fprintf(stderr, "norvex: cannot search %s (error %u)\n", volume.c_str(), error);
    }
    return nullptr;
}

int runList(const std::vector<std::string>& args) {
    std::int32_t options = kDefaultOptions;
    std::string volume;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--options" && i + 1 < args.size()) {
            char* end = nullptr;
            long value = std::strtol(args[++i].c_str(), &end, 0);
            if (end == nullptr || *end != '\0' || value < 0 || value > 7) {
                std::fprintf(stderr, "norvex: --options takes a number from 0 to 7\n");
                return 2;
            }
            options = static_cast<std::int32_t>(value);
        } else if (volume.empty() && !args[i].empty() && args[i][0] != '-') {
            volume = args[i];
        } else {
            std::fprintf(stderr, "norvex list: unexpected argument '%s'\n", args[i].c_str());
            return 2;
        }
    }
    if (volume.empty()) {
        printUsage(true);
        return 2;
    }

    NorvexSession session = openSearch(volume, options);
    if (session == nullptr) {
        return 1;
    }

    std::printf("index\tlong_name\textension\tsize\tpath\tstart_cluster\tfirst_cluster\trecoverability\tattributes\n");
    std::int32_t count = GetFoundFilesCount(session);
    int failures = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = NORVEX_REQUEST_NAMES | NORVEX_REQUEST_RECOVERABILITY;
        std::int32_t filled = GetFileInfo(session, static_cast<std::uint32_t>(i), &info);
        if ((filled & NORVEX_REQUEST_NAMES) == 0) {
            ++failures;
            continue;
        }
        std::uint32_t start = 0;
        std::uint32_t first = 0;
        NorvexGetFileClusters(session, static_cast<std::uint32_t>(i), &start, &first);
        std::uint64_t size = (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow;
        std::printf("%d\t%s\t%s\t%" PRIu64 "\t%s\t%u\t%u\t%u\t0x%02X\n", i, tsvField(utf8Of(info.LongName)).c_str(),
                    tsvField(utf8OfAnsi(info.Extension)).c_str(), size, tsvField(utf8Of(info.PathW)).c_str(), start,
                    first, (filled & NORVEX_REQUEST_RECOVERABILITY) != 0 ? info.Recoverability : 0u,
                    info.Attributes);
    }
    CloseErasedFiles(session);
    if (failures != 0) {
        std::fprintf(stderr, "norvex: %d found files could not be described\n", failures);
        return 1;
    }
    return 0;
}

}  // namespace norvex::cli

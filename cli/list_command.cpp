/*
 * Lists the files a session finds as tab-separated lines: after the source options and the one
 * volume are read, openSource gives a session, and each index from GetFoundFilesCount is described
 * by GetFileInfo and NorvexGetFileClusters. CloseErasedFiles ends the session once every line is
 * printed. Exit code 2 means a usage mistake, 1 a source that cannot be opened or a file that
 * cannot be described, and 0 success.
 */
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/session_source.h"
#include "engine/include/norvex.h"
#include "engine/include/norvex_ext.h"

namespace norvex::cli {

int runList(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    SourceOptions source;
    if (!takeSourceOptions(args, source)) {
        return 2;
    }
    // Any argument still starting with '-' is refused, so a volume path that begins with '-'
    // cannot be given here.
    for (const auto& a : args) {
        if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "norvex list: unknown option '%s'\n", a.c_str());
            return 2;
        }
    }
    if (args.size() > 1) {
        std::fprintf(stderr, "norvex list: unexpected argument '%s'\n", args[1].c_str());
        return 2;
    }
    if (args.empty()) {
        printUsage(true);
        return 2;
    }
    source.volume = args[0];

    NorvexSession session = openSource(source);
    if (session == nullptr) {
        return 1;
    }
    std::printf(
        "index\tlong_name\textension\tsize\tpath\tstart_cluster\tfirst_"
        "cluster\trecoverability\tattributes\ttype\n");
    std::int32_t count = GetFoundFilesCount(session);
    int failures = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        FoundFileInfo info{};
        // RecordSize tells the engine the struct's size; the returned mask says which requested
        // parts it filled.
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = NORVEX_REQUEST_NAMES | NORVEX_REQUEST_RECOVERABILITY;
        std::int32_t filled = GetFileInfo(session, static_cast<std::uint32_t>(i), &info);
        // A file without names is counted and skipped, and the rest are still listed.
        if ((filled & NORVEX_REQUEST_NAMES) == 0) {
            ++failures;
            continue;
        }
        std::uint32_t start = 0;
        std::uint32_t first = 0;
        NorvexGetFileClusters(session, static_cast<std::uint32_t>(i), &start, &first);
        // Example: SizeHigh 1 and SizeLow 16 give 4294967312 bytes.
        std::uint64_t size = (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow;
        // Recoverability is printed only when the engine filled it, and is 0 otherwise.
        std::printf("%d\t%s\t%s\t%" PRIu64 "\t%s\t%u\t%u\t%u\t0x%02X\t%u\n", i,
                    tsvField(utf8Of(info.LongName)).c_str(),
                    tsvField(extensionUtf8(info.Name, info.LongName, info.Extension)).c_str(), size,
                    tsvField(utf8Of(info.PathW)).c_str(), start, first,
                    (filled & NORVEX_REQUEST_RECOVERABILITY) != 0 ? info.Recoverability : 0u, info.Attributes,
                    info.TypeCode);
    }
    CloseErasedFiles(session);
    if (failures != 0) {
        std::fprintf(stderr, "norvex: %d found files could not be described\n", failures);
        return 1;
    }
    return 0;
}

}  // namespace norvex::cli

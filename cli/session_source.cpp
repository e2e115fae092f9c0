/*
 * Turns command-line source options into an engine session. takeSourceOptions pulls the source
 * options out of the argument list, and openSource runs either a quick search or a deep scan
 * through the engine's C interface. During a deep scan, a SIGINT handler and scanCallback share
 * gInterrupted, so Ctrl-C makes the callback answer 0 and the scan stops with what it has. The
 * same callback draws a throttled progress line from a Progress record passed as userData. With
 * --found-partition, the n-th partition record of the volume's scan is searched, and the volume
 * session is then closed.
 */
#include "cli/session_source.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "engine/include/norvex_ext.h"
#include "engine/platform/text_codec.h"

namespace norvex::cli {

namespace {

// The scan buffer the wizard uses too.
constexpr std::uint32_t kScanBuffer = 8 * 1024 * 1024;

// Set by the SIGINT handler and read by scanCallback and openSource. It is an atomic so the
// handler's store is seen by the scanning code. openSource resets it before each scan, so an
// earlier Ctrl-C does not stop the next one.
std::atomic<bool> gInterrupted{false};

// Installed only while a deep scan runs. It only sets the flag; the engine stops once scanCallback
// next sees the flag and answers 0.
extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
    // A second Ctrl-C ends the program the usual way.
    std::signal(SIGINT, SIG_DFL);
}

// Progress state shared with scanCallback through the userData pointer. It lives on openSource's
// stack, so the pointer is valid only while that call runs its scans.
struct Progress {
    // Whether stderr is a terminal; when it is not, nothing is drawn.
    bool show = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Time of the last draw. drew also decides whether a newline must end the progress line before
    // any other message is printed.
    std::chrono::steady_clock::time_point drawn{};
    // Counts type-0 callbacks so that the clock is looked at only on every 1024th one.
    std::uint32_t calls = 0;
    bool drew = false;
};

// Formats seconds as hours, minutes and seconds of at least two digits each: 3725 s gives
// "01:02:05". Hours are not wrapped, so 100 hours shows as "100:00:00".
std::string clock(std::chrono::seconds s) {
    char text[32];
    long total = static_cast<long>(s.count());
    std::snprintf(text, sizeof(text), "%02ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

void draw(Progress& p, std::uint32_t found, std::uint32_t cluster, std::uint32_t limit) {
    auto now = std::chrono::steady_clock::now();
    // Redraws at most four times a second.
    if (p.drew && now - p.drawn < std::chrono::milliseconds(250)) {
        return;
    }
    p.drawn = now;
    p.drew = true;
    // Progress counts from cluster 2, so the fraction is (cluster − 2) / (limit − 2): cluster 502
    // of limit 1002 gives 500 / 1000 = 0.5. A limit of 2 or less, or a cluster below 2, gives 0
    // instead of a division by zero or a wrapped unsigned difference.
    double fraction = limit > 2 && cluster >= 2 ? double(cluster - 2) / double(limit - 2) : 0.0;
    fraction = std::min(fraction, 1.0);
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - p.started);
    // The estimate assumes a steady rate, elapsed × (1 − f) / f: 60 s elapsed at 0.5 gives 60 s,
    // "00:01:00". Below 0.1 % the remaining time is shown as dashes.
    std::string remaining =
        fraction > 0.001
            ? clock(std::chrono::seconds(static_cast<long>(elapsed.count() * (1 - fraction) / fraction)))
            : "--:--:--";
    // The leading carriage return makes each draw overwrite the previous line in place.
    std::fprintf(stderr, "\r%5.1f%%  %u files found  elapsed %s  remaining %s ", fraction * 100, found,
                 clock(elapsed).c_str(), remaining.c_str());
    std::fflush(stderr);
}

// Called by the engine during a scan. Answering 0 asks the engine to stop and 1 lets it go on.
// Only type-0 calls count towards drawing progress.
extern "C" uint8_t scanCallback(const void* image, const char* extension, uint32_t type, uint32_t sizeLow,
                                uint32_t sizeHigh, uint32_t foundCount, uint32_t cluster, uint32_t limit,
                                uintptr_t userData) {
    if (gInterrupted.load()) {
        return 0;
    }
    // userData is the address of openSource's Progress, cast back to its type.
    auto* progress = reinterpret_cast<Progress*>(userData);
    // Looking at the clock once in a while keeps the per-cluster cost at a counter.
    if (type == 0 && progress->show && (++progress->calls & 1023) == 0) {
        draw(*progress, foundCount, cluster, limit);
    }
    return 1;
}

// Explains an engine failure on stderr from NorvexGetLastError and returns null, so a caller can
// write return failed(...). The engine's own codes are checked first. Other nonzero codes below
// 4096 are treated as errno values for strerror, and anything else is printed as a number.
NorvexSession failed(const std::string& what) {
    std::uint32_t error = NorvexGetLastError();
    if (error == NORVEX_ERROR_UNRECOGNIZED_VOLUME) {
        std::fprintf(stderr,
                     "norvex: %s holds no FAT12, FAT16, FAT32, exFAT or NTFS file system.\n"
                     "If it is a whole-disk image or device, 'norvex partitions' shows the volumes in it,\n"
                     "and 'norvex list --deep' finds files and lost partitions by their content.\n",
                     what.c_str());
    } else if (error == EACCES || error == EPERM) {
        std::fprintf(stderr,
                     "norvex: cannot read %s: %s.\n"
                     "Reading a device needs root, or membership of the 'disk' group.\n",
                     what.c_str(), std::strerror(static_cast<int>(error)));
    } else if (error == NORVEX_ERROR_INVALID_PARAMETER) {
        std::fprintf(stderr, "norvex: %s is not a FAT partition that can be searched\n", what.c_str());
    } else if (error != 0 && error < 4096) {
        std::fprintf(stderr, "norvex: cannot open %s: %s\n", what.c_str(),
                     std::strerror(static_cast<int>(error)));
    } else {
        std::fprintf(stderr, "norvex: cannot search %s (error %u)\n", what.c_str(), error);
    }
    return nullptr;
}

// Index in the scan's found list of its n-th "partition" record, or -1.
std::int64_t partitionRecord(NorvexSession scan, std::uint32_t n) {
    // A negative count makes the loop run zero times, so -1 is returned.
    std::int32_t count = GetFoundFilesCount(scan);
    std::uint32_t seen = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = NORVEX_REQUEST_NAMES;
        // A record counts only if GetFileInfo answered its names part and its TypeCode is 2.
        // Because seen is incremented before the compare, n = 1 matches the first such record and
        // n = 0 matches none.
        if ((GetFileInfo(scan, static_cast<std::uint32_t>(i), &info) & NORVEX_REQUEST_NAMES) != 0 &&
            info.TypeCode == 2 && ++seen == n) {
            return i;
        }
    }
    return -1;
}

// What the engine had to allow for in a volume that does not hold what its boot sector says, and
// whether a scan asked to keep to the free clusters could.
void printVolumeNotes(NorvexSession session, bool freeOnlyAsked) {
    std::uint32_t notes = 0;
    std::uint64_t claimed = 0;
    std::uint64_t held = 0;
    // A null session, such as a failed partition search, prints nothing; so does a session whose
    // notes cannot be read.
    if (session == nullptr || !NorvexGetVolumeNotes(session, &notes, &claimed, &held)) {
        return;
    }
    // A free-space-only scan was asked for but the engine did not mark it as done, so the user is
    // told the whole volume was scanned.
    if (freeOnlyAsked && (notes & NORVEX_VOLUME_NOTE_FREE_SPACE) == 0) {
        std::fprintf(stderr,
                     "note\tthe volume's allocation could not be read; the full analysis scanned the whole "
                     "volume\n");
    }
    if ((notes & NORVEX_VOLUME_NOTE_RAW_GEOMETRY) != 0) {
        std::fprintf(stderr,
                     "note\tthe boot sector's cluster and FAT sizes lay out no volume; the full analysis "
                     "reads it as raw 512-byte sectors\n");
    }
    // At most one of the three size notes is printed: a cut FAT comes before a cut MFT, which
    // comes before a boot sector that claims more than the image holds.
    if ((notes & NORVEX_VOLUME_NOTE_FAT_CUT) != 0) {
        std::fprintf(stderr,
                     "note\tthe image ends at byte %" PRIu64
                     ", before the end of its FAT; the search goes on with what is there\n",
                     held);
    } else if ((notes & NORVEX_VOLUME_NOTE_MFT_CUT) != 0) {
        std::fprintf(stderr,
                     "note\tthe image ends at byte %" PRIu64
                     ", before the end of its MFT; the search goes on with the records that are there\n",
                     held);
    } else if ((notes & NORVEX_VOLUME_NOTE_CLAIMS_MORE) != 0) {
        std::fprintf(stderr,
                     "note\tthe boot sector claims %" PRIu64 " bytes, but the image ends at byte %" PRIu64
                     "; the search covers what it holds\n",
                     claimed, held);
    }
}

}  // namespace

// Walks args once, taking the source options and their values and keeping every other argument, in
// order, in rest. args is replaced only on success, so on false it is left as it was. An option
// that needs a value but comes last is kept as an ordinary argument. A repeated option keeps its
// last value.
bool takeSourceOptions(std::vector<std::string>& args, SourceOptions& options) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--deep") {
            options.deep = true;
        } else if (a == "--options" && hasValue) {
            char* end = nullptr;
            // Base 0 lets strtol read "7", "07" or "0x7". end must reach the end of the string, so
            // "7x" is refused.
            long value = std::strtol(args[++i].c_str(), &end, 0);
            if (*end != '\0' || value < 0 || value > 7) {
                std::fprintf(stderr, "norvex: --options takes a number from 0 to 7\n");
                return false;
            }
            options.searchOptions = static_cast<std::int32_t>(value);
        } else if (a == "--found-partition" && hasValue) {
            char* end = nullptr;
            // Base 10 here, and values above one million are refused.
            long value = std::strtol(args[++i].c_str(), &end, 10);
            if (*end != '\0' || value < 1 || value > 1000000) {
                std::fprintf(stderr, "norvex: --found-partition takes a partition number from 1 on\n");
                return false;
            }
            options.foundPartition = static_cast<std::uint32_t>(value);
        } else if (a == "--free-only") {
            options.freeOnly = true;
        } else {
            rest.push_back(a);
        }
    }
    if (options.freeOnly && !options.deep) {
        std::fprintf(stderr,
                     "norvex: --free-only needs --deep: it keeps the full analysis to the free clusters\n");
        return false;
    }
    // The scan of a found partition has no free-space variant: its allocation is not read.
    if (options.freeOnly && options.foundPartition != 0) {
        std::fprintf(
            stderr,
            "norvex: --free-only does not go with --found-partition: a found partition is scanned whole\n");
        return false;
    }
    args = rest;
    return true;
}

NorvexSession openSource(const SourceOptions& options) {
    std::u16string path = platform::utf8ToWide(options.volume);
    // A quick search of the volume itself needs no progress line and no interrupt handling: one
    // call gives the session.
    if (!options.deep && options.foundPartition == 0) {
        NorvexSession session = FindErasedFiles(path.c_str(), options.searchOptions);
        if (session == nullptr) {
            return failed(options.volume);
        }
        printVolumeNotes(session, false);
        return session;
    }

    Progress progress;
    progress.show = isatty(STDERR_FILENO) != 0;
    gInterrupted.store(false);
    // The previous SIGINT disposition is kept so that every return after this point can put it
    // back.
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
    auto userData = reinterpret_cast<std::uintptr_t>(&progress);

    const std::int32_t scanOptions = options.freeOnly ? NORVEX_SCAN_FREE_SPACE : 0;
    NorvexSession session =
        FindErasedFilesScanWithOptions(path.c_str(), scanCallback, userData, kScanBuffer, scanOptions);
    if (session == nullptr) {
        sigaction(SIGINT, &previous, nullptr);
        return failed(options.volume);
    }
    // If Ctrl-C stopped the volume scan, the partition step is skipped and the partial volume
    // session is returned instead.
    if (options.foundPartition != 0 && !gInterrupted.load()) {
        std::int64_t record = partitionRecord(session, options.foundPartition);
        NorvexSession partition = nullptr;
        std::string what =
            options.volume + " (found partition " + std::to_string(options.foundPartition) + ")";
        if (record < 0) {
            // The leading newline ends a progress line still on the terminal.
            std::fprintf(stderr, "%snorvex: the deep scan of %s found fewer than %u partitions\n",
                         progress.drew ? "\n" : "", options.volume.c_str(), options.foundPartition);
        } else {
            auto index = static_cast<std::uint32_t>(record);
            // With --deep, the partition gets its own deep scan with the same callback and
            // progress record. Without it, the partition gets a quick search with the user's
            // search options.
            partition = options.deep ? FindErasedFilesOnPartitionScan(session, index, scanCallback, userData,
                                                                      kScanBuffer)
                                     : FindErasedFilesOnPartition(session, index, options.searchOptions);
            if (partition == nullptr) {
                if (progress.drew)
                    std::fputc('\n', stderr);
                failed(what);
            }
        }
        // The volume session is closed in every case. The result becomes the partition session,
        // which is null when the partition was missing or its search failed; both cases have
        // already been explained on stderr.
        CloseErasedFiles(session);
        session = partition;
    }
    sigaction(SIGINT, &previous, nullptr);
    if (progress.drew) {
        std::fputc('\n', stderr);
    }
    if (gInterrupted.load()) {
        std::fprintf(stderr, "norvex: scan stopped; the files found so far follow\n");
    }
    // With a null session this prints nothing, so openSource still returns null after the message.
    printVolumeNotes(session, options.freeOnly);
    return session;
}

}  // namespace norvex::cli

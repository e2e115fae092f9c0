// Quick search of an NTFS volume against a plain read of its MFT, and the peak memory of a search.
//
//   ntfs_search_bench IMAGE [--runs N] [--min-found N]
//
// Baseline: the benchmark decodes the boot sector and the run list of the MFT's own record itself
// and reads exactly those clusters with pread, 1 MiB at a time, into fresh memory of the MFT's
// size. That is the floor of any search that holds the whole MFT, as this one does. The quick search is the
// engine's NTFS session: open the volume, load the MFT, go through every record from 16 on, build the paths
// of the deleted files. One untimed pass of each warms the page cache; then they alternate for --runs rounds
// and the medians are compared. Peak memory is the resident-set high-water mark of a child process that does
// one search and nothing else, next to a child that does one plain read and one that does nothing.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/ntfs/ntfs_undelete.h"
#include "engine/platform/text_codec.h"

namespace {

constexpr std::uint64_t kPiece = 1 << 20;

std::uint64_t le(const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        v |= std::uint64_t{p[i]} << (8 * i);
    }
    return v;
}

struct Extent {
    std::uint64_t offset;
    std::uint64_t length;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "ntfs_search_bench: %s\n", message.c_str());
    std::exit(1);
}

// Where the MFT lies: its record 0's unnamed $DATA runs, decoded without the engine.
std::vector<Extent> mftExtents(int fd, std::uint64_t& mftBytes, std::uint64_t& recordSize) {
    std::uint8_t boot[512];
    if (pread(fd, boot, sizeof boot, 0) != static_cast<ssize_t>(sizeof boot) ||
        std::memcmp(boot + 3, "NTFS", 4) != 0) {
        fail("not an NTFS volume");
    }
    const std::uint64_t cluster = le(boot + 11, 2) * boot[13];
    const auto code = static_cast<std::int8_t>(boot[64]);
    recordSize = code < 0 ? std::uint64_t{1} << -code : code * cluster;
    if (recordSize < 512 || recordSize > 65536) {
        fail("unexpected record size");
    }
    std::vector<std::uint8_t> record(recordSize);
    if (pread(fd, record.data(), recordSize, static_cast<off_t>(le(boot + 48, 8) * cluster)) !=
        static_cast<ssize_t>(recordSize)) {
        fail("cannot read the MFT's record");
    }
    // Fix-ups: only the attribute bytes of the first 1 KiB are needed, and only the block ends move.
    const std::uint64_t usa = le(&record[4], 2);
    const std::uint64_t count = le(&record[6], 2);
    for (std::uint64_t i = 1; i < count && i * 512 <= recordSize && usa + 2 * i + 1 < recordSize; ++i) {
        record[i * 512 - 2] = record[usa + 2 * i];
        record[i * 512 - 1] = record[usa + 2 * i + 1];
    }
    std::uint64_t at = le(&record[20], 2);
    while (at + 64 <= recordSize) {
        const std::uint32_t type = static_cast<std::uint32_t>(le(&record[at], 4));
        const std::uint32_t length = static_cast<std::uint32_t>(le(&record[at + 4], 4));
        if (type == 0xFFFFFFFF || length == 0 || at + length > recordSize) {
            break;
        }
        if (type == 0x80 && record[at + 8] == 1 && record[at + 9] == 0) {
            mftBytes = le(&record[at + 48], 8);
            std::vector<Extent> extents;
            std::uint64_t pos = at + le(&record[at + 32], 2);
            std::int64_t lcn = 0;
            while (pos < at + length && record[pos] != 0) {
                const int lengthSize = record[pos] & 0x0F;
                const int offsetSize = record[pos] >> 4;
                const std::uint64_t clusters = le(&record[pos + 1], lengthSize);
                std::uint64_t raw = le(&record[pos + 1 + lengthSize], offsetSize);
                if (offsetSize > 0 && offsetSize < 8 && (raw >> (8 * offsetSize - 1)) != 0) {
                    raw |= ~std::uint64_t{0} << (8 * offsetSize);
                }
                lcn += static_cast<std::int64_t>(raw);
                extents.push_back({static_cast<std::uint64_t>(lcn) * cluster, clusters * cluster});
                pos += 1 + lengthSize + offsetSize;
            }
            return extents;
        }
        at += length;
    }
    fail("the MFT's record has no data runs");
}

double millisecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Peak resident set, in KiB, of a child process that runs `work` once.
long peakOfChild(const std::function<void()>& work) {
    pid_t pid = fork();
    if (pid < 0) {
        fail("fork failed");
    }
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("the measuring child failed");
    }
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::string image;
    int runs = 15;
    std::size_t minFound = 25000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--min-found" && i + 1 < argc) {
            minFound = static_cast<std::size_t>(std::atoll(argv[++i]));
        } else if (image.empty() && !a.empty() && a[0] != '-') {
            image = a;
        } else {
            fail("usage: ntfs_search_bench IMAGE [--runs N] [--min-found N]");
        }
    }
    if (image.empty()) {
        fail("usage: ntfs_search_bench IMAGE [--runs N] [--min-found N]");
    }
    int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open " + image);
    }
    std::uint64_t mftBytes = 0;
    std::uint64_t recordSize = 0;
    const std::vector<Extent> extents = mftExtents(fd, mftBytes, recordSize);

    // Into fresh memory of the MFT's size, as the search must hold the whole MFT: both pay for the
    // same new pages.
    auto plainRead = [&] {
        void* memory = mmap(nullptr, mftBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            fail("cannot map memory for the MFT");
        }
        auto* into = static_cast<std::uint8_t*>(memory);
        std::uint64_t at = 0;
        for (const Extent& e : extents) {
            for (std::uint64_t done = 0; done < e.length && at < mftBytes;) {
                std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>({kPiece, e.length - done, mftBytes - at}));
                if (pread(fd, into + at, n, static_cast<off_t>(e.offset + done)) != static_cast<ssize_t>(n)) {
                    fail("short read of the MFT");
                }
                done += n;
                at += n;
            }
        }
        munmap(memory, mftBytes);
    };
    const std::u16string volume = norvex::platform::utf8ToWide(image);
    std::size_t found = 0;
    auto search = [&] {
        bool isNtfs = false;
        auto session = norvex::OpenNtfsSession(volume, 7, isNtfs);
        if (!isNtfs || !session) {
            fail("the engine does not take " + image + " for NTFS");
        }
        found = static_cast<std::size_t>(session->GetFoundFilesCount());
    };

    // Measured first, while the parent holds nothing a child would inherit and count.
    const long searchPeak = peakOfChild(search);
    const long readPeak = peakOfChild(plainRead);
    const long idlePeak = peakOfChild([] {});

    plainRead();
    search();
    if (found < minFound) {
        fail("only " + std::to_string(found) + " deleted files found; expected at least " +
             std::to_string(minFound));
    }
    std::vector<double> searchTimes;
    std::vector<double> readTimes;
    for (int i = 0; i < runs; ++i) {
        readTimes.push_back(millisecondsOf(plainRead));
        searchTimes.push_back(millisecondsOf(search));
    }
    const double s = median(searchTimes);
    const double r = median(readTimes);
    std::printf(
        "NTFS quick search: %zu deleted files among %llu MFT records, median %.1f ms; plain read of the "
        "%.1f MiB MFT: %.2f ms; ratio %.1f\n",
        found, static_cast<unsigned long long>(mftBytes / recordSize), s, mftBytes / 1048576.0, r, s / r);
    std::printf(
        "peak memory: search %.1f MiB, plain read %.1f MiB, idle process %.1f MiB; search above idle / MFT "
        "size "
        "%.2f\n",
        searchPeak / 1024.0, readPeak / 1024.0, idlePeak / 1024.0,
        (searchPeak - idlePeak) * 1024.0 / static_cast<double>(mftBytes));
    close(fd);
    return 0;
}

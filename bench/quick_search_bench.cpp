// Quick search against the cheapest thing it could possibly be: reading each directory cluster of
// the volume once with pread. The bench finds those clusters with a FAT32 walk of its own (nothing
// shared with the engine), reads them in the order a depth-first walk meets them, one cluster per
// call, and times that next to FindErasedFiles on the same image. Both run on a warm page cache, so
// the ratio is the engine's own cost per directory byte, not the disk's.
//
//   norvex_quick_search_bench IMAGE [--runs N] [--min-found N] [--dir-clusters FILE]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/norvex.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "quick search bench: FAILED: %s\n", message.c_str());
    std::exit(1);
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t{le16(p)} | std::uint32_t{le16(p + 2)} << 16; }

void readExactly(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (got <= 0) {
            fail("short read at offset " + std::to_string(offset + done));
        }
        done += static_cast<std::size_t>(got);
    }
}

struct Fat32 {
    int fd = -1;
    std::uint32_t clusterSize = 0;
    std::uint64_t dataOffset = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
    std::vector<std::uint32_t> fat;

    bool valid(std::uint32_t c) const { return c >= 2 && c < clusterCount + 2; }
    std::uint64_t offsetOf(std::uint32_t c) const { return dataOffset + std::uint64_t{c - 2} * clusterSize; }
};

Fat32 openFat32(int fd) {
    std::uint8_t boot[512];
    readExactly(fd, 0, boot, sizeof boot);
    std::uint32_t bytesPerSector = le16(boot + 11);
    std::uint32_t sectorsPerCluster = boot[13];
    std::uint32_t reserved = le16(boot + 14);
    std::uint32_t fatCount = boot[16];
    std::uint32_t total = le16(boot + 19) != 0 ? le16(boot + 19) : le32(boot + 32);
    std::uint32_t fatSectors = le32(boot + 36);
    if (le16(boot + 22) != 0 || bytesPerSector < 512 || sectorsPerCluster == 0 || fatSectors == 0) {
        fail("not a FAT32 boot sector");
    }
    Fat32 v;
    v.fd = fd;
    v.clusterSize = bytesPerSector * sectorsPerCluster;
    std::uint64_t firstData = std::uint64_t{reserved} + std::uint64_t{fatCount} * fatSectors;
    v.dataOffset = firstData * bytesPerSector;
    v.clusterCount = static_cast<std::uint32_t>((total - firstData) / sectorsPerCluster);
    v.rootCluster = le32(boot + 44);
    if (v.clusterCount < 65525) {
        fail("not FAT32: " + std::to_string(v.clusterCount) + " clusters");
    }
    std::vector<std::uint8_t> raw(std::size_t{4} * (v.clusterCount + 2));
    readExactly(fd, std::uint64_t{reserved} * bytesPerSector, raw.data(), raw.size());
    v.fat.resize(v.clusterCount + 2);
    for (std::size_t i = 0; i < v.fat.size(); ++i) {
        v.fat[i] = le32(raw.data() + 4 * i) & 0x0FFFFFFF;
    }
    return v;
}

// Good enough to tell a cluster of directory entries from file data.
bool looksLikeEntry(const std::uint8_t* e) {
    if (e[11] == 0x0F) {
        return true;
    }
    if (e[0] == 0 || e[11] >= 0x40) {
        return false;
    }
    for (int i = 0; i < 11; ++i) {
        if (e[i] < 0x20 || std::strchr("*?/\\|<>:\"", e[i]) != nullptr) {
            return false;
        }
    }
    return true;
}

// Every directory cluster, in the order a depth-first walk starts reading them: a subdirectory is
// entered where its entry stands in the parent. A live directory follows its FAT chain; a deleted
// one has no chain left, so it runs over the free clusters after its first one while they still
// hold directory entries, and ends at the cluster that holds its end mark.
class DirectoryClusters {
public:
    explicit DirectoryClusters(const Fat32& volume) : V(volume), Seen(volume.clusterCount + 2, false) {
        walk(V.rootCluster, false, 0);
    }
    std::vector<std::uint32_t> order;

private:
    void walk(std::uint32_t cluster, bool deleted, int depth) {
        if (depth > 64) {
            return;
        }
        while (V.valid(cluster) && !Seen[cluster]) {
            if (deleted && V.fat[cluster] != 0) {
                return;
            }
            std::vector<std::uint8_t> data(V.clusterSize);
            readExactly(V.fd, V.offsetOf(cluster), data.data(), data.size());
            if (deleted && !looksLikeEntry(data.data())) {
                return;
            }
            Seen[cluster] = true;
            order.push_back(cluster);
            bool endMark = false;
            for (std::uint32_t off = 0; off + 32 <= V.clusterSize; off += 32) {
                const std::uint8_t* e = data.data() + off;
                if (e[0] == 0) {
                    endMark = true;
                    break;
                }
                if (e[11] == 0x0F || (e[11] & 0x10) == 0 || (e[11] & 0x08) != 0 || e[0] == '.') {
                    continue;
                }
                std::uint32_t sub = std::uint32_t{le16(e + 20)} << 16 | le16(e + 26);
                walk(sub, deleted || e[0] == 0xE5, depth + 1);
            }
            if (deleted) {
                if (endMark) {
                    return;
                }
                ++cluster;
            } else {
                std::uint32_t next = V.fat[cluster];
                if (next >= 0x0FFFFFF8) {
                    return;
                }
                cluster = next;
            }
        }
    }

    const Fat32& V;
    std::vector<bool> Seen;
};

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = b;
        int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        if (more > 0) {
            cp = b & (0x3F >> more);
        }
        ++i;
        for (int k = 0; k < more && i < s.size(); ++k, ++i) {
            cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string image;
    std::string clusterList;
    int runs = 15;
    long minFound = 20000;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--min-found" && i + 1 < argc) {
            minFound = std::atol(argv[++i]);
        } else if (arg == "--dir-clusters" && i + 1 < argc) {
            clusterList = argv[++i];
        } else if (image.empty() && !arg.starts_with("--")) {
            image = arg;
        } else {
            std::fprintf(stderr, "usage: %s IMAGE [--runs N] [--min-found N] [--dir-clusters FILE]\n", argv[0]);
            return 2;
        }
    }
    if (image.empty()) {
        std::fprintf(stderr, "usage: %s IMAGE [--runs N] [--min-found N] [--dir-clusters FILE]\n", argv[0]);
        return 2;
    }

    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open " + image + ": " + std::strerror(errno));
    }
    Fat32 volume = openFat32(fd);
    const std::vector<std::uint32_t> clusters = DirectoryClusters(volume).order;

    // The list written while the image was made, before the folders lost their chains: the walk
    // above must have found exactly those clusters, or the baseline reads the wrong thing.
    if (!clusterList.empty()) {
        std::ifstream in(clusterList);
        if (!in) {
            fail("cannot read " + clusterList);
        }
        std::vector<std::uint32_t> recorded;
        for (std::uint32_t c; in >> c;) {
            recorded.push_back(c);
        }
        if (recorded != clusters) {
            auto a = recorded;
            auto b = clusters;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            fail(std::string("the walk found ") + std::to_string(clusters.size()) + " directory clusters, " +
                 clusterList + " lists " + std::to_string(recorded.size()) +
                 (a == b ? " (same clusters, other order)" : " (different clusters)"));
        }
    }

    std::vector<std::uint8_t> buffer(volume.clusterSize);
    auto plainRead = [&] {
        std::uint64_t sum = 0;
        for (std::uint32_t c : clusters) {
            ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(volume.offsetOf(c)));
            if (got != static_cast<ssize_t>(buffer.size())) {
                fail("short read of cluster " + std::to_string(c));
            }
            sum += buffer[0] + buffer[buffer.size() - 1];
        }
        return sum;
    };

    const std::u16string path = toUtf16(image);
    auto quickSearch = [&] {
        NorvexSession session = FindErasedFiles(path.c_str(),
                                                NORVEX_OPTION_LIVE_DIRECTORIES | NORVEX_OPTION_DELETED_DIRECTORIES |
                                                    NORVEX_OPTION_CLUSTER_USE);
        if (session == nullptr) {
            fail("FindErasedFiles failed on " + image + ", error " + std::to_string(NorvexGetLastError()));
        }
        int32_t found = GetFoundFilesCount(session);
        CloseErasedFiles(session);
        if (found < minFound) {
            fail("quick search found " + std::to_string(found) + " deleted entries, expected at least " +
                 std::to_string(minFound));
        }
        return found;
    };

    // One untimed pass of each fills the page cache; then the two alternate, so drift hits both.
    volatile std::uint64_t sink = plainRead();
    int32_t found = quickSearch();
    std::vector<double> baseline;
    std::vector<double> measured;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        sink = sink + plainRead();
        baseline.push_back(millisecondsSince(t0));
        auto t1 = Clock::now();
        int32_t again = quickSearch();
        measured.push_back(millisecondsSince(t1));
        if (again != found) {
            fail("found " + std::to_string(again) + " deleted entries after " + std::to_string(found));
        }
    }
    ::close(fd);

    double base = median(baseline);
    double quick = median(measured);
    std::printf("quick search: %d deleted entries, median %.1f ms; plain read of %zu directory clusters: %.2f ms; "
                "ratio %.1f\n",
                found, quick, clusters.size(), base, quick / base);
    std::printf("(%d runs each, %u-byte clusters, min %.1f / %.2f ms)\n", runs, volume.clusterSize,
                *std::min_element(measured.begin(), measured.end()),
                *std::min_element(baseline.begin(), baseline.end()));
    return 0;
}

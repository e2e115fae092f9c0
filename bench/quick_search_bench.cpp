// Quick search against the cheapest thing it could possibly be: reading each directory cluster of
// the volume once with pread. The bench finds those clusters with a FAT32 or exFAT walk of its own
// (nothing shared with the engine), reads them in the order a depth-first walk meets them, one
// cluster per call, and times that next to FindErasedFiles on the same image. Both run on a warm
// page cache, so the ratio is the engine's own cost per directory byte, not the disk's.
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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/norvex.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "quick search bench: FAILED: %s\n", message.c_str());
    std::exit(1);
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{le16(p)} | std::uint32_t{le16(p + 2)} << 16;
}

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

// The exFAT volume: every directory cluster in the order a depth-first walk starts reading them. A
// folder's clusters are the run from its first cluster when its stream extension says NoFatChain,
// else its FAT chain (which deleting a file leaves in place); a subfolder is entered after the last
// entry of its set, where a walk has the whole set; a zero entry ends a directory.
class ExfatDirectoryClusters {
public:
    explicit ExfatDirectoryClusters(int fd) : Fd(fd) {
        std::uint8_t boot[512];
        readExactly(fd, 0, boot, sizeof boot);
        if (std::memcmp(boot + 3, "EXFAT   ", 8) != 0) {
            fail("not an exFAT boot sector");
        }
        const std::uint32_t sector = 1u << boot[108];
        clusterSize = sector << boot[109];
        heapOffset = std::uint64_t{le32(boot + 88)} * sector;
        count = le32(boot + 92);
        std::vector<std::uint8_t> raw(std::size_t{4} * (count + 2));
        readExactly(fd, std::uint64_t{le32(boot + 80)} * sector, raw.data(), raw.size());
        fat.resize(count + 2);
        for (std::size_t i = 0; i < fat.size(); ++i) {
            fat[i] = le32(raw.data() + 4 * i);
        }
        walk(le32(boot + 96), 0, false, 0);
    }

    std::uint64_t offsetOf(std::uint32_t c) const { return heapOffset + std::uint64_t{c - 2} * clusterSize; }

    std::uint32_t clusterSize = 0;
    std::vector<std::uint32_t> order;

private:
    bool valid(std::uint32_t c) const { return c >= 2 && c < count + 2; }

    // `bytes` 0: the root, which only its chain ends.
    void walk(std::uint32_t first, std::uint64_t bytes, bool contiguous, int depth) {
        if (depth > 64) {
            return;
        }
        std::vector<std::uint32_t> clusters;
        const std::uint64_t wanted = bytes == 0 ? count : (bytes + clusterSize - 1) / clusterSize;
        for (std::uint32_t c = first; valid(c) && clusters.size() < wanted; c = contiguous ? c + 1 : fat[c]) {
            clusters.push_back(c);
        }
        std::vector<std::uint8_t> data(clusterSize);
        std::uint32_t left = 0;  // secondary entries of the set being read
        bool directory = false;
        std::uint32_t subFirst = 0;
        std::uint64_t subBytes = 0;
        bool subContiguous = false;
        for (std::uint32_t c : clusters) {
            order.push_back(c);
            readExactly(Fd, offsetOf(c), data.data(), data.size());
            for (std::uint32_t off = 0; off + 32 <= clusterSize; off += 32) {
                const std::uint8_t* e = data.data() + off;
                const std::uint8_t type = e[0] & 0x7F;
                if (e[0] == 0) {
                    return;
                }
                if (type == 0x05) {
                    left = e[1];
                    directory = (le16(e + 4) & 0x10) != 0;
                    continue;
                }
                if (left == 0) {
                    continue;
                }
                if (type == 0x40) {
                    subContiguous = (e[1] & 0x02) != 0;
                    subFirst = le32(e + 20);
                    subBytes = std::uint64_t{le32(e + 24)} | std::uint64_t{le32(e + 28)} << 32;
                }
                if (--left == 0 && directory) {
                    walk(subFirst, subBytes, subContiguous, depth + 1);
                }
            }
        }
    }

    int Fd;
    std::uint64_t heapOffset = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> fat;
};

bool isExfat(int fd) {
    std::uint8_t boot[512];
    readExactly(fd, 0, boot, sizeof boot);
    return std::memcmp(boot + 3, "EXFAT   ", 8) == 0;
}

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
            std::fprintf(stderr, "usage: %s IMAGE [--runs N] [--min-found N] [--dir-clusters FILE]\n",
                         argv[0]);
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
    const bool exfat = isExfat(fd);
    std::vector<std::uint32_t> clusters;
    std::uint32_t clusterSize = 0;
    std::function<std::uint64_t(std::uint32_t)> offsetOf;
    if (exfat) {
        auto walked = std::make_shared<ExfatDirectoryClusters>(fd);
        clusters = walked->order;
        clusterSize = walked->clusterSize;
        offsetOf = [walked](std::uint32_t c) { return walked->offsetOf(c); };
    } else {
        auto volume = std::make_shared<Fat32>(openFat32(fd));
        clusters = DirectoryClusters(*volume).order;
        clusterSize = volume->clusterSize;
        offsetOf = [volume](std::uint32_t c) { return volume->offsetOf(c); };
    }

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

    std::vector<std::uint8_t> buffer(clusterSize);
    auto plainRead = [&] {
        std::uint64_t sum = 0;
        for (std::uint32_t c : clusters) {
            ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offsetOf(c)));
            if (got != static_cast<ssize_t>(buffer.size())) {
                fail("short read of cluster " + std::to_string(c));
            }
            sum += buffer[0] + buffer[buffer.size() - 1];
        }
        return sum;
    };

    const std::u16string path = toUtf16(image);
    const std::int32_t options =
        NORVEX_OPTION_LIVE_DIRECTORIES | NORVEX_OPTION_DELETED_DIRECTORIES | NORVEX_OPTION_CLUSTER_USE;
    auto quickSearch = [&] {
        NorvexSession session = FindErasedFiles(path.c_str(), options);
        if (session == nullptr) {
            fail("FindErasedFiles failed on " + image + ", error " + std::to_string(NorvexGetLastError()));
        }
        int32_t found = GetFoundFilesCount(session);
        CloseErasedFiles(session);
        return found;
    };
    // An exFAT search lists the live files too, with recoverability 4: they are counted apart, once,
    // outside the timing.
    auto deletedEntries = [&](int32_t found) {
        if (!exfat) {
            return found;
        }
        NorvexSession session = FindErasedFiles(path.c_str(), options);
        int32_t deleted = 0;
        for (int32_t i = 0; session != nullptr && i < GetFoundFilesCount(session); ++i) {
            FoundFileInfo info{};
            info.RecordSize = sizeof(FoundFileInfo);
            info.Request = NORVEX_REQUEST_RECOVERABILITY;
            deleted +=
                GetFileInfo(session, static_cast<std::uint32_t>(i), &info) != 0 && info.Recoverability != 4;
        }
        CloseErasedFiles(session);
        return deleted;
    };

    // One untimed pass of each fills the page cache; then the two alternate, so drift hits both.
    volatile std::uint64_t sink = plainRead();
    int32_t found = quickSearch();
    const int32_t deleted = deletedEntries(found);
    if (deleted < minFound) {
        fail("quick search found " + std::to_string(deleted) + " deleted entries, expected at least " +
             std::to_string(minFound));
    }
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
            fail("found " + std::to_string(again) + " files after " + std::to_string(found));
        }
    }
    ::close(fd);

    double base = median(baseline);
    double quick = median(measured);
    std::printf(
        "quick search: %d deleted entries%s, median %.1f ms; plain read of %zu directory clusters: %.2f ms; "
        "ratio %.1f\n",
        deleted,
        found != deleted ? (" (" + std::to_string(found) + " files with the live ones)").c_str() : "", quick,
        clusters.size(), base, quick / base);
    std::printf("(%s, %d runs each, %u-byte clusters, min %.1f / %.2f ms)\n", exfat ? "exFAT" : "FAT32", runs,
                clusterSize, *std::min_element(measured.begin(), measured.end()),
                *std::min_element(baseline.begin(), baseline.end()));
    return 0;
}

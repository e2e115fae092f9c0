// The boot-sector probe: volumes made by the real formatters and checked against their own tools,
// then every field the probe trusts broken in turn, then boot sectors crafted to claim far more than
// the source holds. The result is always a true name, label and size, "not a volume" or "space
// unknown": never an exception, a read outside the volume or a read of more than it holds.
#include "engine/volume/boot_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/exfat/exfat_image_builder.h"
#include "tests/engine/ntfs/mft_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using Image = std::vector<std::uint8_t>;
using test::runCommand;
using test::shellQuote;

constexpr std::uint64_t kMiB = 1024 * 1024;

// What a probe asked of its source.
struct ReadLog {
    bool outside = false;
    std::uint64_t bytes = 0;
};

ReadAt readerOver(const Image& data, ReadLog& log) {
    return [&data, &log](std::uint64_t offset, void* buffer, std::size_t count) -> std::int64_t {
        if (offset > data.size() || count > data.size() - offset) {
            log.outside = true;
            return -1;
        }
        log.bytes += count;
        std::memcpy(buffer, data.data() + offset, count);
        return static_cast<std::int64_t>(count);
    };
}

void putLe(Image& image, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        image.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The number on the line of `output` that holds `key`, digits only ("41 281 024 bytes free").
std::uint64_t numberOnLine(const std::string& output, const std::string& key) {
    std::size_t at = output.find(key);
    if (at == std::string::npos) {
        throw std::runtime_error("no \"" + key + "\" in:\n" + output);
    }
    const std::size_t begin = output.rfind('\n', at) + 1;
    const std::size_t end = output.find('\n', at);
    std::string digits;
    for (char c : output.substr(begin, end - begin)) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    return std::stoull(digits);
}

// A whole file in one read: the volumes are tens of megabytes.
Image readFile(const std::filesystem::path& path) {
    Image bytes(std::filesystem::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes;
}

// A fresh volume of `kind` made by its formatter, with what that file system's own tools say of it.
struct ToolVolume {
    Image bytes;
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;  // 0 where the tool does not tell it
};

ToolVolume makeVolume(const std::string& kind) {
    static const std::map<std::string, std::pair<std::string, std::string>> kFormat = {
        {"fat12", {"2M", "mkfs.fat -F 12 -n SMALL12"}}, {"fat16", {"40M", "mkfs.fat -F 16 -n CARD16"}},
        {"fat32", {"40M", "mkfs.fat -F 32 -n CARD32"}}, {"exfat", {"40M", "mkfs.exfat -L EX"}},
        {"ntfs", {"40M", "mkntfs -F -f -q -L NTCARD"}},
    };
    const auto& [size, format] = kFormat.at(kind);
    test::TempDir dir;
    const std::string file = shellQuote(dir.file(kind + ".img").string());
    const auto made =
        runCommand("truncate -s " + size + " " + file + " && " + format + " " + file + " >/dev/null");
    if (made.exitCode != 0) {
        throw std::runtime_error("cannot make the " + kind + " volume: " + made.err);
    }
    ToolVolume volume;
    volume.bytes = readFile(dir.file(kind + ".img"));
    if (kind.rfind("fat", 0) == 0) {
        volume.freeBytes =
            numberOnLine(runCommand("MTOOLS_SKIP_CHECK=1 mdir -i " + file + " ::").out, "bytes free");
    } else if (kind == "exfat") {
        const std::string dump = runCommand("dump.exfat " + file).out;
        const std::uint64_t cluster = numberOnLine(dump, "Cluster size:");
        volume.freeBytes = numberOnLine(dump, "Free Clusters:") * cluster;
        volume.totalBytes = numberOnLine(dump, "Total Clusters:") * cluster;
    } else {
        const std::string info = runCommand("ntfscluster -f -i " + file).out;
        volume.freeBytes = numberOnLine(info, "bytes of free space");
        volume.totalBytes = numberOnLine(info, "bytes per volume");
    }
    return volume;
}

// The checks every result must pass, whatever the volume: the cheap probe agrees on the name, sizes
// stay inside the source, and nothing is read outside it.
std::optional<FsInfo> probeChecked(const Image& volume) {
    ReadLog log;
    const ReadAt read = readerOver(volume, log);
    const std::string name = probeFsName(read, volume.size());
    const std::optional<FsInfo> info = probeFileSystem(read, volume.size(), true);
    EXPECT_EQ(info ? info->fsName : std::string(), name);
    if (info) {
        EXPECT_LE(info->totalBytes, volume.size());
        if (info->spaceKnown) {
            EXPECT_LE(info->freeBytes, info->totalBytes);
        }
    }
    EXPECT_FALSE(log.outside) << "nothing is read outside the volume";
    return info;
}

TEST(BootProbe, FreshVolumesAgreeWithTheirOwnTools) {
    struct Case {
        const char* kind;
        const char* fsName;
        const char* label;
    };
    const Case cases[] = {
        {"fat12", "FAT", "SMALL12"}, {"fat16", "FAT16", "CARD16"}, {"fat32", "FAT32", "CARD32"},
        {"exfat", "exFAT", "EX"},    {"ntfs", "NTFS", "NTCARD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const ToolVolume volume = makeVolume(c.kind);
        const auto info = probeChecked(volume.bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->fsName, c.fsName);
        EXPECT_EQ(info->label, c.label);
        ASSERT_TRUE(info->spaceKnown);
        EXPECT_EQ(info->freeBytes, volume.freeBytes);
        if (volume.totalBytes != 0) {
            EXPECT_EQ(info->totalBytes, volume.totalBytes);
        }
        // Without counting, the space stays unknown and nothing but the label is read.
        ReadLog log;
        const auto quick = probeFileSystem(readerOver(volume.bytes, log), volume.bytes.size(), false);
        ASSERT_TRUE(quick);
        EXPECT_FALSE(quick->spaceKnown);
        EXPECT_EQ(quick->label, c.label);
        EXPECT_LT(log.bytes, 256 * 1024u);
    }
}

// One damaged field (or record, or a cut) and what the probe must then report.
struct Damage {
    const char* what;
    std::function<void(Image&)> apply;
    const char* fsName;  // "" for no volume
    const char* label;
    bool spaceKnown;
};

void expectDamage(const Image& fresh, const Damage& d) {
    SCOPED_TRACE(d.what);
    Image volume = fresh;
    d.apply(volume);
    const auto info = probeChecked(volume);
    ASSERT_EQ(info.has_value(), std::strlen(d.fsName) != 0);
    if (info) {
        EXPECT_EQ(info->fsName, d.fsName);
        EXPECT_EQ(info->label, d.label);
        EXPECT_EQ(info->spaceKnown, d.spaceKnown);
        EXPECT_LE(info->totalBytes, volume.size());
        EXPECT_LE(info->freeBytes, info->totalBytes);
    }
}

std::function<void(Image&)> put(std::size_t at, std::vector<std::uint8_t> bytes) {
    return [at, bytes](Image& v) {
        std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
    };
}

std::function<void(Image&)> cutTo(std::size_t length) {
    return [length](Image& v) { v.resize(length); };
}

TEST(BootProbe, DamagedFatVolumes) {
    const Image fresh = makeVolume("fat32").bytes;
    const Damage cases[] = {
        {"intact", [](Image&) {}, "FAT32", "CARD32", true},
        {"bytes per sector 0", put(11, {0, 0}), "", "", false},
        {"sectors per cluster 3", put(13, {3}), "", "", false},
        {"no FATs", put(16, {0}), "", "", false},
        {"FAT larger than the volume", put(36, {0xff, 0xff, 0xff, 0x0f}), "", "", false},
        {"more clusters than its FAT maps", put(32, {0xff, 0xff, 0xff, 0x0f}), "", "", false},
        {"root cluster out of range", put(44, {0xf0, 0xff, 0xff, 0x0f}), "FAT32", "CARD32", true},
        // The width comes from the cluster count, as the system takes it, not from the type label.
        {"type label blank", put(82, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}), "FAT32", "CARD32", true},
        {"type label says FAT16", put(82, {'F', 'A', 'T', '1', '6', ' ', ' ', ' '}), "FAT32", "CARD32", true},
        {"cut after the boot sector", cutTo(600), "FAT32", "CARD32", false},
        // Shown with the clusters it holds.
        {"cut in the data area", cutTo(20 * kMiB), "FAT32", "CARD32", true},
        {"zeros", put(0, std::vector<std::uint8_t>(512, 0)), "", "", false},
    };
    for (const Damage& d : cases) {
        expectDamage(fresh, d);
    }
}

// The exFAT checksum sector after a change to a boot region starting at `base`: the sum of sectors
// 0-10 without the volume flags and the percent in use, in every word of sector 11.
void rewriteExfatChecksum(Image& v, std::size_t base) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 11 * 512; ++i) {
        if (i == 106 || i == 107 || i == 112) {
            continue;
        }
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + v[base + i];
    }
    for (std::size_t i = 0; i < 512; i += 4) {
        putLe(v, base + 11 * 512 + i, sum, 4);
    }
}

// A field changed in both boot regions, each with a checksum that matches: only the field's own
// check can refuse it.
std::function<void(Image&)> putInBothRegions(std::size_t at, std::vector<std::uint8_t> bytes) {
    return [at, bytes](Image& v) {
        for (std::size_t base : {std::size_t{0}, std::size_t{12 * 512}}) {
            std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(base + at));
            rewriteExfatChecksum(v, base);
        }
    };
}

TEST(BootProbe, DamagedExfatVolumes) {
    const Image fresh = makeVolume("exfat").bytes;
    const Damage cases[] = {
        {"intact", [](Image&) {}, "exFAT", "EX", true},
        {"sector shift 20", putInBothRegions(108, {0x14}), "", "", false},
        {"cluster count beyond its FAT", putInBothRegions(92, {0xf0, 0xff, 0xff, 0xff}), "", "", false},
        {"root cluster 0", putInBothRegions(96, {0, 0, 0, 0}), "", "", false},
        {"root cluster past the heap", putInBothRegions(96, {0xff, 0xff, 0xff, 0x7f}), "", "", false},
        // The main region fails its checksum; the backup region describes the volume.
        {"main region damaged", put(92, {0xf0, 0xff, 0xff, 0xff}), "exFAT", "EX", true},
        {"both regions fail their checksums",
         [](Image& v) {
             v[92] ^= 1;
             v[12 * 512 + 92] ^= 1;
         },
         "", "", false},
        {"cut after the boot sector", cutTo(4096), "exFAT", "", false},
        {"cut before the heap", cutTo(1 * kMiB), "exFAT", "", false},
        {"cut in the heap", cutTo(20 * kMiB), "exFAT", "EX", false},
    };
    for (const Damage& d : cases) {
        expectDamage(fresh, d);
    }
}

// Offset of MFT record n in a fresh image (the MFT's first extent holds the first records).
std::size_t ntfsRecordOffset(const Image& v, std::size_t n) {
    const std::uint64_t cluster = static_cast<std::uint64_t>(v[11] | (v[12] << 8)) * v[13];
    std::uint64_t mft = 0;
    for (int i = 7; i >= 0; --i) {
        mft = (mft << 8) | v[48 + i];
    }
    return static_cast<std::size_t>(mft * cluster + n * 1024);
}

TEST(BootProbe, DamagedNtfsVolumes) {
    const Image fresh = makeVolume("ntfs").bytes;
    const Damage cases[] = {
        {"intact", [](Image&) {}, "NTFS", "NTCARD", true},
        {"huge MFT records", put(64, {0x7f}), "", "", false},
        {"MFT past the end", put(48, {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}), "", "", false},
        {"cluster size byte 0", put(13, {0}), "", "", false},
        {"$Bitmap record wiped",
         [](Image& v) {
             std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(ntfsRecordOffset(v, 6)), 1024, 0xff);
         },
         "NTFS", "NTCARD", false},
        // The second sector of the record no longer ends in the update-sequence number: a torn write.
        {"$Bitmap fix-up broken", [](Image& v) { v[ntfsRecordOffset(v, 6) + 510] ^= 0x5A; }, "NTFS", "NTCARD",
         false},
        {"$Volume record wiped",
         [](Image& v) {
             std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(ntfsRecordOffset(v, 3)), 1024, 0);
         },
         "NTFS", "", true},
        {"cut after the boot sector", cutTo(8192), "NTFS", "", false},
        {"cut in the data area", cutTo(30 * kMiB), "NTFS", "NTCARD", true},
        {"zeros", put(0, std::vector<std::uint8_t>(512, 0)), "", "", false},
    };
    for (const Damage& d : cases) {
        expectDamage(fresh, d);
    }
}

// ---- Volumes built byte by byte ----

// A small NTFS volume: 64 clusters of 4 KiB, the MFT at cluster 4, a $Volume record named "КАРТА" and
// a $Bitmap record with the given run list and data size.
Image ntfsVolume(const test::Bytes& bitmapRuns, std::uint64_t bitmapSize) {
    test::VolumeBuilder v;
    v.setRecord(3, test::RecordBuilder().resident(0x60, test::utf16(u"КАРТА")).build());
    v.setRecord(6, test::RecordBuilder().nonResident(0x80, bitmapRuns, bitmapSize, bitmapSize).build());
    return v.Image;
}

constexpr std::uint64_t kNtfsCluster = 4096;
// The boot sector declares one sector less than the 64 clusters the image holds: 63 whole clusters.
constexpr std::uint64_t kNtfsClusters = 63;

TEST(BootProbe, NtfsFreeSpaceFollowsTheBitmapRuns) {
    // The bitmap in cluster 30, 20 clusters in use.
    test::Bytes runs = {0x11, 0x01, 30, 0x00};
    Image volume = ntfsVolume(runs, 8);
    volume[30 * kNtfsCluster] = 0xFF;
    volume[30 * kNtfsCluster + 1] = 0xFF;
    volume[30 * kNtfsCluster + 2] = 0x0F;
    volume[30 * kNtfsCluster + 8] = 0xFF;  // past the 63 clusters: never counted
    auto info = probeChecked(volume);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->label, "КАРТА");
    EXPECT_EQ(info->totalBytes, kNtfsClusters * kNtfsCluster);
    ASSERT_TRUE(info->spaceKnown);
    EXPECT_EQ(info->freeBytes, (kNtfsClusters - 20) * kNtfsCluster);

    // A hole first: it reads as zeros and covers all the bitmap the volume needs, so every cluster is
    // free and the run after it is never read.
    runs = {0x01, 0x01, 0x11, 0x01, 30, 0x00};
    info = probeChecked(ntfsVolume(runs, 2 * kNtfsCluster));
    ASSERT_TRUE(info && info->spaceKnown);
    EXPECT_EQ(info->freeBytes, kNtfsClusters * kNtfsCluster);

    // A run that leaves the volume: the bitmap cannot be read, the rest of the volume can.
    runs = {0x21, 0x01, 0x00, 0x10, 0x00};  // cluster 0x1000
    info = probeChecked(ntfsVolume(runs, 8));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->label, "КАРТА");
    EXPECT_FALSE(info->spaceKnown);
}

TEST(BootProbe, CraftedNtfsBootSectorsCostFewReads) {
    // A hole of 2^60 clusters: read as zeros, never held in memory.
    const test::Bytes hugeHole = {0x08, 0, 0, 0, 0, 0, 0, 0, 0x10};
    // 169 runs over the whole volume, one after the other.
    test::Bytes repeated = {0x11, 64, 0};
    for (int i = 1; i < 169; ++i) {
        repeated.insert(repeated.end(), {0x11, 64, 0});
    }
    struct Case {
        const char* what;
        test::Bytes runs;
        std::uint64_t bitmapSize;
        std::uint64_t totalSectors;  // 0: as built
        bool spaceKnown;
    };
    const Case cases[] = {
        // A volume that claims more than the source holds is counted over the clusters it holds.
        {"2^62 sectors, a huge hole", hugeHole, UINT64_MAX / 2, std::uint64_t{1} << 62, true},
        {"2^62 sectors, runs repeating the volume", repeated, 169 * 64 * kNtfsCluster, std::uint64_t{1} << 62,
         true},
        {"169 times the volume, runs repeating it", repeated, 169 * 64 * kNtfsCluster, 169 * 512, true},
        {"a huge hole", hugeHole, UINT64_MAX / 2, 0, true},
        {"runs repeating the volume", repeated, 169 * 64 * kNtfsCluster, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image volume = ntfsVolume(c.runs, c.bitmapSize);
        if (c.totalSectors != 0) {
            putLe(volume, 40, c.totalSectors, 8);
        }
        ReadLog log;
        std::optional<FsInfo> info;
        ASSERT_NO_THROW(info = probeFileSystem(readerOver(volume, log), volume.size(), true));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->fsName, "NTFS");
        EXPECT_EQ(info->label, "КАРТА");
        EXPECT_LE(info->totalBytes, volume.size());
        EXPECT_EQ(info->spaceKnown, c.spaceKnown);
        if (info->spaceKnown) {
            EXPECT_LE(info->freeBytes, info->totalBytes);
        }
        // The boot sector and two records, and at most the bitmap the real volume needs.
        EXPECT_LE(log.bytes, 512 + 2 * 1024 + kNtfsClusters / 8 + 1);
        EXPECT_FALSE(log.outside);
    }
}

// A FAT32 boot sector of 512-byte clusters; the rest of the source is zeros.
Image fat32BootSector(std::uint32_t clusters, std::size_t sourceBytes) {
    Image v(sourceBytes, 0);
    const std::uint32_t fatSectors = static_cast<std::uint32_t>((std::uint64_t{clusters} + 2) * 4 / 512 + 1);
    v[0] = 0xEB;
    v[1] = 0x58;
    v[2] = 0x90;
    putLe(v, 11, 512, 2);  // bytes per sector
    v[13] = 1;             // sectors per cluster
    putLe(v, 14, 32, 2);   // reserved sectors
    v[16] = 2;             // FATs
    v[21] = 0xF8;          // media
    putLe(v, 32, 32 + 2 * std::uint64_t{fatSectors} + clusters, 4);
    putLe(v, 36, fatSectors, 4);
    putLe(v, 44, 2, 4);  // root cluster
    v[66] = 0x29;
    std::memcpy(&v[71], "BIG CARD   FAT32   ", 19);
    v[510] = 0x55;
    v[511] = 0xAA;
    return v;
}

TEST(BootProbe, CraftedFatBootSectorCostsFewReads) {
    // 788 million clusters declared, a megabyte there: the FAT alone would be 3 GB.
    const Image volume = fat32BootSector(788'000'000, kMiB);
    ReadLog log;
    std::optional<FsInfo> info;
    ASSERT_NO_THROW(info = probeFileSystem(readerOver(volume, log), volume.size(), true));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fsName, "FAT32");
    EXPECT_EQ(info->label, "BIG CARD");
    EXPECT_EQ(info->totalBytes, 0u);  // the data area starts gigabytes past the end
    EXPECT_FALSE(info->spaceKnown);
    EXPECT_LE(log.bytes, 512u);
    EXPECT_FALSE(log.outside);
}

// An exFAT volume of 64 clusters of 1 KiB with the label "Фото" and clusters 10-14 in use besides the
// bitmap, the up-case table and the root directory.
Image exfatVolume() {
    test::ExfatImageBuilder b(1024, 64);
    std::vector<std::uint8_t> label(32, 0);
    label[0] = 0x83;
    label[1] = 4;
    const std::u16string text = u"Фото";
    for (std::size_t i = 0; i < text.size(); ++i) {
        label[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
        label[3 + 2 * i] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    b.put(test::ExfatImageBuilder::kRootCluster, label);
    for (std::uint32_t c = 10; c <= 14; ++c) {
        b.setAllocated(c, true);
    }
    return b.bytes();
}

TEST(BootProbe, ExfatSpaceComesFromTheBitmapOfTheUsableHeap) {
    const Image whole = exfatVolume();
    auto info = probeChecked(whole);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fsName, "exFAT");
    EXPECT_EQ(info->label, "Фото");
    EXPECT_EQ(info->totalBytes, 64u * 1024);
    ASSERT_TRUE(info->spaceKnown);
    EXPECT_EQ(info->freeBytes, (64u - 8) * 1024);

    // Ten clusters cut off: what remains is the total, and the bitmap cannot speak for it.
    Image cut = whole;
    cut.resize(cut.size() - 10 * 1024);
    info = probeChecked(cut);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->label, "Фото");
    EXPECT_EQ(info->totalBytes, 54u * 1024);
    EXPECT_FALSE(info->spaceKnown);
}

TEST(BootProbe, FailingReadersEndInNoVolume) {
    const Image volume = exfatVolume();
    const ReadAt failing = [](std::uint64_t, void*, std::size_t) -> std::int64_t { return -1; };
    const ReadAt throwing = [](std::uint64_t, void*, std::size_t) -> std::int64_t {
        throw std::runtime_error("device gone");
    };
    const ReadAt empty;
    for (const ReadAt* read : {&failing, &throwing, &empty}) {
        std::optional<FsInfo> info;
        EXPECT_NO_THROW(info = probeFileSystem(*read, volume.size(), true));
        EXPECT_FALSE(info);
        EXPECT_EQ(probeFsName(*read, volume.size()), "");
    }
    // A reader that fails once the boot area was read: the name stays, the rest is unknown.
    const ReadAt bootOnly = [&volume](std::uint64_t offset, void* buffer, std::size_t count) -> std::int64_t {
        if (offset + count > 24 * 512) {
            return -1;
        }
        std::memcpy(buffer, volume.data() + offset, count);
        return static_cast<std::int64_t>(count);
    };
    const auto info = probeFileSystem(bootOnly, volume.size(), true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fsName, "exFAT");
    EXPECT_EQ(info->label, "");
    EXPECT_FALSE(info->spaceKnown);
}

}  // namespace
}  // namespace norvex

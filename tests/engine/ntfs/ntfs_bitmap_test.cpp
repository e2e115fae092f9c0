// ReadNtfsAllocation: the $Bitmap of the committed NTFS images against what ntfsinfo counted when
// they were made, and volumes made byte by byte with one field of record 6 or the boot sector broken
// at a time.
#include "engine/ntfs/ntfs_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"
#include "engine/util/byte_reader.h"
#include "tests/engine/ntfs/mft_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RecordBuilder;
using test::VolumeBuilder;

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "../../fixtures";

// An open volume over a file; ReadNtfsAllocation is given the file's size unless told otherwise.
class OpenVolume {
public:
    explicit OpenVolume(const std::string& path) : Path(path) {
        EXPECT_TRUE(platform::openVolume(platform::utf8ToWide(path), Handle)) << path;
    }
    ~OpenVolume() { platform::closeVolume(Handle); }
    OpenVolume(const OpenVolume&) = delete;
    OpenVolume& operator=(const OpenVolume&) = delete;

    std::uint64_t size() const { return std::filesystem::file_size(Path); }

    std::string Path;
    platform::VolumeHandle Handle;
};

std::uint64_t clearBits(const NtfsAllocation& a) {
    std::uint64_t clear = 0;
    for (std::uint64_t c = 0; c < a.ClusterCount; ++c) {
        clear += a.inUse(c) ? 0 : 1;
    }
    return clear;
}

std::vector<std::uint64_t> clustersOf(const std::vector<DataRun>& runs) {
    std::vector<std::uint64_t> out;
    for (const DataRun& run : runs) {
        for (std::uint64_t i = 0; !run.Sparse && i < run.Length; ++i) {
            out.push_back(static_cast<std::uint64_t>(run.FirstCluster) + i);
        }
    }
    return out;
}

std::vector<std::vector<std::string>> readTsv(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

// Decompresses an .xz fixture into `dir`.
std::string unpack(const test::TempDir& dir, const std::filesystem::path& xz) {
    const std::string target = dir.file("volume.img").string();
    const auto r =
        test::runCommand("xz -dc " + test::shellQuote(xz.string()) + " > " + test::shellQuote(target));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return target;
}

// ---------------------------------------------------------------------------------------------------
// The committed images.

class NtfsAllocationFixture : public ::testing::TestWithParam<std::string> {};

// The clear bits number what ntfsinfo counted; the boot cluster, the MFT, $Bitmap itself and every
// live file's clusters are in use; every deleted file of the manifest whose clusters still hold its
// data is free. Clusters are found with the engine's own record reading.
TEST_P(NtfsAllocationFixture, AgreesWithNtfsinfoAndTheRecords) {
    const std::string name = GetParam();
    test::TempDir dir;
    const std::string image = unpack(dir, kFixtures / "ntfs" / (name + ".img.xz"));
    const auto counted = readTsv(kFixtures / "ntfs" / (name + ".allocation.tsv"));
    ASSERT_EQ(counted.size(), 2u);
    ASSERT_EQ(counted[0], (std::vector<std::string>{"clusters", "free_clusters"}));

    OpenVolume volume(image);
    NtfsAllocation allocation;
    ASSERT_TRUE(ReadNtfsAllocation(volume.Handle, 0, volume.size(), allocation));
    EXPECT_EQ(allocation.ClusterCount, std::stoull(counted[1][0]));
    EXPECT_EQ(clearBits(allocation), std::stoull(counted[1][1]));
    EXPECT_EQ(allocation.Bits.size(), (allocation.ClusterCount + 7) / 8);
    EXPECT_TRUE(allocation.inUse(0));  // the boot sector
    EXPECT_TRUE(allocation.inUse(allocation.ClusterCount));
    EXPECT_TRUE(allocation.inUse(~std::uint64_t{0}));

    CNTFSDrive drive;
    drive.SetVolume(&volume.Handle);
    ASSERT_EQ(drive.Open(), kNtfsOk);
    EXPECT_EQ(allocation.BytesPerCluster, drive.bytesPerCluster());
    std::vector<DataRun> runs;
    for (std::uint64_t system : {std::uint64_t{0}, kBitmapRecord}) {
        ASSERT_EQ(drive.DataRuns(system, runs), kNtfsOk) << "record " << system;
        for (std::uint64_t c : clustersOf(runs)) {
            EXPECT_TRUE(allocation.inUse(c)) << "cluster " << c << " of record " << system;
        }
    }

    const auto manifest = readTsv(kFixtures / "ntfs" / (name + ".manifest.tsv"));
    std::size_t liveFiles = 0;
    std::size_t deletedFiles = 0;
    for (std::uint64_t record = kFirstFileRecord; record < drive.recordCount(); ++record) {
        NtfsFileInfo info;
        if (drive.ReadFileInfo(record, info) != kNtfsOk || info.IsDeleted || info.IsExtension ||
            drive.DataRuns(record, runs) != kNtfsOk) {
            continue;
        }
        ++liveFiles;
        for (std::uint64_t c : clustersOf(runs)) {
            EXPECT_TRUE(allocation.inUse(c))
                << "cluster " << c << " of live " << platform::wideToUtf8(info.Name);
        }
    }
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        const auto& row = manifest[i];  // path, long_name, size, sha256, state, record
        if (row[4] != "intact" || drive.DataRuns(std::stoull(row[5]), runs) != kNtfsOk) {
            continue;  // resident: no clusters of its own
        }
        ++deletedFiles;
        for (std::uint64_t c : clustersOf(runs)) {
            EXPECT_FALSE(allocation.inUse(c)) << "cluster " << c << " of deleted " << row[1];
        }
    }
    EXPECT_GT(liveFiles, 0u);
    EXPECT_GT(deletedFiles, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsAllocationFixture,
                         ::testing::Values("ntfs", "ntfs-512", "ntfs-4k", "ntfs-low", "ntfs-reused"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// A real volume whose image ends in the middle of its MFT, long before its $Bitmap.
TEST(NtfsAllocationDamaged, CutImageAnswersFalse) {
    test::TempDir dir;
    const std::string image = unpack(dir, kFixtures / "hostile" / "ntfs_cut.img.xz");
    OpenVolume volume(image);
    NtfsAllocation allocation;
    allocation.ClusterCount = 5;
    EXPECT_FALSE(ReadNtfsAllocation(volume.Handle, 0, volume.size(), allocation));
    EXPECT_EQ(allocation.ClusterCount, 0u);
    EXPECT_TRUE(allocation.Bits.empty());
}

// ---------------------------------------------------------------------------------------------------
// Volumes made byte by byte: 64 clusters of 4 KiB, the MFT in clusters 4 to 19, the bitmap in
// cluster 20 (clusters 0 to 20 and 40 to 43 in use).

constexpr std::uint32_t kCluster = 4096;
constexpr std::uint64_t kBitmapCluster = 20;

Bytes bitmapBits() {
    Bytes bits(8, 0);
    for (std::uint64_t c = 0; c <= kBitmapCluster; ++c) {
        bits[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    }
    bits[5] = 0x0F;  // clusters 40 to 43
    return bits;
}

Bytes bitmapRecord(const std::function<void(RecordBuilder&)>& data, const std::u16string& name = u"$Bitmap",
                   std::uint16_t flags = 1) {
    RecordBuilder r(1024, flags);
    r.standardInformation().fileName(5, name, 3, 0x06);
    data(r);
    return r.build();
}

// $DATA through `runs`, stating `size` bytes.
std::function<void(RecordBuilder&)> runData(const Bytes& runs, std::uint64_t size) {
    return [=](RecordBuilder& r) { r.nonResident(0x80, runs, size, kCluster); };
}

VolumeBuilder soundVolume() {
    VolumeBuilder v(kCluster, 1024, 64, 64);
    Bytes cluster = bitmapBits();
    cluster.resize(kCluster, 0xEE);  // bits past the volume's clusters, never looked at
    v.setCluster(kBitmapCluster, cluster);
    v.setRecord(6, bitmapRecord(runData(test::singleRun(1, kBitmapCluster), 8)));
    return v;
}

TEST(NtfsAllocationBuilt, SoundVolumeGivesItsBits) {
    test::TempDir dir;
    VolumeBuilder v = soundVolume();
    OpenVolume volume(dir.write("volume.img", v.Image).string());
    NtfsAllocation a;
    ASSERT_TRUE(ReadNtfsAllocation(volume.Handle, 0, volume.size(), a));
    EXPECT_EQ(a.BytesPerCluster, kCluster);
    EXPECT_EQ(a.ClusterCount, 63u);  // the boot sector states 64 clusters less one sector
    EXPECT_EQ(a.Bits, bitmapBits());
    EXPECT_EQ(clearBits(a), 63u - 21u - 4u);
    struct Case {
        std::uint64_t cluster;
        bool inUse;
    };
    const Case cases[] = {
        {0, true},         {4, true},  {19, true},  {20, true},  {21, false}, {39, false},
        {40, true},        {43, true}, {44, false}, {62, false}, {63, true},  // past the volume
        {1ull << 40, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(a.inUse(c.cluster), c.inUse) << c.cluster;
    }
}

// The same volume 1 MiB into a larger image: every position is taken from `base`.
TEST(NtfsAllocationBuilt, VolumeAtAnOffsetInsideAnImage) {
    test::TempDir dir;
    VolumeBuilder v = soundVolume();
    Bytes disk(1024 * 1024, 0xA5);
    disk.insert(disk.end(), v.Image.begin(), v.Image.end());
    OpenVolume volume(dir.write("disk.img", disk).string());
    NtfsAllocation a;
    ASSERT_TRUE(ReadNtfsAllocation(volume.Handle, 1024 * 1024, v.Image.size(), a));
    EXPECT_EQ(a.Bits, bitmapBits());
    EXPECT_FALSE(ReadNtfsAllocation(volume.Handle, 0, volume.size(), a));  // the filler is not NTFS
}

struct BuiltCase {
    const char* what;
    std::function<void(VolumeBuilder&)> change;
    bool result;
    std::uint64_t clusters = 63;
    // What the volume is said to hold, when not the image's size.
    std::uint64_t volumeBytes = 0;
};

// clang-format off
const BuiltCase kBuiltCases[] = {
    {"resident $Bitmap",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord([](RecordBuilder& r) { r.resident(0x80, bitmapBits()); })); },
     true},
    {"stated size beyond what the clusters need: only the bits needed are kept",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData(test::singleRun(1, kBitmapCluster), kCluster))); },
     true},
    {"boot sector claims 2^40 sectors: the clusters the image holds",
     [](VolumeBuilder& v) { test::putLe(v.Image, 40, 1ull << 40, 8); },
     true, 64},
    {"not NTFS", [](VolumeBuilder& v) { v.Image[3] = 'X'; }, false},
    {"no sectors stated", [](VolumeBuilder& v) { test::putLe(v.Image, 40, 0, 8); }, false},
    {"MFT cluster past the volume", [](VolumeBuilder& v) { test::putLe(v.Image, 48, 64, 8); }, false},
    {"record 0 is not the MFT",
     [](VolumeBuilder& v) { v.setRecord(0, v.mftRecord(u"$MFX")); }, false},
    {"the MFT's runs end before record 6",
     [](VolumeBuilder& v) {
         v.setRecord(0, RecordBuilder(1024).fileName(5, u"$MFT", 3, 0x06)
                            .nonResident(0x80, {0x11, 0x01, 0x04}, 4096, 4096).build());
     }, false},
    {"record 6 is not a FILE record",
     [](VolumeBuilder& v) { v.Image[VolumeBuilder::kMftCluster * kCluster + 6 * 1024] = 'B'; }, false},
    {"record 6 is not in use",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData(test::singleRun(1, kBitmapCluster), 8), u"$Bitmap", 0)); },
     false},
    {"record 6 is not $Bitmap",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData(test::singleRun(1, kBitmapCluster), 8), u"$Boot")); },
     false},
    {"record 6 has no data",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord([](RecordBuilder&) {})); }, false},
    {"the bitmap is shorter than the clusters need",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData(test::singleRun(1, kBitmapCluster), 7))); }, false},
    {"its run lies past the volume",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData(test::singleRun(1, 200), 8))); }, false},
    {"its run reaches past the volume",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData(test::singleRun(44, kBitmapCluster), 8))); }, false},
    {"a run list with a 9-byte length field",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData({0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 20}, 8))); },
     false},
    {"a hole where the bits should be",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData({0x01, 0x01}, 8))); }, false},
    {"a run of 2^40 clusters",
     [](VolumeBuilder& v) {
         v.setRecord(6, bitmapRecord(runData({0x16, 0, 0, 0, 0, 0, 1, static_cast<std::uint8_t>(kBitmapCluster)}, 8)));
     }, false},
    {"a stated size of 2^62 bytes",
     [](VolumeBuilder& v) { v.setRecord(6, bitmapRecord(runData(test::singleRun(1, kBitmapCluster), 1ull << 62))); },
     false},
    {"a resident length of 2 GiB",
     [](VolumeBuilder& v) {
         Bytes r = bitmapRecord([](RecordBuilder& b) { b.resident(0x80, bitmapBits()); });
         const auto data = CMFTRecord::FindUnnamedAttribute(r, readLe16(r, 20), kAttributeData);
         ASSERT_FALSE(data.empty());
         test::putLe(r, static_cast<std::size_t>(data.data() - r.data()) + 16, 0x7FFFFFFF, 4);  // content length
         v.setRecord(6, r);
     }, false},
    {"the image ends before the bitmap's cluster",
     [](VolumeBuilder& v) { v.Image.resize(kBitmapCluster * kCluster); }, false},
    {"the volume said to end before the bitmap's cluster", [](VolumeBuilder&) {}, false, 0,
     kBitmapCluster * kCluster},
    {"the volume said to be larger than the image", [](VolumeBuilder& v) { v.Image.resize(kBitmapCluster * kCluster); },
     false, 0, 64 * kCluster},
    {"an image shorter than a boot sector", [](VolumeBuilder& v) { v.Image.resize(500); }, false},
};
// clang-format on

TEST(NtfsAllocationBuilt, OneFieldAtATime) {
    for (const auto& c : kBuiltCases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        VolumeBuilder v = soundVolume();
        c.change(v);
        OpenVolume volume(dir.write("volume.img", v.Image).string());
        NtfsAllocation a;
        a.ClusterCount = 99;
        a.Bits.assign(3, 0xFF);
        const std::uint64_t held = c.volumeBytes != 0 ? c.volumeBytes : volume.size();
        const bool read = ReadNtfsAllocation(volume.Handle, 0, held, a);
        EXPECT_EQ(read, c.result);
        if (read != c.result) {
            continue;
        }
        if (!c.result) {
            EXPECT_EQ(a.ClusterCount, 0u);
            EXPECT_TRUE(a.Bits.empty());
            EXPECT_TRUE(a.inUse(0));
            continue;
        }
        EXPECT_EQ(a.ClusterCount, c.clusters);
        // Never more than the clusters need, whatever the record or the boot sector states.
        EXPECT_EQ(a.Bits.size(), 8u);
        EXPECT_EQ(a.Bits, bitmapBits());
    }
}

TEST(NtfsAllocationInUse, BitsCountAndWhatLiesPastThem) {
    NtfsAllocation a;
    a.ClusterCount = 12;
    a.Bits = {0b00000101, 0b11110010};  // clusters 0, 2, 9 in use; bits 12 to 15 lie past the volume
    const bool expected[] = {true,  false, true,  false, false, false, false, false,
                             false, true,  false, false, true,  true,  true,  true};
    for (std::uint64_t c = 0; c < std::size(expected); ++c) {
        EXPECT_EQ(a.inUse(c), expected[c]) << c;
    }
    // Fewer bits than clusters: the clusters without a bit count as in use.
    a.ClusterCount = 40;
    EXPECT_TRUE(a.inUse(16));
    EXPECT_TRUE(a.inUse(39));
    EXPECT_FALSE(a.inUse(1));
}

// Three whole blocks of 4096 clusters and a part of a fourth, with a few clusters in use: each
// stretch asked about is answered as the clusters one by one answer it.
TEST(NtfsClusterUse, AgreesWithTheClustersOneByOne) {
    constexpr std::uint64_t kClusters = 3 * 4096 + 700;
    NtfsAllocation a;
    a.ClusterCount = kClusters;
    a.Bits.assign((kClusters + 7) / 8, 0);
    // In the first block's first byte, at a byte's last bit, alone in the third block, and next to the
    // end in the last part-block; the second block stays free.
    constexpr std::uint64_t kLastInUse = kClusters - 2;
    for (std::uint64_t c :
         {std::uint64_t{2}, std::uint64_t{1023}, std::uint64_t{2 * 4096 + 77}, kLastInUse}) {
        a.Bits[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    }
    const NtfsAllocation copy = a;
    const NtfsClusterUse use(std::move(a));
    auto oneByOne = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t c = first; c - first < count; ++c) {
            if (copy.inUse(c)) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        const char* what;
        std::uint64_t first;
        std::uint64_t count;
        bool inUse;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing", 2, 0, false},
        {"one cluster in use", 2, 1, true},
        {"up to the cluster in use", 3, 1020, false},
        {"ending on a byte's last bit", 3, 1021, true},
        {"the whole free second block", 4096, 4096, false},
        {"across the free block into the third", 1024, 2 * 4096, true},
        {"a block with a cluster in use between two free ends", 4000, 2 * 4096 + 200, true},
        {"the free clusters from the third block into the last", 2 * 4096 + 78, kLastInUse - 2 * 4096 - 78, false},
        {"on to the last cluster in use", 2 * 4096 + 78, kLastInUse - 2 * 4096 - 77, true},
        {"the free last cluster", kClusters - 1, 1, false},
        {"past the volume", kClusters - 1, 2, true},
        {"a count that overflows", 4096, ~std::uint64_t{0}, true},
        {"starting past the volume", kClusters, 1, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(use.anyInUse(c.first, c.count), c.inUse) << c.what;
        if (c.first < kClusters && c.count <= kClusters - c.first) {
            EXPECT_EQ(oneByOne(c.first, c.count), c.inUse) << c.what;
        }
    }
    // Stretches of every length from every start near the block and byte edges.
    for (std::uint64_t first : {0ull, 7ull, 8ull, 1016ull, 4095ull, 4096ull, 8190ull, 8269ull, 12287ull}) {
        for (std::uint64_t count = 0; first + count <= kClusters; count += count < 80 ? 1 : 97) {
            ASSERT_EQ(use.anyInUse(first, count), oneByOne(first, count)) << first << " + " << count;
        }
    }
}

// Fewer bits than the volume's clusters: those without a bit count as in use.
TEST(NtfsClusterUse, ClustersWithoutABitAreInUse) {
    NtfsAllocation a;
    a.ClusterCount = 40;
    a.Bits = {0, 0};
    const NtfsClusterUse use(std::move(a));
    EXPECT_FALSE(use.anyInUse(0, 16));
    EXPECT_TRUE(use.anyInUse(10, 7));
    EXPECT_TRUE(use.anyInUse(30, 1));
}

TEST(NtfsRecoverability, FromTheClustersTheDataIsReadFrom) {
    NtfsAllocation a;
    a.ClusterCount = 64;
    a.Bits.assign(8, 0);
    a.Bits[5] = 0x01;  // cluster 40
    const NtfsClusterUse use(std::move(a));
    struct Case {
        const char* what;
        std::vector<DataRun> clusters;
        bool whole;
        std::uint8_t code;
    };
    // clang-format off
    const Case cases[] = {
        {"resident or empty", {}, true, 1},
        {"free clusters", {{4, 20, false}, {2, 50, false}}, true, 1},
        {"the last cluster of the last run in use", {{4, 20, false}, {3, 38, false}}, true, 3},
        {"the first cluster in use", {{2, 40, false}}, true, 3},
        {"a hole over a cluster in use holds nothing", {{8, 40, true}, {2, 50, false}}, true, 1},
        {"past the volume", {{2, 63, false}}, true, 3},
        {"free, but the record does not hold all of the data", {{4, 20, false}}, false, 3},
        {"nothing, and the data lies elsewhere", {}, false, 3},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(NtfsRecoverability(use, c.clusters, c.whole), c.code) << c.what;
    }
}

}  // namespace
}  // namespace norvex

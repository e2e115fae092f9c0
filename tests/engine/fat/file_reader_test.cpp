#include "engine/fat/file_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine/fat/cnorvex.h"
#include "engine/platform/text_codec.h"
#include "tests/engine/plugins/plugin_test_support.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::FatImageBuilder;

constexpr std::uint32_t kChunk = 5 * 1024 * 1024;
constexpr std::uint32_t kMiB = 1024 * 1024;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

// A 16 MiB FAT16 volume with 4096-byte clusters (cluster 2 starts the data area).
class FileReaderTest : public ::testing::Test {
protected:
    FileReaderTest() : image(FatImageBuilder::fat16(32768, 8)) {}

    // Lays `data` out over the listed runs of clusters (first, count) and names it in the root.
    void placeFile(const std::vector<std::uint8_t>& data,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, bool keepChain,
                   std::uint32_t entryIndex, const char* name11) {
        std::size_t at = 0;
        std::vector<std::uint32_t> clusters;
        for (auto [first, count] : runs) {
            for (std::uint32_t i = 0; i < count; ++i)
                clusters.push_back(first + i);
        }
        for (std::size_t i = 0; i < clusters.size() && at < data.size(); ++i) {
            std::size_t n = std::min<std::size_t>(4096, data.size() - at);
            image.putBytes(image.clusterOffset(clusters[i]),
                           std::vector<std::uint8_t>(data.begin() + at, data.begin() + at + n));
            at += n;
            if (keepChain)
                image.setFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : image.endOfChain());
        }
        image.putRootEntry(entryIndex,
                           FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                               name11, 0x20, clusters.front(), static_cast<std::uint32_t>(data.size()))));
    }

    std::unique_ptr<CNorvex> open() {
        path = dir.write("vol.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
        auto session = std::make_unique<CNorvex>(7);
        EXPECT_TRUE(session->OpenVolume(platform::utf8ToWide(path.string()), 0));
        session->SearchDeletedFiles();
        return session;
    }

    // The last data cluster of the volume, counted here from the layout.
    std::uint32_t session16Last() const {
        const auto& l = image.layout();
        return static_cast<std::uint32_t>(
                   (std::uint64_t{l.totalSectors} * l.bytesPerSector - image.dataStart()) /
                   image.clusterBytes()) +
               1;
    }

    std::u16string out(const std::string& name) { return platform::utf8ToWide(dir.file(name).string()); }

    test::TempDir dir;
    FatImageBuilder image;
    std::filesystem::path path;
};

TEST_F(FileReaderTest, TwelveMiBAreReadInPiecesOfFiveFiveAndTwo) {
    auto data = pattern(12 * kMiB, 1);
    placeFile(data, {{100, 3072}}, false, 0, "BIG     BIN");
    auto session = open();
    platform::VolumeHandle volume;
    ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), volume));
    CFileReader reader(volume, *session->geometry(), kChunk, session->fatCopy(), 100, data.size(), 0);
    std::vector<std::uint32_t> pieces;
    std::uint32_t piece = 0;
    std::size_t at = 0;
    while (reader.ReadPiece(piece)) {
        pieces.push_back(piece);
        ASSERT_EQ(std::memcmp(reader.PieceData(), data.data() + at, piece), 0) << "piece " << pieces.size();
        at += piece;
    }
    EXPECT_EQ(pieces, (std::vector<std::uint32_t>{5 * kMiB, 5 * kMiB, 2 * kMiB}));
    EXPECT_TRUE(reader.contiguous());  // the freed chain was met at once
    platform::closeVolume(volume);

    ASSERT_TRUE(session->RestoreErasedFile(0, out("big.bin")));
    EXPECT_EQ(test::readAll(dir.file("big.bin")), std::vector<unsigned char>(data.begin(), data.end()));
}

TEST_F(FileReaderTest, AnIntactFragmentedChainIsFollowed) {
    // Three fragments out of order on the disk; the first break falls inside the first 5 MiB piece, the
    // second between pieces.
    auto data = pattern(12 * kMiB, 2);
    placeFile(data, {{2600, 768}, {100, 1280}, {1400, 1024}}, true, 0, "FRAG    BIN");
    auto session = open();
    ASSERT_TRUE(session->RestoreErasedFile(0, out("frag.bin")));
    auto restored = test::readAll(dir.file("frag.bin"));
    ASSERT_EQ(restored.size(), data.size());
    EXPECT_TRUE(std::equal(restored.begin(), restored.end(), data.begin()));
}

TEST_F(FileReaderTest, ChainEndingEarlyFailsTheRestoreAndKeepsWhatWasRead) {
    auto data = pattern(20000, 3);
    placeFile(std::vector<std::uint8_t>(data.begin(), data.begin() + 8192), {{300, 2}}, true, 0,
              "SHORT   BIN");
    image.putRootEntry(
        0, FatImageBuilder::deleted(FatImageBuilder::shortEntry("SHORT   BIN", 0x20, 300, 20000)));
    auto session = open();
    EXPECT_FALSE(session->RestoreErasedFile(0, out("short.bin")));
    auto restored = test::readAll(dir.file("short.bin"));
    ASSERT_EQ(restored.size(), 8192u);
    EXPECT_TRUE(std::equal(restored.begin(), restored.end(), data.begin()));
}

TEST_F(FileReaderTest, ChainThatComesBackEndsTheFileAndFailsTheRestore) {
    // The chain still in the FAT runs 500 -> 501 -> 502 -> 501: the file ends after cluster 502, and a
    // length the chain cannot cover is not a restored file, however long the loop could be followed.
    struct Case {
        const char* what;
        std::uint32_t length;
    };
    const Case cases[] = {{"a length of a few clusters", 40000}, {"a length of 4 GiB - 1", 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        auto data = pattern(3 * 4096, 5);
        placeFile(data, {{500, 3}}, true, 0, "LOOP    BIN");
        image.setFat(502, 501);
        image.putRootEntry(
            0, FatImageBuilder::deleted(FatImageBuilder::shortEntry("LOOP    BIN", 0x20, 500, c.length)));
        auto session = open();
        EXPECT_FALSE(session->RestoreErasedFile(0, out("loop.bin"))) << c.what;
        auto restored = test::readAll(dir.file("loop.bin"));
        EXPECT_EQ(restored.size(), data.size()) << c.what;
        EXPECT_TRUE(std::equal(restored.begin(), restored.end(), data.begin())) << c.what;
    }
}

TEST_F(FileReaderTest, FreedChainStopsAtTheVolumesLastCluster) {
    // 4 GiB - 1 bytes from the ten last whole clusters of a 16 MiB volume: they and the part of a
    // cluster after them are all there is.
    const std::uint32_t last = session16Last();
    auto data = pattern(10 * 4096, 6);
    placeFile(data, {{last - 9, 10}}, false, 0, "HUGE    BIN");
    image.putRootEntry(
        0, FatImageBuilder::deleted(FatImageBuilder::shortEntry("HUGE    BIN", 0x20, last - 9, 0xFFFFFFFFu)));
    auto session = open();
    EXPECT_FALSE(session->RestoreErasedFile(0, out("huge.bin")));
    auto restored = test::readAll(dir.file("huge.bin"));
    ASSERT_EQ(restored.size(), image.bytes().size() - image.clusterOffset(last - 9));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), restored.begin()));
}

TEST_F(FileReaderTest, RestoreFailures) {
    image.putRootEntry(0, FatImageBuilder::deleted(FatImageBuilder::shortEntry("EMPTY   BIN", 0x20, 50, 0)));
    image.putRootEntry(
        1, FatImageBuilder::deleted(FatImageBuilder::shortEntry("FAR     BIN", 0x20, 60000, 5000)));
    placeFile(pattern(100000, 4), {{400, 25}}, false, 2, "OK      BIN");
    auto session = open();
    ASSERT_EQ(session->foundFiles().size(), 3u);
    struct Case {
        const char* what;
        std::uint32_t index;
        std::u16string destination;
        bool result;
        long size;  // of the destination afterwards, -1 when it must not exist
    };
    const Case cases[] = {
        {"empty file: empty destination", 0, out("empty.bin"), false, 0},
        {"first cluster beyond the volume", 1, out("far.bin"), false, 0},
        {"destination on a full device", 2, u"/dev/full", false, -2},
        {"destination folder missing", 2, out("no/such/dir.bin"), false, -1},
        {"a good file", 2, out("ok.bin"), true, 100000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session->RestoreErasedFile(c.index, c.destination), c.result) << c.what;
        std::filesystem::path p(platform::wideToUtf8(c.destination));
        if (c.size >= 0) {
            ASSERT_TRUE(std::filesystem::exists(p)) << c.what;
            EXPECT_EQ(std::filesystem::file_size(p), static_cast<std::uintmax_t>(c.size)) << c.what;
        } else if (c.size == -1) {
            EXPECT_FALSE(std::filesystem::exists(p)) << c.what;
        }
    }
}

TEST_F(FileReaderTest, SeekAndStreamRead) {
    auto data = pattern(20000, 5);
    placeFile(data, {{500, 5}}, true, 0, "SEEK    BIN");
    auto session = open();
    platform::VolumeHandle volume;
    ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), volume));
    CFileReader reader(volume, *session->geometry(), 4096, session->fatCopy(), 500, data.size(), 0);
    std::vector<std::uint8_t> buffer(6000);
    std::int32_t done = 0;
    EXPECT_EQ(reader.Seek(5000, 0), 5000);
    ASSERT_TRUE(reader.Read(buffer.data(), 6000, done));  // crosses a cluster boundary
    EXPECT_EQ(done, 6000);
    EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 5000, 6000), 0);
    EXPECT_EQ(reader.Seek(100, 0), 11000);  // backwards targets other than 0 are ignored
    EXPECT_EQ(reader.Seek(0, 0), 0);
    EXPECT_EQ(reader.Seek(-1, 1), 0);
    ASSERT_TRUE(reader.Read(buffer.data(), 100, done));
    EXPECT_EQ(std::memcmp(buffer.data(), data.data(), 100), 0);
    EXPECT_EQ(reader.Seek(19000, 0), 19000);
    ASSERT_TRUE(reader.Read(buffer.data(), 6000, done));  // cut at the file's end
    EXPECT_EQ(done, 1000);
    EXPECT_FALSE(reader.Read(buffer.data(), 10, done));  // nothing left
    EXPECT_EQ(done, 0);
    std::int32_t written = 0;
    EXPECT_FALSE(reader.Write(buffer.data(), 1, written));
    EXPECT_EQ(reader.GetSize(), 0);
    platform::closeVolume(volume);
}

// A deleted file written into the gaps between live files: past its freed chain its data goes on over
// the clusters free in the FAT. Which reading a restore takes when they differ is decided by the format:
// the reading whose bytes the plug-ins accept beyond the point where the two part, else the free one.
// 512-byte clusters, so the small picture fixtures span several.
TEST(FreedReadingTest, ARestoreTakesTheReadingTheFormatAccepts) {
    enum class Reading { Skipping, Straight };
    struct Case {
        const char* what;
        bool picture;                        // a JPEG fixture, else bytes no plug-in knows
        std::vector<std::uint32_t> written;  // where the file's clusters lie, in order
        std::vector<std::uint32_t> inUse;    // clusters the FAT has in use (chains of one)
        Reading taken;
        bool intact;  // the restore gives the file back as written
    };
    const Case cases[] = {
        {"picture around two live clusters",
         true,
         {100, 101, 104, 105, 106},
         {102, 103},
         Reading::Skipping,
         true},
        {"picture around live clusters in two places",
         true,
         {100, 102, 103, 105, 106},
         {101, 104},
         Reading::Skipping,
         true},
        {"picture whose own cluster the FAT has in use",
         true,
         {200, 201, 202, 203, 204},
         {202},
         Reading::Straight,
         true},
        {"unknown bytes around a live cluster",
         false,
         {300, 301, 303, 304, 305},
         {302},
         Reading::Skipping,
         true},
        {"unknown bytes over a cluster in use",
         false,
         {400, 401, 402, 403, 404},
         {402},
         Reading::Skipping,
         false},
        {"picture in free clusters only", true, {500, 501, 502, 503, 504}, {}, Reading::Skipping, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FatImageBuilder image(FatImageBuilder::fat16(32768, 1));
        std::vector<std::uint8_t> data;
        if (c.picture) {
            auto bytes = test::picture("jpeg_baseline.jpg");
            data.assign(bytes.begin(), bytes.end());
        } else {
            data = pattern(5 * 512 - 100, 11);
        }
        ASSERT_LE(data.size(), c.written.size() * 512);
        ASSERT_GT(data.size(), (c.written.size() - 1) * 512);
        for (std::size_t i = 0; i * 512 < data.size(); ++i) {
            const std::size_t n = std::min<std::size_t>(512, data.size() - i * 512);
            image.putBytes(image.clusterOffset(c.written[i]),
                           std::vector<std::uint8_t>(data.begin() + i * 512, data.begin() + i * 512 + n));
        }
        for (std::uint32_t used : c.inUse) {
            if (std::find(c.written.begin(), c.written.end(), used) == c.written.end()) {
                image.fillCluster(used, 0xA5);  // a live file's bytes
            }
            image.setFat(used, image.endOfChain());
        }
        image.putRootEntry(
            0, FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                   "FILE    JPG", 0x20, c.written.front(), static_cast<std::uint32_t>(data.size()))));
        test::TempDir dir;
        auto path =
            dir.write("vol.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
        CNorvex session(7);
        ASSERT_TRUE(session.OpenVolume(platform::utf8ToWide(path.string()), 0));
        session.SearchDeletedFiles();
        ASSERT_EQ(session.GetFoundFilesCount(), 1);
        ASSERT_TRUE(session.RestoreErasedFile(0, platform::utf8ToWide(dir.file("out.jpg").string())));
        const auto restored = test::readAll(dir.file("out.jpg"));

        // The bytes of the reading expected, cluster after cluster from the first.
        std::vector<std::uint8_t> expected;
        for (std::uint32_t cluster = c.written.front(); expected.size() < data.size(); ++cluster) {
            const bool used = std::find(c.inUse.begin(), c.inUse.end(), cluster) != c.inUse.end();
            if (used && c.taken == Reading::Skipping) {
                continue;
            }
            const auto offset = image.clusterOffset(cluster);
            expected.insert(expected.end(), image.bytes().begin() + offset,
                            image.bytes().begin() + offset + 512);
        }
        expected.resize(data.size());
        EXPECT_EQ(restored, std::vector<unsigned char>(expected.begin(), expected.end()));
        EXPECT_EQ(restored == std::vector<unsigned char>(data.begin(), data.end()), c.intact);

        FoundFileInfo info{};
        info.RecordSize = sizeof(info);
        info.Request = 4;
        ASSERT_NE(session.GetFileInfo(0, &info), 0);
        EXPECT_EQ(info.Recoverability, 1u) << "the clusters its data is read from are all free";
    }
}

// The index of free clusters answers as a walk of the FAT does, across its 64-cluster words and at the
// volume's end, and a reading through it is the same reading.
TEST(FreedReadingTest, TheFreeClusterIndexAgreesWithTheFat) {
    VolumeGeometry geometry;
    geometry.FatType = 16;
    geometry.ClusterSize = 512;
    geometry.ClusterLimit = 300;
    geometry.TotalClusters = 300;
    std::vector<std::uint8_t> fat(2 * 300, 0);
    const auto use = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t c = from; c < to; ++c) {
            fat[2 * c] = 0xFF;
            fat[2 * c + 1] = 0xFF;
        }
    };
    use(10, 11);
    use(60, 200);   // across two whole words
    use(250, 300);  // to the end
    const FreeClusterIndex index(geometry, fat);
    for (std::uint32_t c = 0; c < 310; ++c) {
        std::uint32_t expected = kEndMarker;
        for (std::uint32_t k = std::max(c, 2u); k < 300; ++k) {
            if (geometry.FatEntry(fat, k) == 0) {
                expected = k;
                break;
            }
        }
        ASSERT_EQ(index.from(c), expected) << c;
    }
    for (std::uint32_t first : {5u, 55u, 240u}) {
        bool skippedWalk = false;
        bool skippedIndex = false;
        const auto walk =
            PlanFileReading(geometry, fat, first, 40 * 512, FreedReading::SkipAllocated, &skippedWalk);
        const auto indexed = PlanFileReading(geometry, fat, first, 40 * 512, FreedReading::SkipAllocated,
                                             &skippedIndex, &index);
        EXPECT_EQ(skippedWalk, skippedIndex) << first;
        ASSERT_EQ(walk.runs().size(), indexed.runs().size()) << first;
        for (std::size_t i = 0; i < walk.runs().size(); ++i) {
            EXPECT_EQ(walk.runs()[i].Real, indexed.runs()[i].Real) << first;
            EXPECT_EQ(walk.runs()[i].Length, indexed.runs()[i].Length) << first;
        }
    }
}

TEST(FreedReadingTest, PlansOfBothReadings) {
    // FAT16 entries of 100 clusters: 12 and 13 in use, 14 onwards free.
    VolumeGeometry geometry;
    geometry.FatType = 16;
    geometry.BytesPerSector = 512;
    geometry.SectorsPerCluster = 1;
    geometry.ClusterSize = 512;
    geometry.ClusterLimit = 100;
    geometry.TotalClusters = 100;
    std::vector<std::uint8_t> fat(200, 0);
    for (std::uint32_t used : {12u, 13u, 99u}) {
        fat[2 * used] = 0xFF;
        fat[2 * used + 1] = 0xFF;
    }
    bool skipped = false;
    auto skipping = PlanFileReading(geometry, fat, 10, 4 * 512, FreedReading::SkipAllocated, &skipped);
    EXPECT_TRUE(skipped);
    ASSERT_EQ(skipping.runs().size(), 2u);
    EXPECT_EQ(skipping.runs()[0].Real, geometry.ClusterOffset(10));
    EXPECT_EQ(skipping.runs()[0].Length, 2 * 512u);
    EXPECT_EQ(skipping.runs()[1].Real, geometry.ClusterOffset(14));
    EXPECT_EQ(skipping.size(), 4 * 512u);
    auto straight = PlanFileReading(geometry, fat, 10, 4 * 512, FreedReading::Straight, &skipped);
    EXPECT_FALSE(skipped);
    ASSERT_EQ(straight.runs().size(), 1u);
    EXPECT_EQ(straight.size(), 4 * 512u);
    // Free clusters run out: the last one before the volume's end is in use.
    auto end = PlanFileReading(geometry, fat, 97, 10 * 512, FreedReading::SkipAllocated, &skipped);
    EXPECT_EQ(end.size(), 2 * 512u);
    EXPECT_EQ(end.runs().size(), 1u);
}

TEST(FileReaderLarge, OffsetsBeyondFourGiB) {
    // A sparse raw image a little over 4 GiB with a marker just past the 4 GiB mark of the file data.
    test::TempDir dir;
    auto path = dir.file("huge.img");
    const std::uint64_t fileLength = (std::uint64_t{4} << 30) + 3 * kMiB;
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(fileLength + kMiB)), 0);
        const char marker[] = "past four gigabytes";
        ASSERT_EQ(::pwrite(fd, marker, sizeof(marker), static_cast<off_t>(std::uint64_t{4} << 30)),
                  static_cast<ssize_t>(sizeof(marker)));
        ::close(fd);
    }
    platform::VolumeHandle volume;
    ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), volume));
    auto geometry = VolumeGeometry::raw((fileLength + kMiB) / 512);
    CFileReader reader(volume, geometry, kChunk, {}, 2, fileLength, 0);
    EXPECT_EQ(reader.Seek(static_cast<std::int64_t>(std::uint64_t{4} << 30), 0),
              static_cast<std::int64_t>(std::uint64_t{4} << 30));
    std::uint32_t piece = 0;
    ASSERT_TRUE(reader.ReadPiece(piece));
    EXPECT_EQ(piece, 3 * kMiB);  // the rest of the 64-bit length, not its low 32 bits
    EXPECT_STREQ(reinterpret_cast<const char*>(reader.PieceData()), "past four gigabytes");
    EXPECT_EQ(reader.fileOffset(), fileLength);
    platform::closeVolume(volume);
}

}  // namespace
}  // namespace norvex

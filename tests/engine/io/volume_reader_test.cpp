#include "engine/io/volume_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <vector>

#include "engine/platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

// A 64 KiB volume whose byte i is (i * 7 + i / 256) & 0xFF, so every position has a telling value.
class VolumeReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        bytes.resize(65536);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
        }
        path = dir.write("volume.img", bytes);
        ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), volume));
        geometry = VolumeGeometry::raw(bytes.size() / 512);
    }
    void TearDown() override { platform::closeVolume(volume); }

    // Overwrites the file behind the reader, so a later read shows whether it went to the volume.
    void scribble(std::size_t offset, std::size_t count, unsigned char value) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        std::vector<char> fill(count, static_cast<char>(value));
        f.write(fill.data(), static_cast<std::streamsize>(count));
    }

    test::TempDir dir;
    std::filesystem::path path;
    std::vector<unsigned char> bytes;
    platform::VolumeHandle volume;
    VolumeGeometry geometry;
};

TEST_F(VolumeReaderTest, NewReaderStartsAtBaseWithAnEmptyBlock) {
    VolumeReader reader(volume, &geometry, 1000, 4096);
    EXPECT_EQ(reader.cacheCapacity(), 1024u);  // rounded up to whole sectors
    EXPECT_EQ(reader.cachedStart(), 0u);
    EXPECT_EQ(reader.cachedLength(), 0u);
    EXPECT_EQ(reader.Seek(0, 1), 0u);
    std::uint8_t b[4];
    std::uint32_t done = 0;
    ASSERT_TRUE(reader.Read(b, 4, done, false));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(b[0], bytes[4096]);

    VolumeReader exact(volume, nullptr, 1000, 0);
    EXPECT_EQ(exact.cacheCapacity(), 1000u);  // no geometry: exactly what was asked
}

TEST_F(VolumeReaderTest, SeekOrigins) {
    VolumeReader reader(volume, &geometry, 512, 1024);
    EXPECT_EQ(reader.Seek(100, 0), 100u);
    EXPECT_EQ(reader.Seek(50, 1), 150u);
    EXPECT_EQ(reader.Seek(-20, 1), 130u);
    EXPECT_EQ(reader.Seek(9999, 2), 130u);  // origin 2 leaves the position
    reader.SeekToCluster(4, false);         // raw cluster 4 is the third 512-byte unit
    EXPECT_EQ(reader.Seek(0, 1), 1024u);
}

TEST_F(VolumeReaderTest, ReadAtTheEndOfTheCachedBlockGoesToTheVolume) {
    VolumeReader reader(volume, &geometry, 4096, 0);
    std::vector<std::uint8_t> out(32);
    std::uint32_t done = 0;
    reader.Seek(0, 0);
    ASSERT_TRUE(reader.Read(out.data(), 32, done, true));
    ASSERT_EQ(reader.cachedLength(), 4096u);

    scribble(4096 - 64, 64, 0xAB);
    // 32 bytes ending 32 before the block's end: a hit, old bytes.
    reader.Seek(4096 - 64, 0);
    ASSERT_TRUE(reader.Read(out.data(), 32, done, true));
    EXPECT_EQ(out[0], bytes[4096 - 64]);
    // The last 32 bytes of the block: the end must lie before the block's end, so this misses.
    reader.Seek(4096 - 32, 0);
    ASSERT_TRUE(reader.Read(out.data(), 32, done, true));
    EXPECT_EQ(done, 32u);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(reader.cachedStart(), 4096u - 512);  // the miss starts on a sector boundary
}

TEST_F(VolumeReaderTest, ReadWithoutDestination) {
    struct Case {
        std::uint64_t position;
        bool ok;
        std::uint64_t cachedStart;
    };
    const Case cases[] = {
        {1024, true, 1024},   // on a sector boundary: the data starts at the cache's first byte
        {1030, false, 1024},  // not on a boundary: the block is read, but the call fails
    };
    for (const auto& c : cases) {
        VolumeReader reader(volume, &geometry, 2048, 0);
        reader.Seek(static_cast<std::int64_t>(c.position), 0);
        std::uint32_t done = 0;
        EXPECT_EQ(reader.Read(nullptr, 100, done, true), c.ok) << c.position;
        EXPECT_EQ(reader.cachedStart(), c.cachedStart);
        EXPECT_EQ(reader.CacheData()[0], bytes[c.cachedStart]);
    }
}

TEST_F(VolumeReaderTest, HitWithoutDestinationSucceedsOnlyAtTheBlockStart) {
    VolumeReader reader(volume, &geometry, 2048, 0);
    std::uint32_t done = 0;
    ASSERT_TRUE(reader.Read(nullptr, 100, done, true));
    reader.Seek(0, 0);
    EXPECT_TRUE(reader.Read(nullptr, 100, done, true));
    EXPECT_EQ(done, 100u);
    EXPECT_FALSE(reader.Read(nullptr, 100, done, true));  // at 100 now: inside the block, not its start
    EXPECT_EQ(reader.Seek(0, 1), 200u);                   // the position moved all the same
}

TEST_F(VolumeReaderTest, BlockEndingInsideTheCachedOneKeepsTheSharedBytes) {
    VolumeReader reader(volume, &geometry, 4096, 0);
    std::uint32_t done = 0;
    reader.Seek(8192, 0);
    std::vector<std::uint8_t> first(16);
    ASSERT_TRUE(reader.Read(first.data(), 16, done, true));  // caches 8192..12287
    scribble(7168, 5120, 0xEE);                              // the volume changes under and before it
    // A full block from 7168 ends at 11264, inside the cached block: the bytes from 8192 on are moved
    // within the cache (old values) and only 7168..8191 come from the volume (new values).
    reader.Seek(7168, 0);
    std::vector<std::uint8_t> wide(4000);
    ASSERT_TRUE(reader.Read(wide.data(), 4000, done, true));
    EXPECT_EQ(done, 4000u);
    EXPECT_EQ(wide[0], 0xEE);
    EXPECT_EQ(wide[1023], 0xEE);
    EXPECT_EQ(wide[1024], bytes[8192]);
    EXPECT_EQ(wide[3999], bytes[7168 + 3999]);
    EXPECT_EQ(reader.cachedStart(), 7168u);
    EXPECT_EQ(reader.cachedLength(), 4096u);
}

TEST_F(VolumeReaderTest, ReadsPastTheEndReturnWhatExists) {
    VolumeReader reader(volume, &geometry, 4096, 0);
    reader.Seek(65536 - 100, 0);
    std::vector<std::uint8_t> out(300);
    std::uint32_t done = 0;
    EXPECT_TRUE(reader.Read(out.data(), 300, done, false));
    EXPECT_EQ(done, 100u);
    EXPECT_EQ(out[99], bytes[65535]);
    EXPECT_EQ(reader.Seek(0, 1), 65536u);
    reader.Seek(1 << 20, 0);
    EXPECT_TRUE(reader.Read(out.data(), 10, done, false));
    EXPECT_EQ(done, 0u);
}

TEST_F(VolumeReaderTest, BlockLongerThanTheCacheIsNotRead) {
    VolumeReader reader(volume, &geometry, 512, 0);
    std::vector<std::uint8_t> out(1024);
    std::uint32_t done = 7;
    EXPECT_FALSE(reader.Read(out.data(), 1024, done, false));
    EXPECT_EQ(done, 0u);
}

TEST_F(VolumeReaderTest, BaseOffsetsEveryPosition) {
    VolumeReader reader(volume, &geometry, 512, 2048);
    reader.Seek(512, 0);
    std::uint8_t b = 0;
    std::uint32_t done = 0;
    ASSERT_TRUE(reader.Read(&b, 1, done, false));
    EXPECT_EQ(b, bytes[2560]);
    EXPECT_EQ(reader.Seek(0, 1), 513u);
}

}  // namespace
}  // namespace norvex

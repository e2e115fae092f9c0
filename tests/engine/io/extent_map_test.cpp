/*
 * Tests ExtentMap, which joins runs of real volume positions end to end into one virtual range,
 * and a VolumeReader that reads through such a map. Appending joins a run that continues the last
 * one and ignores empty runs. locate turns a virtual position into a real one plus the bytes left
 * in its run, and virtualOf turns it back. The last test compares a reader's whole and piecewise
 * reads with bytes copied straight out of the runs.
 */
#include "engine/io/extent_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/volume_reader.h"
#include "engine/platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

TEST(ExtentMapTest, RunsJoinAndPositionsMapBothWays) {
    ExtentMap map;
    map.append(1000, 100);
    map.append(1100, 50);  // goes on where the last run ends: one run
    map.append(5000, 10);
    map.append(0, 0);  // nothing
    map.append(9000, 20);
    // The runs are (1000, 150), (5000, 10) and (9000, 20), and the size 180 is their sum. So
    // position 150 is the first byte of the second run: real 5000 with 10 bytes left.
    ASSERT_EQ(map.runs().size(), 3u);
    EXPECT_EQ(map.size(), 180u);

    struct Case {
        std::uint64_t position;
        bool inside;
        std::uint64_t real;
        std::uint64_t left;
    };
    const Case cases[] = {
        {0, true, 1000, 150},  {149, true, 1149, 1}, {150, true, 5000, 10}, {159, true, 5009, 1},
        {160, true, 9000, 20}, {179, true, 9019, 1}, {180, false, 0, 0},    {~std::uint64_t{0}, false, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t real = 0;
        std::uint64_t left = 0;
        ASSERT_EQ(map.locate(c.position, real, left), c.inside) << c.position;
        if (c.inside) {
            EXPECT_EQ(real, c.real) << c.position;
            EXPECT_EQ(left, c.left) << c.position;
            std::uint64_t back = 0;
            ASSERT_TRUE(map.virtualOf(real, back));
            EXPECT_EQ(back, c.position);
        }
    }
    std::uint64_t position = 0;
    // 999 lies just before the first run, 1150 just past the joined one and 9020 just past the
    // last.
    EXPECT_FALSE(map.virtualOf(999, position));
    EXPECT_FALSE(map.virtualOf(1150, position));
    EXPECT_FALSE(map.virtualOf(9020, position));
}

TEST(ExtentMapTest, RunsOutOfTheRealOrderStillMapBack) {
    ExtentMap map;
    map.append(8000, 10);
    map.append(2000, 10);
    map.append(4000, 10);
    std::uint64_t position = 0;
    ASSERT_TRUE(map.virtualOf(2005, position));
    // Virtual positions follow append order, not real order: 8000 holds 0 to 9 and 2000 holds 10
    // to 19, so 2005 maps to 15 and 4000 to 20.
    EXPECT_EQ(position, 15u);
    ASSERT_TRUE(map.virtualOf(4000, position));
    EXPECT_EQ(position, 20u);
    EXPECT_FALSE(map.virtualOf(3000, position));
}

// A reader with a map reads the runs as one volume, through its cache and past it, and ends where
// the map ends.
TEST(ExtentMapTest, AReaderReadsTheVirtualVolume) {
    test::TempDir dir;
    std::vector<unsigned char> bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The byte varies with its position, so a read from a wrong offset shows up as a mismatch.
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
    }
    const auto path = dir.write("volume.img", bytes);
    platform::VolumeHandle volume;
    ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), volume));
    // The reader's positions are relative to a base of 4096; the runs too.
    auto map = std::make_shared<ExtentMap>();
    map->append(8192, 1024);
    map->append(1024, 512);
    map->append(30000, 2560);
    std::vector<unsigned char> expected;
    for (const auto& run : map->runs()) {
        expected.insert(expected.end(), bytes.begin() + 4096 + run.Real,
                        bytes.begin() + 4096 + run.Real + run.Length);
    }
    const VolumeGeometry geometry = VolumeGeometry::raw(bytes.size() / 512);
    VolumeReader reader(volume, &geometry, 1024, 4096);
    reader.setMap(map);

    // The buffer asks for 100 bytes more than the map's 1024 + 512 + 2560 = 4096, so done must
    // stop at 4096.
    std::vector<unsigned char> got(expected.size() + 100, 0);
    std::size_t done = 0;
    ASSERT_TRUE(reader.ReadAround(0, got.data(), got.size(), done));
    ASSERT_EQ(done, expected.size());
    got.resize(done);
    EXPECT_EQ(got, expected);

    // Through the cache, in pieces that cross the runs' borders.
    reader.Seek(0, 0);
    std::vector<unsigned char> pieces;
    std::vector<unsigned char> piece(256);
    while (true) {
        std::uint32_t n = 0;
        ASSERT_TRUE(reader.Read(piece.data(), static_cast<std::uint32_t>(piece.size()), n, true));
        pieces.insert(pieces.end(), piece.begin(), piece.begin() + n);
        // 4096 is a multiple of 256, so the loop ends on a read that returns 0 bytes.
        if (n < piece.size()) {
            break;
        }
    }
    EXPECT_EQ(pieces, expected);
    platform::closeVolume(volume);
}

}  // namespace
}  // namespace norvex

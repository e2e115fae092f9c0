#include "engine/scan/cluster_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/volume_reader.h"
#include "engine/platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

// A raw device of 32 units of 512 bytes: cluster n is unit n - 2, and a scan limit of 10 bounds the
// window at byte 5120.
class ClusterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<unsigned char> bytes(32 * 512);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i / 512);
        path = dir.write("raw.img", bytes);
        ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), volume));
        geometry = VolumeGeometry::raw(32);
        reader = std::make_unique<VolumeReader>(volume, &geometry, 4096, 0);
    }
    void TearDown() override {
        reader.reset();
        platform::closeVolume(volume);
    }

    test::TempDir dir;
    std::filesystem::path path;
    platform::VolumeHandle volume;
    VolumeGeometry geometry;
    std::unique_ptr<VolumeReader> reader;
};

TEST_F(ClusterWindowTest, ReadsUpToTheBoundAndNoFurther) {
    reader->Seek(777, 0);
    {
        ClusterWindow window(reader.get(), 8, 10, 512);  // cluster 8 starts at byte 3072
        EXPECT_EQ(window.bound(), 5120u);
        EXPECT_EQ(window.Offset(), 0u);
        std::vector<std::uint8_t> buffer(2049);
        EXPECT_FALSE(window.Read(buffer.data(), 2049));  // one byte past the bound
        EXPECT_EQ(window.Offset(), 0u);                  // and the position is unchanged
        EXPECT_TRUE(window.Read(buffer.data(), 2048));   // ends exactly at the bound
        EXPECT_EQ(buffer[0], 6);                         // unit 6
        EXPECT_EQ(window.Offset(), 2048u);
        EXPECT_FALSE(window.Read(buffer.data(), 1));
        EXPECT_FALSE(window.Read(buffer.data(), std::uint64_t{1} << 32));
    }
    EXPECT_EQ(reader->Seek(0, 1), 777u);  // the window puts the reader back
}

TEST_F(ClusterWindowTest, SkipStaysInsideTheWindowBound) {
    ClusterWindow window(reader.get(), 8, 10, 512);
    EXPECT_TRUE(window.Skip(2048));
    EXPECT_EQ(window.Offset(), 2048u);
    EXPECT_FALSE(window.Skip(1));
    EXPECT_EQ(window.Offset(), 2048u);
    EXPECT_TRUE(window.Skip(-1024));
    EXPECT_EQ(window.Offset(), 1024u);
    EXPECT_FALSE(window.Skip(-100000));  // before the volume's start
    EXPECT_EQ(window.Offset(), 1024u);
}

}  // namespace
}  // namespace norvex

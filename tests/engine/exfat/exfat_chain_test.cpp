// FAT chains: when a deleted file's chain is believed, and the runs a file's clusters are read in.
#include "engine/exfat/exfat_chain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/exfat/exfat_volume.h"
#include "engine/platform/text_codec.h"
#include "tests/engine/exfat/exfat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::ExfatImageBuilder;
using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // first cluster, count

constexpr std::uint32_t kClusters = 64;

// A volume of 64 clusters (2 to 65) whose FAT the test sets; `realClusters` of them are in the file.
class ExfatChainTest : public ::testing::Test {
protected:
    ExfatChainTest() : image(512, kClusters) {}
    ~ExfatChainTest() override { close(); }

    void open(std::uint32_t realClusters = kClusters) {
        close();
        std::vector<std::uint8_t> bytes = image.bytes();
        bytes.resize(bytes.size() - std::size_t{kClusters - realClusters} * 512);
        auto path = dir.write("v" + std::to_string(n++) + ".img",
                              std::vector<unsigned char>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), handle));
        ASSERT_EQ(ReadExfatGeometry(handle, 0, bytes.size(), geometry), ExfatBootError::None);
        fat = std::make_unique<ExfatFat>(handle, 0, geometry);
    }

    void close() {
        fat.reset();
        platform::closeVolume(handle);
    }

    Runs runs(std::uint32_t first, std::uint64_t clusters, bool followFat, bool& cutShort) {
        ExfatClusterRuns r(*fat, geometry, first, clusters, followFat);
        Runs out;
        std::uint32_t f = 0;
        std::uint32_t c = 0;
        while (r.Next(f, c) && out.size() < 1000) {
            out.emplace_back(f, c);
        }
        cutShort = r.cutShort();
        return out;
    }

    ExfatImageBuilder image;
    test::TempDir dir;
    int n = 0;
    platform::VolumeHandle handle;
    ExfatGeometry geometry;
    std::unique_ptr<ExfatFat> fat;
};

TEST_F(ExfatChainTest, ChainIsBelievedOnlyWhenItEndsWhereTheLengthDoes) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> chain;
        std::uint32_t freed;  // a cluster whose entry is then cleared, or 0
        std::uint64_t clusters;
        bool holds;
    };
    const Case cases[] = {
        {"four clusters, then the end", {20, 30, 31, 25}, 0, 4, true},
        {"one cluster, then the end", {20}, 0, 1, true},
        {"ends one cluster early", {20, 30, 31}, 0, 4, false},
        {"goes on past the length: another file's chain", {20, 30, 31, 32, 33}, 0, 4, false},
        {"a freed entry in the middle", {20, 30, 31, 25}, 30, 4, false},
        {"no clusters", {20}, 0, 0, false},
        {"more clusters than the heap has", {20}, 0, kClusters + 1, false},
    };
    for (const auto& c : cases) {
        image = ExfatImageBuilder(512, kClusters);
        image.setChain(c.chain);
        if (c.freed != 0) {
            image.setFat(c.freed, 0);
        }
        open();
        EXPECT_EQ(ExfatChainHolds(*fat, geometry, 20, c.clusters), c.holds) << c.what;
    }
    image = ExfatImageBuilder(512, kClusters);
    image.setChain({20, 21});
    image.setFat(21, 20);  // a loop never reaches its end
    open();
    EXPECT_FALSE(ExfatChainHolds(*fat, geometry, 20, 5));
}

TEST_F(ExfatChainTest, RunsMergeClustersThatFollowEachOther) {
    image.setChain({20, 21, 22, 40, 41, 10});
    open();
    bool cut = false;
    EXPECT_EQ(runs(20, 6, true, cut), (Runs{{20, 3}, {40, 2}, {10, 1}}));
    EXPECT_FALSE(cut);
    EXPECT_EQ(runs(20, 4, true, cut), (Runs{{20, 3}, {40, 1}}));  // the length ends inside a run
    EXPECT_FALSE(cut);
    EXPECT_EQ(runs(20, 8, true, cut), (Runs{{20, 3}, {40, 2}, {10, 1}}));  // the chain ends first
    EXPECT_TRUE(cut);
    EXPECT_EQ(runs(20, 6, false, cut), (Runs{{20, 6}}));  // contiguous: the FAT is not read
    EXPECT_FALSE(cut);
}

TEST_F(ExfatChainTest, RunsStayInsideTheUsableHeap) {
    image.setChain({20, 21});
    image.setFat(21, 20);  // a loop
    open(40);              // clusters 2 to 41 are in the file
    bool cut = false;
    EXPECT_EQ(runs(38, 10, false, cut), (Runs{{38, 4}}));  // cut at the end of the file
    EXPECT_TRUE(cut);
    EXPECT_EQ(runs(45, 1, false, cut), Runs{});
    EXPECT_TRUE(cut);
    // A looping chain is read at most as many clusters as the heap holds, never on for ever.
    Runs looped = runs(20, 1'000'000, true, cut);
    std::uint64_t total = 0;
    for (const auto& [first, count] : looped) {
        total += count;
    }
    EXPECT_EQ(total, 40u);
    EXPECT_TRUE(cut);
}

}  // namespace
}  // namespace norvex

// Recoverability from the allocation bitmap: a table of deleted files and the clusters in use.
#include "engine/exfat/exfat_recoverability.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/platform/text_codec.h"
#include "tests/engine/exfat/exfat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::ExfatImageBuilder;

// With 1024-byte clusters a length of L bytes spans L / 1024 clusters rounded up, so the default
// 4000 bytes take clusters 20 to 23; the heap's 64 clusters are numbered 2 to 65.
constexpr std::uint32_t kCluster = 1024;
constexpr std::uint32_t kClusters = 64;

// A volume of 1 KiB clusters; the deleted file starts at cluster 20 and is 4000 bytes: four clusters.
class ExfatRecoverabilityTest : public ::testing::Test {
protected:
    // Writes the image to a new file (v0.img, v1.img and so on, since n grows with each call),
    // opens it and reads the geometry over the whole image. LoadMetadata runs before the bitmap is
    // checked and the code is asked for. The inner block ends the volume before the handle it was
    // built on is closed.
    std::uint8_t code(const ExfatImageBuilder& image, ExfatFileData file) {
        auto path = dir.write("v" + std::to_string(n++) + ".img",
                              std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
        platform::VolumeHandle handle;
        EXPECT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), handle));
        ExfatGeometry g;
        EXPECT_EQ(ReadExfatGeometry(handle, 0, image.bytes().size(), g), ExfatBootError::None);
        std::uint8_t answer = 0;
        {
            ExfatVolume volume(handle, 0, g);
            volume.LoadMetadata();
            EXPECT_TRUE(volume.hasBitmap());
            answer = ExfatRecoverability(volume, file);
        }
        platform::closeVolume(handle);
        return answer;
    }

    // A deleted contiguous file at cluster 20 whose valid length equals its length. Each case
    // changes one field of it.
    static ExfatFileData deleted(std::uint64_t length = 4000) {
        ExfatFileData f;
        f.FirstCluster = 20;
        f.DataLength = length;
        f.ValidDataLength = length;
        f.NoFatChain = true;
        f.Deleted = true;
        return f;
    }

    test::TempDir dir;
    int n = 0;
};

// Together the cases give these codes: 1 when no cluster within the valid length is allocated, 2
// when only a middle one is, and 4 for a live file. They give 3 when the first or last cluster is
// allocated, when the set is unreliable, or when its clusters do not fit the heap.
TEST_F(ExfatRecoverabilityTest, ContiguousFileAgainstTheBitmap) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> allocated;
        std::function<void(ExfatFileData&)> change;
        std::uint8_t expected;
    };
    const auto none = [](ExfatFileData&) {};
    // With ValidDataLength 1500 only clusters 20 and 21 count, so cluster 22 being allocated is
    // ignored. With FirstCluster 64 the four clusters are 64 to 67, past heap cluster 65. A length
    // of 65 KiB needs 65 clusters of a 64-cluster heap.
    const Case cases[] = {
        {"all free", {}, none, 1},
        {"first cluster allocated again", {20}, none, 3},
        {"second cluster allocated again", {21}, none, 2},
        {"last cluster allocated again", {23}, none, 3},
        {"the cluster after the file allocated", {24}, none, 1},
        {"only a cluster past the valid length allocated",
         {22},
         [](ExfatFileData& f) { f.ValidDataLength = 1500; },
         1},
        {"nothing valid, first cluster allocated", {20}, [](ExfatFileData& f) { f.ValidDataLength = 0; }, 1},
        {"set failed its checksum", {}, [](ExfatFileData& f) { f.Reliable = false; }, 3},
        {"live file", {20, 21, 22, 23}, [](ExfatFileData& f) { f.Deleted = false; }, 4},
        {"clusters run past the heap", {}, [](ExfatFileData& f) { f.FirstCluster = kClusters; }, 3},
        {"longer than the heap",
         {},
         [](ExfatFileData& f) { f.DataLength = f.ValidDataLength = 65 * kCluster; },
         3},
    };
    for (const auto& c : cases) {
        // Each case gets a new image, so one case's allocations never reach the next.
        ExfatImageBuilder image(kCluster, kClusters);
        for (auto a : c.allocated) {
            image.setAllocated(a, true);
        }
        ExfatFileData file = deleted();
        c.change(file);
        EXPECT_EQ(code(image, file), c.expected) << c.what;
    }
}

TEST_F(ExfatRecoverabilityTest, FragmentedFileByItsChainOrItsFirstCluster) {
    struct Case {
        const char* what;
        bool keepChain;
        std::uint32_t length;
        std::uint8_t expected;
    };
    // The file's clusters are 20, 21, 25, 26; 22 to 24 belong to a live file in between.
    const Case cases[] = {
        {"chain kept: the live file in the gap is not the deleted one's", true, 4000, 1},
        {"chain gone: read from the first cluster on, the gap's live data meets it", false, 4000, 3},
        {"chain gone, file of two clusters: the gap is not reached, but only the start is sure", false, 2000,
         2},
        {"chain gone, file of one cluster: nothing was fragmented", false, 1000, 1},
    };
    for (const auto& c : cases) {
        ExfatImageBuilder image(kCluster, kClusters);
        for (std::uint32_t live : {22u, 23u, 24u}) {
            image.setAllocated(live, true);
        }
        // Clusters the length needs, rounded up: 4000 gives 4, 2000 gives 2, 1000 gives 1. The
        // chain is cut to that many so it ends exactly where the length does.
        const std::uint32_t clusters = (c.length + kCluster - 1) / kCluster;
        const std::vector<std::uint32_t> all = {20, 21, 25, 26};
        if (c.keepChain) {
            image.setChain(std::vector<std::uint32_t>(all.begin(), all.begin() + clusters));
        }
        ExfatFileData file = deleted(c.length);
        // With NoFatChain cleared the code has to follow the FAT chain when one is set and fall
        // back to the first cluster on when it is not.
        file.NoFatChain = false;
        EXPECT_EQ(code(image, file), c.expected) << c.what;
    }
}

// The chain covers three clusters where the length needs four, so it is set aside and clusters 20
// to 23 are checked instead.
TEST_F(ExfatRecoverabilityTest, ChainThatDoesNotEndWhereTheLengthDoesIsNotBelieved) {
    ExfatImageBuilder image(kCluster, kClusters);
    image.setChain({20, 30, 31});  // three clusters for a file of four: another file's chain
    ExfatFileData file = deleted();
    file.NoFatChain = false;
    EXPECT_EQ(code(image, file), 2);  // read from the first cluster on, all free, but a guess
}

}  // namespace
}  // namespace norvex

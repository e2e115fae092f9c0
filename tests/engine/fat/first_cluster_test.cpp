// Recovery of a FAT32 first cluster whose high word was lost when the entry was deleted.
#include <gtest/gtest.h>

#include "engine/fat/cnorvex.h"
#include "engine/platform/text_codec.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::FatImageBuilder;

// Five deleted root entries, each pairing the cluster stored in the entry with the first cluster
// the session resolves for it; only entry 0 is expected to gain a high word.
TEST(FirstCluster, LostHighWordIsFoundThroughTheSignatureTable) {
    // 512-byte clusters and about 70 000 of them: cluster numbers above 0xFFFF exist.
    FatImageBuilder image(FatImageBuilder::fat32(71000, 1));
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 0x10005 and 0x00005 share the low word 5, so the JPEG bytes sit at the candidate with high
    // word 1, while the low word alone points at PNG bytes.
    image.putBytes(image.clusterOffset(0x10005), jpeg);  // the photo's true first cluster
    image.putBytes(image.clusterOffset(0x00005), png);   // what the low word alone names
    image.putBytes(image.clusterOffset(0x00007), jpeg);  // a photo that never lost anything
    image.putBytes(image.clusterOffset(0x10009), jpeg);  // data of a file with no known signature
    image.putRootEntry(
        0, FatImageBuilder::deleted(FatImageBuilder::shortEntry("PHOTO   JPG", 0x20, 0x0005, 600)));
    image.putRootEntry(
        1, FatImageBuilder::deleted(FatImageBuilder::shortEntry("LOWER   JPG", 0x20, 0x0007, 600)));
    image.putRootEntry(
        2, FatImageBuilder::deleted(FatImageBuilder::shortEntry("DATA    XYZ", 0x20, 0x0009, 600)));
    image.putRootEntry(
        3, FatImageBuilder::deleted(FatImageBuilder::shortEntry("KEPT    JPG", 0x20, 0x10005, 600)));
    // No JPEG bytes are placed at 0x000B or at 0x1000B, so the stored value must come back
    // unchanged.
    image.putRootEntry(
        4, FatImageBuilder::deleted(FatImageBuilder::shortEntry("NOWHERE JPG", 0x20, 0x000B, 600)));

    test::TempDir dir;
    auto path =
        dir.write("fat32.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
    CNorvex session(7);
    ASSERT_TRUE(session.OpenVolume(platform::utf8ToWide(path.string()), 0));
    // If no cluster number were above 0xFFFF, no high word could be missing and the cases below
    // would not exercise recovery.
    ASSERT_GT(session.geometry()->ClusterLimit, 0xFFFFu);
    session.SearchDeletedFiles();
    ASSERT_EQ(session.foundFiles().size(), 5u);

    struct Case {
        const char* what;
        std::uint32_t start;
        std::uint32_t first;
    };
    const Case cases[] = {
        {"high word restored", 0x0005, 0x10005},
        {"the stored cluster already matches", 0x0007, 0x0007},
        {"no signature for the extension", 0x0009, 0x0009},
        {"a high word is kept as it is", 0x10005, 0x10005},
        {"no candidate matches", 0x000B, 0x000B},
    };
    // Found files are indexed in root entry order here, so index i matches cases[i]; start is the
    // stored cluster and first is the resolved one.
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        std::uint32_t start = 0, first = 0;
        ASSERT_TRUE(session.GetFileClusters(i, start, first));
        EXPECT_EQ(start, cases[i].start) << cases[i].what;
        EXPECT_EQ(first, cases[i].first) << cases[i].what;
    }

    // The restore reads from the resolved cluster 0x10005, so the output begins with the JPEG
    // signature rather than the PNG bytes at cluster 5.
    ASSERT_TRUE(session.RestoreErasedFile(0, platform::utf8ToWide(dir.file("photo.jpg").string())));
    auto restored = test::readAll(dir.file("photo.jpg"));
    ASSERT_EQ(restored.size(), 600u);
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), restored.begin()));
}

TEST(FirstCluster, SmallVolumesKeepTheStartCluster) {
    FatImageBuilder image(FatImageBuilder::fat16());
    image.putRootEntry(0,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("PHOTO   JPG", 0x20, 12, 600)));
    test::TempDir dir;
    auto path =
        dir.write("fat16.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
    CNorvex session(7);
    ASSERT_TRUE(session.OpenVolume(platform::utf8ToWide(path.string()), 0));
    // Cluster 12 holds no signature bytes here, so the expected 12 is the stored start cluster
    // returned as it is.
    EXPECT_EQ(session.ResolveFirstCluster(12, "JPG"), 12u);
}

}  // namespace
}  // namespace norvex

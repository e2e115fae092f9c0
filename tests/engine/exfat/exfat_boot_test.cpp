// The boot region checks: each case breaks one field of a volume made byte by byte.
#include "engine/exfat/exfat_boot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/exfat/exfat_volume.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"
#include "tests/engine/exfat/exfat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::ExfatImageBuilder;

// 1 KiB clusters, 64 of them. The FAT then needs 66 entries of 4 bytes, 264 bytes in all, which
// fits in the one 512-byte sector the intact case expects.
constexpr std::uint32_t kClusterSize = 1024;
constexpr std::uint32_t kClusters = 64;

TEST(ExfatBoot, IntactRegionDecodes) {
    ExfatImageBuilder image(kClusterSize, kClusters);
    ExfatGeometry g;
    ASSERT_EQ(ParseExfatBootRegion(image.bytes(), image.bytes().size(), g), ExfatBootError::None);
    EXPECT_EQ(g.BytesPerSector, 512u);
    EXPECT_EQ(g.ClusterSize, kClusterSize);
    // The FAT starts at sector 24, right after the main boot region (sectors 0 to 11) and its
    // backup (sectors 12 to 23).
    EXPECT_EQ(g.FatOffset, 24u * 512);
    EXPECT_EQ(g.FatBytes, 512u);  // 66 entries of 4 bytes
    EXPECT_EQ(g.HeapOffset, std::uint64_t{image.heapSector()} * 512);
    EXPECT_EQ(g.ClusterCount, kClusters);
    EXPECT_EQ(g.UsableClusters, kClusters);
    EXPECT_EQ(g.RootCluster, ExfatImageBuilder::kRootCluster);
    EXPECT_EQ(g.VolumeBytes, image.bytes().size());
    // Heap clusters are numbered from 2, so cluster 5 starts (5 - 2) × 1024 bytes into the heap.
    EXPECT_EQ(g.ClusterOffset(5), g.HeapOffset + 3 * kClusterSize);
}

TEST(ExfatBoot, BrokenFieldsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(ExfatImageBuilder&)> damage;
        std::int64_t realBytesChange;  // added to the image's length as the volume's real length
        ExfatBootError expected;
    };
    // A spare builder gives the heap's first sector, so the "FAT running into the heap" case can
    // point the FAT offset exactly at it.
    const std::uint32_t heap = ExfatImageBuilder(kClusterSize, kClusters).heapSector();
    const Case cases[] = {
        {"volume flags and percent in use lie outside the checksum",
         [](ExfatImageBuilder& b) {
             // Offsets 106 and 112 are left out of the exFAT boot checksum. Changing them with
             // false leaves the stored sum as it was, and the region still parses. The BadChecksum
             // cases below rely on the same false.
             b.setBoot8(106, 0x02, false);
             b.setBoot8(112, 57, false);
         },
         0, ExfatBootError::None},
        {"a byte of an extended boot sector changed", [](ExfatImageBuilder& b) { b.setBoot8(600, 1, false); },
         0, ExfatBootError::BadChecksum},
        {"one word of the checksum sector differs",
         [](ExfatImageBuilder& b) { b.setBoot8(11 * 512 + 508, 1, false); }, 0, ExfatBootError::BadChecksum},
        {"the serial number changed after the sum was taken",
         [](ExfatImageBuilder& b) { b.setBoot32(100, 7, false); }, 0, ExfatBootError::BadChecksum},
        {"another file system name", [](ExfatImageBuilder& b) { b.setBoot8(10, 'X'); }, 0,
         ExfatBootError::NotExfat},
        {"a FAT parameter block where zeros belong", [](ExfatImageBuilder& b) { b.setBoot8(12, 2); }, 0,
         ExfatBootError::NotExfat},
        {"no 55 AA", [](ExfatImageBuilder& b) { b.setBoot8(511, 0); }, 0, ExfatBootError::BadSignature},
        {"256-byte sectors", [](ExfatImageBuilder& b) { b.setBoot8(108, 8); }, 0,
         ExfatBootError::BadSectorShift},
        {"8 KiB sectors", [](ExfatImageBuilder& b) { b.setBoot8(108, 13); }, 0,
         ExfatBootError::BadSectorShift},
        {"64 MiB clusters", [](ExfatImageBuilder& b) { b.setBoot8(109, 17); }, 0,
         ExfatBootError::BadClusterShift},
        {"no FAT", [](ExfatImageBuilder& b) { b.setBoot8(110, 0); }, 0, ExfatBootError::BadFatCount},
        {"three FATs", [](ExfatImageBuilder& b) { b.setBoot8(110, 3); }, 0, ExfatBootError::BadFatCount},
        {"FAT inside the backup boot region", [](ExfatImageBuilder& b) { b.setBoot32(80, 23); }, 0,
         ExfatBootError::BadLayout},
        {"FAT running into the heap", [heap](ExfatImageBuilder& b) { b.setBoot32(84, heap); }, 0,
         ExfatBootError::BadLayout},
        {"FAT too short for the cluster count", [](ExfatImageBuilder& b) { b.setBoot32(92, 200); }, 0,
         ExfatBootError::BadLayout},
        {"cluster heap past the volume's end", [](ExfatImageBuilder& b) { b.setBoot32(88, 0x10000000); }, 0,
         ExfatBootError::HeapOutsideVolume},
        {"cluster heap past the end of a cut image", [](ExfatImageBuilder&) {},
         -static_cast<std::int64_t>(kClusters) * kClusterSize, ExfatBootError::HeapOutsideVolume},
        {"no clusters", [](ExfatImageBuilder& b) { b.setBoot32(92, 0); }, 0, ExfatBootError::NoClusters},
        {"more clusters than the declared volume holds",
         [](ExfatImageBuilder& b) { b.setBoot32(92, kClusters + 1); }, 0, ExfatBootError::NoClusters},
        {"root cluster 0", [](ExfatImageBuilder& b) { b.setBoot32(96, 0); }, 0,
         ExfatBootError::BadRootCluster},
        {"root cluster past the heap", [](ExfatImageBuilder& b) { b.setBoot32(96, kClusters + 2); }, 0,
         ExfatBootError::BadRootCluster},
        {"root cluster past the end of a cut image", [](ExfatImageBuilder& b) { b.setBoot32(96, kClusters); },
         -8 * static_cast<std::int64_t>(kClusterSize), ExfatBootError::BadRootCluster},
    };
    for (const auto& c : cases) {
        ExfatImageBuilder image(kClusterSize, kClusters);
        c.damage(image);
        ExfatGeometry g;
        // A negative change shortens only the volume length passed to the parser, not the buffer.
        // -64 × 1024 removes the length of all 64 clusters, and -8 × 1024 removes the last 8
        // clusters, the one holding root cluster 64 among them.
        const auto real =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(image.bytes().size()) + c.realBytesChange);
        EXPECT_EQ(ParseExfatBootRegion(image.bytes(), real, g), c.expected) << c.what;
    }
}

TEST(ExfatBoot, ClustersBeyondACutImageAreNotUsable) {
    ExfatImageBuilder image(kClusterSize, kClusters);
    ExfatGeometry g;
    // Ten whole clusters and 100 bytes of an eleventh are cut. That leaves 53 usable clusters,
    // numbered 2 to 54: 54 = kClusters - 11 + 1 is usable and 55 is not.
    const std::uint64_t cut = image.bytes().size() - 10 * kClusterSize - 100;
    ASSERT_EQ(ParseExfatBootRegion(image.bytes(), cut, g), ExfatBootError::None);
    EXPECT_EQ(g.ClusterCount, kClusters);
    EXPECT_EQ(g.UsableClusters, kClusters - 11);  // the partly present cluster is not usable either
    EXPECT_EQ(g.VolumeBytes, cut);
    EXPECT_TRUE(g.isUsableCluster(kClusters - 11 + 1));
    EXPECT_FALSE(g.isUsableCluster(kClusters - 11 + 2));
    // Cluster 1 is below the first heap cluster number, 2, so it is never usable.
    EXPECT_FALSE(g.isUsableCluster(1));
}

TEST(ExfatBoot, ShortRegionIsRefused) {
    ExfatImageBuilder image(kClusterSize, kClusters);
    ExfatGeometry g;
    std::span<const std::uint8_t> region(image.bytes());
    // Eleven sectors hold everything but the checksum sector, which is the twelfth, so the parser
    // reports ShortRegion. With only 100 bytes, the parser reports NotExfat instead.
    EXPECT_EQ(ParseExfatBootRegion(region.first(11 * 512), image.bytes().size(), g),
              ExfatBootError::ShortRegion);
    EXPECT_EQ(ParseExfatBootRegion(region.first(100), image.bytes().size(), g), ExfatBootError::NotExfat);
}

// The backup region stands in for a damaged main one, but only on a volume whose first sector still
// says exFAT: a volume formatted over an exFAT one may keep the old backup at sector 12.
TEST(ExfatBoot, BackupRegionStandsInForADamagedMainOne) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        ExfatBootError expected;
    };
    const Case cases[] = {
        {"both intact", [](std::vector<std::uint8_t>&) {}, ExfatBootError::None},
        {"main checksum broken", [](std::vector<std::uint8_t>& b) { b[700] ^= 1; }, ExfatBootError::None},
        {"main and backup checksums broken",
         [](std::vector<std::uint8_t>& b) {
             // Byte 700 lies in sector 1, an extended boot sector covered by the checksum. 12 ×
             // 512 + 700 is the same byte in the backup region.
             b[700] ^= 1;
             b[12 * 512 + 700] ^= 1;
         },
         ExfatBootError::BadChecksum},
        {"main sector of another file system", [](std::vector<std::uint8_t>& b) { b[3] = 'M'; },
         ExfatBootError::NotExfat},
    };
    int n = 0;
    for (const auto& c : cases) {
        ExfatImageBuilder image(kClusterSize, kClusters);
        c.damage(image.bytes());
        auto path = dir.write("boot" + std::to_string(n++) + ".img",
                              std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
        platform::VolumeHandle volume;
        ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path.string()), volume));
        ExfatGeometry g;
        // The geometry is read through an opened volume at byte offset 0, with the image's full
        // length as the volume's real length.
        EXPECT_EQ(ReadExfatGeometry(volume, 0, image.bytes().size(), g), c.expected) << c.what;
        if (c.expected == ExfatBootError::None) {
            EXPECT_EQ(g.ClusterCount, kClusters) << c.what;
        }
        platform::closeVolume(volume);
    }
}

}  // namespace
}  // namespace norvex

/*
 * Checks how VolumeGeometry::fromBootSector turns a FAT boot sector into layout numbers, using
 * sectors made from BootFields by bootSector. The label at offset 54 or 82 picks the FAT type, and
 * the BPB fields give the FAT end, root region, cluster offsets and cluster limit. Zero or
 * oversized cluster parameters are rejected, and isSound flags nonsense fields. boundTo clamps
 * counts to the volume's real length, and FatEntry and IsEndOfChain decode entries per type.
 */
#include "engine/io/volume_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace norvex {
namespace {

// Defaults describe 512-byte sectors, 4 sectors a cluster, 1 reserved sector, 2 FATs and 512 root
// entries. Sector and FAT counts start at zero, so each test sets the ones its type uses, and a
// null label writes no label.
struct BootFields {
    const char* label54 = nullptr;
    const char* label82 = nullptr;
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 4;
    std::uint16_t reserved = 1;
    std::uint8_t fats = 2;
    std::uint16_t rootEntries = 512;
    std::uint16_t totalSectors16 = 0;
    std::uint16_t sectorsPerFat16 = 0;
    std::uint32_t totalSectors32 = 0;
    std::uint32_t sectorsPerFat32 = 0;
    std::uint32_t rootCluster = 0;
};

// Builds a 512-byte sector of zeros with the fields stored little-endian at their BPB offsets. No
// 0x55AA signature is written.
std::vector<std::uint8_t> bootSector(const BootFields& f) {
    std::vector<std::uint8_t> s(512, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        s[at] = v & 0xFF;
        s[at + 1] = v >> 8;
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = (v >> (8 * i)) & 0xFF;
    };
    put16(11, f.bytesPerSector);
    s[13] = f.sectorsPerCluster;
    put16(14, f.reserved);
    s[16] = f.fats;
    put16(17, f.rootEntries);
    put16(19, f.totalSectors16);
    put16(22, f.sectorsPerFat16);
    put32(32, f.totalSectors32);
    put32(36, f.sectorsPerFat32);
    put32(44, f.rootCluster);
    // Exactly five bytes are copied, so a label needs at least five characters.
    if (f.label54)
        std::memcpy(&s[54], f.label54, 5);
    if (f.label82)
        std::memcpy(&s[82], f.label82, 5);
    return s;
}

// 40000 sectors / 4 = 10000 clusters of 512 * 4 = 2048 bytes; FatEnd is 512 * (1 reserved + 2 * 40
// FAT sectors) = 41472; 512 root entries of 32 bytes fill 16384 bytes, 32 sectors.
TEST(VolumeGeometry, Fat16WithLargeSixteenBitSectorCount) {
    BootFields f;
    f.label54 = "FAT16";
    f.totalSectors16 = 40000;
    f.sectorsPerFat16 = 40;
    auto g = VolumeGeometry::fromBootSector(bootSector(f), 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->FatType, 16);
    EXPECT_EQ(g->TotalClusters, 10000u);
    EXPECT_EQ(g->ClusterSize, 2048);
    EXPECT_EQ(g->FatEnd, 512u * (1 + 2 * 40));
    EXPECT_EQ(g->RootBytes, 512u * 32);
    EXPECT_EQ(g->RootClusters, 8u);  // 32 root sectors in clusters of 4
    // 10000 - (1 + 80 + 32) / 4 + 2
    EXPECT_EQ(g->ClusterLimit, 10000u - 28 + 2);
    // Cluster 2, the first data cluster, starts right after the root directory.
    EXPECT_EQ(g->ClusterOffset(2), std::uint64_t{g->FatEnd} + g->RootBytes);
    // The root region is addressed in whole clusters from FatEnd.
    EXPECT_EQ(g->RootRegionOffset(7), std::uint64_t{g->FatEnd} + 7 * 2048);
}

// With totalSectors16 zero the 32-bit count is used, and with sectorsPerFat32 zero the 16-bit FAT
// size of 123 is used. No root entries means no root region, and clusters are 8 * 512 = 4096
// bytes.
TEST(VolumeGeometry, Fat32TakesSixteenBitFatSizeWhenThirtyTwoBitIsZero) {
    BootFields f;
    f.label82 = "FAT32";
    f.sectorsPerCluster = 8;
    f.reserved = 32;
    f.rootEntries = 0;
    f.totalSectors32 = 1000000;
    f.sectorsPerFat16 = 123;
    f.rootCluster = 5;
    auto g = VolumeGeometry::fromBootSector(bootSector(f), 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->FatType, 32);
    EXPECT_EQ(g->SectorsPerFat, 123u);
    EXPECT_EQ(g->RootCluster, 5u);
    EXPECT_EQ(g->RootClusters, 0u);
    // The root at cluster 5 lies three clusters into the data area.
    EXPECT_EQ(g->ClusterOffset(5), std::uint64_t{g->FatEnd} + 3 * 4096);
    // No "+ 2" on FAT32.
    EXPECT_EQ(g->ClusterLimit, 1000000u / 8 - (32 + 2 * 123) / 8);
}

// Each case keeps the same 2880-sector volume and changes only the labels. A geometry is returned
// even when the type comes out 0.
TEST(VolumeGeometry, LabelDecidesTheType) {
    struct Case {
        const char* label54;
        const char* label82;
        int type;
    };
    const Case cases[] = {
        {"FAT32", nullptr, 0},  // FAT32 at the FAT12/16 offset is not FAT32
        {"FAT16", nullptr, 16}, {"FAT12", nullptr, 12}, {"FAT16", "FAT32", 32},
        {"FAT  ", nullptr, 0},  {nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        BootFields f;
        f.label54 = c.label54;
        f.label82 = c.label82;
        f.totalSectors16 = 2880;
        f.sectorsPerFat16 = 9;
        f.sectorsPerFat32 = 100;
        auto g = VolumeGeometry::fromBootSector(bootSector(f), 777);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->FatType, c.type)
            << (c.label54 ? c.label54 : "-") << " / " << (c.label82 ? c.label82 : "-");
    }
}

// An all-zero sector has no label, so the 4096 device sectors become a raw geometry of 512-byte
// clusters numbered from 2. Cluster 10 starts at (10 - 2) * 512.
TEST(VolumeGeometry, RawGeometryDescribesTheDeviceInSectors) {
    auto g = VolumeGeometry::fromBootSector(std::vector<std::uint8_t>(512, 0), 4096);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->FatType, 0);
    EXPECT_EQ(g->BytesPerSector, 512);
    EXPECT_EQ(g->SectorsPerCluster, 1);
    EXPECT_EQ(g->RootCluster, 2u);
    EXPECT_EQ(g->TotalClusters, 4096u);
    EXPECT_EQ(g->ClusterLimit, 4096u);
    EXPECT_EQ(g->ClusterSize, 512);
    EXPECT_FALSE(g->hasFat());
    EXPECT_EQ(g->ClusterOffset(2), 0u);
    EXPECT_EQ(g->ClusterOffset(10), 8u * 512);
}

// Each of these has a label but a zero sector size, a zero cluster size, or a cluster of 128 *
// 4096 = 524288 bytes; each is rejected outright.
TEST(VolumeGeometry, UnusableLabelledSectorsAreRejected) {
    BootFields zeroSector;
    zeroSector.label54 = "FAT16";
    zeroSector.bytesPerSector = 0;
    BootFields zeroCluster;
    zeroCluster.label54 = "FAT12";
    zeroCluster.sectorsPerCluster = 0;
    BootFields hugeCluster;  // 128 x 4096 bytes does not fit a 16-bit cluster size
    hugeCluster.label82 = "FAT32";
    hugeCluster.bytesPerSector = 4096;
    hugeCluster.sectorsPerCluster = 128;
    for (const auto& f : {zeroSector, zeroCluster, hugeCluster}) {
        EXPECT_FALSE(VolumeGeometry::fromBootSector(bootSector(f), 0));
    }
}

// The reserved sector, 2 * 60000 FAT sectors and 32 root sectors far exceed the 8 total sectors,
// so the limit clamps to 0 instead of wrapping below zero.
TEST(VolumeGeometry, ClusterLimitDoesNotWrapOnCraftedCounts) {
    BootFields f;
    f.label54 = "FAT16";
    f.totalSectors16 = 8;
    f.sectorsPerFat16 = 60000;  // FATs far larger than the volume
    auto g = VolumeGeometry::fromBootSector(bootSector(f), 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ClusterLimit, 0u);
}

TEST(VolumeGeometry, SoundnessOfLabelledSectors) {
    // A FAT16 volume of 40 000 sectors, 4 sectors a cluster, 40 sectors a FAT: sound as it stands, then
    // with one field at a time made nonsense.
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer.
        void (*damage)(BootFields&);
        bool sound;
    };
    const Case cases[] = {
        {"as formatted", [](BootFields&) {}, true},
        {"3 sectors a cluster", [](BootFields& f) { f.sectorsPerCluster = 3; }, false},
        {"600-byte sectors", [](BootFields& f) { f.bytesPerSector = 600; }, false},
        {"8192-byte sectors",
         [](BootFields& f) {
             f.bytesPerSector = 8192;
             f.sectorsPerCluster = 1;
         },
         false},
        {"no reserved sector", [](BootFields& f) { f.reserved = 0; }, false},
        {"no FAT", [](BootFields& f) { f.fats = 0; }, false},
        {"0 sectors a FAT", [](BootFields& f) { f.sectorsPerFat16 = 0; }, false},
        {"FATs larger than the volume", [](BootFields& f) { f.sectorsPerFat16 = 0xFFFF; }, false},
        {"FAT too small for the clusters", [](BootFields& f) { f.sectorsPerFat16 = 2; }, false},
    };
    for (const auto& c : cases) {
        BootFields f;
        f.label54 = "FAT16";
        f.totalSectors16 = 40000;
        f.sectorsPerFat16 = 40;
        // Damage is applied after the sound defaults, so each case differs from the formatted
        // volume in one field only.
        c.damage(f);
        auto g = VolumeGeometry::fromBootSector(bootSector(f), 0);
        ASSERT_TRUE(g) << c.what;
        EXPECT_EQ(g->isSound(), c.sound) << c.what;
    }
    // A raw geometry is sound.
    EXPECT_TRUE(VolumeGeometry::raw(100).isSound());
}

TEST(VolumeGeometry, CountsAreBoundByTheVolumesRealLength) {
    // FAT32 claiming 2^32 - 1 sectors of 512 bytes, one sector a cluster, 32 reserved sectors and two
    // FATs of 16 sectors (2048 entries): data from byte (32 + 2 * 16) * 512 = 32 768 on. Its FAT is
    // far too small for what it claims, and large enough for the 1 MiB it holds.
    BootFields f;
    f.label82 = "FAT32";
    f.sectorsPerCluster = 1;
    f.reserved = 32;
    f.rootEntries = 0;
    f.totalSectors32 = 0xFFFFFFFF;
    f.sectorsPerFat32 = 16;
    f.rootCluster = 2;
    auto g = VolumeGeometry::fromBootSector(bootSector(f), 0);
    ASSERT_TRUE(g);
    // ClaimedBytes is the claimed sector count times the sector size, computed in 64 bits.
    EXPECT_EQ(g->ClaimedBytes(), 0xFFFFFFFFull * 512);
    // Without a length the claim is checked alone: 16 FAT sectors hold 16 * 512 / 4 = 2048
    // entries, far fewer than the claimed clusters.
    EXPECT_FALSE(g->isSound());
    EXPECT_TRUE(g->isSound(1024 * 1024));
    // boundTo returns true because it changed the counts.
    EXPECT_TRUE(g->boundTo(1024 * 1024));
    // (1048576 - 32768) / 512 = 1984 data clusters, plus 2 for the first cluster number: 1986.
    EXPECT_EQ(g->ClusterLimit, (1024u * 1024 - 32768) / 512 + 2);
    EXPECT_EQ(g->TotalClusters, 2048u);
    // The last usable cluster, 1985, starts at 32768 + 1983 * 512 and ends exactly at 1 MiB.
    EXPECT_LE(g->ClusterOffset(g->ClusterLimit - 1) + g->ClusterSize, 1024u * 1024);

    // A volume that holds all it claims keeps its counts.
    BootFields honest;
    honest.label54 = "FAT16";
    honest.totalSectors16 = 40000;
    honest.sectorsPerFat16 = 40;
    auto h = VolumeGeometry::fromBootSector(bootSector(honest), 0);
    ASSERT_TRUE(h);
    const VolumeGeometry before = *h;
    // 40000 * 512 is exactly what the volume claims, so boundTo returns false and changes nothing.
    EXPECT_FALSE(h->boundTo(40000u * 512));
    EXPECT_EQ(h->ClusterLimit, before.ClusterLimit);
    EXPECT_EQ(h->TotalClusters, before.TotalClusters);
}

TEST(VolumeGeometry, FatEntryDecoding) {
    const std::vector<std::uint8_t> fat12 = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    std::vector<std::uint8_t> fat16 = {0xF8, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xF7, 0xFF};
    std::vector<std::uint8_t> fat32 = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0x03, 0x00, 0x00, 0xF0};
    // Only FatType is set here; it alone chooses how FatEntry decodes.
    VolumeGeometry g12;
    g12.FatType = 12;
    VolumeGeometry g16;
    g16.FatType = 16;
    VolumeGeometry g32;
    g32.FatType = 32;
    struct Case {
        const VolumeGeometry* g;
        const std::vector<std::uint8_t>* fat;
        std::uint32_t cluster;
        std::uint32_t value;
    };
    // FAT12 packs two 12-bit entries into 3 bytes. Entry 0 takes the low 12 bits of 0xFFF0
    // (0xFF0), entry 1 the high 12 bits of 0xFFFF, entry 2 the low bits of 0x4003 and entry 3 the
    // high bits of 0x0040. FAT16 entry n is the 2 bytes at 2n and FAT32 entry n the 4 bytes at 4n.
    // An entry that would run past the table yields kEndMarker.
    const Case cases[] = {
        {&g12, &fat12, 0, 0xFF0},      {&g12, &fat12, 1, 0xFFF},
        {&g12, &fat12, 2, 0x003},      {&g12, &fat12, 3, 0x004},
        {&g12, &fat12, 4, kEndMarker},  // needs bytes 6 and 7
        {&g16, &fat16, 2, 0x0003},     {&g16, &fat16, 3, 0xFFF7},
        {&g16, &fat16, 4, kEndMarker}, {&g32, &fat32, 2, 0xF0000003},           // the top four bits are kept
        {&g32, &fat32, 3, kEndMarker}, {&g32, &fat32, 0xFFFFFFFF, kEndMarker},  // 4n overflows 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.g->FatEntry(*c.fat, c.cluster), c.value)
            << "FAT" << int(c.g->FatType) << " cluster " << c.cluster;
    }
}

// Each type is checked one below and at its end-of-chain threshold. Raw geometry (type 0) ends
// only at kEndMarker.
TEST(VolumeGeometry, EndOfChainPerType) {
    VolumeGeometry g;
    struct Case {
        int type;
        std::uint32_t value;
        bool end;
    };
    const Case cases[] = {{12, 0xFF7, false}, {12, 0xFF8, true},       {16, 0xFFF7, false},
                          {16, 0xFFF8, true}, {32, 0x0FFFFFF7, false}, {32, 0x0FFFFFF8, true},
                          {0, 0xFFFF, false}, {0, kEndMarker, true}};
    for (const auto& c : cases) {
        g.FatType = static_cast<std::uint8_t>(c.type);
        EXPECT_EQ(g.IsEndOfChain(c.value), c.end) << c.type << " " << std::hex << c.value;
    }
}

}  // namespace
}  // namespace norvex

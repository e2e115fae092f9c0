/*
 * Checks the code ComputeRecoverability returns for a file's first cluster and byte size, against
 * an in-memory FAT16 table and a map of clusters in use. Each test writes FAT entries or use bits,
 * calls code() and expects 1, 2 or 3. The cases cover loops in the links, lengths the volume
 * cannot hold, live clusters in the way, intact chains and runs that reach the volume's end.
 */
#include "engine/fat/recoverability.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvex {
namespace {

// A FAT16 volume of 4096-byte clusters; a 10 000-byte file starting at cluster 10 needs three.
class RecoverabilityTest : public ::testing::Test {
protected:
    // Two bytes per entry for 100 entries, all zero, so nothing links anywhere until a test writes
    // an entry.
    RecoverabilityTest() : fat(2 * 100, 0) {
        geometry.FatType = 16;
        geometry.ClusterSize = 4096;
        geometry.ClusterLimit = 100;
        geometry.TotalClusters = 100;
        inUse.reset(100);
    }

    void chain(std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            // Every entry but the last points at the next cluster, low byte first. For example,
            // chain(10, 3) writes 11, 12 and the end mark 0xFFFF into entries 10, 11 and 12.
            std::uint16_t next = i + 1 == count ? 0xFFFF : static_cast<std::uint16_t>(first + i + 1);
            fat[2 * (first + i)] = next & 0xFF;
            fat[2 * (first + i) + 1] = next >> 8;
        }
    }

    std::uint8_t code(std::uint32_t first, std::uint32_t size) {
        return ComputeRecoverability(geometry, fat, inUse, first, size);
    }

    VolumeGeometry geometry;
    std::vector<std::uint8_t> fat;
    ClusterUseMap inUse;
};

TEST_F(RecoverabilityTest, LoopsAndLengthsBeyondTheVolumeAreNotRecoverable) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> links;  // FAT entries set
        std::uint32_t first;
        std::uint32_t size;
        std::uint8_t code;
    };
    // The last case asks for 98 clusters from cluster 2, that is 2 through 99, which stops just
    // below the limit of 100 and still gives 1.
    const Case cases[] = {
        {"chain back to its first cluster", {{10, 11}, {11, 10}}, 10, 10000, 3},
        {"chain into a loop further on", {{10, 11}, {11, 12}, {12, 13}, {13, 12}}, 10, 5 * 4096, 3},
        {"cluster pointing at itself", {{10, 10}}, 10, 10000, 3},
        {"4 GiB - 1 over a freed chain", {}, 10, 0xFFFFFFFFu, 3},
        {"4 GiB - 1 over a looping chain", {{10, 11}, {11, 10}}, 10, 0xFFFFFFFFu, 3},
        {"every data cluster of the volume", {}, 2, 98 * 4096, 1},
    };
    for (const auto& c : cases) {
        std::fill(fat.begin(), fat.end(), 0);
        for (auto [from, to] : c.links) {
            fat[2 * from] = to & 0xFF;
            fat[2 * from + 1] = to >> 8;
        }
        EXPECT_EQ(code(c.first, c.size), c.code) << c.what;
    }
}

TEST_F(RecoverabilityTest, FreedChainRunningIntoLiveClusters) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> used;
        std::uint32_t size;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"all free", {}, 10000, 1},
        {"live cluster at the third", {12}, 10000, 3},
        {"live cluster at the second", {11}, 10000, 2},
        {"live cluster right after the file", {13}, 10000, 1},
        {"one-cluster file before a live cluster", {11}, 4096, 1},
        {"length of exactly two clusters", {12}, 8192, 1},
        {"first cluster in use", {10}, 10000, 3},
        {"first cluster in use, empty file", {10}, 0, 1},
        {"empty file", {}, 0, 1},
    };
    for (const auto& c : cases) {
        inUse.reset(100);
        for (auto u : c.used)
            inUse.set(u);
        // Every case starts at cluster 10. At 4096 bytes a cluster, 10000 bytes need 10, 11 and
        // 12, so a live 13 lies outside the file. 4096 bytes need only 10 and 8192 bytes only 10
        // and 11, so those live clusters give 1.
        EXPECT_EQ(code(10, c.size), c.code) << c.what;
    }
}

TEST_F(RecoverabilityTest, IntactChains) {
    chain(10, 3);
    EXPECT_EQ(code(10, 10000), 1);
    chain(20, 1);  // the chain ends before the length is covered
    EXPECT_EQ(code(20, 10000), 3);
    chain(30, 2);
    inUse.set(31);
    // Cluster 31 is both a link of the chain and marked live; this case expects 2.
    EXPECT_EQ(code(30, 10000), 2);
}

TEST_F(RecoverabilityTest, ClustersRunOutAtTheVolumeEnd) {
    EXPECT_EQ(code(98, 10000), 3);  // 98, 99, then the limit
    EXPECT_EQ(code(97, 10000), 1);  // 97, 98, 99
}

}  // namespace
}  // namespace norvex

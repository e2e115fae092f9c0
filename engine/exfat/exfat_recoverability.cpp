/*
 * Grades a found exFAT file 1 to 4 against the allocation bitmap. A live file is 4, and an
 * unreliable entry set or a length beyond the usable heap is 3. Otherwise the clusters holding its
 * valid bytes are walked in order, and the first allocated one decides the grade.
 */
#include "engine/exfat/exfat_recoverability.h"

namespace norvex {

namespace {

constexpr std::uint8_t kIntact = 1;
constexpr std::uint8_t kSecondReused = 2;
constexpr std::uint8_t kOverwritten = 3;
constexpr std::uint8_t kLive = 4;

}  // namespace

std::uint8_t ExfatRecoverability(ExfatVolume& volume, ExfatFileData& file) {
    if (!file.Deleted) {
        return kLive;
    }
    const ExfatGeometry& g = volume.geometry();
    if (!file.Reliable || ExfatClustersFor(file.DataLength, g.ClusterSize) > g.UsableClusters) {
        return kOverwritten;
    }
    const ExfatLayout layout = ResolveExfatLayout(volume.fat(), g, file);
    // Only the clusters of the valid bytes matter: the rest of the file reads as zeros anyway.
    const std::uint64_t clusters = ExfatClustersFor(file.validBytes(), g.ClusterSize);
    ExfatClusterRuns runs(volume.fat(), g, file.FirstCluster, clusters, layout == ExfatLayout::Chain);
    std::uint64_t index = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    while (runs.Next(first, count)) {
        for (std::uint32_t k = 0; k < count; ++k, ++index) {
            if (volume.isAllocated(first + k)) {
                // Counting from zero, index 1 is the second cluster: for clusters 100, 101 and 102
                // with only 101 allocated the grade is 2, while 100 or 102 allocated gives 3.
                return index == 1 ? kSecondReused : kOverwritten;
            }
        }
    }
    if (runs.cutShort()) {
        return kOverwritten;
    }
    return layout == ExfatLayout::Guessed && clusters > 1 ? kSecondReused : kIntact;
}

}  // namespace norvex

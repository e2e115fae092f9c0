/*
 * Streams a found exFAT file's bytes through CReader. ResolveExfatLayout decides once whether the
 * file's clusters follow the FAT. The reader then pulls cluster runs lazily from ExfatClusterRuns
 * as Position advances. It reads the valid bytes from the current run and returns zeros from the
 * valid length up to DataLength.
 */
#include "engine/exfat/exfat_file_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/util/byte_reader.h"

namespace norvex {

std::uint64_t ExfatClustersFor(std::uint64_t bytes, std::uint32_t clusterSize) {
    // Rounds up: 5000 bytes in 4096-byte clusters need 2 clusters; 0 bytes need none.
    return bytes / clusterSize + (bytes % clusterSize != 0 ? 1 : 0);
}

ExfatLayout ResolveExfatLayout(ExfatFat& fat, const ExfatGeometry& geometry, ExfatFileData& file) {
    if (file.Layout != ExfatLayout::Unknown) {
        return file.Layout;
    }
    if (file.NoFatChain) {
        file.Layout = ExfatLayout::Contiguous;
    } else if (!file.Deleted) {
        file.Layout = ExfatLayout::Chain;
    } else {
        // A deleted file's chain is trusted only if it ends exactly after the clusters its
        // DataLength needs.
        const std::uint64_t clusters = ExfatClustersFor(file.DataLength, geometry.ClusterSize);
        file.Layout = ExfatChainHolds(fat, geometry, file.FirstCluster, clusters) ? ExfatLayout::Chain
                                                                                  : ExfatLayout::Guessed;
    }
    return file.Layout;
}

ExfatFileReader::ExfatFileReader(ExfatVolume& volume, ExfatFileData& file)
    : Volume(volume),
      File(file),
      FollowFat(ResolveExfatLayout(volume.fat(), volume.geometry(), file) == ExfatLayout::Chain) {
    Restart();
}

void ExfatFileReader::Restart() {
    // Only the valid bytes need clusters; the rest reads as zeros.
    const std::uint64_t clusters = ExfatClustersFor(File.validBytes(), Volume.geometry().ClusterSize);
    Runs.emplace(Volume.fat(), Volume.geometry(), File.FirstCluster, clusters, FollowFat);
    Position = 0;
    RunStart = 0;
    RunBytes = 0;
    RunFirst = 0;
}

bool ExfatFileReader::NextRun() {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    if (!Runs->Next(first, count)) {
        return false;
    }
    // RunStart grows by the previous run's length, so the runs map to consecutive file offsets.
    RunStart += RunBytes;
    RunFirst = first;
    RunBytes = std::uint64_t{count} * Volume.geometry().ClusterSize;
    return true;
}

bool ExfatFileReader::Read(void* buffer, std::uint32_t count, std::int32_t& done) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t valid = File.validBytes();
    std::uint64_t got = 0;
    while (got < count && Position < File.DataLength) {
        const std::uint64_t wanted = count - got;
        // For example, with DataLength 10000 and ValidDataLength 4000, a read of 8192 at 6000
        // yields 4000 zeros and no disk access.
        if (Position >= valid) {
            const std::uint64_t zeros = std::min(wanted, File.DataLength - Position);
            std::memset(out + got, 0, static_cast<std::size_t>(zeros));
            got += zeros;
            Position += zeros;
            continue;
        }
        bool covered = true;
        // After a forward seek this loop may skip several runs without reading them.
        while (Position >= RunStart + RunBytes) {
            if (!NextRun()) {
                covered = false;
                break;
            }
        }
        if (!covered) {
            break;  // the clusters ended before the valid bytes did
        }
        const std::uint64_t inRun = Position - RunStart;
        // The piece stops at the end of the request, the end of this run or the end of the valid
        // bytes, whichever comes first.
        const std::uint64_t piece = std::min({wanted, RunBytes - inRun, valid - Position});
        std::size_t read = 0;
        if (!Volume.Read(Volume.geometry().ClusterOffset(RunFirst) + inRun, out + got,
                         static_cast<std::size_t>(piece), read)) {
            ReadFailed = true;
            break;
        }
        got += read;
        Position += read;
        if (read < piece) {
            break;  // the volume ended
        }
    }
    done = static_cast<std::int32_t>(got);
    // Returns false only when nothing was copied, as at end of file.
    return got != 0;
}

std::int64_t ExfatFileReader::Seek(std::int64_t distance, std::int32_t origin) {
    std::int64_t base = 0;
    if (origin == 1) {
        base = static_cast<std::int64_t>(Position);
    } else if (origin == 2) {
        base = static_cast<std::int64_t>(std::min<std::uint64_t>(File.DataLength, INT64_MAX));
    } else if (origin != 0) {
        // Unknown origins change nothing and report the current position.
        return static_cast<std::int64_t>(Position);
    }
    std::int64_t sum = 0;
    // An overflowing or negative target leaves the position unchanged.
    if (!checkedAdd(base, distance, sum) || sum < 0) {
        return static_cast<std::int64_t>(Position);
    }
    // Targets past the end are clamped to DataLength.
    const std::uint64_t target = std::min<std::uint64_t>(static_cast<std::uint64_t>(sum), File.DataLength);
    // The runs are found going forward only; going back starts over from the first cluster.
    if (target < Position) {
        Restart();
    }
    Position = target;
    return static_cast<std::int64_t>(Position);
}

}  // namespace norvex

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/exfat/exfat_boot.h"
#include "engine/exfat/exfat_chain.h"
#include "engine/exfat/exfat_upcase.h"
#include "engine/platform/volume_file.h"

namespace norvex {

// A directory is at most 256 MiB long; a chain that claims more is cut there.
inline constexpr std::uint64_t kExfatMaxDirectoryBytes = 256ull * 1024 * 1024;

// Reads the boot region of the volume that starts `base` bytes into `volume` and is `realBytes` long
// as it really is; when the main region fails its checks, the backup region that follows it is
// tried. NotExfat also for a volume that cannot be read: whoever opens it next reports the error.
ExfatBootError ReadExfatGeometry(const platform::VolumeHandle& volume, std::uint64_t base,
                                 std::uint64_t realBytes, ExfatGeometry& geometry);

// What every reader of one exFAT volume shares: its numbers, its FAT, and the allocation bitmap and
// up-case table its root directory describes.
class ExfatVolume {
public:
    ExfatVolume(const platform::VolumeHandle& volume, std::uint64_t base, const ExfatGeometry& geometry);
    ExfatVolume(const ExfatVolume&) = delete;
    ExfatVolume& operator=(const ExfatVolume&) = delete;

    // Finds the allocation bitmap of the active FAT and the up-case table in the root directory and
    // loads them. A missing or damaged one is left out; the search goes on without it.
    void LoadMetadata();

    const ExfatGeometry& geometry() const { return Geometry; }
    ExfatFat& fat() { return Fat; }
    const ExfatUpcaseTable& upcase() const { return Upcase; }
    bool hasBitmap() const { return !Bitmap.empty(); }
    // Whether the bitmap marks `cluster` allocated; clusters outside the usable heap count as allocated.
    bool isAllocated(std::uint32_t cluster) const;

    // Up to `count` bytes at a volume offset; `done` is short only at the volume's end. False on an
    // I/O error.
    bool Read(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done) const;

private:
    // Reads the first `length` bytes of `allocated` that a chain of the FAT holds (or, when the chain
    // is broken, the clusters that follow its first one) into `out`; false when they cannot all be read.
    bool ReadStream(std::uint32_t first, std::uint64_t allocated, std::uint64_t length,
                    std::vector<std::uint8_t>& out);

    const platform::VolumeHandle& Volume;
    std::uint64_t Base;
    ExfatGeometry Geometry;
    ExfatFat Fat;
    std::vector<std::uint8_t> Bitmap;
    ExfatUpcaseTable Upcase;
};

// The entries of one directory in their order, read a piece of a cluster at a time from its runs.
// `admit` is asked before each cluster is read; a cluster it refuses ends the directory.
class ExfatDirectoryReader {
public:
    using ClusterGate = std::function<bool(std::uint32_t)>;

    ExfatDirectoryReader(ExfatVolume& volume, std::uint32_t first, std::uint64_t clusters, bool followFat,
                         ClusterGate admit);

    // The next 32-byte entry, or null at the end of the directory's clusters or at a read that fails.
    const std::uint8_t* NextEntry();

private:
    bool Fill();

    ExfatVolume& Volume;
    ExfatClusterRuns Runs;
    ClusterGate Admit;
    std::uint32_t RunCluster = 0;  // the cluster being read
    std::uint32_t RunLeft = 0;     // clusters of the run after RunCluster
    std::uint32_t ClusterOffset = 0;
    bool InCluster = false;
    bool Ended = false;
    std::vector<std::uint8_t> Piece;
    std::size_t PieceLength = 0;
    std::size_t PieceOffset = 0;
};

}  // namespace norvex

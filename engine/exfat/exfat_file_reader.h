#pragma once

#include <cstdint>
#include <optional>

#include "engine/exfat/exfat_chain.h"
#include "engine/exfat/exfat_volume.h"
#include "engine/fat/file_reader.h"

namespace norvex {

// How a found file's clusters are read.
enum class ExfatLayout : std::uint8_t {
    Unknown,     // not decided yet
    Contiguous,  // marked NoFatChain: one run from the first cluster
    Chain,       // along the FAT
    Guessed,     // a deleted file whose chain is gone: the clusters that follow the first one
};

// What the walk keeps of each found file besides its FoundFile record.
struct ExfatFileData {
    std::uint32_t FirstCluster = 0;
    std::uint64_t DataLength = 0;
    std::uint64_t ValidDataLength = 0;
    bool NoFatChain = false;
    bool Deleted = false;  // its set is deleted, or it lies in a deleted folder
    bool Reliable = true;  // a deleted set whose checksum and name hash hold
    ExfatLayout Layout = ExfatLayout::Unknown;

    // The bytes that were written; those after them up to DataLength read as zeros.
    std::uint64_t validBytes() const { return ValidDataLength < DataLength ? ValidDataLength : DataLength; }
};

std::uint64_t ExfatClustersFor(std::uint64_t bytes, std::uint32_t clusterSize);

// Decides once how the file's clusters are read: as one run when it is marked NoFatChain, along the
// FAT for a live file, and for a deleted file along its chain while that chain still holds whole
// (exFAT frees only the bitmap bits), else from its first cluster on as if it were contiguous.
ExfatLayout ResolveExfatLayout(ExfatFat& fat, const ExfatGeometry& geometry, ExfatFileData& file);

// A read-only stream over a found file: its valid bytes from its clusters, zeros after them up to its
// length. The clusters are found as the position moves, so a file of many fragments costs no memory.
class ExfatFileReader final : public CReader {
public:
    ExfatFileReader(ExfatVolume& volume, ExfatFileData& file);

    bool Read(void* buffer, std::uint32_t count, std::int32_t& done) override;
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override;

    std::uint64_t position() const { return Position; }
    // A read of the volume failed (not merely ended).
    bool readFailed() const { return ReadFailed; }

private:
    void Restart();
    bool NextRun();

    ExfatVolume& Volume;
    const ExfatFileData& File;
    bool FollowFat;
    std::optional<ExfatClusterRuns> Runs;
    std::uint64_t Position = 0;
    std::uint64_t RunStart = 0;  // file offset of the current run
    std::uint64_t RunBytes = 0;
    std::uint32_t RunFirst = 0;
    bool ReadFailed = false;
};

}  // namespace norvex

#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/fat/cluster_use_map.h"
#include "engine/fat/fat_chain.h"
#include "engine/io/extent_map.h"
#include "engine/io/stream.h"
#include "engine/io/volume_geometry.h"
#include "engine/io/volume_reader.h"
#include "engine/platform/volume_file.h"

namespace norvex {

// A read-only stream over found data on a volume.
class CReader : public Stream {
public:
    bool Write(const void*, std::uint32_t, std::int32_t& done) override {
        done = 0;
        return false;
    }
    void SetSize(std::int64_t) override {}
    std::int64_t GetSize() override { return 0; }
};

// A stream over a FAT file's clusters. It follows the FAT chain while the chain exists and, once it
// meets a freed entry, as a deleted file's chain has been freed, goes on as `reading` says. Data is
// read in pieces of up to `chunkSize` bytes; a piece is read in one go as long as the clusters it
// covers follow each other on the disk, so a fragmented chain that still exists is followed
// correctly. A chain that comes back to a cluster it has been through ends there: the file's data
// ends, short of its length. Without a FAT (a scan of a device) the clusters follow each other; with
// a map, cluster positions are those of the virtual volume it makes.
class CFileReader final : public CReader {
public:
    CFileReader(const platform::VolumeHandle& volume, const VolumeGeometry& geometry, std::uint32_t chunkSize,
                std::span<const std::uint8_t> fat, std::uint32_t firstCluster, std::uint64_t fileLength,
                std::uint64_t partitionOffset, FreedReading reading = FreedReading::SkipAllocated,
                std::shared_ptr<const ExtentMap> map = nullptr, const FreeClusterIndex* index = nullptr);

    bool Read(void* buffer, std::uint32_t count, std::int32_t& done) override;
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override;

    // Reads the next piece into the embedded reader's cache (PieceData()); `done` is its length.
    // True when the piece moved the file position.
    bool ReadPiece(std::uint32_t& done);
    const std::uint8_t* PieceData() const { return Reader.CacheData(); }

    std::uint64_t fileOffset() const { return FileOffset; }
    bool contiguous() const { return Contiguous; }
    std::uint32_t currentCluster() const { return CurrentCluster; }

private:
    bool ReadPieces(std::uint8_t* destination, std::uint64_t count, std::uint64_t& done, bool fillCache);
    std::uint32_t NextCluster();
    // Bytes from the position to the end of the run of clusters that follow each other on the disk,
    // counted up to `wanted`.
    std::uint64_t ContiguousBytes(std::uint64_t wanted) const;
    void ResetToStart();
    void PositionReader();

    VolumeReader Reader;
    const VolumeGeometry& Geometry;
    std::uint32_t ChunkSize;
    std::uint64_t FileOffset = 0;
    std::uint8_t SectorIndex = 0;
    std::uint32_t SectorOffset = 0;
    std::span<const std::uint8_t> Fat;
    std::uint32_t CurrentCluster;
    std::uint32_t FirstCluster;
    std::uint64_t FileLength;
    FreedReading Reading;
    const FreeClusterIndex* Index;
    bool Contiguous = false;
    ChainVisits Visits;
};

// The runs of the volume a deleted file's first `length` bytes are read from, in whole clusters, the
// way CFileReader reads them. `skipped` tells whether clusters in use were passed over. The walk is
// bounded by the volume's clusters.
ExtentMap PlanFileReading(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                          std::uint32_t firstCluster, std::uint64_t length, FreedReading reading,
                          bool* skipped = nullptr, const FreeClusterIndex* index = nullptr);

}  // namespace norvex

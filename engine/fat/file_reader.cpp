/*
 * Reads a file's data from a FAT volume, following its cluster chain and, once the chain meets a
 * freed entry, the clusters chosen by FreedReading. PlanFileReading works out the same path ahead
 * of time as an ExtentMap of whole clusters. CFileReader keeps its position as a file offset plus
 * a sector index within the current cluster and an offset within that sector. Seek moves only
 * forward, stepping sector by sector and fetching the next cluster through NextCluster. ReadPieces
 * reads only as many bytes as lie in one run on disk, then moves the position on with Seek. Visits
 * ends any chain that returns to a cluster it has already read.
 */
#include "engine/fat/file_reader.h"

#include "engine/fat/fat_chain.h"

#include <algorithm>

namespace norvex {

CFileReader::CFileReader(const platform::VolumeHandle& volume, const VolumeGeometry& geometry,
                         std::uint32_t chunkSize, std::span<const std::uint8_t> fat,
                         std::uint32_t firstCluster, std::uint64_t fileLength, std::uint64_t partitionOffset,
                         FreedReading reading, std::shared_ptr<const ExtentMap> map,
                         const FreeClusterIndex* index)
    : Reader(volume, &geometry, chunkSize + geometry.BytesPerSector, partitionOffset),
      Geometry(geometry),
      ChunkSize(chunkSize),
      Fat(fat),
      CurrentCluster(firstCluster),
      FirstCluster(firstCluster),
      FileLength(fileLength),
      Reading(reading),
      Index(index) {
    Reader.setMap(std::move(map));
    // A new reader starts at offset 0 in the first cluster, and that cluster is already marked as
    // visited.
    ResetToStart();
}

// Appends one whole cluster per step until `length` is covered; for example, 4096-byte clusters
// and a length of 10000 plan three clusters, 12288 bytes. A zero cluster size or a first cluster
// outside 2 to ClusterLimit gives an empty plan.
ExtentMap PlanFileReading(const VolumeGeometry& geometry, std::span<const std::uint8_t> fat,
                          std::uint32_t firstCluster, std::uint64_t length, FreedReading reading,
                          bool* skipped, const FreeClusterIndex* index) {
    ExtentMap plan;
    bool skippedAny = false;
    if (geometry.ClusterSize != 0 && firstCluster >= 2 && firstCluster < geometry.ClusterLimit) {
        ChainVisits visits;
        visits.visit(firstCluster);
        bool freed = false;
        std::uint32_t c = firstCluster;
        std::uint64_t covered = 0;
        while (true) {
            plan.append(geometry.ClusterOffset(c), geometry.ClusterSize);
            covered += geometry.ClusterSize;
            if (covered >= length) {
                break;
            }
            bool skippedHere = false;
            const std::uint32_t next = NextDataCluster(geometry, fat, c, reading, freed, skippedHere, index);
            // The plan stops at a next cluster at or past ClusterLimit, or at one already in the
            // plan, so a looping FAT cannot make it grow without end.
            if (next >= geometry.ClusterLimit || !visits.visit(next)) {
                break;
            }
            // A skip counts only when the reading goes on to that cluster.
            skippedAny = skippedAny || skippedHere;
            c = next;
        }
    }
    if (skipped != nullptr) {
        *skipped = skippedAny;
    }
    return plan;
}

void CFileReader::ResetToStart() {
    FileOffset = 0;
    SectorIndex = 0;
    SectorOffset = 0;
    CurrentCluster = FirstCluster;
    // Contiguous is the `freed` flag of NextDataCluster: while it is false the FAT chain is still
    // followed, and once it turns true it stays true.
    Contiguous = false;
    Visits.clear();
    Visits.visit(FirstCluster);
    PositionReader();
}

void CFileReader::PositionReader() {
    std::uint64_t at = Geometry.ClusterOffset(CurrentCluster) +
                       std::uint64_t{SectorIndex} * Geometry.BytesPerSector + SectorOffset;
    Reader.Seek(static_cast<std::int64_t>(at), 0);
}

std::uint32_t CFileReader::NextCluster() {
    bool skipped = false;
    std::uint32_t next = NextDataCluster(Geometry, Fat, CurrentCluster, Reading, Contiguous, skipped, Index);
    // A cluster read before ends the file here, as does any cluster out of range.
    if (next >= Geometry.ClusterLimit || !Visits.visit(next)) {
        next = kEndMarker;
    }
    CurrentCluster = next;
    if (!Geometry.IsEndOfChain(next)) {
        PositionReader();
    }
    return next;
}

std::int64_t CFileReader::Seek(std::int64_t distance, std::int32_t origin) {
    if (Geometry.IsEndOfChain(CurrentCluster) || FileOffset >= FileLength) {
        return static_cast<std::int64_t>(FileOffset);
    }
    if (origin != 0 && origin != 1) {
        return static_cast<std::int64_t>(FileOffset);
    }
    std::int64_t target = origin == 0 ? distance : static_cast<std::int64_t>(FileOffset) + distance;
    // Zero is the only way back, because it restarts at the first cluster; any other target behind
    // the position is refused below.
    if (target == 0) {
        ResetToStart();
        return 0;
    }
    if (target < 0 || static_cast<std::uint64_t>(target) < FileOffset) {
        return static_cast<std::int64_t>(FileOffset);
    }
    const std::uint64_t goal = static_cast<std::uint64_t>(target);
    const std::uint32_t sector = Geometry.BytesPerSector;
    // Walks one sector at a time from the start of the current sector. With 512-byte sectors, 4
    // sectors per cluster, offset 1000 and a target of 3000: the walk passes 1024, 1536 and 2048
    // (next cluster) and reaches 2560, which leaves SectorOffset 440.
    std::uint64_t sectorStart = FileOffset - SectorOffset;
    SectorOffset = 0;
    while (goal - sectorStart >= sector) {
        sectorStart += sector;
        ++SectorIndex;
        if (SectorIndex >= Geometry.SectorsPerCluster) {
            SectorIndex = 0;
            if (Geometry.IsEndOfChain(NextCluster())) {
                // The chain ended: the position stays at the end of the last whole sector.
                FileOffset = sectorStart;
                SectorOffset = 0;
                return static_cast<std::int64_t>(FileOffset);
            }
        }
    }
    SectorOffset = static_cast<std::uint32_t>(goal - sectorStart);
    FileOffset = goal;
    PositionReader();
    return static_cast<std::int64_t>(FileOffset);
}

// Counts the bytes left in the current cluster, then adds whole clusters while the next one in the
// reading is the physically following cluster. With 4096-byte clusters at sector 1, offset 0, that
// is 3584 bytes, or 7680 bytes if the FAT entry is c + 1.
std::uint64_t CFileReader::ContiguousBytes(std::uint64_t wanted) const {
    const std::uint64_t clusterBytes = Geometry.ClusterSize;
    std::uint64_t run = clusterBytes - (std::uint64_t{SectorIndex} * Geometry.BytesPerSector + SectorOffset);
    if (Fat.empty()) {
        return wanted;
    }
    bool freed = Contiguous;
    std::uint32_t c = CurrentCluster;
    while (run < wanted) {
        if (freed && Reading == FreedReading::Straight) {
            return wanted;  // every next cluster is the following one
        }
        if (!freed) {
            std::uint32_t value = Geometry.FatEntry(Fat, c);
            if (value == 0) {
                freed = true;
                // The same cluster is tested again, this time by the freed rules.
                continue;
            }
            if (Geometry.IsEndOfChain(value) || value != c + 1) {
                break;
            }
        } else if (!IsFreeCluster(Geometry, Fat, c + 1)) {
            break;  // the reading passes over a cluster in use here
        }
        ++c;
        run += clusterBytes;
    }
    return std::min(run, wanted);
}

bool CFileReader::ReadPieces(std::uint8_t* destination, std::uint64_t count, std::uint64_t& done,
                             bool fillCache) {
    done = 0;
    std::uint64_t left = FileOffset < FileLength ? FileLength - FileOffset : 0;
    std::uint64_t wanted = std::min(count, left);
    if (destination == nullptr && Contiguous) {
        wanted = left;
    }
    bool moved = false;
    while (wanted > 0 && !Geometry.IsEndOfChain(CurrentCluster)) {
        std::uint64_t piece = std::min<std::uint64_t>(ChunkSize, wanted);
        piece = ContiguousBytes(piece);
        std::uint32_t got = 0;
        if (!Reader.Read(destination != nullptr ? destination + done : nullptr,
                         static_cast<std::uint32_t>(piece), got, fillCache)) {
            moved = false;
            break;
        }
        std::uint64_t before = FileOffset;
        if (got != 0) {
            // Moving forward by the bytes read crosses into the next cluster when the read reaches
            // the end of the current one.
            Seek(static_cast<std::int64_t>(got), 1);
        }
        moved = FileOffset != before;
        done += got;
        // Without a destination, a call reads only one piece.
        if (got == 0 || destination == nullptr) {
            break;
        }
        wanted -= std::min<std::uint64_t>(wanted, got);
        if (got < piece) {
            break;  // the volume ended
        }
    }
    // True only if the last piece moved the position; false if a read failed.
    return moved;
}

bool CFileReader::Read(void* buffer, std::uint32_t count, std::int32_t& done) {
    std::uint64_t got = 0;
    bool ok = ReadPieces(static_cast<std::uint8_t*>(buffer), count, got, true);
    done = static_cast<std::int32_t>(got);
    return ok;
}

bool CFileReader::ReadPiece(std::uint32_t& done) {
    std::uint64_t got = 0;
    bool ok = ReadPieces(nullptr, ChunkSize, got, false);
    done = static_cast<std::uint32_t>(got);
    return ok;
}

}  // namespace norvex

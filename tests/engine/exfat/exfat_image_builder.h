#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvex::test {

// Builds small exFAT volumes byte by byte, for damage no formatter makes. Offsets and checksums are
// computed here, independently of the engine: 512-byte sectors, both boot regions, one FAT from
// sector 24, then the heap with the allocation bitmap in cluster 2, the up-case table in cluster 3
// and the root directory in cluster 4.
class ExfatImageBuilder {
public:
    static constexpr std::uint32_t kBitmapCluster = 2;
    static constexpr std::uint32_t kUpcaseCluster = 3;
    static constexpr std::uint32_t kRootCluster = 4;
    static constexpr std::uint32_t kFatSector = 24;

    // One file entry set.
    struct Set {
        std::u16string name;
        std::uint16_t attributes = 0x20;
        std::uint32_t firstCluster = 0;
        std::uint64_t dataLength = 0;
        std::uint64_t validLength = UINT64_MAX;  // the data length unless set
        bool noFatChain = true;
        bool deleted = false;
    };

    // `storedClusters` (all of them unless given) are kept in memory; a test that needs a volume of
    // many gigabytes writes the bytes and extends the file, leaving the rest a hole.
    ExfatImageBuilder(std::uint32_t clusterSize, std::uint32_t clusterCount,
                      std::uint32_t storedClusters = UINT32_MAX);

    // The entries of a set: checksum and name hash as a writer computes them, then, for a deleted set,
    // the in-use bit of every entry cleared.
    static std::vector<std::uint8_t> entries(const Set& set);
    // Writes the set checksum again after a test changed a field, as the set was before deletion.
    static void refreshChecksum(std::vector<std::uint8_t>& entries);
    // Appends the entries to a directory cluster at its first free slot; returns their image offset.
    std::uint64_t put(std::uint32_t directoryCluster, const std::vector<std::uint8_t>& entries);
    // The set put into the directory; a live contiguous set's clusters are marked in the bitmap (a
    // chained set's are the caller's to mark).
    std::uint64_t putSet(std::uint32_t directoryCluster, const Set& set);

    std::uint64_t clusterOffset(std::uint32_t cluster) const;
    void setFat(std::uint32_t cluster, std::uint32_t value);
    // A FAT chain through the given clusters, ended after the last one.
    void setChain(const std::vector<std::uint32_t>& clusters);
    void setAllocated(std::uint32_t cluster, bool allocated);
    void putBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    void fillCluster(std::uint32_t cluster, std::uint8_t value);

    // Boot sector fields are changed through these; the checksum sectors of both regions are written
    // again unless asked not to.
    void setBoot32(std::size_t offset, std::uint32_t value, bool fixChecksum = true);
    void setBoot8(std::size_t offset, std::uint8_t value, bool fixChecksum = true);
    void writeChecksums();

    std::vector<std::uint8_t>& bytes() { return Image; }
    const std::vector<std::uint8_t>& bytes() const { return Image; }
    std::uint32_t clusterSize() const { return ClusterSize; }
    std::uint32_t clusterCount() const { return ClusterCount; }
    std::uint32_t heapSector() const { return HeapSector; }
    // The whole volume's length, stored or not.
    std::uint64_t volumeBytes() const;

    static std::uint16_t upcase(char16_t c);

private:
    std::uint32_t ClusterSize;
    std::uint32_t ClusterCount;
    std::uint32_t FatSectors;
    std::uint32_t HeapSector;
    std::vector<std::uint8_t> Image;
};

}  // namespace norvex::test

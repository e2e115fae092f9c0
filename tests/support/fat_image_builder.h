#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::test {

using DirEntry = std::array<std::uint8_t, 32>;

// Builds small FAT images byte by byte, for damage that no formatting tool would produce. Offsets are
// computed here independently of the engine.
class FatImageBuilder {
public:
    struct Layout {
        int fatType = 16;
        std::uint16_t bytesPerSector = 512;
        std::uint8_t sectorsPerCluster = 4;
        std::uint16_t reservedSectors = 1;
        std::uint8_t fatCount = 2;
        std::uint16_t rootEntries = 512;  // FAT12/16
        std::uint32_t sectorsPerFat = 32;
        std::uint32_t totalSectors = 8192;
        std::uint32_t rootCluster = 2;  // FAT32
    };

    explicit FatImageBuilder(const Layout& layout);

    static Layout fat16(std::uint32_t totalSectors = 8192, std::uint8_t sectorsPerCluster = 4);
    static Layout fat32(std::uint32_t totalSectors = 140000, std::uint8_t sectorsPerCluster = 1);

    std::uint64_t dataStart() const;
    std::uint64_t clusterOffset(std::uint32_t cluster) const;
    std::uint32_t clusterBytes() const { return std::uint32_t{L.bytesPerSector} * L.sectorsPerCluster; }

    void setFat(std::uint32_t cluster, std::uint32_t value);
    std::uint32_t endOfChain() const;
    // Sets a chain first..first+count-1 ending with an end-of-chain value.
    void setChain(std::uint32_t first, std::uint32_t count);

    // The root directory: the fixed region on FAT12/16, the root cluster (chain of one) on FAT32.
    void putRootEntry(std::uint32_t index, const DirEntry& entry);
    void putEntry(std::uint32_t cluster, std::uint32_t index, const DirEntry& entry);
    // A long name and its short entry, as a directory stores them: long-name parts last first.
    // Returns the index after the short entry.
    std::uint32_t putNamedRootEntry(std::uint32_t index, std::u16string_view longName,
                                    const DirEntry& shortEntry);
    std::uint32_t putNamedEntry(std::uint32_t cluster, std::uint32_t index, std::u16string_view longName,
                                const DirEntry& shortEntry);
    void fillCluster(std::uint32_t cluster, std::uint8_t value);
    void putBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

    static DirEntry shortEntry(std::string_view name11, std::uint8_t attributes, std::uint32_t firstCluster,
                               std::uint32_t size);
    static DirEntry deleted(DirEntry entry);
    static std::vector<DirEntry> longNameEntries(std::u16string_view name, const DirEntry& shortEntry);

    const std::vector<std::uint8_t>& bytes() const { return Image; }
    const Layout& layout() const { return L; }

private:
    Layout L;
    std::vector<std::uint8_t> Image;
};

}  // namespace norvex::test

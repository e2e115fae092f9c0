/*
 * Lays out a FAT12, FAT16 or FAT32 volume in a byte vector: the constructor writes the boot sector
 * and the reserved FAT entries from a Layout, and the other methods then write chains into every
 * FAT copy, directory entries into the root or into clusters, and raw bytes at given offsets.
 * Every offset follows from the Layout: reserved sectors, then fatCount FATs of sectorsPerFat
 * sectors, then on FAT12/16 a root region of rootEntries 32-byte entries, then the data area,
 * whose first cluster is number 2.
 */
#include "tests/support/fat_image_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace norvex::test {

namespace {

// Little-endian stores, as FAT stores its numbers; at() makes an offset past the image throw
// std::out_of_range.
void put16(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The same little-endian store, into a 32-byte directory entry.
void put16(DirEntry& e, std::size_t at, std::uint16_t v) {
    e[at] = static_cast<std::uint8_t>(v);
    e[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

FatImageBuilder::Layout FatImageBuilder::fat16(std::uint32_t totalSectors, std::uint8_t sectorsPerCluster) {
    Layout l;
    l.fatType = 16;
    l.sectorsPerCluster = sectorsPerCluster;
    l.totalSectors = totalSectors;
    // Two bytes per cluster, counted over all sectors and with 512 as the sector size, rounded up
    // to whole sectors plus one spare: 8192 sectors at 4 per cluster give 2048 clusters, 4096
    // bytes, 8 sectors, so 9.
    l.sectorsPerFat = (totalSectors / sectorsPerCluster * 2 + 511) / 512 + 1;
    return l;
}

FatImageBuilder::Layout FatImageBuilder::fat32(std::uint32_t totalSectors, std::uint8_t sectorsPerCluster) {
    Layout l;
    l.fatType = 32;
    l.sectorsPerCluster = sectorsPerCluster;
    l.reservedSectors = 32;
    l.rootEntries = 0;
    l.totalSectors = totalSectors;
    // Four bytes per cluster: 140000 sectors at 1 per cluster give 560000 bytes, 1094 sectors
    // rounded up, so 1095. The root lives in rootCluster, hence no root region.
    l.sectorsPerFat = (totalSectors / sectorsPerCluster * 4 + 511) / 512 + 1;
    l.rootCluster = 2;
    return l;
}

FatImageBuilder::FatImageBuilder(const Layout& layout) : L(layout) {
    // The multiply is done in 64 bits so large images do not wrap.
    Image.assign(std::uint64_t{L.totalSectors} * L.bytesPerSector, 0);
    auto& b = Image;
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(&b[3], "TESTFAT ", 8);
    put16(b, 11, L.bytesPerSector);   // bytes per sector
    b[13] = L.sectorsPerCluster;      // sectors per cluster
    put16(b, 14, L.reservedSectors);  // reserved sectors
    b[16] = L.fatCount;               // number of FATs
    // A FAT32 boot sector must give 0 root entries.
    put16(b, 17, L.fatType == 32 ? 0 : L.rootEntries);
    // The 16-bit total at offset 19 is used only when it fits and the type is not FAT32; otherwise
    // the 32-bit total at offset 32 is written and offset 19 stays 0.
    if (L.totalSectors < 0x10000 && L.fatType != 32) {
        put16(b, 19, static_cast<std::uint16_t>(L.totalSectors));
    } else {
        put32(b, 32, L.totalSectors);
    }
    b[21] = 0xF8;  // media descriptor
    // FAT32 gives its FAT size in the 32-bit field at 36 (the 16-bit one at 22 stays 0) and its
    // root cluster at 44, and the type label sits at 82 instead of 54.
    if (L.fatType == 32) {
        put32(b, 36, L.sectorsPerFat);
        put32(b, 44, L.rootCluster);
        std::memcpy(&b[82], "FAT32   ", 8);
    } else {
        put16(b, 22, static_cast<std::uint16_t>(L.sectorsPerFat));
        std::memcpy(&b[54], L.fatType == 16 ? "FAT16   " : "FAT12   ", 8);
    }
    b[510] = 0x55;
    b[511] = 0xAA;
    // Entries 0 and 1 are reserved: entry 0 carries the media byte 0xF8. On FAT32 the root cluster
    // gets a chain of one.
    setFat(0, L.fatType == 32 ? 0x0FFFFFF8 : L.fatType == 16 ? 0xFFF8 : 0xFF8);
    setFat(1, endOfChain());
    if (L.fatType == 32) {
        setFat(L.rootCluster, endOfChain());
    }
}

std::uint64_t FatImageBuilder::dataStart() const {
    // With fat16(): 1 + 2 × 9 = 19 sectors, 9728 bytes, plus 512 × 32 = 16384 bytes of root, so
    // data starts at 26112.
    std::uint64_t sectors = std::uint64_t{L.reservedSectors} + std::uint64_t{L.fatCount} * L.sectorsPerFat;
    std::uint64_t start = sectors * L.bytesPerSector;
    if (L.fatType != 32) {
        start += std::uint64_t{L.rootEntries} * 32;
    }
    return start;
}

std::uint64_t FatImageBuilder::clusterOffset(std::uint32_t cluster) const {
    // Clusters are numbered from 2, so cluster 2 lies at dataStart(); cluster must be at least 2.
    return dataStart() + std::uint64_t{cluster - 2} * clusterBytes();
}

std::uint32_t FatImageBuilder::endOfChain() const {
    return L.fatType == 32 ? 0x0FFFFFFF : L.fatType == 16 ? 0xFFFF : 0xFFF;
}

void FatImageBuilder::setFat(std::uint32_t cluster, std::uint32_t value) {
    // The same value goes into every FAT copy, so the copies agree.
    for (std::uint32_t copy = 0; copy < L.fatCount; ++copy) {
        std::uint64_t fat =
            (std::uint64_t{L.reservedSectors} + std::uint64_t{copy} * L.sectorsPerFat) * L.bytesPerSector;
        if (L.fatType == 32) {
            put32(Image, fat + 4ull * cluster, value);
        } else if (L.fatType == 16) {
            put16(Image, fat + 2ull * cluster, static_cast<std::uint16_t>(value));
        } else {
            // FAT12 packs two 12-bit entries into three bytes, so entry n starts at byte n + n/2.
            // An odd entry takes the high 12 bits of the 16-bit pair and keeps the low nibble of
            // its even neighbour; an even entry takes the low 12 bits. Cluster 3, for example, is
            // at byte 4, shifted left by 4.
            std::uint64_t at = fat + cluster + cluster / 2;
            std::uint16_t pair = static_cast<std::uint16_t>(Image.at(at) | (Image.at(at + 1) << 8));
            if (cluster & 1) {
                pair = static_cast<std::uint16_t>((pair & 0x000F) | (value << 4));
            } else {
                pair = static_cast<std::uint16_t>((pair & 0xF000) | (value & 0xFFF));
            }
            put16(Image, at, pair);
        }
    }
}

void FatImageBuilder::setChain(std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // setChain(5, 3) writes 5→6, 6→7 and 7→end of chain; a count of 0 writes nothing.
        setFat(first + i, i + 1 == count ? endOfChain() : first + i + 1);
    }
}

void FatImageBuilder::putRootEntry(std::uint32_t index, const DirEntry& entry) {
    // On FAT32 the root is one cluster, so index is bounded by putEntry's check.
    if (L.fatType == 32) {
        putEntry(L.rootCluster, index, entry);
        return;
    }
    std::uint64_t root =
        (std::uint64_t{L.reservedSectors} + std::uint64_t{L.fatCount} * L.sectorsPerFat) * L.bytesPerSector;
    std::copy(entry.begin(), entry.end(), Image.begin() + static_cast<std::ptrdiff_t>(root + 32ull * index));
}

void FatImageBuilder::putEntry(std::uint32_t cluster, std::uint32_t index, const DirEntry& entry) {
    // With 4 sectors of 512 bytes, a cluster holds indices 0 to 63; 64 throws.
    if (32ull * (index + 1) > clusterBytes()) {
        throw std::out_of_range("entry beyond its cluster");
    }
    std::uint64_t at = clusterOffset(cluster) + 32ull * index;
    std::copy(entry.begin(), entry.end(), Image.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint32_t FatImageBuilder::putNamedRootEntry(std::uint32_t index, std::u16string_view longName,
                                                 const DirEntry& shortEntry) {
    // A deleted short entry starts with 0xE5. Its long-name parts get the same mark in place of
    // their sequence byte, as a deletion leaves them on disk.
    bool deletedEntry = shortEntry[0] == 0xE5;
    for (auto lfn : longNameEntries(longName, shortEntry)) {
        if (deletedEntry) {
            lfn[0] = 0xE5;
        }
        // A 20-character name at index 5 puts parts at 5 and 6, the short entry at 7, and returns
        // 8.
        putRootEntry(index++, lfn);
    }
    putRootEntry(index++, shortEntry);
    return index;
}

std::uint32_t FatImageBuilder::putNamedEntry(std::uint32_t cluster, std::uint32_t index,
                                             std::u16string_view longName, const DirEntry& shortEntry) {
    bool deletedEntry = shortEntry[0] == 0xE5;
    for (auto lfn : longNameEntries(longName, shortEntry)) {
        if (deletedEntry) {
            lfn[0] = 0xE5;
        }
        putEntry(cluster, index++, lfn);
    }
    putEntry(cluster, index++, shortEntry);
    return index;
}

void FatImageBuilder::fillCluster(std::uint32_t cluster, std::uint8_t value) {
    std::uint64_t at = clusterOffset(cluster);
    std::fill_n(Image.begin() + static_cast<std::ptrdiff_t>(at), clusterBytes(), value);
}

void FatImageBuilder::putBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), Image.begin() + static_cast<std::ptrdiff_t>(offset));
}

DirEntry FatImageBuilder::shortEntry(std::string_view name11, std::uint8_t attributes,
                                     std::uint32_t firstCluster, std::uint32_t size) {
    DirEntry e{};
    // The 11 bytes are padded with spaces and cut at 11.
    std::fill_n(e.begin(), 11, ' ');
    std::copy_n(name11.begin(), std::min<std::size_t>(name11.size(), 11), e.begin());
    e[11] = attributes;
    // The first cluster's high word goes at 20 and its low word at 26; the size goes at 28.
    put16(e, 20, static_cast<std::uint16_t>(firstCluster >> 16));
    put16(e, 26, static_cast<std::uint16_t>(firstCluster));
    for (int i = 0; i < 4; ++i) {
        e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    return e;
}

DirEntry FatImageBuilder::deleted(DirEntry entry) {
    entry[0] = 0xE5;
    return entry;
}

std::vector<DirEntry> FatImageBuilder::longNameEntries(std::u16string_view name, const DirEntry& shortEntry) {
    // The short-name checksum rotates the sum right by one bit and adds each of the 11 bytes; each
    // long part carries it at byte 13 to tie it to its short entry.
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
    }
    // 13 UTF-16 units per part, rounded up; an empty name gives no parts.
    std::size_t parts = (name.size() + 12) / 13;
    std::vector<DirEntry> out;
    // The 13 character slots skip the attribute at 11, type at 12, checksum at 13 and the zero
    // cluster field at 26.
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Parts come out last first: for 2 parts the first entry has sequence byte 0x42 (0x40 marks
    // the last part) and the second has 0x01.
    for (std::size_t part = parts; part-- > 0;) {
        DirEntry e{};
        e[0] = static_cast<std::uint8_t>((part + 1) | (part + 1 == parts ? 0x40 : 0));
        e[11] = 0x0F;
        e[13] = sum;
        for (std::size_t k = 0; k < 13; ++k) {
            std::size_t i = part * 13 + k;
            // One 0x0000 follows the name and 0xFFFF fills the rest; a name that is a multiple of
            // 13 long gets no terminator.
            std::uint16_t c = i < name.size() ? name[i] : i == name.size() ? 0x0000 : 0xFFFF;
            put16(e, kOffsets[k], c);
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace norvex::test

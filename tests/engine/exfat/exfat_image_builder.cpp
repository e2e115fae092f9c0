/*
 * Builds an in-memory exFAT volume image for tests: a boot region with its checksum and backup,
 * one FAT, an allocation bitmap, a compressed up-case table and a root directory holding the
 * bitmap and up-case entries. Tests then change the FAT, the bitmap, cluster contents and boot
 * fields, and add file entry sets, all as byte writes into one vector. Boot fields must be written
 * before writeChecksums, since it sums them and then copies the main boot region to the backup.
 * Only the first stored clusters of the heap are kept in the vector, so a large volume can be
 * written sparse.
 */
#include "tests/engine/exfat/exfat_image_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace norvex::test {

namespace {

constexpr std::uint32_t kSector = 512;

// Every multi-byte field is written little-endian, one byte at a time, so the result does not
// depend on the host's byte order.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// One step of the exFAT rotating checksum: rotate the 16-bit sum right by one bit, then add the
// byte.
std::uint16_t sum16(std::uint16_t s, std::uint8_t b) {
    return static_cast<std::uint16_t>(((s & 1) ? 0x8000 : 0) + (s >> 1) + b);
}

// The 32-bit form of the same rotate-and-add step, used for the boot region and the up-case table.
std::uint32_t sum32(std::uint32_t s, std::uint8_t b) {
    return ((s & 1) ? 0x80000000u : 0u) + (s >> 1) + b;
}

// The compressed up-case table: a-z to A-Z and а-я to А-Я, every other character left alone.
std::vector<std::uint8_t> upcaseTable() {
    // In the compressed form, 0xFFFF followed by a count means that many characters map to
    // themselves: 0x61 identity entries cover 0 to 0x60, then 26 entries map a-z, then an identity
    // run of 0x430 - 0x7B reaches 0x430, 32 entries map а-я, and the last run of 0x10000 - 0x450
    // reaches the end of the 16-bit range.
    std::vector<std::uint16_t> units = {0xFFFF, 0x61};
    for (std::uint16_t c = 'A'; c <= 'Z'; ++c) {
        units.push_back(c);
    }
    units.insert(units.end(), {0xFFFF, static_cast<std::uint16_t>(0x430 - 0x7B)});
    for (std::uint16_t c = 0x410; c <= 0x42F; ++c) {
        units.push_back(c);
    }
    units.insert(units.end(), {0xFFFF, static_cast<std::uint16_t>(0x10000 - 0x450)});
    std::vector<std::uint8_t> bytes(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        put16(bytes, 2 * i, units[i]);
    }
    return bytes;
}

}  // namespace

// Must agree with upcaseTable, since tests hash names with this and the decoder presumably
// up-cases with the table on the disk.
std::uint16_t ExfatImageBuilder::upcase(char16_t c) {
    if (c >= u'a' && c <= u'z') {
        return static_cast<std::uint16_t>(c - 0x20);
    }
    if (c >= 0x430 && c <= 0x44F) {
        return static_cast<std::uint16_t>(c - 0x20);
    }
    return c;
}

ExfatImageBuilder::ExfatImageBuilder(std::uint32_t clusterSize, std::uint32_t clusterCount,
                                     std::uint32_t storedClusters)
    : ClusterSize(clusterSize), ClusterCount(clusterCount) {
    // Four bytes per FAT entry, two reserved entries, rounded up to whole sectors: 64 clusters
    // need 66 * 4 = 264 bytes, so one sector.
    FatSectors = static_cast<std::uint32_t>(((std::uint64_t{clusterCount} + 2) * 4 + kSector - 1) / kSector);
    HeapSector = kFatSector + FatSectors;
    const std::uint64_t sectors = volumeBytes() / kSector;
    // Only `stored` clusters are allocated; the volume length written below still counts all
    // clusterCount clusters, so the test extends the file itself when more are needed.
    const std::uint32_t stored = std::min(storedClusters, clusterCount);
    Image.assign(std::uint64_t{HeapSector} * kSector + std::uint64_t{stored} * clusterSize, 0);

    // clang-format off
    std::vector<std::uint8_t>& b = Image;
    b[0] = 0xEB; b[1] = 0x76; b[2] = 0x90;          // jump
    std::memcpy(&b[3], "EXFAT   ", 8);               // file system name; 11-63 stay zero
    put64(b, 72, sectors);                           // volume length in sectors
    put32(b, 80, kFatSector);                        // FAT offset
    put32(b, 84, FatSectors);                        // FAT length
    put32(b, 88, HeapSector);                        // cluster heap offset
    put32(b, 92, clusterCount);                      // cluster count
    put32(b, 96, kRootCluster);                      // first cluster of the root directory
    put32(b, 100, 0x0E8F0004);                       // serial number
    put16(b, 104, 0x0100);                           // revision 1.0
    b[108] = 9;                                      // 512-byte sectors
    std::uint8_t shift = 0;
    while ((kSector << shift) < clusterSize) ++shift;
    b[109] = shift;                                  // sectors per cluster, as a power of two
    b[110] = 1;                                      // one FAT
    b[111] = 0x80;                                   // drive select
    b[510] = 0x55; b[511] = 0xAA;
    for (int s = 1; s <= 8; ++s) {                   // extended boot sectors: signature only
        b[s * kSector + 510] = 0x55; b[s * kSector + 511] = 0xAA;
    }
    // clang-format on

    setFat(0, 0xFFFFFFF8);
    setFat(1, 0xFFFFFFFF);
    for (std::uint32_t c : {kBitmapCluster, kUpcaseCluster, kRootCluster}) {
        setFat(c, 0xFFFFFFFF);
        setAllocated(c, true);
    }
    const std::vector<std::uint8_t> table = upcaseTable();
    // The bitmap cluster must lie within the stored clusters, since setAllocated writes into it.
    putBytes(clusterOffset(kUpcaseCluster), table);
    std::uint32_t tableSum = 0;
    for (std::uint8_t byte : table) {
        tableSum = sum32(tableSum, byte);
    }

    std::vector<std::uint8_t> bitmap(32, 0);
    bitmap[0] = 0x81;  // allocation bitmap of the first FAT
    put32(bitmap, 20, kBitmapCluster);
    // The bitmap length is one bit per cluster rounded up to bytes: 64 clusters give 8 bytes.
    put64(bitmap, 24, (clusterCount + 7) / 8);
    std::vector<std::uint8_t> up(32, 0);
    up[0] = 0x82;  // up-case table
    put32(up, 4, tableSum);
    put32(up, 20, kUpcaseCluster);
    put64(up, 24, table.size());
    // put takes the first free 32-byte slot, so the bitmap entry lands at the root's start and the
    // up-case entry right after it; file sets added later follow them.
    put(kRootCluster, bitmap);
    put(kRootCluster, up);
    // Last, so the boot checksum covers every boot field written above.
    writeChecksums();
}

std::uint64_t ExfatImageBuilder::volumeBytes() const {
    return std::uint64_t{HeapSector} * kSector + std::uint64_t{ClusterCount} * ClusterSize;
}

std::uint64_t ExfatImageBuilder::clusterOffset(std::uint32_t cluster) const {
    // The heap starts at cluster 2, so cluster 20 in 1024-byte clusters lies 18 * 1024 bytes past
    // the heap offset.
    return std::uint64_t{HeapSector} * kSector + std::uint64_t{cluster - 2} * ClusterSize;
}

void ExfatImageBuilder::setFat(std::uint32_t cluster, std::uint32_t value) {
    put32(Image, std::size_t{kFatSector} * kSector + std::size_t{cluster} * 4, value);
}

void ExfatImageBuilder::setChain(const std::vector<std::uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        // The last cluster gets the end-of-chain mark; a cluster listed twice keeps the later
        // value, and setFat can overwrite an entry afterwards to make a loop.
        setFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
    }
}

void ExfatImageBuilder::setAllocated(std::uint32_t cluster, bool allocated) {
    // Bit (cluster - 2) of the bitmap: cluster 20 is byte 2, bit 2.
    const std::uint64_t at = clusterOffset(kBitmapCluster) + (cluster - 2) / 8;
    const auto mask = static_cast<std::uint8_t>(1u << ((cluster - 2) % 8));
    Image[at] = allocated ? (Image[at] | mask) : (Image[at] & ~mask);
}

void ExfatImageBuilder::putBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Guards against writes past the stored part of a sparse image, where std::copy would
    // otherwise run off the vector.
    if (offset + bytes.size() > Image.size()) {
        throw std::out_of_range("bytes beyond the image");
    }
    std::copy(bytes.begin(), bytes.end(), Image.begin() + static_cast<std::ptrdiff_t>(offset));
}

void ExfatImageBuilder::fillCluster(std::uint32_t cluster, std::uint8_t value) {
    std::fill_n(Image.begin() + static_cast<std::ptrdiff_t>(clusterOffset(cluster)), ClusterSize, value);
}

// With fixChecksum false the stored boot checksum is left as it was, so the boot region no longer
// matches it.
void ExfatImageBuilder::setBoot32(std::size_t offset, std::uint32_t value, bool fixChecksum) {
    put32(Image, offset, value);
    if (fixChecksum) {
        writeChecksums();
    }
}

void ExfatImageBuilder::setBoot8(std::size_t offset, std::uint8_t value, bool fixChecksum) {
    Image[offset] = value;
    if (fixChecksum) {
        writeChecksums();
    }
}

void ExfatImageBuilder::writeChecksums() {
    // Sectors 0-10 without the volume flags (106, 107) and the percent in use (112); sector 11 holds
    // the sum in every one of its words. The backup region is a copy of the main one.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 11 * kSector; ++i) {
        if (i == 106 || i == 107 || i == 112) {
            continue;
        }
        sum = sum32(sum, Image[i]);
    }
    for (std::size_t i = 0; i < kSector; i += 4) {
        put32(Image, 11 * kSector + i, sum);
    }
    // The backup region starts right after the main one, 12 sectors in.
    std::copy_n(Image.begin(), 12 * kSector, Image.begin() + 12 * kSector);
}

// Bytes 2 and 3 hold the checksum itself and are skipped; the first byte of each 32-byte entry is
// summed with its in-use bit set, so a set keeps the same sum after deletion clears those bits.
void ExfatImageBuilder::refreshChecksum(std::vector<std::uint8_t>& entries) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == 2 || i == 3) {
            continue;
        }
        sum = sum16(sum, i % 32 == 0 ? static_cast<std::uint8_t>(entries[i] | 0x80) : entries[i]);
    }
    put16(entries, 2, sum);
}

std::vector<std::uint8_t> ExfatImageBuilder::entries(const Set& set) {
    // Fifteen UTF-16 units fit in each name entry, rounded up: 29 characters need 2 entries,
    // making a 128-byte set with secondary count 3.
    const std::size_t nameEntries = (set.name.size() + 14) / 15;
    std::vector<std::uint8_t> e((2 + nameEntries) * 32, 0);
    // clang-format off
    e[0] = 0x85;                                     // file entry
    e[1] = static_cast<std::uint8_t>(1 + nameEntries);  // secondary count
    put16(e, 4, set.attributes);
    e[32] = 0xC0;                                    // stream extension
    e[33] = static_cast<std::uint8_t>(0x01 | (set.noFatChain ? 0x02 : 0));  // allocation possible, NoFatChain
    e[35] = static_cast<std::uint8_t>(set.name.size());                      // name length
    std::uint16_t hash = 0;
    for (char16_t c : set.name) {
        std::uint16_t u = upcase(c);
        // The hash runs over the up-cased name, low byte before high byte of each unit.
        hash = sum16(hash, static_cast<std::uint8_t>(u & 0xFF));
        hash = sum16(hash, static_cast<std::uint8_t>(u >> 8));
    }
    put16(e, 36, hash);                              // name hash
    // UINT64_MAX stands for a valid length equal to the data length.
    put64(e, 40, set.validLength == UINT64_MAX ? set.dataLength : set.validLength);
    put32(e, 52, set.firstCluster);
    put64(e, 56, set.dataLength);
    // clang-format on
    for (std::size_t i = 0; i < set.name.size(); ++i) {
        const std::size_t entry = 2 + i / 15;
        e[entry * 32] = 0xC1;  // file name entry
        // Each name entry holds its characters from byte 2 on, two bytes each; unused slots in the
        // last entry stay zero.
        put16(e, entry * 32 + 2 + 2 * (i % 15), set.name[i]);
    }
    // The checksum is computed while the in-use bits are still set, then they are cleared below;
    // refreshChecksum sums them as set either way.
    refreshChecksum(e);
    if (set.deleted) {
        for (std::size_t at = 0; at < e.size(); at += 32) {
            e[at] &= 0x7F;
        }
    }
    return e;
}

std::uint64_t ExfatImageBuilder::put(std::uint32_t directoryCluster,
                                     const std::vector<std::uint8_t>& entries) {
    const std::uint64_t base = clusterOffset(directoryCluster);
    // Searches one directory cluster only, in 32-byte steps, for a run of zero bytes long enough
    // for the whole set; a set never spans two clusters.
    for (std::uint64_t at = base; at + entries.size() <= base + ClusterSize; at += 32) {
        if (std::all_of(Image.begin() + static_cast<std::ptrdiff_t>(at),
                        Image.begin() + static_cast<std::ptrdiff_t>(at + entries.size()),
                        [](std::uint8_t b) { return b == 0; })) {
            putBytes(at, entries);
            return at;
        }
    }
    throw std::out_of_range("directory cluster full");
}

std::uint64_t ExfatImageBuilder::putSet(std::uint32_t directoryCluster, const Set& set) {
    // Only live contiguous files get their clusters marked here, ceil(dataLength / ClusterSize) of
    // them (3000 bytes in 1024-byte clusters is 3); a live file with a FAT chain must be marked by
    // the test, and deleted files leave the bitmap alone.
    if (!set.deleted && set.firstCluster >= 2) {
        const std::uint64_t clusters = (set.dataLength + ClusterSize - 1) / ClusterSize;
        for (std::uint64_t k = 0; k < clusters && set.noFatChain; ++k) {
            setAllocated(static_cast<std::uint32_t>(set.firstCluster + k), true);
        }
    }
    return put(directoryCluster, entries(set));
}

}  // namespace norvex::test

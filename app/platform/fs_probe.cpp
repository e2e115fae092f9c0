/*
 * Recognises a FAT12/16/32, exFAT or NTFS volume from its first 512 bytes and reports its name,
 * label and, on request, its free space, reading everything through the caller's ReadAt callback.
 * Each format has a layout parser that checks the boot-sector fields for plausibility and returns
 * nullopt on anything odd. The public functions try exFAT, then NTFS, then FAT, and the first
 * parser that accepts wins. The matching probe then reads the root directory for the label and
 * walks the allocation data in bounded pieces. Each read is checked against `length` by readExact,
 * so a truncated image yields a missing result rather than a read past its end.
 */
#include "app/platform/fs_probe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvel::platform {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Every probe reads exactly this many bytes from offset 0, and the layout parsers index fixed
// fields inside it (the FAT label ends at byte 82), so they rely on a buffer this long.
constexpr std::size_t kSector = 512;
// Allocation data is read in pieces of this size, so a huge FAT never needs one huge buffer.
constexpr std::size_t kChunk = 1 << 20;
// A root directory or a bitmap longer than this many clusters is not a plausible one.
constexpr std::uint32_t kMaxChainClusters = 1u << 20;

// Assembles `width` bytes little-endian from the last byte down; for example 0x34 0x12 with width
// 2 gives 0x1234. A field that does not fit gives 0, which later plausibility checks reject.
std::uint64_t le(Bytes b, std::size_t pos, std::size_t width) {
    // Written as a subtraction so that a huge `pos` cannot overflow `pos + width`.
    if (pos > b.size() || b.size() - pos < width)
        return 0;
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;)
        v = (v << 8) | b[pos + i];
    return v;
}
std::uint8_t u8(Bytes b, std::size_t pos) { return static_cast<std::uint8_t>(le(b, pos, 1)); }
std::uint16_t u16(Bytes b, std::size_t pos) { return static_cast<std::uint16_t>(le(b, pos, 2)); }
std::uint32_t u32(Bytes b, std::size_t pos) { return static_cast<std::uint32_t>(le(b, pos, 4)); }
std::uint64_t u64(Bytes b, std::size_t pos) { return le(b, pos, 8); }

// The range must lie inside the volume before the callback is called. `out` is resized to `count`
// zeros, and only a full-length read counts as success; a zero count succeeds without calling
// `read`.
bool readExact(const ReadAt& read, std::uint64_t length, std::uint64_t offset, std::vector<std::uint8_t>& out,
               std::size_t count) {
    if (offset > length || length - offset < count)
        return false;
    out.assign(count, 0);
    return count == 0 || read(offset, out.data(), count) == static_cast<std::int64_t>(count);
}

// Zero is excluded explicitly because 0 & (0 - 1) is also 0.
bool isPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Encodes one code point in one to four bytes; for example U+0410 gives 0xD0 0x90 (0x410 >> 6 is
// 0x10, and 0x410 & 0x3F is 0x10).
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16LE code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16leToUtf8(Bytes b, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = u16(b, i * 2);
        // A high surrogate pairs only with a following low one; for example 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the last unit falls
        // through to the branch below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            char32_t low = u16(b, (i + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // A zero unit ends the text, so zero padding after a shorter name is dropped.
        if (c == 0)
            break;
        appendUtf8(out, c);
    }
    return out;
}

// FAT labels are in the OEM code page; cards formatted on Russian systems use code page 866.
std::string oem866ToUtf8(Bytes b) {
    std::string out;
    for (std::uint8_t ch : b) {
        char32_t c;
        // Maps the Cyrillic letter ranges of code page 866: 0x80..0xAF to U+0410..U+043F,
        // 0xE0..0xEF to U+0440..U+044F, and 0xF0 and 0xF1 to their two letters. Every other byte
        // from 0x80 up becomes U+FFFD.
        if (ch < 0x80)
            c = ch;
        else if (ch <= 0xAF)
            c = 0x0410 + (ch - 0x80);
        else if (ch >= 0xE0 && ch <= 0xEF)
            c = 0x0440 + (ch - 0xE0);
        else if (ch == 0xF0)
            c = 0x0401;
        else if (ch == 0xF1)
            c = 0x0451;
        else
            c = 0xFFFD;
        // Control characters in a label are replaced as well, so the result holds no raw control
        // bytes.
        if (c < 0x20)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    // The 11-byte name field is padded with spaces, which are trimmed here.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Counts the 1 bits among the first `limit` bits, low bit of each byte first; callers treat each 1
// as a cluster in use. For example, limit 10 over {0xFF, 0x07} gives 8 plus 0x07 & 0x03, which is
// 2, so 10. Bits past the span are not counted.
std::uint64_t countZeroBits(Bytes bits, std::uint64_t limit) {
    std::uint64_t used = 0;
    std::uint64_t wholeBytes = std::min<std::uint64_t>(bits.size(), limit / 8);
    for (std::uint64_t i = 0; i < wholeBytes; ++i)
        used += std::popcount(static_cast<unsigned>(bits[i]));
    std::uint64_t rest = limit - wholeBytes * 8;
    if (rest > 0 && wholeBytes < bits.size())
        used += std::popcount(static_cast<unsigned>(bits[wholeBytes] & ((1u << rest) - 1)));
    return used;
}

// ---------------------------------------------------------------------------------------------------
// FAT12/16/32

struct FatLayout {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    // Byte offset of the first FAT; fatBytes is the size of one copy.
    std::uint64_t fatOffset = 0;
    std::uint64_t fatBytes = 0;
    std::uint64_t rootDirOffset = 0;  // FAT12/16 fixed root directory
    std::uint32_t rootDirBytes = 0;
    // Byte offset of cluster 2, the first data cluster.
    std::uint64_t dataOffset = 0;
    std::uint32_t rootCluster = 0;  // FAT32
    std::uint64_t clusterCount = 0;
    // Entry width: 12, 16 or 32.
    int bits = 0;
    std::string bpbLabel;
};

// Validates the BIOS parameter block and derives byte offsets for the FAT, the root directory and
// the data area.
std::optional<FatLayout> fatLayout(Bytes bs) {
    if (!(bs[0] == 0xEB || bs[0] == 0xE9))
        return std::nullopt;
    FatLayout f;
    f.bytesPerSector = u16(bs, 11);
    f.sectorsPerCluster = u8(bs, 13);
    const std::uint32_t reserved = u16(bs, 14);
    const std::uint32_t fats = u8(bs, 16);
    const std::uint32_t rootEntries = u16(bs, 17);
    const std::uint8_t media = u8(bs, 21);
    // A zero 16-bit total means the 32-bit count at offset 32 holds it.
    std::uint64_t totalSectors = u16(bs, 19);
    if (totalSectors == 0)
        totalSectors = u32(bs, 32);
    // A zero 16-bit FAT size marks a FAT32-style block, whose size is the 32-bit field at offset
    // 36.
    std::uint64_t fatSectors = u16(bs, 22);
    const bool fat32Bpb = fatSectors == 0;
    if (fat32Bpb)
        fatSectors = u32(bs, 36);
    if (!isPowerOfTwo(f.bytesPerSector) || f.bytesPerSector < 512 || f.bytesPerSector > 4096 ||
        !isPowerOfTwo(f.sectorsPerCluster) || reserved == 0 || fats == 0 || fats > 4 ||
        !(media == 0xF0 || media >= 0xF8) || totalSectors == 0 || fatSectors == 0)
        return std::nullopt;
    // Rounded up; for example 512 entries of 32 bytes with 512-byte sectors give 32 sectors. FAT32
    // declares 0 entries, so this is 0.
    const std::uint64_t rootDirSectors = (rootEntries * 32ull + f.bytesPerSector - 1) / f.bytesPerSector;
    const std::uint64_t metaSectors = reserved + fats * fatSectors + rootDirSectors;
    if (metaSectors >= totalSectors)
        return std::nullopt;
    // Whole clusters after the reserved area, the FATs and the root directory; a trailing partial
    // cluster is dropped.
    f.clusterCount = (totalSectors - metaSectors) / f.sectorsPerCluster;
    // The cluster count alone decides the FAT width.
    f.bits = f.clusterCount < 4085 ? 12 : f.clusterCount < 65525 ? 16 : 32;
    // The block's style must agree with the width from the count, or the volume is rejected.
    if ((f.bits == 32) != fat32Bpb)
        return std::nullopt;
    f.fatOffset = std::uint64_t{reserved} * f.bytesPerSector;
    f.fatBytes = fatSectors * f.bytesPerSector;
    // Entries 0 and 1 are reserved, so the FAT needs room for clusterCount + 2 entries; 60000
    // FAT16 clusters need 60002 × 16 bits, which is 120004 bytes.
    if (f.fatBytes * 8 < (f.clusterCount + 2) * static_cast<std::uint64_t>(f.bits))
        return std::nullopt;
    f.rootDirOffset = (reserved + fats * fatSectors) * std::uint64_t{f.bytesPerSector};
    f.rootDirBytes = static_cast<std::uint32_t>(rootDirSectors * f.bytesPerSector);
    f.dataOffset = metaSectors * f.bytesPerSector;
    if (f.bits == 32)
        f.rootCluster = u32(bs, 44);
    // The extended boot signature sits at 38 in a FAT12/16 block and at 66 in a FAT32 one; the
    // 11-byte label follows it after a 4-byte serial number.
    const std::size_t sigAt = f.bits == 32 ? 66 : 38;
    if (u8(bs, sigAt) == 0x29) {
        std::string label = oem866ToUtf8(bs.subspan(sigAt + 5, 11));
        if (label != "NO NAME")
            f.bpbLabel = label;
    }
    return f;
}

// FAT12 is reported as plain "FAT".
std::string fatName(int bits) { return bits == 32 ? "FAT32" : bits == 16 ? "FAT16" : "FAT"; }

std::uint64_t clusterBytes(const FatLayout& f) { return std::uint64_t{f.bytesPerSector} * f.sectorsPerCluster; }

// The label the system shows is the root directory's volume-label entry; the boot sector's copy is
// only a fallback for volumes whose root lacks one.
std::string fatLabel(const ReadAt& read, std::uint64_t length, const FatLayout& f) {
    std::vector<std::uint8_t> dir;
    std::uint64_t offset = f.rootDirOffset;
    std::size_t count = f.rootDirBytes;
    // On FAT32 the root is an ordinary cluster chain, and only its first cluster is searched; a
    // label entry further in is not found and the boot-sector copy is used.
    if (f.bits == 32) {
        if (f.rootCluster < 2 || f.rootCluster - 2 >= f.clusterCount)
            return f.bpbLabel;
        // Data clusters are numbered from 2, so cluster 2 starts at dataOffset.
        offset = f.dataOffset + (f.rootCluster - 2) * clusterBytes(f);
        count = static_cast<std::size_t>(clusterBytes(f));
    }
    if (!readExact(read, length, offset, dir, count))
        return f.bpbLabel;
    // Directory entries are 32 bytes. A first byte of 0 ends the directory, 0xE5 marks a deleted
    // entry, attribute 0x0F is a long-name entry, and bit 0x08 marks the volume label.
    for (std::size_t pos = 0; pos + 32 <= dir.size(); pos += 32) {
        const std::uint8_t first = dir[pos];
        if (first == 0x00)
            break;
        const std::uint8_t attr = dir[pos + 11];
        if (first == 0xE5 || attr == 0x0F || (attr & 0x08) == 0)
            continue;
        return oem866ToUtf8(Bytes(dir).subspan(pos, 11));
    }
    return f.bpbLabel;
}

// Counts zero entries among clusters 2 to clusterCount + 1, or nullopt when any part of the FAT
// cannot be read.
std::optional<std::uint64_t> fatFreeClusters(const ReadAt& read, std::uint64_t length, const FatLayout& f) {
    const std::uint64_t entries = f.clusterCount + 2;
    std::uint64_t freeCount = 0;
    std::vector<std::uint8_t> buf;
    if (f.bits == 12) {
        // A FAT12 table is at most 6 KiB; entries straddle bytes, so it is read whole.
        const std::size_t bytes = static_cast<std::size_t>((entries * 3 + 1) / 2);
        if (!readExact(read, length, f.fatOffset, buf, bytes))
            return std::nullopt;
        for (std::uint64_t n = 2; n < entries; ++n) {
            // Entry n starts at byte n + n/2: an even entry takes the low 12 bits of that 16-bit
            // word and an odd one the high 12. For example entry 3 is word 4 shifted right by 4.
            const std::size_t at = static_cast<std::size_t>(n + n / 2);
            std::uint32_t v = u16(buf, at);
            v = (n & 1) ? v >> 4 : v & 0x0FFF;
            freeCount += v == 0;
        }
        return freeCount;
    }
    const std::uint64_t width = f.bits / 8;
    // Each piece holds whole entries: 1 MiB / 4 is 262144 FAT32 entries, and 1 MiB / 2 is 524288
    // FAT16 entries.
    const std::uint64_t perChunk = kChunk / width;
    for (std::uint64_t first = 0; first < entries; first += perChunk) {
        const std::uint64_t n = std::min(perChunk, entries - first);
        if (!readExact(read, length, f.fatOffset + first * width, buf, static_cast<std::size_t>(n * width)))
            return std::nullopt;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t cluster = first + i;
            if (cluster < 2)
                continue;
            std::uint32_t v = static_cast<std::uint32_t>(le(buf, static_cast<std::size_t>(i * width), width));
            if (f.bits == 32)
                v &= 0x0FFFFFFF;
            freeCount += v == 0;
        }
    }
    return freeCount;
}

// ---------------------------------------------------------------------------------------------------
// exFAT

struct ExfatLayout {
    std::uint64_t bytesPerSector = 0;
    std::uint64_t clusterSize = 0;
    std::uint64_t fatOffset = 0;
    std::uint64_t fatBytes = 0;
    std::uint64_t heapOffset = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
};

// Sector and cluster sizes are stored as shifts. Sectors may be 512 to 4096 bytes, and the cluster
// limit keeps clusters at or below 2^25 bytes (32 MiB).
std::optional<ExfatLayout> exfatLayout(Bytes bs) {
    if (std::memcmp(bs.data() + 3, "EXFAT   ", 8) != 0)
        return std::nullopt;
    const unsigned sectorShift = u8(bs, 108);
    const unsigned clusterShift = u8(bs, 109);
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift)
        return std::nullopt;
    ExfatLayout e;
    e.bytesPerSector = 1ull << sectorShift;
    e.clusterSize = e.bytesPerSector << clusterShift;
    // The FAT, its length and the cluster heap are given in sectors and converted to bytes here.
    e.fatOffset = std::uint64_t{u32(bs, 80)} * e.bytesPerSector;
    e.fatBytes = std::uint64_t{u32(bs, 84)} * e.bytesPerSector;
    e.heapOffset = std::uint64_t{u32(bs, 88)} * e.bytesPerSector;
    e.clusterCount = u32(bs, 92);
    e.rootCluster = u32(bs, 96);
    // The FAT must hold 4-byte entries for clusterCount + 2 clusters.
    if (e.fatOffset == 0 || e.heapOffset == 0 || e.clusterCount == 0 ||
        e.fatBytes < (std::uint64_t{e.clusterCount} + 2) * 4)
        return std::nullopt;
    return e;
}

// c - 2 is unsigned, so the c >= 2 test must come first.
bool validCluster(const ExfatLayout& e, std::uint32_t c) { return c >= 2 && c - 2 < e.clusterCount; }

// Clusters of a chain: the FAT is followed while it holds a valid next cluster. An entry of 0 means
// the FAT was not kept for this chain, which exFAT allows for contiguous data, so the clusters then
// follow one another up to `wantClusters`.
std::vector<std::uint32_t> exfatChain(const ReadAt& read, std::uint64_t length, const ExfatLayout& e,
                                      std::uint32_t first, std::uint64_t wantClusters) {
    std::vector<std::uint32_t> chain;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t c = first;
    // The cap and the `seen` set bound the walk even on a FAT that loops or runs long.
    wantClusters = std::min<std::uint64_t>(wantClusters, kMaxChainClusters);
    while (validCluster(e, c) && chain.size() < wantClusters && seen.insert(c).second) {
        chain.push_back(c);
        std::array<std::uint8_t, 4> raw{};
        const std::uint64_t entry = e.fatOffset + std::uint64_t{c} * 4;
        // An unreadable FAT entry ends the chain, and the clusters found so far are still
        // returned.
        if (entry > length || length - entry < 4 || read(entry, raw.data(), 4) != 4)
            break;
        const std::uint32_t next = u32(raw, 0);
        if (next == 0)
            c = c + 1;
        else if (next >= 0xFFFFFFF7u)
            break;
        else
            c = next;
    }
    return chain;
}

// Precondition: c is at least 2, as validCluster ensures.
std::uint64_t exfatClusterOffset(const ExfatLayout& e, std::uint32_t c) {
    return e.heapOffset + std::uint64_t{c - 2} * e.clusterSize;
}

std::optional<FsInfo> exfatProbe(const ReadAt& read, std::uint64_t length, const ExfatLayout& e,
                                 bool countSpace) {
    FsInfo info;
    info.fsName = "exFAT";
    std::uint32_t bitmapCluster = 0;
    std::uint64_t bitmapBytes = 0;
    // The root directory's first clusters hold the bitmap and label entries; a few suffice.
    const auto root = exfatChain(read, length, e, e.rootCluster, 16);
    std::vector<std::uint8_t> dir;
    // Set by an end-of-directory entry so that the outer loop stops too.
    bool done = false;
    for (std::uint32_t c : root) {
        if (done || !readExact(read, length, exfatClusterOffset(e, c), dir, static_cast<std::size_t>(e.clusterSize)))
            break;
        for (std::size_t pos = 0; pos + 32 <= dir.size(); pos += 32) {
            const std::uint8_t type = dir[pos];
            if (type == 0x00) {
                done = true;
                break;
            }
            // Entry 0x81 is the allocation bitmap, with its first cluster at 20 and byte length at
            // 24; only the first such entry is taken. Entry 0x83 is the label, with its character
            // count at 1 and up to 11 UTF-16 units from 2.
            if (type == 0x81 && bitmapCluster == 0) {
                bitmapCluster = u32(dir, pos + 20);
                bitmapBytes = u64(dir, pos + 24);
            } else if (type == 0x83) {
                const std::size_t chars = std::min<std::size_t>(dir[pos + 1], 11);
                info.label = utf16leToUtf8(Bytes(dir).subspan(pos + 2, 22), chars);
            }
        }
    }
    // The total is the cluster heap, not the whole volume.
    info.totalBytes = std::uint64_t{e.clusterCount} * e.clusterSize;
    if (!countSpace)
        return info;
    // One bit per cluster, rounded up; for example 1000 clusters need 125 bytes.
    const std::uint64_t needBytes = (std::uint64_t{e.clusterCount} + 7) / 8;
    // Without a long-enough bitmap, spaceKnown stays false while name, label and total are still
    // returned.
    if (bitmapCluster == 0 || bitmapBytes < needBytes)
        return info;
    const auto chain = exfatChain(read, length, e, bitmapCluster, (needBytes + e.clusterSize - 1) / e.clusterSize);
    std::vector<std::uint8_t> bits;
    std::vector<std::uint8_t> piece;
    for (std::uint32_t c : chain) {
        // The last cluster is read only as far as the bitmap still needs.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(e.clusterSize, needBytes - bits.size()));
        if (!readExact(read, length, exfatClusterOffset(e, c), piece, take))
            return info;
        bits.insert(bits.end(), piece.begin(), piece.end());
        if (bits.size() >= needBytes)
            break;
    }
    // A chain that ends early leaves the free space unknown.
    if (bits.size() < needBytes)
        return info;
    const std::uint64_t used = countZeroBits(bits, e.clusterCount);
    info.freeBytes = (e.clusterCount - used) * e.clusterSize;
    info.spaceKnown = true;
    return info;
}

// ---------------------------------------------------------------------------------------------------
// NTFS

struct NtfsLayout {
    std::uint64_t bytesPerSector = 0;
    std::uint64_t clusterSize = 0;
    std::uint64_t totalClusters = 0;
    std::uint64_t mftOffset = 0;
    std::uint64_t recordSize = 0;
};

std::optional<NtfsLayout> ntfsLayout(Bytes bs) {
    if (std::memcmp(bs.data() + 3, "NTFS    ", 8) != 0)
        return std::nullopt;
    NtfsLayout n;
    n.bytesPerSector = u16(bs, 11);
    std::uint64_t spc = u8(bs, 13);
    // Above 128 the byte is a negative power of two (clusters of 128 KiB and more).
    if (spc > 0x80)
        spc = (256 - spc) < 32 ? 1ull << (256 - spc) : 0;
    const std::uint64_t totalSectors = u64(bs, 40);
    const std::uint64_t mftCluster = u64(bs, 48);
    // A signed byte: a positive value counts clusters per record, and a negative -n means 2^n
    // bytes.
    const auto perRecord = static_cast<std::int8_t>(u8(bs, 64));
    if (!isPowerOfTwo(n.bytesPerSector) || n.bytesPerSector < 256 || n.bytesPerSector > 4096 || !isPowerOfTwo(spc) ||
        totalSectors == 0)
        return std::nullopt;
    n.clusterSize = n.bytesPerSector * spc;
    if (n.clusterSize > (1ull << 31))
        return std::nullopt;
    n.totalClusters = totalSectors / spc;
    // For example -10 gives 1024-byte records. A value of 0, or -31 and below, leaves recordSize
    // at 0, which the next check rejects.
    if (perRecord > 0)
        n.recordSize = n.clusterSize * static_cast<std::uint64_t>(perRecord);
    else if (perRecord > -31)
        n.recordSize = 1ull << (-perRecord);
    if (n.recordSize < 512 || n.recordSize > 65536 || mftCluster >= n.totalClusters)
        return std::nullopt;
    n.mftOffset = mftCluster * n.clusterSize;
    return n;
}

// Loads one of the first MFT records (they sit at the start of the MFT's first extent) and undoes
// the update-sequence fix-ups, which protect every 512 bytes.
bool ntfsRecord(const ReadAt& read, std::uint64_t length, const NtfsLayout& n, std::uint32_t index,
                std::vector<std::uint8_t>& rec) {
    if (!readExact(read, length, n.mftOffset + index * n.recordSize, rec, static_cast<std::size_t>(n.recordSize)))
        return false;
    if (std::memcmp(rec.data(), "FILE", 4) != 0)
        return false;
    const std::size_t usaOffset = u16(rec, 4);
    // The update sequence array has one check value plus one saved word per 512-byte block; for
    // example a 1024-byte record needs a count of 3.
    const std::size_t usaCount = u16(rec, 6);
    if (usaCount < 2 || usaCount - 1 != rec.size() / 512 || usaOffset + usaCount * 2 > rec.size())
        return false;
    const std::uint16_t check = u16(rec, usaOffset);
    for (std::size_t i = 1; i < usaCount; ++i) {
        // The last two bytes of each block must equal the check value and are then replaced by the
        // saved originals; any mismatch rejects the record.
        const std::size_t tail = i * 512 - 2;
        if (u16(rec, tail) != check)
            return false;
        rec[tail] = rec[usaOffset + i * 2];
        rec[tail + 1] = rec[usaOffset + i * 2 + 1];
    }
    return true;
}

// Finds an unnamed attribute of `type`; returns its offset in the record.
std::optional<std::size_t> ntfsAttribute(Bytes rec, std::uint32_t type) {
    // Walks the attribute headers from the first-attribute offset, using type at 0, length at 4
    // and name length at 9. A length of at least 16 that fits the record guarantees progress, and
    // the guard bounds the loop.
    std::size_t pos = u16(rec, 20);
    for (int guard = 0; guard < 256 && pos + 16 <= rec.size(); ++guard) {
        const std::uint32_t t = u32(rec, pos);
        const std::uint32_t len = u32(rec, pos + 4);
        if (t == 0xFFFFFFFFu || len < 16 || len > rec.size() - pos)
            return std::nullopt;
        if (t == type && u8(rec, pos + 9) == 0)
            return pos;
        pos += len;
    }
    return std::nullopt;
}

std::optional<FsInfo> ntfsProbe(const ReadAt& read, std::uint64_t length, const NtfsLayout& n, bool countSpace) {
    FsInfo info;
    info.fsName = "NTFS";
    info.totalBytes = n.totalClusters * n.clusterSize;
    std::vector<std::uint8_t> rec;
    // The volume-name attribute (0x60) must be resident, and its value must lie inside the
    // attribute.
    if (ntfsRecord(read, length, n, 3, rec)) {  // $Volume
        if (auto at = ntfsAttribute(rec, 0x60); at && u8(rec, *at + 8) == 0) {
            const std::size_t valueLength = u32(rec, *at + 16);
            const std::size_t valueOffset = u16(rec, *at + 20);
            const std::size_t attrLength = u32(rec, *at + 4);
            if (valueOffset <= attrLength && valueLength <= attrLength - valueOffset)
                info.label = utf16leToUtf8(Bytes(rec).subspan(*at + valueOffset, valueLength), valueLength / 2);
        }
    }
    if (!countSpace)
        return info;
    if (!ntfsRecord(read, length, n, 6, rec))  // $Bitmap
        return info;
    const auto at = ntfsAttribute(rec, 0x80);
    // The bitmap's data attribute must be non-resident; its run list starts at the offset stored
    // at 32.
    if (!at || u8(rec, *at + 8) != 1)
        return info;
    const std::size_t attrLength = u32(rec, *at + 4);
    const std::size_t runsAt = u16(rec, *at + 32);
    if (runsAt >= attrLength)
        return info;
    const std::uint64_t needBytes = (n.totalClusters + 7) / 8;
    std::vector<std::uint8_t> bits;
    std::vector<std::uint8_t> piece;
    Bytes runs = Bytes(rec).subspan(*at + runsAt, attrLength - runsAt);
    std::size_t p = 0;
    std::int64_t lcn = 0;
    while (p < runs.size() && runs[p] != 0 && bits.size() < needBytes) {
        // The header byte's low nibble gives the size of the length field and its high nibble the
        // size of the offset field; a zero header ends the list.
        const unsigned lenSize = runs[p] & 0x0F;
        const unsigned offSize = runs[p] >> 4;
        if (lenSize == 0 || lenSize > 8 || offSize > 8 || p + 1 + lenSize + offSize > runs.size())
            return info;
        const std::uint64_t clusters = le(runs, p + 1, lenSize);
        std::uint64_t rawOffset = le(runs, p + 1 + lenSize, offSize);
        // Sign-extends the offset; for example 2 bytes holding 0xFF00 become -256.
        if (offSize > 0 && offSize < 8 && (rawOffset >> (offSize * 8 - 1)) & 1)
            rawOffset |= ~0ull << (offSize * 8);
        p += 1 + lenSize + offSize;
        // Clipped so that the bitmap stops at the bits the volume needs.
        std::uint64_t remaining = std::min(clusters * n.clusterSize, needBytes - bits.size());
        if (offSize == 0) {  // sparse: nothing allocated
            bits.insert(bits.end(), static_cast<std::size_t>(remaining), 0);
            continue;
        }
        // Each run's offset is relative to the previous run's starting cluster.
        lcn += static_cast<std::int64_t>(rawOffset);
        if (lcn < 0 || static_cast<std::uint64_t>(lcn) >= n.totalClusters)
            return info;
        std::uint64_t at64 = static_cast<std::uint64_t>(lcn) * n.clusterSize;
        // Read in 1 MiB pieces, so a large bitmap never needs a single huge read.
        while (remaining > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
            if (!readExact(read, length, at64, piece, take))
                return info;
            bits.insert(bits.end(), piece.begin(), piece.end());
            at64 += take;
            remaining -= take;
        }
    }
    if (bits.size() < needBytes)
        return info;
    const std::uint64_t used = countZeroBits(bits, n.totalClusters);
    info.freeBytes = (n.totalClusters - used) * n.clusterSize;
    info.spaceKnown = true;
    return info;
}

bool readBootSector(const ReadAt& read, std::uint64_t length, std::vector<std::uint8_t>& bs) {
    return readExact(read, length, 0, bs, kSector);
}

}  // namespace

// Reads only the boot sector and uses the same order as probeFileSystem, so both functions name a
// volume alike.
std::string probeFsName(const ReadAt& read, std::uint64_t length) {
    std::vector<std::uint8_t> bs;
    if (!readBootSector(read, length, bs))
        return {};
    if (exfatLayout(bs))
        return "exFAT";
    if (ntfsLayout(bs))
        return "NTFS";
    if (auto f = fatLayout(bs))
        return fatName(f->bits);
    return {};
}

std::optional<FsInfo> probeFileSystem(const ReadAt& read, std::uint64_t length, bool countSpace) {
    std::vector<std::uint8_t> bs;
    if (!readBootSector(read, length, bs))
        return std::nullopt;
    if (auto e = exfatLayout(bs))
        return exfatProbe(read, length, *e, countSpace);
    if (auto n = ntfsLayout(bs))
        return ntfsProbe(read, length, *n, countSpace);
    auto f = fatLayout(bs);
    if (!f)
        return std::nullopt;
    FsInfo info;
    info.fsName = fatName(f->bits);
    info.label = fatLabel(read, length, *f);
    // The total is the data clusters only. Free space is set only when countSpace is true and the
    // whole FAT was read.
    info.totalBytes = f->clusterCount * clusterBytes(*f);
    if (countSpace) {
        if (auto freeClusters = fatFreeClusters(read, length, *f)) {
            info.freeBytes = *freeClusters * clusterBytes(*f);
            info.spaceKnown = true;
        }
    }
    return info;
}

}  // namespace quorvel::platform

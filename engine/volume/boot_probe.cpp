#include "engine/volume/boot_probe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/exfat/exfat_boot.h"
#include "engine/exfat/exfat_entry_set.h"
#include "engine/io/volume_geometry.h"
#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/text_codec.h"
#include "engine/util/byte_reader.h"

namespace norvex {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kBootSectorBytes = 512;
// Allocation data and directories are read in pieces of at most this, so a large FAT or bitmap never
// needs one large buffer.
constexpr std::size_t kPiece = 1 << 20;
// The exFAT root directory is looked at for its label and bitmap entries within this many clusters
// and bytes; formatters put both first.
constexpr std::uint32_t kMaxRootClusters = 16;
constexpr std::uint64_t kMaxRootBytes = 1 << 20;
// NTFS clusters are at most 2 MiB; MFT records 512 bytes to 64 KiB.
constexpr std::uint64_t kMaxNtfsClusterSize = 2 * 1024 * 1024;
constexpr std::uint64_t kMinNtfsRecordSize = 512;
constexpr std::uint64_t kMaxNtfsRecordSize = 64 * 1024;
constexpr std::uint32_t kVolumeRecord = 3;  // $Volume
constexpr std::uint32_t kBitmapRecord = 6;  // $Bitmap
constexpr std::uint32_t kAttributeVolumeName = 0x60;
constexpr std::uint8_t kExfatLabelEntry = 0x83;
constexpr std::uint32_t kExfatLastCluster = 0xFFFFFFF7;  // bad-cluster mark and end-of-chain values

bool isPowerOfTwo(std::uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// The volume as the probes see it: only whole reads inside its real length succeed.
class Source {
public:
    Source(const ReadAt& read, std::uint64_t length) : Read(read), Length(length) {}

    std::uint64_t length() const { return Length; }

    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const {
        if (offset > Length || out.size() > Length - offset) {
            return false;
        }
        std::size_t got = 0;
        while (got < out.size()) {
            const std::int64_t n = Read(offset + got, out.data() + got, out.size() - got);
            if (n <= 0 || static_cast<std::uint64_t>(n) > out.size() - got) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) const {
        out.assign(count, 0);
        return read(offset, out);
    }

private:
    const ReadAt& Read;
    std::uint64_t Length;
};

// Counts the clusters in use in an allocation bitmap (bit n is bit n mod 8 of byte n / 8) as its bytes
// come, up to the volume's cluster count: bits past it are never counted, and nothing is kept.
class BitmapTally {
public:
    explicit BitmapTally(std::uint64_t bits) : Left(bits) {}

    void add(Bytes bytes) {
        for (std::uint8_t b : bytes) {
            if (Left == 0) {
                return;
            }
            const unsigned mask = Left >= 8 ? 0xFFu : (1u << Left) - 1;
            InUse += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(b) & mask));
            Left -= std::min<std::uint64_t>(Left, 8);
        }
    }
    // A hole in the bitmap's data reads as zeros: no cluster in use.
    void addZeros(std::uint64_t bytes) { Left = bytes >= bytesWanted() ? 0 : Left - bytes * 8; }

    std::uint64_t bytesWanted() const { return Left / 8 + (Left % 8 != 0 ? 1 : 0); }
    bool complete() const { return Left == 0; }
    std::uint64_t inUse() const { return InUse; }

private:
    std::uint64_t Left;
    std::uint64_t InUse = 0;
};

// UTF-16LE units up to the first NUL, as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16leToUtf8(Bytes bytes, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units && 2 * i + 2 <= bytes.size(); ++i) {
        const char16_t unit = readLe16(bytes, 2 * i);
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return platform::wideToUtf8(text);
}

// FAT labels are in the OEM code page; cards formatted on Russian systems use code page 866.
std::string oem866ToUtf8(Bytes bytes) {
    std::u16string text;
    for (std::uint8_t ch : bytes) {
        char16_t c = 0xFFFD;
        if (ch < 0x80) {
            c = ch < 0x20 ? 0xFFFD : ch;
        } else if (ch <= 0xAF) {
            c = static_cast<char16_t>(0x0410 + (ch - 0x80));
        } else if (ch >= 0xE0 && ch <= 0xEF) {
            c = static_cast<char16_t>(0x0440 + (ch - 0xE0));
        } else if (ch == 0xF0) {
            c = 0x0401;
        } else if (ch == 0xF1) {
            c = 0x0451;
        }
        text.push_back(c);
    }
    std::string out = platform::wideToUtf8(text);
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// FAT12/16/32

struct FatVolume {
    VolumeGeometry Geometry;  // FatType is the width the cluster count gives
    std::uint64_t ClusterBytes = 0;
    std::uint64_t FatOffset = 0;
    std::uint64_t RootDirOffset = 0;  // FAT12/16: the fixed root directory
    std::uint64_t RootDirBytes = 0;
    std::uint64_t DataOffset = 0;
    std::uint64_t Clusters = 0;        // as the boot sector declares them
    std::uint64_t UsableClusters = 0;  // those lying wholly inside the source
    std::string BootLabel;

    int bits() const { return Geometry.FatType; }
};

std::optional<FatVolume> readFatBootSector(Bytes bs, std::uint64_t length) {
    if (bs.size() < kBootSectorBytes || !(bs[0] == 0xEB || bs[0] == 0xE9)) {
        return std::nullopt;
    }
    // The system takes the FAT width from the cluster count and the shape of the parameter block, never
    // from the type label, which some formatters leave blank. The engine's reader goes by the label, so
    // it is handed a copy carrying the label the block's shape implies.
    const bool fat32Shape = readLe16(bs, 22) == 0;
    std::array<std::uint8_t, kBootSectorBytes> labelled{};
    std::memcpy(labelled.data(), bs.data(), labelled.size());
    if (fat32Shape) {
        std::memcpy(&labelled[82], "FAT32   ", 8);
    } else {
        std::memcpy(&labelled[54], "FAT16   ", 8);
        labelled[82] = 0;
    }
    std::optional<VolumeGeometry> geometry = VolumeGeometry::fromBootSector(labelled, length / 512);
    if (!geometry || !geometry->isFat()) {
        return std::nullopt;
    }
    FatVolume f;
    f.Geometry = *geometry;
    const VolumeGeometry& g = f.Geometry;
    const std::uint8_t media = readU8(bs, 21);
    std::uint64_t totalSectors = readLe16(bs, 19);
    if (totalSectors == 0) {
        totalSectors = readLe32(bs, 32);
    }
    if (!isPowerOfTwo(g.BytesPerSector) || g.BytesPerSector < 512 || g.BytesPerSector > 4096 ||
        !isPowerOfTwo(g.SectorsPerCluster) || g.ReservedSectors == 0 || g.FatCount == 0 || g.FatCount > 4 ||
        !(media == 0xF0 || media >= 0xF8) || totalSectors == 0 || !g.hasFat()) {
        return std::nullopt;
    }
    // Every term is below 2^35 sectors, so none of these sums and products can overflow.
    const std::uint64_t bytesPerSector = g.BytesPerSector;
    const std::uint64_t rootDirSectors =
        (std::uint64_t{g.RootEntryCount} * 32 + bytesPerSector - 1) / bytesPerSector;
    const std::uint64_t fatSectors = std::uint64_t{g.FatCount} * g.SectorsPerFat;
    const std::uint64_t metaSectors = g.ReservedSectors + fatSectors + rootDirSectors;
    if (metaSectors >= totalSectors) {
        return std::nullopt;
    }
    f.Clusters = (totalSectors - metaSectors) / g.SectorsPerCluster;
    const int bits = f.Clusters < 4085 ? 12 : f.Clusters < 65525 ? 16 : 32;
    if ((bits == 32) != fat32Shape) {
        return std::nullopt;
    }
    f.Geometry.FatType = static_cast<std::uint8_t>(bits);
    if (std::uint64_t{g.SectorsPerFat} * bytesPerSector * 8 <
        (f.Clusters + 2) * static_cast<std::uint64_t>(bits)) {
        return std::nullopt;  // the FAT cannot map every cluster
    }
    f.ClusterBytes = g.ClusterSize;
    f.FatOffset = std::uint64_t{g.ReservedSectors} * bytesPerSector;
    f.RootDirOffset = (g.ReservedSectors + fatSectors) * bytesPerSector;
    f.RootDirBytes = rootDirSectors * bytesPerSector;
    f.DataOffset = metaSectors * bytesPerSector;
    f.UsableClusters =
        f.DataOffset >= length ? 0 : std::min(f.Clusters, (length - f.DataOffset) / f.ClusterBytes);
    const std::size_t signatureAt = bits == 32 ? 66 : 38;
    if (readU8(bs, signatureAt) == 0x29) {
        std::string label = oem866ToUtf8(bs.subspan(signatureAt + 5, 11));
        if (label != "NO NAME") {
            f.BootLabel = std::move(label);
        }
    }
    return f;
}

std::string fatName(int bits) {
    return bits == 32 ? "FAT32" : bits == 16 ? "FAT16" : "FAT";
}

// The label the system shows is the root directory's volume-label entry; the boot sector's copy is
// only a fallback for volumes whose root lacks one.
std::string fatLabel(const Source& source, const FatVolume& f) {
    std::uint64_t offset = f.RootDirOffset;
    std::uint64_t count = f.RootDirBytes;
    if (f.bits() == 32) {
        const std::uint32_t root = f.Geometry.RootCluster;
        if (root < 2 || root - 2 >= f.UsableClusters) {
            return f.BootLabel;
        }
        offset = f.DataOffset + std::uint64_t{root - 2} * f.ClusterBytes;
        count = f.ClusterBytes;
    }
    std::vector<std::uint8_t> dir;
    if (!source.read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece)), dir)) {
        return f.BootLabel;
    }
    for (std::size_t pos = 0; pos + 32 <= dir.size(); pos += 32) {
        const std::uint8_t first = dir[pos];
        if (first == 0x00) {
            break;
        }
        const std::uint8_t attributes = dir[pos + 11];
        if (first == 0xE5 || attributes == 0x0F || (attributes & 0x08) == 0) {
            continue;
        }
        return oem866ToUtf8(Bytes(dir).subspan(pos, 11));
    }
    return f.BootLabel;
}

// Free clusters among those the source holds, by their FAT entries (0 is free), read a piece at a
// time. The FAT lies before the data, so it is inside the source for every cluster counted.
std::optional<std::uint64_t> fatFreeClusters(const Source& source, const FatVolume& f) {
    const VolumeGeometry& g = f.Geometry;
    const std::uint64_t entries = f.UsableClusters + 2;
    std::uint64_t freeCount = 0;
    std::vector<std::uint8_t> buffer;
    if (f.bits() == 12) {
        // A FAT12 table is at most 6 KiB and its entries straddle bytes, so it is read whole.
        if (!source.read(f.FatOffset, static_cast<std::size_t>((entries * 3 + 1) / 2), buffer)) {
            return std::nullopt;
        }
        for (std::uint64_t n = 2; n < entries; ++n) {
            freeCount += g.FatEntry(buffer, static_cast<std::uint32_t>(n)) == 0;
        }
        return freeCount;
    }
    const std::uint64_t width = f.bits() / 8;
    const std::uint64_t perPiece = kPiece / width;
    const std::uint32_t valueMask = f.bits() == 32 ? 0x0FFFFFFF : 0xFFFFFFFF;
    for (std::uint64_t first = 0; first < entries; first += perPiece) {
        const std::uint64_t n = std::min(perPiece, entries - first);
        if (!source.read(f.FatOffset + first * width, static_cast<std::size_t>(n * width), buffer)) {
            return std::nullopt;
        }
        for (std::uint64_t i = first < 2 ? 2 - first : 0; i < n; ++i) {
            freeCount += (g.FatEntry(buffer, static_cast<std::uint32_t>(i)) & valueMask) == 0;
        }
    }
    return freeCount;
}

std::optional<FsInfo> probeFat(const Source& source, const FatVolume& f, bool details, bool countSpace) {
    FsInfo info;
    info.fsName = fatName(f.bits());
    info.totalBytes = f.UsableClusters * f.ClusterBytes;
    if (!details) {
        return info;
    }
    info.label = fatLabel(source, f);
    // A volume cut short (an image of part of a card) is shown with the clusters it really holds.
    if (countSpace && f.UsableClusters > 0) {
        if (auto freeClusters = fatFreeClusters(source, f)) {
            info.freeBytes = *freeClusters * f.ClusterBytes;
            info.spaceKnown = true;
        }
    }
    return info;
}

// ---------------------------------------------------------------------------------------------------
// exFAT

struct ExfatBoot {
    bool Recognised = false;
    // Without a geometry the volume keeps its name only: the source ends before its boot region or
    // its cluster heap, so nothing more can be checked.
    std::optional<ExfatGeometry> Geometry;
};

// The boot regions as the engine checks them: the main one, then the backup that follows it.
ExfatBoot readExfatBoot(const Source& source, Bytes bootSector) {
    const std::uint32_t sectorSize = ExfatSectorSize(bootSector);
    if (sectorSize == 0) {
        return {};
    }
    const std::size_t regionBytes = std::size_t{kExfatBootRegionSectors} * sectorSize;
    std::vector<std::uint8_t> regions;
    if (!source.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(2 * regionBytes, source.length())),
                     regions)) {
        return {};
    }
    const Bytes all(regions);
    ExfatGeometry geometry;
    if (all.size() < regionBytes) {
        // Cut inside the main region: the checksum cannot be checked, but every check before it passed.
        if (ParseExfatBootRegion(all, source.length(), geometry) == ExfatBootError::ShortRegion) {
            return {true, std::nullopt};
        }
        return {};
    }
    std::vector<Bytes> copies{all.first(regionBytes)};
    if (all.size() >= 2 * regionBytes) {
        copies.push_back(all.subspan(regionBytes, regionBytes));
    }
    for (Bytes copy : copies) {
        if (ParseExfatBootRegion(copy, source.length(), geometry) == ExfatBootError::None) {
            return {true, geometry};
        }
    }
    // Sound as declared, but the source ends before the heap: a volume cut short.
    for (Bytes copy : copies) {
        if (ParseExfatBootRegion(copy, UINT64_MAX, geometry) == ExfatBootError::None) {
            return {true, std::nullopt};
        }
    }
    return {};
}

// The cluster after `cluster` in a chain, or nothing at its end. An entry of 0 means the FAT was not
// kept for this chain, which exFAT allows for contiguous data: the next cluster follows on the disk.
std::optional<std::uint32_t> exfatNext(const Source& source, const ExfatGeometry& g, std::uint32_t cluster) {
    std::array<std::uint8_t, 4> raw{};
    if (std::uint64_t{cluster} * 4 + 4 > g.FatBytes ||
        !source.read(g.FatOffset + std::uint64_t{cluster} * 4, raw)) {
        return std::nullopt;
    }
    const std::uint32_t next = readLe32(raw, 0);
    if (next >= kExfatLastCluster) {
        return std::nullopt;
    }
    return next == 0 ? cluster + 1 : next;
}

// Up to `count` clusters of a chain, each once; fewer when the chain ends, leaves the usable heap or
// comes back to itself.
std::vector<std::uint32_t> exfatChain(const Source& source, const ExfatGeometry& g, std::uint32_t first,
                                      std::uint64_t count) {
    std::vector<std::uint32_t> chain;
    std::unordered_set<std::uint32_t> seen;
    std::optional<std::uint32_t> cluster = first;
    while (cluster && chain.size() < count && g.isUsableCluster(*cluster) && seen.insert(*cluster).second) {
        chain.push_back(*cluster);
        cluster = exfatNext(source, g, *cluster);
    }
    return chain;
}

std::optional<FsInfo> probeExfat(const Source& source, const ExfatBoot& boot, bool details, bool countSpace) {
    FsInfo info;
    info.fsName = "exFAT";
    if (!boot.Geometry) {
        return info;
    }
    const ExfatGeometry& g = *boot.Geometry;
    info.totalBytes = std::uint64_t{g.UsableClusters} * g.ClusterSize;
    if (!details) {
        return info;
    }

    // The label and the active FAT's allocation bitmap are entries of the root directory.
    std::uint32_t bitmapCluster = 0;
    std::uint64_t bitmapBytes = 0;
    bool bitmapSeen = false;
    bool labelSeen = false;
    bool ended = false;
    std::uint64_t scanned = 0;
    const std::size_t piece = std::min<std::size_t>(g.ClusterSize, 64 * 1024);
    std::vector<std::uint8_t> entries;
    for (std::uint32_t cluster : exfatChain(source, g, g.RootCluster, kMaxRootClusters)) {
        for (std::uint64_t at = 0; at < g.ClusterSize && !ended && scanned < kMaxRootBytes; at += piece) {
            if (!source.read(g.ClusterOffset(cluster) + at, piece, entries)) {
                ended = true;
                break;
            }
            scanned += piece;
            for (std::size_t pos = 0; pos + kExfatEntrySize <= entries.size(); pos += kExfatEntrySize) {
                const Bytes entry = Bytes(entries).subspan(pos, kExfatEntrySize);
                if (entry[0] == kExfatEndOfDirectory) {
                    ended = true;
                    break;
                }
                if (entry[0] == kExfatBitmapEntry && !bitmapSeen && (entry[1] & 1) == g.ActiveFat) {
                    bitmapSeen = true;
                    bitmapCluster = readLe32(entry, 20);
                    bitmapBytes = readLe64(entry, 24);
                } else if (entry[0] == kExfatLabelEntry && !labelSeen) {
                    labelSeen = true;
                    info.label = utf16leToUtf8(entry.subspan(2, 22), std::min<std::size_t>(entry[1], 11));
                }
            }
            ended = ended || (bitmapSeen && labelSeen);
        }
        if (ended || scanned >= kMaxRootBytes) {
            break;
        }
    }

    // The bitmap of a volume cut short would count clusters that are not there.
    if (!countSpace || !bitmapSeen || g.UsableClusters != g.ClusterCount) {
        return info;
    }
    BitmapTally tally(g.ClusterCount);
    if (bitmapBytes < tally.bytesWanted()) {
        return info;
    }
    const std::uint64_t clusters = (tally.bytesWanted() + g.ClusterSize - 1) / g.ClusterSize;
    std::vector<std::uint8_t> bits;
    for (std::uint32_t cluster : exfatChain(source, g, bitmapCluster, clusters)) {
        for (std::uint64_t at = 0; at < g.ClusterSize && !tally.complete(); at += kPiece) {
            const auto take = static_cast<std::size_t>(
                std::min({std::uint64_t{g.ClusterSize} - at, tally.bytesWanted(), std::uint64_t{kPiece}}));
            if (!source.read(g.ClusterOffset(cluster) + at, take, bits)) {
                return info;
            }
            tally.add(bits);
        }
    }
    if (!tally.complete()) {
        return info;
    }
    info.freeBytes = (g.ClusterCount - tally.inUse()) * std::uint64_t{g.ClusterSize};
    info.spaceKnown = true;
    return info;
}

// ---------------------------------------------------------------------------------------------------
// NTFS

struct NtfsVolume {
    std::uint64_t ClusterSize = 0;
    std::uint64_t DeclaredBytes = 0;  // as the boot sector says, saturated
    std::uint64_t DeclaredClusters = 0;
    std::uint64_t UsableClusters = 0;  // those lying wholly inside the source
    std::uint64_t MftOffset = 0;
    std::uint32_t RecordSize = 0;
};

std::optional<NtfsVolume> readNtfsBootSector(Bytes bs, std::uint64_t length) {
    if (!bytesEqual(bs, 3, "NTFS    ", 8)) {
        return std::nullopt;
    }
    const std::uint64_t bytesPerSector = readLe16(bs, 11);
    const std::uint8_t sectorsCode = readU8(bs, 13);
    // Above 128 the byte is a negative power of two (clusters of 128 KiB and more).
    std::uint64_t sectorsPerCluster = sectorsCode;
    if (sectorsCode > 0x80) {
        const unsigned shift = 256u - sectorsCode;
        sectorsPerCluster = shift < 32 ? std::uint64_t{1} << shift : 0;
    }
    const std::uint64_t totalSectors = readLe64(bs, 40);
    if (!isPowerOfTwo(bytesPerSector) || bytesPerSector < 256 || bytesPerSector > 4096 ||
        !isPowerOfTwo(sectorsPerCluster) || totalSectors == 0) {
        return std::nullopt;
    }
    NtfsVolume n;
    n.ClusterSize = bytesPerSector * sectorsPerCluster;
    if (n.ClusterSize > kMaxNtfsClusterSize) {
        return std::nullopt;
    }
    // A negative code v gives 2^-v bytes; a positive one counts clusters.
    const auto recordCode = static_cast<std::int8_t>(readU8(bs, 64));
    std::uint64_t recordSize = 0;
    if (recordCode > 0) {
        recordSize = n.ClusterSize * static_cast<std::uint64_t>(recordCode);
    } else if (recordCode > -32) {
        recordSize = std::uint64_t{1} << -recordCode;
    }
    if (recordSize < kMinNtfsRecordSize || recordSize > kMaxNtfsRecordSize) {
        return std::nullopt;
    }
    n.RecordSize = static_cast<std::uint32_t>(recordSize);
    if (!checkedMul(totalSectors, bytesPerSector, n.DeclaredBytes)) {
        n.DeclaredBytes = UINT64_MAX;
    }
    n.DeclaredClusters = n.DeclaredBytes / n.ClusterSize;
    const std::uint64_t mftCluster = readLe64(bs, 48);
    if (mftCluster >= n.DeclaredClusters) {
        return std::nullopt;
    }
    n.MftOffset = mftCluster * n.ClusterSize;
    n.UsableClusters = std::min(n.DeclaredBytes, length) / n.ClusterSize;
    return n;
}

// One of the first MFT records (they sit at the start of the MFT's first extent) with its fix-ups
// undone, and the offset of its first attribute. A record torn between two writes is refused: each of
// its 512-byte blocks must end in the update-sequence number.
bool readNtfsRecord(const Source& source, const NtfsVolume& n, std::uint32_t index,
                    std::vector<std::uint8_t>& record, std::uint32_t& firstAttribute) {
    std::uint64_t offset = 0;
    if (!checkedAdd(n.MftOffset, std::uint64_t{index} * n.RecordSize, offset) ||
        !source.read(offset, n.RecordSize, record)) {
        return false;
    }
    CMFTRecord parser;
    if (parser.SetParameters(0, n.RecordSize, static_cast<std::uint32_t>(n.ClusterSize)) != kNtfsOk ||
        parser.BeginParse(record, firstAttribute) != kNtfsOk) {
        return false;
    }
    const std::size_t usaOffset = readLe16(record, 4);
    const std::size_t usaCount = readLe16(record, 6);
    if (usaCount < 2 || usaCount - 1 != record.size() / kFixupStride ||
        usaOffset + 2 * usaCount > record.size()) {
        return false;
    }
    const std::uint16_t sequence = readLe16(record, usaOffset);
    for (std::size_t block = 1; block < usaCount; ++block) {
        if (readLe16(record, block * kFixupStride - 2) != sequence) {
            return false;
        }
    }
    CMFTRecord::ApplyFixup(record, kFixupStride);
    return true;
}

std::string ntfsLabel(const Source& source, const NtfsVolume& n) {
    std::vector<std::uint8_t> record;
    std::uint32_t first = 0;
    if (!readNtfsRecord(source, n, kVolumeRecord, record, first)) {
        return {};
    }
    Bytes value;
    if (!CMFTRecord::ResidentValue(CMFTRecord::FindUnnamedAttribute(record, first, kAttributeVolumeName),
                                   value)) {
        return {};
    }
    return utf16leToUtf8(value, value.size() / 2);
}

// The clusters in use by the $Bitmap among those the source holds, read run by run as far as their
// count goes.
std::optional<std::uint64_t> ntfsClustersInUse(const Source& source, const NtfsVolume& n) {
    std::vector<std::uint8_t> record;
    std::uint32_t first = 0;
    if (!readNtfsRecord(source, n, kBitmapRecord, record, first)) {
        return std::nullopt;
    }
    // A resident $Bitmap, or one whose attribute does not hold the start of the data, is not counted.
    std::vector<DataRun> runs;
    if (!CMFTRecord::FirstRuns(CMFTRecord::FindUnnamedAttribute(record, first, kAttributeData), runs)) {
        return std::nullopt;
    }
    BitmapTally tally(n.UsableClusters);
    std::vector<std::uint8_t> bits;
    for (const DataRun& run : runs) {
        if (tally.complete()) {
            break;
        }
        std::uint64_t runBytes = 0;
        if (!checkedMul(run.Length, n.ClusterSize, runBytes)) {
            runBytes = UINT64_MAX;
        }
        if (run.Sparse) {
            tally.addZeros(runBytes);
            continue;
        }
        // Only the part of the run the tally still wants is read, and it must lie inside the volume.
        const std::uint64_t take = std::min(runBytes, tally.bytesWanted());
        const auto firstCluster = static_cast<std::uint64_t>(run.FirstCluster);
        if (firstCluster >= n.UsableClusters || take > (n.UsableClusters - firstCluster) * n.ClusterSize) {
            return std::nullopt;
        }
        for (std::uint64_t done = 0; done < take;) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(take - done, kPiece));
            if (!source.read(firstCluster * n.ClusterSize + done, piece, bits)) {
                return std::nullopt;
            }
            tally.add(bits);
            done += piece;
        }
    }
    if (!tally.complete()) {
        return std::nullopt;
    }
    return tally.inUse();
}

std::optional<FsInfo> probeNtfs(const Source& source, const NtfsVolume& n, bool details, bool countSpace) {
    FsInfo info;
    info.fsName = "NTFS";
    info.totalBytes = n.UsableClusters * n.ClusterSize;
    if (!details) {
        return info;
    }
    info.label = ntfsLabel(source, n);
    // A volume cut short (an image of part of a disk) is shown with the clusters it really holds.
    if (countSpace && n.UsableClusters > 0) {
        if (auto inUse = ntfsClustersInUse(source, n)) {
            info.freeBytes = (n.UsableClusters - *inUse) * n.ClusterSize;
            info.spaceKnown = true;
        }
    }
    return info;
}

// ---------------------------------------------------------------------------------------------------

std::optional<FsInfo> probe(const ReadAt& read, std::uint64_t length, bool details, bool countSpace) {
    if (!read) {
        return std::nullopt;
    }
    const Source source(read, length);
    std::vector<std::uint8_t> bootSector;
    if (!source.read(0, kBootSectorBytes, bootSector)) {
        return std::nullopt;
    }
    const ExfatBoot exfat = readExfatBoot(source, bootSector);
    if (exfat.Recognised) {
        return probeExfat(source, exfat, details, countSpace);
    }
    if (auto ntfs = readNtfsBootSector(bootSector, length)) {
        return probeNtfs(source, *ntfs, details, countSpace);
    }
    if (auto fat = readFatBootSector(bootSector, length)) {
        return probeFat(source, *fat, details, countSpace);
    }
    return std::nullopt;
}

}  // namespace

std::string probeFsName(const ReadAt& read, std::uint64_t length) {
    try {
        const auto info = probe(read, length, false, false);
        return info ? info->fsName : std::string();
    } catch (...) {
        // A reader that throws, or memory that runs out: the volume is not one this program can read.
        return {};
    }
}

std::optional<FsInfo> probeFileSystem(const ReadAt& read, std::uint64_t length, bool countSpace) {
    try {
        return probe(read, length, true, countSpace);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace norvex

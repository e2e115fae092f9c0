#include "engine/volume/partition_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "engine/platform/text_codec.h"
#include "engine/util/byte_reader.h"

namespace norvex {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kMbrSectorSize = 512;
constexpr std::size_t kMbrTableOffset = 446;
constexpr std::size_t kMbrSlotSize = 16;
constexpr std::size_t kBootSignatureOffset = 510;
// Old partitioners rounded partitions to whole cylinders (255 heads x 63 sectors), so a genuine last
// partition can overshoot the device by up to one cylinder; anything further out means the sector is
// not a partition table.
constexpr std::uint64_t kEndSlack = 255ULL * 63 * kMbrSectorSize;
constexpr int kMaxEbrHops = 128;
constexpr std::uint32_t kMaxGptEntries = 1024;
constexpr std::uint32_t kMaxGptEntrySize = 1024;
constexpr std::size_t kGptMinHeaderSize = 92;
constexpr std::size_t kGptNameOffset = 56;
constexpr std::size_t kGptNameBytes = 72;

// A byte offset of `count` units of `unit` bytes, or nothing when the product does not fit.
std::optional<std::uint64_t> byteOffset(std::uint64_t count, std::uint64_t unit) {
    std::uint64_t product = 0;
    if (!checkedMul(count, unit, product))
        return std::nullopt;
    return product;
}

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto kCrcTable = makeCrcTable();

std::uint32_t crc32(Bytes data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data)
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Wraps the caller's reader: never reads at or past the source length, and turns a failed read into
// one error message.
class Source {
public:
    Source(const ReadAt& read, std::uint64_t length, std::string& error)
        : read_(read), length_(length), error_(error) {}

    std::uint64_t length() const { return length_; }

    // Fills `out` with up to `count` bytes at `offset` (fewer at the end); false only on an I/O error.
    bool read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) {
        out.clear();
        if (offset >= length_)
            return true;
        const std::uint64_t wanted = std::min<std::uint64_t>(count, length_ - offset);
        out.resize(static_cast<std::size_t>(wanted));
        std::size_t got = 0;
        while (got < out.size()) {
            const std::size_t ask = out.size() - got;
            const std::int64_t n = read_(offset + got, out.data() + got, ask);
            if (n < 0 || static_cast<std::uint64_t>(n) > ask) {
                error_ = "read error at byte offset " + std::to_string(offset + got);
                out.clear();
                return false;
            }
            if (n == 0)
                break;  // end of data: the caller sees a short buffer
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
        return true;
    }

private:
    const ReadAt& read_;
    std::uint64_t length_;
    std::string& error_;
};

// Bounds a partition to the source: nullopt when it starts at or past the end, otherwise the length
// is cut so callers never read past the end of a truncated image.
std::optional<PartitionEntry> boundedEntry(std::uint64_t offset, std::uint64_t length,
                                           std::uint64_t sourceLength) {
    if (offset >= sourceLength || length == 0)
        return std::nullopt;
    PartitionEntry entry;
    entry.offset = offset;
    entry.length = std::min(length, sourceLength - offset);
    return entry;
}

// ---- MBR ----

struct MbrSlot {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint32_t startLba = 0;
    std::uint32_t sectors = 0;
};

// A field outside the sector reads as 0, which is never the signature.
bool hasBootSignature(Bytes sector) {
    return readLe16(sector, kBootSignatureOffset) == 0xAA55;
}

std::array<MbrSlot, 4> readMbrSlots(Bytes sector) {
    std::array<MbrSlot, 4> slots{};
    // A slot: status, CHS start (3 bytes), type, CHS end (3 bytes), first LBA, sector count.
    ByteCursor cursor(sector, kMbrTableOffset);
    static_assert(kMbrSlotSize == 16);
    for (MbrSlot& slot : slots) {
        slot.status = cursor.u8();
        cursor.skip(3);
        slot.type = cursor.u8();
        cursor.skip(3);
        slot.startLba = cursor.le32();
        slot.sectors = cursor.le32();
    }
    if (!cursor.ok())
        return {};
    return slots;
}

bool isExtendedType(std::uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

constexpr std::uint8_t kGptProtectiveType = 0xEE;

// A FAT, NTFS or exFAT volume boot sector also ends in 55 AA, and its boot code overlaps the table
// area. A plausible BPB marks the sector as a volume, even if its boot code happens to look like entries.
bool looksLikeVolumeBootSector(Bytes sector) {
    // The fields read here all lie in the first 22 bytes.
    if (sector.size() < 22)
        return false;
    const std::uint8_t jump = readU8(sector, 0);
    const bool jumps = (jump == 0xEB && readU8(sector, 2) == 0x90) || jump == 0xE9;
    if (!jumps)
        return false;
    if (bytesEqual(sector, 3, "NTFS    ", 8) || bytesEqual(sector, 3, "EXFAT   ", 8))
        return true;
    const std::uint16_t bytesPerSector = readLe16(sector, 11);
    const std::uint8_t sectorsPerCluster = readU8(sector, 13);
    const std::uint16_t reservedSectors = readLe16(sector, 14);
    const std::uint8_t fatCount = readU8(sector, 16);
    const std::uint8_t media = readU8(sector, 21);
    const bool sectorSizeOk =
        bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 || bytesPerSector == 4096;
    const bool clusterOk = sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
    const bool mediaOk = media == 0xF0 || media >= 0xF8;
    return sectorSizeOk && clusterOk && reservedSectors != 0 && (fatCount == 1 || fatCount == 2) && mediaOk;
}

// Sector 0 is only taken as a table when every slot looks like one: a wrong guess would send the
// recovery to made-up offsets, while no table just means scanning the whole source.
bool looksLikeMbr(Bytes sector, const std::array<MbrSlot, 4>& slots, std::uint64_t sourceLength) {
    if (!hasBootSignature(sector) || looksLikeVolumeBootSector(sector))
        return false;
    bool anyUsed = false;
    for (const MbrSlot& slot : slots) {
        if (slot.status != 0x00 && slot.status != 0x80)
            return false;
        if (slot.type == 0)
            continue;
        if (slot.startLba == 0)
            return false;
        anyUsed = true;
        // The protective entry of a disk over 2 TiB is clipped at 0xFFFFFFFF sectors, and its sectors
        // may be 4096 bytes: its end says nothing about this sector.
        if (slot.type == kGptProtectiveType)
            continue;
        const std::uint64_t end = (std::uint64_t{slot.startLba} + slot.sectors) * kMbrSectorSize;
        if (end > sourceLength && end - sourceLength > kEndSlack)
            return false;
    }
    return anyUsed;
}

std::string mbrTypeText(std::uint8_t type) {
    const char* name = nullptr;
    switch (type) {
        case 0x01:
            name = "FAT12";
            break;
        case 0x04:
            name = "FAT16 <32M";
            break;
        case 0x05:
            name = "Extended";
            break;
        case 0x06:
            name = "FAT16";
            break;
        case 0x07:
            name = "NTFS/exFAT";
            break;
        case 0x0B:
            name = "FAT32";
            break;
        case 0x0C:
            name = "FAT32 (LBA)";
            break;
        case 0x0E:
            name = "FAT16 (LBA)";
            break;
        case 0x0F:
            name = "Extended (LBA)";
            break;
        case 0x11:
            name = "Hidden FAT12";
            break;
        case 0x14:
            name = "Hidden FAT16 <32M";
            break;
        case 0x16:
            name = "Hidden FAT16";
            break;
        case 0x17:
            name = "Hidden NTFS/exFAT";
            break;
        case 0x1B:
            name = "Hidden FAT32";
            break;
        case 0x1C:
            name = "Hidden FAT32 (LBA)";
            break;
        case 0x1E:
            name = "Hidden FAT16 (LBA)";
            break;
        case 0x27:
            name = "Recovery (hidden NTFS)";
            break;
        case 0x82:
            name = "Linux swap";
            break;
        case 0x83:
            name = "Linux";
            break;
        case 0x85:
            name = "Linux extended";
            break;
        case 0x8E:
            name = "Linux LVM";
            break;
        case 0xA5:
            name = "FreeBSD";
            break;
        case 0xA6:
            name = "OpenBSD";
            break;
        case 0xA9:
            name = "NetBSD";
            break;
        case 0xAF:
            name = "HFS/HFS+";
            break;
        case 0xEE:
            name = "GPT protective";
            break;
        case 0xEF:
            name = "EFI System";
            break;
        case 0xFD:
            name = "Linux RAID";
            break;
        default:
            break;
    }
    char code[8];
    std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned>(type));
    return name ? std::string(code) + " " + name : std::string(code);
}

std::optional<PartitionEntry> mbrEntry(int number, std::uint64_t startLba, std::uint32_t sectors,
                                       std::uint8_t type, std::uint64_t sourceLength) {
    // startLba stays below 2^33 (32-bit EBR base plus 32-bit offset), so these products cannot overflow.
    auto entry =
        boundedEntry(startLba * kMbrSectorSize, std::uint64_t{sectors} * kMbrSectorSize, sourceLength);
    if (!entry)
        return std::nullopt;
    entry->number = number;
    entry->scheme = "MBR";
    entry->type = mbrTypeText(type);
    return entry;
}

// Follows the EBR chain of one extended partition. Logical starts are relative to their own EBR,
// links to the next EBR are relative to the extended partition. `visited` is shared by all extended
// slots so two slots pointing at one chain do not list it twice.
bool readLogicalPartitions(Source& source, std::uint32_t extendedStartLba, int& nextNumber,
                           std::set<std::uint64_t>& visited, std::vector<PartitionEntry>& out) {
    std::uint64_t ebrLba = extendedStartLba;
    std::vector<std::uint8_t> sector;
    for (int hop = 0; hop < kMaxEbrHops; ++hop) {
        if (!visited.insert(ebrLba).second)
            break;  // a chain that loops back ends here
        if (!source.read(ebrLba * kMbrSectorSize, kMbrSectorSize, sector))
            return false;
        if (sector.size() < kMbrSectorSize || !hasBootSignature(sector))
            break;
        const auto slots = readMbrSlots(sector);
        const MbrSlot& data = slots[0];
        const MbrSlot& link = slots[1];
        if (data.type != 0 && !isExtendedType(data.type)) {
            // The number is spent even when the partition is unusable, so later logicals keep the
            // numbers the operating system gave them.
            const int number = nextNumber++;
            if (data.startLba != 0) {
                if (auto entry =
                        mbrEntry(number, ebrLba + data.startLba, data.sectors, data.type, source.length()))
                    out.push_back(std::move(*entry));
            }
        }
        if (!isExtendedType(link.type) || link.startLba == 0)
            break;
        ebrLba = std::uint64_t{extendedStartLba} + link.startLba;
    }
    return true;
}

bool readMbr(Source& source, const std::array<MbrSlot, 4>& slots, std::vector<PartitionEntry>& out) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const MbrSlot& slot = slots[i];
        if (slot.type == 0 || isExtendedType(slot.type))
            continue;
        if (auto entry =
                mbrEntry(static_cast<int>(i) + 1, slot.startLba, slot.sectors, slot.type, source.length()))
            out.push_back(std::move(*entry));
    }
    int nextNumber = 5;
    std::set<std::uint64_t> visited;
    for (const MbrSlot& slot : slots) {
        if (!isExtendedType(slot.type))
            continue;
        if (!readLogicalPartitions(source, slot.startLba, nextNumber, visited, out))
            return false;
    }
    return true;
}

// ---- GPT ----

struct GptHeader {
    std::uint64_t sectorSize = 0;
    std::uint64_t alternateLba = 0;
    std::uint64_t entriesLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entriesCrc = 0;
    bool crcOk = false;
};

std::optional<GptHeader> parseGptHeader(Bytes sector, std::uint64_t sectorSize) {
    static constexpr std::uint8_t kSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
    if (sector.size() < sectorSize || sector.size() < kGptMinHeaderSize ||
        std::memcmp(sector.data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    // Every field below lies inside the minimal header, which the sector holds.
    const std::uint32_t headerSize = readLe32(sector, 12);
    const std::uint32_t storedCrc = readLe32(sector, 16);
    GptHeader header;
    header.sectorSize = sectorSize;
    header.alternateLba = readLe64(sector, 32);
    header.entriesLba = readLe64(sector, 72);
    header.entryCount = readLe32(sector, 80);
    header.entrySize = readLe32(sector, 84);
    header.entriesCrc = readLe32(sector, 88);
    if (headerSize < kGptMinHeaderSize || headerSize > sectorSize)
        return std::nullopt;
    if (header.entrySize < 128 || header.entrySize % 8 != 0 || header.entrySize > kMaxGptEntrySize)
        return std::nullopt;
    if (header.entriesLba < 1)
        return std::nullopt;

    std::vector<std::uint8_t> copy(sector.begin(), sector.begin() + headerSize);
    std::fill(copy.begin() + 16, copy.begin() + 20, std::uint8_t{0});  // the CRC covers itself as zero
    header.crcOk = crc32(copy) == storedCrc;
    return header;
}

bool loadGptHeader(Source& source, std::uint64_t lba, std::uint64_t sectorSize,
                   std::optional<GptHeader>& header) {
    header.reset();
    const auto offset = byteOffset(lba, sectorSize);
    if (!offset)
        return true;
    std::vector<std::uint8_t> sector;
    if (!source.read(*offset, static_cast<std::size_t>(sectorSize), sector))
        return false;
    header = parseGptHeader(sector, sectorSize);
    return true;
}

std::string guidText(Bytes guid) {
    // Three little-endian groups, then eight bytes in their order.
    ByteCursor cursor(guid);
    const std::uint32_t a = cursor.le32();
    const std::uint16_t b = cursor.le16();
    const std::uint16_t c = cursor.le16();
    const Bytes tail = cursor.take(8);
    if (!cursor.ok())
        return {};
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(a), static_cast<unsigned>(b), static_cast<unsigned>(c), tail[0],
                  tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
    return text;
}

std::string gptTypeText(const std::string& guid) {
    struct Known {
        std::string_view guid;
        std::string_view name;
    };
    static constexpr Known kKnown[] = {
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
        {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
        {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
        {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
        {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
        {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
        {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
        {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    };
    for (const Known& known : kKnown)
        if (known.guid == guid)
            return std::string(known.name);
    return guid;
}

// Names end at the first NUL or at the end of the field; a broken surrogate becomes U+FFFD rather
// than dropping the rest of the name.
std::string utf16leToUtf8(Bytes field) {
    std::u16string units;
    for (std::size_t pos = 0; pos + 2 <= field.size(); pos += 2) {
        const char16_t unit = readLe16(field, pos);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return platform::wideToUtf8(units);
}

struct GptListing {
    std::vector<PartitionEntry> entries;
    bool arrayCrcOk = false;
};

bool readGptEntries(Source& source, const GptHeader& header, GptListing& listing) {
    listing = GptListing{};
    const std::uint32_t count = std::min(header.entryCount, kMaxGptEntries);
    const std::size_t arrayBytes = std::size_t{count} * header.entrySize;  // at most 1 MiB by the caps
    const auto arrayOffset = byteOffset(header.entriesLba, header.sectorSize);
    if (!arrayOffset)
        return true;
    std::vector<std::uint8_t> array;
    if (!source.read(*arrayOffset, arrayBytes, array))
        return false;
    // A capped count leaves part of the array unread, so its CRC cannot be confirmed.
    listing.arrayCrcOk =
        count == header.entryCount && array.size() == arrayBytes && crc32(array) == header.entriesCrc;

    const Bytes all(array);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t base = std::size_t{i} * header.entrySize;
        if (base + header.entrySize > all.size())
            break;  // truncated array: list the whole entries only
        const Bytes raw = all.subspan(base, header.entrySize);
        if (std::all_of(raw.begin(), raw.begin() + 16, [](std::uint8_t b) { return b == 0; }))
            continue;
        // An entry is at least 128 bytes, so both LBAs lie inside it.
        const std::uint64_t firstLba = readLe64(raw, 32);
        const std::uint64_t lastLba = readLe64(raw, 40);
        if (lastLba < firstLba)
            continue;
        const auto offset = byteOffset(firstLba, header.sectorSize);
        const auto length = byteOffset(lastLba - firstLba + 1, header.sectorSize);
        if (!offset || !length)
            continue;
        auto entry = boundedEntry(*offset, *length, source.length());
        if (!entry)
            continue;
        entry->number = static_cast<int>(i) + 1;
        entry->scheme = "GPT";
        entry->type = gptTypeText(guidText(raw.first(16)));
        entry->name = utf16leToUtf8(raw.subspan(kGptNameOffset, kGptNameBytes));
        listing.entries.push_back(std::move(*entry));
    }
    return true;
}

// CRC policy: a copy whose header and entry array both check out wins; the primary is tried before
// the backup at the end of the disk. When no copy is fully intact the listing still comes from the
// best header found (the primary even with a bad CRC, as its signature was there), each entry being
// checked on its own: on a damaged disk a partly trustworthy list beats none at all.
bool readGpt(Source& source, std::uint64_t sectorSize, bool& found, GptListing& result) {
    found = false;
    std::optional<GptHeader> primary;
    if (!loadGptHeader(source, 1, sectorSize, primary))
        return false;

    std::optional<GptListing> fallback;
    if (primary && primary->crcOk) {
        GptListing listing;
        if (!readGptEntries(source, *primary, listing))
            return false;
        if (listing.arrayCrcOk) {
            found = true;
            result = std::move(listing);
            return true;
        }
        fallback = std::move(listing);
    }

    std::vector<std::uint64_t> backupLbas;
    if (primary && primary->alternateLba > 1)
        backupLbas.push_back(primary->alternateLba);
    const std::uint64_t sectors = source.length() / sectorSize;
    if (sectors > 2 && (backupLbas.empty() || backupLbas.front() != sectors - 1))
        backupLbas.push_back(sectors - 1);
    for (std::uint64_t lba : backupLbas) {
        std::optional<GptHeader> backup;
        if (!loadGptHeader(source, lba, sectorSize, backup))
            return false;
        if (!backup || !backup->crcOk)
            continue;
        GptListing listing;
        if (!readGptEntries(source, *backup, listing))
            return false;
        if (listing.arrayCrcOk) {
            found = true;
            result = std::move(listing);
            return true;
        }
        if (!fallback)
            fallback = std::move(listing);
        break;
    }

    if (!fallback && primary) {
        GptListing listing;
        if (!readGptEntries(source, *primary, listing))
            return false;
        fallback = std::move(listing);
    }
    if (fallback) {
        found = true;
        result = std::move(*fallback);
    }
    return true;
}

}  // namespace

bool readPartitionTable(const ReadAt& read, std::uint64_t sourceLength, PartitionTable& table,
                        std::string& error) {
    table = PartitionTable{};
    error.clear();
    if (!read) {
        error = "no reader for the source";
        return false;
    }
    Source source(read, sourceLength, error);
    std::vector<std::uint8_t> sector;
    if (!source.read(0, kMbrSectorSize, sector))
        return false;
    if (sector.size() < kMbrSectorSize)
        return true;

    const auto slots = readMbrSlots(sector);
    if (!looksLikeMbr(sector, slots, sourceLength))
        return true;

    const bool protective = std::any_of(slots.begin(), slots.end(),
                                        [](const MbrSlot& slot) { return slot.type == kGptProtectiveType; });
    if (protective) {
        for (std::uint64_t sectorSize : {std::uint64_t{512}, std::uint64_t{4096}}) {
            bool found = false;
            GptListing listing;
            if (!readGpt(source, sectorSize, found, listing))
                return false;
            if (found) {
                table.scheme = "GPT";
                table.entries = std::move(listing.entries);
                return true;
            }
        }
        // No readable GPT behind the protective entry: list the MBR as it is, so the user at least
        // sees the protective partition and its extent.
    }

    std::vector<PartitionEntry> entries;
    if (!readMbr(source, slots, entries))
        return false;
    table.scheme = "MBR";
    table.entries = std::move(entries);
    return true;
}

}  // namespace norvex

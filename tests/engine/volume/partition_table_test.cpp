#include "engine/volume/partition_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// A disk image that keeps only the blocks a test writes; the rest reads as zeros up to its length.
class SparseDisk {
public:
    explicit SparseDisk(std::uint64_t length) : length_(length) {}

    std::uint64_t length() const { return length_; }

    void put8(std::uint64_t offset, std::uint8_t value) {
        if (offset >= length_)
            throw std::logic_error("test writes past the end of its disk");
        auto& block = blocks_[offset / kBlock];
        if (block.empty())
            block.resize(kBlock);
        block[offset % kBlock] = value;
    }
    void putLe(std::uint64_t offset, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            put8(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void put16(std::uint64_t offset, std::uint16_t value) { putLe(offset, value, 2); }
    void put32(std::uint64_t offset, std::uint32_t value) { putLe(offset, value, 4); }
    void put64(std::uint64_t offset, std::uint64_t value) { putLe(offset, value, 8); }
    template <typename Range>
    void putBytes(std::uint64_t offset, const Range& bytes) {
        for (auto b : bytes)
            put8(offset++, static_cast<std::uint8_t>(b));
    }
    void putText(std::uint64_t offset, const std::string& text) { putBytes(offset, text); }

    std::uint8_t at(std::uint64_t offset) const {
        const auto it = blocks_.find(offset / kBlock);
        return it == blocks_.end() ? 0 : it->second[offset % kBlock];
    }
    std::vector<std::uint8_t> get(std::uint64_t offset, std::size_t count) const {
        std::vector<std::uint8_t> out(count);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = at(offset + i);
        return out;
    }

    std::int64_t read(std::uint64_t offset, void* buffer, std::size_t count) const {
        if (offset >= length_)
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - offset));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = at(offset + i);
        return static_cast<std::int64_t>(n);
    }
    ReadAt reader() const {
        return [this](std::uint64_t offset, void* buffer, std::size_t count) {
            return read(offset, buffer, count);
        };
    }

private:
    static constexpr std::uint64_t kBlock = 4096;
    std::uint64_t length_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> blocks_;
};

// Bitwise CRC-32 (reflected 0xEDB88320), deliberately not the table form the parser uses.
std::uint32_t crc32(const std::vector<std::uint8_t>& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One 16-byte slot of the table in the MBR or EBR that starts at byte `sector`.
void putMbrSlot(SparseDisk& disk, std::uint64_t sector, int slot, std::uint8_t status, std::uint8_t type,
                std::uint32_t startLba, std::uint32_t sectors) {
    const std::uint64_t base = sector + 446 + 16 * slot;
    disk.put8(base + 0, status);     // 0x80 bootable, 0x00 not; bytes 1..3 (CHS start) stay 0
    disk.put8(base + 4, type);       // partition type; bytes 5..7 (CHS end) stay 0
    disk.put32(base + 8, startLba);  // start, in 512-byte sectors
    disk.put32(base + 12, sectors);  // length, in 512-byte sectors
}

void putBootSignature(SparseDisk& disk, std::uint64_t sector) {
    disk.put8(sector + 510, 0x55);
    disk.put8(sector + 511, 0xAA);
}

PartitionTable parse(const SparseDisk& disk) {
    PartitionTable table;
    std::string error;
    EXPECT_TRUE(readPartitionTable(disk.reader(), disk.length(), table, error)) << error;
    EXPECT_EQ(error, "");
    return table;
}

struct Expected {
    int number;
    std::uint64_t offset;
    std::uint64_t length;
    std::string type;
    std::string name;
};

void expectTable(const PartitionTable& table, const std::string& scheme, const std::vector<Expected>& want) {
    EXPECT_EQ(table.scheme, scheme);
    ASSERT_EQ(table.entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const PartitionEntry& got = table.entries[i];
        EXPECT_EQ(got.number, want[i].number);
        EXPECT_EQ(got.scheme, scheme);
        EXPECT_EQ(got.offset, want[i].offset);
        EXPECT_EQ(got.length, want[i].length);
        EXPECT_EQ(got.type, want[i].type);
        EXPECT_EQ(got.name, want[i].name);
    }
}

// ---- GPT image builder ----

using Guid = std::array<std::uint8_t, 16>;
// Type GUIDs as stored: the first three groups little-endian, the last two byte for byte as written.
constexpr Guid kEfiSystem{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,    // C12A7328-F81F-11D2-
                          0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};   // BA4B-00A0C93EC93B
constexpr Guid kMsReserved{0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,   // E3C9E316-0B5C-4DB8-
                           0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};  // 817D-F92DF00215AE
constexpr Guid kBasicData{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,    // EBD0A0A2-B9E5-4433-
                          0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};   // 87C0-68B6B72699C7
constexpr Guid kLinuxFs{0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,      // 0FC63DAF-8483-4772-
                        0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};     // 8E79-3D69D8477DE4
constexpr Guid kUnknown{0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,      // 01234567-89AB-CDEF-
                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};     // 0123-456789ABCDEF

struct GptPart {
    int slot;  // 1-based index in the entry array
    Guid type;
    std::uint64_t firstLba;
    std::uint64_t lastLba;  // inclusive
    std::u16string name;
};

constexpr std::uint32_t kEntryCount = 128;
constexpr std::uint32_t kEntrySize = 128;

// One GPT copy: header at `headerLba`, its entry array at `entriesLba`, both CRCs correct.
void putGptCopy(SparseDisk& disk, std::uint64_t sectorSize, std::uint64_t headerLba,
                std::uint64_t alternateLba, std::uint64_t entriesLba, const std::vector<GptPart>& parts) {
    const std::uint64_t array = entriesLba * sectorSize;
    for (const GptPart& part : parts) {
        const std::uint64_t e = array + std::uint64_t(part.slot - 1) * kEntrySize;
        disk.putBytes(e, part.type);                              // partition type GUID
        disk.put8(e + 16, static_cast<std::uint8_t>(part.slot));  // unique GUID, any non-zero value
        disk.put64(e + 32, part.firstLba);                        // first LBA
        disk.put64(e + 40, part.lastLba);                         // last LBA, inclusive
        disk.put64(e + 48, 0);                                    // attributes
        for (std::size_t i = 0; i < part.name.size(); ++i)
            disk.put16(e + 56 + 2 * i, part.name[i]);  // name, UTF-16LE, at most 36 units
    }
    const std::uint64_t h = headerLba * sectorSize;
    disk.putText(h, "EFI PART");                                           // signature
    disk.put32(h + 8, 0x00010000);                                         // revision 1.0
    disk.put32(h + 12, 92);                                                // header size
    disk.put32(h + 16, 0);                                                 // header CRC, filled in last
    disk.put64(h + 24, headerLba);                                         // this copy's LBA
    disk.put64(h + 32, alternateLba);                                      // the other copy's LBA
    disk.put64(h + 40, 34);                                                // first usable LBA
    disk.put64(h + 48, disk.length() / sectorSize - 34);                   // last usable LBA
    disk.put8(h + 56, 0x42);                                               // disk GUID, any non-zero value
    disk.put64(h + 72, entriesLba);                                        // entry array LBA
    disk.put32(h + 80, kEntryCount);                                       // number of entries
    disk.put32(h + 84, kEntrySize);                                        // size of one entry
    disk.put32(h + 88, crc32(disk.get(array, kEntryCount * kEntrySize)));  // entry array CRC
    disk.put32(h + 16, crc32(disk.get(h, 92)));  // header CRC over 92 bytes with the field at 0
}

// Rewrites a header field and re-seals the header CRC: a header that is consistent but out of range.
void patchGptHeader(SparseDisk& disk, std::uint64_t header, std::uint64_t field, std::uint64_t value,
                    int width) {
    disk.putLe(header + field, value, width);
    disk.put32(header + 16, 0);
    disk.put32(header + 16, crc32(disk.get(header, 92)));
}

void putProtectiveMbr(SparseDisk& disk, std::uint32_t sectors) {
    putMbrSlot(disk, 0, 0, 0x00, 0xEE, 1, sectors);  // one protective entry from LBA 1
    putBootSignature(disk, 0);
}

// Protective MBR, primary copy at LBA 1 with entries from LBA 2, backup copy in the last sectors.
// `gptLength` lays the GPT out for a disk of that size, as after cloning onto a larger one.
void putGpt(SparseDisk& disk, std::uint64_t sectorSize, const std::vector<GptPart>& primary,
            const std::vector<GptPart>& backup, std::uint32_t protectiveSectors = 0,
            std::uint64_t gptLength = 0) {
    const std::uint64_t lastLba = (gptLength ? gptLength : disk.length()) / sectorSize - 1;
    const std::uint64_t arraySectors = kEntryCount * kEntrySize / sectorSize;
    putProtectiveMbr(disk, protectiveSectors ? protectiveSectors : static_cast<std::uint32_t>(lastLba));
    putGptCopy(disk, sectorSize, 1, lastLba, 2, primary);
    putGptCopy(disk, sectorSize, lastLba, 1, lastLba - arraySectors, backup);
}

// ---- MBR ----

TEST(PartitionTableTest, ListsSingleFat32PartitionAtOneMiB) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bootCode;
    };
    const Case cases[] = {
        {"zeroed boot code", {}},
        // A boot loader opening with a short jump but without a BPB is still a table.
        {"boot code opening with a jump", {0xEB, 0x63, 0x90}},
        // Without a jump opcode, bytes that happen to look like a BPB do not make a volume boot sector.
        {"boot code with BPB-like bytes but no jump",
         {0xFA, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0,  // cli, then filler
          0x00, 0x02,                             // "bytes per sector" 512
          0x08,                                   // "sectors per cluster"
          0x20, 0x00,                             // "reserved sectors"
          0x02,                                   // "FAT count"
          0,    0,    0, 0,                       // filler
          0xF8}},                                 // "media"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(64 * kMiB);
        disk.putBytes(0, c.bootCode);
        putMbrSlot(disk, 0, 0, 0x80, 0x0C, 2048, 129024);  // bootable FAT32 (LBA) from 1 MiB to the end
        putBootSignature(disk, 0);
        expectTable(parse(disk), "MBR", {{1, kMiB, 63 * kMiB, "0x0c FAT32 (LBA)", ""}});
    }
}

TEST(PartitionTableTest, ListsPrimariesBySlotThenLogicalsFromFive) {
    SparseDisk disk(100 * kMiB);
    putMbrSlot(disk, 0, 0, 0x80, 0x83, 2048, 2048);    // 1: Linux, 1 MiB long at 1 MiB
    putMbrSlot(disk, 0, 1, 0x00, 0x0F, 10240, 61440);  // extended container at 5 MiB, 30 MiB long
    putMbrSlot(disk, 0, 2, 0x00, 0x07, 4096, 2048);    // 3: NTFS/exFAT at 2 MiB
    putMbrSlot(disk, 0, 3, 0x00, 0x0B, 6144, 2048);    // 4: FAT32 at 3 MiB
    putBootSignature(disk, 0);

    const std::uint64_t ebr1 = 10240 * 512ULL;       // first EBR sits at the container start
    putMbrSlot(disk, ebr1, 0, 0, 0x06, 2048, 4096);  // 5: at EBR + 2048 = LBA 12288 (6 MiB)
    putMbrSlot(disk, ebr1, 1, 0, 0x05, 8192, 6144);  // next EBR at container + 8192 = LBA 18432
    putBootSignature(disk, ebr1);
    const std::uint64_t ebr2 = 18432 * 512ULL;
    putMbrSlot(disk, ebr2, 0, 0, 0x0E, 2048, 4096);   // 6: at EBR + 2048 = LBA 20480 (10 MiB)
    putMbrSlot(disk, ebr2, 1, 0, 0x05, 16384, 6144);  // next EBR at container + 16384 = LBA 26624,
    putBootSignature(disk, ebr2);                     // not at this EBR + 16384
    const std::uint64_t ebr3 = 26624 * 512ULL;
    putMbrSlot(disk, ebr3, 0, 0, 0x01, 63, 2000);  // 7: at EBR + 63 = LBA 26687; no further link
    putBootSignature(disk, ebr3);

    expectTable(parse(disk), "MBR",
                {
                    {1, 1 * kMiB, 1 * kMiB, "0x83 Linux", ""},
                    {3, 2 * kMiB, 1 * kMiB, "0x07 NTFS/exFAT", ""},
                    {4, 3 * kMiB, 1 * kMiB, "0x0b FAT32", ""},
                    {5, 6 * kMiB, 2 * kMiB, "0x06 FAT16", ""},
                    {6, 10 * kMiB, 2 * kMiB, "0x0e FAT16 (LBA)", ""},
                    {7, 26687 * 512ULL, 2000 * 512ULL, "0x01 FAT12", ""},
                });
}

TEST(PartitionTableTest, NamesMbrTypes) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x01, "0x01 FAT12"},       {0x04, "0x04 FAT16 <32M"}, {0x06, "0x06 FAT16"},
        {0x07, "0x07 NTFS/exFAT"},  {0x0B, "0x0b FAT32"},      {0x0C, "0x0c FAT32 (LBA)"},
        {0x0E, "0x0e FAT16 (LBA)"}, {0x83, "0x83 Linux"},      {0xD3, "0xd3"},
    };
    for (const auto& [type, text] : cases) {
        SCOPED_TRACE(text);
        SparseDisk disk(4 * kMiB);
        putMbrSlot(disk, 0, 0, 0x00, type, 2048, 2048);
        putBootSignature(disk, 0);
        expectTable(parse(disk), "MBR", {{1, kMiB, kMiB, text, ""}});
    }
}

// Container at LBA 2048; EBR k sits at container + 100k and holds one 50-sector logical right behind it.
TEST(PartitionTableTest, EbrChainsEndOnLoopsAndAtTheHopCap) {
    struct Case {
        const char* name;
        int ebrCount;
        std::optional<int> lastLinksTo;  // index of the EBR the last one links back to
        std::size_t expectedLogicals;
    };
    const Case cases[] = {
        {"last EBR links to itself", 3, 2, 3},
        {"last EBR links back to the middle one", 3, 1, 3},
        {"last EBR links back to the first one", 3, 0, 3},
        {"chain longer than the hop cap", 200, std::nullopt, 128},
    };
    constexpr std::uint32_t kContainer = 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(16 * kMiB);
        putMbrSlot(disk, 0, 0, 0x00, 0x05, kContainer, 30000);  // extended container
        putBootSignature(disk, 0);
        for (int k = 0; k < c.ebrCount; ++k) {
            const std::uint64_t ebr = (kContainer + 100ULL * k) * 512;
            putMbrSlot(disk, ebr, 0, 0, 0x83, 1, 50);  // logical right behind its EBR
            const bool last = k + 1 == c.ebrCount;
            if (!last)
                putMbrSlot(disk, ebr, 1, 0, 0x05, 100 * (k + 1), 100);
            else if (c.lastLinksTo)
                putMbrSlot(disk, ebr, 1, 0, 0x05, 100 * *c.lastLinksTo, 100);
            putBootSignature(disk, ebr);
        }
        const PartitionTable table = parse(disk);
        EXPECT_EQ(table.scheme, "MBR");
        ASSERT_EQ(table.entries.size(), c.expectedLogicals);
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            EXPECT_EQ(table.entries[i].number, static_cast<int>(5 + i));
            EXPECT_EQ(table.entries[i].offset, (kContainer + 100 * i + 1) * 512);
            EXPECT_EQ(table.entries[i].length, 50u * 512);
        }
    }
}

// A FAT32 volume boot sector for a whole-device volume with no table in front, as a common formatter
// writes it: BPB, a boot stub that prints a message, zeros up to the 55 AA signature.
void putFat32BootSector(SparseDisk& disk) {
    const std::uint8_t bpb[] = {
        0xEB, 0x58, 0x90,                               // jump over the BPB
        'm',  'k',  'f',  's',  '.',  'f',  'a',  't',  // OEM name
        0x00, 0x02,                                     // bytes per sector: 512
        0x08,                                           // sectors per cluster
        0x20, 0x00,                                     // reserved sectors: 32
        0x02,                                           // FAT count
        0x00, 0x00,                                     // root entries: none on FAT32
        0x00, 0x00,                                     // 16-bit total sectors: unused
        0xF8,                                           // media: fixed disk
        0x00, 0x00,                                     // 16-bit FAT size: unused
        0x20, 0x00,                                     // sectors per track
        0x40, 0x00,                                     // heads
        0x00, 0x00, 0x00, 0x00,                         // hidden sectors: 0, nothing in front
        0x00, 0x00, 0x02, 0x00,                         // total sectors: 131072 (64 MiB)
        0xF8, 0x03, 0x00, 0x00,                         // sectors per FAT: 1016
        0x00, 0x00,                                     // mirroring flags
        0x00, 0x00,                                     // version
        0x02, 0x00, 0x00, 0x00,                         // root directory cluster
        0x01, 0x00,                                     // FSInfo sector
        0x06, 0x00,                                     // backup boot sector
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,  // reserved
        0x80,                                                                 // drive number
        0x00,                                                                 // reserved
        0x29,                                                                 // extended boot signature
        0x3D, 0x1E, 0x9C, 0x18,                                               // volume serial
        'N',  'O',  ' ',  'N',  'A',  'M',  'E',  ' ',  ' ',  ' ',  ' ',      // volume label
        'F',  'A',  'T',  '3',  '2',  ' ',  ' ',  ' ',                        // file system type text
        0x0E, 0x1F, 0xBE, 0x77, 0x7C, 0xAC, 0x22, 0xC0,  // boot stub: print the message at 0x77,
        0x74, 0x0B, 0x56, 0xB4, 0x0E, 0xBB, 0x07, 0x00,  // wait for a key, reboot
        0xCD, 0x10, 0x5E, 0xEB, 0xF0, 0x32, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xEB, 0xFE,
    };
    disk.putBytes(0, bpb);
    disk.putText(sizeof bpb,
                 "This is not a bootable disk.  Please insert a bootable floppy and\r\n"
                 "press any key to try again ... \r\n");
    putBootSignature(disk, 0);
}

TEST(PartitionTableTest, SourcesWithoutATableGiveAnEmptyScheme) {
    struct Case {
        const char* name;
        std::uint64_t length;
        std::function<void(SparseDisk&)> build;
    };
    const Case cases[] = {
        {"FAT32 boot sector of a whole-device volume", 64 * kMiB, putFat32BootSector},
        {"FAT32 boot sector with boot messages over the table area", 64 * kMiB,
         [](SparseDisk& d) {
             putFat32BootSector(d);
             d.putText(
                 0x1AC,
                 "\r\nRemove disks or other media.\xFF\r\nDisk error\xFF\r\nPress any key to restart\r\n");
         }},
        {"FAT32 boot sector whose boot code reads like a valid entry", 64 * kMiB,
         [](SparseDisk& d) {
             putFat32BootSector(d);
             putMbrSlot(d, 0, 0, 0x00, 0x0C, 2048, 2048);  // only the BPB tells it apart
         }},
        {"NTFS boot sector whose boot code reads like a valid entry", 64 * kMiB,
         [](SparseDisk& d) {
             d.putBytes(0, std::vector<std::uint8_t>{0xEB, 0x52, 0x90});  // jump over the BPB
             d.putText(3, "NTFS    ");                                    // OEM name
             d.put16(11, 512);                                            // bytes per sector
             d.put8(13, 8);                                               // sectors per cluster
             d.put8(21, 0xF8);  // media; reserved and FAT count stay 0
             putMbrSlot(d, 0, 0, 0x00, 0x07, 2048, 2048);
             putBootSignature(d, 0);
         }},
        {"exFAT boot sector whose boot code reads like a valid entry", 64 * kMiB,
         [](SparseDisk& d) {
             d.putBytes(0, std::vector<std::uint8_t>{0xEB, 0x76, 0x90});  // jump
             d.putText(3, "EXFAT   ");                                    // OEM name; bytes 11..63 stay 0
             putMbrSlot(d, 0, 0, 0x00, 0x07, 2048, 2048);
             putBootSignature(d, 0);
         }},
        {"no boot signature", 64 * kMiB, [](SparseDisk& d) { putMbrSlot(d, 0, 0, 0x80, 0x0C, 2048, 2048); }},
        {"status byte neither 0x00 nor 0x80", 64 * kMiB,
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x80, 0x0C, 2048, 2048);
             putMbrSlot(d, 0, 2, 0x01, 0x00, 0, 0);  // an empty slot is still checked
             putBootSignature(d, 0);
         }},
        {"used entry starting at LBA 0", 64 * kMiB,
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x80, 0x0C, 2048, 2048);
             putMbrSlot(d, 0, 1, 0x00, 0x83, 0, 2048);
             putBootSignature(d, 0);
         }},
        {"signature with every slot empty", 64 * kMiB, [](SparseDisk& d) { putBootSignature(d, 0); }},
        {"source shorter than one sector", 300, [](SparseDisk&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(c.length);
        c.build(disk);
        const PartitionTable table = parse(disk);
        EXPECT_EQ(table.scheme, "");
        EXPECT_TRUE(table.entries.empty());
    }
}

// ---- GPT ----

TEST(PartitionTableTest, ListsGptEntriesForBothSectorSizes) {
    for (const std::uint64_t ss : {512ULL, 4096ULL}) {
        SCOPED_TRACE("sector size " + std::to_string(ss));
        SparseDisk disk(64 * kMiB);
        const std::vector<GptPart> parts = {
            {1, kEfiSystem, kMiB / ss, 17 * kMiB / ss - 1, u"EFI system partition"},
            {2, kMsReserved, 17 * kMiB / ss, 33 * kMiB / ss - 1, u""},
            // slot 3 left empty: numbering follows the slots
            {4, kBasicData, 33 * kMiB / ss, 48 * kMiB / ss - 1, u"Donn\u00e9es \U0001F4F7"},
            {5, kUnknown, 48 * kMiB / ss, 56 * kMiB / ss - 1, u"x"},
            {6, kLinuxFs, 56 * kMiB / ss, 60 * kMiB / ss - 1, u"root"},
        };
        // A protective entry clipped at 0xFFFFFFFF sectors must not make the MBR look bogus.
        putGpt(disk, ss, parts, parts, ss == 4096 ? 0xFFFFFFFFu : 0);
        expectTable(parse(disk), "GPT",
                    {
                        {1, 1 * kMiB, 16 * kMiB, "EFI System", "EFI system partition"},
                        {2, 17 * kMiB, 16 * kMiB, "Microsoft reserved", ""},
                        {4, 33 * kMiB, 15 * kMiB, "Microsoft basic data",
                         "Donn\xC3\xA9"
                         "es \xF0\x9F\x93\xB7"},
                        {5, 48 * kMiB, 8 * kMiB, "01234567-89AB-CDEF-0123-456789ABCDEF", "x"},
                        {6, 56 * kMiB, 4 * kMiB, "Linux filesystem", "root"},
                    });
    }
}

TEST(PartitionTableTest, DecodesGptNames) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"caf\u00e9 \u6f22", "caf\xC3\xA9 \xE6\xBC\xA2"},  // 2- and 3-byte sequences
        {u"\U0001F4F7", "\xF0\x9F\x93\xB7"},                // surrogate pair
        {std::u16string{char16_t(0xD83D), u'A'},
         "\xEF\xBF\xBD"
         "A"},  // high surrogate alone
        {std::u16string{char16_t(0xDCF7), u'B'},
         "\xEF\xBF\xBD"
         "B"},                                             // low surrogate alone
        {std::u16string(36, u'n'), std::string(36, 'n')},  // fills the field, no NUL;
        {u"next", "next"},                                 // the next entry follows
    };
    SparseDisk disk(8 * kMiB);
    std::vector<GptPart> parts;
    std::vector<Expected> want;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int slot = static_cast<int>(i) + 1;
        parts.push_back({slot, kLinuxFs, 2048 + i * 8, 2048 + i * 8 + 7, cases[i].utf16});
        want.push_back({slot, (2048 + i * 8) * 512, 8 * 512, "Linux filesystem", cases[i].utf8});
    }
    putGpt(disk, 512, parts, parts);
    expectTable(parse(disk), "GPT", want);
}

// The primary copy names its partition "copy A", the backup "copy B", so the result shows which copy
// was believed.
TEST(PartitionTableTest, GptPrefersACopyWhoseCrcsMatch) {
    constexpr std::uint64_t kLength = 8 * kMiB;
    constexpr std::uint64_t kBackupHeader = kLength - 512;
    constexpr std::uint64_t kPrimaryArray = 2 * 512;
    constexpr std::uint64_t kBackupArray = kLength - 33 * 512;
    struct Case {
        const char* name;
        std::function<void(SparseDisk&)> damage;
        std::string expectedName;
        std::uint64_t gptLength = kLength;
    };
    const Case cases[] = {
        {"both copies intact", [](SparseDisk&) {}, "copy A"},
        {"primary header CRC wrong", [](SparseDisk& d) { d.put8(512 + 57, 0x99); }, "copy B"},
        {"primary entry array CRC wrong", [](SparseDisk& d) { d.put8(kPrimaryArray + 48, 1); }, "copy B"},
        {"primary signature gone", [](SparseDisk& d) { d.put8(512, 'X'); }, "copy B"},
        // The backup is found where the primary says, not only in the last sector.
        {"primary entry array CRC wrong, disk grown after partitioning",
         [](SparseDisk& d) { d.put8(kPrimaryArray + 48, 1); }, "copy B", 6 * kMiB},
        // Nothing fully intact: a header with a good CRC beats one without, and something is listed.
        {"primary header and backup entry array damaged",
         [](SparseDisk& d) {
             d.put8(512 + 57, 0x99);
             d.put8(kBackupArray + 48, 1);
         },
         "copy B"},
        {"both entry arrays damaged",
         [](SparseDisk& d) {
             d.put8(kPrimaryArray + 48, 1);
             d.put8(kBackupArray + 48, 1);
         },
         "copy A"},
        {"primary header damaged and backup gone",
         [](SparseDisk& d) {
             d.put8(512 + 57, 0x99);
             d.put8(kBackupHeader, 'X');
         },
         "copy A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(kLength);
        putGpt(disk, 512, {{1, kBasicData, 2048, 4095, u"copy A"}}, {{1, kBasicData, 2048, 4095, u"copy B"}},
               0, c.gptLength);
        c.damage(disk);
        expectTable(parse(disk), "GPT", {{1, kMiB, kMiB, "Microsoft basic data", c.expectedName}});
    }
}

// Each case patches both copies alike (re-sealing their CRCs), so a header the parser should refuse
// leaves only the protective MBR entry.
TEST(PartitionTableTest, GptHeaderFieldsAreBounded) {
    constexpr std::uint64_t kLength = 8 * kMiB;
    const Expected copyA{1, kMiB, kMiB, "Microsoft basic data", "copy A"};
    const Expected copyB{1, kMiB, kMiB, "Microsoft basic data", "copy B"};
    const Expected protective{1, 512, kLength - 512, "0xee GPT protective", ""};
    struct Case {
        const char* name;
        std::uint64_t field;
        int width;
        std::uint64_t value;
        std::string scheme;
        Expected entry;
    };
    const Case cases[] = {
        // Only the first 1024 entries are read; neither array CRC can be confirmed, the primary is listed.
        {"entry count far too high", 80, 4, 0xFFFFFFFFu, "GPT", copyA},
        {"entry size below 128", 84, 4, 120, "MBR", protective},
        {"entry size not a multiple of 8", 84, 4, 132, "MBR", protective},
        {"entry size over the cap", 84, 4, 1u << 20, "MBR", protective},
        {"header size below 92", 12, 4, 91, "MBR", protective},
        {"header size over the sector", 12, 4, 513, "MBR", protective},
        {"entry array at LBA 0", 72, 8, 0, "MBR", protective},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(kLength);
        putGpt(disk, 512, {{1, kBasicData, 2048, 4095, u"copy A"}}, {{1, kBasicData, 2048, 4095, u"copy B"}});
        patchGptHeader(disk, 512, c.field, c.value, c.width);
        patchGptHeader(disk, kLength - 512, c.field, c.value, c.width);
        expectTable(parse(disk), c.scheme, {c.entry});
    }

    // A primary claiming more entries than the cap cannot be verified even when its CRC matches the
    // part that was read, so an intact backup wins.
    SparseDisk disk(kLength);
    putGpt(disk, 512, {{1, kBasicData, 2048, 4095, u"copy A"}}, {{1, kBasicData, 2048, 4095, u"copy B"}});
    patchGptHeader(disk, 512, 80, 2000, 4);                               // entry count
    patchGptHeader(disk, 512, 88, crc32(disk.get(1024, 1024 * 128)), 4);  // CRC of the first 1024 entries
    expectTable(parse(disk), "GPT", {copyB});
}

TEST(PartitionTableTest, ProtectiveMbrWithoutReadableGptIsListedAsMbr) {
    SparseDisk disk(8 * kMiB);
    putProtectiveMbr(disk, 0xFFFFFFFFu);  // clipped size, far past this small disk
    expectTable(parse(disk), "MBR", {{1, 512, 8 * kMiB - 512, "0xee GPT protective", ""}});
}

// ---- Source length, I/O ----

TEST(PartitionTableTest, EntriesOutsideTheSourceOrMalformedAreCutOrDropped) {
    constexpr std::uint64_t kLength = 64 * kMiB;
    constexpr std::uint32_t kSectors = kLength / 512;  // 131072
    struct Case {
        const char* name;
        std::function<void(SparseDisk&)> build;
        std::string scheme;
        std::vector<Expected> entries;
    };
    const Case cases[] = {
        {"MBR partition ending a few sectors past the end",
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x00, 0x0C, 2048, kSectors - 2048 + 10);
             putBootSignature(d, 0);
         },
         "MBR",
         {{1, kMiB, kLength - kMiB, "0x0c FAT32 (LBA)", ""}}},
        {"MBR partition ending far past the end: not a table",
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x00, 0x0C, 2048, 2048);
             putMbrSlot(d, 0, 1, 0x00, 0x83, 4096, 4 * kSectors);
             putBootSignature(d, 0);
         },
         "",
         {}},
        {"MBR partition starting inside the overshoot allowance",
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x00, 0x0C, 2048, 2048);
             putMbrSlot(d, 0, 1, 0x00, 0x83, kSectors + 8, 100);
             putBootSignature(d, 0);
         },
         "MBR",
         {{1, kMiB, kMiB, "0x0c FAT32 (LBA)", ""}}},
        {"logical partition past the end keeps its number",
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x00, 0x05, 2048, kSectors - 2048);
             putBootSignature(d, 0);
             putMbrSlot(d, kMiB, 0, 0, 0x83, 10 * kSectors, 100);  // 5: far outside the source
             putMbrSlot(d, kMiB, 1, 0, 0x05, 4096, 4096);          // next EBR at LBA 6144
             putBootSignature(d, kMiB);
             putMbrSlot(d, 6144 * 512, 0, 0, 0x83, 1, 100);  // 6: at LBA 6145
             putBootSignature(d, 6144 * 512);
         },
         "MBR",
         {{6, 6145 * 512, 100 * 512, "0x83 Linux", ""}}},
        {"logical partition starting on its own EBR keeps its number",
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x00, 0x05, 2048, 8192);
             putBootSignature(d, 0);
             putMbrSlot(d, kMiB, 0, 0, 0x83, 0, 100);      // 5: relative start 0 would overlap the EBR
             putMbrSlot(d, kMiB, 1, 0, 0x05, 4096, 4096);  // next EBR at LBA 6144
             putBootSignature(d, kMiB);
             putMbrSlot(d, 6144 * 512, 0, 0, 0x83, 1, 100);  // 6: at LBA 6145
             putBootSignature(d, 6144 * 512);
         },
         "MBR",
         {{6, 6145 * 512, 100 * 512, "0x83 Linux", ""}}},
        {"GPT entries past the end, reversed or overflowing",
         [](SparseDisk& d) {
             const std::uint64_t lastLba = kSectors - 1;
             putGpt(d, 512,
                    {
                        {1, kLinuxFs, 2048, 4095, u"fine"},
                        {2, kLinuxFs, 4096, lastLba + 5000, u"cut"},           // runs past the end
                        {3, kLinuxFs, lastLba + 1, lastLba + 100, u"gone"},    // starts past the end
                        {4, kLinuxFs, 9000, 8999, u"reversed"},                // last before first
                        {5, kLinuxFs, 1ULL << 62, (1ULL << 62) + 1, u"huge"},  // bytes overflow 64 bits
                    },
                    {});
         },
         "GPT",
         {{1, kMiB, kMiB, "Linux filesystem", "fine"},
          {2, 2 * kMiB, kLength - 2 * kMiB, "Linux filesystem", "cut"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(kLength);
        c.build(disk);
        expectTable(parse(disk), c.scheme, c.entries);
    }
}

TEST(PartitionTableTest, ReportsReadErrors) {
    const auto mbrWithLogical = [](SparseDisk& d) {
        putMbrSlot(d, 0, 0, 0x00, 0x05, 2048, 4096);  // extended container at 1 MiB
        putBootSignature(d, 0);
        putMbrSlot(d, kMiB, 0, 0, 0x83, 1, 100);
        putBootSignature(d, kMiB);
    };
    const auto gpt = [](SparseDisk& d) { putGpt(d, 512, {{1, kBasicData, 2048, 4095, u"data"}}, {}); };
    struct Case {
        const char* name;
        std::function<void(SparseDisk&)> build;
        std::uint64_t failingByte;
        bool expectOk;
    };
    const Case cases[] = {
        {"boot sector", mbrWithLogical, 0, false},
        {"EBR", mbrWithLogical, kMiB + 446, false},
        {"GPT header", gpt, 512 + 8, false},
        {"GPT entry array", gpt, 1024 + 100, false},
        // An intact primary copy means the backup at the end is never read.
        {"backup header of an intact GPT", gpt, 8 * kMiB - 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(8 * kMiB);
        c.build(disk);
        const std::uint64_t bad = c.failingByte;
        const ReadAt failing = [&disk, bad](std::uint64_t offset, void* buffer,
                                            std::size_t count) -> std::int64_t {
            if (offset <= bad && bad - offset < count)
                return -1;
            return disk.read(offset, buffer, count);
        };
        PartitionTable table;
        table.scheme = "stale";
        std::string error;
        const bool ok = readPartitionTable(failing, disk.length(), table, error);
        EXPECT_EQ(ok, c.expectOk);
        if (c.expectOk) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(table.scheme, "GPT");
        } else {
            EXPECT_NE(error.find("read error"), std::string::npos) << error;
            EXPECT_EQ(table.scheme, "");
            EXPECT_TRUE(table.entries.empty());
        }
    }
}

TEST(PartitionTableTest, AcceptsReadersThatReturnFewBytesPerCall) {
    SparseDisk disk(8 * kMiB);
    putGpt(disk, 512, {{1, kBasicData, 2048, 4095, u"data"}}, {});
    const ReadAt trickle = [&disk](std::uint64_t offset, void* buffer, std::size_t count) {
        return disk.read(offset, buffer, std::min<std::size_t>(count, 7));
    };
    PartitionTable table;
    std::string error;
    ASSERT_TRUE(readPartitionTable(trickle, disk.length(), table, error)) << error;
    expectTable(table, "GPT", {{1, kMiB, kMiB, "Microsoft basic data", "data"}});
}

// The reader fails on any byte at or past the stated length, so a read out there shows up as an error.
TEST(PartitionTableTest, NeverReadsPastTheStatedLength) {
    constexpr std::uint64_t kLength = 8 * kMiB;
    struct Case {
        const char* name;
        std::uint64_t statedLength;
        std::function<void(SparseDisk&)> build;
        std::string scheme;
        std::vector<Expected> entries;
    };
    const Case cases[] = {
        {"source shorter than the boot sector",
         256,
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x00, 0x0C, 2048, 2048);
             putBootSignature(d, 0);
         },
         "",
         {}},
        {"EBR link pointing past the end",
         kLength,
         [](SparseDisk& d) {
             putMbrSlot(d, 0, 0, 0x00, 0x05, 2048, 4096);
             putBootSignature(d, 0);
             putMbrSlot(d, kMiB, 0, 0, 0x83, 1, 100);                // 5: at LBA 2049
             putMbrSlot(d, kMiB, 1, 0, 0x05, 10 * kMiB / 512, 100);  // next EBR at 11 MiB, past the end
             putBootSignature(d, kMiB);
         },
         "MBR",
         {{5, kMiB + 512, 100 * 512, "0x83 Linux", ""}}},
        {"damaged GPT header naming a backup past the end",
         kLength,
         [](SparseDisk& d) {
             putGpt(d, 512, {{1, kBasicData, 2048, 4095, u"copy A"}},
                    {{1, kBasicData, 2048, 4095, u"copy B"}});
             d.put64(512 + 32, 1ULL << 40);  // alternate LBA far out; the header CRC no longer matches
         },
         "GPT",
         {{1, kMiB, kMiB, "Microsoft basic data", "copy B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseDisk disk(kLength);
        c.build(disk);
        const std::uint64_t stated = c.statedLength;
        const ReadAt guarded = [&disk, stated](std::uint64_t offset, void* buffer,
                                               std::size_t count) -> std::int64_t {
            if (offset >= stated || count > stated - offset)
                return -1;
            return disk.read(offset, buffer, count);
        };
        PartitionTable table;
        std::string error;
        ASSERT_TRUE(readPartitionTable(guarded, stated, table, error)) << error;
        expectTable(table, c.scheme, c.entries);
    }
}

}  // namespace
}  // namespace norvex

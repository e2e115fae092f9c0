#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/volume/read_at.h"

namespace norvex {

struct PartitionEntry {
    int number = 0;  // as a user counts: MBR primaries 1..4 by slot, logicals from 5; GPT by entry slot 1..n
    std::string scheme;        // "MBR" or "GPT"
    std::uint64_t offset = 0;  // byte offset of the partition start
    std::uint64_t length = 0;  // bytes; never reaches past the end of the source
    std::string type;          // MBR "0x0c FAT32 (LBA)", GPT "Microsoft basic data" or the type GUID text
    std::string name;          // GPT partition name as UTF-8, empty for MBR
};

struct PartitionTable {
    std::string scheme;  // "MBR", "GPT" or "" when there is none
    std::vector<PartitionEntry> entries;
};

// Returns false and fills `error` only on an I/O error; a source without a table gives true and an empty
// scheme. Nothing is read at or past `sourceLength`.
bool readPartitionTable(const ReadAt& read, std::uint64_t sourceLength, PartitionTable& table,
                        std::string& error);

}  // namespace norvex

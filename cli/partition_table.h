#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvex::cli {

struct PartitionEntry {
    int number = 0;  // as a user counts: MBR primaries 1..4 by slot, logicals from 5; GPT by entry slot 1..n
    std::string scheme;        // "MBR" or "GPT"
    std::uint64_t offset = 0;  // byte offset of the partition start
    std::uint64_t length = 0;  // bytes; never reaches past the end of the source
    std::string type;          // MBR "0x0c FAT32 (LBA)", GPT "Microsoft basic data" or the type GUID text
    std::string name;          // GPT partition name as UTF-8, empty for MBR
};

// Reads `count` bytes at byte `offset` of the device or image into `buffer`; returns the number of bytes read
// (fewer at the end of the source), or -1 on an I/O error.
using ReadAt = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t count)>;

struct PartitionTable {
    std::string scheme;  // "MBR", "GPT" or "" when there is none
    std::vector<PartitionEntry> entries;
};

// Returns false and fills `error` only on an I/O error; a source without a table gives true and an empty
// scheme. Nothing is read at or past `sourceLength`.
bool readPartitionTable(const ReadAt& read, std::uint64_t sourceLength, PartitionTable& table,
                        std::string& error);

}  // namespace norvex::cli

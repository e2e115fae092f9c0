// Fuzz target for the partition tables: the input is the start of a disk image, read in memory, and
// its MBR (with the extended partitions' chain) or GPT (header, entry array, their checksums, the
// backup header) is read through readPartitionTable. An input whose last byte is odd stands for a disk
// of 1 TiB that reads as zeros past the input, so partitions and GPT headers far from the start lie
// inside the disk too. Every entry must lie inside the disk, and nothing may be read past its end.
//
// tests/fuzz/run_all.sh builds it with libFuzzer (cmake -DNORVEX_FUZZ=ON, clang) and runs it over
// tests/fuzz/partition_table_corpus (made by tests/fuzz/make_corpora.sh with sfdisk). Linked with
// replay_main.cpp it is a plain program that ctest runs over that corpus.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/volume/partition_table.h"

namespace {

constexpr std::uint64_t kLargeDisk = std::uint64_t{1} << 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t length = size != 0 && (data[size - 1] & 1) != 0 ? kLargeDisk : size;
    const norvex::ReadAt read = [&](std::uint64_t offset, void* buffer, std::size_t count) -> std::int64_t {
        if (offset > length || count > length - offset) {
            __builtin_trap();  // the reader promises to stay inside the source
        }
        const std::size_t inside = offset < size ? std::min<std::size_t>(count, size - offset) : 0;
        if (inside != 0) {
            std::memcpy(buffer, data + offset, inside);
        }
        std::memset(static_cast<std::uint8_t*>(buffer) + inside, 0, count - inside);
        return static_cast<std::int64_t>(count);
    };
    norvex::PartitionTable table;
    std::string error;
    if (!norvex::readPartitionTable(read, length, table, error)) {
        __builtin_trap();  // the reader above never fails
    }
    // A table may be empty; entries come only with a scheme.
    if ((table.scheme != "MBR" && table.scheme != "GPT" && !table.scheme.empty()) ||
        (table.scheme.empty() && !table.entries.empty())) {
        __builtin_trap();
    }
    for (const norvex::PartitionEntry& entry : table.entries) {
        if (entry.scheme != table.scheme || entry.number < 1 || entry.offset > length ||
            entry.length > length - entry.offset) {
            __builtin_trap();
        }
    }
    return 0;
}

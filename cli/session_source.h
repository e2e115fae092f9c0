#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/norvex.h"

namespace norvex::cli {

// Where a command's found files come from: a quick search or a deep scan of a volume, or of the N-th
// partition that a deep scan of the volume found.
struct SourceOptions {
    std::string volume;
    std::int32_t searchOptions = 7;
    bool deep = false;
    // With deep: scan only the clusters the volume's file system leaves free.
    bool freeOnly = false;
    std::uint32_t foundPartition = 0;  // 1-based; 0: the volume itself
};

// Takes the source options out of `args` (leaving the rest); false with a message on a bad value.
bool takeSourceOptions(std::vector<std::string>& args, SourceOptions& options);

// Runs the search or scan; on failure explains why on stderr and answers null. A deep scan shows its
// progress on a terminal, and Ctrl-C stops it cleanly: what was found so far is kept.
NorvexSession openSource(const SourceOptions& options);

}  // namespace norvex::cli

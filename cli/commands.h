#pragma once

#include <cstdint>
#include <string>

#include "engine/api/norvex.h"
#include <vector>

namespace norvex::cli {

// Each command takes its arguments (after the command word) and returns the process exit code.
int runList(const std::vector<std::string>& args);
int runPartitions(const std::vector<std::string>& args);
int runRestore(const std::vector<std::string>& args);

// FindErasedFiles on a volume named on the command line; on failure explains why on stderr and
// answers null.
NorvexSession openSearch(const std::string& volume, std::int32_t options);

void printUsage(bool toError);

}  // namespace norvex::cli

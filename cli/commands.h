#pragma once

#include <string>
#include <vector>

namespace norvex::cli {

// Each command takes its arguments (after the command word) and returns the process exit code.
int runList(const std::vector<std::string>& args);
int runPartitions(const std::vector<std::string>& args);
int runRestore(const std::vector<std::string>& args);

void printUsage(bool toError);

}  // namespace norvex::cli

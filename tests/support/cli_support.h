#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace norvex::test {

// Rows of tab-separated text, each split into its fields.
std::vector<std::vector<std::string>> splitTsv(const std::string& text);

// A table row, its fields looked up by the header's column names.
using Record = std::map<std::string, std::string>;
std::vector<Record> parseTable(const std::string& text);

std::string readText(const std::string& path);

// Decompresses an .xz fixture into `dir` under `name` and returns its path; a failure is a test failure.
std::string unpack(const TempDir& dir, const std::string& xzPath, const std::string& name);

}  // namespace norvex::test

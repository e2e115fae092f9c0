#pragma once

#include <string>

namespace norvex::test {

struct CommandResult {
    int exitCode = -1;
    std::string out;  // standard output; standard error goes to `err`
    std::string err;
};

// Runs a shell command line and collects what it printed.
CommandResult runCommand(const std::string& commandLine);

// Single-quotes a word for the shell.
std::string shellQuote(const std::string& word);

}  // namespace norvex::test

/*
 * Runs a shell command line with popen and collects its standard output from the pipe, while
 * standard error is redirected into a file in a fresh TempDir that is read back after the command
 * ends. shellQuote turns any string into one shell word, for building such lines.
 */
#include "tests/support/run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace norvex::test {

// An embedded quote closes the quoting, adds an escaped quote and reopens: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

CommandResult runCommand(const std::string& commandLine) {
    TempDir dir;
    auto errPath = dir.file("stderr");
    std::string full = commandLine + " 2>" + shellQuote(errPath.string());
    CommandResult result;
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + commandLine);
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.out.append(buffer, got);
    }
    int status = pclose(pipe);
    // Only a normal exit gives a code; a command ended by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after pclose, so the file is complete; the directory goes away on return.
    std::ifstream err(errPath);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return result;
}

}  // namespace norvex::test

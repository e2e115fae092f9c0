/*
 * Turns the tab-separated text a command prints into rows and then into records keyed by the
 * header's column names, and prepares inputs for such commands by reading text files and
 * decompressing xz fixtures into a temporary directory through the shell. parseTable builds on
 * splitTsv, and unpack builds on runCommand and shellQuote.
 */
#include "tests/support/cli_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/run_command.h"

namespace norvex::test {

std::vector<std::vector<std::string>> splitTsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            // Each tab ends a field, so "a\tb\t" gives "a", "b" and a last empty field; a line
            // with no tab, including an empty one, gives exactly one field.
            auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

std::vector<Record> parseTable(const std::string& text) {
    auto rows = splitTsv(text);
    std::vector<Record> out;
    // Row 0 is the header and gives no record. A row whose field count differs from the header's
    // fails the test but still yields a record holding only the columns both have.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].size(), rows[0].size()) << "row " << i;
        Record r;
        for (std::size_t k = 0; k < rows[0].size() && k < rows[i].size(); ++k) {
            r[rows[0][k]] = rows[i][k];
        }
        out.push_back(r);
    }
    return out;
}

// A file that cannot be opened gives an empty string rather than an error.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string unpack(const TempDir& dir, const std::string& xzPath, const std::string& name) {
    std::string target = dir.file(name).string();
    // Both paths are quoted because the shell runs the line; a failed xz is reported but the
    // target path is still returned.
    auto r = runCommand("xz -dc " + shellQuote(xzPath) + " > " + shellQuote(target));
    if (r.exitCode != 0) {
        ADD_FAILURE() << "cannot unpack " << xzPath << ": " << r.err;
    }
    return target;
}

}  // namespace norvex::test

// Every committed disk image gives the same full analysis, found list and notes alike, whether the
// scan runs on one thread or on four.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::shellQuote;

const std::string kCli = NORVEX_CLI_PATH;
const std::string kFixtures = NORVEX_FIXTURES_DIR;

// Collects every .img.xz below the fixture folder as a path relative to it, sorted so the
// generated tests keep a stable order whatever order the directory walk yields.
std::vector<std::string> committedImages() {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 7 && name.ends_with(".img.xz"))
            out.push_back(fs::relative(entry.path(), kFixtures).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The parameter is an image path relative to the fixture folder.
class DeepThreadsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DeepThreadsTest, OneThreadAndFourFindTheSame) {
    test::TempDir dir;
    const std::string image = test::unpack(dir, kFixtures + "/" + GetParam(), "image.img");
    auto listed = [&](int threads) {
        // The variable prefix sets the scan thread count only in the environment of that one shell
        // command.
        return runCommand("NORVEX_SCAN_THREADS=" + std::to_string(threads) + " " + shellQuote(kCli) +
                          " list --deep " + shellQuote(image));
    };
    const auto one = listed(1);
    const auto four = listed(4);
    // Exit code, standard error and standard output are compared whole, so the four-thread run
    // must give the same rows and notes in the same order, not merely the same set.
    EXPECT_EQ(four.exitCode, one.exitCode);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(four.out, one.out);
    // A list with its header and, on most images, files.
    EXPECT_NE(one.out.find('\t'), std::string::npos) << one.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeepThreadsTest, ::testing::ValuesIn(committedImages()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "raw/raw-card.img.xz" becomes "raw_raw_card_img_xz".
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace norvex

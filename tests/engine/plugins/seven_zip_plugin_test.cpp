#include "engine/plugins/seven_zip_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RawDevice;
using test::RecordingHost;

constexpr std::uint32_t kCluster = 14;

// The next header is the archive's last part, so 32 + its offset + its size is the whole archive. The
// signature header of the sample with fields changed; the device holds the sample and 4 KiB of zeros
// after it.
struct HeaderCase {
    const char* name;
    void (*edit)(Bytes& header);
    std::int64_t length;  // -1: the sample's own length; 0: not recognised
};

// Test names and failure messages show the case by its name.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const HeaderCase kHeaders[] = {
    {"Unchanged",            [](Bytes&) {},                                      -1},
    // No CRC is checked: neither the start header's nor the next header's.
    {"StartHeaderCrcWrong",  [](Bytes& h) { h[8] ^= 0xFF; },                    -1},
    {"NextHeaderCrcWrong",   [](Bytes& h) { h[28] ^= 0xFF; },                   -1},
    {"EmptyArchive",         [](Bytes& h) { test::putLe64(h, 12, 0); test::putLe64(h, 20, 0); }, 32},
    {"SignatureDamaged",     [](Bytes& h) { h[5] = 0x1D; },                      0},
    {"NextHeaderPastDevice", [](Bytes& h) { test::putLe64(h, 12, 1u << 20); },   0},
    // The sum of the two 64-bit fields wraps: it must not come out as a short length.
    {"SumWraps",             [](Bytes& h) { test::putLe64(h, 12, ~std::uint64_t{0} - 15);
                                            test::putLe64(h, 20, 48); },         0},
    {"BeyondSignedRange",    [](Bytes& h) { test::putLe64(h, 12, std::uint64_t{1} << 63);
                                            test::putLe64(h, 20, 0); },          0},
};
// clang-format on

class SevenZipHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SevenZipHeaderTest, LengthComesFromTheSignatureHeaderAlone) {
    const HeaderCase& c = GetParam();
    Bytes file = test::sample("archive.7z");
    c.edit(file);
    auto device = RawDevice::with(file, kCluster);
    RecordingHost host;
    SevenZipPlugin plugin(&RecordingHost::callback, host.user());
    const auto r = device.examine(plugin, kCluster);
    const std::uint64_t expected = c.length < 0 ? file.size() : static_cast<std::uint64_t>(c.length);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, expected);
    EXPECT_EQ(host.calls.size(), expected != 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Edits, SevenZipHeaderTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SevenZipPluginTest, ArchiveMayEndExactlyAtTheWindowBound) {
    Bytes header = test::sample("archive.7z");
    header.resize(32);
    const std::uint64_t room = 16 * 512;
    test::putLe64(header, 12, room - 32 - 100);
    test::putLe64(header, 20, 100);
    auto device = RawDevice::with(header, kCluster, room);
    SevenZipPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 14).size, room);  // bound 16 clusters on
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 13).size, 0u);
}

}  // namespace
}  // namespace norvex

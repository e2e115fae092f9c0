#include "engine/plugins/bmp_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RawDevice;
using test::RecordingHost;

constexpr std::uint32_t kCluster = 9;

// The file-size field of a bitmap covers the whole file, so a found bitmap is restored whole. (The
// 24-bit sample is the shared plug-in tests' sample.)
struct FixtureCase {
    const char* file;
    bool found;
};

// Test names and failure messages show the case by its name.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

// clang-format off
const FixtureCase kFixtures[] = {
    {"bmp_8bit.bmp",  true},   // a palette between the headers and the pixels
    {"bmp_v5.bmp",    true},   // a 124-byte info header, as current programs write
};
// clang-format on

class BmpFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BmpFixtureTest, FoundAtItsClusterWithTheWholeFile) {
    const FixtureCase& c = GetParam();
    const Bytes file = test::sample(c.file);
    auto device = RawDevice::with(file, kCluster);
    if (c.found) {
        test::expectFoundWhole(&CreateBmpPlugin, device, kCluster, file, {file.size(), "bmp", 17, 17});
        return;
    }
    RecordingHost host;
    BmpPlugin plugin(&RecordingHost::callback, host.user());
    const auto r = device.examine(plugin, kCluster);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(plugin.GetTypeCode(), 17);
    EXPECT_EQ(r.size, 0u);
    EXPECT_TRUE(host.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Samples, BmpFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return "Sample" + std::to_string(info.index + 1); });

// One header field of the 24-bit sample changed.
enum class Outcome { Found, AnnouncedEmpty, NotRecognised };

struct HeaderCase {
    const char* name;
    std::size_t offset;
    int width;  // 1, 2 or 4 bytes, little-endian
    std::uint32_t value;
    Outcome outcome;
};

// Test names and failure messages show the case by its name.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const HeaderCase kHeaderCases[] = {
    {"Signature_BA",      1,  1, 'A', Outcome::NotRecognised},
    {"FileSize_0",        2,  4, 0,   Outcome::AnnouncedEmpty},  // the host hears of it; nothing is recorded
    {"InfoHeader_12",     14, 4, 12,  Outcome::NotRecognised},   // OS/2 core header
    {"InfoHeader_108",    14, 4, 108, Outcome::Found},           // version 4
    {"InfoHeader_124",    14, 4, 124, Outcome::Found},           // version 5
    {"InfoHeader_64",     14, 4, 64,  Outcome::NotRecognised},   // OS/2 version 2
    {"InfoHeader_56",     14, 4, 56,  Outcome::NotRecognised},
    {"Planes_0",          26, 2, 0,   Outcome::NotRecognised},
    {"Planes_2",          26, 2, 2,   Outcome::NotRecognised},
    {"BitCount_0",        28, 2, 0,   Outcome::Found},           // the count is in the compression (JPEG, PNG)
    {"BitCount_1",        28, 2, 1,   Outcome::Found},
    {"BitCount_4",        28, 2, 4,   Outcome::Found},
    {"BitCount_8",        28, 2, 8,   Outcome::Found},
    {"BitCount_16",       28, 2, 16,  Outcome::Found},
    {"BitCount_32",       28, 2, 32,  Outcome::Found},
    {"BitCount_2",        28, 2, 2,   Outcome::NotRecognised},
    {"BitCount_15",       28, 2, 15,  Outcome::NotRecognised},
    {"BitCount_64",       28, 2, 64,  Outcome::NotRecognised},
};
// clang-format on

class BmpHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BmpHeaderTest, AcceptsOnlyTheWindowsInfoHeaders) {
    const HeaderCase& c = GetParam();
    Bytes file = test::sample("bmp_24bit.bmp");
    for (int i = 0; i < c.width; ++i)
        file[c.offset + i] = static_cast<unsigned char>(c.value >> (8 * i));
    auto device = RawDevice::with(file, kCluster);
    RecordingHost host;
    BmpPlugin plugin(&RecordingHost::callback, host.user());

    const auto r = device.examine(plugin, kCluster);

    EXPECT_TRUE(r.answer);
    switch (c.outcome) {
        case Outcome::Found:
            EXPECT_EQ(r.size, file.size());
            ASSERT_EQ(host.calls.size(), 1u);
            break;
        case Outcome::AnnouncedEmpty:
            EXPECT_EQ(r.size, 0u);
            ASSERT_EQ(host.calls.size(), 1u);
            EXPECT_EQ(host.calls[0].size, 0u);
            EXPECT_EQ(host.calls[0].extension, "bmp");
            EXPECT_EQ(host.calls[0].type, 17u);
            break;
        case Outcome::NotRecognised:
            EXPECT_EQ(r.size, 0u);
            EXPECT_TRUE(host.calls.empty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, BmpHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The host hears of a bitmap whose file-size field is 0, and its answer is the plug-in's then too.
TEST(BmpPluginTest, HostAnswerIsThePluginsAnswerAlsoForAnEmptyFile) {
    Bytes file = test::sample("bmp_24bit.bmp");
    test::putLe32(file, 2, 0);
    auto device = RawDevice::with(file, kCluster);
    RecordingHost host;
    host.answer = false;
    BmpPlugin plugin(&RecordingHost::callback, host.user());
    EXPECT_FALSE(device.examine(plugin, kCluster).answer);
    EXPECT_EQ(host.calls.size(), 1u);
}

// The reported length may reach the end of the scan's clusters, not pass it: past it the volume does
// not hold the file.
TEST(BmpPluginTest, FileSizeFieldStopsAtTheWindowBound) {
    Bytes file = test::sample("bmp_24bit.bmp");
    auto device = RawDevice::with(file, kCluster);
    const std::uint32_t limit = kCluster + 4;  // the bound lies 6 clusters after the file's start
    const std::uint32_t room = 6 * test::kRawClusterSize;
    BmpPlugin plugin(nullptr, 0);
    struct {
        std::uint32_t fileSize;
        std::uint64_t expected;
    } cases[] = {{room, room}, {room + 1, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) {
        test::putLe32(file, 2, c.fileSize);
        const Bytes buffer(file.begin(), file.begin() + 512);
        EXPECT_EQ(device.examineWith(plugin, buffer, kCluster, limit).size, c.expected) << c.fileSize;
    }
}

// A buffer's last clusters are examined even when they lie at or past the scan's limit; the window
// then holds nothing.
TEST(BmpPluginTest, ClusterPastTheLimitIsNotRecognised) {
    const Bytes file = test::sample("bmp_24bit.bmp");
    auto device = RawDevice::with(file, kCluster);
    BmpPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster - 2).size, 0u);
}

}  // namespace
}  // namespace norvex

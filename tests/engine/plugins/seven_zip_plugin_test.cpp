#include "engine/plugins/seven_zip_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_examine_harness.h"

namespace norvex {
namespace {

namespace harness = test::plugin_harness;

using harness::Bytes;
using harness::RawDevice;
using harness::RecordingHost;

constexpr std::uint32_t kCluster = 14;

// The next header is the archive's last part, so 32 + its offset + its size is the whole archive.
TEST(SevenZipPluginTest, SampleIsFoundWhole) {
    const Bytes file = harness::sample("archive.7z");
    auto device = RawDevice::with(file, kCluster, 4096, harness::noise(4096, 1));
    RecordingHost host;
    SevenZipPlugin plugin(&RecordingHost::callback, host.user());

    const auto r = device.examine(plugin, kCluster);

    EXPECT_TRUE(r.answer);
    EXPECT_EQ(plugin.GetTypeCode(), 11);
    EXPECT_EQ(r.size, file.size());
    EXPECT_EQ(r.extension, "7z");
    EXPECT_EQ(r.startCluster, kCluster);
    ASSERT_EQ(host.calls.size(), 1u);
    const auto& n = host.calls[0];
    EXPECT_FALSE(n.imageGiven);
    EXPECT_EQ(n.extension, "7z");
    EXPECT_EQ(n.type, 11u);
    EXPECT_EQ(n.size, file.size());
    EXPECT_EQ(n.foundCount, harness::kFoundBefore);
    EXPECT_EQ(n.cluster, kCluster);
    EXPECT_EQ(n.limit, device.limit());
    EXPECT_EQ(device.at(kCluster, r.size), file);
}

// The signature header of the sample with fields changed. The device holds the sample and 4 KiB of
// zeros after it.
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
    {"EmptyArchive",         [](Bytes& h) { harness::putLe64(h, 12, 0); harness::putLe64(h, 20, 0); }, 32},
    {"SignatureDamaged",     [](Bytes& h) { h[5] = 0x1D; },                      0},
    {"NextHeaderPastDevice", [](Bytes& h) { harness::putLe64(h, 12, 1u << 20); },   0},
    // The sum of the two 64-bit fields wraps: it must not come out as a short length.
    {"SumWraps",             [](Bytes& h) { harness::putLe64(h, 12, ~std::uint64_t{0} - 15);
                                            harness::putLe64(h, 20, 48); },         0},
    {"BeyondSignedRange",    [](Bytes& h) { harness::putLe64(h, 12, std::uint64_t{1} << 63);
                                            harness::putLe64(h, 20, 0); },          0},
};
// clang-format on

class SevenZipHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SevenZipHeaderTest, LengthComesFromTheSignatureHeaderAlone) {
    const HeaderCase& c = GetParam();
    Bytes file = harness::sample("archive.7z");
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
    Bytes header = harness::sample("archive.7z");
    header.resize(32);
    const std::uint64_t room = 16 * 512;
    harness::putLe64(header, 12, room - 32 - 100);
    harness::putLe64(header, 20, 100);
    auto device = RawDevice::with(header, kCluster, room);
    SevenZipPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 14).size, room);  // bound 16 clusters on
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 13).size, 0u);
}

TEST(SevenZipPluginTest, FewerThan32BytesInTheBufferAreNotEnough) {
    const Bytes file = harness::sample("archive.7z");
    auto device = RawDevice::with(file, kCluster);
    SevenZipPlugin plugin(nullptr, 0);
    const Bytes short31(file.begin(), file.begin() + 31);
    EXPECT_EQ(device.examineWith(plugin, short31, kCluster, device.limit()).size, 0u);
    const Bytes full32(file.begin(), file.begin() + 32);
    EXPECT_EQ(device.examineWith(plugin, full32, kCluster, device.limit()).size, file.size());
}

TEST(SevenZipPluginTest, HostAnswerIsThePluginsAnswer) {
    auto device = RawDevice::with(harness::sample("archive.7z"), kCluster);
    RecordingHost host;
    host.answer = false;
    SevenZipPlugin plugin(&RecordingHost::callback, host.user());
    EXPECT_FALSE(device.examine(plugin, kCluster).answer);
}

TEST(SevenZipPluginScan, FoundAndRestoredByTheScan) {
    if (!harness::registered("SevenZipPlugin"))
        GTEST_SKIP() << "the registry has no row for SevenZipPlugin yet";
    const Bytes file = harness::sample("archive.7z");
    RawDevice device({{5 * 512, file}}, 64 * 1024);
    RecordingHost host;
    const auto found = harness::ofType(harness::scanAndRestore(device.path(), host), 11);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].extension, "7z");
    EXPECT_EQ(found[0].size, file.size());
    EXPECT_EQ(found[0].restored, file);
    const auto calls = harness::ofType(host.calls, 11);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cluster, 7u);
}

}  // namespace
}  // namespace norvex

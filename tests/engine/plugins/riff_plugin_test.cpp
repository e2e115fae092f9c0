#include "engine/plugins/riff_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "tests/engine/plugins/built_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using namespace test;

// The header length covers the whole file: the found file is the tool's file, byte for byte. (The
// wave sample is the shared plug-in tests' sample.)
TEST(RiffPluginTest, FindsTheVideoSampleWithItsHeaderLength) {
    ASSERT_TRUE(isRegistered("RiffPlugin"));
    const Bytes file = sample("riff.avi");
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    expectFoundByScan(device, scan, file, {file.size(), "avi", 3, 3});
}

struct HeaderCase {
    const char* name;
    const char* form;
    std::uint32_t lengthField;
    std::uint32_t limit;  // the file sits at scan index 7
    std::uint64_t size;   // 0: not recognised
    const char* extension;
};

std::ostream& operator<<(std::ostream& out, const HeaderCase& c) {
    return out << c.name;
}

// clang-format off
const HeaderCase kHeaders[] = {
    {"Wave",                 "WAVE", 1000, 40, 1008, "wav"},
    {"Avi",                  "AVI ", 1000, 40, 1008, "avi"},
    {"Midi",                 "RMID", 1000, 40, 1008, "rmi"},
    {"DeviceIndependentBmp", "RDIB", 1000, 40, 1008, "rdi"},
    {"Multimedia",           "RMMP", 1000, 40, 1008, "mmp"},
    {"Palette",              "PAL ", 1000, 40, 1008, "pal"},
    {"AviExtension",         "AVIX", 1000, 40, 0, nullptr},
    {"AnimatedCursor",       "ACON", 1000, 40, 0, nullptr},
    {"LowerCaseForm",        "wave", 1000, 40, 0, nullptr},
    // Three clusters are left from index 7 to the limit 10: a length of 1535 ends inside them,
    // 1536 reaches the limit.
    {"EndsBeforeTheLimit",   "WAVE", 1527, 10, 1535, "wav"},
    {"ReachesTheLimit",      "WAVE", 1528, 10, 0, nullptr},
    // The field plus 8 is 4 GiB + 7: it must not wrap round to a 7-byte file.
    {"LengthNear4GiB",       "WAVE", 0xFFFFFFFF, 40, 0, nullptr},
    {"ClusterAtTheLimit",    "WAVE", 8, 7, 0, nullptr},
};
// clang-format on

class RiffHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RiffHeaderTest, MeasuresByTheHeaderAlone) {
    const auto& c = GetParam();
    auto device = RawDevice::amongNoise(riffHeader(c.form, c.lengthField));
    RecordingHost host;
    RiffPlugin plugin(&RecordingHost::callback, host.user());
    auto r = device.examine(plugin, device.fileCluster(), c.limit);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.size);
    if (c.size == 0) {
        EXPECT_TRUE(host.calls.empty());
        return;
    }
    EXPECT_EQ(r.extension, c.extension);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].type, 3u);
    EXPECT_EQ(host.calls[0].size, c.size);
    EXPECT_EQ(host.calls[0].cluster, device.fileCluster());
    EXPECT_EQ(host.calls[0].foundCount, kFoundBefore);
    EXPECT_EQ(host.calls[0].limit, c.limit);
}

INSTANTIATE_TEST_SUITE_P(Headers, RiffHeaderTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex

#include "engine/plugins/riff_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "tests/engine/plugins/plugin_scan_support.h"

namespace norvex {
namespace {

using namespace test;

// The header length covers the whole file: the found file is the tool's file, byte for byte.
class RiffDeepScanTest : public ::testing::TestWithParam<DeepScanCase> {};

TEST_P(RiffDeepScanTest, FindsTheSampleWithItsHeaderLength) {
    expectDeepScanFinds(GetParam());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Samples, RiffDeepScanTest, ::testing::Values(
    DeepScanCase{"riff.wav", "RiffPlugin", "wav", 3, LengthRule::WholeFile, 0},
    DeepScanCase{"riff.avi", "RiffPlugin", "avi", 3, LengthRule::WholeFile, 0}));
// clang-format on

// "RIFF", the length of what follows, the form type, then a little of the first chunk.
std::vector<unsigned char> riffHeader(const char* form, std::uint32_t lengthField) {
    std::vector<unsigned char> bytes(512, 0);
    std::memcpy(bytes.data(), "RIFF", 4);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<unsigned char>(lengthField >> (8 * i));
    std::memcpy(bytes.data() + 8, form, 4);
    std::memcpy(bytes.data() + 12, "fmt ", 4);
    return bytes;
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
    RawImage image(riffHeader(c.form, c.lengthField));
    ClusterProbe probe(image);
    RecordingHost host;
    RiffPlugin plugin(&RecordingHost::callback, host.user());
    auto r = probe.examine(plugin, image.fileCluster(), c.limit);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.size);
    if (c.size == 0) {
        EXPECT_TRUE(host.files.empty());
        return;
    }
    EXPECT_STREQ(r.extension, c.extension);
    ASSERT_EQ(host.files.size(), 1u);
    EXPECT_EQ(host.files[0].type, 3u);
    EXPECT_EQ(host.files[0].size, c.size);
    EXPECT_EQ(host.files[0].cluster, image.fileCluster());
    EXPECT_EQ(host.files[0].foundCount, 5u);
    EXPECT_EQ(host.files[0].limit, c.limit);
}

INSTANTIATE_TEST_SUITE_P(Headers, RiffHeaderTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RiffPluginTest, TheHostsAnswerIsTheAnswer) {
    RawImage image(riffHeader("WAVE", 1000));
    ClusterProbe probe(image);
    RecordingHost host;
    host.answer = false;
    RiffPlugin refused(&RecordingHost::callback, host.user());
    auto r = probe.examine(refused, image.fileCluster());
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.size, 1008u);

    RiffPlugin silent(nullptr, 0);  // without a host the file is simply kept
    r = probe.examine(silent, image.fileCluster());
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, 1008u);
    EXPECT_EQ(silent.GetTypeCode(), 3);
}

}  // namespace
}  // namespace norvex

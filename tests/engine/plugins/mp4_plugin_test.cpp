#include "engine/plugins/mp4_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using namespace test;

// Every box ffmpeg writes is an accepted top-level box of 32-bit size: the chain covers the file.
// (ftyp free mdat moov is the sample of the shared plug-in tests.)
class Mp4DeepScanTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Mp4DeepScanTest, FindsTheSampleAsItsBoxChain) {
    ASSERT_TRUE(isRegistered("Mp4Plugin"));
    const Bytes file = sample(GetParam());
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    expectFoundByScan(device, scan, file, {file.size(), "mp4", 9, 9});
}

INSTANTIATE_TEST_SUITE_P(Samples, Mp4DeepScanTest,
                         ::testing::Values("mp4_faststart.mp4",    // ftyp moov free mdat
                                           "mov_quicktime.mov"));  // ftyp wide mdat moov

struct Box {
    std::uint32_t sizeField;
    const char* type;
    std::uint32_t bodyLength;  // bytes written after the header
};

std::vector<unsigned char> boxes(std::initializer_list<Box> list) {
    std::vector<unsigned char> bytes;
    for (const auto& box : list) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<unsigned char>(box.sizeField >> shift));
        bytes.insert(bytes.end(), box.type, box.type + 4);
        bytes.insert(bytes.end(), box.bodyLength, 0x5A);
    }
    return bytes;
}

struct ChainCase {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint64_t size;  // 0: not recognised
};

std::ostream& operator<<(std::ostream& out, const ChainCase& c) {
    return out << c.name;
}

// clang-format off
const ChainCase kChains[] = {
    {"FtypAndMdat",          boxes({{24, "ftyp", 16}, {1000, "mdat", 992}}), 1024},
    {"FirstBoxNeedNotBeFtyp", boxes({{100, "moov", 92}, {8, "free", 0}}), 108},
    {"EveryAcceptedType",    boxes({{8, "ftyp", 0}, {8, "moov", 0}, {8, "mdat", 0}, {8, "free", 0},
                                    {8, "skip", 0}, {8, "wide", 0}, {8, "pnot", 0}}), 56},
    // A 64-bit size (size field 1) cannot be followed: the chain ends before that box ...
    {"LargeSizeEndsTheChain", boxes({{24, "ftyp", 16}, {1, "mdat", 8}}), 24},
    // ... and when it is the first box there is no file.
    {"LargeSizeFirst",       boxes({{1, "mdat", 8}}), 0},
    // A box that runs to the end of the file (size 0) ends the chain too.
    {"SizeZeroEndsTheChain", boxes({{24, "ftyp", 16}, {0, "mdat", 100}}), 24},
    {"SizeBelowItsHeader",   boxes({{24, "ftyp", 16}, {7, "free", 0}}), 24},
    {"UnknownTypeEndsIt",    boxes({{24, "ftyp", 16}, {16, "uuid", 8}}), 24},
    {"UnknownFirstType",     boxes({{16, "abcd", 8}}), 0},
    // The image is 70 units long; the mdat would end past its last byte.
    {"BoxPastTheBound",      boxes({{24, "ftyp", 16}, {40000, "mdat", 100}}), 24},
};
// clang-format on

class Mp4ChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(Mp4ChainTest, LengthIsTheEndOfTheLastWholeBox) {
    const auto& c = GetParam();
    auto device = RawDevice::amongNoise(c.bytes, 5, 64);
    RecordingHost host;
    Mp4Plugin plugin(&RecordingHost::callback, host.user());
    auto r = device.examine(plugin, device.fileCluster());
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.size);
    ASSERT_EQ(host.calls.size(), c.size == 0 ? 0u : 1u);
    if (c.size != 0) {
        EXPECT_EQ(r.extension, "mp4");
        EXPECT_EQ(host.calls[0].type, 9u);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, Mp4ChainTest, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4PluginTest, AChainOfEmptyBoxesEndsAtTheWindowBound) {
    // 8-byte boxes that fill the whole image: the walk stops at the scan's end, wherever it began.
    std::vector<unsigned char> bytes;
    while (bytes.size() < 40 * 512) {
        auto box = boxes({{8, "free", 0}});
        bytes.insert(bytes.end(), box.begin(), box.end());
    }
    auto device = RawDevice::exact(bytes);
    Mp4Plugin plugin(nullptr, 0);
    // The bound is limit x cluster size: byte 15360, which is where scan index 32 would start.
    auto r = device.examine(plugin, 2, 30);
    EXPECT_EQ(r.size, 30u * 512);
    r = device.examine(plugin, 12, 30);
    EXPECT_EQ(r.size, 20u * 512);
}

}  // namespace
}  // namespace norvex

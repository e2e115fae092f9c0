#include "engine/plugins/matroska_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using namespace test;

// ffmpeg writes the EBML header and one Segment whose size it fills in at the end: the walk ends
// exactly at the file's end (the sample of the shared plug-in tests). With the size unknown, it is not found.
TEST(MatroskaPluginTest, TheSampleWithItsSegmentOfUnknownSizeIsNotFound) {
    auto file = sample("matroska.mkv");
    // The Segment ID, then its 8-byte size; all value bits set means "unknown".
    const unsigned char segment[] = {0x18, 0x53, 0x80, 0x67};
    auto at = std::search(file.begin(), file.end(), std::begin(segment), std::end(segment));
    ASSERT_NE(at, file.end());
    ASSERT_EQ(at[4], 0x01);  // ffmpeg writes the size in its 8-byte form
    std::fill(at + 5, at + 12, 0xFF);
    auto device = RawDevice::amongNoise(file);
    MatroskaPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, device.fileCluster()).size, 0u);
}

Bytes element(Bytes id, Bytes size, std::size_t bodyLength) {
    Bytes out = id;
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), bodyLength, 0x42);
    return out;
}

const Bytes kEbml = {0x1A, 0x45, 0xDF, 0xA3};
const Bytes kSegment = {0x18, 0x53, 0x80, 0x67};

struct ElementCase {
    const char* name;
    Bytes bytes;
    std::uint64_t size;  // 0: not recognised
};

std::ostream& operator<<(std::ostream& out, const ElementCase& c) {
    return out << c.name;
}

// clang-format off
const ElementCase kElements[] = {
    // Sizes in the 1-byte form (0x80 | n) and in longer forms (0x40 | high, low ...).
    {"OneSegment",          join({element(kEbml, {0x83}, 3), element(kSegment, {0x40, 0xC8}, 200)}), 8 + 206},
    {"TwoSegments",         join({element(kEbml, {0x83}, 3), element(kSegment, {0x90}, 16),
                                  element(kSegment, {0x10, 0x00, 0x01, 0x00}, 256)}), 8 + 21 + 264},
    {"EightByteSize",       join({element(kEbml, {0x81}, 1),
                                  element(kSegment, {0x01, 0, 0, 0, 0, 0, 0, 0x20}, 32)}), 6 + 44},
    {"HeaderOnly",          element(kEbml, {0x83}, 3), 0},
    {"UnknownSize",         join({element(kEbml, {0x83}, 3),
                                  element(kSegment, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 64)}), 0},
    // After a whole Segment, anything else ends the walk: the length stays at the Segment's end.
    {"OtherElementAfter",   join({element(kEbml, {0x83}, 3), element(kSegment, {0x84}, 4),
                                  element({0x1F, 0x43, 0xB6, 0x75}, {0x84}, 4)}), 8 + 9},
    // An integer whose first byte is 0 would be longer than 8 bytes.
    {"SizeWithoutMarker",   join({kEbml, Bytes{0x00, 0x81}}), 0},
    {"NotEbml",             element({0x1A, 0x45, 0xDF, 0xA4}, {0x83}, 3), 0},
    // 1024 bytes from byte 14 of a 1024-byte image.
    {"SegmentPastTheBound", join({element(kEbml, {0x83}, 3), element(kSegment, {0x44, 0x00}, 0)}), 0},
};
// clang-format on

class MatroskaElementTest : public ::testing::TestWithParam<ElementCase> {};

TEST_P(MatroskaElementTest, LengthIsTheEndOfTheLastWholeSegment) {
    const auto& c = GetParam();
    // Zeros after the file: the ID read there fails (a first byte of 0).
    Bytes bytes = c.bytes;
    bytes.resize(1024, 0);
    auto device = RawDevice::exact(bytes);
    RecordingHost host;
    MatroskaPlugin plugin(&RecordingHost::callback, host.user());
    auto r = device.examine(plugin, 2);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.size);
    ASSERT_EQ(host.calls.size(), c.size == 0 ? 0u : 1u);
    if (c.size != 0) {
        EXPECT_EQ(r.extension, "mkv");
        EXPECT_EQ(host.calls[0].type, 10u);
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, MatroskaElementTest, ::testing::ValuesIn(kElements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatroskaPluginTest, AChainOfEmptySegmentsEndsAtTheWindowBound) {
    // Empty Segments of 5 bytes each fill the image; each step reads ahead 8 bytes, so the walk ends
    // within 8 bytes of the bound, wherever it starts.
    Bytes bytes = element(kEbml, {0x80}, 0);
    while (bytes.size() < 20 * 512) {
        auto empty = element(kSegment, {0x80}, 0);
        bytes.insert(bytes.end(), empty.begin(), empty.end());
    }
    bytes.resize(20 * 512, 0);
    auto device = RawDevice::exact(bytes);
    MatroskaPlugin plugin(nullptr, 0);
    auto r = device.examine(plugin, 2, 16);  // bound: byte 8192
    EXPECT_LE(r.size, 8192u);
    EXPECT_GT(r.size, 8192u - 16);
    EXPECT_EQ((r.size - 5) % 5, 0u);
}

}  // namespace
}  // namespace norvex

#include "engine/plugins/mp3_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using namespace test;

// ffmpeg's MP3 files are ID3v2 tag (if any), MPEG-1 Layer III frames, ID3v1 tag (if any): the walk
// covers them whole. (The ID3v2.4 file is the sample of the shared plug-in tests.)
class Mp3DeepScanTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Mp3DeepScanTest, FindsTheSampleThroughItsFrames) {
    ASSERT_TRUE(isRegistered("Mp3Plugin"));
    const Bytes file = sample(GetParam());
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    expectFoundByScan(device, scan, file, {file.size(), "mp3", 8, 8});
}

INSTANTIATE_TEST_SUITE_P(Samples, Mp3DeepScanTest, ::testing::Values("mp3_id3v23.mp3", "mp3_id3v1.mp3"));

TEST(Mp3PluginTest, LowSampleRateFilesAreMeasuredAsMpeg1AndNotFound) {
    // 22.05 kHz audio is MPEG-2: every frame is measured with the MPEG-1 tables, so the chain breaks
    // after the first frame and nothing is reported at the file's cluster.
    auto device = RawDevice::amongNoise(sample("mp3_low_rate.mp3"));
    Mp3Plugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, device.fileCluster()).size, 0u);
}

// 128 kbit/s at 44.1 kHz: 144 * 128000 / 44100 = 417 bytes, 418 with the padding bit.
std::vector<unsigned char> frames(int count, bool padded = false) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> frame(padded ? 418 : 417, 0x11);
        frame[0] = 0xFF;
        frame[1] = 0xFB;                  // sync, MPEG-1, Layer III, no CRC
        frame[2] = padded ? 0x92 : 0x90;  // bit rate index 9, 44.1 kHz, padding bit
        frame[3] = 0xC0;                  // mono
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// An ID3v2 header of `size` tag bytes (written as four 7-bit groups) and the tag bytes themselves.
std::vector<unsigned char> id3v2(std::uint8_t major, std::uint8_t flags, std::uint32_t size,
                                 std::uint8_t firstSizeByte = 0xFF) {
    std::vector<unsigned char> bytes = {'I',
                                        'D',
                                        '3',
                                        major,
                                        0,
                                        flags,
                                        static_cast<unsigned char>((size >> 21) & 0x7F),
                                        static_cast<unsigned char>((size >> 14) & 0x7F),
                                        static_cast<unsigned char>((size >> 7) & 0x7F),
                                        static_cast<unsigned char>(size & 0x7F)};
    if (firstSizeByte != 0xFF)
        bytes[6] = firstSizeByte;
    bytes.resize(bytes.size() + size, 0);
    return bytes;
}

std::vector<unsigned char> id3v1() {
    std::vector<unsigned char> tag(128, ' ');
    std::memcpy(tag.data(), "TAG", 3);
    return tag;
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
    {"TagAndElevenFrames",      join({id3v2(3, 0, 300), frames(11)}), 310 + 11 * 417},
    {"TagAndTenFrames",         join({id3v2(3, 0, 300), frames(10)}), 0},
    {"ElevenFramesNoTag",       frames(11), 11 * 417},
    {"PaddedFrames",            frames(12, true), 12 * 418},
    {"FramesEndedById3v1",      join({frames(3), id3v1()}), 3 * 417 + 128},
    {"Id3v1Alone",              id3v1(), 128},
    {"TagFramesAndId3v1",       join({id3v2(3, 0, 40), frames(2), id3v1()}), 50 + 2 * 417 + 128},
    // Version 4 with its footer flag: a 10-byte footer follows the tag.
    {"Id3v24WithFooter",        join({id3v2(4, 0x10, 300), std::vector<unsigned char>(10, 0), frames(11)}),
                                320 + 11 * 417},
    {"Id3v24WithoutFooter",     join({id3v2(4, 0, 300), frames(11)}), 310 + 11 * 417},
    {"SizeByteWithTopBitSet",   join({id3v2(3, 0, 300, 0x80), frames(11)}), 0},
    {"NoFrameAfterTheTag",      id3v2(3, 0, 300), 0},
};
// clang-format on

class Mp3ChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(Mp3ChainTest, LengthEndsAtTheLastFrameOrTheId3v1Tag) {
    const auto& c = GetParam();
    auto device = RawDevice::amongNoise(c.bytes, 5, 64);
    RecordingHost host;
    Mp3Plugin plugin(&RecordingHost::callback, host.user());
    auto r = device.examine(plugin, device.fileCluster());
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.size);
    ASSERT_EQ(host.calls.size(), c.size == 0 ? 0u : 1u);
    if (c.size != 0) {
        EXPECT_EQ(r.extension, "mp3");
        EXPECT_EQ(host.calls[0].type, 8u);
        EXPECT_EQ(host.calls[0].size, c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, Mp3ChainTest, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3PluginTest, AFrameThatPassesTheScanEndIsNotCounted) {
    // Twenty frames from scan index 2; the bound (limit 12: byte 6144) cuts the 15th.
    auto device = RawDevice::exact(join({frames(20), std::vector<unsigned char>(8704 - 20 * 417, 0)}));
    Mp3Plugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, 2, 12).size, 14u * 417);  // 6144 / 417 = 14 whole frames
    EXPECT_EQ(device.examine(plugin, 2, 6).size, 0u);          // 7 frames: too few
}

TEST(Mp3PluginTest, ATagRunningPastTheScanEndLeavesTheSearchInsideIt) {
    // The tag claims more bytes than the scan has; frames are then looked for right after its
    // header, and here there are some.
    auto bytes = join({id3v2(3, 0, 0), frames(11)});
    bytes[7] = 0x02;  // a tag of 38,912 bytes: below the bound (byte 39,936 of this 78-unit image),
    bytes[8] = 0x30;  // but from the file's start at byte 2560 it would end past it
    auto device = RawDevice::amongNoise(bytes, 5, 64);
    ASSERT_EQ(device.units(), 78u);
    Mp3Plugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, device.fileCluster()).size, 10u + 11 * 417);
}

}  // namespace
}  // namespace norvex

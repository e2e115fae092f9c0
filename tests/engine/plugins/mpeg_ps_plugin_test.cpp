#include "engine/plugins/mpeg_ps_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using namespace test;

// ffmpeg's transport stream is one run of 188-byte packets: it is found whole. (mplex's program
// stream, which ends with the program end code, is the sample of the shared plug-in tests.)
TEST(MpegPsPluginTest, FindsTheTransportStreamSampleWhole) {
    ASSERT_TRUE(isRegistered("MpegPsPlugin"));
    const Bytes file = sample("mpeg_ts.ts");
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    expectFoundByScan(device, scan, file, {file.size(), "mpg", 16, 16});
}

TEST(MpegPsPluginTest, APackOfTheSampleThatStartsAClusterIsNotReportedAgain) {
    // The sample is three 2048-byte packs: clusters 4 and 8 units into it start with a pack header
    // and would each be a stream up to the same end code, were they not skipped.
    ASSERT_TRUE(isRegistered("MpegPsPlugin"));
    const auto file = sample("mpeg_ps.mpg");
    ASSERT_EQ(file.size(), 3u * 2048);
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    std::vector<std::uint32_t> mpeg;
    for (const auto& r : scan.ofType(16))
        mpeg.push_back(r.startCluster);
    EXPECT_EQ(mpeg, std::vector<std::uint32_t>{device.fileCluster()});

    // Offered one by one to a fresh plug-in, those clusters do start streams.
    MpegPsPlugin fresh(nullptr, 0);
    EXPECT_EQ(device.examine(fresh, device.fileCluster() + 4).size, 2u * 2048);
}

TEST(MpegPsPluginTest, AProgramStreamWithoutAnEndCodeIsNotFound) {
    auto device = RawDevice::amongNoise(sample("mpeg_ps_no_end.mpg"));  // ffmpeg writes no program end code
    MpegPsPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, device.fileCluster()).size, 0u);
    EXPECT_EQ(plugin.skipUntil(), MpegPsPlugin::kNoSkip);
}

// An MPEG-2 pack header with `stuffing` bytes after it.
Bytes pack(unsigned stuffing = 0) {
    Bytes out = {0, 0, 1, 0xBA, 0x44, 0,    4,
                 0, 4, 1, 0,    0x03, 0xFF, static_cast<unsigned char>(0xF8 | stuffing)};
    out.insert(out.end(), stuffing, 0xFF);
    return out;
}

Bytes systemHeader(std::uint16_t length) {
    Bytes out = {0, 0, 1, 0xBB, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    out.insert(out.end(), length, 0x80);
    return out;
}

Bytes packet(unsigned char stream, std::uint16_t length) {
    Bytes out = {
        0, 0, 1, stream, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    out.insert(out.end(), length, 0x33);
    return out;
}

const Bytes kEnd = {0, 0, 1, 0xB9};

Bytes transport(int packets) {
    Bytes out;
    for (int i = 0; i < packets; ++i) {
        Bytes one(188, 0xFF);
        one[0] = 0x47;
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

struct StreamCase {
    const char* name;
    Bytes bytes;
    std::uint64_t size;  // 0: not recognised
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) {
    return out << c.name;
}

// clang-format off
const StreamCase kStreams[] = {
    {"PackPacketsAndEnd",      join({pack(), systemHeader(12), packet(0xE0, 100), packet(0xC0, 50), kEnd}),
                               14 + 18 + 106 + 56 + 4},
    {"StuffingAfterThePack",   join({pack(3), packet(0xBD, 10), packet(0xBE, 0), packet(0xBF, 1), kEnd}),
                               17 + 16 + 6 + 7 + 4},
    {"EveryAudioVideoStream",  join({pack(), packet(0xC0, 1), packet(0xDF, 1), packet(0xE0, 1), packet(0xEF, 1), kEnd}),
                               14 + 4 * 7 + 4},
    {"NoEndCode",              join({pack(), packet(0xE0, 100)}), 0},
    {"EndCodeWithoutPack",     join({packet(0xE0, 100), kEnd}), 0},
    {"EmptySystemHeader",      join({pack(), systemHeader(0), kEnd}), 0},
    {"UnknownStreamId",        join({pack(), packet(0xBC, 10), kEnd}), 0},
    {"PacketPastTheBound",     join({pack(), Bytes{0, 0, 1, 0xE0, 0xFF, 0xFF}}), 0},
    {"ElevenTransportPackets", transport(11), 2068},
    {"TenTransportPackets",    transport(10), 0},
    {"ThirtyTransportPackets", transport(30), 30 * 188},
    // A pack header breaks the run of packets: what counts is the run's own length.
    {"PacketsThenAPack",       join({transport(12), pack()}), 12 * 188},
};
// clang-format on

class MpegStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MpegStreamTest, LengthOfTheWalkedStream) {
    const auto& c = GetParam();
    auto device = RawDevice::amongNoise(c.bytes, 5, 64);
    RecordingHost host;
    MpegPsPlugin plugin(&RecordingHost::callback, host.user());
    auto r = device.examine(plugin, device.fileCluster());
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.size);
    ASSERT_EQ(host.calls.size(), c.size == 0 ? 0u : 1u);
    if (c.size != 0) {
        EXPECT_EQ(r.extension, "mpg");
        EXPECT_EQ(host.calls[0].type, 16u);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MpegStreamTest, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes `stream` at the start of scan index `cluster` of an image of raw units.
void putAt(Bytes& image, std::uint32_t cluster, const Bytes& stream) {
    std::copy(stream.begin(), stream.end(), image.begin() + std::size_t(cluster - 2) * 512);
}

TEST(MpegPsPluginTest, SkipsTheClustersOfTheStreamItHasJustMeasured) {
    // A stream of 3.5 clusters at scan index 100; streams of one cluster start at 104 and 105.
    const Bytes longStream = join({pack(), packet(0xE0, 1792 - 14 - 6 - 4), kEnd});
    ASSERT_EQ(longStream.size(), 1792u);
    const Bytes shortStream = join({pack(), packet(0xE0, 100), kEnd});
    Bytes bytes(200 * 512, 0);
    putAt(bytes, 100, longStream);
    putAt(bytes, 104, shortStream);
    putAt(bytes, 105, shortStream);
    auto device = RawDevice::exact(bytes);
    RecordingHost host;
    host.answer = false;  // the skip holds whether or not the host keeps the stream
    MpegPsPlugin plugin(&RecordingHost::callback, host.user());

    auto r = device.examine(plugin, 100);
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.size, 1792u);
    EXPECT_EQ(plugin.skipUntil(), 104u);
    for (std::uint32_t cluster = 101; cluster <= 104; ++cluster) {
        r = device.examine(plugin, cluster);
        EXPECT_TRUE(r.answer) << cluster;
        EXPECT_EQ(r.size, 0u) << cluster;
    }
    EXPECT_EQ(host.calls.size(), 1u);
    r = device.examine(plugin, 105);
    EXPECT_EQ(r.size, shortStream.size());
    EXPECT_EQ(plugin.skipUntil(), 106u);
}

TEST(MpegPsPluginTest, AClusterTwoPluginsAcceptIsCreditedToTheEarlierOne) {
    // A pack header whose first four data bytes read "free": MP4 (registry row 8) sees a 442-byte
    // box, the MPEG plug-in (row 12) a pack followed by the end code.
    ASSERT_TRUE(isRegistered("Mp4Plugin"));
    ASSERT_TRUE(isRegistered("MpegPsPlugin"));
    Bytes both = {0, 0, 1, 0xBA, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0};
    both.insert(both.end(), kEnd.begin(), kEnd.end());
    auto device = RawDevice::amongNoise(both);
    MpegPsPlugin alone(nullptr, 0);
    ASSERT_EQ(device.examine(alone, device.fileCluster()).size, 18u);
    DeepScan scan(device);
    auto here = scan.startingAt(device.fileCluster());
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(here[0].type, 9u);
    EXPECT_EQ(here[0].extension, "mp4");
    EXPECT_EQ(here[0].size, 0x1BAu);
}

}  // namespace
}  // namespace norvex

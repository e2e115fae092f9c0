#include "engine/plugins/png_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RawDevice;
using test::RecordingHost;

constexpr std::uint32_t kCluster = 12;
constexpr std::uint64_t kMaxLength = 100 * 1024 * 1024;

const Bytes kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk: length, type, data, CRC (left 0: nothing checks it).
Bytes chunk(std::string_view type, std::uint32_t length, const Bytes& data = {}) {
    Bytes out(8);
    test::putBe32(out, 0, length);
    std::copy(type.begin(), type.end(), out.begin() + 4);
    test::append(out, data);
    out.resize(out.size() + 4, 0);
    return out;
}

std::size_t find(const Bytes& bytes, std::string_view text) {
    return static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) -
                                    bytes.begin());
}

// The chain ends with IEND's CRC, which is the file's last byte: a found PNG is restored whole. (The
// RGB sample is the shared plug-in tests' sample.)
TEST(PngPluginTest, ThePaletteSampleIsFoundUpToTheEndOfIend) {
    const Bytes file = test::sample("png_palette.png");
    auto device = RawDevice::with(file, kCluster, 8192, test::noise(8192, 5));
    test::expectFoundWhole(&CreatePngPlugin, device, kCluster, file, {file.size(), "png", 18, 18});
    // IEND's length, type and CRC fields are the last 12 bytes counted.
    const Bytes restored = device.at(kCluster, file.size());
    const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), restored.end() - 12));
}

// The sample with one thing changed, and what follows it on the device.
struct ChainCase {
    const char* name;
    void (*edit)(Bytes& file);
    bool noiseAfter;  // otherwise zeros: empty chunks of type 00 00 00 00 all the way to the device's end
};

// Test names and failure messages show the case by its name.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const ChainCase kUnrecognised[] = {
    {"SignatureDamaged",   [](Bytes& f) { f[7] = 0x0B; }, false},
    {"FirstChunkNotIhdr",  [](Bytes& f) { f[15] = 'X'; }, false},
    {"IendRenamedZeros",   [](Bytes& f) { f[find(f, "IEND") + 3] = 'X'; }, false},
    {"IendRenamedNoise",   [](Bytes& f) { f[find(f, "IEND") + 3] = 'X'; }, true},
    // A later cluster overwritten: the chunk found there has an impossible length.
    {"SecondClusterOverwritten", [](Bytes& f) {
        const Bytes n = test::noise(f.size() - 512, 99);
        std::copy(n.begin(), n.end(), f.begin() + 512); }, false},
    {"ChunkLengthPastTheDevice", [](Bytes& f) { test::putBe32(f, 33, 0xFFFFFFF0); }, false},
};
// clang-format on

class PngChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(PngChainTest, ChainThatDoesNotReachIendIsNotRecognised) {
    const ChainCase& c = GetParam();
    Bytes file = test::sample("png_rgb.png");
    c.edit(file);
    auto device =
        RawDevice::with(file, kCluster, 256 * 1024,
                        c.noiseAfter ? std::optional<Bytes>(test::noise(256 * 1024, 3)) : std::nullopt);
    RecordingHost host;
    PngPlugin plugin(&RecordingHost::callback, host.user());
    const auto r = device.examine(plugin, kCluster);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, 0u);
    EXPECT_TRUE(host.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Edits, PngChainTest, ::testing::ValuesIn(kUnrecognised),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngPluginTest, IendMayEndExactlyAtTheWindowBound) {
    const Bytes file = test::sample("png_palette.png");  // 542 bytes: IEND ends 30 bytes into the 2nd cluster
    auto device = RawDevice::with(file, kCluster);
    PngPlugin plugin(nullptr, 0);
    // A bound 2 clusters after the start holds the file; a bound 1 cluster after it does not.
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster).size, file.size());
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster - 1).size, 0u);

    // The same file padded so that IEND ends exactly at the bound.
    Bytes padded(kSignature);
    Bytes ihdr(file.begin() + 8, file.begin() + 33);
    test::append(padded, ihdr);
    const std::uint32_t fill = 1024 - 33 - 12 - 12;
    test::append(padded, chunk("abCd", fill, Bytes(fill, 0x61)));
    test::append(padded, chunk("IEND", 0));
    ASSERT_EQ(padded.size(), 1024u);
    auto exact = RawDevice::with(padded, kCluster);
    EXPECT_EQ(exact.examine(plugin, kCluster, kCluster).size, 1024u);
}

// The chain may run to 100 MiB from the signature, and no further: one byte more and the file is not
// taken. The device is sparse: the long chunk's data reads as zeros.
TEST(PngPluginTest, ChainPassing100MiBIsNotRecognised) {
    const Bytes file = test::sample("png_rgb.png");
    const Bytes ihdr(file.begin() + 8, file.begin() + 33);
    for (std::uint64_t extra : {0u, 1u}) {
        const std::uint64_t dataLength = kMaxLength - 8 - ihdr.size() - 12 - 12 + extra;
        Bytes head(kSignature);
        test::append(head, ihdr);
        Bytes longChunk = chunk("zzzz", static_cast<std::uint32_t>(dataLength));
        longChunk.resize(8);
        test::append(head, longChunk);
        const std::uint64_t at = (kCluster - 2) * 512u;
        const std::uint64_t iendAt = at + head.size() + dataLength + 4;
        RawDevice device({{at, head}, {iendAt, chunk("IEND", 0)}}, iendAt + 4096);
        PngPlugin plugin(nullptr, 0);
        EXPECT_EQ(device.examine(plugin, kCluster).size, extra == 0 ? kMaxLength : 0u) << extra;
    }
}

}  // namespace
}  // namespace norvex

#include "engine/plugins/psd_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/built_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RawDevice;
using test::RecordingHost;

constexpr std::uint32_t kCluster = 6;

// ImageMagick's documents: the image data is the last section, so the measured length is the whole
// file, except for a bitmap-mode document: with 1 bit per pixel the raw image data counts no whole
// bytes, and the length stops after the compression field, short by the packed rows (30 rows of 40
// pixels, 5 bytes each). (The run-length sample is the shared plug-in tests' sample.)
struct FixtureCase {
    const char* file;
    std::size_t shortBy;
};

// Test names and failure messages show the case by its name.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

// clang-format off
const FixtureCase kFixtures[] = {
    {"psd_raw.psd",       0},
    {"psd_16bit_raw.psd", 0},
    {"psd_1bit_raw.psd",  150},
};
// clang-format on

class PsdFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Recorded and notified with the bitmap code, not the signature table's 19.
TEST_P(PsdFixtureTest, FoundAtItsClusterWithTheLengthOfItsSections) {
    const FixtureCase& c = GetParam();
    const Bytes file = test::sample(c.file);
    auto device = RawDevice::with(file, kCluster, 4096, test::noise(4096, 8));
    test::expectFoundWhole(&CreatePsdPlugin, device, kCluster, file,
                           {file.size() - c.shortBy, "psd", 17, 17});
}

INSTANTIATE_TEST_SUITE_P(Samples, PsdFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return "Sample" + std::to_string(info.index + 1); });

using Document = test::PsdDocument;

// Run-length data: one 2-byte count per row of every channel, then the rows (left out when the test
// needs a table that promises more than the device holds).
Document runLength(std::uint16_t channels, std::uint32_t height, std::uint16_t rowBytes, bool rows = true) {
    Document d;
    d.channels = channels;
    d.height = height;
    d.compression = 1;
    d.imageData.assign(std::size_t{channels} * height * 2, 0);
    for (std::size_t row = 0; row < std::size_t{channels} * height; ++row)
        test::putBe16(d.imageData, row * 2, rowBytes);
    if (rows)
        d.imageData.resize(d.imageData.size() + std::size_t{channels} * height * rowBytes, 0x33);
    return d;
}

enum class Outcome { Found, FoundShort, AnnouncedEmpty, NotRecognised };

struct DocumentCase {
    const char* name;
    Document document;
    Outcome outcome;
    std::uint64_t imageBytes = 0;  // for FoundShort: image bytes counted after the compression field
};

// Test names and failure messages show the case by its name.
void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

Document with(void (*edit)(Document&)) {
    Document d;
    edit(d);
    return d;
}

// clang-format off
const DocumentCase kDocuments[] = {
    // 8-bit RGB, 100 x 50, raw: the length ends 3 x 50 x 100 = 15,000 bytes after the compression field.
    {"Raw100x50",            Document{},                                                   Outcome::Found},
    {"Raw16Bit",             with([](Document& d) { d.depth = 16; d.imageData.resize(30000); }), Outcome::Found},
    {"RawDepth1",            with([](Document& d) { d.depth = 1; }),                       Outcome::FoundShort, 0},
    {"RawColourModeData",    with([](Document& d) { d.colourMode = Bytes(768, 1); }),      Outcome::Found},
    {"RunLength",            runLength(3, 50, 40),                                         Outcome::Found},
    {"RunLengthEmptyRows",   runLength(4, 20, 0),                                          Outcome::Found},
    // An empty resource section: its length is directly followed by the layer section's.
    {"EmptyResources",       with([](Document& d) { d.resourceLength = 0; }),              Outcome::Found},
    {"ResourcesNot8BIM",     with([](Document& d) { d.resourceSignature = "8BIX"; }),      Outcome::NotRecognised},
    {"NoLayerSection",       with([](Document& d) { d.layerLength = 0; }),                 Outcome::NotRecognised},
    {"LayerSectionLength3",  with([](Document& d) { d.layerLength = 3; }),                 Outcome::NotRecognised},
    {"ZipCompression",       with([](Document& d) { d.compression = 2; }),                 Outcome::AnnouncedEmpty},
    {"ZipPredictCompression",with([](Document& d) { d.compression = 3; }),                 Outcome::AnnouncedEmpty},
    {"Version2",             with([](Document& d) { d.version = 2; }),                     Outcome::NotRecognised},
    {"RawPastTheDevice",     with([](Document& d) { d.width = 100000; }),                  Outcome::NotRecognised},
    // (65535 / 8) x 65535 x (2^32 - 1)^2 bytes: the product does not fit 64 bits.
    {"RawSizeOverflows",     with([](Document& d) { d.depth = 65535; d.channels = 65535;
                                                     d.height = d.width = 0xFFFFFFFF; }),  Outcome::NotRecognised},
    // 2^48 row counts would take days to add up; they do not fit the device to begin with.
    {"RunLengthTableHuge",   with([](Document& d) { d.compression = 1; d.channels = 65535;
                                                     d.height = 0xFFFFFFFF; }),            Outcome::NotRecognised},
    {"RunLengthRowsPastTheDevice", runLength(3, 50, 0xFFFF, false),                         Outcome::NotRecognised},
};
// clang-format on

class PsdDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(PsdDocumentTest, SectionsDecideTheLength) {
    const DocumentCase& c = GetParam();
    const Bytes file = c.document.bytes();
    auto device = RawDevice::with(file, kCluster, 4096);
    RecordingHost host;
    PsdPlugin plugin(&RecordingHost::callback, host.user());

    const auto r = device.examine(plugin, kCluster);

    EXPECT_TRUE(r.answer);
    switch (c.outcome) {
        case Outcome::Found:
            EXPECT_EQ(r.size, file.size());
            EXPECT_EQ(r.extension, "psd");
            ASSERT_EQ(host.calls.size(), 1u);
            EXPECT_EQ(host.calls[0].size, file.size());
            break;
        case Outcome::FoundShort:
            EXPECT_EQ(r.size, c.document.head().size() + c.imageBytes);
            EXPECT_LT(r.size, file.size());
            ASSERT_EQ(host.calls.size(), 1u);
            break;
        case Outcome::AnnouncedEmpty:
            // The host hears of the document with no length and no extension; nothing is recorded.
            EXPECT_EQ(r.size, 0u);
            EXPECT_FALSE(r.extension.has_value());
            ASSERT_EQ(host.calls.size(), 1u);
            EXPECT_EQ(host.calls[0].size, 0u);
            EXPECT_FALSE(host.calls[0].extension.has_value());
            EXPECT_EQ(host.calls[0].type, 17u);
            break;
        case Outcome::NotRecognised:
            EXPECT_EQ(r.size, 0u);
            EXPECT_TRUE(host.calls.empty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, PsdDocumentTest, ::testing::ValuesIn(kDocuments),
                         [](const auto& info) { return std::string(info.param.name); });

// A resource section shorter than the signature it starts with is no section. Were its length taken
// anyway, the walk would step back into the signature and read "IM" and what follows as the next
// length; on a device large enough (sparse here) that would end in a document of made-up length.
TEST(PsdPluginTest, ResourceSectionShorterThanItsSignatureIsNotOne) {
    for (std::uint32_t length : {1u, 2u, 3u}) {
        Document d;
        d.resourceLength = length;
        const std::uint64_t at = (kCluster - 2) * 512u;
        RawDevice device({{at, d.bytes()}}, at + 0x50000000);
        PsdPlugin plugin(nullptr, 0);
        EXPECT_EQ(device.examine(plugin, kCluster).size, 0u) << length;
    }
}

TEST(PsdPluginTest, RawDataEnds15000BytesAfterTheCompressionField) {
    const Document d;
    auto device = RawDevice::with(d.bytes(), kCluster);
    PsdPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster).size, d.head().size() + 3 * 50 * 100);
}

// The host hears of a ZIP-compressed document without a length, and its answer is the plug-in's then
// too.
TEST(PsdPluginTest, HostAnswerIsThePluginsAnswerAlsoForAnUnmeasuredDocument) {
    Document d;
    d.compression = 2;
    auto device = RawDevice::with(d.bytes(), kCluster);
    RecordingHost host;
    host.answer = false;
    PsdPlugin plugin(&RecordingHost::callback, host.user());
    EXPECT_FALSE(device.examine(plugin, kCluster).answer);
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST(PsdPluginTest, ImageDataMayEndExactlyAtTheWindowBound) {
    Document d;
    const std::size_t room = 64 * test::kRawClusterSize;
    d.imageData.assign(room - d.head().size(), 0);
    d.width = static_cast<std::uint32_t>(d.imageData.size());
    d.height = 1;
    d.channels = 1;
    auto device = RawDevice::with(d.bytes(), kCluster);
    PsdPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 62).size, room);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 61).size, 0u);
}

}  // namespace
}  // namespace norvex

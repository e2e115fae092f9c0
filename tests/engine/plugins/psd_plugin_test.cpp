#include "engine/plugins/psd_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_examine_harness.h"

namespace norvex {
namespace {

namespace harness = test::plugin_harness;

using harness::Bytes;
using harness::RawDevice;
using harness::RecordingHost;

constexpr std::uint32_t kCluster = 6;

// ImageMagick's documents: the image data is the last section, so the measured length is the whole
// file, except for a bitmap-mode document: with 1 bit per pixel the raw image data counts no whole
// bytes, and the length stops after the compression field, short by the packed rows (30 rows of 40
// pixels, 5 bytes each).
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
    {"psd_rle.psd",       0},
    {"psd_raw.psd",       0},
    {"psd_16bit_raw.psd", 0},
    {"psd_1bit_raw.psd",  150},
};
// clang-format on

class PsdFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PsdFixtureTest, FoundAtItsClusterWithTheLengthOfItsSections) {
    const FixtureCase& c = GetParam();
    const Bytes file = harness::sample(c.file);
    auto device = RawDevice::with(file, kCluster, 4096, harness::noise(4096, 8));
    RecordingHost host;
    PsdPlugin plugin(&RecordingHost::callback, host.user());

    const auto r = device.examine(plugin, kCluster);

    EXPECT_TRUE(r.answer);
    EXPECT_EQ(plugin.GetTypeCode(), 17);  // the bitmap code, not the signature table's 19
    EXPECT_EQ(r.size, file.size() - c.shortBy);
    EXPECT_EQ(r.extension, "psd");
    EXPECT_EQ(r.startCluster, kCluster);
    ASSERT_EQ(host.calls.size(), 1u);
    const auto& n = host.calls[0];
    EXPECT_FALSE(n.imageGiven);
    EXPECT_EQ(n.extension, "psd");
    EXPECT_EQ(n.type, 17u);
    EXPECT_EQ(n.size, r.size);
    EXPECT_EQ(n.foundCount, harness::kFoundBefore);
    EXPECT_EQ(n.cluster, kCluster);
    EXPECT_EQ(n.limit, device.limit());
    EXPECT_EQ(device.at(kCluster, r.size), Bytes(file.begin(), file.begin() + static_cast<long>(r.size)));
}

INSTANTIATE_TEST_SUITE_P(Samples, PsdFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return "Sample" + std::to_string(info.index); });

// A document built section by section.
struct Document {
    std::uint16_t version = 1;
    std::uint16_t channels = 3;
    std::uint32_t height = 50;
    std::uint32_t width = 100;
    std::uint16_t depth = 8;
    Bytes colourMode = {};
    std::uint32_t resourceLength = 12;
    const char* resourceSignature = "8BIM";
    std::uint32_t layerLength = 4;
    std::uint16_t compression = 0;
    Bytes imageData = Bytes(15000, 0x5A);  // 100 x 50, 3 channels of 8 bits

    // Everything up to the image data, which follows last.
    Bytes head() const {
        Bytes b(26, 0);
        std::copy_n("8BPS", 4, b.begin());
        harness::putBe16(b, 4, version);
        harness::putBe16(b, 12, channels);
        harness::putBe32(b, 14, height);
        harness::putBe32(b, 18, width);
        harness::putBe16(b, 22, depth);
        harness::putBe16(b, 24, 3);  // RGB
        Bytes field(4);
        harness::putBe32(field, 0, static_cast<std::uint32_t>(colourMode.size()));
        harness::append(b, field);
        harness::append(b, colourMode);
        harness::putBe32(field, 0, resourceLength);
        harness::append(b, field);
        if (resourceLength != 0) {
            harness::append(b, std::string_view(resourceSignature, 4));
            b.resize(b.size() + resourceLength - std::min<std::uint32_t>(resourceLength, 4), 0);
        }
        harness::putBe32(field, 0, layerLength);
        harness::append(b, field);
        b.resize(b.size() + layerLength, 0);
        Bytes method(2);
        harness::putBe16(method, 0, compression);
        harness::append(b, method);
        return b;
    }
    Bytes bytes() const {
        Bytes b = head();
        harness::append(b, imageData);
        return b;
    }
};

// Run-length data: one 2-byte count per row of every channel, then the rows (left out when the test
// needs a table that promises more than the device holds).
Document runLength(std::uint16_t channels, std::uint32_t height, std::uint16_t rowBytes, bool rows = true) {
    Document d;
    d.channels = channels;
    d.height = height;
    d.compression = 1;
    d.imageData.assign(std::size_t{channels} * height * 2, 0);
    for (std::size_t row = 0; row < std::size_t{channels} * height; ++row)
        harness::putBe16(d.imageData, row * 2, rowBytes);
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

TEST(PsdPluginTest, HostAnswerIsThePluginsAnswerAlsoForAnUnmeasuredDocument) {
    for (std::uint16_t compression : {0, 2}) {
        Document d;
        d.compression = compression;
        auto device = RawDevice::with(d.bytes(), kCluster);
        RecordingHost host;
        host.answer = false;
        PsdPlugin plugin(&RecordingHost::callback, host.user());
        EXPECT_FALSE(device.examine(plugin, kCluster).answer) << compression;
        EXPECT_EQ(host.calls.size(), 1u);
    }
}

TEST(PsdPluginTest, FewerThan26BytesInTheBufferAreNotEnough) {
    const Bytes file = Document{}.bytes();
    auto device = RawDevice::with(file, kCluster);
    PsdPlugin plugin(nullptr, 0);
    for (std::size_t available : {25u, 26u}) {
        const Bytes buffer(file.begin(), file.begin() + static_cast<long>(available));
        EXPECT_EQ(device.examineWith(plugin, buffer, kCluster, device.limit()).size,
                  available == 26 ? file.size() : 0u);
    }
}

TEST(PsdPluginTest, ImageDataMayEndExactlyAtTheWindowBound) {
    Document d;
    const std::size_t room = 64 * harness::kRawClusterSize;
    d.imageData.assign(room - d.head().size(), 0);
    d.width = static_cast<std::uint32_t>(d.imageData.size());
    d.height = 1;
    d.channels = 1;
    auto device = RawDevice::with(d.bytes(), kCluster);
    PsdPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 62).size, room);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 61).size, 0u);
}

TEST(PsdPluginScan, RecordedWithTheBitmapTypeCode) {
    if (!harness::registered("PsdPlugin"))
        GTEST_SKIP() << "the registry has no row for PsdPlugin yet";
    const Bytes file = harness::sample("psd_rle.psd");
    RawDevice device({{5 * 512, file}}, 64 * 1024);
    RecordingHost host;
    const auto found = harness::ofType(harness::scanAndRestore(device.path(), host), 17);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].extension, "psd");
    EXPECT_EQ(found[0].size, file.size());
    EXPECT_EQ(found[0].restored, file);
    const auto calls = harness::ofType(host.calls, 17);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cluster, 7u);
    EXPECT_EQ(calls[0].extension, "psd");
}

}  // namespace
}  // namespace norvex

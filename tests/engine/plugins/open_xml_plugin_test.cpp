#include "engine/plugins/open_xml_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"
#include "tests/engine/plugins/zip_test_archive.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RawDevice;
using test::RecordingHost;
using test::ZipMember;

constexpr std::uint32_t kCluster = 8;

// The ZIP walk covers the whole archive, so each of these is restored whole. (The Word document is
// the sample of the shared plug-in tests.)
struct FixtureCase {
    const char* file;
    const char* extension;
};

// Test names and failure messages show the case by its name.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

// clang-format off
const FixtureCase kFixtures[] = {
    {"xlsx_minimal.xlsx",   "xlsx"},
    {"pptx_main_part.pptx", "pptx"},
    {"zip_comment.zip",     "zip"},
    {"zip_streamed.zip",    "zip"},
};
// clang-format on

class OpenXmlFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Recorded with the plug-in's type code 6; the host hears of it with the ZIP family's 4.
TEST_P(OpenXmlFixtureTest, ReportedWithTheExtensionOfItsMainPart) {
    const FixtureCase& c = GetParam();
    const Bytes file = test::sample(c.file);
    auto device = RawDevice::with(file, kCluster, 4096, test::noise(4096, 2));
    test::expectFoundWhole(&CreateOpenXmlPlugin, device, kCluster, file, {file.size(), c.extension, 6, 4});
}

INSTANTIATE_TEST_SUITE_P(Samples, OpenXmlFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return "Sample" + std::to_string(info.index + 1); });

// Member names against the main parts: byte for byte, with exactly the part's length.
struct NameCase {
    const char* name;
    std::vector<std::string> members;
    const char* extension;
};

// Test names and failure messages show the case by its name.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const NameCase kNames[] = {
    {"Document",           {"word/document.xml"},                   "docx"},
    {"Workbook",           {"xl/workbook.xml"},                     "xlsx"},
    {"Presentation",       {"ppt/presentation.xml"},                "pptx"},
    {"MainPartSecond",     {"[Content_Types].xml", "word/document.xml"}, "docx"},
    {"LastMainPartWins",   {"xl/workbook.xml", "word/document.xml"}, "docx"},
    {"UpperCase",          {"Word/document.xml"},                   "zip"},
    {"Longer",             {"word/document.xml.rels"},              "zip"},
    {"LeadingSlash",       {"/word/document.xml"},                  "zip"},
    {"SameLengthOtherName",{"word/documentXxml"},                   "zip"},
    {"Backslashes",        {"xl\\workbook.xml"},                    "zip"},
    {"NoMainPart",         {"mimetype", "content.xml"},             "zip"},
};
// clang-format on

class OpenXmlNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(OpenXmlNameTest, MainPartDecidesTheExtension) {
    const NameCase& c = GetParam();
    std::vector<ZipMember> members;
    for (const auto& name : c.members)
        members.push_back({name, Bytes(40, 'x')});
    const Bytes archive = test::buildZip(members);
    auto device = RawDevice::with(archive, kCluster);
    RecordingHost host;
    OpenXmlPlugin plugin(&RecordingHost::callback, host.user());
    const auto r = device.examine(plugin, kCluster);
    EXPECT_EQ(r.size, archive.size());
    EXPECT_EQ(r.extension, c.extension);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].extension, c.extension);
    EXPECT_EQ(host.calls[0].type, 4u);
}

INSTANTIATE_TEST_SUITE_P(Names, OpenXmlNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// The override belongs to one archive: neither a document found before nor a broken one carries over.
TEST(OpenXmlPluginTest, OverrideDoesNotCarryToTheNextArchive) {
    test::ZipLayout noEnd;
    noEnd.withEnd = false;
    const Bytes brokenDocument = test::buildZip({{"word/document.xml", Bytes(10, 'd')}}, noEnd);
    const Bytes document = test::buildZip({{"word/document.xml", Bytes(10, 'd')}});
    const Bytes plain = test::buildZip({{"notes.txt", Bytes(10, 'n')}});
    const std::uint32_t plainCluster = kCluster + 4;
    const std::uint32_t brokenCluster = kCluster + 8;
    RawDevice device({{(kCluster - 2) * 512u, document},
                      {(plainCluster - 2) * 512u, plain},
                      {(brokenCluster - 2) * 512u, brokenDocument}},
                     64 * 512);
    RecordingHost host;
    OpenXmlPlugin plugin(&RecordingHost::callback, host.user());
    EXPECT_EQ(device.examine(plugin, kCluster).extension, "docx");
    EXPECT_EQ(device.examine(plugin, plainCluster).extension, "zip");
    EXPECT_EQ(device.examine(plugin, brokenCluster).size, 0u);
    EXPECT_EQ(device.examine(plugin, plainCluster).extension, "zip");
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[2].extension, "zip");
}

// Through the driver, a document and a plain archive: notified with the ZIP family's type 4, recorded
// with the plug-in's 6.
TEST(OpenXmlPluginScan, NotifiedWithType4AndRecordedWithType6) {
    ASSERT_TRUE(test::isRegistered("OpenXmlPlugin"));
    const Bytes document = test::sample("docx_minimal.docx");
    const Bytes archive = test::sample("zip_comment.zip");
    RawDevice device({{5 * 512, document}, {20 * 512, archive}}, 128 * 1024);
    test::DeepScan scan(device);
    const auto found = scan.ofType(6);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].extension, "docx");
    EXPECT_EQ(found[0].startCluster, 7u);
    EXPECT_EQ(found[0].size, document.size());
    EXPECT_EQ(scan.restore(found[0].index), document);
    EXPECT_EQ(found[1].extension, "zip");
    EXPECT_EQ(found[1].startCluster, 22u);
    EXPECT_EQ(found[1].size, archive.size());
    EXPECT_EQ(scan.restore(found[1].index), archive);
    const auto calls = scan.host().ofType(4);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cluster, 7u);
    EXPECT_EQ(calls[0].extension, "docx");
    EXPECT_EQ(calls[1].cluster, 22u);
    EXPECT_EQ(calls[1].extension, "zip");
    EXPECT_TRUE(scan.host().ofType(6).empty());
}

}  // namespace
}  // namespace norvex

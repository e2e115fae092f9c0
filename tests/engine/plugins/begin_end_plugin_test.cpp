#include "engine/plugins/begin_end_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using namespace test;

// The length runs from the begin marker to the end of the first matching end marker: the page and the
// RTF document end with their marker, and an XML file is reported as its declaration alone. (The PDF,
// whose line break after "%%EOF" is left out, is the sample of the shared plug-in tests.)
struct MarkedSample {
    const char* file;
    const char* extension;
    std::int32_t type;
};

void PrintTo(const MarkedSample& c, std::ostream* os) {
    *os << c.file;
}

class BeginEngDeepScanTest : public ::testing::TestWithParam<MarkedSample> {};

TEST_P(BeginEngDeepScanTest, FindsTheSampleFromItsBeginToItsEndMarker) {
    const MarkedSample& c = GetParam();
    ASSERT_TRUE(isRegistered("BeginEngPlugin"));
    const Bytes file = sample(c.file);
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    expectFoundByScan(device, scan, file,
                      {file.size(), c.extension, c.type, static_cast<std::uint32_t>(c.type)});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Samples, BeginEngDeepScanTest, ::testing::Values(
    MarkedSample{"document.html",  "html", 13},
    MarkedSample{"document.rtf",   "rtf",  14},
    MarkedSample{"mpeg_video.m2v", "mpg",  16}));
// clang-format on

TEST(BeginEngPluginTest, AnXmlFileIsReportedWithItsDeclarationOnly) {
    ASSERT_TRUE(isRegistered("BeginEngPlugin"));
    const auto file = sample("document.fodt");
    const std::string text(file.begin(), file.end());
    const auto declarationEnd = text.find("?>") + 2;
    ASSERT_EQ(text.compare(0, 6, "<?xml "), 0);
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    expectFoundByScan(device, scan, file, {declarationEnd, "xml", 15, 15});
}

TEST(BeginEngPluginTest, AMultiClusterFileIsReportedFromItsBeginClusterWhenItsEndTurnsUp) {
    ASSERT_TRUE(isRegistered("BeginEngPlugin"));
    const auto file = sample("document.pdf");
    ASSERT_GT(file.size(), 10u * 512);
    auto device = RawDevice::amongNoise(file);
    DeepScan scan(device);
    // The notification carries the begin cluster, and the found count of the cluster holding the
    // end: every file recorded before it, not only those before the begin cluster.
    const auto here = scan.startingAt(device.fileCluster());
    ASSERT_EQ(here.size(), 1u);
    int pdfNotifications = 0;
    for (const auto& n : scan.notifications()) {
        if (n.extension == "pdf") {
            ++pdfNotifications;
            EXPECT_EQ(n.cluster, device.fileCluster());
            EXPECT_EQ(n.type, 12u);
            EXPECT_EQ(n.foundCount, here[0].index);
        }
    }
    EXPECT_EQ(pdfNotifications, 1);
}

// Clusters of 512 bytes made of text, filled up with spaces.
class TextImage {
public:
    void put(std::uint32_t cluster, std::size_t offset, const std::string& text) {
        const std::size_t at = std::size_t(cluster - 2) * 512 + offset;
        if (Bytes.size() < at + text.size())
            Bytes.resize((at + text.size() + 511) / 512 * 512, ' ');
        std::memcpy(Bytes.data() + at, text.data(), text.size());
    }
    std::vector<unsigned char> bytes(std::uint32_t clusters) const {
        auto out = Bytes;
        out.resize(std::size_t(clusters) * 512, ' ');
        return out;
    }

private:
    std::vector<unsigned char> Bytes;
};

struct Found {
    std::uint32_t atCluster;  // where the plug-in reported it
    std::uint32_t startCluster;
    std::string extension;
    std::uint64_t size;
    std::int32_t type;
};

// Offers every cluster from 2 on, in order, as the scan does, and lists what was reported.
std::vector<Found> scanEach(const std::vector<unsigned char>& bytes, RecordingHost* host = nullptr) {
    auto device = RawDevice::exact(bytes);
    BeginEngPlugin plugin(host != nullptr ? &RecordingHost::callback : nullptr,
                          host != nullptr ? host->user() : 0);
    std::vector<Found> found;
    for (const ExamineResult& r : device.examineEach(plugin, 2)) {
        EXPECT_TRUE(r.answer);
        if (r.size != 0)
            found.push_back(
                {r.cluster, r.startCluster, r.extension.value_or("(null)"), r.size, plugin.GetTypeCode()});
    }
    return found;
}

struct MarkerCase {
    const char* name;
    std::string begin;  // written at the start of cluster 3
    std::uint32_t endCluster;
    std::size_t endOffset;  // the end marker may run into the next cluster
    std::string end;
    const char* extension;  // null: nothing is found
    std::int32_t type;
};

std::ostream& operator<<(std::ostream& out, const MarkerCase& c) {
    return out << c.name;
}

// clang-format off
const MarkerCase kMarkers[] = {
    {"PdfInOneCluster",        "%PDF-1.4\n",                3, 100, "%%EOF",   "pdf",  12},
    {"PdfOverClusters",        "%PDF-1.7\n",               12, 300, "%%EOF",   "pdf",  12},
    // The end marker split over two clusters is found through the carried bytes, at every split.
    {"PdfEndSplit1",           "%PDF-1.4\n",                5, 511, "%%EOF",   "pdf",  12},
    {"PdfEndSplit2",           "%PDF-1.4\n",                5, 510, "%%EOF",   "pdf",  12},
    {"PdfEndSplit3",           "%PDF-1.4\n",                5, 509, "%%EOF",   "pdf",  12},
    {"PdfEndSplit4",           "%PDF-1.4\n",                5, 508, "%%EOF",   "pdf",  12},
    {"HtmlEndSplit4And3",      "<!DOCTYPE html>\n",         6, 508, "</html>", "html", 13},
    {"HtmlWithByteOrderMark",  "\xEF\xBB\xBF<!DOCTYPE html>",  4, 20, "</html>", "html", 13},
    {"HtmlTag",                "<html>\n",                  4, 20, "</html>", "html", 13},
    {"HtmlWithNamespace",      "<html xmlns:o=\"x\">",      4, 20, "</html>", "html", 13},
    {"HtmlInCapitals",         "<HTML>\n",                  4, 20, "</HTML>", "html", 13},
    {"DoctypeInCapitals",      "<!doctype HTML>",           4, 20, "</Html>", "html", 13},
    {"MpegVideo",              std::string("\0\0\1\xB3", 4), 4, 509, std::string("\0\0\1\xB7", 4), "mpg", 16},
    // Compared exactly: a PDF marker in other case is no marker.
    {"PdfInLowerCase",         "%pdf-1.4\n",                3, 100, "%%EOF",   nullptr, 0},
    {"PdfEndInLowerCase",      "%PDF-1.4\n",                3, 100, "%%eof",   nullptr, 0},
    {"NotAPdfVersion",         "%PDF-2.0\n",                3, 100, "%%EOF",   nullptr, 0},
};
// clang-format on

class BeginEngMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(BeginEngMarkerTest, LengthRunsToTheEndOfTheEndMarker) {
    const auto& c = GetParam();
    TextImage text;
    text.put(3, 0, c.begin);
    text.put(c.endCluster, c.endOffset, c.end);
    RecordingHost host;
    auto found = scanEach(text.bytes(20), &host);
    if (c.extension == nullptr) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    const std::uint64_t endByte = std::uint64_t(c.endCluster - 3) * 512 + c.endOffset + c.end.size();
    EXPECT_EQ(found[0].size, endByte);
    EXPECT_EQ(found[0].startCluster, 3u);
    EXPECT_EQ(found[0].atCluster, 3 + (endByte - 1) / 512);  // the cluster holding the marker's last byte
    EXPECT_EQ(found[0].extension, c.extension);
    EXPECT_EQ(found[0].type, c.type);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].cluster, 3u);
    EXPECT_EQ(host.calls[0].type, static_cast<std::uint32_t>(c.type));
    EXPECT_EQ(host.calls[0].size, endByte);
}

INSTANTIATE_TEST_SUITE_P(Markers, BeginEngMarkerTest, ::testing::ValuesIn(kMarkers),
                         [](const auto& info) { return std::string(info.param.name); });

struct NestingCase {
    const char* name;
    std::string text;    // from the start of cluster 3
    std::uint64_t size;  // 0: nothing found
    const char* extension;
};

std::ostream& operator<<(std::ostream& out, const NestingCase& c) {
    return out << c.name;
}

// clang-format off
const NestingCase kNesting[] = {
    {"RtfFlat",          "{\\rtf1\\ansi hello}", 18, "rtf"},
    {"RtfNestedGroups",  "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}{\\f1 B;}}{\\b bold}}   trailing } text", 47, "rtf"},
    {"RtfUnclosed",      "{\\rtf1\\ansi{\\b bold}", 0, nullptr},
    {"XmlDeclaration",   "<?xml version=\"1.0\"?>\n<root><a/></root>", 21, "xml"},
    {"XmlInCapitals",    "<?XML version=\"1.0\"?>", 21, "xml"},
    // A "<" inside the declaration goes one level deeper before its ">" comes.
    {"XmlNestedAngle",   "<?xml a=\"<\"?> x > y", 17, "xml"},
};
// clang-format on

class BeginEngNestingTest : public ::testing::TestWithParam<NestingCase> {};

TEST_P(BeginEngNestingTest, EndsWhereTheOpeningLevelIsReachedAgain) {
    const auto& c = GetParam();
    TextImage text;
    text.put(3, 0, c.text);
    auto found = scanEach(text.bytes(8));
    if (c.extension == nullptr) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, c.size);
    EXPECT_EQ(found[0].extension, c.extension);
}

INSTANTIATE_TEST_SUITE_P(Nesting, BeginEngNestingTest, ::testing::ValuesIn(kNesting),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BeginEngPluginTest, ALaterBeginMarkerRestartsTheMatch) {
    TextImage text;
    text.put(3, 0, "%PDF-1.4\nfirst");
    text.put(6, 0, "%PDF-1.5\nsecond");
    text.put(8, 10, "%%EOF");
    auto found = scanEach(text.bytes(12));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].startCluster, 6u);
    EXPECT_EQ(found[0].size, 2u * 512 + 15);
}

TEST(BeginEngPluginTest, OnlyTheFirstEndMarkerCounts) {
    TextImage text;
    text.put(3, 0, "%PDF-1.4\n");
    text.put(4, 0, "%%EOF\nupdate\n%%EOF");
    auto found = scanEach(text.bytes(8));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, 512u + 5);
}

TEST(BeginEngPluginTest, AFileReportedInAClusterHidesOtherEndMarkersThere) {
    // A PDF opens at 3 and a page at 4; cluster 6 holds both end markers. The PDF's row comes first
    // and reports; the page's end in that cluster is never seen, so the page runs on to cluster 9.
    TextImage text;
    text.put(3, 0, "%PDF-1.4\n");
    text.put(4, 0, "<html>\n");
    text.put(6, 0, "</html> %%EOF");
    text.put(9, 0, "</html>");
    auto found = scanEach(text.bytes(12));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].extension, "pdf");
    EXPECT_EQ(found[0].atCluster, 6u);
    EXPECT_EQ(found[0].size, 3u * 512 + 13);
    EXPECT_EQ(found[1].extension, "html");
    EXPECT_EQ(found[1].atCluster, 9u);
    EXPECT_EQ(found[1].startCluster, 4u);
    EXPECT_EQ(found[1].size, 5u * 512 + 7);
    EXPECT_EQ(found[1].type, 13);
}

TEST(BeginEngPluginTest, TheTypeCodeIsThatOfTheLastCompletedMatch) {
    BeginEngPlugin plugin(nullptr, 0);
    EXPECT_EQ(plugin.GetTypeCode(), 0);
    TextImage text;
    text.put(3, 0, "{\\rtf1\\ a}");
    text.put(4, 0, "<html> </html>");
    auto device = RawDevice::exact(text.bytes(4));
    device.examine(plugin, 3);
    EXPECT_EQ(plugin.GetTypeCode(), 14);
    device.examine(plugin, 4);
    EXPECT_EQ(plugin.GetTypeCode(), 13);
    device.examine(plugin, 5);  // nothing here: the code stays
    EXPECT_EQ(plugin.GetTypeCode(), 13);
}

// Clusters far apart on a sparse device of 2 GiB: the plug-in reads no data through the reader, only
// where the examined cluster lies.
class FarClusters {
public:
    FarClusters() : Device({}, std::uint64_t{1} << 31, 4096) {}
    std::uint64_t examine(BeginEngPlugin& plugin, std::uint32_t cluster, const std::string& text) {
        Bytes data(512, ' ');
        std::memcpy(data.data(), text.data(), text.size());
        return Device.examineWith(plugin, data, cluster, Device.limit(), kReaderParked, 0).size;
    }

private:
    RawDevice Device;
};

struct AbandonCase {
    const char* name;
    std::uint32_t endCluster;  // the begin marker is at scan index 10
    bool found;
};

std::ostream& operator<<(std::ostream& out, const AbandonCase& c) {
    return out << c.name;
}

constexpr std::uint32_t kUnitsIn200MiB = 209715200 / 512;

// clang-format off
const AbandonCase kAbandon[] = {
    {"EndAt200MiB",          10 + kUnitsIn200MiB,     true},
    {"EndOneClusterLater",   10 + kUnitsIn200MiB + 1, false},
};
// clang-format on

class BeginEngAbandonTest : public ::testing::TestWithParam<AbandonCase> {};

TEST_P(BeginEngAbandonTest, AMatchIsGivenUpBeyond200MiB) {
    const auto& c = GetParam();
    FarClusters device;
    BeginEngPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, 10, "%PDF-1.4\n"), 0u);
    EXPECT_EQ(device.examine(plugin, 1000, "middle"), 0u);
    const std::uint64_t size = device.examine(plugin, c.endCluster, "%%EOF");
    if (c.found) {
        EXPECT_EQ(size, std::uint64_t{209715200} + 5);
    } else {
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(plugin.states()[0].StartPosition, -1);
        // Given up for good: the next end marker finds nothing either.
        EXPECT_EQ(device.examine(plugin, c.endCluster + 1, "%%EOF"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, BeginEngAbandonTest, ::testing::ValuesIn(kAbandon),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex

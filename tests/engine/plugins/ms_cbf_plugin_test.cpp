#include "engine/plugins/ms_cbf_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/engine/plugins/plugin_scan_support.h"

namespace norvex {
namespace {

using namespace test;

// The allocation table of LibreOffice's workbook ends with its last sector: the length is the file's.
TEST(MsCbfPluginTest, FindsTheWorkbookWhole) {
    expectDeepScanFinds({"workbook.xls", "MsCbfPlugin", "xls", 7, LengthRule::WholeFile, 0});
}

TEST(MsCbfPluginTest, TheDocumentWhoseWordStreamIsInTheSecondDirectorySectorIsNotFound) {
    // LibreOffice's document lists Root Entry, CompObj, Ole and 1Table in its first directory sector;
    // WordDocument and the summary information come after it.
    RawImage image(sample("document.doc"));
    ClusterProbe probe(image);
    MsCbfPlugin plugin(nullptr, 0);
    EXPECT_EQ(probe.examine(plugin, image.fileCluster()).size, 0u);
}

struct Entry {
    std::string name;     // stored as UTF-16LE with its NUL
    std::uint32_t start;  // first sector of the stream
};

// A compound file built field by field. Sector 0 holds the allocation table, sector 1 the first
// directory sector, sector 2 the second, sector 3 the summary-information stream; the file has
// lastUsed + 2 sectors in all, counting the header.
struct CompoundFile {
    std::uint16_t major = 3;
    std::uint32_t lastUsed = 6;      // last allocation-table entry that is not free
    std::uint32_t tableSectors = 1;  // header field: number of allocation-table sectors
    std::uint32_t firstDirectory = 1;
    std::vector<Entry> first = {{"Root Entry", 0xFFFFFFFE}};
    std::vector<Entry> second;
    std::string application;       // empty: no summary information
    std::uint32_t valueType = 30;  // 8-bit string
    std::uint32_t propertyCount = 2;

    std::uint32_t sectorSize() const { return major == 4 ? 4096 : 512; }

    std::vector<unsigned char> bytes() const {
        const std::uint32_t ss = sectorSize();
        std::vector<unsigned char> out(std::size_t(lastUsed + 2) * ss, 0);
        auto put16 = [&](std::size_t at, std::uint16_t v) {
            out[at] = v & 0xFF;
            out[at + 1] = v >> 8;
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = (v >> (8 * i)) & 0xFF;
        };
        auto sector = [&](std::uint32_t n) { return std::size_t(n + 1) * ss; };

        const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::memcpy(out.data(), signature, 8);  // 0: signature
        put16(24, 0x3E);                        // 24: minor version
        put16(26, major);                       // 26: major version
        put16(28, 0xFFFE);                      // 28: byte order
        put16(30, major == 4 ? 12 : 9);         // 30: sector shift
        put16(32, 6);                           // 32: mini sector shift
        put32(44, tableSectors);                // 44: allocation-table sectors
        put32(48, firstDirectory);              // 48: first directory sector
        put32(56, 4096);                        // 56: mini stream cutoff
        put32(60, 0xFFFFFFFE);                  // 60: first mini allocation-table sector: none
        put32(68, 0xFFFFFFFE);                  // 68: first double-indirect sector: none
        put32(76, 0);                           // 76: first allocation-table sector
        for (std::size_t at = 80; at < 512; at += 4)
            put32(at, 0xFFFFFFFF);

        // The allocation table: entries up to lastUsed in use, the rest of the sector free.
        for (std::uint32_t i = 0; i < ss / 4; ++i) {
            std::uint32_t value = i == 0 ? 0xFFFFFFFD : (i <= lastUsed ? 0xFFFFFFFE : 0xFFFFFFFF);
            put32(sector(0) + 4 * i, value);
        }
        auto directory = [&](std::uint32_t n, const std::vector<Entry>& entries) {
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const std::size_t at = sector(n) + 128 * k;
                for (std::size_t c = 0; c < entries[k].name.size(); ++c)
                    out[at + 2 * c] = entries[k].name[c];
                const auto nameBytes = static_cast<std::uint16_t>(2 * (entries[k].name.size() + 1));
                put16(at + 64, nameBytes);                // 64: name length in bytes, NUL included
                out[at + 66] = k == 0 && n == 1 ? 5 : 2;  // 66: root storage or stream
                put32(at + 116, entries[k].start);        // 116: first sector
                put32(at + 120, 4096);                    // 120: stream size
            }
        };
        directory(1, first);
        directory(2, second);

        if (!application.empty()) {
            // clang-format off
            const std::size_t stream = sector(3);
            put16(stream, 0xFFFE);            // 0: byte order
            put32(stream + 24, 1);            // 24: one property set
            put32(stream + 44, 48);           // 28: its format identifier; 44: its offset
            const std::size_t set = stream + 48;
            put32(set, 200);                  // 0: set size
            put32(set + 4, propertyCount);    // 4: property count
            put32(set + 8, 1);                // pair 1: code page ...
            put32(set + 12, 24);              // ... at 24
            put32(set + 16, 18);              // pair 2: application name ...
            put32(set + 20, 32);              // ... at 32
            put32(set + 24, 2);               // code page: a 16-bit integer ...
            put16(set + 28, 1252);            // ... 1252
            put32(set + 32, valueType);       // application name: value type,
            put32(set + 36, static_cast<std::uint32_t>(application.size() + 1));  // length, text
            // clang-format on
            std::memcpy(out.data() + set + 40, application.data(), application.size());
        }
        return out;
    }
};

CompoundFile withEntries(std::vector<Entry> first, std::vector<Entry> second = {}) {
    CompoundFile file;
    file.first.insert(file.first.end(), first.begin(), first.end());
    file.second = std::move(second);
    return file;
}

CompoundFile withApplication(std::string name) {
    CompoundFile file = withEntries({{"\x05SummaryInformation", 3}, {"WordDocument", 4}});
    file.application = std::move(name);
    return file;
}

struct DocumentCase {
    const char* name;
    CompoundFile file;
    const char* extension;  // null: not recognised
    std::uint64_t size;
};

std::ostream& operator<<(std::ostream& out, const DocumentCase& c) {
    return out << c.name;
}

CompoundFile version(std::uint16_t major, std::uint32_t lastUsed) {
    CompoundFile file = withEntries({{"Workbook", 4}});
    file.major = major;
    file.lastUsed = lastUsed;
    return file;
}

CompoundFile changed(CompoundFile file, void (*change)(CompoundFile&)) {
    change(file);
    return file;
}

// clang-format off
const DocumentCase kDocuments[] = {
    {"WordDocument",           withEntries({{"WordDocument", 4}}),            "doc", 8 * 512},
    {"Workbook",               withEntries({{"Workbook", 4}}),                "xls", 8 * 512},
    {"Pictures",               withEntries({{"Pictures", 4}}),                "ppt", 8 * 512},
    {"NameAfterOtherStreams",  withEntries({{"1Table", 4}, {"Workbook", 5}}), "xls", 8 * 512},
    // Only the first directory sector is looked at.
    {"NameInTheSecondSector",  withEntries({{"1Table", 4}, {"Data", 5}, {"Ole", 6}},
                                           {{"WordDocument", 4}}),            nullptr, 0},
    {"NoKnownName",            withEntries({{"Contents", 4}}),                nullptr, 0},
    // A name must match with its terminating NUL.
    {"LongerName",             withEntries({{"WorkbookX", 4}}),               nullptr, 0},
    // 4096-byte sectors, free entries after sector 3: the file ends after it.
    {"Version4",               version(4, 3),                                 "xls", 5 * 4096},
    {"Version5",               version(5, 3),                                 "xls", 5 * 512},
    {"Version6",               version(6, 3),                                 nullptr, 0},
    // The application name decides when the summary information comes first.
    {"MicrosoftOfficeWord",    withApplication("Microsoft Office Word"),      "doc", 8 * 512},
    {"MicrosoftExcel",         withApplication("Microsoft Excel"),            "xls", 8 * 512},
    {"WordAndExcel",           withApplication("Microsoft Word and Excel"),   "xls", 8 * 512},
    {"MicrosoftPowerPoint",    withApplication("Microsoft Office PowerPoint"), "ppt", 8 * 512},
    {"OnlyMicrosoft",          withApplication("Microsoft Works"),            nullptr, 0},
    // Without "Microsoft" there is no result, and the WordDocument entry after it is not reached.
    {"OtherApplication",       withApplication("LibreOffice Word"),           nullptr, 0},
    {"WordWithoutMicrosoft",   withApplication("Word"),                       nullptr, 0},
    // Only the first 33 bytes of the name are read.
    {"WordAfter33Bytes",       withApplication("Microsoft Corporation Office 2003 Word"), nullptr, 0},
    {"NotAnAnsiString",        changed(withApplication("Microsoft Office Word"),
                                       [](CompoundFile& f) { f.valueType = 31; }), nullptr, 0},
    {"NoProperties",           changed(withApplication("Microsoft Office Word"),
                                       [](CompoundFile& f) { f.propertyCount = 0; }), nullptr, 0},
    // Damaged headers: every read must stay inside the scan.
    {"TablePastTheScan",       changed(withEntries({{"Workbook", 4}}),
                                       [](CompoundFile& f) { f.tableSectors = 0x00100000; }), nullptr, 0},
    {"DirectoryPastTheScan",   changed(withEntries({{"Workbook", 4}}),
                                       [](CompoundFile& f) { f.firstDirectory = 100000; }), nullptr, 0},
    {"NoTableSectors",         changed(withEntries({{"Workbook", 4}}),
                                       [](CompoundFile& f) { f.tableSectors = 0; }), "xls", 2 * 512},
};
// clang-format on

class MsCbfDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(MsCbfDocumentTest, KindAndLengthFromTheHeaderTableAndDirectory) {
    const auto& c = GetParam();
    RawImage image(c.file.bytes(), 5, 64);
    ClusterProbe probe(image);
    RecordingHost host;
    MsCbfPlugin plugin(&RecordingHost::callback, host.user());
    auto r = probe.examine(plugin, image.fileCluster());
    EXPECT_TRUE(r.answer);
    if (c.extension == nullptr) {
        EXPECT_EQ(r.size, 0u);
        EXPECT_TRUE(host.files.empty());
        return;
    }
    EXPECT_EQ(r.size, c.size);
    EXPECT_STREQ(r.extension, c.extension);
    ASSERT_EQ(host.files.size(), 1u);
    EXPECT_EQ(host.files[0].type, 7u);
    EXPECT_EQ(host.files[0].extension, c.extension);
}

INSTANTIATE_TEST_SUITE_P(Documents, MsCbfDocumentTest, ::testing::ValuesIn(kDocuments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MsCbfPluginTest, TheFileMustEndBeforeTheScanDoes) {
    // The table says sector 6 is in use: 8 sectors from scan index 7 end at byte 6656, the bound
    // of limit 13; with limit 12 the file would pass it.
    RawImage image(withEntries({{"WordDocument", 4}}).bytes(), 5, 64);
    ClusterProbe probe(image);
    MsCbfPlugin plugin(nullptr, 0);
    EXPECT_EQ(probe.examine(plugin, image.fileCluster(), 13).size, 8u * 512);
    EXPECT_EQ(probe.examine(plugin, image.fileCluster(), 12).size, 0u);
}

TEST(MsCbfPluginTest, AHugePropertyCountEndsAtTheDocumentsEnd) {
    // Four billion properties, none of them the application name: the list is walked no further
    // than the document reaches.
    auto file = changed(withApplication("Microsoft Office Word"),
                        [](CompoundFile& f) { f.propertyCount = 0xFFFFFFFF; });
    auto bytes = file.bytes();
    bytes[std::size_t(4) * 512 + 48 + 16] = 19;  // the application-name pair becomes identifier 19
    RawImage image(bytes, 5, 2000);
    ClusterProbe probe(image);
    MsCbfPlugin plugin(nullptr, 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probe.examine(plugin, image.fileCluster()).size, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(MsCbfPluginTest, TheHostsAnswerIsTheAnswer) {
    RawImage image(withEntries({{"WordDocument", 4}}).bytes());
    ClusterProbe probe(image);
    RecordingHost host;
    host.answer = false;
    MsCbfPlugin plugin(&RecordingHost::callback, host.user());
    auto r = probe.examine(plugin, image.fileCluster());
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.size, 8u * 512);
    EXPECT_EQ(plugin.GetTypeCode(), 7);
}

}  // namespace
}  // namespace norvex

#include "engine/plugins/ms_cbf_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/engine/plugins/built_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using namespace test;

// The allocation table of LibreOffice's workbook ends with its last sector, so the workbook is found
// whole (the sample of the shared plug-in tests); its document is not found.
TEST(MsCbfPluginTest, TheDocumentWhoseWordStreamIsInTheSecondDirectorySectorIsNotFound) {
    // LibreOffice's document lists Root Entry, CompObj, Ole and 1Table in its first directory sector;
    // WordDocument and the summary information come after it.
    auto device = RawDevice::amongNoise(sample("document.doc"));
    MsCbfPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, device.fileCluster()).size, 0u);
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
    auto device = RawDevice::amongNoise(c.file.bytes(), 5, 64);
    RecordingHost host;
    MsCbfPlugin plugin(&RecordingHost::callback, host.user());
    auto r = device.examine(plugin, device.fileCluster());
    EXPECT_TRUE(r.answer);
    if (c.extension == nullptr) {
        EXPECT_EQ(r.size, 0u);
        EXPECT_TRUE(host.calls.empty());
        return;
    }
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.extension, c.extension);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].type, 7u);
    EXPECT_EQ(host.calls[0].extension, c.extension);
}

INSTANTIATE_TEST_SUITE_P(Documents, MsCbfDocumentTest, ::testing::ValuesIn(kDocuments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MsCbfPluginTest, TheFileMustEndBeforeTheScanDoes) {
    // The table says sector 6 is in use: 8 sectors from scan index 7 end at byte 6656, the bound
    // of limit 13; with limit 12 the file would pass it.
    auto device = RawDevice::amongNoise(withEntries({{"WordDocument", 4}}).bytes(), 5, 64);
    MsCbfPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, device.fileCluster(), 13).size, 8u * 512);
    EXPECT_EQ(device.examine(plugin, device.fileCluster(), 12).size, 0u);
}

TEST(MsCbfPluginTest, AHugePropertyCountEndsAtTheDocumentsEnd) {
    // Four billion properties, none of them the application name: the list is walked no further
    // than the document reaches.
    auto file = changed(withApplication("Microsoft Office Word"),
                        [](CompoundFile& f) { f.propertyCount = 0xFFFFFFFF; });
    auto bytes = file.bytes();
    bytes[std::size_t(4) * 512 + 48 + 16] = 19;  // the application-name pair becomes identifier 19
    auto device = RawDevice::amongNoise(bytes, 5, 2000);
    MsCbfPlugin plugin(nullptr, 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(device.examine(plugin, device.fileCluster()).size, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace norvex

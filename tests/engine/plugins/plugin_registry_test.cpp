// What every plug-in of the registry does alike, run over one table with a row per registry row: a
// file is found whole at the start of a cluster, the host's answer comes back, a file cut short is
// not passed off as whole, a full analysis finds it among noise, the reader is put back, and a
// cluster of noise is no file. What is particular to a format stays in that plug-in's own tests.
#include "engine/plugins/plugin_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/plugins/built_samples.h"
#include "tests/engine/plugins/camera_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"
#include "tests/support/fat_image_builder.h"

namespace norvex {
namespace {

using test::Bytes;
using test::ExamineResult;
using test::Expected;
using test::kRawClusterSize;
using test::RawDevice;
using test::RecordingHost;

// A valid file of the format and the length its plug-in reports for it.
struct Sample {
    Bytes bytes;
    std::uint64_t length;
};

Sample whole(Bytes bytes) {
    const std::uint64_t length = bytes.size();
    return {std::move(bytes), length};
}

// The picture plug-in decodes the picture to its last byte.
Sample jpeg() {
    return whole(test::picture("jpeg_baseline.jpg"));
}
// A FAT16 partition of 512 clusters of one sector: its boot sector gives its length. (The plug-in
// weighs the partition's cluster count against the scan clusters left, so with clusters of one
// sector a partition cut short is one that no longer fits.)
Sample fatPartition() {
    const test::FatImageBuilder partition(test::FatImageBuilder::fat16(512, 1));
    return whole(Bytes(partition.bytes().begin(), partition.bytes().end()));
}
// The header's length covers the whole file.
Sample wave() {
    return whole(test::sample("riff.wav"));
}
Sample wordDocument() {
    return whole(test::sample("docx_minimal.docx"));
}
// The walk stops at the first seven bytes that are not a block header and counts them in.
Sample rarArchive() {
    Sample s = whole(test::sample("rar4_stored.rar"));
    s.length += 7;
    return s;
}
Sample workbook() {
    return whole(test::sample("workbook.xls"));
}
Sample mp3() {
    return whole(test::sample("mp3_id3v24.mp3"));
}
Sample mp4() {
    return whole(test::sample("mp4_plain.mp4"));
}
Sample matroska() {
    return whole(test::sample("matroska.mkv"));
}
Sample sevenZip() {
    return whole(test::sample("archive.7z"));
}
// The length ends with the end marker: the line break after "%%EOF" is left out.
Sample pdf() {
    Sample s = whole(test::sample("document.pdf"));
    s.length -= 1;
    return s;
}
Sample programStream() {
    return whole(test::sample("mpeg_ps.mpg"));
}
Sample bitmap() {
    return whole(test::sample("bmp_24bit.bmp"));
}
Sample png() {
    return whole(test::sample("png_rgb.png"));
}
Sample photoshop() {
    return whole(test::sample("psd_rle.psd"));
}
Sample nef() {
    return whole(test::camera::sample("nikon_d700.nef"));
}
Sample heic() {
    return whole(test::camera::sample("photo.heic"));
}
Sample raf() {
    return whole(test::camera::sample("fujifilm_xt1.raf"));
}
Sample crw() {
    return whole(test::camera::sample("canon_g2.crw"));
}
Sample mrw() {
    return whole(test::camera::sample("minolta_a200.mrw"));
}
Sample x3f() {
    return whole(test::camera::sample("sigma_sd9.x3f"));
}

// Built by the plug-ins' own tests' builders, and a raw of another make.
Sample builtWave() {
    Bytes file = test::riffHeader("WAVE", 1000);
    file.resize(1008, 0);
    return whole(file);
}
Sample builtWordDocument() {
    return whole(test::withEntries({{"WordDocument", 4}}).bytes());
}
Sample builtPhotoshop() {
    return whole(test::PsdDocument{}.bytes());
}
Sample arw() {
    return whole(test::camera::sample("sony_a7.arw"));
}
// Version 87a, which ImageMagick still writes when asked: its own signature row leads to the picture
// plug-in.
Sample gif87a() {
    return whole(test::picture("gif87a.gif"));
}

// How a plug-in differs from the plain case.
enum Trait : unsigned {
    kPlain = 0,
    kPicture = 1,         // the host is handed the decoded picture
    kReportsAtEnd = 2,    // reported at the cluster that holds the file's end marker, with its begin cluster
    kCutLeavesAFile = 4,  // the records wholly before a cut are still a file of the format, shorter
    kNotRecognisedYet = 8,  // a registry row whose plug-in this build does not make
};

struct FormatRow {
    const char* plugin;  // the registry row's name
    std::int32_t type;   // the plug-in's type code: what the found record keeps
    std::uint32_t notifiedType;
    const char* extension;
    Sample (*sample)();
    // Bytes of the file the plug-in must find in its scan buffer before it looks on through the
    // volume; 0 when it reads the file through the volume alone.
    std::uint32_t header;
    unsigned traits;

    bool has(Trait t) const { return (traits & t) != 0; }
    Expected expected(const Sample& s) const {
        return {s.length, extension, type, notifiedType, has(kPicture), has(kReportsAtEnd)};
    }
};

void PrintTo(const FormatRow& row, std::ostream* os) {
    *os << row.plugin;
}

// In registry order.
// clang-format off
const FormatRow kFormats[] = {
    {"GdiPlusPlugin",    1,  1,  "jpg",       &jpeg,          0,  kPicture},
    {"BootSectorPlugin", 2,  2,  "partition", &fatPartition,  59, kPlain},  // up to the FAT16 label
    {"RiffPlugin",       3,  3,  "wav",       &wave,          12, kPlain},
    {"OpenXmlPlugin",    6,  4,  "docx",      &wordDocument,  4,  kPlain},
    {"RarPlugin",        5,  5,  "rar",       &rarArchive,    7,  kPlain},
    {"MsCbfPlugin",      7,  7,  "xls",       &workbook,      0,  kPlain},
    {"Mp3Plugin",        8,  8,  "mp3",       &mp3,           0,  kCutLeavesAFile},
    {"Mp4Plugin",        9,  9,  "mp4",       &mp4,           0,  kCutLeavesAFile},
    {"MatroskaPlugin",   10, 10, "mkv",       &matroska,      0,  kPlain},
    {"SevenZipPlugin",   11, 11, "7z",        &sevenZip,      32, kPlain},
    {"BeginEngPlugin",   12, 12, "pdf",       &pdf,           10, kReportsAtEnd},  // "%PDF-1." and 3 more
    {"MpegPsPlugin",     16, 16, "mpg",       &programStream, 0,  kPlain},
    {"BmpPlugin",        17, 17, "bmp",       &bitmap,        14, kPlain},
    {"PngPlugin",        18, 18, "png",       &png,           8,  kPlain},
    {"PsdPlugin",        17, 17, "psd",       &photoshop,     26, kPlain},
    {"RawTiffPlugin",    20, 20, "nef",       &nef,           4,  kPlain},
    {"IsoPhotoPlugin",   21, 21, "heic",      &heic,          12, kPlain},  // the file-type box's brand
    {"RafPlugin",        20, 20, "raf",       &raf,           16, kPlain},
    {"CrwPlugin",        20, 20, "crw",       &crw,           14, kPlain},
    {"MrwPlugin",        20, 20, "mrw",       &mrw,           4,  kPlain},
    {"X3fPlugin",        20, 20, "x3f",       &x3f,           4,  kPlain},
};

// More files the shared tests run on; not rows of the registry.
const FormatRow kMoreSamples[] = {
    {"RiffPlugin",       3,  3,  "wav",       &builtWave,         12, kPlain},
    {"MsCbfPlugin",      7,  7,  "doc",       &builtWordDocument, 0,  kPlain},
    {"PsdPlugin",        17, 17, "psd",       &builtPhotoshop,    26, kPlain},
    {"RawTiffPlugin",    20, 20, "arw",       &arw,               4,  kPlain},
    {"GdiPlusPlugin",    1,  1,  "gif",       &gif87a,            0,  kPicture},
};
// clang-format on

const PluginRegistration* registryRow(const char* name) {
    for (const auto& row : PluginRegistry()) {
        if (std::string(row.Name) == name)
            return &row;
    }
    return nullptr;
}

// A dropped or added registry row, or a row whose plug-in is missing, fails here by name.
TEST(PluginRegistryTableTest, HasARowForEveryRegistryRowAndNoOther) {
    std::set<std::string> table;
    for (const FormatRow& row : kFormats) {
        EXPECT_TRUE(table.insert(row.plugin).second) << row.plugin << " is in the table twice";
        EXPECT_NE(registryRow(row.plugin), nullptr)
            << row.plugin << " is in the table but not in the registry";
    }
    std::set<std::string> registry;
    for (const auto& row : PluginRegistry()) {
        registry.insert(row.Name);
        const auto it = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const FormatRow& f) { return std::string(f.plugin) == row.Name; });
        if (it == std::end(kFormats)) {
            ADD_FAILURE() << "the registry row " << row.Name << " has no row in the table";
            continue;
        }
        if (it->has(kNotRecognisedYet)) {
            EXPECT_EQ(row.Create, nullptr) << row.Name << " is made now: its row must lose its mark";
        } else {
            EXPECT_NE(row.Create, nullptr) << row.Name << " makes no plug-in in this build";
        }
    }
    EXPECT_EQ(registry.size(), PluginRegistry().size()) << "a name is in the registry twice";
    EXPECT_EQ(table, registry);
}

std::vector<FormatRow> recognisedFormats() {
    std::vector<FormatRow> rows;
    for (const FormatRow& row : kFormats) {
        if (!row.has(kNotRecognisedYet))
            rows.push_back(row);
    }
    return rows;
}

class PluginContractTest : public ::testing::TestWithParam<FormatRow> {
protected:
    // The registry's own way of making the plug-in.
    test::PluginFactory factory() const {
        const PluginRegistration* row = registryRow(GetParam().plugin);
        return row != nullptr ? row->Create : nullptr;
    }
    std::unique_ptr<Plugin> make(RecordingHost* host) const {
        const test::PluginFactory create = factory();
        if (create == nullptr)
            return nullptr;
        return host != nullptr ? create(&RecordingHost::callback, host->user()) : create(nullptr, 0);
    }
    // Offers the file's cluster as the driver does; a plug-in that reports at the end marker is offered
    // the clusters after it as well, up to its report.
    ExamineResult offer(RawDevice& device, Plugin& plugin, std::uint32_t cluster) const {
        return GetParam().has(kReportsAtEnd) ? device.examineUntilFound(plugin, cluster)
                                             : device.examine(plugin, cluster);
    }
};

TEST_P(PluginContractTest, FindsAFileWholeAtTheStartOfACluster) {
    const FormatRow& row = GetParam();
    ASSERT_NE(factory(), nullptr) << row.plugin << " is not made by the registry";
    const Sample s = row.sample();
    auto device = RawDevice::amongNoise(s.bytes, 9);
    test::expectFoundWhole(factory(), device, device.fileCluster(), s.bytes, row.expected(s));
}

// A folder's entry naming a file of a format the plug-ins report is only trusted where they found it:
// the extension they give must be one the registry says they report.
TEST_P(PluginContractTest, ReportsAnExtensionTheRegistryKnows) {
    const FormatRow& row = GetParam();
    const Sample s = row.sample();
    auto device = RawDevice::amongNoise(s.bytes, 9);
    const auto found =
        test::expectFoundWhole(factory(), device, device.fileCluster(), s.bytes, row.expected(s));
    ASSERT_TRUE(found.has_value());
    if (found->type != kTypePartition && found->extension) {
        EXPECT_TRUE(PluginsReportExtension(*found->extension)) << *found->extension;
    }
}

// The scan's index of lead bytes never leaves a plug-in out at the start of a file of its format.
TEST_P(PluginContractTest, ItsLeadBytesKeepItInTheScanAtItsOwnFiles) {
    const FormatRow& row = GetParam();
    const Sample s = row.sample();
    ASSERT_GE(s.bytes.size(), 8u);
    const auto plugin = make(nullptr);
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->MayStartWith(s.bytes[0], s.bytes[1]));
    EXPECT_TRUE(plugin->MayHoldAtFour(s.bytes[4], s.bytes[5]));
}

TEST_P(PluginContractTest, AnswersWhatTheHostAnswered) {
    const FormatRow& row = GetParam();
    const Sample s = row.sample();
    auto device = RawDevice::amongNoise(s.bytes);
    RecordingHost host;
    host.answer = false;
    const auto plugin = make(&host);
    ASSERT_NE(plugin, nullptr);

    const ExamineResult r = offer(device, *plugin, device.fileCluster());

    EXPECT_FALSE(r.answer);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].size, s.length);
    EXPECT_EQ(host.calls[0].extension, row.extension);
    EXPECT_EQ(host.calls[0].type, row.notifiedType);
    EXPECT_EQ(host.calls[0].cluster, device.fileCluster());
    // The length stays for the scan's next progress notification.
    EXPECT_EQ(r.size, s.length);
}

constexpr std::uint32_t kCutLead = 5;  // units of noise before the file

// A volume that ends inside the file, after `clusters` of its clusters.
RawDevice endingAfter(const Bytes& file, std::uint64_t clusters) {
    Bytes bytes = test::noise(std::size_t{kCutLead} * kRawClusterSize, 7);
    bytes.insert(bytes.end(), file.begin(),
                 file.begin() + static_cast<std::ptrdiff_t>(clusters * kRawClusterSize));
    return RawDevice::exact(bytes);
}

// The volume ends after the file's first cluster, in its middle, and one cluster before its last.
// Whatever the plug-in reads, the file's bytes are what the volume holds, up to its end.
TEST_P(PluginContractTest, AFileCutShortIsNotPassedOffAsWhole) {
    const FormatRow& row = GetParam();
    const Sample s = row.sample();
    const std::uint32_t cluster = kCutLead + 2;
    const std::uint64_t shorter = std::min<std::uint64_t>(s.length, s.bytes.size());
    const std::uint64_t last = (shorter - 1) / kRawClusterSize;  // clusters before the one holding the end
    for (std::uint64_t clusters : std::set<std::uint64_t>{1, (last + 1) / 2, last}) {
        if (clusters == 0 || clusters * kRawClusterSize >= shorter)
            continue;
        const std::uint64_t cut = clusters * kRawClusterSize;
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(s.bytes.size()) + " bytes");
        auto device = endingAfter(s.bytes, clusters);
        RecordingHost host;
        const auto plugin = make(&host);
        ASSERT_NE(plugin, nullptr);
        const ExamineResult r = offer(device, *plugin, cluster);
        EXPECT_TRUE(r.answer);
        if (row.has(kCutLeavesAFile)) {
            EXPECT_LE(r.size, cut) << "a length past the volume's end";
            EXPECT_EQ(host.calls.size(), r.size != 0 ? 1u : 0u);
        } else {
            EXPECT_EQ(r.size, 0u);
            EXPECT_TRUE(host.calls.empty());
        }
    }
    {
        // Two clusters of noise after the file's last: as far as every plug-in reads on a raw device.
        SCOPED_TRACE("the volume ends two clusters after the file");
        auto device = RawDevice::amongNoise(s.bytes, kCutLead, 2);
        const auto plugin = make(nullptr);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(offer(device, *plugin, cluster).size, s.length);
    }
    if (!row.has(kReportsAtEnd)) {
        // The scan's clusters end where the file starts, and the cluster is offered all the same, as
        // the last ones of a scan buffer are: whichever way a plug-in bounds its reads, none of the file
        // lies inside them.
        SCOPED_TRACE("a cluster past the limit");
        auto device = RawDevice::amongNoise(s.bytes);
        const auto plugin = make(nullptr);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(device.examine(*plugin, device.fileCluster(), device.fileCluster() - 2).size, 0u);
    }
}

// Where the scan buffer may end inside a file: inside its first bytes, where every header lies.
std::vector<std::uint64_t> buffersOf(std::uint32_t header) {
    std::set<std::uint64_t> lengths = {1, 4, 7, 13, 25, 31, 64};
    if (header > 1)
        lengths.insert({header - 1, header});
    return {lengths.begin(), lengths.end()};
}

// The scan buffer may end inside the file while the volume goes on: the plug-in needs its header in
// the buffer and reads the rest through the volume. The buffer is exactly as long as it is said to
// be, so the sanitizer build also catches a read past its end.
TEST_P(PluginContractTest, NeedsItsHeaderInTheScanBufferAndNoMore) {
    const FormatRow& row = GetParam();
    const Sample s = row.sample();
    auto device = RawDevice::amongNoise(s.bytes);
    const std::uint32_t cluster = device.fileCluster();
    for (std::uint64_t available : buffersOf(row.header)) {
        SCOPED_TRACE("a buffer of " + std::to_string(available) + " bytes");
        RecordingHost host;
        const auto plugin = make(&host);
        ASSERT_NE(plugin, nullptr);
        const Bytes buffer(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(available));
        ExamineResult r = device.examineWith(*plugin, buffer, cluster, device.limit());
        if (row.has(kReportsAtEnd) && r.size == 0 && r.answer) {
            r = device.examineUntilFound(*plugin, cluster + 1);
        }
        const std::uint64_t expected = available >= row.header ? s.length : 0;
        EXPECT_EQ(r.size, expected);
        EXPECT_EQ(host.calls.size(), expected != 0 ? 1u : 0u);
    }
}

TEST_P(PluginContractTest, IsFoundByAFullAnalysisAtItsClusterAmongNoise) {
    const FormatRow& row = GetParam();
    ASSERT_TRUE(test::isRegistered(row.plugin));
    const Sample s = row.sample();
    auto device = RawDevice::amongNoise(s.bytes, 12, 64, 21);
    test::DeepScan scan(device);
    test::expectFoundByScan(device, scan, s.bytes, row.expected(s));
    // No other file of the format turns up in the file's bytes or the noise.
    for (const auto& record : scan.ofType(static_cast<std::uint32_t>(row.type))) {
        if (record.extension == row.extension) {
            EXPECT_EQ(record.startCluster, device.fileCluster());
        }
    }
}

TEST_P(PluginContractTest, PutsTheReaderBackWhereItFoundIt) {
    const FormatRow& row = GetParam();
    const Sample s = row.sample();
    auto device = RawDevice::amongNoise(s.bytes);
    const std::uint32_t cluster = device.fileCluster();
    for (std::uint64_t park : {std::uint64_t{0}, test::kReaderParked, device.length() - 1}) {
        for (bool answer : {true, false}) {
            SCOPED_TRACE("parked at " + std::to_string(park) + (answer ? ", host keeps" : ", host refuses"));
            RecordingHost host;
            host.answer = answer;
            const auto plugin = make(&host);
            ASSERT_NE(plugin, nullptr);
            ExamineResult r;
            for (std::uint32_t at = cluster; at < device.units() + 2; ++at) {
                r = device.examineWith(*plugin, device.at(at, 64 * kRawClusterSize), at, device.limit(),
                                       park);
                EXPECT_EQ(r.readerAt, park);
                if (r.size != 0 || !r.answer || !row.has(kReportsAtEnd))
                    break;
            }
            EXPECT_EQ(r.size, s.length) << "the file was not found";
            // Noise before the file.
            EXPECT_EQ(device.examineWith(*plugin, device.at(2, 64 * kRawClusterSize), 2, device.limit(), park)
                          .readerAt,
                      park);
        }
    }
}

// Runs once per registry row: it needs no file of the format.
class PluginNoFileTest : public PluginContractTest {};

TEST_P(PluginNoFileTest, ClearsTheLengthForAClusterThatHoldsNoFile) {
    auto noisy = RawDevice::exact(test::noise(64 * kRawClusterSize, 31));
    auto zeros = RawDevice::exact(Bytes(64 * kRawClusterSize, 0));
    for (RawDevice* device : {&noisy, &zeros}) {
        for (std::uint32_t cluster : {2u, 3u, 17u, 40u}) {
            SCOPED_TRACE((device == &noisy ? "noise at " : "zeros at ") + std::to_string(cluster));
            RecordingHost host;
            const auto plugin = make(&host);
            ASSERT_NE(plugin, nullptr);
            const ExamineResult r = device->examine(*plugin, cluster);
            EXPECT_TRUE(r.answer);
            EXPECT_EQ(r.size, 0u);  // examine() hands it 0xDEADBEEF
            EXPECT_FALSE(r.extension.has_value());
            EXPECT_EQ(r.startCluster, cluster);
            EXPECT_TRUE(host.calls.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, PluginContractTest, ::testing::ValuesIn(recognisedFormats()),
                         [](const auto& info) { return std::string(info.param.plugin); });

INSTANTIATE_TEST_SUITE_P(MoreSamples, PluginContractTest, ::testing::ValuesIn(kMoreSamples),
                         [](const auto& info) {
                             return std::string(info.param.plugin) + "_" + info.param.extension;
                         });

INSTANTIATE_TEST_SUITE_P(Registry, PluginNoFileTest, ::testing::ValuesIn(recognisedFormats()),
                         [](const auto& info) { return std::string(info.param.plugin); });

}  // namespace
}  // namespace norvex

#include "engine/plugins/zip_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"
#include "tests/engine/plugins/zip_test_archive.h"

namespace norvex {
namespace {

using test::buildZip;
using test::Bytes;
using test::localHeader;
using test::RawDevice;
using test::RecordingHost;
using test::ZipLayout;
using test::ZipMember;

constexpr std::uint32_t kCluster = 10;
constexpr std::uint64_t kDescriptorSearch = 20 * 1024 * 1024;

// The walk on its own: records the member names it is shown and where the reader stood.
class WalkOnly final : public ZipPlugin {
public:
    WalkOnly(ScanCallback callback, std::uintptr_t userData) : ZipPlugin(callback, userData) {}
    std::int32_t GetTypeCode() const override { return 6; }
    void OnLocalEntry(VolumeReader* reader, std::span<const std::uint8_t, kLocalHeaderSize> header) override {
        const std::uint16_t length = static_cast<std::uint16_t>(header[26] | (header[27] << 8));
        const std::uint64_t position = reader->Seek(0, 1);
        std::string name(length, '\0');
        std::uint32_t done = 0;
        reader->Read(name.data(), length, done, false);
        reader->Seek(static_cast<std::int64_t>(position), 0);  // as the contract asks
        Names.push_back(name);
        Positions.push_back(position);
    }
    std::vector<std::string> Names;
    std::vector<std::uint64_t> Positions;
};

const std::vector<ZipMember> kTwoMembers = {{"first.txt", Bytes(700, 'a')},
                                            {"second.bin", test::noise(900, 4)}};

// Real archives: the walk ends after the archive comment, the file's last byte, so the whole archive
// is restored.
class ZipFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipFixtureTest, FoundAtItsClusterUpToTheEndOfTheComment) {
    const Bytes file = test::sample(GetParam());
    auto device = RawDevice::with(file, kCluster, 4096, test::noise(4096, 6));
    RecordingHost host;
    WalkOnly plugin(&RecordingHost::callback, host.user());

    const auto r = device.examine(plugin, kCluster);

    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, file.size());
    EXPECT_EQ(r.extension, "zip");
    EXPECT_EQ(r.startCluster, kCluster);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].type, 4u);  // the ZIP family's notification code
    EXPECT_EQ(host.calls[0].extension, "zip");
    EXPECT_EQ(host.calls[0].size, file.size());
    EXPECT_EQ(host.calls[0].cluster, kCluster);
    EXPECT_EQ(host.calls[0].foundCount, test::kFoundBefore);
    EXPECT_EQ(device.at(kCluster, r.size), file);
    EXPECT_EQ(plugin.Names, (std::vector<std::string>{"notes.txt", "noise.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Samples, ZipFixtureTest, ::testing::Values("zip_comment.zip", "zip_streamed.zip"),
                         [](const auto& info) { return "Sample" + std::to_string(info.index); });

TEST(ZipPluginTest, LocalEntryHookSeesEveryMemberWithTheReaderAtItsName) {
    const Bytes file = buildZip(kTwoMembers);
    auto device = RawDevice::with(file, kCluster);
    WalkOnly plugin(nullptr, 0);
    ASSERT_EQ(device.examine(plugin, kCluster).size, file.size());
    EXPECT_EQ(plugin.Names, (std::vector<std::string>{"first.txt", "second.bin"}));
    const std::uint64_t start = (kCluster - 2) * 512u;
    EXPECT_EQ(plugin.Positions, (std::vector<std::uint64_t>{start + 30, start + 30 + 9 + 700 + 30}));
}

struct WalkCase {
    const char* name;
    Bytes archive;
    bool found;
};

// Test names and failure messages show the case by its name.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<WalkCase> walkCases() {
    ZipLayout comment;
    comment.comment = "kept with the archive";
    ZipLayout gap;
    gap.gapAfterFirstLocal = 1;
    ZipLayout noCentral;
    noCentral.withCentral = false;
    ZipLayout localLate;
    localLate.localAfterCentral = true;
    ZipLayout noEnd;
    noEnd.withEnd = false;
    Bytes centralFirst = buildZip(kTwoMembers);
    // The first record must be a local header: a central header there is not an archive's start.
    test::putLe32(centralFirst, 0, 0x02014B50);
    Bytes damagedSignature = buildZip(kTwoMembers);
    damagedSignature[30 + 9 + 700 + 3] = 0x05;  // the second local header reads as "PK\3\5"
    return {
        {"TwoMembers", buildZip(kTwoMembers), true},
        {"Comment", buildZip(kTwoMembers, comment), true},
        {"EmptyMember", buildZip({{"empty", {}}}), true},
        {"DescriptorMembers", buildZip({{"a", Bytes(3000, 1), true}, {"b", Bytes(10, 2), true}}), true},
        {"ByteBetweenLocalHeaders", buildZip(kTwoMembers, gap), false},
        {"EndRightAfterLocals", buildZip(kTwoMembers, noCentral), false},
        {"LocalAfterCentral", buildZip(kTwoMembers, localLate), false},
        {"NoEndRecord", buildZip(kTwoMembers, noEnd), false},
        {"CentralFirst", centralFirst, false},
        {"DamagedSignature", damagedSignature, false},
        // Bit 3 set, but no descriptor anywhere on the device.
        {"DescriptorMissing", buildZip({{"a", Bytes(3000, 1), true}}, noEnd), false},
    };
}

class ZipWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ZipWalkTest, RecordsMustFollowEachOtherInOrder) {
    const WalkCase& c = GetParam();
    auto device = RawDevice::with(c.archive, kCluster);
    RecordingHost host;
    WalkOnly plugin(&RecordingHost::callback, host.user());
    const auto r = device.examine(plugin, kCluster);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.found ? c.archive.size() : 0u);
    EXPECT_EQ(host.calls.size(), c.found ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Archives, ZipWalkTest, ::testing::ValuesIn(walkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every record, the archive comment included, must lie before the end of the scan's clusters.
struct BoundCase {
    const char* name;
    std::size_t commentLength;  // ends the archive exactly at the bound, or one byte past it
    bool found;
};

TEST(ZipPluginTest, EveryRecordStaysInsideTheWindowBound) {
    const Bytes base = buildZip(kTwoMembers);
    const std::size_t room = 4 * 512;  // a limit of kCluster + 2 leaves 4 clusters from kCluster on
    ASSERT_LT(base.size(), room);
    const BoundCase cases[] = {
        {"CommentEndsAtTheBound", room - base.size(), true},
        {"CommentPassesTheBound", room - base.size() + 1, false},
    };
    for (const auto& c : cases) {
        ZipLayout layout;
        layout.comment = std::string(c.commentLength, 'c');
        const Bytes archive = buildZip(kTwoMembers, layout);
        auto device = RawDevice::with(archive, kCluster);
        WalkOnly plugin(nullptr, 0);
        EXPECT_EQ(device.examine(plugin, kCluster, kCluster + 2).size, c.found ? room : 0u) << c.name;
    }
    // A member whose data would pass the bound, and a central header whose name would.
    auto device = RawDevice::with(base, kCluster);
    WalkOnly plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster - 1).size, 0u);  // bound inside the first member
    Bytes longName = base;
    const std::size_t centralAt = base.size() - 22 - 2 * 46 - 9 - 10;
    test::putLe16(longName, centralAt + 28, 0xFFFF);
    auto named = RawDevice::with(longName, kCluster, 100);
    EXPECT_EQ(named.examine(plugin, kCluster).size, 0u);
}

// The descriptor is looked for from just after the member's 30-byte header, and must fit whole into
// the 20 MiB from there. The device is sparse: the member's data reads as zeros.
TEST(ZipPluginTest, DataDescriptorIsLookedForWithin20MiB) {
    for (std::uint64_t late : {0u, 1u}) {
        const ZipMember member{"big.bin", {}, true};
        const std::uint64_t at = (kCluster - 2) * 512u;
        const std::uint64_t descriptorAt = 30 + kDescriptorSearch - 16 + late;  // from the archive's start
        const std::uint64_t dataLength = descriptorAt - 30 - member.name.size();
        // The archive built without its data; the header and the rest (descriptor, central directory,
        // end record) go to their places on the device, and the data between them reads as zeros.
        const Bytes head = localHeader(member);
        Bytes tail = buildZip({member});
        tail.erase(tail.begin(), tail.begin() + static_cast<long>(head.size()));
        test::putLe32(tail, 8, static_cast<std::uint32_t>(dataLength));
        RawDevice device({{at, head}, {at + descriptorAt, tail}}, at + descriptorAt + tail.size() + 4096);
        RecordingHost host;
        WalkOnly plugin(&RecordingHost::callback, host.user());
        EXPECT_EQ(device.examine(plugin, kCluster).size, late == 0 ? descriptorAt + tail.size() : 0u) << late;
    }
}

// A signature split across the search's read blocks is still found.
TEST(ZipPluginTest, DescriptorSignatureIsFoundAtEveryAlignment) {
    for (std::size_t length : {65533u, 65534u, 65535u, 65536u, 65537u, 131069u}) {
        const Bytes archive = buildZip({{"x", Bytes(length, 0x11), true}});
        auto device = RawDevice::with(archive, kCluster);
        WalkOnly plugin(nullptr, 0);
        EXPECT_EQ(device.examine(plugin, kCluster).size, archive.size()) << length;
    }
}

TEST(ZipPluginTest, HostAnswerIsThePluginsAnswer) {
    const Bytes file = buildZip(kTwoMembers);
    auto device = RawDevice::with(file, kCluster);
    RecordingHost host;
    host.answer = false;
    WalkOnly plugin(&RecordingHost::callback, host.user());
    EXPECT_FALSE(device.examine(plugin, kCluster).answer);
}

struct TraceLines {
    std::string text;
    static void write(const char* line, void* context) { static_cast<TraceLines*>(context)->text += line; }
};

// The record numbers go to the trace listener only: nothing is written while none is set.
TEST(ZipPluginTest, RecordNumbersGoToTheTraceListener) {
    ZipLayout noEnd;
    noEnd.withEnd = false;
    const Bytes complete = test::sample("zip_comment.zip");
    const Bytes broken = buildZip(kTwoMembers, noEnd);
    TraceLines lines;
    const ZipTraceListener listener{&TraceLines::write, &lines};
    WalkOnly plugin(nullptr, 0);

    auto first = RawDevice::with(complete, kCluster);
    SetZipTraceListener(&listener);
    EXPECT_EQ(first.examine(plugin, kCluster).size, complete.size());
    // local, local, central, central, end
    EXPECT_EQ(lines.text, "0\r\n1\r\n2\r\n3\r\n4\r\n");

    lines.text.clear();
    auto second = RawDevice::with(broken, kCluster);
    EXPECT_EQ(second.examine(plugin, kCluster).size, 0u);
    // local, local, central, central, then zeros: the number of the record that ends the walk too
    EXPECT_EQ(lines.text, "0\r\n1\r\n2\r\n3\r\n4\r\n");

    lines.text.clear();
    SetZipTraceListener(nullptr);
    EXPECT_EQ(first.examine(plugin, kCluster).size, complete.size());
    EXPECT_EQ(lines.text, "");
}

}  // namespace
}  // namespace norvex

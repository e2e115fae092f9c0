#include "engine/plugins/rar_plugin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::join;
using test::RawDevice;
using test::RecordingHost;

constexpr std::uint32_t kCluster = 11;
// The walk stops at the first seven bytes that are not a block header and counts them in: an archive
// followed by anything else is reported 7 bytes longer than it is.
constexpr std::uint64_t kRunsLongBy = 7;

const Bytes kMarker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// A block: HEAD_CRC (2, left 0: nothing checks it), HEAD_TYPE (1), HEAD_FLAGS (2), HEAD_SIZE (2), then
// the rest of the header.
Bytes block(std::uint8_t type, std::uint16_t flags, const Bytes& rest, std::uint16_t headSize = 0) {
    Bytes b(7, 0);
    b[2] = type;
    test::putLe16(b, 3, flags);
    test::putLe16(b, 5, headSize != 0 ? headSize : static_cast<std::uint16_t>(7 + rest.size()));
    test::append(b, rest);
    return b;
}

// The archive header: RESERVED1 (2) and RESERVED2 (4).
Bytes archiveHeader() {
    return block(0x73, 0, Bytes(6, 0));
}
Bytes endOfArchive() {
    return block(0x7B, 0x4000, {});
}

// A file header with flag 0x8000 (PACK_SIZE bytes follow), and its stored data.
Bytes storedFile(const std::string& name, const Bytes& data, std::uint32_t packSize) {
    Bytes fields(25, 0);
    test::putLe32(fields, 0, packSize);                                  // PACK_SIZE
    test::putLe32(fields, 4, static_cast<std::uint32_t>(data.size()));   // UNP_SIZE
    fields[8] = 2;                                                       // HOST_OS: Win32
    fields[17] = 29;                                                     // UNP_VER
    fields[18] = 0x30;                                                   // METHOD: stored
    test::putLe16(fields, 19, static_cast<std::uint16_t>(name.size()));  // NAME_SIZE
    test::putLe32(fields, 21, 0x20);                                     // ATTR
    test::append(fields, name);
    Bytes b = block(0x74, 0x8000, fields);
    test::append(b, data);
    return b;
}
Bytes storedFile(const std::string& name, const Bytes& data) {
    return storedFile(name, data, static_cast<std::uint32_t>(data.size()));
}

struct WalkCase {
    const char* name;
    Bytes archive;
    std::uint64_t length;  // 0: not recognised
};

// Test names and failure messages show the case by its name.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<WalkCase> walkCases() {
    const Bytes one = storedFile("photo.jpg", Bytes(1500, 0x42));
    const Bytes minimal = join({kMarker, archiveHeader(), one, endOfArchive()});
    // After the end block, another block-like header: the walk goes on over it.
    const Bytes extra = join({minimal, block(0x7A, 0, {})});
    // A block of another type with data (flag 0x8000 and ADD_SIZE), between the archive header and
    // the file.
    Bytes added(4, 0);
    test::putLe32(added, 0, 300);
    const Bytes withAdded =
        join({kMarker, archiveHeader(), block(0x7A, 0x8000, added), Bytes(300, 0x77), one, endOfArchive()});
    // A one-letter name makes the header (33 bytes) shorter than the 40 the walk reads: the walk
    // steps back to where the header says the data starts.
    const Bytes shortName = join({kMarker, archiveHeader(), storedFile("a", Bytes(200, 1)), endOfArchive()});
    Bytes rar5 = minimal;
    rar5[6] = 0x01;  // the 5.0 marker: 52 61 72 21 1A 07 01 00
    rar5.insert(rar5.begin() + 7, 0x00);
    Bytes zeroHeadSize = minimal;
    test::putLe16(zeroHeadSize, 7 + 5, 0);  // the archive header's HEAD_SIZE
    Bytes sixHeadSize = minimal;
    test::putLe16(sixHeadSize, 7 + 5, 6);
    return {
        {"OneStoredFile", minimal, minimal.size() + kRunsLongBy},
        {"BlockAfterTheEnd", extra, extra.size() + kRunsLongBy},
        {"BlockWithAddedData", withAdded, withAdded.size() + kRunsLongBy},
        {"FileHeaderShorterThanTheRead", shortName, shortName.size() + kRunsLongBy},
        {"Version5Marker", rar5, 0},
        {"NoFileHeader", join({kMarker, archiveHeader(), endOfArchive()}), 0},
        {"OnlyTheMarker", kMarker, 0},
        // A header that does not cover its own seven bytes would never move the walk on.
        {"HeaderSize0", zeroHeadSize, 0},
        {"HeaderSize6", sixHeadSize, 0},
        {"PackedSizePastTheDevice", join({kMarker, archiveHeader(), storedFile("x", {}, 0x7FFFFFFF)}), 0},
    };
}

class RarWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(RarWalkTest, BlocksAreWalkedToTheFirstNonBlock) {
    const WalkCase& c = GetParam();
    auto device = RawDevice::with(c.archive, kCluster);
    RecordingHost host;
    RarPlugin plugin(&RecordingHost::callback, host.user());
    const auto r = device.examine(plugin, kCluster);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, c.length);
    EXPECT_EQ(host.calls.size(), c.length != 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Archives, RarWalkTest, ::testing::ValuesIn(walkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The seven bytes after the archive must lie inside the scan's clusters too: an archive that ends
// exactly at the bound cannot be told from a cut one.
TEST(RarPluginTest, TheBytesAfterTheArchiveMustBeReadable) {
    const Bytes archive = join(
        {kMarker, archiveHeader(), storedFile("f", Bytes(1024 - 7 - 13 - 33 - 7 - 7, 3)), endOfArchive()});
    ASSERT_EQ(archive.size(), 1024u - kRunsLongBy);
    auto device = RawDevice::with(archive, kCluster);
    RarPlugin plugin(nullptr, 0);
    EXPECT_EQ(device.examine(plugin, kCluster, kCluster).size, 1024u);  // a bound 1024 bytes on
    const Bytes longer =
        join({kMarker, archiveHeader(), storedFile("f", Bytes(1024 - 7 - 13 - 33 - 7, 3)), endOfArchive()});
    ASSERT_EQ(longer.size(), 1024u);
    auto full = RawDevice::with(longer, kCluster);
    EXPECT_EQ(full.examine(plugin, kCluster, kCluster).size, 0u);
}

}  // namespace
}  // namespace norvex

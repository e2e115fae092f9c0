#include "engine/plugins/crw_plugin.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/plugins/camera_samples.h"

namespace norvex {
namespace {

using test::camera::Bytes;
using test::camera::EditCase;
using test::camera::getLe;
using test::camera::putLe;

constexpr std::size_t kHeap = 26;  // the sample's header length

// The root heap's table: its last four bytes give the table's offset in the heap; the table holds a
// count, then records of type, size and offset. The sample's records: camera properties (a heap),
// description (a heap), sensor data, JPEG.
std::size_t record(const Bytes& f, int index) {
    return kHeap + getLe(f, f.size() - 4, 4) + 2 + 10 * static_cast<std::size_t>(index);
}
constexpr int kPropertiesRecord = 0, kSensorRecord = 2, kJpegRecord = 3;

// clang-format off
const EditCase kCases[] = {
    {"Intact", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> { return f.size(); }},
    // The camera properties heap opens the root heap and closes the same way; only the root holds the
    // sensor data, so the search goes on to the file's end.
    {"NestedHeapFirstIsNotTheEnd", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> {
         EXPECT_EQ(getLe(f, record(f, kPropertiesRecord) + 6, 4), 0u) << "the properties heap no longer comes first";
         return f.size();
     }},
    {"PointerBroken", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, f.size() - 4, getLe(f, f.size() - 4, 4) + 2, 4);
         return std::nullopt;
     }},
    {"SensorRecordPastTheTable", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, record(f, kSensorRecord) + 2, 0x00FFFFFF, 4);
         return std::nullopt;
     }},
    {"NoSensorRecord", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, record(f, kSensorRecord), 0x2006, 2);
         return std::nullopt;
     }},
    {"RecordStoredNowhere", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, record(f, kSensorRecord), 0x8000 | 0x2005, 2);
         return std::nullopt;
     }},
    {"JpegErased", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> {
         test::camera::eraseSecondHalfOfJpeg(f, kHeap + getLe(f, record(f, kJpegRecord) + 6, 4));
         return std::nullopt;
     }},
    {"HeaderLengthTooLarge", "canon_g2.crw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, 2, 4096, 4);
         return std::nullopt;
     }},
};
// clang-format on

class CrwPluginTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(CrwPluginTest, MeasuredToThePointerThatClosesItsHeap) {
    test::camera::expectEditMeasured(&MeasureCrw, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Edits, CrwPluginTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Record {
    std::uint16_t type;
    Bytes value;
};

// A heap: the values, the table (count, then type, size and offset of each), the table's offset.
Bytes heap(const std::vector<Record>& records) {
    Bytes out;
    Bytes table(2);
    putLe(table, 0, records.size(), 2);
    for (const Record& r : records) {
        Bytes entry(10);
        putLe(entry, 0, r.type, 2);
        putLe(entry, 2, r.value.size(), 4);
        putLe(entry, 6, out.size(), 4);
        table = test::camera::concat(table, entry);
        out = test::camera::concat(out, r.value);
    }
    Bytes pointer(4);
    putLe(pointer, 0, out.size(), 4);
    return test::camera::concat(test::camera::concat(out, table), pointer);
}

Bytes crwOf(const Bytes& root) {
    Bytes header = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 2, 0, 1, 0};
    header.resize(26, 0);
    return test::camera::concat(header, root);
}

TEST(CrwPluginTest, HeapsNestedDeeperThanTheBoundAreNotFollowed) {
    // Heaps inside heaps, twenty deep, the innermost one's table broken: the walk stops at its depth
    // bound before it gets there, so the file is found whole.
    Bytes inner = heap({{0x0805, Bytes(32, 'a')}});
    inner[inner.size() - 4] = 0xEE;
    for (int depth = 0; depth < 20; ++depth) {
        inner = heap({{0x300A, inner}});
    }
    const Bytes file = crwOf(heap({{0x300A, inner}, {0x2005, Bytes(600, 0x11)}}));
    const auto m = test::camera::measure(&MeasureCrw, file);
    ASSERT_TRUE(m.length);
    EXPECT_EQ(*m.length, file.size());
    EXPECT_EQ(m.extension, "crw");
    // Broken one level below the root, it is seen.
    Bytes shallow = heap({{0x0805, Bytes(32, 'a')}});
    shallow[shallow.size() - 4] = 0xEE;
    EXPECT_FALSE(
        test::camera::measure(&MeasureCrw, crwOf(heap({{0x300A, shallow}, {0x2005, Bytes(600, 0x11)}})))
            .length);
}

TEST(CrwPluginTest, TheSearchForTheHeapsEndIsBoundedByTheScanArea) {
    // A header and then megabytes that close no heap: not found, after one pass over them.
    Bytes file = crwOf(Bytes(3u << 20, 0x11));
    test::camera::MemoryStream stream(file);
    MeasuredFile found;
    EXPECT_FALSE(MeasureCrw(stream, file.size(), found));
    EXPECT_LT(stream.reads(), 2 * file.size());
}

}  // namespace
}  // namespace norvex

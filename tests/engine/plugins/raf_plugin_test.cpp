/*
 * Checks MeasureRaf against a Fujifilm RAF sample that is edited in one field at a time. Each case
 * edits a copy of the sample's bytes and returns the length the measure should report, or nullopt
 * when nothing should be found. Only the intact file and the one with a shorter stated sensor
 * length expect a length; every other edit expects nothing. Each case is run through
 * expectEditMeasured.
 */
#include "engine/plugins/raf_plugin.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/plugins/camera_samples.h"

namespace norvex {
namespace {

using test::camera::Bytes;
using test::camera::EditCase;
using test::camera::getBe;
using test::camera::putBe;

// The header's offset and length pairs, big-endian: JPEG preview at 84, the sensor data's
// description at 92, the sensor data at 100. In the sample the sensor data comes last.
constexpr std::size_t kJpeg = 84, kMeta = 92, kSensor = 100;

// clang-format off
const EditCase kCases[] = {
    {"Intact", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> { return f.size(); }},
    // The stated lengths decide, not the bytes that follow.
    {"SensorDataStatedShorter", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         // Because the sensor data comes last, stating it 100 bytes shorter moves the file's end
         // back by 100: a 1000-byte sample would be measured as 900.
         putBe(f, kSensor + 4, getBe(f, kSensor + 4, 4) - 100, 4);
         return f.size() - 100;
     }},
    {"SensorDataOneBytePastTheEnd", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         // A stated end one byte past the file cannot be read, so nothing is measured.
         putBe(f, kSensor + 4, getBe(f, kSensor + 4, 4) + 1, 4);
         return std::nullopt;
     }},
    {"SensorDataEmpty", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, kSensor + 4, 0, 4);
         return std::nullopt;
     }},
    {"JpegPastTheEnd", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         // An offset near the 32-bit limit puts the preview far past any file end.
         putBe(f, kJpeg, 0xFFFFFFF0, 4);
         return std::nullopt;
     }},
    {"JpegInsideTheHeader", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         // Offset 64 puts the preview before the header's offset and length pairs end at 108.
         putBe(f, kJpeg, 64, 4);
         return std::nullopt;
     }},
    {"JpegEmpty", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, kJpeg + 4, 0, 4);
         return std::nullopt;
     }},
    {"JpegErased", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         test::camera::eraseSecondHalfOfJpeg(f, getBe(f, kJpeg, 4));
         return std::nullopt;
     }},
    {"DescriptionCountsTooManyRecords", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         // The first four bytes of the description block, at the offset the header gives, are
         // taken as its record count.
         putBe(f, getBe(f, kMeta, 4), 0x7FFFFFFF, 4);
         return std::nullopt;
     }},
    {"DescriptionRecordPastItsBlock", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, getBe(f, kMeta, 4) + 6, 0xFFFF, 2);  // the first record's length
         return std::nullopt;
     }},
    {"SignatureChanged", "fujifilm_xt1.raf", [](Bytes& f) -> std::optional<std::uint64_t> {
         // Byte 8 lies inside the file's signature, so the file is no longer recognised.
         f[8] = 'X';
         return std::nullopt;
     }},
};
// clang-format on

class RafPluginTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(RafPluginTest, MeasuredByTheLengthsItsHeaderStates) {
    test::camera::expectEditMeasured(&MeasureRaf, GetParam());
}

// Each instance takes its case's name, so a failure names the edit.
INSTANTIATE_TEST_SUITE_P(Edits, RafPluginTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex

#include "engine/plugins/mrw_plugin.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/plugins/camera_samples.h"

namespace norvex {
namespace {

using test::camera::Bytes;
using test::camera::EditCase;
using test::camera::getBe;
using test::camera::putBe;

// The sample's blocks, big-endian: the header's length of all blocks at 4; the dimensions block at 8
// (its body at 16: sensor height at 24, width at 26, stored bits at 32, storage method at 34); the
// camera data block (a TIFF) right after it, at 40 with its body at 48.
constexpr std::size_t kBlocksLength = 4, kDimensions = 8, kHeight = 24, kWidth = 26, kStoredBits = 32,
                      kStorage = 34, kCameraData = 48;

std::uint64_t dataStart(const Bytes& f) {
    return 8 + getBe(f, kBlocksLength, 4);
}

// clang-format off
const EditCase kCases[] = {
    {"Intact", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         EXPECT_EQ(f.size(), dataStart(f) + 128 * 96 * 3 / 2);
         return f.size();
     }},
    // The length is what the dimensions say the sensor data takes, not where the bytes end.
    {"FewerRows", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, kHeight, 90, 2);
         return dataStart(f) + 128 * 90 * 3 / 2;
     }},
    {"SixteenBitSamplesRunPastTheEnd", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         f[kStoredBits] = 16;
         f[kStorage] = 0x52;
         return std::nullopt;
     }},
    {"SixteenBitSamplesThatFit", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         f[kStoredBits] = 16;
         f[kStorage] = 0x52;
         putBe(f, kHeight, 72, 2);  // 128 x 72 x 2 bytes = 128 x 96 x 1.5
         return f.size();
     }},
    {"UnknownStorage", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         f[kStorage] = 0x41;
         return std::nullopt;
     }},
    {"NoWidth", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, kWidth, 0, 2);
         return std::nullopt;
     }},
    {"NoDimensionsBlock", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         f[kDimensions + 3] = 'X';
         return std::nullopt;
     }},
    {"BlockPastTheSensorData", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, kDimensions + 4, 0x10000, 4);
         return std::nullopt;
     }},
    {"BlocksPastTheEnd", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, kBlocksLength, 0x7FFFFFF0, 4);
         return std::nullopt;
     }},
    {"CameraDataDirectoryOutsideItsBlock", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         putBe(f, kCameraData + 4, 0x8000, 4);
         return std::nullopt;
     }},
    {"ThumbnailErased", "minolta_a200.mrw", [](Bytes& f) -> std::optional<std::uint64_t> {
         test::camera::eraseSecondHalfOfJpeg(f, test::camera::firstJpeg(f));
         return std::nullopt;
     }},
};
// clang-format on

class MrwPluginTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(MrwPluginTest, MeasuredByItsBlocksAndTheSensorDataTheyDescribe) {
    test::camera::expectEditMeasured(&MeasureMrw, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Edits, MrwPluginTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex

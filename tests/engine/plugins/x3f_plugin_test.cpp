#include "engine/plugins/x3f_plugin.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/plugins/camera_samples.h"

namespace norvex {
namespace {

using test::camera::Bytes;
using test::camera::EditCase;
using test::camera::getLe;
using test::camera::putLe;

// Little-endian. The file's last four bytes give the directory's offset; the directory: "SECd",
// version, count, then per section its offset, length and kind. The sample's first section is the
// JPEG preview.
std::size_t directory(const Bytes& f) {
    return getLe(f, f.size() - 4, 4);
}
std::size_t entry(const Bytes& f, int index) {
    return directory(f) + 12 + 12 * static_cast<std::size_t>(index);
}

// clang-format off
const EditCase kCases[] = {
    {"Intact", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> { return f.size(); }},
    {"PointerBroken", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, f.size() - 4, directory(f) + 4, 4);
         return std::nullopt;
     }},
    {"SectionPastTheDirectory", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, entry(f, 1) + 4, 0x00FFFFFF, 4);
         return std::nullopt;
     }},
    {"SectionWithoutItsMark", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> {
         f[getLe(f, entry(f, 2), 4)] = 'X';
         return std::nullopt;
     }},
    {"TooManySections", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, directory(f) + 8, 0xFFFFFFFF, 4);
         return std::nullopt;
     }},
    {"PreviewErased", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> {
         test::camera::eraseSecondHalfOfJpeg(f, test::camera::firstJpeg(f));
         return std::nullopt;
     }},
    {"UnknownVersion", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> {
         putLe(f, 4, 0x00090000, 4);
         return std::nullopt;
     }},
    // A directory mark inside the sensor data that points nowhere is passed over.
    {"FalseDirectoryMarkBefore", "sigma_sd9.x3f", [](Bytes& f) -> std::optional<std::uint64_t> {
         const std::size_t at = getLe(f, entry(f, 2), 4) + 100;
         f[at] = 'S';
         f[at + 1] = 'E';
         f[at + 2] = 'C';
         f[at + 3] = 'd';
         return f.size();
     }},
};
// clang-format on

class X3fPluginTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(X3fPluginTest, MeasuredToTheDirectoryThatPointsBackAtItself) {
    test::camera::expectEditMeasured(&MeasureX3f, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Edits, X3fPluginTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex

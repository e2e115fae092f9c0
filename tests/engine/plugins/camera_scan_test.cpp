// Every camera sample of tests/fixtures/raw, written into a raw image, is found by a full analysis at
// its cluster with the extension it stands for and its exact length, by the plug-in of its format
// and no other, also when other data follows its last byte directly.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "tests/engine/plugins/camera_samples.h"
#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::DeepScan;
using test::RawDevice;
using test::camera::SampleRow;

struct Owner {
    const char* Plugin;
    std::uint32_t Type;
};

// The plug-in of each extension the samples carry.
Owner ownerOf(const std::string& extension) {
    if (extension == "heic" || extension == "avif" || extension == "cr3") {
        return {"IsoPhotoPlugin", 21};
    }
    if (extension == "raf") {
        return {"RafPlugin", 20};
    }
    if (extension == "crw") {
        return {"CrwPlugin", 20};
    }
    if (extension == "mrw") {
        return {"MrwPlugin", 20};
    }
    if (extension == "x3f") {
        return {"X3fPlugin", 20};
    }
    return {"RawTiffPlugin", 20};
}

// What follows a sample directly: the next sample of the table, so that a structure walk that does
// not stop at the sample's end runs into another file's headers.
const Bytes& follower(const std::string& name) {
    const auto rows = test::camera::manifest();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == name) {
            return test::camera::sample(rows[(i + 1) % rows.size()].name);
        }
    }
    throw std::runtime_error("no sample " + name);
}

enum class Behind { Noise, AnotherFile };

struct Case {
    SampleRow row;
    Behind behind;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.row.name << (c.behind == Behind::Noise ? " before noise" : " before another file");
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const auto& row : test::camera::manifest()) {
        out.push_back({row, Behind::Noise});
        out.push_back({row, Behind::AnotherFile});
    }
    return out;
}

class CameraScanTest : public ::testing::TestWithParam<Case> {};

TEST_P(CameraScanTest, FoundAtItsClusterWithItsExtensionAndExactLength) {
    const Case& c = GetParam();
    const Owner owner = ownerOf(c.row.extension);
    ASSERT_TRUE(test::isRegistered(owner.Plugin));
    const Bytes& file = test::camera::sample(c.row.name);
    ASSERT_EQ(file.size(), c.row.size);
    // The sample starts at a unit boundary; whatever follows starts right after its last byte.
    const Bytes placed = c.behind == Behind::Noise ? file : test::concat(file, follower(c.row.name));
    auto device = RawDevice::amongNoise(placed);
    DeepScan scan(device);
    test::expectFoundByScan(
        device, scan, placed,
        {file.size(), c.row.extension.c_str(), static_cast<std::int32_t>(owner.Type), owner.Type});
}

INSTANTIATE_TEST_SUITE_P(Samples, CameraScanTest, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name = info.param.row.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name + (info.param.behind == Behind::Noise ? "_Noise" : "_AnotherFile");
});

TEST(CameraScanTest, TheManifestCoversEveryFormat) {
    std::set<std::string> extensions;
    for (const auto& row : test::camera::manifest()) {
        extensions.insert(row.extension);
        std::string upper = row.extension;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(row.fileType, upper) << row.name << ": exiftool named it otherwise";
    }
    const std::set<std::string> expected = {"cr2", "nef", "nrw", "arw", "sr2", "srf",  "pef", "dng",
                                            "3fr", "erf", "mef", "kdc", "dcr", "iiq",  "rw2", "orf",
                                            "raf", "crw", "mrw", "x3f", "cr3", "heic", "avif"};
    EXPECT_EQ(extensions, expected);
}

}  // namespace
}  // namespace norvex

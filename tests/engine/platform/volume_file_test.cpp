#include "engine/platform/volume_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "engine/platform/last_error.h"
#include "engine/platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace norvex::platform {
namespace {

TEST(VolumePath, SplitsAnOffsetOnlyWhenThePathIsNoFile) {
    test::TempDir dir;
    auto withAt = dir.write("card@512", std::vector<unsigned char>(1024, 1)).string();
    auto plain = dir.write("card.img", std::vector<unsigned char>(1024, 2)).string();
    struct Case {
        std::string path;
        std::string file;
        std::uint64_t offset;
    };
    const std::vector<Case> cases = {
        {withAt, withAt, 0},  // a real file whose name holds "@"
        {plain + "@512", plain, 512},
        {plain + "@1048576", plain, 1048576},
        {plain + "@", plain + "@", 0},  // no digits: not an offset
        {plain + "@12x", plain + "@12x", 0},
        {plain + "@-5", plain + "@-5", 0},
    };
    for (const auto& c : cases) {
        auto parts = splitVolumePath(c.path);
        EXPECT_EQ(parts.file, c.file) << c.path;
        EXPECT_EQ(parts.offset, c.offset) << c.path;
    }
}

TEST(VolumeFile, OffsetVolumeStartsInsideTheFile) {
    test::TempDir dir;
    std::vector<unsigned char> bytes(4096);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i / 16);
    auto path = dir.write("disk.img", bytes).string();

    VolumeHandle handle;
    ASSERT_TRUE(openVolume(utf8ToWide(path + "@1024"), handle));
    std::uint32_t sectorSize = 0;
    std::uint64_t sectors = 0;
    ASSERT_TRUE(volumeSize(handle, sectorSize, sectors));
    EXPECT_EQ(sectorSize, 512u);
    EXPECT_EQ(sectors, 6u);
    unsigned char b[2];
    std::size_t done = 0;
    ASSERT_TRUE(readVolume(handle, 16, b, 2, done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(b[0], bytes[1040]);

    VolumeHandle copy;
    ASSERT_TRUE(duplicateVolume(handle, copy));
    closeVolume(handle);
    ASSERT_TRUE(readVolume(copy, 0, b, 1, done));
    EXPECT_EQ(b[0], bytes[1024]);
    closeVolume(copy);
}

TEST(VolumeFile, FailuresLeaveTheSystemError) {
    test::TempDir dir;
    auto path = dir.write("small.img", std::vector<unsigned char>(1024, 0)).string();
    struct Case {
        std::string path;
        std::uint32_t error;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.img").string(), ENOENT},
        {path + "@1024", EINVAL},  // the offset is at the end of the file
    };
    for (const auto& c : cases) {
        VolumeHandle handle;
        setLastError(0);
        EXPECT_FALSE(openVolume(utf8ToWide(c.path), handle)) << c.path;
        EXPECT_EQ(lastError(), c.error) << c.path;
        EXPECT_FALSE(handle.isOpen());
    }
}

TEST(VolumeFile, OpensReadOnly) {
    test::TempDir dir;
    auto path = dir.write("ro.img", std::vector<unsigned char>(512, 0)).string();
    VolumeHandle handle;
    ASSERT_TRUE(openVolume(utf8ToWide(path), handle));
    EXPECT_LT(::write(handle.fd, "x", 1), 0);
    EXPECT_EQ(errno, EBADF);
    closeVolume(handle);
}

}  // namespace
}  // namespace norvex::platform

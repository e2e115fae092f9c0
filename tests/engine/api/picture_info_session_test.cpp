// Camera data of found files through GetFileInfo: read once from the volume, then served from the
// session's cache.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/include/norvex.h"
#include "engine/platform/text_codec.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::FatImageBuilder;

std::vector<std::uint8_t> fixture(const char* name) {
    auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
                "pictures" / name;
    auto bytes = test::readAll(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(PictureInfoThroughGetFileInfo, ReadOnceThenCachedWithTheSameThumbnail) {
    auto photo = fixture("info_camera_mm.jpg");
    ASSERT_FALSE(photo.empty());
    FatImageBuilder image(FatImageBuilder::fat16(8192, 1));  // 512-byte clusters: the photo spans several
    image.putRootEntry(0, FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                              "PHOTO   JPG", 0x20, 20, static_cast<std::uint32_t>(photo.size()))));
    image.putRootEntry(1, FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                              "PHOTO   PNG", 0x20, 40, static_cast<std::uint32_t>(photo.size()))));
    image.putBytes(image.clusterOffset(20), photo);
    image.putBytes(image.clusterOffset(40), photo);
    test::TempDir dir;
    auto path = dir.write("card.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));

    NorvexSession session = FindErasedFiles(platform::utf8ToWide(path.string()).c_str(), 7);
    ASSERT_NE(session, nullptr);
    FoundFileInfo first{};
    first.RecordSize = sizeof(FoundFileInfo);
    first.Request = 7;
    ASSERT_EQ(GetFileInfo(session, 0, &first), 7);
    const PictureInfo& p = first.Picture;
    EXPECT_EQ(+p.IsExif, 1);
    EXPECT_GT(std::strlen(p.CameraMake), 0u);
    EXPECT_GT(+p.Width, 0);
    ASSERT_GT(+p.ThumbnailSize, 0u);
    const std::uint8_t* thumbnail = p.ThumbnailPointer;  // copied out of the packed record
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail[0], 0xFF);  // the embedded thumbnail is a JPEG itself
    EXPECT_EQ(thumbnail[1], 0xD8);

    // Wipe the photo on the volume: a second request must not read it again.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(image.clusterOffset(20)));
        std::vector<char> zeros(photo.size(), 0);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    FoundFileInfo second{};
    second.RecordSize = sizeof(FoundFileInfo);
    second.Request = 2;
    ASSERT_EQ(GetFileInfo(session, 0, &second), 2);
    const std::uint8_t* again = second.Picture.ThumbnailPointer;
    EXPECT_EQ(again, thumbnail);
    EXPECT_EQ(std::memcmp(&second.Picture, &first.Picture, sizeof(PictureInfo)), 0);

    // The same bytes named .PNG are not a JPEG to the catalogue: no picture information.
    FoundFileInfo png{};
    png.RecordSize = sizeof(FoundFileInfo);
    png.Request = 2;
    EXPECT_EQ(GetFileInfo(session, 1, &png), 0);
    CloseErasedFiles(session);
}

}  // namespace
}  // namespace norvex

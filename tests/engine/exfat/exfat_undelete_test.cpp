// The exFAT session through the C interface: FindErasedFiles picks it, GetFileInfo describes its
// files as an NTFS session does (UTF-16 names, UTF-8 extensions), recoverability comes from the
// bitmap, and a damaged bitmap or up-case table leaves a session that still lists.
#include "engine/exfat/exfat_undelete.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/include/norvex_ext.h"
#include "tests/engine/exfat/exfat_test_support.h"

namespace norvex {
namespace {

using test::ExfatImageBuilder;
using test::ExfatSessions;
using Bytes = std::vector<std::uint8_t>;
using Set = ExfatImageBuilder::Set;

constexpr std::uint32_t kRoot = ExfatImageBuilder::kRootCluster;

Bytes picture(const char* name) {
    auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
                "pictures" / name;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A set with the builder's defaults (attributes 0x20, no FAT chain, valid length equal to the data
// length) and the given name, cluster, length and deletion flag.
Set named(std::u16string name, std::uint32_t first, std::uint64_t length, bool deleted) {
    Set s;
    s.name = std::move(name);
    s.firstCluster = first;
    s.dataLength = length;
    s.deleted = deleted;
    return s;
}

// Root: a live camera photo, a deleted photo whose second cluster was taken again, and in a folder
// a deleted file with a Cyrillic extension.
ExfatImageBuilder volume() {
    // The live photo's 1293 bytes take clusters 20 and 21, which putSet marks in the bitmap. The
    // deleted 3000-byte photo spans 30 to 32, and only 31 is marked, giving code 2. The folder
    // takes cluster 10, and its deleted 500-byte file at 40 lies in a free cluster, giving code 1.
    ExfatImageBuilder image(1024, 64);
    const Bytes camera = picture("info_camera_ii.jpg");
    image.putBytes(image.clusterOffset(20), camera);
    image.putSet(kRoot, named(u"IMG_0001.JPG", 20, camera.size(), false));
    image.putSet(kRoot, named(u"IMG_0002.jpg", 30, 3000, true));
    image.setAllocated(31, true);
    // Attributes 0x10 make the set a folder, which the walk enters; the folder itself is not
    // counted among the three files found.
    image.putSet(kRoot, [] {
        Set s = named(u"Документы", 10, 1024, false);
        s.attributes = 0x10;
        return s;
    }());
    image.putSet(10, named(u"письмо.документ", 40, 500, true));
    return image;
}

// Opens a session with options 7 and closes it in the destructor, so every way out of a test, a
// failed ASSERT included, closes the handle.
struct Session {
    explicit Session(const std::string& path) {
        const std::u16string wide = platform::utf8ToWide(path);
        handle = FindErasedFiles(wide.c_str(), 7);
    }
    ~Session() { CloseErasedFiles(handle); }
    NorvexSession handle = nullptr;
};

// RecordSize gives the library the record's size and Request the parts wanted. filled receives
// GetFileInfo's result, which these tests expect to equal the request bits served, or 0 when
// nothing is filled.
FoundFileInfo infoOf(NorvexSession session, std::uint32_t index, std::uint32_t request,
                     std::int32_t& filled) {
    FoundFileInfo info{};
    info.RecordSize = sizeof(FoundFileInfo);
    info.Request = request;
    filled = GetFileInfo(session, index, &info);
    return info;
}

TEST(ExfatSession, FindErasedFilesOpensAnExfatSession) {
    ExfatSessions files;
    Session s(files.write(volume().bytes()));
    ASSERT_NE(s.handle, nullptr);
    // Kind 2 marks the exFAT session. The count of 3 holds only the files, not the folder set.
    EXPECT_EQ(static_cast<IUndeleter*>(s.handle)->GetFileSystemKind(), 2);
    ASSERT_EQ(GetFoundFilesCount(s.handle), 3);
    EXPECT_TRUE(UpdateFileFirstClusterData(s.handle));

    struct Expected {
        std::u16string longName;
        std::string extension;  // UTF-8
        std::u16string path;
        std::uint32_t size;
        std::uint8_t recoverability;
        std::uint32_t cluster;
    };
    // Recoverability is 4 for the live photo, 2 for the photo whose middle cluster was taken again
    // and 1 for the file in a free cluster. Files in the root have an empty path.
    const Expected expected[] = {
        {u"IMG_0001.JPG", "JPG", u"", 1293, 4, 20},
        {u"IMG_0002.jpg", "jpg", u"", 3000, 2, 30},
        {u"письмо.документ", "документ", u"\\Документы", 500, 1, 40},
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::int32_t filled = 0;
        FoundFileInfo info =
            infoOf(s.handle, i, NORVEX_REQUEST_NAMES | NORVEX_REQUEST_RECOVERABILITY, filled);
        ASSERT_EQ(filled, NORVEX_REQUEST_NAMES | NORVEX_REQUEST_RECOVERABILITY) << i;
        // The record is packed: its fields are copied out before they are compared.
        const NorvexChar* longName = info.LongName;
        const NorvexChar* pathW = info.PathW;
        const char* name = info.Name;
        const char* path = info.Path;
        const char* extension = info.Extension;
        const std::uint32_t sizeLow = info.SizeLow;
        const std::uint32_t sizeHigh = info.SizeHigh;
        const std::uint8_t recoverability = info.Recoverability;
        EXPECT_EQ(std::u16string(longName), expected[i].longName);
        EXPECT_EQ(std::string(extension), expected[i].extension);
        EXPECT_EQ(std::u16string(pathW), expected[i].path);
        EXPECT_STREQ(name, "");  // no 8-bit name: clients read the extension as UTF-8
        EXPECT_STREQ(path, "");
        EXPECT_EQ(sizeLow, expected[i].size);
        // All sizes are below 4 GiB, so the high half is 0.
        EXPECT_EQ(sizeHigh, 0u);
        EXPECT_EQ(recoverability, expected[i].recoverability) << i;
        std::uint32_t start = 0;
        std::uint32_t first = 0;
        ASSERT_TRUE(NorvexGetFileClusters(s.handle, i, &start, &first));
        EXPECT_EQ(start, expected[i].cluster);
        EXPECT_EQ(first, expected[i].cluster);
        // The initial is preset to 'x' so the check sees the call overwrite it with 0.
        char initial = 'x';
        ASSERT_TRUE(NorvexGetGuessedInitial(s.handle, i, &initial));
        EXPECT_EQ(initial, 0);
    }
    std::uint32_t start = 0;
    std::uint32_t first = 0;
    char initial = 0;
    // Index 3 is one past the last file. Both calls refuse it, and GetFileInfo fills nothing and
    // sets the invalid-parameter error.
    EXPECT_FALSE(NorvexGetFileClusters(s.handle, 3, &start, &first));
    EXPECT_FALSE(NorvexGetGuessedInitial(s.handle, 3, &initial));
    std::int32_t filled = 0;
    infoOf(s.handle, 3, NORVEX_REQUEST_NAMES, filled);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(NorvexGetLastError(), NORVEX_ERROR_INVALID_PARAMETER);
}

TEST(ExfatSession, CameraDataIsReadFromTheFile) {
    ExfatSessions files;
    Session s(files.write(volume().bytes()));
    ASSERT_NE(s.handle, nullptr);
    std::int32_t filled = 0;
    // The picture request yields the camera fields and thumbnail size stored in the fixture's
    // bytes.
    FoundFileInfo info = infoOf(s.handle, 0, NORVEX_REQUEST_PICTURE, filled);
    ASSERT_EQ(filled, NORVEX_REQUEST_PICTURE);
    EXPECT_STREQ(info.Picture.CameraMake, "Norvex Test Camera");
    EXPECT_STREQ(info.Picture.CameraModel, "NTC-2000 Mark II");
    const std::uint32_t thumbnail = info.Picture.ThumbnailSize;
    EXPECT_EQ(thumbnail, 306u);
}

TEST(ExfatSession, DamagedBitmapOrUpcaseTableStillLists) {
    struct Case {
        const char* what;
        std::size_t entryOffset;  // into the root cluster: 0 the bitmap entry, 32 the up-case entry
        std::size_t field;
        std::uint32_t value;
        bool deletedRecoverabilityServed;
    };
    // In these entries field 20 is the first cluster and 24 and 28 the low and high halves of the
    // data length. Field 4 of the up-case entry is its checksum. Writing 1 at 28 makes the table
    // 2^32 bytes, and writing 4 at 24 leaves 32 bitmap bits for 64 clusters.
    const Case cases[] = {
        {"bitmap cluster out of range", 0, 20, 0x7FFFFFFF, false},
        {"bitmap shorter than the cluster count", 0, 24, 4, false},
        {"up-case table cluster out of range", 32, 20, 0x7FFFFFFF, true},
        {"up-case table of 4 GiB", 32, 28, 1, true},
        {"up-case table checksum off", 32, 4, 12345, true},
    };
    ExfatSessions files;
    for (const auto& c : cases) {
        ExfatImageBuilder image = volume();
        const std::uint64_t at = image.clusterOffset(kRoot) + c.entryOffset + c.field;
        // Four bytes over the chosen field, least significant first.
        image.putBytes(at,
                       {static_cast<std::uint8_t>(c.value), static_cast<std::uint8_t>(c.value >> 8),
                        static_cast<std::uint8_t>(c.value >> 16), static_cast<std::uint8_t>(c.value >> 24)});
        Session s(files.write(image.bytes()));
        ASSERT_NE(s.handle, nullptr) << c.what;
        ASSERT_EQ(GetFoundFilesCount(s.handle), 3) << c.what;
        std::int32_t filled = 0;
        FoundFileInfo live = infoOf(s.handle, 0, NORVEX_REQUEST_RECOVERABILITY, filled);
        const std::uint8_t recoverability = live.Recoverability;
        EXPECT_EQ(filled, NORVEX_REQUEST_RECOVERABILITY) << c.what;
        // The live file keeps code 4 whatever the damage.
        EXPECT_EQ(recoverability, 4) << c.what;
        infoOf(s.handle, 1, NORVEX_REQUEST_RECOVERABILITY, filled);
        // A deleted file's code is served only while the bitmap is sound; a damaged up-case table
        // does not stop it.
        EXPECT_EQ(filled != 0, c.deletedRecoverabilityServed) << c.what;
    }
}

TEST(ExfatSession, VolumesThatAreNotExfatGoOnToTheOtherSessions) {
    ExfatSessions files;
    struct Case {
        const char* what;
        std::function<void(ExfatImageBuilder&)> damage;
    };
    // setBoot32 rewrites both checksums, so only the field itself is wrong. Offset 88 is the
    // heap's first sector and offset 92 the cluster count: 100 clusters against the 64 the image
    // holds.
    const Case cases[] = {
        {"both checksums broken",
         [](ExfatImageBuilder& b) {
             // Byte 600 of sector 1 in the main region and of sector 13 in the backup region, so
             // both checksums fail.
             b.bytes()[600] ^= 1;
             b.bytes()[12 * 512 + 600] ^= 1;
         }},
        {"cluster heap past the end", [](ExfatImageBuilder& b) { b.setBoot32(88, 0x00FFFFFF); }},
        {"cluster count past the declared volume", [](ExfatImageBuilder& b) { b.setBoot32(92, 100); }},
    };
    for (const auto& c : cases) {
        ExfatImageBuilder image = volume();
        c.damage(image);
        Session s(files.write(image.bytes()));
        // Every damaged image is refused as exFAT, and the last error reports an unrecognized
        // volume.
        EXPECT_EQ(s.handle, nullptr) << c.what;
        EXPECT_EQ(NorvexGetLastError(), NORVEX_ERROR_UNRECOGNIZED_VOLUME) << c.what;
    }
}

}  // namespace
}  // namespace norvex

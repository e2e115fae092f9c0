// NtfsUndelete: the search from record 16 on, what is listed and how, GetFileInfo and restores, on a
// volume made byte by byte.
#include "engine/ntfs/ntfs_undelete.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/include/norvex_ext.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/last_error.h"
#include "engine/platform/text_codec.h"
#include "tests/engine/ntfs/mft_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RecordBuilder;
using test::VolumeBuilder;

// A JPEG whose EXIF data names the camera "Norvex" and carries a 4-byte thumbnail.
Bytes exifJpeg() {
    // clang-format off
    Bytes tiff = {
        'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // little-endian TIFF header, first directory at 8
        0x01, 0x00,                                    // directory 0: one entry
        0x0F, 0x01, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00,  // Make, ASCII, 7 bytes at 26
        0x22, 0x00, 0x00, 0x00,                        // next directory at 34
        'N', 'o', 'r', 'v', 'e', 'x', 0x00, 0x00,      // the make (26), one byte of padding
        0x02, 0x00,                                    // directory 1: two entries
        0x01, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,  // thumbnail offset 64
        0x02, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // thumbnail length 4
        0x00, 0x00, 0x00, 0x00,                        // no next directory
        0xFF, 0xD8, 0xFF, 0xD9,                        // the thumbnail (64)
    };
    // clang-format on
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    // The APP1 length counts its own two length bytes, the six bytes of the Exif header and the
    // TIFF block, but not the FF E1 marker; with the 68-byte TIFF block above it comes to 2 + 6 +
    // 68 = 76.
    std::size_t length = 2 + 6 + tiff.size();
    // JPEG segment lengths are big-endian, so the high byte goes first: 76 is written as 0x00 then
    // 0x4C.
    jpeg.push_back(static_cast<std::uint8_t>(length >> 8));
    jpeg.push_back(static_cast<std::uint8_t>(length));
    // The explicit length of 6 keeps both NUL bytes; a string built from the bare literal would
    // stop at the first NUL and drop them.
    for (char c : std::string("Exif\0\0", 6)) {
        jpeg.push_back(static_cast<std::uint8_t>(c));
    }
    // TIFF offsets count from the first byte of this block, so the make at 26 and the thumbnail at
    // 64 stay right wherever the block lands in the file.
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    // The end-of-image marker follows the APP1 segment directly; the file has no scan data, only
    // what the EXIF reader needs.
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// A deleted record (flags 0, so not in use) with standard information, one name under parent, and
// its unnamed $DATA (type 0x80) held resident in the record.
Bytes deletedFile(std::uint64_t parent, const std::u16string& name, const Bytes& resident) {
    return RecordBuilder(1024, 0)
        .standardInformation()
        .fileName(parent, name)
        .resident(0x80, resident)
        .build();
}

// Non-resident variant: the allocated size is the stated size rounded up to whole 4096-byte
// clusters, e.g. 20470 gives (20470 + 4095) / 4096 = 5 clusters, 20480 bytes.
Bytes deletedFile(std::uint64_t parent, const std::u16string& name, const Bytes& runs, std::uint64_t size) {
    return RecordBuilder(1024, 0)
        .standardInformation()
        .fileName(parent, name)
        .nonResident(0x80, runs, size, (size + 4095) / 4096 * 4096)
        .build();
}

// Flags 3 mark a directory in use and 2 a deleted directory; the name carries the 0x10000000 flag
// used for folders, so children get a path through it.
Bytes folder(std::uint64_t parent, const std::u16string& name, bool inUse) {
    return RecordBuilder(1024, inUse ? 3 : 2)
        .standardInformation()
        .fileName(parent, name, 1, 0x10000000)
        .build();
}

// One row of what the search should list; record is compared with StartCluster, which carries the
// MFT record number.
struct Expected {
    std::uint32_t record;
    std::u16string name;
    std::u16string path;
    std::string extension;
    std::uint64_t size;
};

// The volume every test here searches.
class Search : public ::testing::Test {
protected:
    static constexpr std::uint32_t kCluster = 4096;

    void SetUp() override {
        // Per the Recoverability test below: 96 clusters of 4096 bytes and 64 records of 1024
        // bytes in clusters 4 to 19, so file data starts at cluster 20.
        VolumeBuilder v(kCluster, 1024, 96, 64);
        const std::uint64_t data = v.firstDataCluster();  // 20
        Resident300 = test::patternBytes(300, 1);
        Clusters = test::patternBytes(4 * kCluster, 2);
        // Four pattern clusters at data to data+3, read by the fragmented photo and by short.bin.
        v.setCluster(data, Clusters);
        Jpeg = exifJpeg();
        Bytes jpegCluster = Jpeg;
        jpegCluster.resize(kCluster, 0);
        // The JPEG padded to one cluster at data+6, so photo.jpg reads the same bytes from
        // clusters that exif.jpg holds resident.
        v.setCluster(data + 6, jpegCluster);
        Bytes listEntry(32, 0);
        // A 32-byte attribute-list entry naming type 0x80: it says $DATA lives in another record,
        // which big.jpg uses to have no data of its own.
        test::putLe(listEntry, 0, 0x80, 4);

        // Records 0 to 15 are the file system's own, whatever they hold; files start at 16.
        v.setRecord(15, deletedFile(5, u"system15.jpg", Resident300));
        // Record 16 is the first one the search may list.
        v.setRecord(16, deletedFile(5, u"first16.txt", Resident300));
        // Record 28 lies below 30 and is still listed.
        v.setRecord(28, deletedFile(5, u"low28.jpg", Resident300));
        v.setRecord(30, deletedFile(5, u"README.TXT", Resident300));
        // Two live folders, so record 33 gets the path Photos\2015 from its parent chain 32 then
        // 31.
        v.setRecord(31, folder(5, u"Photos", true));
        v.setRecord(32, folder(31, u"2015", true));
        // Clusters data+2 and data+3, a hole of one cluster, then data and data+1 (a negative offset).
        Bytes runs = {0x11, 0x02, static_cast<std::uint8_t>(data + 2), 0x01, 0x01, 0x11, 0x02, 0xFE};
        // 5 * 4096 - 10 = 20470 bytes: the runs cover 2 + 1 + 2 = 5 clusters and the last one is
        // 10 bytes short of full.
        v.setRecord(33, deletedFile(32, u"Отпуск 2015.jpg", runs, 5 * kCluster - 10));
        // Flags 1 mark this record in use, so although it is a named file it is not listed.
        v.setRecord(34, RecordBuilder(1024, 1)
                            .standardInformation()
                            .fileName(5, u"live.jpg")
                            .resident(0x80, Resident300)
                            .build());
        // A deleted folder still lends its name: record 36 is listed under "Old".
        v.setRecord(35, folder(5, u"Old", false));
        v.setRecord(36, deletedFile(35, u"письмо.doc", Resident300));
        Bytes damaged = deletedFile(5, u"damaged.jpg", Resident300);
        // Overwriting the signature makes record 37 unreadable as a file record; it is absent from
        // the list.
        std::memcpy(damaged.data(), "BAAD", 4);
        v.setRecord(37, damaged);
        // A deleted record with data but no name is not listed.
        v.setRecord(38, RecordBuilder(1024, 0).standardInformation().resident(0x80, Resident300).build());
        // Two names under the same parent: the one passed 2 is the short form, the one passed 1
        // the long form the list must show.
        v.setRecord(39, RecordBuilder(1024, 0)
                            .standardInformation()
                            .fileName(31, u"LETNI~1.JPG", 2)
                            .fileName(31, u"Летний отпуск.jpg", 1)
                            .resident(0x80, Resident300)
                            .build());
        // No dot, so the listed extension is empty.
        v.setRecord(40, deletedFile(5, u"TODO", Resident300));
        v.setRecord(41, deletedFile(5, u"фото.жпг", Resident300));
        // The attribute list comes before the name and there is no $DATA here: listed with size 0,
        // and its restore fails.
        v.setRecord(42, RecordBuilder(1024, 0)
                            .standardInformation()
                            .resident(0x20, listEntry)
                            .fileName(5, u"big.jpg")
                            .build());
        v.setRecord(43, deletedFile(5, u"exif.jpg", Jpeg));
        // One cluster of runs against 3 stated: the listing gives 4096, what the runs cover, and
        // the restore writes that cluster then fails.
        v.setRecord(44, deletedFile(5, u"short.bin", test::singleRun(1, data), 3 * kCluster));
        // Four clusters from 94 reach 97, past the volume's last cluster 95, so the run is ignored
        // and the size listed is 0.
        v.setRecord(45, deletedFile(5, u"outside.bin", test::singleRun(4, 94), 4 * kCluster));
        v.setRecord(46, deletedFile(5, u"empty.txt", Bytes{}));
        // No standard information, and a 100-byte stream named "comment" before the unnamed one;
        // only the unnamed 300 bytes count as the size.
        v.setRecord(47, RecordBuilder(1024, 0)
                            .fileName(5, u"named.bin")
                            .resident(0x80, test::patternBytes(100, 7), u"comment")
                            .resident(0x80, Resident300)
                            .build());
        // The stated size is the JPEG's own length, less than a cluster, so the restore trims the
        // padding.
        v.setRecord(48, deletedFile(5, u"photo.jpg", test::singleRun(1, data + 6), Jpeg.size()));
        v.setRecord(49, deletedFile(5, u"picture.png", Resident300));
        Path = Dir.write("volume.img", v.Image).string();
        bool isNtfs = false;
        Session = OpenNtfsSession(platform::utf8ToWide(Path), 7, isNtfs);
        ASSERT_TRUE(isNtfs);
        ASSERT_NE(Session, nullptr);
        // The cast is valid because an NTFS session was just returned; Session owns the object and
        // Ntfs only borrows it.
        Ntfs = static_cast<NtfsUndelete*>(Session.get());
    }

    // Linear search by long name; on a miss it records a test failure and returns -1.
    int indexOf(const std::u16string& name) const {
        const auto& found = Ntfs->foundFiles();
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].LongName == name) {
                return static_cast<int>(i);
            }
        }
        ADD_FAILURE() << platform::wideToUtf8(name) << " not found";
        return -1;
    }

    // RecordSize must be exactly the struct size (a smaller one is rejected below); Request picks
    // which parts GetFileInfo fills.
    FoundFileInfo request(std::uint32_t bits) const {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = bits;
        return info;
    }

    test::TempDir Dir;
    std::string Path;
    Bytes Resident300;
    Bytes Clusters;
    Bytes Jpeg;
    std::unique_ptr<IUndeleter> Session;
    NtfsUndelete* Ntfs = nullptr;
};

// Listed in record order; 15, 34 (live), 37 (bad signature) and 38 (nameless) are missing between
// 16 and 49.
TEST_F(Search, ListsDeletedNamedFilesFromRecord16On) {
    // clang-format off
    const Expected expected[] = {
        {16, u"first16.txt", u"", "txt", 300},
        {28, u"low28.jpg", u"", "jpg", 300},
        {30, u"README.TXT", u"", "TXT", 300},
        {33, u"Отпуск 2015.jpg", u"Photos\\2015", "jpg", 5 * kCluster - 10},
        {36, u"письмо.doc", u"Old", "doc", 300},             // inside a deleted folder
        {39, u"Летний отпуск.jpg", u"Photos", "jpg", 300},  // the long name, not the DOS one
        {40, u"TODO", u"", "", 300},
        {41, u"фото.жпг", u"", "жпг", 300},                  // the extension as UTF-8 bytes
        {42, u"big.jpg", u"", "jpg", 0},                     // data only in an extension record
        {43, u"exif.jpg", u"", "jpg", exifJpeg().size()},
        {44, u"short.bin", u"", "bin", kCluster},            // 3 clusters stated, runs of 1
        {45, u"outside.bin", u"", "bin", 0},                 // its only run leaves the volume
        {46, u"empty.txt", u"", "txt", 0},
        {47, u"named.bin", u"", "bin", 300},                 // the named stream is not counted
        {48, u"photo.jpg", u"", "jpg", exifJpeg().size()},
        {49, u"picture.png", u"", "png", 300},
    };
    // clang-format on
    const auto& found = Ntfs->foundFiles();
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& f = found[i];
        const auto& e = expected[i];
        std::string what = platform::wideToUtf8(e.name);
        EXPECT_EQ(f.LongName, e.name) << i;
        EXPECT_EQ(platform::wideToUtf8(f.PathW), platform::wideToUtf8(e.path)) << what;
        EXPECT_EQ(f.Extension, e.extension) << what;
        EXPECT_EQ((std::uint64_t{f.SizeHigh} << 32) | f.SizeLow, e.size) << what;
        // StartCluster and FirstCluster both carry the record number, so an index can be mapped
        // back to its record.
        EXPECT_EQ(f.StartCluster, e.record) << what;  // the MFT record number itself
        EXPECT_EQ(f.FirstCluster, f.StartCluster) << what;
        // With no $Bitmap in this volume every file stays at 4; the Recoverability test shows the
        // rated values.
        EXPECT_EQ(f.Recoverability, 4) << what;  // this volume has no $Bitmap to rate them by
        EXPECT_EQ(f.Attributes, 0x20) << what;
        EXPECT_EQ(f.TypeCode, 0u) << what;
        EXPECT_TRUE(f.Name.empty()) << what;
        EXPECT_TRUE(f.Path.empty()) << what;
    }
    EXPECT_EQ(Session->GetFoundFilesCount(), static_cast<int>(std::size(expected)));
    EXPECT_EQ(Session->GetFileSystemKind(), 1);
    EXPECT_FALSE(Session->UpdateFileFirstClusterData());
}

TEST_F(Search, GetFileInfoArguments) {
    FoundFileInfo info = request(7);
    // One byte short of the struct is refused before anything is read.
    info.RecordSize = sizeof(FoundFileInfo) - 1;
    platform::setLastError(0);
    EXPECT_EQ(Session->GetFileInfo(0, &info), 0);
    EXPECT_EQ(platform::lastError(), NORVEX_ERROR_INVALID_PARAMETER);

    info = request(7);
    platform::setLastError(0);
    // The index equal to the count is the first one out of range.
    EXPECT_EQ(Session->GetFileInfo(static_cast<std::uint32_t>(Ntfs->foundFiles().size()), &info), 0);
    EXPECT_EQ(platform::lastError(), NORVEX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Session->GetFileInfo(0, nullptr), 0);

    FoundFileInfo untouched = request(0);
    // Request 0 must leave every byte as it was; the 0x5A fill and the 9 would reveal any write.
    std::memset(&untouched.Picture, 0x5A, sizeof(untouched.Picture));
    untouched.Recoverability = 9;
    FoundFileInfo copy = untouched;
    EXPECT_EQ(Session->GetFileInfo(0, &untouched), 0);
    EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof(copy)), 0);

    // While the busy flag is set both calls answer 0; it is cleared again so later calls in the
    // fixture behave normally.
    Ntfs->busyFlag().set();
    info = request(7);
    EXPECT_EQ(Session->GetFileInfo(0, &info), 0);
    EXPECT_EQ(Session->GetFoundFilesCount(), 0);
    Ntfs->busyFlag().clear();
}

TEST_F(Search, GetFileInfoNamesAndRecoverability) {
    FoundFileInfo info = request(1 | 4);
    int index = indexOf(u"Отпуск 2015.jpg");
    // The return value is the set of request bits that were filled, here names and recoverability.
    ASSERT_EQ(Session->GetFileInfo(index, &info), 1 | 4);
    EXPECT_EQ(std::u16string(info.LongName), u"Отпуск 2015.jpg");
    EXPECT_EQ(std::u16string(info.PathW), u"Photos\\2015");
    EXPECT_STREQ(info.Extension, "jpg");
    EXPECT_STREQ(info.Name, "");
    EXPECT_STREQ(info.Path, "");
    // 20470 fits in the low half, so SizeHigh is 0.
    EXPECT_EQ(std::uint32_t{info.SizeLow}, 5 * kCluster - 10);
    EXPECT_EQ(std::uint32_t{info.SizeHigh}, 0u);
    EXPECT_EQ(info.Recoverability, 4);
}

TEST_F(Search, PictureInformationThroughTheRecordReader) {
    for (const char16_t* name : {u"exif.jpg", u"photo.jpg"}) {
        int index = indexOf(name);
        FoundFileInfo first = request(2);
        ASSERT_EQ(Session->GetFileInfo(index, &first), 2) << platform::wideToUtf8(name);
        EXPECT_STREQ(first.Picture.CameraMake, "Norvex");
        EXPECT_EQ(first.Picture.IsExif, 1);
        ASSERT_EQ(std::uint32_t{first.Picture.ThumbnailSize}, 4u);
        EXPECT_EQ(Bytes(first.Picture.ThumbnailPointer, first.Picture.ThumbnailPointer + 4),
                  (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
        // The second time comes from the cache: the same block, the same thumbnail bytes.
        FoundFileInfo second = request(2);
        ASSERT_EQ(Session->GetFileInfo(index, &second), 2);
        EXPECT_EQ(static_cast<const void*>(second.Picture.ThumbnailPointer),
                  static_cast<const void*>(first.Picture.ThumbnailPointer));
        EXPECT_EQ(std::memcmp(&second.Picture, &first.Picture, sizeof(PictureInfo)), 0);
    }
    // Not a JPEG by name, not a JPEG by content, no data at all.
    for (const char16_t* name : {u"picture.png", u"README.TXT", u"big.jpg", u"Летний отпуск.jpg"}) {
        FoundFileInfo info = request(2);
        EXPECT_EQ(Session->GetFileInfo(indexOf(name), &info), 0) << platform::wideToUtf8(name);
        EXPECT_EQ(Ntfs->foundFiles()[indexOf(name)].PictureState, PictureInfoState::None);
    }
}

TEST_F(Search, Restores) {
    // Expected fragmented content: clusters data+2 and data+3 (8192 bytes), the hole as zeros up
    // to 12288, then data and data+1 less 10 bytes, 20470 in all.
    Bytes fragmented(Clusters.begin() + 2 * kCluster, Clusters.end());
    fragmented.resize(3 * kCluster, 0);
    fragmented.insert(fragmented.end(), Clusters.begin(), Clusters.begin() + 2 * kCluster - 10);
    // short.bin can only read its one cluster, so this is what stays in its destination.
    Bytes firstCluster(Clusters.begin(), Clusters.begin() + kCluster);
    struct Case {
        const char16_t* name;
        bool ok;
        Bytes content;  // what the destination holds afterwards
    };
    const Case cases[] = {
        {u"README.TXT", true, Resident300},
        {u"first16.txt", true, Resident300},  // read through its record number, not an offset
        {u"Отпуск 2015.jpg", true, fragmented},
        {u"named.bin", true, Resident300},
        {u"empty.txt", true, {}},
        {u"exif.jpg", true, Jpeg},
        // Failures: what could be read stays in the file, but the restore says it failed.
        {u"short.bin", false, firstCluster},
        {u"outside.bin", false, {}},  // nothing readable, so nothing written: never grown to its size
        {u"big.jpg", false, {}},
    };
    for (const auto& c : cases) {
        std::string what = platform::wideToUtf8(c.name);
        auto target = Dir.file("out-" + what);
        EXPECT_EQ(Session->RestoreErasedFile(indexOf(c.name), platform::utf8ToWide(target.string())), c.ok)
            << what;
        // The destination is created even when the restore fails.
        ASSERT_TRUE(std::filesystem::exists(target)) << what;
        EXPECT_EQ(test::readAll(target), c.content) << what;
    }
}

TEST_F(Search, RestoreArgumentsAndDestinations) {
    platform::setLastError(0);
    auto count = static_cast<std::uint32_t>(Ntfs->foundFiles().size());
    // An index equal to the count is refused before the destination is created.
    EXPECT_FALSE(Session->RestoreErasedFile(count, platform::utf8ToWide(Dir.file("x").string())));
    EXPECT_EQ(platform::lastError(), NORVEX_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(Dir.file("x")));
    EXPECT_FALSE(Session->RestoreErasedFile(0, platform::utf8ToWide(Dir.file("no/such/folder/x").string())));
    // A busy flag does not stop an NTFS restore.
    Ntfs->busyFlag().set();
    EXPECT_TRUE(Session->RestoreErasedFile(0, platform::utf8ToWide(Dir.file("busy").string())));
    Ntfs->busyFlag().clear();
}

TEST_F(Search, NoGuessedInitialsThroughTheCInterface) {
    // NTFS keeps deleted names whole; every index in range answers true with no guess.
    NorvexSession handle = Session.get();
    auto count = static_cast<std::uint32_t>(Ntfs->foundFiles().size());
    for (std::uint32_t i = 0; i < count; ++i) {
        char initial = 'x';
        ASSERT_TRUE(NorvexGetGuessedInitial(handle, i, &initial)) << i;
        EXPECT_EQ(initial, 0) << i;
    }
    // Both the first out-of-range index and the largest value are refused, with the output byte
    // left alone.
    for (std::uint32_t index : {count, 0xFFFFFFFFu}) {
        char initial = 'x';
        platform::setLastError(0);
        EXPECT_FALSE(NorvexGetGuessedInitial(handle, index, &initial)) << index;
        EXPECT_EQ(platform::lastError(), NORVEX_ERROR_INVALID_PARAMETER) << index;
        EXPECT_EQ(initial, 'x') << index;
    }
}

// Each deleted file is rated from $Bitmap by the clusters its data is read from: 3 when one of them
// is in use now, or when the record does not hold all of the data; 1 otherwise. Without a readable
// $Bitmap nothing is guessed: every file stays 4.
TEST(Recoverability, FromTheVolumesBitmap) {
    constexpr std::uint32_t kCluster = 4096;
    constexpr std::uint64_t kBitmapCluster = 20;
    // 96 clusters, of which the boot sector states 95: the MFT in 4 to 19, the bitmap in 20.
    VolumeBuilder v(kCluster, 1024, 96, 64);
    ASSERT_EQ(v.firstDataCluster(), kBitmapCluster);
    // 12 bytes give one bit per cluster for all 96; clusters 0 to 20 (boot, MFT, bitmap), 40, 60
    // and 61 are marked in use, e.g. 61 sets bit 5 of byte 7.
    Bytes bits(12, 0);
    for (std::uint64_t c :
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 40, 60, 61}) {
        bits[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    }
    test::setBitmap(v, kBitmapCluster, bits);
    Bytes listEntry(32, 0);
    test::putLe(listEntry, 0, 0x80, 4);

    // Traces: free.jpg reads 24 to 26, all free; taken.jpg reads 59 to 61; last.jpg reads 38 to
    // 40; tail.jpg needs only 37 to 39 for 8193 bytes, so 40 is not read; holey.jpg reads only 44
    // after its hole.
    struct Case {
        const char16_t* name;
        Bytes record;
        std::uint8_t code;
    };
    // clang-format off
    const Case cases[] = {
        {u"free.jpg", deletedFile(5, u"free.jpg", test::singleRun(3, 24), 3 * kCluster - 5), 1},
        {u"taken.jpg", deletedFile(5, u"taken.jpg", test::singleRun(3, 59), 3 * kCluster), 3},  // 60 and 61
        {u"last.jpg", deletedFile(5, u"last.jpg", test::singleRun(3, 38), 3 * kCluster), 3},    // 40
        // Allocated up to 40, but its size ends in 39.
        {u"tail.jpg", deletedFile(5, u"tail.jpg", test::singleRun(4, 37), 2 * kCluster + 1), 1},
        // A hole of 2 clusters, then cluster 44.
        {u"holey.jpg", deletedFile(5, u"holey.jpg", Bytes{0x01, 0x02, 0x11, 0x01, 0x2C}, 3 * kCluster), 1},
        {u"note.txt", deletedFile(5, u"note.txt", test::patternBytes(300, 1)), 1},
        {u"empty.txt", deletedFile(5, u"empty.txt", Bytes{}), 1},
        {u"outside.bin", deletedFile(5, u"outside.bin", test::singleRun(4, 93), 4 * kCluster), 3},
        // Cluster 50, then 40 (an offset of -10).
        {u"second.jpg", deletedFile(5, u"second.jpg", Bytes{0x11, 0x01, 0x32, 0x11, 0x01, 0xF6}, 2 * kCluster), 3},
        {u"big.jpg", RecordBuilder(1024, 0).standardInformation().resident(0x20, listEntry)
                         .fileName(5, u"big.jpg").build(), 3},
    };
    // clang-format on
    std::uint32_t record = 16;
    // More traces: outside.bin runs past cluster 95 so the record does not hold its data,
    // second.jpg reads 40 after 50, and big.jpg keeps its data elsewhere; all three are 3. Records
    // run from 16 in order, so index i matches cases[i].
    for (const auto& c : cases) {
        v.setRecord(record++, c.record);
    }
    // The live file whose clusters are 60 and 61.
    v.setRecord(record, RecordBuilder(1024, 1)
                            .standardInformation()
                            .fileName(5, u"live.jpg")
                            .nonResident(0x80, test::singleRun(2, 60), 2 * kCluster, 2 * kCluster)
                            .build());

    test::TempDir dir;
    // The rated pass comes first: the second pass then blanks record 6, the $Bitmap record, in the
    // same builder.
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "$Bitmap readable" : "record 6 not $Bitmap");
        if (!readable) {
            v.setRecord(6, RecordBuilder(1024, 0).build());
        }
        // Each pass writes its own image file from the current state of the builder.
        const auto image = dir.write(readable ? "rated.img" : "unrated.img", v.Image);
        bool isNtfs = false;
        auto session = OpenNtfsSession(platform::utf8ToWide(image.string()), 7, isNtfs);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(session->GetFoundFilesCount(), static_cast<int>(std::size(cases)));
        for (std::uint32_t i = 0; i < std::size(cases); ++i) {
            FoundFileInfo info{};
            info.RecordSize = sizeof(FoundFileInfo);
            info.Request = NORVEX_REQUEST_NAMES | NORVEX_REQUEST_RECOVERABILITY;
            // As above, a full answer returns both request bits.
            ASSERT_EQ(session->GetFileInfo(i, &info), NORVEX_REQUEST_NAMES | NORVEX_REQUEST_RECOVERABILITY);
            EXPECT_EQ(std::u16string(info.LongName), cases[i].name);
            EXPECT_EQ(info.Recoverability, readable ? cases[i].code : 4)
                << platform::wideToUtf8(cases[i].name);
        }
    }
}

TEST(OpenNtfsSession, VolumesThatAreNotNtfs) {
    test::TempDir dir;
    VolumeBuilder bad;
    // Record 0 named $MFX instead of $MFT, so the volume is refused even with a valid boot sector.
    Bytes mfx = bad.mftRecord(u"$MFX");
    bad.setRecord(0, mfx);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"zeros", dir.write("zeros.img", Bytes(65536, 0)).string()},
        {"too short for a boot sector", dir.write("short.img", Bytes(100, 0)).string()},
        {"record 0 is not the MFT", dir.write("mfx.img", bad.Image).string()},
        {"missing file", dir.file("missing.img").string()},
    };
    for (const auto& c : cases) {
        // isNtfs starts true so the test shows it is cleared on each refusal, a missing file
        // included.
        bool isNtfs = true;
        auto session = OpenNtfsSession(platform::utf8ToWide(c.path), 7, isNtfs);
        EXPECT_FALSE(isNtfs) << c.what;
        EXPECT_EQ(session, nullptr) << c.what;
    }
}

TEST(OpenNtfsSession, NtfsWithNothingDeletedIsStillNtfs) {
    test::TempDir dir;
    VolumeBuilder v;
    // Only a live record beyond 16, so nothing is listed, yet the volume is still NTFS and a
    // session is returned.
    v.setRecord(40, RecordBuilder(1024, 1).fileName(5, u"live.txt").build());
    auto image = dir.write("empty.img", v.Image);
    bool isNtfs = false;
    auto session = OpenNtfsSession(platform::utf8ToWide(image.string()), 7, isNtfs);
    EXPECT_TRUE(isNtfs);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetFoundFilesCount(), 0);

    // The same volume 1 MiB into a larger image, named as PATH@OFFSET.
    Bytes disk(1024 * 1024, 0);
    disk.insert(disk.end(), v.Image.begin(), v.Image.end());
    auto whole = dir.write("disk.img", disk);
    // The @OFFSET suffix makes the session read the volume from byte 1048576 of the image.
    session = OpenNtfsSession(platform::utf8ToWide(whole.string() + "@1048576"), 7, isNtfs);
    EXPECT_TRUE(isNtfs);
    ASSERT_NE(session, nullptr);
    // Without the offset, byte 0 of this image is zeros, so it is not NTFS.
    session = OpenNtfsSession(platform::utf8ToWide(whole.string()), 7, isNtfs);
    EXPECT_FALSE(isNtfs);
}

}  // namespace
}  // namespace norvex

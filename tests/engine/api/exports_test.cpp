/*
 * Drives the engine's C entry points end to end against small FAT16 images written to a temporary
 * directory. FindErasedFiles or one of its scan variants opens a session. GetFoundFilesCount,
 * GetFileInfo, RestoreErasedFile and the Norvex-prefixed extras query it, and CloseErasedFiles
 * releases it. Failures are reported by return value together with a last error read through
 * NorvexGetLastError. Several tests reset that error with setLastError(0) first, to prove that the
 * call under test set it. Records are filled with 0xCC beforehand, so any byte the engine leaves
 * alone stays visible.
 */
#include "engine/include/norvex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/fat/cnorvex.h"
#include "engine/include/norvex_ext.h"
#include "engine/platform/last_error.h"
#include "engine/platform/text_codec.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::FatImageBuilder;

// The fixture builds one FAT16 image holding two deleted root entries: PHOTO JPG, with a long
// name, starting at cluster 10, and NOTES TXT starting at cluster 20.
class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FatImageBuilder image(FatImageBuilder::fat16());
        // The returned slot index is where the next entry goes, so NOTES follows the long-name
        // entries and PHOTO's short entry without overwriting them.
        std::uint32_t i = image.putNamedRootEntry(
            0, u"Holiday 2015.jpg",
            FatImageBuilder::deleted(FatImageBuilder::shortEntry("PHOTO   JPG", 0x20, 10, 5000)));
        image.putRootEntry(
            i, FatImageBuilder::deleted(FatImageBuilder::shortEntry("NOTES   TXT", 0x20, 20, 100)));
        // The raw bytes are kept so that tests can build altered or embedded copies of the same
        // volume.
        bytes.assign(image.bytes().begin(), image.bytes().end());
        imagePath = dir.write("fat16.img", bytes).string();
    }

    std::u16string wide(const std::string& s) { return platform::utf8ToWide(s); }

    static FoundFileInfo record(std::uint32_t request) {
        FoundFileInfo info;
        // Every byte starts as 0xCC. RequestZeroTouchesNothing compares against this fill, and
        // RecoverabilityOnlyWithClusterOption expects 0xCC to survive in the fields it did not
        // get.
        std::memset(&info, 0xCC, sizeof(info));
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = request;
        return info;
    }

    test::TempDir dir;
    std::vector<unsigned char> bytes;
    std::string imagePath;
};

TEST_F(ExportsTest, QuickSearchThroughTheCInterface) {
    NorvexSession session = FindErasedFiles(wide(imagePath).c_str(), 7);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(GetFoundFilesCount(session), 2);
    FoundFileInfo info = record(7);
    // Request 7 asks for three groups, but the answer is 1 | 4: group 2, the picture data, was not
    // filled for this entry.
    EXPECT_EQ(GetFileInfo(session, 0, &info), 1 | 4);  // no picture data read yet
    // The short name is returned as stored in the deleted entry, so its first byte is the 0xE5
    // deletion marker and not the original letter.
    EXPECT_STREQ(info.Name, "\xE5HOTO");
    EXPECT_STREQ(info.Extension, "JPG");
    EXPECT_EQ(std::u16string(info.LongName), u"Holiday 2015.jpg");
    // Both entries lie in the root directory, so the narrow and wide paths are empty.
    EXPECT_STREQ(info.Path, "");
    EXPECT_EQ(std::u16string(info.PathW), u"");
    // Unary + turns each packed field into a plain value before gtest takes it by reference.
    EXPECT_EQ(+info.SizeLow, 5000u);
    EXPECT_EQ(+info.SizeHigh, 0u);
    EXPECT_EQ(+info.Attributes, 0x20);
    EXPECT_EQ(+info.TypeCode, 0u);
    EXPECT_NE(+info.Recoverability, 0);
    std::uint32_t start = 0, first = 0;
    // Index 1 is NOTES, which was made with start cluster 20, so both outputs are expected to be
    // 20.
    ASSERT_TRUE(NorvexGetFileClusters(session, 1, &start, &first));
    EXPECT_EQ(start, 20u);
    EXPECT_EQ(first, 20u);
    CloseErasedFiles(session);
}

// The caller tells "no room" from "data ended early" by the last error: one failure's error must not
// stay behind for the next.
TEST_F(ExportsTest, RestoreFailureLeavesItsOwnError) {
    FatImageBuilder image(FatImageBuilder::fat16());
    image.putRootEntry(0,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("GOOD    BIN", 0x20, 10, 3000)));
    // Starts on the volume's last cluster but claims a megabyte: the data runs out.
    const std::uint32_t last =
        static_cast<std::uint32_t>((image.bytes().size() - image.dataStart()) / image.clusterBytes() + 1);
    // Cluster numbers start at 2, so a data area of N clusters ends at cluster N + 1. A file that
    // starts there and claims 1 MiB runs out of data after one cluster.
    image.putRootEntry(
        1, FatImageBuilder::deleted(FatImageBuilder::shortEntry("CUT     BIN", 0x20, last, 1 << 20)));
    auto path = dir.write("cut.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
    NorvexSession session = FindErasedFiles(wide(path.string()).c_str(), 7);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(GetFoundFilesCount(session), 2);
    // On Linux, /dev/full can be opened, but every write to it fails with ENOSPC. That gives a
    // known error for the first failure.
    EXPECT_FALSE(RestoreErasedFile(session, 0, u"/dev/full"));
    EXPECT_EQ(NorvexGetLastError(), static_cast<std::uint32_t>(ENOSPC));
    // The second failure must replace ENOSPC with its own error, 0. The partly written output file
    // stays on disk.
    EXPECT_FALSE(RestoreErasedFile(session, 1, wide(dir.file("cut.bin").string()).c_str()));
    EXPECT_EQ(NorvexGetLastError(), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("cut.bin")));
    CloseErasedFiles(session);
}

TEST_F(ExportsTest, GuessedInitialThroughTheCInterface) {
    // The fixture's files: PHOTO has a long name, so nothing is guessed for it.
    FatImageBuilder image(FatImageBuilder::fat16());
    image.putRootEntry(0,
                       FatImageBuilder::deleted(FatImageBuilder::shortEntry("DSC_0001JPG", 0x20, 10, 100)));
    // Only the deleted DSC_0001JPG has no long name. With the live DSC_0002JPG beside it, the
    // expected guess for its first letter is 'D'.
    image.putRootEntry(1, FatImageBuilder::shortEntry("DSC_0002JPG", 0x20, 11, 100));  // the witness
    auto guessPath =
        dir.write("guess.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
    NorvexSession guessed = FindErasedFiles(wide(guessPath.string()).c_str(), 7);
    NorvexSession plain = FindErasedFiles(wide(imagePath).c_str(), 7);
    ASSERT_NE(guessed, nullptr);
    ASSERT_NE(plain, nullptr);
    char initial = 'x';
    ASSERT_TRUE(NorvexGetGuessedInitial(guessed, 0, &initial));
    EXPECT_EQ(initial, 'D');
    initial = 'x';
    ASSERT_TRUE(NorvexGetGuessedInitial(plain, 0, &initial));
    // Entry 0 of the plain session is PHOTO, which has a long name: the call returns true but sets
    // the initial to 0.
    EXPECT_EQ(initial, 0);

    // A scan session's files have no short names: true, with no guess.
    // A 1 MiB FAT16 boot sector inside a 2 MiB device: the scan reports it as a partition.
    FatImageBuilder partition(FatImageBuilder::fat16(2048, 4));
    std::vector<unsigned char> device(4096 * 512, 0);
    // Only the first 512 bytes, the boot sector, are copied, to byte 1024 of a zeroed 2 MiB
    // device. The rest of that volume's structures are absent.
    std::copy_n(partition.bytes().begin(), 512, device.begin() + 1024);
    NorvexSession scan =
        FindErasedFilesScan(wide(dir.write("scan.img", device).string()).c_str(), nullptr, 0, 1 << 20);
    ASSERT_NE(scan, nullptr);
    ASSERT_GE(GetFoundFilesCount(scan), 1);
    initial = 'x';
    ASSERT_TRUE(NorvexGetGuessedInitial(scan, 0, &initial));
    EXPECT_EQ(initial, 0);

    struct Case {
        const char* what;
        NorvexSession session;
        std::uint32_t index;
        bool nullInitial;
    };
    // Each case must return false, set NORVEX_ERROR_INVALID_PARAMETER and leave the initial at
    // 'x'. An index of 0xFFFFFFFF checks that an index read as a negative int is still refused.
    const Case cases[] = {
        {"index equal to the count", plain, 2, false},
        {"index that is negative as an int", plain, 0xFFFFFFFFu, false},
        {"index past a scan's finds", scan, static_cast<std::uint32_t>(GetFoundFilesCount(scan)), false},
        {"null session", nullptr, 0, false},
        {"null answer", plain, 0, true},
    };
    for (const auto& c : cases) {
        initial = 'x';
        // The error is cleared first, so the expected code can only come from this call.
        platform::setLastError(0);
        EXPECT_FALSE(NorvexGetGuessedInitial(c.session, c.index, c.nullInitial ? nullptr : &initial))
            << c.what;
        EXPECT_EQ(NorvexGetLastError(), NORVEX_ERROR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(initial, 'x') << c.what;
    }
    CloseErasedFiles(guessed);
    CloseErasedFiles(plain);
    CloseErasedFiles(scan);
}

TEST_F(ExportsTest, RecordArgumentErrors) {
    NorvexSession session = FindErasedFiles(wide(imagePath).c_str(), 7);
    ASSERT_NE(session, nullptr);
    struct Case {
        const char* what;
        std::uint16_t recordSize;
        std::uint32_t index;
        bool nullRecord;
    };
    // 1237 is the 32-bit record size less one. The next case takes the same shortfall from this
    // build's sizeof, which differs from 1238 on other targets.
    const Case cases[] = {
        {"RecordSize 1237", 1237, 0, false},
        {"RecordSize one short", sizeof(FoundFileInfo) - 1, 0, false},
        {"index equal to the count", sizeof(FoundFileInfo), 2, false},
        {"null record", sizeof(FoundFileInfo), 0, true},
    };
    for (const auto& c : cases) {
        FoundFileInfo info = record(7);
        info.RecordSize = c.recordSize;
        platform::setLastError(0);
        EXPECT_EQ(GetFileInfo(session, c.index, c.nullRecord ? nullptr : &info), 0) << c.what;
        EXPECT_EQ(NorvexGetLastError(), NORVEX_ERROR_INVALID_PARAMETER) << c.what;
    }
    platform::setLastError(0);
    // The session holds 2 files, so index 2 equals the count and is out of range.
    EXPECT_FALSE(RestoreErasedFile(session, 2, wide(dir.file("x").string()).c_str()));
    EXPECT_EQ(NorvexGetLastError(), NORVEX_ERROR_INVALID_PARAMETER);
    CloseErasedFiles(session);
}

TEST_F(ExportsTest, RequestZeroTouchesNothing) {
    NorvexSession session = FindErasedFiles(wide(imagePath).c_str(), 7);
    ASSERT_NE(session, nullptr);
    // Request 0 asks for no group. The call returns 0, and the whole 0xCC record, RecordSize and
    // Request included, stays byte for byte the same.
    FoundFileInfo info = record(0);
    FoundFileInfo before = info;
    EXPECT_EQ(GetFileInfo(session, 0, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);
    CloseErasedFiles(session);
}

TEST_F(ExportsTest, RecoverabilityOnlyWithClusterOption) {
    // Options 3 lacks bit 4, so a request for group 4 fills nothing, and Recoverability keeps the
    // 0xCC fill.
    NorvexSession session = FindErasedFiles(wide(imagePath).c_str(), 3);
    ASSERT_NE(session, nullptr);
    FoundFileInfo info = record(4);
    EXPECT_EQ(GetFileInfo(session, 0, &info), 0);
    EXPECT_EQ(+info.Recoverability, 0xCC);
    CloseErasedFiles(session);
}

TEST(ExportsNullHandle, EveryExportAnswersItsFailureValue) {
    // A null session must make each export return its failure value. CloseErasedFiles must simply
    // do nothing.
    FoundFileInfo info{};
    info.RecordSize = sizeof(FoundFileInfo);
    info.Request = 7;
    EXPECT_EQ(GetFoundFilesCount(nullptr), 0);
    EXPECT_FALSE(UpdateFileFirstClusterData(nullptr));
    EXPECT_EQ(GetFileInfo(nullptr, 0, &info), 0);
    EXPECT_FALSE(RestoreErasedFile(nullptr, 0, u"/tmp/never"));
    EXPECT_EQ(FindErasedFilesOnPartition(nullptr, 0, 7), nullptr);
    EXPECT_EQ(FindErasedFilesOnPartitionScan(nullptr, 0, nullptr, 0, 4096), nullptr);
    EXPECT_EQ(FindErasedFiles(nullptr, 7), nullptr);
    CloseErasedFiles(nullptr);  // ignored
}

TEST_F(ExportsTest, BusySessionAnswersFailureValues) {
    // The class is used directly because the test needs its busyFlag member.
    CNorvex session(7);
    ASSERT_TRUE(session.OpenVolume(wide(imagePath), 0));
    session.SearchDeletedFiles();
    ASSERT_EQ(session.GetFoundFilesCount(), 2);
    // While the flag is set, every call answers with its failure value. After clear, the same
    // session answers normally again, so the busy state left the results intact.
    session.busyFlag().set();
    FoundFileInfo info = record(7);
    EXPECT_EQ(session.GetFoundFilesCount(), 0);
    EXPECT_EQ(session.GetFileInfo(0, &info), 0);
    EXPECT_FALSE(session.UpdateFileFirstClusterData());
    EXPECT_FALSE(session.RestoreErasedFile(0, wide(dir.file("busy.out").string())));
    session.busyFlag().clear();
    EXPECT_EQ(session.GetFoundFilesCount(), 2);
    EXPECT_TRUE(session.UpdateFileFirstClusterData());
}

TEST_F(ExportsTest, VolumesWithoutFatGiveNull) {
    struct Case {
        const char* what;
        std::string path;
        std::uint32_t error;
    };
    std::vector<unsigned char> blank(1 << 20, 0);
    std::vector<unsigned char> zeroSectorSize = bytes;
    // Bytes 11 and 12 of a FAT boot sector hold the bytes-per-sector field. Zeroing them leaves
    // the rest of the boot sector as it was, so the expected error is EINVAL and not an
    // unrecognized volume.
    zeroSectorSize[11] = zeroSectorSize[12] = 0;
    const std::vector<Case> cases = {
        {"no file system", dir.write("blank.img", blank).string(), NORVEX_ERROR_UNRECOGNIZED_VOLUME},
        {"missing file", dir.file("missing.img").string(), ENOENT},
        {"a folder", dir.path().string(), ENODEV},
        {"labelled, but sector size 0", dir.write("zero.img", zeroSectorSize).string(), EINVAL},
    };
    for (const auto& c : cases) {
        platform::setLastError(0);
        EXPECT_EQ(FindErasedFiles(wide(c.path).c_str(), 7), nullptr) << c.what;
        EXPECT_EQ(NorvexGetLastError(), c.error) << c.what;
    }
}

TEST_F(ExportsTest, VolumeInsideAWholeDiskImage) {
    std::vector<unsigned char> disk(1048576, 0);
    disk.insert(disk.end(), bytes.begin(), bytes.end());
    // The FAT16 image begins 1 MiB into the file. Opened from the start, the file holds no FAT;
    // the "@1048576" suffix on the path opens the volume at that byte offset.
    auto path = dir.write("disk@1.img", disk).string();
    EXPECT_EQ(FindErasedFiles(wide(path).c_str(), 7), nullptr);  // the disk itself holds no FAT
    NorvexSession session = FindErasedFiles(wide(path + "@1048576").c_str(), 7);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetFoundFilesCount(session), 2);
    CloseErasedFiles(session);
}

TEST_F(ExportsTest, TruncatedFatIsReadAsFarAsItGoes) {
    // The FATs start at sector 1; cut the image inside the first one. The search opens, says where the
    // image ends, and finds nothing, since the root lies past the end.
    auto path =
        dir.write("cut.img", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 2048)).string();
    // Only the first 2048 bytes are present. The session still opens and reports what it could not
    // read instead of failing.
    NorvexSession session = FindErasedFiles(wide(path).c_str(), 7);
    ASSERT_NE(session, nullptr);
    std::uint32_t notes = 0;
    std::uint64_t claimed = 0;
    std::uint64_t held = 0;
    ASSERT_TRUE(NorvexGetVolumeNotes(session, &notes, &claimed, &held));
    EXPECT_EQ(notes, NORVEX_VOLUME_NOTE_FAT_CUT | NORVEX_VOLUME_NOTE_CLAIMS_MORE);
    // held is the length of the file as cut, and claimed is the full image size that the boot
    // sector declares.
    EXPECT_EQ(held, 2048u);
    EXPECT_EQ(claimed, bytes.size());
    EXPECT_EQ(GetFoundFilesCount(session), 0);
    CloseErasedFiles(session);

    // The whole image has nothing to note.
    session = FindErasedFiles(wide(imagePath).c_str(), 7);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(NorvexGetVolumeNotes(session, &notes, &claimed, &held));
    EXPECT_EQ(notes, 0u);
    CloseErasedFiles(session);
}

}  // namespace
}  // namespace norvex

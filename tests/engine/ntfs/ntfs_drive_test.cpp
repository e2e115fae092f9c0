// CNTFSDrive: the boot sector check, the MFT copy, records read with their fix-ups, directory paths
// (loops included) and the stream over a file's data.
#include "engine/ntfs/ntfs_drive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ntfs/mft_record_reader.h"
#include "engine/ntfs/ntfs_errors.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/volume_file.h"
#include "engine/util/byte_reader.h"
#include "tests/engine/ntfs/mft_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::Bytes;
using test::RecordBuilder;
using test::VolumeBuilder;

// An open drive over an image written to a temporary file.
class Drive {
public:
    // Writes the image to a file in its own temporary directory, opens it and runs Open with the
    // volume at offset 0 and the given sector size. Result keeps Open's code so each test can
    // check it.
    explicit Drive(const Bytes& image, std::uint32_t sectorSize = 512) {
        std::string path = Dir.write("volume.img", image).string();
        EXPECT_TRUE(platform::openVolume(platform::utf8ToWide(path), Volume));
        Ntfs.SetVolume(&Volume);
        Ntfs.SetGeometry(0, sectorSize);
        Result = Ntfs.Open();
    }
    // The volume is closed in the destructor body, before any member is destroyed. Dir is declared
    // first, so it is destroyed last and its file outlives the open handle.
    ~Drive() { platform::closeVolume(Volume); }

    test::TempDir Dir;
    platform::VolumeHandle Volume;
    CNTFSDrive Ntfs;
    std::uint32_t Result = 0;
};

// Each row builds a volume, breaks some of its bytes and states the code Open must return.
// recordSize and clusterSize are only checked when the result is kNtfsOk.
TEST(NtfsDriveOpen, BootSectorCases) {
    struct Case {
        const char* what;
        std::function<VolumeBuilder()> make;
        std::function<void(Bytes&)> breakIt;
        std::uint32_t result;
        std::uint32_t recordSize;
        std::uint32_t clusterSize;
    };
    // The default builder gives 1024-byte records on 4096-byte clusters, as the first row expects.
    auto standard = [] { return VolumeBuilder(); };
    const Case cases[] = {
        {"record size code 0xF6: 1024-byte records", standard, [](Bytes&) {}, kNtfsOk, 1024, 4096},
        {"code 0xF4: 4096-byte records on 8 KiB clusters", [] { return VolumeBuilder(8192, 4096, 32, 16); },
         [](Bytes&) {}, kNtfsOk, 4096, 8192},
        {"code +1: one 4096-byte cluster per record", [] { return VolumeBuilder(4096, 4096, 64, 16); },
         [](Bytes&) {}, kNtfsOk, 4096, 4096},
        {"code +2 on 512-byte clusters: 1024-byte records", [] { return VolumeBuilder(512, 1024, 512, 64); },
         [](Bytes&) {}, kNtfsOk, 1024, 512},
        {"not NTFS", standard, [](Bytes& b) { b[6] = 'T'; }, kNtfsNotNtfs, 0, 0},
        {"all zeros", standard, [](Bytes& b) { std::fill(b.begin(), b.begin() + 512, 0); }, kNtfsNotNtfs, 0,
         0},
        {"record size code 0", standard, [](Bytes& b) { b[64] = 0x00; }, kNtfsBadRecord, 0, 0},
        {"record size code -128", standard, [](Bytes& b) { b[64] = 0x80; }, kNtfsBadRecord, 0, 0},
        {"record size code -32 (4 GiB records)", standard, [](Bytes& b) { b[64] = 0xE0; }, kNtfsBadRecord, 0,
         0},
        {"record size code +127 clusters", standard, [](Bytes& b) { b[64] = 0x7F; }, kNtfsBadRecord, 0, 0},
        {"bytes per sector 0", standard, [](Bytes& b) { test::putLe(b, 11, 0, 2); }, kNtfsBadRecord, 0, 0},
        {"bytes per sector 1000", standard, [](Bytes& b) { test::putLe(b, 11, 1000, 2); }, kNtfsBadRecord, 0,
         0},
        {"sectors per cluster 0", standard, [](Bytes& b) { b[13] = 0; }, kNtfsBadRecord, 0, 0},
        {"sectors per cluster 2^13 (4 MiB clusters)", standard, [](Bytes& b) { b[13] = 0xF3; },
         kNtfsBadRecord, 0, 0},
        {"MFT cluster past the volume", standard, [](Bytes& b) { test::putLe(b, 48, 1000, 8); },
         kNtfsBadRecord, 0, 0},
        {"MFT cluster 2^62", standard, [](Bytes& b) { test::putLe(b, 48, 1ull << 62, 8); }, kNtfsBadRecord, 0,
         0},
        {"record 0 not named $MFT", standard,
         [](Bytes& b) {
             // The default builder puts record 0 at byte 4 * 4096 = 16384, which is where the next
             // row also writes. Copying a well-formed record named $MFX there leaves a valid FILE
             // record with the wrong name, so Open gives kNtfsNotMft rather than kNtfsBadRecord.
             VolumeBuilder v;
             Bytes r = v.mftRecord(u"$MFX");
             std::copy(r.begin(), r.end(), b.begin() + 4 * 4096);
         },
         kNtfsNotMft, 0, 0},
        {"record 0 not a FILE record", standard, [](Bytes& b) { b[4 * 4096] = 'X'; }, kNtfsBadRecord, 0, 0},
    };
    // Each case gets a fresh volume, so the breakage of one row never carries into the next.
    for (const auto& c : cases) {
        VolumeBuilder v = c.make();
        c.breakIt(v.Image);
        Drive d(v.Image);
        EXPECT_EQ(d.Result, c.result) << c.what;
        // The drive counts as open only when Open succeeded. On any error code it stays closed.
        EXPECT_EQ(d.Ntfs.isOpen(), c.result == kNtfsOk) << c.what;
        if (c.result == kNtfsOk) {
            EXPECT_EQ(d.Ntfs.recordSize(), c.recordSize) << c.what;
            EXPECT_EQ(d.Ntfs.bytesPerCluster(), c.clusterSize) << c.what;
            // The record count comes from the MFT as built, so it must match what the builder laid
            // out.
            EXPECT_EQ(d.Ntfs.recordCount(), v.RecordCount) << c.what;
        }
    }
}

TEST(NtfsDriveOpen, VolumeShorterThanABootSector) {
    // 100 zero bytes cannot hold a 512-byte boot sector. This is reported as not NTFS, not as a
    // read error.
    Drive d(Bytes(100, 0));
    EXPECT_EQ(d.Result, kNtfsNotNtfs);
}

TEST(NtfsDriveOpen, MftThatRunsPastTheImageKeepsWhatWasRead) {
    // The image stops in the middle of the MFT: the records that were read are there, the rest are
    // zeros and read as damaged.
    VolumeBuilder v(4096, 1024, 64, 64);
    v.setRecord(20, RecordBuilder(1024, 0).fileName(5, u"kept.txt").build());
    v.setRecord(40, RecordBuilder(1024, 0).fileName(5, u"lost.txt").build());
    // The MFT starts at cluster 4, so 4 + 8 clusters keep 8 * 4096 / 1024 = 32 records. Record 20
    // survives and record 40 is cut off.
    v.Image.resize(4 * 4096 + 8 * 4096);  // records 0 to 31
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    // The count still comes from the MFT's stated size (64), not from how much of it the image
    // held.
    EXPECT_EQ(d.Ntfs.recordCount(), 64u);
    NtfsFileInfo info;
    ASSERT_EQ(d.Ntfs.ReadFileInfo(20, info), kNtfsOk);
    EXPECT_EQ(info.Name, u"kept.txt");
    // Record 40 lies in the part that was never read, so it is zeros and fails as a damaged
    // record.
    EXPECT_EQ(d.Ntfs.ReadFileInfo(40, info), kNtfsBadRecord);
}

TEST(NtfsDrive, RecordAccessErrors) {
    VolumeBuilder v;
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    CMFTRecord record;
    // RecordCount - 1 is the last valid index. Both RecordCount and the largest uint64 must be
    // refused, so the range check cannot wrap on overflow.
    EXPECT_EQ(d.Ntfs.ReadRecord(v.RecordCount - 1, record, nullptr), kNtfsOk);
    EXPECT_EQ(d.Ntfs.ReadRecord(v.RecordCount, record, nullptr), kNtfsBeyondMft);
    EXPECT_EQ(d.Ntfs.ReadRecord(~std::uint64_t{0}, record, nullptr), kNtfsBeyondMft);

    // No volume was ever set on this drive, so every entry point answers kNtfsNotOpen or a null
    // reader.
    CNTFSDrive closed;
    EXPECT_EQ(closed.ReadRecord(0, record, nullptr), kNtfsNotOpen);
    EXPECT_EQ(closed.LoadMft(4), kNtfsNotOpen);
    EXPECT_EQ(closed.Open(), kNtfsNotOpen);
    EXPECT_EQ(closed.OpenDataReader(0), nullptr);
}

TEST(NtfsDrive, FixupsAreAppliedToEveryRecordRead) {
    // A name long enough to cross the end of the first 512-byte block: readable only once the
    // update sequence has put the block's last two bytes back.
    std::u16string name(200, u'ж');
    // 204 UTF-16 characters take 408 bytes, so the name reaches past byte 510 of the record.
    name += u".jpg";
    VolumeBuilder v;
    Bytes record = RecordBuilder(1024, 0).standardInformation().fileName(5, name).build();
    // The builder left the update sequence number at bytes 510 and 511. The name only reads back
    // right if Open's fix-up puts the saved bytes back.
    ASSERT_EQ(readLe16(record, 510), RecordBuilder::kSequenceNumber);
    v.setRecord(31, record);
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    NtfsFileInfo info;
    ASSERT_EQ(d.Ntfs.ReadFileInfo(31, info), kNtfsOk);
    EXPECT_EQ(info.Name, name);
    // The record was built with flags 0 (not in use), which the drive reports as deleted.
    EXPECT_TRUE(info.IsDeleted);
}

TEST(NtfsDrive, FourKSectorDeviceStillUses512ByteFixups) {
    std::u16string name(200, u'ж');
    VolumeBuilder v(4096, 4096, 64, 16);
    v.setRecord(12, RecordBuilder(4096, 0).standardInformation().fileName(5, name).build());
    // The drive is told the sector size is 4096, yet this 4096-byte record must still read back
    // with its 400-byte name whole.
    Drive d(v.Image, 4096);
    ASSERT_EQ(d.Result, kNtfsOk);
    NtfsFileInfo info;
    ASSERT_EQ(d.Ntfs.ReadFileInfo(12, info), kNtfsOk);
    EXPECT_EQ(info.Name, name);
}

// A tree of folders: record -> (parent, name). Records not listed stay unused and nameless.
struct Tree {
    // parent is a full file reference, so it may carry a sequence number in its top bits.
    // directory and inUse become record flags in nodeRecord.
    struct Node {
        std::uint32_t record;
        std::uint64_t parent;
        std::u16string name;
        bool directory;
        bool inUse;
    };
    std::vector<Node> nodes;
};

Bytes nodeRecord(const Tree::Node& n) {
    // Bit 1 marks the record in use and bit 2 a directory. Folders also get the 0x10000020
    // attributes and files 0x20.
    std::uint16_t flags = (n.inUse ? 1 : 0) | (n.directory ? 2 : 0);
    return RecordBuilder(1024, flags)
        .standardInformation()
        .fileName(n.parent, n.name, 1, n.directory ? 0x10000020 : 0x20)
        .build();
}

TEST(NtfsDrivePath, Cases) {
    // 3 << 48 sits in the reference's top 16 bits. The "two levels" case expects the same path as
    // without it, so those bits must be masked off before the parent is looked up.
    const std::uint64_t seq = 0x0003000000000000ull;  // a sequence number in the reference's top bits
    struct Case {
        const char* what;
        Tree tree;
        std::uint32_t file;
        std::u16string path;
    };
    // clang-format off
    const Case cases[] = {
        {"file in the root", {{{40, 5, u"a.jpg", false, false}}}, 40, u""},
        {"two levels", {{{40, 5 | seq, u"Photos", true, true}, {41, 40 | seq, u"2015", true, true},
                         {42, 41 | seq, u"a.jpg", false, false}}}, 42, u"Photos\\2015"},
        {"a deleted folder is part of the path", {{{40, 5, u"Старые файлы", true, false},
                                                   {41, 40, u"письмо.doc", false, false}}}, 41, u"Старые файлы"},
        {"a folder listed after the file is read on demand", {{{50, 5, u"later", true, true},
                                                               {40, 50, u"a.jpg", false, false}}}, 40, u"later"},
        {"a system folder below 16 is read on demand", {{{11, 5, u"$Extend", true, true},
                                                  {40, 11, u"x", false, false}}}, 40, u"$Extend"},
        {"parent is a file: the path ends there", {{{40, 5, u"file.txt", false, true},
                                                    {41, 40, u"a.jpg", false, false}}}, 41, u""},
        {"parent is nameless", {{{41, 40, u"a.jpg", false, false}}}, 41, u""},
        {"parent beyond the MFT", {{{41, 5000, u"a.jpg", false, false}}}, 41, u""},
        {"parent record 0 ends the path", {{{41, 0, u"a.jpg", false, false}}}, 41, u""},
        {"folder that is its own parent", {{{40, 40, u"loop", true, true}, {41, 40, u"a.jpg", false, false}}},
         41, u"loop"},
        {"two folders that are each other's parent", {{{40, 44, u"A", true, true}, {44, 40, u"B", true, true},
                                                       {41, 40, u"a.jpg", false, false}}}, 41, u"B\\A"},
        {"three folders in a ring", {{{40, 42, u"A", true, true}, {42, 43, u"B", true, true},
                                      {43, 40, u"C", true, true}, {41, 40, u"a.jpg", false, false}}},
         41, u"C\\B\\A"},
        {"a ring above a sound folder", {{{40, 42, u"A", true, true}, {42, 43, u"B", true, true},
                                          {43, 42, u"C", true, true}, {41, 40, u"a.jpg", false, false}}},
         41, u"C\\B\\A"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Records not listed keep whatever the default builder wrote, so they have no name.
        VolumeBuilder v;
        for (const auto& n : c.tree.nodes) {
            v.setRecord(n.record, nodeRecord(n));
        }
        Drive d(v.Image);
        ASSERT_EQ(d.Result, kNtfsOk) << c.what;
        NtfsFileInfo info;
        ASSERT_EQ(d.Ntfs.ReadFileInfo(c.file, info), kNtfsOk) << c.what;
        // Paths are compared as UTF-8 so that a failure prints readable text.
        EXPECT_EQ(platform::wideToUtf8(info.Path), platform::wideToUtf8(c.path)) << c.what;
    }
}

TEST(NtfsDrivePath, DeepChainsAreCut) {
    // 400 nested folders: the path keeps the innermost ones up to the depth bound.
    const std::uint32_t depth = 400;
    // The volume has 160 clusters, room for 441 records: d0 to d399 in records 40 to 439, and the
    // file in 440.
    VolumeBuilder v(4096, 1024, 160, 40 + depth + 1);
    std::uint64_t parent = 5;
    for (std::uint32_t i = 0; i < depth; ++i) {
        v.setRecord(40 + i,
                    nodeRecord({40 + i, parent, u"d" + platform::utf8ToWide(std::to_string(i)), true, true}));
        parent = 40 + i;
    }
    v.setRecord(40 + depth, nodeRecord({40 + depth, parent, u"deep.jpg", false, false}));
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    NtfsFileInfo info;
    ASSERT_EQ(d.Ntfs.ReadFileInfo(40 + depth, info), kNtfsOk);
    std::string path = platform::wideToUtf8(info.Path);
    // The number of folders kept equals the backslashes plus one, and must be exactly
    // kMaxPathDepth.
    EXPECT_EQ(static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\')) + 1, kMaxPathDepth);
    // The innermost folders are the ones kept. "\\d398\\d399" is the last 10 characters of the
    // path.
    EXPECT_EQ(path.substr(path.size() - 10), "\\d398\\d399");
}

TEST(NtfsDrivePath, LongNamesAreCutAtTheLengthBound) {
    VolumeBuilder v;
    std::u16string name(250, u'x');
    std::uint64_t parent = 5;
    for (std::uint32_t i = 0; i < 20; ++i) {
        v.setRecord(40 + i, nodeRecord({40 + i, parent, name, true, true}));
        parent = 40 + i;
    }
    v.setRecord(60, nodeRecord({60, parent, u"a.jpg", false, false}));
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    NtfsFileInfo info;
    ASSERT_EQ(d.Ntfs.ReadFileInfo(60, info), kNtfsOk);
    EXPECT_LE(info.Path.size(), kMaxPathLength);
    // 16 names of 250 characters plus 15 separators make 4015. A 17th folder would make 4266, so
    // kMaxPathLength falls between these.
    EXPECT_EQ(info.Path.size(), 16 * 250 + 15u);  // the innermost 16 folders fit
}

TEST(NtfsDrive, DirectoryCacheHoldsTheFoldersMet) {
    VolumeBuilder v;
    v.setRecord(40, nodeRecord({40, 5, u"Photos", true, true}));
    v.setRecord(41, nodeRecord({41, 40, u"a.jpg", false, false}));
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    NtfsFileInfo info;
    ASSERT_EQ(d.Ntfs.ReadFileInfo(41, info), kNtfsOk);
    // Reading file 41 put its parent folder 40 into the cache, with its name and its parent
    // reference 5. The file itself is not cached.
    ASSERT_EQ(d.Ntfs.directoryCache().count(40), 1u);
    EXPECT_EQ(d.Ntfs.directoryCache().at(40).Name, u"Photos");
    EXPECT_EQ(d.Ntfs.directoryCache().at(40).Parent, 5u);
    EXPECT_EQ(d.Ntfs.directoryCache().count(41), 0u);
    EXPECT_EQ(info.Flags, 0x20u);
    // The record has no data attribute at all, yet the allocated count is still 1.
    EXPECT_EQ(info.AllocatedClusters, 1u);  // 0 bytes allocated still counts as one cluster
}

// MFTRecordReader over a resident file of 300 bytes and a non-resident one of 10 000.
TEST(MftRecordReader, ReadsAndSeeksStayInsideTheData) {
    VolumeBuilder v;
    const Bytes small = test::patternBytes(300, 1);
    const Bytes large = test::patternBytes(10000, 2);
    // The 10000-byte file is padded with zeros to three whole clusters and placed at the first
    // cluster free for data.
    const std::uint64_t at = v.firstDataCluster();
    Bytes clusters = large;
    clusters.resize(3 * 4096, 0);
    v.setCluster(at, clusters);
    // Record 30 holds its 300 bytes inside the record. Record 31 points at three clusters but
    // states 10000 bytes, so the 2288 bytes of padding are not part of its data.
    v.setRecord(30, RecordBuilder(1024, 0).fileName(5, u"s.jpg").resident(0x80, small).build());
    v.setRecord(31, RecordBuilder(1024, 0)
                        .fileName(5, u"l.jpg")
                        .nonResident(0x80, test::singleRun(3, at), 10000, 3 * 4096)
                        .build());
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);

    struct Case {
        std::uint32_t index;
        const Bytes* data;
    };
    // Both kinds of data, resident and non-resident, must behave alike through the same reader
    // calls.
    for (const Case c : {Case{30, &small}, Case{31, &large}}) {
        auto reader = d.Ntfs.OpenDataReader(c.index);
        ASSERT_NE(reader, nullptr);
        const std::int64_t size = static_cast<std::int64_t>(c.data->size());
        Bytes buffer(size + 10, 0);
        std::int32_t done = -1;
        ASSERT_TRUE(reader->Read(buffer.data(), 2, done));
        EXPECT_EQ(done, 2);
        EXPECT_EQ(buffer[1], (*c.data)[1]);
        // Origin 1 seeks from the current position, so 2 + 100 = 102. Origin 0 seeks from the
        // start and origin 2 from the end.
        EXPECT_EQ(reader->Seek(100, 1), 102);
        ASSERT_TRUE(reader->Read(buffer.data(), 10, done));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10),
                  Bytes(c.data->begin() + 102, c.data->begin() + 112));
        // A read past the end fails without reading or moving.
        EXPECT_EQ(reader->Seek(size - 4, 0), size - 4);
        // Only 4 bytes remain after size - 4. The 5-byte read fails with done 0, and the 4-byte
        // read after it shows the position did not move.
        EXPECT_FALSE(reader->Read(buffer.data(), 5, done));
        EXPECT_EQ(done, 0);
        ASSERT_TRUE(reader->Read(buffer.data(), 4, done));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), Bytes(c.data->end() - 4, c.data->end()));
        // Seeks past the end, or before the start, answer 0 and stay put.
        EXPECT_EQ(reader->Seek(1, 1), 0);
        EXPECT_EQ(reader->Seek(-1, 0), 0);
        EXPECT_EQ(reader->Seek(0, 1), size);
        EXPECT_EQ(reader->Seek(-size, 2), 0);
        EXPECT_EQ(reader->Seek(0, 1), 0);
        // The reader cannot be written to, and GetSize answers 0 rather than the data's length.
        EXPECT_FALSE(reader->Write(buffer.data(), 1, done));
        EXPECT_EQ(reader->GetSize(), 0);
        EXPECT_TRUE(reader->exhausted() || reader->available() == c.data->size());
    }
}

TEST(MftRecordReader, KeepsOnlyTheHeadOfALargeFile) {
    // 2048 clusters of 4096 bytes make 8 MiB. The file's 1500 clusters give 6,144,000 bytes.
    VolumeBuilder v(4096, 1024, 2048, 64);  // 8 MiB
    const std::uint64_t at = v.firstDataCluster();
    v.setRecord(30, RecordBuilder(1024, 0)
                        .fileName(5, u"big.jpg")
                        .nonResident(0x80, test::singleRun(1500, at), 1500 * 4096, 1500 * 4096)
                        .build());
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    auto reader = d.Ntfs.OpenDataReader(30);
    ASSERT_NE(reader, nullptr);
    // The reader holds only the first kReaderDataLimit bytes of the file. Seeking to that limit
    // works and one byte further fails.
    EXPECT_EQ(reader->available(), kReaderDataLimit);
    EXPECT_EQ(reader->Seek(static_cast<std::int64_t>(kReaderDataLimit), 0),
              static_cast<std::int64_t>(kReaderDataLimit));
    EXPECT_EQ(reader->Seek(1, 1), 0);
}

TEST(MftRecordReader, RecordWithoutDataIsExhaustedAtOnce) {
    VolumeBuilder v;
    // The record has a name but no $DATA attribute, so its reader opens but has nothing to give.
    v.setRecord(30, RecordBuilder(1024, 0).fileName(5, u"nothing.jpg").build());
    Drive d(v.Image);
    ASSERT_EQ(d.Result, kNtfsOk);
    auto reader = d.Ntfs.OpenDataReader(30);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->exhausted());
    std::uint8_t byte = 0;
    std::int32_t done = 0;
    EXPECT_FALSE(reader->Read(&byte, 1, done));
    // An index equal to RecordCount is past the MFT, so no reader is made.
    EXPECT_EQ(d.Ntfs.OpenDataReader(v.RecordCount), nullptr);  // beyond the MFT
}

}  // namespace
}  // namespace norvex

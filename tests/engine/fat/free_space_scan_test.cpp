// The full analysis over the free space only: a picture in free clusters is found at the volume's own
// cluster and restored from there; one in clusters the file system has in use is not looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/fat/cnorvex.h"
#include "engine/ntfs/ntfs_bitmap.h"
#include "engine/platform/text_codec.h"
#include "tests/engine/plugins/plugin_test_support.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::FatImageBuilder;

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "../../fixtures";

void putAt(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

struct Scanned {
    std::vector<std::uint32_t> jpegClusters;  // the volume's own clusters of the JPEGs found
    std::uint32_t notes = 0;
    std::unique_ptr<CNorvex> session;
};

Scanned scan(const std::string& path, bool freeOnly) {
    Scanned out;
    out.session = std::make_unique<CNorvex>(0);
    EXPECT_TRUE(out.session->ScanVolume(platform::utf8ToWide(path), nullptr, 0, 1 << 20, freeOnly));
    for (std::uint32_t i = 0; i < out.session->foundFiles().size(); ++i) {
        if (out.session->foundFiles()[i].Extension == "jpg") {
            std::uint32_t start = 0;
            std::uint32_t first = 0;
            EXPECT_TRUE(out.session->GetFileClusters(i, start, first));
            out.jpegClusters.push_back(start);
        }
    }
    out.notes = out.session->volumeNotes();
    return out;
}

TEST(FreeSpaceScanTest, FatPicturesAroundALiveFileComeBackWhole) {
    // FAT16, 512-byte clusters. A live file holds clusters 300-301; a deleted picture was written
    // into 298-299 and 302-304, around it; another picture lies in the live file's clusters 400-404.
    FatImageBuilder image(FatImageBuilder::fat16(32768, 1));
    const auto picture = test::picture("jpeg_baseline.jpg");
    const std::vector<std::uint8_t> bytes(picture.begin(), picture.end());
    ASSERT_GT(bytes.size(), 4u * 512);
    ASSERT_LE(bytes.size(), 5u * 512);
    const std::uint32_t layout[] = {298, 299, 302, 303, 304};
    for (std::size_t i = 0; i * 512 < bytes.size(); ++i) {
        const auto end = std::min(bytes.size(), (i + 1) * 512);
        image.putBytes(image.clusterOffset(layout[i]),
                       std::vector<std::uint8_t>(bytes.begin() + i * 512, bytes.begin() + end));
    }
    image.fillCluster(300, 0x5A);
    image.fillCluster(301, 0x5A);
    image.setChain(300, 2);
    image.putRootEntry(0, FatImageBuilder::shortEntry("LIVE    BIN", 0x20, 300, 1024));
    image.putBytes(image.clusterOffset(400), bytes);
    image.setChain(400, 5);
    image.putRootEntry(
        1, FatImageBuilder::shortEntry("KEPT    JPG", 0x20, 400, static_cast<std::uint32_t>(bytes.size())));
    test::TempDir dir;
    const auto path =
        dir.write("card.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));

    const Scanned whole = scan(path.string(), false);
    EXPECT_EQ(whole.jpegClusters, (std::vector<std::uint32_t>{400}))
        << "over every cluster the picture around the live file is cut by it";
    EXPECT_EQ(whole.notes & CNorvex::kNoteFreeSpace, 0u);

    const Scanned free = scan(path.string(), true);
    EXPECT_EQ(free.jpegClusters, (std::vector<std::uint32_t>{298}));
    EXPECT_NE(free.notes & CNorvex::kNoteFreeSpace, 0u);
    std::uint32_t index = 0;
    while (free.session->foundFiles()[index].Extension != "jpg") {
        ++index;
    }
    const auto out = dir.file("out.jpg");
    ASSERT_TRUE(free.session->RestoreErasedFile(index, platform::utf8ToWide(out.string())));
    EXPECT_EQ(test::readAll(out), std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

TEST(FreeSpaceScanTest, NtfsFreeClustersComeFromItsBitmap) {
    test::TempDir dir;
    const std::string path = dir.file("ntfs.img").string();
    auto r = test::runCommand("xz -dc " + test::shellQuote((kFixtures / "ntfs/ntfs-4k.img.xz").string()) +
                              " > " + test::shellQuote(path));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    NtfsAllocation allocation;
    {
        platform::VolumeHandle volume;
        ASSERT_TRUE(platform::openVolume(platform::utf8ToWide(path), volume));
        ASSERT_TRUE(ReadNtfsAllocation(volume, 0, std::filesystem::file_size(path), allocation));
        platform::closeVolume(volume);
    }
    // A picture in the first free cluster past the first hundred, and one in a cluster in use.
    std::uint64_t free = 100;
    while (free < allocation.ClusterCount && allocation.inUse(free)) {
        ++free;
    }
    std::uint64_t used = 100;
    while (used < allocation.ClusterCount && !allocation.inUse(used)) {
        ++used;
    }
    ASSERT_LT(free, allocation.ClusterCount);
    ASSERT_LT(used, allocation.ClusterCount);
    const auto picture = test::picture("jpeg_baseline.jpg");
    const std::vector<std::uint8_t> bytes(picture.begin(), picture.end());
    ASSERT_LE(bytes.size(), allocation.BytesPerCluster);
    putAt(path, free * allocation.BytesPerCluster, bytes);
    putAt(path, used * allocation.BytesPerCluster, bytes);

    // A device read as raw sectors numbers its 512-byte units from 2.
    const auto unit = [&](std::uint64_t cluster) {
        return static_cast<std::uint32_t>(cluster * allocation.BytesPerCluster / 512 + 2);
    };
    const Scanned whole = scan(path, false);
    EXPECT_EQ(whole.jpegClusters, (std::vector<std::uint32_t>{std::min(unit(free), unit(used)),
                                                              std::max(unit(free), unit(used))}));
    const Scanned freeOnly = scan(path, true);
    EXPECT_EQ(freeOnly.jpegClusters, (std::vector<std::uint32_t>{unit(free)}));
    EXPECT_NE(freeOnly.notes & CNorvex::kNoteFreeSpace, 0u);
}

TEST(FreeSpaceScanTest, WithoutAReadableAllocationTheWholeVolumeIsScanned) {
    // A device without a file system: the pictures everywhere are found, and the note says so.
    std::vector<unsigned char> device(1 << 20, 0);
    const auto picture = test::picture("jpeg_baseline.jpg");
    std::copy(picture.begin(), picture.end(), device.begin() + 64 * 1024);
    test::TempDir dir;
    const auto path = dir.write("raw.img", device);
    const Scanned free = scan(path.string(), true);
    EXPECT_EQ(free.jpegClusters, (std::vector<std::uint32_t>{64 * 1024 / 512 + 2}));
    EXPECT_EQ(free.notes & CNorvex::kNoteFreeSpace, 0u);
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

// Directory clusters a damaged or crafted card may hold: ten thousand nested folders, ".." chains that
// loop, and entries naming clusters past the volume's end. The quick search (which reads them among the
// free clusters) and the full analysis both finish, and every path they give stays within its bounds.
TEST(HostileDirectoryClustersTest, DeepLoopingAndOutOfRangeFoldersAreBounded) {
    FatImageBuilder image(FatImageBuilder::fat16(32768, 1));
    const auto dirCluster = [&](std::uint32_t cluster, std::uint32_t parent) {
        image.putEntry(cluster, 0, FatImageBuilder::shortEntry(".          ", 0x10, cluster, 0));
        image.putEntry(cluster, 1, FatImageBuilder::shortEntry("..         ", 0x10, parent, 0));
    };
    constexpr std::uint32_t kFirst = 100;
    constexpr std::uint32_t kDepth = 10000;
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        const std::uint32_t cluster = kFirst + i;
        dirCluster(cluster, i == 0 ? 0 : cluster - 1);
        image.putEntry(
            cluster, 2,
            FatImageBuilder::deleted(FatImageBuilder::shortEntry("FILE    TXT", 0x20, 20000 + i, 100)));
        if (i + 1 < kDepth) {
            image.putEntry(cluster, 3, FatImageBuilder::shortEntry("SUB        ", 0x10, cluster + 1, 0));
        }
    }
    // Two folders naming each other as parent, one naming itself.
    dirCluster(15000, 15001);
    dirCluster(15001, 15000);
    dirCluster(15002, 15002);
    image.putEntry(15000, 2, FatImageBuilder::shortEntry("A       TXT", 0x20, 30000, 100));
    // Entries past the volume's last cluster, and a ".." past it.
    dirCluster(15003, 0x0FFFFF00);
    dirCluster(15004, 0);
    image.putEntry(15004, 2, FatImageBuilder::shortEntry("FAR     TXT", 0x20, 0x00FFFFFF, 100));
    image.putEntry(15004, 3, FatImageBuilder::shortEntry("NEAR    TXT", 0x20, 30001, 100));
    test::TempDir dir;
    const auto path =
        dir.write("card.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));

    const auto checkPaths = [](const std::vector<FoundFile>& found) {
        for (const FoundFile& file : found) {
            ASSERT_LE(file.path().size(), kMaxPathLength);
            ASSERT_LE(static_cast<std::size_t>(std::count(file.path().begin(), file.path().end(), '\\')),
                      kMaxPathDepth);
            ASSERT_LT(file.StartCluster, 32768u);
        }
    };
    CNorvex quick(7);
    ASSERT_TRUE(quick.OpenVolume(platform::utf8ToWide(path.string()), 0));
    quick.SearchDeletedFiles();
    // Every nested folder's file, the looped folder's and the one near entry; nothing past the end.
    EXPECT_EQ(quick.foundFiles().size(), kDepth + 2);
    checkPaths(quick.foundFiles());

    for (const bool freeOnly : {false, true}) {
        CNorvex deep(0);
        ASSERT_TRUE(deep.ScanVolume(platform::utf8ToWide(path.string()), nullptr, 0, 1 << 20, freeOnly));
        EXPECT_EQ(deep.foundFiles().size(), kDepth + 2) << freeOnly;
        checkPaths(deep.foundFiles());
    }
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

// After a format the old folder's entries name what was carved at their clusters: an entry of the same
// length, or of the same kind and longer (the data goes on past the picture), gives its name and
// length; one that names less than the picture holds is an older file's and gives nothing.
TEST(CarvedNamesTest, AnEntryNamesACarvedPictureOnlyWhereTheLengthsAgree) {
    FatImageBuilder image(FatImageBuilder::fat16(32768, 1));
    const auto picture = test::picture("jpeg_baseline.jpg");
    const std::vector<std::uint8_t> bytes(picture.begin(), picture.end());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    struct Case {
        const char* name11;
        std::uint32_t cluster;
        std::uint32_t entrySize;
        const char* longName;  // empty: no name given
        std::uint32_t size;    // the length listed
    };
    const Case cases[] = {
        {"SAME    JPG", 300, size, "SAME.JPG", size},
        {"LONGER  JPG", 400, size + 700, "LONGER.JPG", size + 700},
        {"SHORTER JPG", 500, size - 700, "", size},
        {"OTHER   TXT", 600, size + 700, "", size},
    };
    image.putEntry(50, 0, FatImageBuilder::shortEntry(".          ", 0x10, 50, 0));
    image.putEntry(50, 1, FatImageBuilder::shortEntry("..         ", 0x10, 0, 0));
    std::uint32_t slot = 2;
    for (const auto& c : cases) {
        image.putBytes(image.clusterOffset(c.cluster), bytes);
        image.putEntry(50, slot++, FatImageBuilder::shortEntry(c.name11, 0x20, c.cluster, c.entrySize));
    }
    test::TempDir dir;
    const auto path =
        dir.write("card.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));
    CNorvex session(0);
    ASSERT_TRUE(session.ScanVolume(platform::utf8ToWide(path.string()), nullptr, 0, 1 << 20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name11);
        const auto& found = session.foundFiles();
        auto it = std::find_if(found.begin(), found.end(),
                               [&](const FoundFile& f) { return f.StartCluster == c.cluster; });
        ASSERT_NE(it, found.end());
        EXPECT_EQ(platform::wideToUtf8(it->LongName), c.longName);
        EXPECT_EQ(it->SizeLow, c.size);
        EXPECT_EQ(it->path(), std::string(c.longName).empty() ? "" : "\\Folder1");
    }
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

struct StopAtEnd {
    bool stop = false;
    static std::uint8_t Callback(const void*, const char*, std::uint32_t type, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t cluster, std::uint32_t limit,
                                 std::uintptr_t user) {
        const auto* self = reinterpret_cast<const StopAtEnd*>(user);
        return type == 0 && self->stop && cluster + 1 >= limit ? 0 : 1;
    }
};

// A picture whose pieces two small pictures lie between is put together again after the scan, unless
// the host stopped the scan: then it wants what was found at once.
TEST(SplitPictureTest, APictureAroundOtherFindsComesBackUnlessTheHostStopped) {
    FatImageBuilder image(FatImageBuilder::fat16(32768, 1));
    const auto picture = test::picture("jpeg_baseline.jpg");
    const std::vector<std::uint8_t> bytes(picture.begin(), picture.end());
    ASSERT_GT(bytes.size(), 4u * 512);
    ASSERT_LE(bytes.size(), 5u * 512);
    const std::uint32_t layout[] = {100, 101, 104, 105, 106};
    for (std::size_t i = 0; i * 512 < bytes.size(); ++i) {
        const auto end = std::min(bytes.size(), (i + 1) * 512);
        image.putBytes(image.clusterOffset(layout[i]),
                       std::vector<std::uint8_t>(bytes.begin() + i * 512, bytes.begin() + end));
    }
    const auto small = test::picture("info_plain.jpg");
    ASSERT_LE(small.size(), 512u);
    image.putBytes(image.clusterOffset(102), std::vector<std::uint8_t>(small.begin(), small.end()));
    image.putBytes(image.clusterOffset(103), std::vector<std::uint8_t>(small.begin(), small.end()));
    test::TempDir dir;
    const auto path =
        dir.write("card.img", std::vector<unsigned char>(image.bytes().begin(), image.bytes().end()));

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at the last cluster" : "not stopped");
        StopAtEnd host{stop};
        CNorvex session(0);
        ASSERT_TRUE(session.ScanVolume(platform::utf8ToWide(path.string()), &StopAtEnd::Callback,
                                       reinterpret_cast<std::uintptr_t>(&host), 1 << 20));
        const auto& found = session.foundFiles();
        auto it = std::find_if(found.begin(), found.end(),
                               [](const FoundFile& f) { return f.StartCluster == 100; });
        EXPECT_EQ(
            std::count_if(found.begin(), found.end(),
                          [](const FoundFile& f) { return f.StartCluster == 102 || f.StartCluster == 103; }),
            2);
        if (stop) {
            EXPECT_EQ(it, found.end());
            continue;
        }
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->SizeLow, bytes.size());
        const auto out = dir.file("whole.jpg");
        ASSERT_TRUE(session.RestoreErasedFile(static_cast<std::uint32_t>(it - found.begin()),
                                              platform::utf8ToWide(out.string())));
        EXPECT_EQ(test::readAll(out), std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
}

}  // namespace
}  // namespace norvex

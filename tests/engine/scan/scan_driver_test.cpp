// The signature scan as the C interface runs it. The boot-sector plug-in recognises a FAT boot sector
// wherever one starts a cluster, which makes it a handy probe for the driver's bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/platform/last_error.h"
#include "engine/platform/text_codec.h"
#include "tests/support/fat_image_builder.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

using test::FatImageBuilder;

struct Call {
    bool progress;
    std::uint32_t type;
    std::uint64_t size;
    std::uint32_t found;
    std::uint32_t cluster;
    std::uint32_t limit;
};

// Records every notification; answers according to the rules a test sets.
struct Host {
    std::vector<Call> calls;
    bool rejectFiles = false;
    std::uint32_t stopAtCluster = 0;  // answer false to the progress notification for this next index

    static std::uint8_t callback(const void* image, const char* extension, std::uint32_t type,
                                 std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t found,
                                 std::uint32_t cluster, std::uint32_t limit, std::uintptr_t user) {
        auto* host = reinterpret_cast<Host*>(user);
        bool progress = type == 0;
        if (progress) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(extension, nullptr);
        } else {
            EXPECT_STREQ(extension, "partition");
        }
        host->calls.push_back(
            {progress, type, (std::uint64_t{sizeHigh} << 32) | sizeLow, found, cluster, limit});
        if (!progress) {
            return host->rejectFiles ? 0 : 1;
        }
        return cluster == host->stopAtCluster ? 0 : 1;
    }

    std::vector<std::uint32_t> progressClusters() const {
        std::vector<std::uint32_t> out;
        for (const auto& c : calls) {
            if (c.progress)
                out.push_back(c.cluster);
        }
        return out;
    }
};

// A small FAT16 boot sector: 2048 sectors of 512 bytes, 4 per cluster: 512 clusters of 2 KiB.
std::vector<std::uint8_t> smallBootSector() {
    FatImageBuilder partition(FatImageBuilder::fat16(2048, 4));
    return std::vector<std::uint8_t>(partition.bytes().begin(), partition.bytes().begin() + 512);
}

struct FoundRecord {
    std::uint32_t type;
    std::uint64_t size;
    std::string extension;
    std::uint8_t recoverability;
};

std::vector<FoundRecord> records(NorvexSession session) {
    std::vector<FoundRecord> out;
    for (std::int32_t i = 0; i < GetFoundFilesCount(session); ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = 1 | 4;
        EXPECT_EQ(GetFileInfo(session, static_cast<std::uint32_t>(i), &info), 1 | 4);
        out.push_back({info.TypeCode, (std::uint64_t{info.SizeHigh} << 32) | info.SizeLow, info.Extension,
                       info.Recoverability});
    }
    return out;
}

class ScanDriverTest : public ::testing::Test {
protected:
    NorvexSession scan(const std::vector<std::uint8_t>& image, std::uint32_t bufferSize,
                       Host* host = nullptr) {
        auto path = dir.write("scan" + std::to_string(counter++) + ".img",
                              std::vector<unsigned char>(image.begin(), image.end()));
        return FindErasedFilesScan(platform::utf8ToWide(path.string()).c_str(),
                                   host ? &Host::callback : nullptr, reinterpret_cast<std::uintptr_t>(host),
                                   bufferSize);
    }

    test::TempDir dir;
    int counter = 0;
};

TEST_F(ScanDriverTest, RawDeviceIsScannedIn512ByteClustersFromItsFirstByte) {
    std::vector<std::uint8_t> device(16 * 512, 0);
    auto boot = smallBootSector();
    std::copy(boot.begin(), boot.end(), device.begin() + 1024);  // unit 2: scan index 4
    Host host;
    NorvexSession session = scan(device, 8 * 1024 * 1024, &host);
    ASSERT_NE(session, nullptr);
    // The partition (1 MiB) does not fit into the 16 units left: not reported.
    EXPECT_EQ(GetFoundFilesCount(session), 0);
    CloseErasedFiles(session);

    device.resize(4096 * 512);  // now it fits
    session = scan(device, 8 * 1024 * 1024, &host);
    ASSERT_EQ(GetFoundFilesCount(session), 1);
    FoundFileInfo info{};
    info.RecordSize = sizeof(FoundFileInfo);
    info.Request = 1 | 4;
    ASSERT_EQ(GetFileInfo(session, 0, &info), 1 | 4);
    EXPECT_EQ(+info.TypeCode, 2u);
    EXPECT_STREQ(info.Extension, "partition");
    EXPECT_EQ(+info.SizeLow, 2048u * 512);
    EXPECT_EQ(+info.Recoverability, 4);
    EXPECT_STREQ(info.Name, "");
    EXPECT_EQ(std::u16string(info.LongName), u"");
    CloseErasedFiles(session);
}

TEST_F(ScanDriverTest, PartitionRunningToTheEndOfTheDeviceIsFound) {
    auto boot = smallBootSector();
    std::vector<std::uint8_t> device(100 * 512 + 2048 * 512, 0);
    std::copy(boot.begin(), boot.end(), device.begin() + 100 * 512);
    NorvexSession session = scan(device, 65536);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetFoundFilesCount(session), 1);
    CloseErasedFiles(session);
}

TEST_F(ScanDriverTest, ProgressAfterEveryClusterButTheLastOfABufferWithAFind) {
    std::vector<std::uint8_t> device(4096 * 512, 0);
    auto boot = smallBootSector();
    std::copy(boot.begin(), boot.end(),
              device.begin() + 3 * 512);  // scan index 5: the last of the first buffer
    Host host;
    NorvexSession session = scan(device, 4 * 512, &host);
    ASSERT_NE(session, nullptr);
    auto progress = host.progressClusters();
    ASSERT_GE(progress.size(), 6u);
    // After clusters 2, 3, 4: notifications 3, 4, 5; cluster 5 held the find: none; then 7, 8, ...
    EXPECT_EQ(std::vector<std::uint32_t>(progress.begin(), progress.begin() + 5),
              (std::vector<std::uint32_t>{3, 4, 5, 7, 8}));
    EXPECT_EQ(host.calls[3].progress, false);  // the found-file notification
    EXPECT_EQ(host.calls[3].cluster, 5u);
    EXPECT_EQ(host.calls[3].found, 0u);
    EXPECT_EQ(host.calls[4].found, 1u);  // the next progress notification counts it
    EXPECT_EQ(progress.back(), 4096u + 2 - 0);
    EXPECT_EQ(host.calls.back().limit, 4096u);
    CloseErasedFiles(session);
}

TEST_F(ScanDriverTest, RejectedFileIsNotRecordedAndItsLengthGoesWithTheProgress) {
    std::vector<std::uint8_t> device(4096 * 512, 0);
    auto boot = smallBootSector();
    std::copy(boot.begin(), boot.end(), device.begin() + 2 * 512);  // scan index 4
    Host host;
    host.rejectFiles = true;
    NorvexSession session = scan(device, 8 * 512, &host);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetFoundFilesCount(session), 0);
    ASSERT_GE(host.calls.size(), 4u);
    EXPECT_FALSE(host.calls[2].progress);
    EXPECT_TRUE(host.calls[3].progress);
    EXPECT_EQ(host.calls[3].cluster, 5u);
    EXPECT_EQ(host.calls[3].size, 2048u * 512);
    EXPECT_EQ(host.calls[4].size, 0u);
    CloseErasedFiles(session);
}

TEST_F(ScanDriverTest, HostStopsTheScanAndKeepsWhatWasFound) {
    std::vector<std::uint8_t> device(8192 * 512, 0);
    auto boot = smallBootSector();
    for (std::size_t unit : {4u, 5u, 3000u}) {  // two in a row, and one after the stop
        std::copy(boot.begin(), boot.end(), device.begin() + unit * 512);
    }
    Host host;
    host.stopAtCluster = 100;
    NorvexSession session = scan(device, 64 * 512, &host);
    ASSERT_NE(session, nullptr);  // stopped, not failed
    EXPECT_EQ(host.progressClusters().back(), 100u);
    auto found = records(session);
    ASSERT_EQ(found.size(), 2u);  // consecutive clusters are both recorded, overlapping or not
    CloseErasedFiles(session);
}

TEST_F(ScanDriverTest, BufferBelowOneClusterScansNothing) {
    std::vector<std::uint8_t> device(4096 * 512, 0);
    auto boot = smallBootSector();
    std::copy(boot.begin(), boot.end(), device.begin());
    Host host;
    NorvexSession session = scan(device, 511, &host);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetFoundFilesCount(session), 0);
    EXPECT_TRUE(host.calls.empty());
    CloseErasedFiles(session);
}

TEST_F(ScanDriverTest, FatVolumeIsScannedFromItsFirstDataCluster) {
    // A FAT16 volume whose root region holds a boot sector's bytes (never offered) and whose first
    // data cluster starts with one.
    FatImageBuilder volume(FatImageBuilder::fat16(8192, 1));
    auto boot = smallBootSector();
    std::vector<std::uint8_t> bytes(boot.begin(), boot.end());
    volume.putBytes(volume.dataStart() - 16384, bytes);  // inside the root region
    volume.putBytes(volume.clusterOffset(2), bytes);
    NorvexSession session = scan(volume.bytes(), 1 << 20);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(GetFoundFilesCount(session), 1);
    CloseErasedFiles(session);
}

TEST_F(ScanDriverTest, LostFatPartitionCanBeSearchedAndScanned) {
    // A whole-disk image: 63 sectors of something else, then a FAT16 partition with a deleted file.
    FatImageBuilder partition(FatImageBuilder::fat16(8192, 4));
    partition.putNamedRootEntry(
        0, u"Lost photo.jpg",
        FatImageBuilder::deleted(FatImageBuilder::shortEntry("LOSTPH~1JPG", 0x20, 10, 3000)));
    partition.putBytes(partition.clusterOffset(10), std::vector<std::uint8_t>(3000, 0x5A));
    std::vector<std::uint8_t> disk(63 * 512, 0x11);
    disk.insert(disk.end(), partition.bytes().begin(), partition.bytes().end());
    disk.resize(disk.size() + 64 * 512, 0);

    NorvexSession scanSession = scan(disk, 1 << 20);
    ASSERT_NE(scanSession, nullptr);
    auto found = records(scanSession);
    std::uint32_t index = 0;
    while (index < found.size() && found[index].type != 2)
        ++index;
    ASSERT_LT(index, found.size());

    NorvexSession walk = FindErasedFilesOnPartition(scanSession, index, 7);
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(GetFoundFilesCount(walk), 1);
    FoundFileInfo info{};
    info.RecordSize = sizeof(FoundFileInfo);
    info.Request = 1;
    ASSERT_EQ(GetFileInfo(walk, 0, &info), 1);
    EXPECT_EQ(std::u16string(info.LongName), u"Lost photo.jpg");
    auto out = dir.file("lost.jpg");
    ASSERT_TRUE(RestoreErasedFile(walk, 0, platform::utf8ToWide(out.string()).c_str()));
    EXPECT_EQ(test::readAll(out), std::vector<unsigned char>(3000, 0x5A));

    NorvexSession inner = FindErasedFilesOnPartitionScan(scanSession, index, nullptr, 0, 1 << 20);
    ASSERT_NE(inner, nullptr);

    // A bad index fails, and the scan session stays usable.
    platform::setLastError(0);
    EXPECT_EQ(FindErasedFilesOnPartition(scanSession, static_cast<std::uint32_t>(found.size()), 7), nullptr);
    EXPECT_EQ(NorvexGetLastError(), NORVEX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FindErasedFilesOnPartitionScan(scanSession, 1000, nullptr, 0, 4096), nullptr);
    EXPECT_EQ(GetFoundFilesCount(scanSession), static_cast<std::int32_t>(found.size()));

    // The partition sessions do not depend on the scan session.
    CloseErasedFiles(scanSession);
    EXPECT_EQ(GetFoundFilesCount(walk), 1);
    ASSERT_TRUE(RestoreErasedFile(walk, 0, platform::utf8ToWide(dir.file("again.jpg").string()).c_str()));
    CloseErasedFiles(walk);
    CloseErasedFiles(inner);
}

TEST_F(ScanDriverTest, RecordThatIsNoFatPartitionCannotBeWalked) {
    // The parent here is a directory walk: its found file's first cluster holds file data, not a boot
    // sector.
    FatImageBuilder volume(FatImageBuilder::fat16());
    volume.putRootEntry(0,
                        FatImageBuilder::deleted(FatImageBuilder::shortEntry("PHOTO   JPG", 0x20, 10, 100)));
    auto path =
        dir.write("walk.img", std::vector<unsigned char>(volume.bytes().begin(), volume.bytes().end()));
    NorvexSession parent = FindErasedFiles(platform::utf8ToWide(path.string()).c_str(), 7);
    ASSERT_EQ(GetFoundFilesCount(parent), 1);
    platform::setLastError(0);
    EXPECT_EQ(FindErasedFilesOnPartition(parent, 0, 7), nullptr);
    EXPECT_EQ(NorvexGetLastError(), NORVEX_ERROR_INVALID_PARAMETER);
    // Its scan variant comes back empty instead: the raw geometry of no sectors offers nothing.
    NorvexSession inner = FindErasedFilesOnPartitionScan(parent, 0, nullptr, 0, 4096);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(GetFoundFilesCount(inner), 0);
    CloseErasedFiles(inner);
    CloseErasedFiles(parent);
}

}  // namespace
}  // namespace norvex

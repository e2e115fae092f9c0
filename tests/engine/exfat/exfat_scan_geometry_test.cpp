// The full analysis of an exFAT volume runs over its cluster heap: a picture at the start of cluster
// 20 is reported at that cluster (in 32 KiB units for larger clusters), not at a raw sector number.
#include <gtest/gtest.h>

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
using Bytes = std::vector<std::uint8_t>;

// Reads a fixture from the fixtures/pictures folder three folders above this source file. A file
// that cannot be opened gives an empty vector.
Bytes picture(const char* name) {
    auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
                "pictures" / name;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Ignores every argument and returns 1 on every call.
std::uint8_t keepAll(const void*, const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uintptr_t) {
    return 1;
}

TEST(ExfatScanGeometry, PicturesAreFoundAtTheirHeapCluster) {
    struct Case {
        const char* what;
        std::uint32_t clusterSize;
        std::function<void(ExfatImageBuilder&)> damage;
        // The cluster the scan reports for a picture in exFAT cluster 20, given the heap's sector.
        std::function<std::uint32_t(std::uint32_t heapSector)> expected;
    };
    // In the 64 KiB case, cluster 20 lies 18 clusters past the heap's first cluster 2, and each
    // cluster is two 32 KiB units, so the scan reports 2 + 18 * 2 = 38.
    const Case cases[] = {
        {"4 KiB clusters", 4096, [](ExfatImageBuilder&) {}, [](std::uint32_t) { return 20u; }},
        {"64 KiB clusters, scanned in 32 KiB units", 65536, [](ExfatImageBuilder&) {},
         [](std::uint32_t) { return 2u + 18 * 2; }},
        {"boot region damaged: raw 512-byte sectors from the first byte", 4096,
         [](ExfatImageBuilder& b) {
             // Byte 600 is in sector 1 of the main boot region, and 12 * 512 + 600 is the same
             // place in backup sector 13, so neither checksum holds. The picture then sits 18 * 8
             // sectors past the heap's sector and is reported 2 higher.
             b.bytes()[600] ^= 1;
             b.bytes()[12 * 512 + 600] ^= 1;
         },
         [](std::uint32_t heap) { return 2 + heap + 18 * 8; }},
    };
    test::ExfatSessions files;
    const Bytes jpeg = picture("info_camera_ii.jpg");
    for (const auto& c : cases) {
        // Each image has 32 clusters, and the picture is written from the start of cluster 20.
        ExfatImageBuilder image(c.clusterSize, 32);
        image.putBytes(image.clusterOffset(20), jpeg);
        c.damage(image);
        const std::u16string path = platform::utf8ToWide(files.write(image.bytes()));
        NorvexSession scan = FindErasedFilesScan(path.c_str(), &keepAll, 0, 1 << 20);
        ASSERT_NE(scan, nullptr) << c.what;
        std::vector<std::uint32_t> jpegClusters;
        // Only found files with the extension jpg are collected. A case passes only with exactly
        // one, at the expected cluster.
        for (std::int32_t i = 0; i < GetFoundFilesCount(scan); ++i) {
            FoundFileInfo info{};
            info.RecordSize = sizeof(FoundFileInfo);
            info.Request = NORVEX_REQUEST_NAMES;
            ASSERT_NE(GetFileInfo(scan, static_cast<std::uint32_t>(i), &info), 0);
            const char* extension = info.Extension;
            std::uint32_t start = 0;
            std::uint32_t first = 0;
            ASSERT_TRUE(NorvexGetFileClusters(scan, static_cast<std::uint32_t>(i), &start, &first));
            if (std::string(extension) == "jpg") {
                jpegClusters.push_back(start);
            }
        }
        CloseErasedFiles(scan);
        EXPECT_EQ(jpegClusters, std::vector<std::uint32_t>{c.expected(image.heapSector())}) << c.what;
    }
}

}  // namespace
}  // namespace norvex

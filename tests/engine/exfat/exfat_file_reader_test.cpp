// Reading found files: valid bytes from their clusters, zeros after the valid length, chains of
// fragments, positions past 4 GiB, and restores that fail as FAT's do.
#include "engine/exfat/exfat_file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/last_error.h"
#include "tests/engine/exfat/exfat_test_support.h"

namespace norvex {
namespace {

using test::ExfatImageBuilder;
using test::ExfatSessions;
using Bytes = std::vector<std::uint8_t>;
using Set = ExfatImageBuilder::Set;

constexpr std::uint32_t kRoot = ExfatImageBuilder::kRootCluster;

// Multiplying by 7 repeats every 256 bytes, so adding i >> 8 makes each 256-byte block differ, and
// a read from the wrong offset does not match.
Bytes pattern(std::size_t length, std::uint8_t seed) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) {
        b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return b;
}

Set named(std::u16string name, std::uint32_t first, std::uint64_t length, bool deleted) {
    Set s;
    s.name = std::move(name);
    s.firstCluster = first;
    s.dataLength = length;
    s.deleted = deleted;
    return s;
}

// Stops when Read fails or returns no bytes, so either way the end of the file is taken.
Bytes readAllThrough(ExfatFileReader& reader, std::uint32_t piece) {
    Bytes out;
    Bytes buffer(piece);
    std::int32_t done = 0;
    while (reader.Read(buffer.data(), piece, done) && done > 0) {
        out.insert(out.end(), buffer.begin(), buffer.begin() + done);
    }
    return out;
}

// A 3000-byte file of which 1000 bytes were written; its clusters hold 0xAA after them.
TEST(ExfatFileReader, BytesAfterTheValidLengthAreZeros) {
    // Three 1024-byte clusters hold the 3000 bytes; the 0xAA fill shows up if stale bytes past the
    // valid length leak into the output.
    ExfatImageBuilder image(1024, 64);
    for (std::uint32_t c = 20; c < 23; ++c) {
        image.fillCluster(c, 0xAA);
    }
    const Bytes written = pattern(1000, 3);
    image.putBytes(image.clusterOffset(20), written);
    Set s = named(u"clip.mp4", 20, 3000, true);
    s.validLength = 1000;
    image.putSet(kRoot, s);
    Bytes expected = written;
    // Expected output is the 1000 written bytes followed by 2000 zeros.
    expected.resize(3000, 0);

    ExfatSessions sessions;
    auto session = sessions.open(image.bytes());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->foundFiles().size(), 1u);
    ExfatVolume& volume = *session->volume();
    ExfatFileData data = session->fileData()[0];
    // A piece of 333 does not divide 1000, so one read straddles the valid-length boundary; 4096
    // is larger than the whole file.
    for (std::uint32_t piece : {1u, 333u, 1000u, 4096u}) {
        ExfatFileReader reader(volume, data);
        EXPECT_EQ(readAllThrough(reader, piece), expected) << "pieces of " << piece;
    }
    // A position inside the zeros, and one back inside the data.
    ExfatFileReader reader(volume, data);
    Bytes two(2);
    std::int32_t done = 0;
    // Whence 0 counts from the start, 1 from the current position and 2 from the end: after
    // reading 2 bytes at 999 the position is 1001, and -1000 from there gives 1.
    EXPECT_EQ(reader.Seek(999, 0), 999);
    ASSERT_TRUE(reader.Read(two.data(), 2, done));
    EXPECT_EQ(two, (Bytes{written[999], 0}));
    EXPECT_EQ(reader.Seek(-1000, 1), 1);
    ASSERT_TRUE(reader.Read(two.data(), 2, done));
    EXPECT_EQ(two, (Bytes{written[1], written[2]}));
    EXPECT_EQ(reader.Seek(-1, 2), 2999);
    // Seeking past the end clamps to the data length, 3000, and a read there fails.
    EXPECT_EQ(reader.Seek(5000, 0), 3000);  // the end, not past it
    EXPECT_FALSE(reader.Read(two.data(), 2, done));

    const std::string out = sessions.file("restored.mp4");
    // The restored file must match the reader's output, zeros included.
    ASSERT_TRUE(session->RestoreErasedFile(0, platform::utf8ToWide(out)));
    EXPECT_EQ(test::readAll(out), std::vector<unsigned char>(expected.begin(), expected.end()));
}

// Fragments out of order on the disk: 20, 25, 21.
TEST(ExfatFileReader, LiveFileFollowsItsChainAcrossFragments) {
    ExfatImageBuilder image(1024, 64);
    const Bytes data = pattern(2500, 9);
    // 2500 bytes split 1024, 1024 and 452 across clusters 20, 25 and 21, so reading the disk in
    // order would give the wrong bytes.
    image.putBytes(image.clusterOffset(20), Bytes(data.begin(), data.begin() + 1024));
    image.putBytes(image.clusterOffset(25), Bytes(data.begin() + 1024, data.begin() + 2048));
    image.putBytes(image.clusterOffset(21), Bytes(data.begin() + 2048, data.end()));
    image.setChain({20, 25, 21});
    for (std::uint32_t c : {20u, 21u, 25u}) {
        // putSet marks clusters only for contiguous live files, so a live chained file's clusters
        // are marked here.
        image.setAllocated(c, true);
    }
    Set s = named(u"fragments.bin", 20, 2500, false);
    s.noFatChain = false;
    image.putSet(kRoot, s);
    ExfatSessions sessions;
    auto session = sessions.open(image.bytes());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->foundFiles().size(), 1u);
    ExfatFileData file = session->fileData()[0];
    ExfatFileReader reader(*session->volume(), file);
    // Pieces of 700 bytes do not line up with the 1024-byte clusters, so reads cross fragment
    // boundaries.
    EXPECT_EQ(readAllThrough(reader, 700), data);
    EXPECT_EQ(file.Layout, ExfatLayout::Chain);
}

// A 5 GiB volume of 64 KiB clusters, stored sparse: a contiguous file of 4.5 GiB whose bytes at
// 4 GiB + 12345 are known.
TEST(ExfatFileReader, PositionsPastFourGiB) {
    constexpr std::uint32_t kCluster = 64 * 1024;
    constexpr std::uint32_t kClusters = 5 * 16384;  // 5 GiB
    // Only 16 clusters are stored in the vector; the rest of the 5 GiB is made by extending the
    // file below.
    ExfatImageBuilder image(kCluster, kClusters, 16);
    Set s = named(u"long recording.mp4", 10, 4'831'838'208ull, false);  // 4.5 GiB
    image.putSet(kRoot, s);
    ExfatSessions sessions;
    const std::string path = sessions.write(image.bytes());
    const std::uint64_t far = image.clusterOffset(10) + 4'294'967'296ull + 12345;
    const std::string marker = "far away";
    {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Extending the file to the full volume length leaves the gap to read as zeros, so the
        // marker can sit far past 4 GiB without writing gigabytes.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(image.volumeBytes())), 0);
        ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(far)),
                  static_cast<ssize_t>(marker.size()));
        ::close(fd);
    }
    ExfatUndelete session(7);
    ASSERT_TRUE(session.Open(platform::utf8ToWide(path)));
    ASSERT_EQ(session.foundFiles().size(), 1u);
    EXPECT_EQ(session.foundFiles()[0].SizeHigh, 1u);
    EXPECT_EQ(session.foundFiles()[0].SizeLow, 536'870'912u);
    ExfatFileData file = session.fileData()[0];
    ExfatFileReader reader(*session.volume(), file);
    // The seek lands 5 bytes before the marker, so 13 bytes read give 5 zeros and the 8-character
    // marker.
    EXPECT_EQ(reader.Seek(4'294'967'296ll + 12340, 0), 4'294'967'296ll + 12340);
    std::string got(13, '\0');
    std::int32_t done = 0;
    ASSERT_TRUE(reader.Read(got.data(), 13, done));
    EXPECT_EQ(done, 13);
    EXPECT_EQ(got, std::string(5, '\0') + marker);
}

TEST(ExfatFileReader, RestoreFailsOnShortDataOrAFullDestination) {
    ExfatSessions sessions;
    struct Case {
        const char* what;
        std::function<void(ExfatImageBuilder&)> build;
        std::function<void(Bytes&)> cut;  // what happens to the image afterwards
        std::u16string destination;       // empty: a fresh file
        bool restored;
        std::uint64_t keptBytes;  // what a failed restore leaves behind
    };
    // Leaves the image as built.
    const auto whole = [](Bytes&) {};
    // Cut case: a 3000-byte file from cluster 63 needs clusters 63 to 65, the last of the 64;
    // removing 1000 bytes leaves 24 of cluster 65, so the restore fails after writing 2048 bytes.
    const Case cases[] = {
        {"intact", [](ExfatImageBuilder& b) { b.putSet(kRoot, named(u"a.jpg", 20, 3000, true)); }, whole, u"",
         true, 3000},
        {"full destination", [](ExfatImageBuilder& b) { b.putSet(kRoot, named(u"a.jpg", 20, 3000, true)); },
         whole, u"/dev/full", false, 0},
        {"image cut inside the file's last cluster",
         [](ExfatImageBuilder& b) { b.putSet(kRoot, named(u"a.jpg", 63, 3000, true)); },
         [](Bytes& v) { v.resize(v.size() - 1000); }, u"", false, 2048},
        {"chain that ends before the length (live file)",
         [](ExfatImageBuilder& b) {
             Set s = named(u"a.jpg", 20, 3000, false);
             s.noFatChain = false;
             b.putSet(kRoot, s);
             // The chain holds two clusters, 2048 bytes, of a 3000-byte live file, so the restore
             // fails once the chain ends.
             b.setChain({20, 21});
         },
         whole, u"", false, 2048},
        {"valid bytes whole, the zeros after them past the end of a cut image",
         [](ExfatImageBuilder& b) {
             Set s = named(u"a.jpg", 20, 60 * 1024, true);
             s.validLength = 2000;
             // The 2000 valid bytes are read whole, but the zeros that follow run past the end of
             // the cut image, so the restore fails with only the valid bytes written.
             b.putSet(kRoot, s);
         },
         [](Bytes& v) { v.resize(v.size() - 10 * 1024); }, u"", false, 2000},
    };
    int n = 0;
    for (const auto& c : cases) {
        ExfatImageBuilder image(1024, 64);
        c.build(image);
        Bytes bytes = image.bytes();
        c.cut(bytes);
        auto session = sessions.open(bytes);
        ASSERT_NE(session, nullptr) << c.what;
        ASSERT_EQ(session->foundFiles().size(), 1u) << c.what;
        const std::string out = sessions.file("out" + std::to_string(n++));
        // /dev/full accepts opening but fails every write, so that case fails with nothing
        // written.
        const std::u16string destination = c.destination.empty() ? platform::utf8ToWide(out) : c.destination;
        EXPECT_EQ(session->RestoreErasedFile(0, destination), c.restored) << c.what;
        // The size left behind is checked only for files the test created itself.
        if (c.destination.empty()) {
            EXPECT_EQ(std::filesystem::file_size(out), c.keptBytes) << c.what;
        }
    }
}

}  // namespace
}  // namespace norvex

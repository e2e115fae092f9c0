/*
 * Checks the volume layer against real files in a temporary directory. A path may end in
 * "@offset", which splitVolumePath separates only when the whole path names no existing file, and
 * openVolume then serves reads from that byte on. Each test opens a handle, asks for its size in
 * 512-byte sectors, reads through it, and duplicates or closes it, comparing what it gets with the
 * bytes written. Failed opens are judged through lastError, reset first with setLastError(0) so a
 * stale code cannot pass. Paths under /proc/self/fd name descriptors the program already holds and
 * must read exactly like the file.
 */
#include "engine/platform/volume_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
    // The suffix must be all digits: trailing letters or a sign leave the whole path as the file
    // name, with offset 0.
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
    // Each value fills a run of 16 bytes, so a read shows which run it came from: relative byte 16
    // of a volume starting at 1024 must equal file byte 1040.
    std::vector<unsigned char> bytes(4096);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i / 16);
    auto path = dir.write("disk.img", bytes).string();

    VolumeHandle handle;
    ASSERT_TRUE(openVolume(utf8ToWide(path + "@1024"), handle));
    // From offset 1024 the 4096-byte file has 3072 bytes left, which makes 6 sectors of 512.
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

    // The copy stays usable after the original is closed and keeps its start: its byte 0 is file
    // byte 1024.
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
    // The write fails with EBADF, which shows the descriptor was opened without write access.
    EXPECT_LT(::write(handle.fd, "x", 1), 0);
    EXPECT_EQ(errno, EBADF);
    closeVolume(handle);
}

// Linux exposes each open descriptor of the process under this path.
std::string heldPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Mixing in i >> 8 makes each 256-byte block differ, so a read landing a whole block off shows up.
// For example, byte 0 is 0, while byte 256 is (1792 ^ 1) cut to 8 bits, which is 1.
std::vector<unsigned char> patterned(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 7) ^ (i >> 8));
    return bytes;
}

// A descriptor the program holds reads exactly as the file it was opened on, whole or from an offset.
TEST(VolumeFile, HeldDescriptorReadsLikeTheFile) {
    test::TempDir dir;
    const auto bytes = patterned(8192);
    const auto path = dir.write("card.img", bytes).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const std::string suffix : {"", "@1024", "@4608"}) {
        VolumeHandle byPath;
        VolumeHandle byDescriptor;
        ASSERT_TRUE(openVolume(utf8ToWide(path + suffix), byPath)) << suffix;
        ASSERT_TRUE(openVolume(utf8ToWide(heldPath(fd) + suffix), byDescriptor)) << suffix;
        EXPECT_NE(byDescriptor.fd, fd) << "the engine keeps a copy of its own";
        EXPECT_EQ(byDescriptor.start, byPath.start) << suffix;
        std::uint32_t sectorSize[2] = {};
        std::uint64_t sectors[2] = {};
        ASSERT_TRUE(volumeSize(byPath, sectorSize[0], sectors[0]));
        ASSERT_TRUE(volumeSize(byDescriptor, sectorSize[1], sectors[1]));
        EXPECT_EQ(sectorSize[1], sectorSize[0]) << suffix;
        EXPECT_EQ(sectors[1], sectors[0]) << suffix;
        // With suffix @4608 only 3584 bytes remain, so the read at 3000 returns a short 584 bytes.
        // Both handles must stop at the same end.
        for (std::uint64_t offset : {0u, 511u, 3000u}) {
            std::vector<unsigned char> a(700), b(700);
            std::size_t doneA = 0, doneB = 0;
            ASSERT_TRUE(readVolume(byPath, offset, a.data(), a.size(), doneA));
            ASSERT_TRUE(readVolume(byDescriptor, offset, b.data(), b.size(), doneB));
            EXPECT_EQ(doneB, doneA) << suffix << " at " << offset;
            EXPECT_EQ(b, a) << suffix << " at " << offset;
        }
        closeVolume(byPath);
        closeVolume(byDescriptor);
    }
    ::close(fd);
}

// Only a descriptor that can do nothing but read is taken; anything else fails as an open would,
// and never by opening the /proc path anew (which would hand back a fresh read-only descriptor).
TEST(VolumeFile, HeldDescriptorThatCouldWriteOrIsNotOpenIsRefused) {
    test::TempDir dir;
    const auto bytes = patterned(2048);
    const auto path = dir.write("card.img", bytes).string();
    // Opening and then closing gives a descriptor number known to be free for the "closed" cases.
    // Every other case closes what it opens, so the number is still unused when those cases run.
    int closedFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(closedFd, 0);
    ::close(closedFd);
    struct Case {
        const char* what;
        int flags;  // -1: a descriptor number that is not open
        std::string suffix;
        std::uint32_t error;
    };
    const std::vector<Case> cases = {
        {"write-only", O_WRONLY, "", EACCES},
        {"read-write", O_RDWR, "", EACCES},
        {"read-write at an offset", O_RDWR, "@512", EACCES},
        {"path only", O_PATH, "", EBADF},
        {"closed", -1, "", EBADF},
        {"closed at an offset", -1, "@512", EBADF},
    };
    for (const auto& c : cases) {
        const int fd = c.flags < 0 ? closedFd : ::open(path.c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.what;
        VolumeHandle handle;
        setLastError(0);
        EXPECT_FALSE(openVolume(utf8ToWide(heldPath(fd) + c.suffix), handle)) << c.what;
        EXPECT_EQ(lastError(), c.error) << c.what;
        EXPECT_FALSE(handle.isOpen()) << c.what;
        if (c.flags >= 0)
            ::close(fd);
    }
    VolumeHandle handle;
    setLastError(0);
    // A number too large for any descriptor fails with the same EBADF as a closed one.
    EXPECT_FALSE(openVolume(u"/proc/self/fd/99999999999", handle));
    EXPECT_EQ(lastError(), static_cast<std::uint32_t>(EBADF));
    // The file is unchanged after all the refused opens.
    EXPECT_EQ(test::readAll(path), bytes);
}

// The engine holds a duplicate: the caller may close its descriptor as soon as the volume is open.
TEST(VolumeFile, HeldDescriptorOutlivesTheCallersCopy) {
    test::TempDir dir;
    const auto bytes = patterned(4096);
    const auto path = dir.write("card.img", bytes).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    VolumeHandle handle;
    ASSERT_TRUE(openVolume(utf8ToWide(heldPath(fd) + "@2048"), handle));
    // The caller's descriptor is closed right away; the reads below go through the engine's own
    // copy.
    ASSERT_EQ(::close(fd), 0);
    std::vector<unsigned char> got(2048);
    std::size_t done = 0;
    ASSERT_TRUE(readVolume(handle, 0, got.data(), got.size(), done));
    EXPECT_EQ(done, got.size());
    // The volume's byte 0 is file byte 2048, so the 2048 bytes read are the second half of the
    // file.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 2048));
    EXPECT_NE(::fcntl(handle.fd, F_GETFD) & FD_CLOEXEC, 0) << "no program started later inherits it";
    EXPECT_EQ(::fcntl(handle.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_LT(::write(handle.fd, "x", 1), 0);
    closeVolume(handle);
}

}  // namespace
}  // namespace norvex::platform

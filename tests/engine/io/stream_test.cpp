/*
 * Exercises MemoryStream and FileStream through Seek, Read, Write, SetSize and GetSize. Reads and
 * writes that reach the end stop there and report the bytes moved in `done` without growing the
 * stream. SetSize grows with zero bytes or truncates without moving the position. A write the
 * device refuses returns false.
 */
#include "engine/io/stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/platform/text_codec.h"
#include "tests/support/temp_dir.h"

namespace norvex {
namespace {

TEST(MemoryStream, ReadsUpToItsEndAndSucceedsPastIt) {
    MemoryStream stream(10);
    std::uint8_t in[4] = {1, 2, 3, 4};
    std::int32_t done = 0;
    // Writing 2 bytes at 8 fills the last two bytes of the 10-byte stream exactly.
    stream.Seek(8, 0);
    ASSERT_TRUE(stream.Write(in, 2, done));
    EXPECT_EQ(done, 2);
    std::uint8_t out[8] = {};
    // From 6 only bytes 6..9 remain, so 4 of the 8 asked for are read, and the bytes written at 8
    // and 9 land in out[2] and out[3].
    stream.Seek(6, 0);
    ASSERT_TRUE(stream.Read(out, 8, done));
    EXPECT_EQ(done, 4);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 2);
    // The position is now 10, the end: the read still succeeds and moves 0 bytes.
    ASSERT_TRUE(stream.Read(out, 8, done));
    EXPECT_EQ(done, 0);
}

TEST(MemoryStream, SeekOriginsAndSize) {
    MemoryStream stream(100);
    EXPECT_EQ(stream.Seek(10, 0), 10);
    EXPECT_EQ(stream.Seek(5, 1), 15);
    // Origin 2 counts from the end: 100 - 4 = 96.
    EXPECT_EQ(stream.Seek(-4, 2), 96);
    stream.SetSize(120);
    EXPECT_EQ(stream.GetSize(), 120);
    // Growing the stream fills the new bytes with zeros.
    EXPECT_EQ(stream.bytes()[119], 0);
}

TEST(MemoryStream, WriteNeverRunsPastTheVector) {
    MemoryStream stream(4);
    std::uint8_t in[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    std::int32_t done = 0;
    stream.Seek(2, 0);
    // From 2 in a 4-byte stream only 2 of the 8 bytes fit; the call still succeeds and the size
    // stays 4.
    EXPECT_TRUE(stream.Write(in, 8, done));
    EXPECT_EQ(done, 2);
    EXPECT_EQ(stream.GetSize(), 4);
}

TEST(FileStream, WritesReadsAndSizes) {
    test::TempDir dir;
    auto path = dir.file("out.bin");
    platform::FileHandle file = platform::createOutputFile(platform::utf8ToWide(path.string()));
    ASSERT_NE(file, platform::kInvalidFile);
    {
        FileStream stream(file);
        const char text[] = "0123456789";
        std::int32_t done = 0;
        ASSERT_TRUE(stream.Write(text, 10, done));
        EXPECT_EQ(done, 10);
        EXPECT_EQ(stream.GetSize(), 10);
        EXPECT_EQ(stream.Seek(4, 0), 4);
        stream.SetSize(6);  // keeps the position
        EXPECT_EQ(stream.Seek(0, 1), 4);
        EXPECT_EQ(stream.GetSize(), 6);
    }
    // The file is read back only after the handle is closed, so the check sees the truncated
    // content on disk.
    platform::closeFile(file);
    auto bytes = test::readAll(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "012345");
}

TEST(FileStream, WriteToAFullDeviceFails) {
    platform::FileHandle file = platform::createOutputFile(u"/dev/full");
    ASSERT_NE(file, platform::kInvalidFile);
    FileStream stream(file);
    char block[4096] = {};
    std::int32_t done = 0;
    // /dev/full refuses every write for lack of space, so Write returns false with fewer than the
    // requested 4096 bytes done.
    EXPECT_FALSE(stream.Write(block, sizeof(block), done));
    EXPECT_LT(done, 4096);
    platform::closeFile(file);
}

}  // namespace
}  // namespace norvex

#include "engine/plugins/gdiplus_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/plugins/plugin_test_support.h"

namespace norvex {
namespace {

using test::Bytes;
using test::kRawClusterSize;
using test::kReaderParked;
using test::noise;
using test::RawDevice;
using test::RecordingHost;

constexpr std::uint32_t kPictureCluster = 7;  // byte 2560 of the raw device

enum class Filler { Noise, Zeros };

std::string fillerName(Filler filler) {
    return filler == Filler::Noise ? "Noise" : "Zeros";
}

// Within `tolerance` of an opaque colour on every channel (JPEG is lossy, GIF quantised).
::testing::AssertionResult near(std::uint32_t pixel, std::uint32_t expected, int tolerance = 64) {
    for (int shift = 0; shift < 32; shift += 8) {
        int got = static_cast<int>((pixel >> shift) & 0xFF);
        int want = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(got - want) > tolerance) {
            return ::testing::AssertionFailure()
                   << std::hex << "pixel 0x" << pixel << " is not near 0x" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// A raw device of 512-byte clusters: noise before the picture, the picture at kPictureCluster, then
// 64 KiB of filler, read through a cache of 4 KiB.
RawDevice volumeWith(const Bytes& picture, Filler filler) {
    return RawDevice::with(picture, kPictureCluster, 65536,
                           filler == Filler::Noise ? std::optional<Bytes>(noise(65536, 23)) : std::nullopt,
                           4096);
}

// Every fixture is 96x64 with a red block at the top left and a blue one at the bottom right.
struct FoundCase {
    const char* file;
    const char* extension;
    // Bytes after the picture's last structure: a writer's padding to a word boundary, which no
    // directory or strip refers to.
    std::size_t padding = 0;
};

// clang-format off
const FoundCase kFound[] = {
    {"jpeg_baseline.jpg",       "jpg"},
    {"jpeg_progressive.jpg",    "jpg"},
    {"jpeg_cmyk.jpg",           "jpg"},
    {"jpeg_exif_thumbnail.jpg", "jpg"},  // its thumbnail ends with an end-of-image marker of its own
    {"tiff_le_strips.tif",      "tif"},
    {"tiff_be_strips.tif",      "tif"},
    {"tiff_tiled.tif",          "tif"},
    {"tiff_exif.tif",           "tif", 1},  // directories first, strips last: exiftool pads the odd last strip
    {"gif89a.gif",              "gif"},
    {"gif89a_interlaced.gif",   "gif"},
    {"gif89a_animated.gif",     "gif"},  // two frames: the end is after the second
    {"gif87a.gif",              "gif"},  // the older version: no extension blocks
};
// clang-format on

class FoundPictureTest : public ::testing::TestWithParam<std::tuple<FoundCase, Filler>> {};

TEST_P(FoundPictureTest, ReportsExactLengthAndTheDecodedPicture) {
    const auto [item, filler] = GetParam();
    const auto picture = test::picture(item.file);
    auto volume = volumeWith(picture, filler);

    ASSERT_LT(item.padding, 2u);
    const std::uint64_t length = picture.size() - item.padding;
    if (item.padding != 0) {
        ASSERT_EQ(length % 2, 1u);  // the pad only rounds an odd end up to a word boundary
        ASSERT_EQ(picture.back(), 0);
    }

    const auto n = test::expectFoundWhole(&CreateGdiPlusPlugin, volume, kPictureCluster, picture,
                                          {length, item.extension, 1, 1, true});
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->width, 96);
    EXPECT_EQ(n->height, 64);
    EXPECT_TRUE(near(n->topLeft, 0xFFFF0000));
    EXPECT_TRUE(near(n->bottomRight, 0xFF0000FF));
}

INSTANTIATE_TEST_SUITE_P(Pictures, FoundPictureTest,
                         ::testing::Combine(::testing::ValuesIn(kFound),
                                            ::testing::Values(Filler::Noise, Filler::Zeros)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name + "_" + fillerName(std::get<1>(info.param));
                         });

// clang-format off
const char* const kNotFound[] = {
    "jpeg_overwritten.jpg",  // second half noise: bad codes and stray markers
    "jpeg_zeroed.jpg",       // second half zeros: decodes, but no end-of-image marker follows
    "jpeg_hole.jpg",         // zeros inside decode, but bytes are left over before the end marker
    "tiff_truncated.tif",    // the directory is gone
    "gif89a_truncated.gif",  // the image data stops
};
// clang-format on

class DamagedPictureTest : public ::testing::TestWithParam<std::tuple<const char*, Filler>> {};

TEST_P(DamagedPictureTest, IsNotReported) {
    const auto [file, filler] = GetParam();
    auto volume = volumeWith(test::picture(file), filler);
    RecordingHost host;
    GdiPlusPlugin plugin(&RecordingHost::callback, host.user());

    auto r = volume.examine(plugin, kPictureCluster);

    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, 0u);
    EXPECT_FALSE(r.extension.has_value());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(volume.readerPosition(), kReaderParked);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DamagedPictureTest,
                         ::testing::Combine(::testing::ValuesIn(kNotFound),
                                            ::testing::Values(Filler::Noise, Filler::Zeros)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param);
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name + "_" + fillerName(std::get<1>(info.param));
                         });

TEST(GdiPlusPluginTest, Gif87aDecodesToItsLastByte) {
    const auto picture = test::picture("gif87a.gif");
    auto volume = volumeWith(picture, Filler::Noise);
    CStreamReader stream(volume.reader(), kPictureCluster, 65536);
    auto loaded = LoadPicture(stream);
    ASSERT_NE(loaded, nullptr);
    CStream sink;
    EXPECT_TRUE(SavePictureAsBitmap(*loaded, sink));
    EXPECT_EQ(loaded->end(), picture.size());
    EXPECT_EQ(loaded->format(), RawFormat::Gif);
}

TEST(GdiPlusPluginTest, SavingWritesA32BitBitmapOfEveryPixelIntoTheSink) {
    auto volume = volumeWith(test::picture("jpeg_baseline.jpg"), Filler::Noise);
    CStreamReader stream(volume.reader(), kPictureCluster, 65536);
    auto loaded = LoadPicture(stream);
    ASSERT_NE(loaded, nullptr);
    CStream sink;
    ASSERT_TRUE(SavePictureAsBitmap(*loaded, sink));
    EXPECT_EQ(sink.position(), 14u + 40u + 96u * 64u * 4u);
}

TEST(GdiPlusPluginTest, ClustersWithoutAPictureSignatureAreLeftAlone) {
    auto bytes = noise(4096, 5);
    bytes[0] = 0x00;  // no type-1 signature starts with 00
    std::vector<unsigned char> headerOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    auto fakeJpeg = noise(4096, 6);
    std::copy(headerOnly.begin(), headerOnly.end(), fakeJpeg.begin());
    for (const auto& data : {bytes, fakeJpeg}) {
        auto volume = volumeWith(data, Filler::Zeros);
        RecordingHost host;
        GdiPlusPlugin plugin(&RecordingHost::callback, host.user());
        auto r = volume.examine(plugin, kPictureCluster);
        EXPECT_TRUE(r.answer);
        EXPECT_EQ(r.size, 0u);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(volume.readerPosition(), kReaderParked);
    }
}

// The stream ends where the scan's clusters end: a picture cut by the limit is not intact, one that
// ends exactly at the limit's cluster boundary is.
TEST(GdiPlusPluginTest, ThePictureMustEndBeforeTheScanLimit) {
    for (const char* file : {"jpeg_baseline.jpg", "tiff_le_strips.tif", "gif89a.gif"}) {
        SCOPED_TRACE(file);
        const auto picture = test::picture(file);
        auto volume = volumeWith(picture, Filler::Noise);
        GdiPlusPlugin plugin(nullptr, 0);
        const auto clusters =
            static_cast<std::uint32_t>((picture.size() + kRawClusterSize - 1) / kRawClusterSize);

        auto cut = volume.examine(plugin, kPictureCluster, kPictureCluster + clusters - 1);
        EXPECT_EQ(cut.size, 0u);
        auto whole = volume.examine(plugin, kPictureCluster, kPictureCluster + clusters);
        EXPECT_EQ(whole.size, picture.size());
        EXPECT_EQ(volume.readerPosition(), kReaderParked);
    }
}

TEST(GdiPlusPluginTest, ClustersPastTheLimitHaveAnEmptyStream) {
    auto volume = volumeWith(test::picture("jpeg_baseline.jpg"), Filler::Noise);
    GdiPlusPlugin plugin(nullptr, 0);
    auto r = volume.examine(plugin, kPictureCluster, kPictureCluster - 1);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.size, 0u);
}

// ---- the streams ----

TEST(CStreamReaderTest, StatCapsTheSizeAt20MiB) {
    auto volume = volumeWith(noise(1024, 1), Filler::Zeros);
    struct Case {
        std::uint64_t size;
        std::uint64_t reported;
    };
    for (Case c : {Case{3000, 3000}, Case{0x1400000, 0x1400000}, Case{0x1400001, 0x1400000},
                   Case{std::uint64_t{5} << 32, 0x1400000}}) {
        CStreamReader stream(volume.reader(), kPictureCluster, c.size);
        StreamStat stat;
        ASSERT_EQ(stream.Stat(&stat), kStreamOk);
        EXPECT_EQ(stat.Size, c.reported);
        EXPECT_EQ(stat.Type, 2u);
        EXPECT_EQ(stat.Mode, 2u);
        EXPECT_EQ(stat.LocksSupported, 1u);
        EXPECT_EQ(stream.Stat(nullptr), kStreamOk);
    }
}

TEST(CStreamReaderTest, SeeksFromTheStreamStartAndTheCurrentPositionOnly) {
    auto volume = volumeWith(noise(1024, 1), Filler::Zeros);
    CStreamReader stream(volume.reader(), kPictureCluster, 8192);
    EXPECT_EQ(stream.streamStart(), (kPictureCluster - 2) * kRawClusterSize);
    std::uint64_t at = 99;

    ASSERT_EQ(stream.Seek(100, 0, &at), kStreamOk);
    EXPECT_EQ(at, 100u);
    ASSERT_EQ(stream.Seek(-40, 1, &at), kStreamOk);
    EXPECT_EQ(at, 60u);
    EXPECT_EQ(stream.position(), stream.streamStart() + 60);

    // From the end: refused, and the position stays.
    at = 99;
    EXPECT_EQ(stream.Seek(0, 2, &at), 87);
    EXPECT_EQ(at, 99u);
    EXPECT_EQ(stream.Seek(-10, 2, nullptr), 87);
    // Before the start: refused as well.
    EXPECT_EQ(stream.Seek(-61, 1, nullptr), 87);
    ASSERT_EQ(stream.Seek(0, 1, &at), kStreamOk);
    EXPECT_EQ(at, 60u);
    EXPECT_EQ(volume.readerPosition(), kReaderParked);
}

TEST(CStreamReaderTest, ReadsTheVolumeFromTheClusterAndStopsAtTheStreamEnd) {
    auto volume = volumeWith(noise(1024, 1), Filler::Noise);
    CStreamReader stream(volume.reader(), kPictureCluster, 1500);
    std::vector<std::uint8_t> buffer(4096, 0xAA);
    std::uint32_t done = 0;

    ASSERT_EQ(stream.Seek(1000, 0, nullptr), kStreamOk);
    ASSERT_EQ(stream.Read(buffer.data(), 4096, &done), kStreamOk);
    EXPECT_EQ(done, 500u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), volume.bytesAt(stream.streamStart() + 1000, 500).data(), 500));
    EXPECT_EQ(buffer[500], 0xAA);  // nothing written past what was delivered
    ASSERT_EQ(stream.Read(buffer.data(), 10, &done), kStreamOk);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(volume.readerPosition(), kReaderParked);
}

TEST(CStreamReaderTest, RecordsTheReadThatStartedFarthest) {
    auto volume = volumeWith(noise(1024, 1), Filler::Noise);
    CStreamReader stream(volume.reader(), kPictureCluster, 60000);
    std::vector<std::uint8_t> buffer(8192);
    std::uint32_t done = 0;
    auto readAt = [&](std::int64_t offset, std::uint32_t count) {
        ASSERT_EQ(stream.Seek(offset, 0, nullptr), kStreamOk);
        ASSERT_EQ(stream.Read(buffer.data(), count, &done), kStreamOk);
        ASSERT_EQ(done, count);
    };
    struct Step {
        std::int64_t offset;
        std::uint32_t count;
        std::uint32_t farthestStart;
        std::uint32_t farthestLength;
    };
    // clang-format off
    const Step steps[] = {
        {0,    100,  0,    100},  // the first read
        {0,    50,   0,    100},  // shorter from the start: no change
        {0,    300,  0,    300},  // longer from the start, nothing later yet: longer
        {1000, 10,   1000, 10},   // a later start replaces it
        {200,  3000, 1000, 10},   // an earlier start does not, however long
        {0,    4000, 1000, 10},   // nor a long one from the start once a later one exists
        {1000, 20,   1000, 10},   // the same start is not later
        {1001, 1,    1001, 1},
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(s.offset);
        readAt(s.offset, s.count);
        EXPECT_EQ(stream.farthestReadStart(), s.farthestStart);
        EXPECT_EQ(stream.farthestReadLength(), s.farthestLength);
    }
    EXPECT_EQ(volume.readerPosition(), kReaderParked);
}

TEST(CStreamTest, DiscardsWritesAndReportsEveryByteRead) {
    CStream stream;
    std::uint8_t buffer[16];
    std::memset(buffer, 0x5A, sizeof buffer);
    std::uint32_t done = 0;
    ASSERT_EQ(stream.Read(buffer, 16, &done), kStreamOk);
    EXPECT_EQ(done, 16u);
    EXPECT_EQ(buffer[0], 0x5A);  // delivered nothing
    ASSERT_EQ(stream.Write(buffer, 10, &done), kStreamOk);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(stream.position(), 26u);

    std::uint64_t at = 0;
    EXPECT_EQ(stream.Seek(0, 2, &at), 87);
    EXPECT_EQ(stream.position(), 26u);
    ASSERT_EQ(stream.Seek(-6, 1, &at), kStreamOk);
    EXPECT_EQ(at, 20u);
    ASSERT_EQ(stream.Seek(3, 0, &at), kStreamOk);
    EXPECT_EQ(at, 3u);

    StreamStat stat;
    ASSERT_EQ(stream.Stat(&stat), kStreamOk);
    EXPECT_EQ(stat.Size, 0u);
}

// ---- the end of a TIFF ----

// A stream over bytes in memory, for layouts built by hand.
class MemoryStream final : public PictureStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}
    std::int32_t Read(void* buffer, std::uint32_t count, std::uint32_t* done) override {
        std::uint64_t n =
            Position < Bytes.size() ? std::min<std::uint64_t>(count, Bytes.size() - Position) : 0;
        if (n != 0)
            std::memcpy(buffer, Bytes.data() + Position, n);
        Position += n;
        Farthest = std::max(Farthest, Position);
        *done = static_cast<std::uint32_t>(n);
        return kStreamOk;
    }
    std::int32_t Write(const void*, std::uint32_t, std::uint32_t*) override { return kStreamFalse; }
    // The farthest byte any read reached.
    std::uint64_t farthest() const { return Farthest; }
    std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) override {
        if (origin > 1)
            return kStreamInvalidParameter;
        Position = (origin == 0 ? 0 : Position) + distance;
        if (newPosition != nullptr)
            *newPosition = Position;
        return kStreamOk;
    }
    std::int32_t Stat(StreamStat* stat) override {
        if (stat != nullptr)
            stat->Size = Bytes.size();
        return kStreamOk;
    }

private:
    std::vector<std::uint8_t> Bytes;
    std::uint64_t Position = 0;
    std::uint64_t Farthest = 0;
};

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED
    std::uint32_t count;
    std::uint32_t value;  // the value itself when it fits in 4 bytes, else its offset
};

// A little-endian TIFF of `size` bytes laid out by hand; everything not written stays zero.
struct TiffBytes {
    std::vector<std::uint8_t> bytes;

    explicit TiffBytes(std::size_t size, std::uint32_t firstDirectory) : bytes(size, 0) {
        bytes[0] = 'I';
        bytes[1] = 'I';
        put16(2, 42);
        put32(4, firstDirectory);
    }
    void put16(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Returns the offset just past the directory (count, entries, next link).
    std::uint32_t directory(std::uint32_t at, const std::vector<TiffEntry>& entries, std::uint32_t next) {
        put16(at, static_cast<std::uint16_t>(entries.size()));
        std::uint32_t p = at + 2;
        for (const TiffEntry& e : entries) {
            put16(p, e.tag);
            put16(p + 2, e.type);
            put32(p + 4, e.count);
            put32(p + 8, e.value);
            p += 12;
        }
        put32(p, next);
        return p + 4;
    }
};

constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;
constexpr std::uint16_t kWidth = 256, kStripOffsets = 273, kStripByteCounts = 279, kXResolution = 282,
                        kExifDirectory = 34665, kUserComment = 37510;

TEST(TiffLayoutEndTest, FindsTheFarthestByteTheStructureOccupies) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> expected;
        TiffBytes bytes;
    };
    std::vector<Case> cases;
    {
        TiffBytes t(200, 8);  // a strip after the directory, then unrelated bytes
        t.directory(
            8, {{kWidth, kShort, 1, 1}, {kStripOffsets, kLong, 1, 100}, {kStripByteCounts, kLong, 1, 50}}, 0);
        cases.push_back({"strip after the directory", 150, t});
    }
    {
        TiffBytes t(400, 8);  // a rational value after the strip
        t.directory(8,
                    {{kStripOffsets, kLong, 1, 100},
                     {kStripByteCounts, kLong, 1, 50},
                     {kXResolution, kRational, 1, 300}},
                    0);
        cases.push_back({"out-of-line value last", 308, t});
    }
    {
        TiffBytes t(600, 8);  // an EXIF directory whose comment lies last
        t.directory(8,
                    {{kStripOffsets, kLong, 1, 100},
                     {kStripByteCounts, kLong, 1, 50},
                     {kExifDirectory, kLong, 1, 400}},
                    0);
        t.directory(400, {{kUserComment, kUndefined, 20, 500}}, 0);
        cases.push_back({"EXIF directory and its value", 520, t});
    }
    {
        TiffBytes t(300, 8);  // two strips, both arrays out of line
        std::uint32_t end =
            t.directory(8, {{kStripOffsets, kLong, 2, 60}, {kStripByteCounts, kLong, 2, 68}}, 0);
        ASSERT_LE(end, 60u);
        t.put32(60, 100);
        t.put32(64, 160);
        t.put32(68, 50);
        t.put32(72, 30);
        cases.push_back({"two strips", 190, t});
    }
    {
        TiffBytes t(400, 8);  // a second directory in the chain, with its own strip
        t.directory(8, {{kStripOffsets, kLong, 1, 100}, {kStripByteCounts, kLong, 1, 50}}, 250);
        t.directory(250, {{kStripOffsets, kShort, 1, 300}, {kStripByteCounts, kShort, 1, 10}}, 0);
        cases.push_back({"second directory", 310, t});
    }
    {
        TiffBytes t(200, 8);  // the chain points back at itself
        t.directory(8, {{kStripOffsets, kLong, 1, 100}, {kStripByteCounts, kLong, 1, 50}}, 8);
        cases.push_back({"directory loop", 150, t});
    }
    {
        TiffBytes t(200, 8);
        t.directory(8, {{kStripOffsets, kLong, 1, 180}, {kStripByteCounts, kLong, 1, 50}}, 0);
        cases.push_back({"strip past the end", std::nullopt, t});
    }
    {
        TiffBytes t(200, 8);
        t.directory(8, {{kStripOffsets, kLong, 1, 100}}, 0);
        cases.push_back({"strip without a byte count", std::nullopt, t});
    }
    {
        TiffBytes t(200, 8);
        t.directory(8, {{kStripOffsets, kLong, 1, 100}, {kStripByteCounts, kLong, 1, 50}}, 250);
        cases.push_back({"next directory past the end", std::nullopt, t});
    }
    {
        TiffBytes t(200, 8);  // a directory of one entry whose table runs past the end
        t.directory(8, {{kStripOffsets, kLong, 1, 100}, {kStripByteCounts, kLong, 1, 50}}, 190);
        t.put16(190, 1);
        cases.push_back({"next directory cut by the end", std::nullopt, t});
    }
    {
        TiffBytes t(200, 8);
        t.directory(8,
                    {{kStripOffsets, kLong, 1, 100},
                     {kStripByteCounts, kLong, 1, 50},
                     {kXResolution, kRational, 1, 196}},
                    0);
        cases.push_back({"value past the end", std::nullopt, t});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t size = c.bytes.bytes.size();
        MemoryStream stream(std::move(c.bytes.bytes));
        EXPECT_EQ(TiffLayoutEnd(stream, size), c.expected);
    }
}

// Cut anywhere before its last byte, a picture is not intact: the decoder must see its whole
// structure through to the end-of-image marker, the trailer or the last strip. Whole, it ends exactly
// at its length.
TEST(PictureDecoderTest, APictureCutBeforeItsEndIsNotIntact) {
    for (const FoundCase& item : kFound) {
        SCOPED_TRACE(item.file);
        const auto file = test::picture(item.file);
        const std::size_t length = file.size() - item.padding;
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, length / 2}) {
            SCOPED_TRACE(cut);
            MemoryStream stream(std::vector<std::uint8_t>(file.begin(), file.begin() + (length - cut)));
            auto loaded = LoadPicture(stream);
            CStream sink;
            const bool intact = loaded != nullptr && SavePictureAsBitmap(*loaded, sink);
            EXPECT_EQ(intact, cut == 0);
            if (intact) {
                EXPECT_EQ(loaded->end(), length);
            }
        }
    }
}

// A picture whose end was lost makes its decoder look for it; the search stops at a budget that
// follows from the picture's own size, however much of the volume follows.
TEST(PictureDecoderTest, TheSearchForALostEndIsBounded) {
    struct Case {
        const char* file;
        std::uint8_t fill;      // what follows the first half: zeros or erased flash
        std::uint64_t maxRead;  // the budget: headers, then a bound per pixel
    };
    // clang-format off
    const Case cases[] = {
        {"jpeg_baseline.jpg",    0x00, 2u << 20},
        {"jpeg_baseline.jpg",    0xFF, 2u << 20},
        {"jpeg_progressive.jpg", 0x00, 2u << 20},
        {"gif89a.gif",           0xFF, 17u << 20},
    };
    // clang-format on
    const std::size_t tail = 40u << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.fill));
        const auto file = test::picture(c.file);
        std::vector<std::uint8_t> bytes(file.begin(), file.begin() + file.size() / 2);
        bytes.resize(bytes.size() + tail, c.fill);
        MemoryStream stream(std::move(bytes));
        auto loaded = LoadPicture(stream);
        CStream sink;
        EXPECT_FALSE(loaded != nullptr && SavePictureAsBitmap(*loaded, sink));
        EXPECT_LT(stream.farthest(), c.maxRead);
    }
}

// The libraries' own reporting would print to the process's error output or end the process; here
// every problem comes back as a failed load or save, silently.
TEST(PictureDecoderTest, DamageIsReportedByTheAnswerAlone) {
    const char* const files[] = {"jpeg_overwritten.jpg", "jpeg_hole.jpg", "tiff_truncated.tif",
                                 "gif89a_truncated.gif"};
    ::testing::internal::CaptureStderr();
    for (const char* file : files) {
        const auto bytes = test::picture(file);
        MemoryStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        auto loaded = LoadPicture(stream);
        CStream sink;
        EXPECT_FALSE(loaded != nullptr && SavePictureAsBitmap(*loaded, sink)) << file;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(PictureDecoderTest, PicturesLargerThanTheLimitAreRefusedAtLoad) {
    for (const FoundCase& item : kFound) {
        SCOPED_TRACE(item.file);
        const auto file = test::picture(item.file);
        DecodeLimits limits;
        limits.MaxPixels = 96 * 64 - 1;
        MemoryStream small(std::vector<std::uint8_t>(file.begin(), file.end()));
        EXPECT_EQ(LoadPicture(small, limits), nullptr);
        limits.MaxPixels = 96 * 64;
        MemoryStream exact(std::vector<std::uint8_t>(file.begin(), file.end()));
        EXPECT_NE(LoadPicture(exact, limits), nullptr);
    }
}

// Decoded at 1/8 of its size, a JPEG still has every entropy-coded bit decoded and checked: whole,
// cut, overwritten or with flipped bits, it is accepted or refused exactly as at full size, and when
// accepted it ends at the same byte.
TEST(PictureDecoderTest, AReducedJpegIsJudgedAndMeasuredExactlyAsAtFullSize) {
    struct Outcome {
        bool intact = false;
        std::uint64_t end = 0;
        int width = 0;
        int height = 0;
    };
    auto decode = [](const std::vector<std::uint8_t>& bytes, std::uint32_t reduction) {
        DecodeLimits limits;
        limits.MaxReduction = reduction;
        limits.MinReducedSide = 1;
        MemoryStream stream(bytes);
        Outcome out;
        auto loaded = LoadPicture(stream, limits);
        CStream sink;
        out.intact = loaded != nullptr && SavePictureAsBitmap(*loaded, sink);
        if (out.intact) {
            out.end = loaded->end();
            out.width = loaded->picture().Width;
            out.height = loaded->picture().Height;
        }
        return out;
    };
    const char* const files[] = {
        "jpeg_baseline.jpg",    "jpeg_progressive.jpg", "jpeg_cmyk.jpg", "jpeg_exif_thumbnail.jpg",
        "jpeg_overwritten.jpg", "jpeg_zeroed.jpg",      "jpeg_hole.jpg"};
    int intact = 0;
    int refused = 0;
    for (const char* file : files) {
        const auto picture = test::picture(file);
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> variants;
        variants.emplace_back("whole", std::vector<std::uint8_t>(picture.begin(), picture.end()));
        for (std::size_t cut :
             {picture.size() / 4, picture.size() / 2, picture.size() * 3 / 4, picture.size() - 1}) {
            variants.emplace_back("cut at " + std::to_string(cut),
                                  std::vector<std::uint8_t>(picture.begin(), picture.begin() + cut));
        }
        for (std::size_t at : {picture.size() / 3, picture.size() / 2, picture.size() * 2 / 3}) {
            std::vector<std::uint8_t> overwritten(picture.begin(), picture.end());
            const Bytes run = noise(64, static_cast<unsigned>(at));
            std::copy(run.begin(), run.end(), overwritten.begin() + static_cast<std::ptrdiff_t>(at));
            variants.emplace_back("noise at " + std::to_string(at), overwritten);
            std::vector<std::uint8_t> flipped(picture.begin(), picture.end());
            flipped[at] ^= 0x24;
            flipped[at + 7] ^= 0x81;
            variants.emplace_back("bits flipped at " + std::to_string(at), flipped);
        }
        for (const auto& [name, bytes] : variants) {
            SCOPED_TRACE(std::string(file) + ", " + name);
            const Outcome full = decode(bytes, 1);
            const Outcome reduced = decode(bytes, 8);
            EXPECT_EQ(reduced.intact, full.intact);
            EXPECT_EQ(reduced.end, full.end);
            if (full.intact) {
                ++intact;
                EXPECT_EQ(full.width, 96);
                EXPECT_EQ(full.height, 64);
                EXPECT_EQ(reduced.width, 12);
                EXPECT_EQ(reduced.height, 8);
            } else {
                ++refused;
            }
        }
    }
    // Both answers were put to the test many times over.
    EXPECT_GE(intact, 4);
    EXPECT_GE(refused, 40);
}

// A decode that is told to give up fails as damaged data does, at whatever point it has reached.
TEST(PictureDecoderTest, ACancelledJpegDecodeGivesUp) {
    for (const char* file : {"jpeg_baseline.jpg", "jpeg_progressive.jpg"}) {
        SCOPED_TRACE(file);
        const auto picture = test::picture(file);
        for (bool cancelled : {false, true}) {
            const std::atomic<bool> cancel{cancelled};
            DecodeLimits limits;
            limits.Cancel = &cancel;
            MemoryStream stream(std::vector<std::uint8_t>(picture.begin(), picture.end()));
            auto loaded = LoadPicture(stream, limits);
            CStream sink;
            EXPECT_EQ(loaded != nullptr && SavePictureAsBitmap(*loaded, sink), !cancelled);
        }
    }
}

TEST(RawFormatTest, ExtensionsOfTheDecoders) {
    EXPECT_STREQ(ExtensionOfRawFormat(RawFormat::Jpeg), "jpg");
    EXPECT_STREQ(ExtensionOfRawFormat(RawFormat::Tiff), "tif");
    EXPECT_STREQ(ExtensionOfRawFormat(RawFormat::Gif), "gif");
    EXPECT_STREQ(ExtensionOfRawFormat(RawFormat::Icon), "ico");
    EXPECT_EQ(ExtensionOfRawFormat(RawFormat::Unknown), nullptr);
}

}  // namespace
}  // namespace norvex

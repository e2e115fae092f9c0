/*
 * Tests PictureInfoReader, which walks a JPEG file's marker segments from a Stream and fills a
 * PictureInfo block with the frame size, a color flag, comment text, EXIF fields and a copy of the
 * EXIF thumbnail. Helpers build the files in memory: segment and frame wrap payloads, Order writes
 * TIFF numbers in either byte order, and exifPayload lays out IFD0 and an optional IFD1 with
 * longer values after each directory. Each test feeds the bytes through a MemoryStream, or through
 * a stream that fails after a byte budget. It then checks the result, the block and sometimes the
 * stream position; the last test compares image files on disk with a table of expected values.
 */
#include "engine/io/picture_info_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// TIFF field type codes as they appear in a directory entry's format field; the crafted-directory
// cases show that 0 and 13 make the EXIF read fail.
constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6,
                        kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12;

// a is taken by value, so a + b copies the left side and appends to the copy; each + in a chain
// makes one more copy.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A marker segment: FF, the marker, the big-endian length counting itself, the payload.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes but not FF and the marker: a 6-byte payload is written
    // as 00 08, and the whole segment takes 10 bytes.
    std::size_t length = payload.size() + 2;
    return Bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)} +
           payload;
}

// A frame header: precision, height, width, component count (segment offsets 2, 3, 5, 7).
Bytes frame(std::uint16_t height, std::uint16_t width, std::uint8_t components, std::uint8_t marker = 0xC0) {
    // Precision is fixed at 8; the six payload bytes give a segment length of 8.
    return segment(marker,
                   {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                    static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), components});
}

const Bytes kSoi = {0xFF, 0xD8};

MemoryStream streamOf(const Bytes& file) {
    // The whole file is written first, then the stream is rewound so the reader starts at byte 0.
    MemoryStream stream(static_cast<std::uint32_t>(file.size()));
    std::int32_t done = 0;
    stream.Write(file.data(), static_cast<std::uint32_t>(file.size()), done);
    stream.Seek(0, 0);
    return stream;
}

bool readFile(PictureInfoReader& reader, const Bytes& file) {
    MemoryStream stream = streamOf(file);
    return reader.ReadPictureInfo(stream);
}

// Writes TIFF fields in either byte order.
struct Order {
    bool Motorola;
    // Motorola selects big-endian: u16(0x1234) gives 12 34 then and 34 12 otherwise.
    Bytes u16(std::uint32_t v) const {
        auto a = static_cast<std::uint8_t>(v >> 8), b = static_cast<std::uint8_t>(v);
        return Motorola ? Bytes{a, b} : Bytes{b, a};
    }
    Bytes u32(std::uint32_t v) const {
        // The two halves are ordered the same way as the bytes, so Intel u32(0x12345678) gives 78
        // 56 34 12.
        Bytes high = u16(v >> 16), low = u16(v & 0xFFFF);
        return Motorola ? high + low : low + high;
    }
    Bytes rational(std::int64_t numerator, std::int64_t denominator) const {
        // Both parts are cut to 32 bits, so a negative part goes out in two's complement. For
        // example, -2 becomes FFFFFFFE, which the signed rational format reads back as -2.
        return u32(static_cast<std::uint32_t>(numerator)) + u32(static_cast<std::uint32_t>(denominator));
    }
    Bytes real32(float f) const {
        std::uint32_t raw = 0;
        // memcpy moves the float's bit pattern into an integer, which is then written in the
        // chosen byte order like any LONG.
        std::memcpy(&raw, &f, 4);
        return u32(raw);
    }
    Bytes real64(double d) const {
        std::uint64_t raw = 0;
        std::memcpy(&raw, &d, 8);
        // The double's two 32-bit halves are ordered like those of u32.
        Bytes high = u32(static_cast<std::uint32_t>(raw >> 32)), low = u32(static_cast<std::uint32_t>(raw));
        return Motorola ? high + low : low + high;
    }
};

const Order kIntel{false};
const Order kMotorola{true};

// One directory entry: the value bytes are already in the file's byte order.
struct Tag {
    std::uint16_t Id;
    std::uint16_t Format;
    // A count of components, not bytes: asciiTag counts the closing zero, and a SHORT tag of count
    // 3 holds six bytes.
    std::uint32_t Count;
    Bytes Value;
};

Tag shortTag(const Order& o, std::uint16_t id, std::uint16_t v) {
    return {id, kShort, 1, o.u16(v)};
}
Tag longTag(const Order& o, std::uint16_t id, std::uint32_t v) {
    return {id, kLong, 1, o.u32(v)};
}
Tag rationalTag(const Order& o, std::uint16_t id, std::int64_t n, std::int64_t d,
                std::uint16_t format = kRational) {
    return {id, format, 1, o.rational(n, d)};
}
Tag asciiTag(std::uint16_t id, const std::string& text) {
    // The count includes the closing zero that textBytes leaves out, and the zero is appended to
    // match.
    return {id, kAscii, static_cast<std::uint32_t>(text.size() + 1), textBytes(text) + Bytes{0}};
}
Tag undefinedTag(std::uint16_t id, const Bytes& bytes) {
    return {id, kUndefined, static_cast<std::uint32_t>(bytes.size()), bytes};
}

// An APP1 payload: "Exif\0\0", the TIFF header, IFD0 at offset 8 with its values after it, and IFD1
// after those when given. Values of more than four bytes go to the data area of their directory.
Bytes exifPayload(const Order& o, const std::vector<Tag>& ifd0, const std::vector<Tag>& ifd1 = {}) {
    auto directory = [&](const std::vector<Tag>& tags, std::uint32_t at, bool last) {
        // Longer values start right after the directory: 2 bytes of entry count, 12 per entry and
        // 4 of next link. Three entries at offset 8 put the data area at 8 + 2 + 36 + 4 = 50.
        std::uint32_t dataAt = at + 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
        Bytes entries = o.u16(static_cast<std::uint32_t>(tags.size()));
        Bytes data;
        for (const Tag& t : tags) {
            entries = entries + o.u16(t.Id) + o.u16(t.Format) + o.u32(t.Count);
            // A value of up to four bytes sits in the entry, padded with zeros. A longer one is
            // replaced by the offset where it will land in the data area.
            if (t.Value.size() <= 4) {
                Bytes field = t.Value;
                field.resize(4, 0);
                entries = entries + field;
            } else {
                entries = entries + o.u32(dataAt + static_cast<std::uint32_t>(data.size()));
                data = data + t.Value;
            }
        }
        std::uint32_t end = dataAt + static_cast<std::uint32_t>(data.size());
        // The last directory links to 0; any other links to the offset just past its own data
        // area, where the next directory is placed.
        return entries + o.u32(last ? 0 : end) + data;
    };
    // The TIFF header is the order mark, 42 and IFD0's offset 8; every offset in the payload
    // counts from this header, not from "Exif".
    Bytes tiff = textBytes(o.Motorola ? "MM" : "II") + o.u16(42) + o.u32(8);
    tiff = tiff + directory(ifd0, 8, ifd1.empty());
    if (!ifd1.empty()) {
        // IFD1 starts right after IFD0's data, at the TIFF block's current size.
        tiff = tiff + directory(ifd1, static_cast<std::uint32_t>(tiff.size()), true);
    }
    return Bytes{'E', 'x', 'i', 'f', 0, 0} + tiff;
}

Bytes exifFile(const Bytes& payload) {
    // A 10 by 20 frame header with three components follows the EXIF segment, so tests can check
    // that the size is still read after it.
    return kSoi + segment(0xE1, payload) + frame(10, 20, 3);
}

// Reads a picture whose EXIF has the given IFD0 tags; the walk itself must succeed.
void readTags(PictureInfoReader& reader, const Order& o, const std::vector<Tag>& tags) {
    // A failed ASSERT here returns only from this helper; gtest records the failure and the
    // calling test goes on.
    ASSERT_TRUE(readFile(reader, exifFile(exifPayload(o, tags))));
    ASSERT_EQ(+reader.block().IsExif, 1);
}

// A stream whose reads fail after a number of bytes.
class FailingStream final : public Stream {
public:
    // Left is the number of bytes that reads may still take.
    FailingStream(Bytes bytes, std::size_t goodBytes) : Inner(streamOf(bytes)), Left(goodBytes) {}
    bool Read(void* buffer, std::uint32_t count, std::int32_t& done) override {
        // A read that would go past the budget fails whole and reads nothing. A read within it
        // goes through and lowers the budget, so the failure lands on one chosen read.
        if (count > Left) {
            done = 0;
            return false;
        }
        Left -= count;
        return Inner.Read(buffer, count, done);
    }
    bool Write(const void*, std::uint32_t, std::int32_t& done) override {
        done = 0;
        return false;
    }
    std::int64_t Seek(std::int64_t distance, std::int32_t origin) override {
        return Inner.Seek(distance, origin);
    }
    void SetSize(std::int64_t) override {}
    std::int64_t GetSize() override { return Inner.GetSize(); }

private:
    MemoryStream Inner;
    std::size_t Left;
};

// ---- The marker walk ----

TEST(PictureInfoReader, OwnBlockOrTheCallersBlock) {
    // Given nullptr, the reader works on a block of its own, which starts zeroed.
    PictureInfoReader own(nullptr);
    PictureInfo zero{};
    EXPECT_EQ(std::memcmp(&own.block(), &zero, sizeof(PictureInfo)), 0);

    PictureInfo callers{};
    PictureInfoReader reader(&callers);
    // Given a block, the reader writes straight into the caller's block.
    EXPECT_EQ(&reader.block(), &callers);
    ASSERT_TRUE(readFile(reader, kSoi + frame(480, 640, 3)));
    EXPECT_EQ(+callers.Height, 480);
    EXPECT_EQ(+callers.Width, 640);
}

TEST(PictureInfoReader, AnythingNotStartingWithStartOfImageFailsAtOnce) {
    // Each start is followed by a valid frame header that must never be reached: the reader takes
    // two bytes, finds no FF D8 and stops.
    const Bytes cases[] = {
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},  // a PNG signature
        {0xFF, 0xD9, 0xFF, 0xC0},                       // end of image first
        {0xD8, 0xFF},                                   // the two bytes swapped
        {0xFF},                                         // FF FF: a fill byte, not the start
        {},                                             // a frame header right away
    };
    for (const Bytes& start : cases) {
        PictureInfoReader reader(nullptr);
        MemoryStream stream = streamOf(start + frame(1, 1, 3));
        EXPECT_FALSE(reader.ReadPictureInfo(stream)) << start.size();
        EXPECT_EQ(stream.position(), 2u) << "read past the first two bytes";
        EXPECT_EQ(+reader.block().Height, 0);
    }
    // Files of fewer than two bytes fail as well.
    for (const Bytes& tooShort : {Bytes{}, Bytes{0xFF}}) {
        PictureInfoReader reader(nullptr);
        EXPECT_FALSE(readFile(reader, tooShort));
    }
}

TEST(PictureInfoReader, EveryStartOfFrameMarkerGivesTheSize) {
    // The frame markers of the C0 to CF range, leaving out C4, C8 and CC, which the next test
    // shows carry no size.
    const std::uint8_t frames[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7,
                                   0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF};
    for (std::uint8_t marker : frames) {
        for (std::uint8_t components : {1, 3, 4}) {
            PictureInfoReader reader(nullptr);
            ASSERT_TRUE(readFile(reader, kSoi + frame(0x1234, 0xABCD, components, marker))) << int{marker};
            const PictureInfo& p = reader.block();
            EXPECT_EQ(+p.Height, 0x1234);
            EXPECT_EQ(+p.Width, 0xABCD);
            // Three components set IsColor; one or four leave it 0.
            EXPECT_EQ(+p.IsColor, components == 3 ? 1 : 0) << int{components};
            EXPECT_EQ(+p.IsExif, 0);
        }
    }
}

TEST(PictureInfoReader, TablesAndOtherSegmentsInTheFrameRangeAreSkipped) {
    // C4 (Huffman), C8 and CC share the C0-CF range but carry no frame; a frame-like payload in them
    // must not be taken for the size.
    for (std::uint8_t marker : {0xC4, 0xC8, 0xCC, 0xDB, 0xE0, 0xED}) {
        PictureInfoReader reader(nullptr);
        // The first segment carries a 999 by 999 frame-shaped payload under a marker that is not a
        // frame. Only the one-component frame after it may give the size.
        ASSERT_TRUE(readFile(reader, kSoi + frame(999, 999, 3, marker) + frame(7, 9, 1))) << int{marker};
        EXPECT_EQ(+reader.block().Height, 7);
        EXPECT_EQ(+reader.block().Width, 9);
        EXPECT_EQ(+reader.block().IsColor, 0);
    }
}

TEST(PictureInfoReader, AShortFrameHeaderReadsMissingFieldsAsZero) {
    PictureInfoReader reader(nullptr);
    // Length 5: precision and height only; width and component count lie past the segment.
    ASSERT_TRUE(readFile(reader, kSoi + Bytes{0xFF, 0xC0, 0x00, 0x05, 8, 0x01, 0x00} + frame(1, 1, 3)));
    // Height 0x0100 comes from the two bytes inside the segment. Width reads as 0 even though the
    // real frame header's bytes follow, and the walk reports this first frame rather than the 1 by
    // 1 one after it.
    EXPECT_EQ(+reader.block().Height, 0x100);
    EXPECT_EQ(+reader.block().Width, 0);
    EXPECT_EQ(+reader.block().IsColor, 0);
}

TEST(PictureInfoReader, WalkStopsAndOutcomes) {
    const Bytes app0 = segment(0xE0, textBytes("JFIF"));
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
        std::int32_t height;
    };
    // kSoi, five FF and the frame's own FF make six FF before C0, which passes; one FF more makes
    // seven, which fails. A marker byte straight after SOI without an FF is still taken. "skip
    // past the end" asks to skip 254 bytes where 3 remain.
    const Case cases[] = {
        {"scan start ends the walk", kSoi + app0 + segment(0xDA, {1, 2}) + frame(5, 5, 3), true, 0},
        {"end of image fails", kSoi + app0 + segment(0xD9, {}) + frame(5, 5, 3), false, 0},
        {"end of image without a length fails", kSoi + Bytes{0xFF, 0xD9}, false, 0},
        {"six fill bytes before a marker", kSoi + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + frame(5, 5, 3), true,
         5},
        {"seven 0xFF in a row fail", kSoi + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + frame(5, 5, 3), false,
         0},
        {"a marker without FF before it", kSoi + Bytes{0xC0, 0x00, 0x08, 8, 0, 5, 0, 6, 3}, true, 5},
        {"length 1 fails", kSoi + Bytes{0xFF, 0xE0, 0x00, 0x01} + frame(5, 5, 3), false, 0},
        {"length 0 fails", kSoi + Bytes{0xFF, 0xE0, 0x00, 0x00} + frame(5, 5, 3), false, 0},
        {"length 2 is an empty segment", kSoi + Bytes{0xFF, 0xE0, 0x00, 0x02} + frame(5, 5, 3), true, 5},
        {"truncated length", kSoi + Bytes{0xFF, 0xC0, 0x00}, false, 0},
        {"truncated frame header", kSoi + Bytes{0xFF, 0xC0, 0x00, 0x08, 8, 0, 5}, false, 0},
        {"skip past the end", kSoi + Bytes{0xFF, 0xE0, 0x01, 0x00, 1, 2, 3}, false, 0},
        {"no stop before the data ends", kSoi + app0 + app0, false, 0},
        {"non-EXIF APP1 is skipped",
         kSoi + segment(0xE1, textBytes("http://ns.adobe.com/xap/1.0/")) + frame(5, 5, 3), true, 5},
        {"Exi is not Exif", kSoi + segment(0xE1, textBytes("Exi")) + frame(5, 5, 3), true, 5},
        {"empty APP1", kSoi + segment(0xE1, {}) + frame(5, 5, 3), true, 5},
    };
    // Only a frame header or a scan start ends the walk with success; end of image, bad lengths
    // and running out of data fail. No APP1 here holds a full EXIF header, so IsExif stays 0.
    for (const Case& c : cases) {
        PictureInfoReader reader(nullptr);
        EXPECT_EQ(readFile(reader, c.file), c.ok) << c.name;
        EXPECT_EQ(+reader.block().Height, c.height) << c.name;
        EXPECT_EQ(+reader.block().IsExif, 0) << c.name;
    }
}

TEST(PictureInfoReader, AfterTheExifSegmentOnlyTheFrameSizeIsLookedFor) {
    // A minimal valid EXIF segment: "Exif\0\0", Intel header, first directory at 8 with no entries.
    const Bytes exif =
        segment(0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        Bytes tail;
        std::int32_t width;
    };
    const Case cases[] = {
        {"frame header after tables", segment(0xDB, {0, 1, 2}) + frame(7, 9, 3), 9},
        {"a later comment is not taken", segment(0xFE, textBytes("late")) + frame(7, 9, 3), 9},
        {"scan before any frame header", segment(0xDA, {1}), 0},
        {"data ends", Bytes{}, 0},
        {"end of image", Bytes{0xFF, 0xD9, 0x00, 0x02}, 0},
    };
    for (const Case& c : cases) {
        PictureInfoReader reader(nullptr);
        // Once the EXIF segment has been read, running out of data, end of image and a scan start
        // all still return true, unlike the walk without EXIF. A later comment segment is no
        // longer stored.
        EXPECT_TRUE(readFile(reader, kSoi + exif + c.tail)) << c.name;  // the EXIF data stands
        EXPECT_EQ(+reader.block().IsExif, 1) << c.name;
        EXPECT_EQ(+reader.block().Width, c.width) << c.name;
        EXPECT_STREQ(reader.block().Comments, "") << c.name;
    }
}

TEST(PictureInfoReader, ALengthBelowTwoFailsAtOnce) {
    // Lengths 0 and 1 cannot cover the length's own two bytes. The reader stops at position 6,
    // just past SOI, FF, the marker and the length.
    for (std::uint8_t marker : {0xC0, 0xE0, 0xE1, 0xFE}) {
        for (std::uint8_t length : {0, 1}) {
            PictureInfoReader reader(nullptr);
            MemoryStream stream = streamOf(kSoi + Bytes{0xFF, marker, 0x00, length} + frame(5, 6, 3));
            EXPECT_FALSE(reader.ReadPictureInfo(stream)) << int{marker} << " " << int{length};
            EXPECT_EQ(stream.position(), 6u) << "nothing read after the length";
        }
    }
}

TEST(PictureInfoReader, AtMostTwentySegments) {
    const Bytes app = segment(0xE2, {0xAA});
    // SOI is not counted: 19 APP2 segments and the frame header make 20, the most the walk looks
    // at.
    Bytes nineteen = kSoi;
    for (int i = 0; i < 19; ++i) {
        nineteen = nineteen + app;
    }
    PictureInfoReader reader(nullptr);
    ASSERT_TRUE(readFile(reader, nineteen + frame(5, 6, 3)));  // the frame is the 20th segment
    EXPECT_EQ(+reader.block().Width, 6);

    PictureInfoReader late(nullptr);
    // With one more APP2 the frame header is the 21st, so the walk fails and width stays 0.
    EXPECT_FALSE(readFile(late, nineteen + app + frame(5, 6, 3)));  // the 21st is never looked at
    EXPECT_EQ(+late.block().Width, 0);

    // Comment segments count too.
    Bytes comments = kSoi;
    for (int i = 0; i < 20; ++i) {
        comments = comments + segment(0xFE, textBytes("c"));
    }
    PictureInfoReader commented(nullptr);
    // Twenty comment segments use up the cap, so the walk fails, yet the first comment is kept.
    EXPECT_FALSE(readFile(commented, comments + frame(5, 6, 3)));
    EXPECT_STREQ(commented.block().Comments, "c");
}

TEST(PictureInfoReader, AStreamReadErrorFails) {
    Bytes file = kSoi + segment(0xFE, textBytes("note")) + frame(5, 6, 3);
    // Reads: 2 for the start; 1 + 1 + 2 + 4 for the comment; 1 + 1 + 2 + 6 for the frame header.
    // Each count lets the reads before one of them through and fails that one.
    for (std::size_t good : {0, 1, 2, 3, 5, 9, 12, 19}) {
        PictureInfoReader reader(nullptr);
        FailingStream stream(file, good);
        EXPECT_FALSE(reader.ReadPictureInfo(stream)) << good;
        EXPECT_EQ(+reader.block().Width, 0) << good;
    }
    PictureInfoReader reader(nullptr);
    // A budget of the whole file lets every read through.
    FailingStream stream(file, file.size());
    EXPECT_TRUE(reader.ReadPictureInfo(stream));
    EXPECT_EQ(+reader.block().Width, 6);
}

// ---- Comment segments ----

TEST(PictureInfoReader, CommentSegmentRule) {
    struct Case {
        const char* name;
        Bytes payload;
        std::string stored;
    };
    // LF and tab are kept, and a CR right before LF is dropped. A lone CR and other control bytes,
    // zero included, become '?', while 0x7F and bytes from 0x80 up pass unchanged.
    const Case cases[] = {
        {"plain", textBytes("Holiday 2015"), "Holiday 2015"},
        {"CR LF keeps the LF", textBytes("a\r\nb\r\n"), "a\nb\n"},
        {"lone CR", textBytes("a\rb"), "a?b"},
        {"CR at the end", textBytes("a\r"), "a?"},
        {"CR CR LF", textBytes("a\r\r\nb"), "a?\nb"},
        {"tab and LF kept, other controls marked",
         {'\t', 0x01, '\n', 0x1F, 0x00, 0x7F, 0xC0, ' '},
         "\t?\n??\x7F\xC0 "},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        PictureInfoReader reader(nullptr);
        ASSERT_TRUE(readFile(reader, kSoi + segment(0xFE, c.payload) + frame(5, 6, 3))) << c.name;
        EXPECT_EQ(std::string(reader.block().Comments), c.stored) << c.name;
        EXPECT_EQ(+reader.block().Width, 6) << c.name;
    }
}

TEST(PictureInfoReader, CommentStopsAtSegmentOffset999) {
    struct Case {
        std::size_t length;  // payload bytes
        std::size_t stored;
    };
    // Payload byte i sits at segment offset i + 2, after the length, so offsets 2 through 999 hold
    // at most 998 payload bytes. That is why 999 and 4000 both store 998.
    const Case cases[] = {{997, 997}, {998, 998}, {999, 998}, {4000, 998}};
    for (const Case& c : cases) {
        Bytes payload(c.length, 'x');
        payload[0] = 'A';
        PictureInfoReader reader(nullptr);
        ASSERT_TRUE(readFile(reader, kSoi + segment(0xFE, payload) + frame(5, 6, 3)));
        std::string comment(reader.block().Comments);
        EXPECT_EQ(comment.size(), c.stored) << c.length;
        EXPECT_EQ(comment[0], 'A');
        // Comments holds at least 1000 characters, and its text ends with a zero there or before.
        EXPECT_EQ(reader.block().Comments[999], 0);
    }
    // A CR at offset 999 is followed by an LF at 1000, still inside the segment: dropped.
    Bytes payload(1100, 'y');
    // Payload index 997 is segment offset 999 and index 998 is offset 1000, so the CR is the last
    // byte looked at; both it and its LF go, and 997 bytes stay.
    payload[997] = '\r';
    payload[998] = '\n';
    PictureInfoReader reader(nullptr);
    ASSERT_TRUE(readFile(reader, kSoi + segment(0xFE, payload) + frame(5, 6, 3)));
    EXPECT_EQ(std::string(reader.block().Comments), std::string(997, 'y'));
}

TEST(PictureInfoReader, OnlyTheFirstCommentSegmentIsStored) {
    PictureInfoReader reader(nullptr);
    ASSERT_TRUE(readFile(reader, kSoi + segment(0xFE, textBytes("first")) +
                                     segment(0xFE, textBytes("second")) + frame(5, 6, 3)));
    // The second comment segment is skipped, not appended.
    EXPECT_STREQ(reader.block().Comments, "first");
}

// ---- EXIF ----

// Motorola order, the thumbnail described by the second directory.
const Bytes kMotorolaThumbnailExif = {
    'E',  'x',  'i',  'f',  0,    0,                                      // identifier
    'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                       // TIFF 0: big-endian, 42, IFD0 at 8
    0x00, 0x01,                                                           // 8: IFD0 has one entry
    0x01, 0x0F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 'N',  'T',  'C',  0,  // 10: Make, ASCII, 4 bytes inline
    0x00, 0x00, 0x00, 0x1A,                                               // 22: IFD1 at 26
    0x00, 0x02,                                                           // 26: IFD1 has two entries
    0x02, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x38,  // 28: thumbnail at 56
    0x02, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06,  // 40: 6 bytes long
    0x00, 0x00, 0x00, 0x00,                                                  // 52: no IFD2
    0xFF, 0xD8, 0xAB, 0xCD, 0xFF, 0xD9,  // 56: the thumbnail, ending flush with the segment
};

TEST(PictureInfoReader, MotorolaThumbnailInTheSecondDirectory) {
    PictureInfoReader reader(nullptr);
    // IFD0 links to IFD1 at 26, which puts the thumbnail at TIFF offset 56 with 6 bytes. 56 + 6 =
    // 62 is exactly the TIFF block's length, so the copy is allowed.
    ASSERT_TRUE(readFile(reader, exifFile(kMotorolaThumbnailExif)));
    const PictureInfo& p = reader.block();
    EXPECT_EQ(+p.IsExif, 1);
    EXPECT_TRUE(reader.motorolaOrder());
    EXPECT_STREQ(p.CameraMake, "NTC");
    ASSERT_EQ(+p.ThumbnailSize, 6u);
    // ThumbnailPointer points at the reader's own buffer, not into the file's bytes.
    EXPECT_EQ(+p.ThumbnailPointer, reader.thumbnail().data());
    EXPECT_EQ(reader.thumbnail(), (Bytes{0xFF, 0xD8, 0xAB, 0xCD, 0xFF, 0xD9}));
    // The frame header after the EXIF segment still gives the picture's size.
    EXPECT_EQ(+p.Height, 10);
}

TEST(PictureInfoReader, ThumbnailBounds) {
    for (const Order& o : {kIntel, kMotorola}) {
        // Three inline entries: the TIFF block is 8 + 2 + 3 * 12 + 4 = 50 bytes, whatever the values.
        auto tags = [&](std::uint32_t offset, std::uint32_t length) {
            return std::vector<Tag>{asciiTag(0x010F, "Cam"), longTag(o, 0x0201, offset),
                                    longTag(o, 0x0202, length)};
        };
        const std::uint32_t size = 50;
        // Six identifier bytes plus the 50-byte TIFF block.
        ASSERT_EQ(exifPayload(o, tags(0, 0)).size(), 6 + size);
        struct Case {
            std::uint32_t offset;
            std::uint32_t length;
            bool copied;
        };
        // The thumbnail must lie inside the TIFF block: offset 49 with length 1 ends at 50 and is
        // copied, while length 2 ends at 51 and is not. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32
        // bits, inside the block, yet must still be refused.
        const Case cases[] = {
            {0, size, true},             // the whole TIFF block
            {size - 1, 1, true},         // the last byte
            {10, 12, true},              // the first entry
            {size - 1, 2, false},        // one byte past the end
            {size + 1, 0, false},        // starts past the end
            {0xFFFFFFF0u, 0x20, false},  // offset + length wraps in 32 bits
            {8, 0xFFFFFFFFu, false},     // longer than everything
        };
        for (const Case& c : cases) {
            PictureInfoReader reader(nullptr);
            Bytes payload = exifPayload(o, tags(c.offset, c.length));
            ASSERT_TRUE(readFile(reader, exifFile(payload)));
            const PictureInfo& p = reader.block();
            EXPECT_EQ(+p.IsExif, 1);
            EXPECT_STREQ(p.CameraMake, "Cam");
            if (c.copied) {
                EXPECT_EQ(+p.ThumbnailSize, c.length) << c.offset;
                EXPECT_EQ(+p.ThumbnailPointer, reader.thumbnail().data());
                // Thumbnail offsets count from the TIFF header, 6 bytes into the payload.
                auto from = payload.begin() + 6 + c.offset;
                EXPECT_EQ(reader.thumbnail(), Bytes(from, from + c.length)) << c.offset;
            } else {
                EXPECT_EQ(+p.ThumbnailSize, 0u) << c.offset;
                EXPECT_EQ(+p.ThumbnailPointer, nullptr);
                EXPECT_TRUE(reader.thumbnail().empty());
            }
        }
    }
}

TEST(PictureInfoReader, ThumbnailNeedsOffsetAndLengthInTheSameDirectory) {
    for (const Order& o : {kIntel, kMotorola}) {
        PictureInfoReader reader(nullptr);
        // An offset with no length gives no thumbnail.
        readTags(reader, o, {longTag(o, 0x0201, 0)});
        EXPECT_EQ(+reader.block().ThumbnailPointer, nullptr);

        PictureInfoReader split(nullptr);
        // An offset in IFD0 and a length in IFD1 are not combined.
        ASSERT_TRUE(
            readFile(split, exifFile(exifPayload(o, {longTag(o, 0x0201, 0)}, {longTag(o, 0x0202, 4)}))));
        EXPECT_EQ(+split.block().IsExif, 1);
        EXPECT_EQ(+split.block().ThumbnailPointer, nullptr);
        EXPECT_EQ(+split.block().ThumbnailSize, 0u);
    }
}

TEST(PictureInfoReader, TextTagsAreCutToTheirFields) {
    for (const Order& o : {kIntel, kMotorola}) {
        PictureInfoReader reader(nullptr);
        // Make keeps 31 characters, Model 39, the date 19 and the version 4, however long the
        // value is.
        readTags(reader, o,
                 {
                     asciiTag(0x010F, std::string(40, 'M')),            // Make: 31 kept
                     asciiTag(0x0110, std::string(45, 'm')),            // Model: 39 kept
                     asciiTag(0x9003, "2015:07:04 12:34:56 and more"),  // DateTime: 19 kept
                     undefinedTag(0x9000, textBytes("023199")),         // Version: 4 kept
                 });
        const PictureInfo& p = reader.block();
        EXPECT_EQ(std::string(p.CameraMake), std::string(31, 'M'));
        EXPECT_EQ(std::string(p.CameraModel), std::string(39, 'm'));
        EXPECT_EQ(std::string(p.DateTime), "2015:07:04 12:34:56");
        EXPECT_EQ(std::string(p.Version), "0231");
        EXPECT_EQ(reader.motorolaOrder(), o.Motorola);

        // A zero byte ends the text; so does the value's own byte count.
        PictureInfoReader shorter(nullptr);
        // Make stops at its inner zero, and Model's count of 3 cuts the four inline bytes to
        // "ABC". The date has no zero and ends at its count of 6.
        readTags(shorter, o,
                 {
                     {0x010F, kAscii, 7, {'C', 'a', 'n', 0, 'o', 'n', '!'}},  // zero inside
                     {0x0110, kAscii, 3, textBytes("ABCD")},                  // 3 bytes of an inline field
                     {0x9003, kAscii, 6, textBytes("2015:0")},                // no zero at all
                 });
        EXPECT_STREQ(shorter.block().CameraMake, "Can");
        EXPECT_STREQ(shorter.block().CameraModel, "ABC");
        EXPECT_STREQ(shorter.block().DateTime, "2015:0");
    }
}

// The numeric fields the tables below check, read out of the packed block by value.
enum Field {
    kFocalLength,
    kExposureTime,
    kAperture,
    kDistance,
    kExposureBias,
    kWhiteBalance,
    kMetering,
    kProgram,
    kCompression,
    kPlaneX,
    kPlaneY,
    kXRes,
    kYRes,
    kBrightness,
    kOrientation,
    kFlash,
    kIso,
};

// Widens the chosen member to double so one table can check fields of different types. The NAN
// after the switch compares unequal to any expected value.
double field(const PictureInfo& p, Field which) {
    switch (which) {
        case kFocalLength:
            return p.FocalLength;
        case kExposureTime:
            return p.ExposureTime;
        case kAperture:
            return p.ApertureFNumber;
        case kDistance:
            return p.Distance;
        case kExposureBias:
            return p.ExposureBias;
        case kWhiteBalance:
            return p.WhiteBalance;
        case kMetering:
            return p.MeteringMode;
        case kProgram:
            return p.ExposureProgram;
        case kCompression:
            return p.CompressionLevel;
        case kPlaneX:
            return p.FocalPlaneXRes;
        case kPlaneY:
            return p.FocalPlaneYRes;
        case kXRes:
            return p.XResolution;
        case kYRes:
            return p.YResolution;
        case kBrightness:
            return p.Brightness;
        case kOrientation:
            return p.Orientation;
        case kFlash:
            return p.FlashUsed;
        case kIso:
            return p.ISOequivalent;
    }
    return NAN;
}

TEST(PictureInfoReader, NumericTagsInEveryFormat) {
    for (const Order& o : {kIntel, kMotorola}) {
        struct Case {
            Tag tag;
            Field field;
            double expected;
        };
        // 0xFFFFFFFF / 2 under the unsigned rational format reads as -1 / 2 = -0.5. The
        // compression level keeps the integer part, so 5 / 2 gives 2 and -5 / 2 gives -2, and an
        // unsigned 0xFFFFFFFF is clamped to the int32 maximum. SSHORT 0xFFFE is -2, BYTE 0xFE is
        // 254 and SBYTE 0xFE is -2. A SHORT with three components yields its first.
        const Case cases[] = {
            {rationalTag(o, 0x920A, 35, 1), kFocalLength, 35},
            {rationalTag(o, 0x829A, 1, 250), kExposureTime, static_cast<float>(1.0 / 250)},
            {rationalTag(o, 0x829D, 28, 10), kAperture, 2.8f},
            {rationalTag(o, 0x9206, 0xFFFFFFFF, 2), kDistance, -0.5},  // unsigned format, read signed
            {rationalTag(o, 0x9204, -2, 3, kSRational), kExposureBias, static_cast<float>(-2.0 / 3)},
            {rationalTag(o, 0x9203, 7, -2, kSRational), kBrightness, -3.5},
            {shortTag(o, 0x9208, 3), kWhiteBalance, 3},
            {{0x9207, kSShort, 1, o.u16(0xFFFE)}, kMetering, -2},
            {{0x8822, kByte, 1, {0xFE}}, kProgram, 254},
            {{0x8822, kSByte, 1, {0xFE}}, kProgram, -2},
            {rationalTag(o, 0x9102, 5, 2), kCompression, 2},                    // integer by truncation
            {rationalTag(o, 0x9102, -5, 2, kSRational), kCompression, -2},      // towards zero
            {{0x9102, kLong, 1, o.u32(0xFFFFFFFF)}, kCompression, 2147483647},  // clamped, not wrapped
            {{0xA20E, kFloat, 1, o.real32(1234.5f)}, kPlaneX, 1234.5},
            {{0xA20F, kDouble, 1, o.real64(2345.25)}, kPlaneY, 2345.25},
            {{0x011A, kSLong, 1, o.u32(0xFFFFFFF9)}, kXRes, -7},
            {{0x011B, kLong, 1, o.u32(0xFFFFFFFF)}, kYRes, static_cast<float>(4294967295.0)},
            {{0x920A, kShort, 3, o.u16(12) + o.u16(99) + o.u16(99)}, kFocalLength, 12},  // first component
        };
        for (const Case& c : cases) {
            PictureInfoReader reader(nullptr);
            readTags(reader, o, {c.tag});
            // Expected values for float fields are rounded to float first, so EXPECT_EQ compares
            // the stored value exactly.
            EXPECT_EQ(field(reader.block(), c.field), c.expected)
                << std::hex << c.tag.Id << " format " << c.tag.Format << (o.Motorola ? " MM" : " II");
        }
    }
}

TEST(PictureInfoReader, ValuesWithoutANumberReadAsZero) {
    for (const Order& o : {kIntel, kMotorola}) {
        struct Case {
            const char* name;
            Tag tag;
        };
        // ASCII and UNDEFINED values, a zero denominator and a value with no components all count
        // as 0, and each overwrites the 9 set by the first entry.
        const Case cases[] = {
            {"ascii", asciiTag(0x920A, "12")},
            {"undefined", undefinedTag(0x920A, {12, 0, 0, 0})},
            {"zero denominator", rationalTag(o, 0x920A, 12, 0)},
            {"no components, double", {0x920A, kDouble, 0, {}}},
            {"no components", {0x920A, kShort, 0, {}}},
        };
        for (const Case& c : cases) {
            PictureInfoReader reader(nullptr);
            // The first entry sets the field, so the zero must come from the second.
            readTags(reader, o, {rationalTag(o, 0x920A, 9, 1), c.tag});
            EXPECT_EQ(+reader.block().FocalLength, 0.0f) << c.name;
        }
    }
}

TEST(PictureInfoReader, OrientationFlashAndIsoRules) {
    for (const Order& o : {kIntel, kMotorola}) {
        struct Case {
            Tag tag;
            Field field;
            std::int32_t expected;
        };
        // Orientation keeps 1 through 8 and turns anything else, SSHORT -1 included, into 0. Flash
        // is 1 when any of the low three bits is set: 0x19 has bit 0, while 0x10 and 0x18 have
        // none. ISO values below 50 are multiplied by 200, so 2 gives 400 and 49 gives 9800, and
        // the int32 minimum, also below 50, is clamped after the product.
        const Case cases[] = {
            {shortTag(o, 0x0112, 1), kOrientation, 1},
            {shortTag(o, 0x0112, 8), kOrientation, 8},
            {shortTag(o, 0x0112, 9), kOrientation, 0},
            {shortTag(o, 0x0112, 0xFFFF), kOrientation, 0},
            {{0x0112, kSShort, 1, o.u16(0xFFFF)}, kOrientation, 0},
            {shortTag(o, 0x9209, 0x01), kFlash, 1},
            {shortTag(o, 0x9209, 0x04), kFlash, 1},
            {shortTag(o, 0x9209, 0x19), kFlash, 1},
            {shortTag(o, 0x9209, 0x10), kFlash, 0},  // off, compulsory: the high bits alone
            {shortTag(o, 0x9209, 0x18), kFlash, 0},
            {shortTag(o, 0x8827, 2), kIso, 400},
            {shortTag(o, 0x8827, 49), kIso, 9800},
            {shortTag(o, 0x8827, 50), kIso, 50},
            {shortTag(o, 0x8827, 1600), kIso, 1600},
            {{0x8827, kSLong, 1, o.u32(0x80000000)}, kIso, -2147483647 - 1},  // clamped, no overflow
        };
        for (const Case& c : cases) {
            PictureInfoReader reader(nullptr);
            readTags(reader, o, {c.tag});
            EXPECT_EQ(field(reader.block(), c.field), c.expected)
                << std::hex << c.tag.Id << " " << c.expected;
        }
    }
}

TEST(PictureInfoReader, FlashIsClearedByEveryExifRead) {
    // The flash flag is reset at the start of an EXIF read; a caller block that had it set loses it.
    PictureInfo block{};
    block.FlashUsed = 1;
    PictureInfoReader reader(&block);
    readTags(reader, kIntel, {shortTag(kIntel, 0x0112, 3)});
    // Orientation 3 shows the EXIF read ran, and the flash flag was reset by it.
    EXPECT_EQ(+block.FlashUsed, 0);
    EXPECT_EQ(+block.Orientation, 3);
}

TEST(PictureInfoReader, ShutterSpeedAndApertureFallbacks) {
    const Order& o = kMotorola;
    struct Case {
        const char* name;
        std::vector<Tag> tags;
        float exposure;
        float aperture;
    };
    // Shutter speed is an APEX value: the exposure time is 2 to the minus value, so 5 gives 1/32
    // and -1 gives 2. Aperture and max aperture give the f-number as the square root of 2 to the
    // value, so 4 gives 4 and 3 gives the square root of 8. An exposure time or f-number tag
    // replaces a field set from APEX, while an APEX value fills a field only when it is still
    // empty.
    const Case cases[] = {
        {"shutter speed alone", {rationalTag(o, 0x9201, 5, 1, kSRational)}, 1.0f / 32, 0},
        {"negative shutter speed", {rationalTag(o, 0x9201, -1, 1, kSRational)}, 2.0f, 0},
        {"exposure time first wins",
         {rationalTag(o, 0x829A, 1, 100), rationalTag(o, 0x9201, 5, 1, kSRational)},
         0.01f,
         0},
        {"exposure time later overrides",
         {rationalTag(o, 0x9201, 5, 1, kSRational), rationalTag(o, 0x829A, 1, 100)},
         0.01f,
         0},
        {"aperture value", {rationalTag(o, 0x9202, 4, 1)}, 0, 4.0f},
        {"max aperture value", {rationalTag(o, 0x9205, 3, 1)}, 0, static_cast<float>(std::sqrt(8.0))},
        {"f-number first wins", {rationalTag(o, 0x829D, 28, 10), rationalTag(o, 0x9202, 4, 1)}, 0, 2.8f},
        {"the first APEX aperture wins",
         {rationalTag(o, 0x9202, 4, 1), rationalTag(o, 0x9205, 6, 1)},
         0,
         4.0f},
        {"f-number later overrides", {rationalTag(o, 0x9202, 4, 1), rationalTag(o, 0x829D, 56, 10)}, 0, 5.6f},
        {"huge APEX value gives infinity, not UB", {{0x9205, kDouble, 1, o.real64(1e6)}}, 0, INFINITY},
    };
    // 1e6 as max aperture means the square root of 2 to the millionth, which overflows float to
    // infinity.
    for (const Case& c : cases) {
        PictureInfoReader reader(nullptr);
        readTags(reader, o, c.tags);
        EXPECT_EQ(+reader.block().ExposureTime, c.exposure) << c.name;
        EXPECT_EQ(+reader.block().ApertureFNumber, c.aperture) << c.name;
    }
}

TEST(PictureInfoReader, ResolutionUnitsAsInchesPerUnit) {
    struct Case {
        std::uint16_t unit;
        float inches;
    };
    const Case cases[] = {
        {1, 1.0f},
        {2, 1.0f},
        {3, 0.3937007874f},      // 1 / 2.54
        {4, 0.03937007874f},     // 1 / 25.4
        {5, 0.00003937007874f},  // 1 / 25400
        {0, 0.0f},               // unknown: left as it was
        {6, 0.0f},
    };
    for (const Order& o : {kIntel, kMotorola}) {
        for (const Case& c : cases) {
            PictureInfoReader reader(nullptr);
            // Each unit code goes to both the focal-plane unit tag and the resolution unit tag,
            // and both must give the same inches per unit.
            readTags(reader, o, {shortTag(o, 0xA210, c.unit), shortTag(o, 0x0128, c.unit)});
            EXPECT_EQ(+reader.block().FocalPlaneUnits, c.inches) << c.unit;
            EXPECT_EQ(+reader.block().ResolutionUnit, c.inches) << c.unit;
        }
        // An unknown unit after a known one keeps the known one.
        PictureInfoReader reader(nullptr);
        // Unit 4 then 7 keeps 1/25.4, and unit 3 then 0 keeps 1/2.54.
        readTags(
            reader, o,
            {shortTag(o, 0xA210, 4), shortTag(o, 0xA210, 7), shortTag(o, 0x0128, 3), shortTag(o, 0x0128, 0)});
        EXPECT_EQ(+reader.block().FocalPlaneUnits, 0.03937007874f);
        EXPECT_EQ(+reader.block().ResolutionUnit, 0.3937007874f);
    }
}

TEST(PictureInfoReader, SensorWidthFromTheLargestImageDimension) {
    for (const Order& o : {kIntel, kMotorola}) {
        PictureInfoReader reader(nullptr);
        readTags(reader, o,
                 {longTag(o, 0xA002, 3000), shortTag(o, 0xA003, 4000), longTag(o, 0xA002, 3500),
                  rationalTag(o, 0xA20E, 2000, 1), shortTag(o, 0xA210, 3)});
        // The width kept is the largest 0xA002 or 0xA003 value seen, so 4000 stands though 3500
        // comes after it. CCDWidth is that width times inches per unit over the focal-plane
        // resolution: 4000 × 0.3937 / 2000 ≈ 0.787.
        EXPECT_EQ(reader.exifImageWidth(), 4000);
        const PictureInfo& p = reader.block();
        EXPECT_EQ(+p.CCDWidth, static_cast<float>(4000.0 * 0.3937007874f / 2000.0f));
        EXPECT_NEAR(+p.CCDWidth, 0.7874, 1e-4);

        // No focal-plane resolution: no width.
        PictureInfoReader none(nullptr);
        readTags(none, o, {longTag(o, 0xA002, 3000), shortTag(o, 0xA210, 3)});
        // Without a focal-plane resolution, CCDWidth stays 0.
        EXPECT_EQ(+none.block().CCDWidth, 0.0f);
    }
}

TEST(PictureInfoReader, UserComment) {
    auto ascii = [](const Bytes& rest) { return textBytes("ASCII") + rest; };
    struct Case {
        const char* name;
        Bytes value;
        std::string stored;
    };
    // After "ASCII" (bytes 0 to 4), blanks and zeros at positions 5 through 9 are skipped and the
    // text starts at the first other byte there. A start at 10 or later leaves the comment empty.
    // Trailing blanks are cut and at most 199 characters kept. Any other start is taken as text up
    // to its first zero, so a value that begins with zeros gives an empty comment.
    const Case cases[] = {
        {"ASCII, three zeros, a word", ascii({0, 0, 0, 'w', 'o', 'r', 'd'}), "word"},
        {"text straight after ASCII", ascii(textBytes("abc")), "abc"},
        {"blanks and zeros skipped up to position 9", ascii({' ', ' ', 0, ' ', 'h', 'i'}), "hi"},
        {"nothing before position 10", ascii({0, 0, 0, 0, 0, 'l', 'a', 't', 'e'}), ""},
        {"position 10 is not looked at either", ascii({0, 0, 0, 0, 0, 0, 'x'}), ""},
        {"ASCII alone", ascii({}), ""},
        {"trailing blanks dropped", ascii({0, 0, 0, 'a', ' ', 'b', ' ', ' ', ' '}), "a b"},
        {"all blanks after ASCII", ascii({' ', ' ', ' ', ' ', ' ', ' '}), ""},
        {"other character codes are kept as they are", textBytes("UNICODE") + Bytes{0, 'x', 0}, "UNICODE"},
        {"undefined code: starts with zeros", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 't', 'e', 'x', 't'}, ""},
        {"no code at all", textBytes("plain text   "), "plain text"},
        {"short inline value", textBytes("abc"), "abc"},
        {"199 characters at most", ascii({0, 0, 0}) + Bytes(250, 'b'), std::string(199, 'b')},
        {"199 without a code too", Bytes(300, 'c'), std::string(199, 'c')},
    };
    for (const Order& o : {kIntel, kMotorola}) {
        for (const Case& c : cases) {
            PictureInfoReader reader(nullptr);
            // A comment segment first: the EXIF read empties Comments before the user comment.
            Bytes file = kSoi + segment(0xFE, textBytes("segment comment")) +
                         segment(0xE1, exifPayload(o, {undefinedTag(0x9286, c.value)}));
            // No frame header follows the APP1; the EXIF segment alone lets the walk succeed.
            ASSERT_TRUE(readFile(reader, file)) << c.name;
            EXPECT_EQ(+reader.block().IsExif, 1) << c.name;
            EXPECT_EQ(std::string(reader.block().Comments), c.stored) << c.name;
        }
    }
}

TEST(PictureInfoReader, ExifHeaderChecks) {
    auto header = [](Bytes tiff) { return Bytes{'E', 'x', 'i', 'f', 0, 0} + tiff; };
    const Bytes intelDirectory = {
        0x01, 0x00,                                                      // IFD0 at 8: one entry
        0x0F, 0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'o', 'k', 0, 0,  // Make, ASCII, 3 bytes inline
        0x00, 0x00, 0x00, 0x00,                                          // no next directory
    };
    struct Case {
        const char* name;
        Bytes payload;
        bool exif;
    };
    // IFD0 is always read at offset 8: header offsets 8 through 16 pass, while 7, 17 and
    // 0xFFFFFFF8 fail. 42 must be written in the order the mark names, so "MM" with 42, 0 reads as
    // 0x2A00. The identifier needs both zeros, and the header must leave room for the entry count
    // at 8.
    const Case cases[] = {
        {"good", header(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0} + intelDirectory), true},
        {"first offset 16 still reads at 8", header(Bytes{'I', 'I', 42, 0, 16, 0, 0, 0} + intelDirectory),
         true},
        {"first offset 7", header(Bytes{'I', 'I', 42, 0, 7, 0, 0, 0} + intelDirectory), false},
        {"first offset 17", header(Bytes{'I', 'I', 42, 0, 17, 0, 0, 0} + intelDirectory), false},
        {"first offset 2^32 - 8", header(Bytes{'I', 'I', 42, 0, 0xF8, 0xFF, 0xFF, 0xFF} + intelDirectory),
         false},
        {"43 instead of 42", header(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0} + intelDirectory), false},
        {"42 in the other byte order", header(Bytes{'M', 'M', 42, 0, 8, 0, 0, 0} + intelDirectory), false},
        {"mixed order mark", header(Bytes{'I', 'M', 42, 0, 8, 0, 0, 0} + intelDirectory), false},
        {"one zero after Exif", Bytes{'E', 'x', 'i', 'f', 0, 'I', 'I', 42, 0, 8, 0, 0, 0} + intelDirectory,
         false},
        {"header cut after the order mark", header({'I', 'I'}), false},
        {"header cut in the offset", header({'I', 'I', 42, 0, 8, 0}), false},
        {"no room for the entry count", header({'I', 'I', 42, 0, 8, 0, 0, 0}), false},
        {"Exif and nothing else", textBytes("Exif"), false},
    };
    for (const Case& c : cases) {
        PictureInfoReader reader(nullptr);
        ASSERT_TRUE(readFile(reader, exifFile(c.payload))) << c.name;  // an EXIF segment ends the walk well
        EXPECT_EQ(+reader.block().IsExif, c.exif ? 1 : 0) << c.name;
        EXPECT_STREQ(reader.block().CameraMake, c.exif ? "ok" : "") << c.name;
        EXPECT_EQ(+reader.block().Height, 10) << c.name;  // from the frame header that follows
    }
}

// Crafted directories (Intel order, IFD0 at TIFF offset 8). Each must end cleanly: the bounds are
// checked before anything is read, and directory loops end.
TEST(PictureInfoReader, CraftedDirectoriesStayInsideTheSegment) {
    // A directory: entry count (2 bytes); entries of tag (2), format (2),
    // component count (4), value or offset (4); the next-directory link (4).
    const Bytes tiffHeader = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Make "ok", ASCII, 3 bytes inline.
    const Bytes make = {0x0F, 0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'o', 'k', 0, 0};
    struct Case {
        const char* name;
        Bytes directories;  // from TIFF offset 8 on
        bool exif;
    };
    // 0xFFFF entries would need 2 + 12 × 65535 = 786422 bytes. A one-entry IFD0 with its link ends
    // at 8 + 2 + 12 + 4 = 26, so a 5-byte value there ends at 31, the block's length, and 6 bytes
    // end at 32. A directory may lack its link or have a short one and the walk just ends. A link
    // to 26 fails, as no entry count fits there.
    const Case cases[] = {
        {"entry count past the end", Bytes{0xFF, 0xFF} + make + Bytes{0, 0, 0, 0}, false},
        // Model "xy" inline, the last byte of its value field missing.
        {"second entry one byte short", Bytes{2, 0} + make + Bytes{0x10, 0x01, 2, 0, 2, 0, 0, 0, 'x', 'y', 0},
         false},
        {"format 13", Bytes{1, 0, 0x0F, 0x01, 13, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"format 0", Bytes{1, 0, 0x0F, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"format 13 on an unknown tag", Bytes{1, 0, 0x34, 0x12, 13, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         false},
        // 0xFFFFFFFF ASCII bytes at offset 8.
        {"huge component count",
         Bytes{1, 0, 0x0F, 0x01, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0, 0, 0, 0, 0}, false},
        // 2^29 doubles: 2^32 bytes, which a 32-bit product would wrap to 0 and take as inline.
        {"byte count wraps 32 bits", Bytes{1, 0, 0x0A, 0x92, 12, 0, 0, 0, 0, 0x20, 8, 0, 0, 0, 0, 0, 0, 0},
         false},
        // 8 ASCII bytes at 0xFFFFFFFC: offset + count wraps 32 bits to 4.
        {"offset near 2^32", Bytes{1, 0, 0x0F, 0x01, 2, 0, 8, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         false},
        // Make of 5 or 6 ASCII bytes at 26; the TIFF block ends at 31.
        {"value ending flush",
         Bytes{1, 0, 0x0F, 0x01, 2, 0, 5, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 0}, true},
        {"value one byte past the end",
         Bytes{1, 0, 0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 0}, false},
        {"no entries", Bytes{0, 0, 0, 0, 0, 0}, true},
        {"directory ends flush: no next link", Bytes{1, 0} + make, true},
        {"next link cut short", Bytes{1, 0} + make + Bytes{0, 0}, true},
        {"next directory is itself", Bytes{1, 0} + make + Bytes{8, 0, 0, 0}, true},
        {"next directory past the end", Bytes{1, 0} + make + Bytes{0x00, 0x01, 0, 0}, false},
        {"next directory near 2^32", Bytes{1, 0} + make + Bytes{0xF8, 0xFF, 0xFF, 0xFF}, false},
        {"next directory exactly at the end", Bytes{1, 0} + make + Bytes{26, 0, 0, 0}, false},
        {"next directory's count cut", Bytes{1, 0} + make + Bytes{26, 0, 0, 0, 0}, false},
        {"next directory's entries cut", Bytes{1, 0} + make + Bytes{26, 0, 0, 0, 1, 0} + Bytes(15, 0), false},
        // IFD0 -> IFD at 26 -> IFD0 again.
        {"two directories in a ring", Bytes{1, 0} + make + Bytes{26, 0, 0, 0} + Bytes{0, 0, 8, 0, 0, 0},
         true},
        // EXIF sub-directory pointer to IFD0 itself.
        {"sub-directory is its parent",
         Bytes{2, 0} + make + Bytes{0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0} + Bytes{0, 0, 0, 0}, true},
        {"interoperability directory is its parent",
         Bytes{2, 0} + make + Bytes{0x05, 0xA0, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0} + Bytes{0, 0, 0, 0}, true},
        {"sub-directory past the end",
         Bytes{2, 0} + make + Bytes{0x69, 0x87, 4, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF} + Bytes{0, 0, 0, 0},
         false},
        // Sub-directory at 38 whose next link leads back to IFD0.
        {"sub-directory chain back to the parent",
         Bytes{2, 0} + make + Bytes{0x69, 0x87, 4, 0, 1, 0, 0, 0, 38, 0, 0, 0} + Bytes{0, 0, 0, 0} +
             Bytes{0, 0, 8, 0, 0, 0},
         true},
        // A BYTE entry with no components: nothing to read, nothing read.
        {"no components", Bytes{1, 0, 0x27, 0x88, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        // An EXIF sub-directory pointer of two bytes holds no offset.
        {"short sub-directory pointer",
         Bytes{1, 0, 0x69, 0x87, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0} + Bytes{0, 0, 0, 0}, false},
        // User comment of 0xFFFFFFFF bytes.
        {"huge user comment", Bytes{1, 0, 0x86, 0x92, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0, 0, 0, 0, 0},
         false},
    };
    for (const Case& c : cases) {
        PictureInfoReader reader(nullptr);
        // "Exif", two zeros, the Intel header with IFD0 at 8, then the case's bytes. exifFile adds
        // the frame header, so the walk itself always succeeds, and only IsExif tells the EXIF
        // outcome.
        Bytes payload = Bytes{'E', 'x', 'i', 'f', 0, 0} + tiffHeader + c.directories;
        ASSERT_TRUE(readFile(reader, exifFile(payload))) << c.name;
        EXPECT_EQ(+reader.block().IsExif, c.exif ? 1 : 0) << c.name;
    }
}

TEST(PictureInfoReader, SubDirectoriesAreRead) {
    // IFD0 holds only the two pointers. ISO 2 in the EXIF sub-directory reads as 400 by the
    // below-50 rule, and Make comes from the interoperability directory, so both pointers are
    // followed.
    const Bytes payload = {
        'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42,  0,   8, 0, 0, 0,  // identifier, header
        2,    0,                                                     // 8: IFD0, two entries
        0x69, 0x87, 4,   0,   1, 0, 0,   0,   38,  0,   0, 0,        // 10: EXIF sub-directory at 38
        0x05, 0xA0, 4,   0,   1, 0, 0,   0,   56,  0,   0, 0,        // 22: interoperability directory at 56
        0,    0,    0,   0,                                          // 34: no next
        1,    0,                                                     // 38: one entry
        0x27, 0x88, 3,   0,   1, 0, 0,   0,   2,   0,   0, 0,        // 40: ISO 2
        0,    0,    0,   0,                                          // 52: no next
        1,    0,                                                     // 56: one entry
        0x0F, 0x01, 2,   0,   3, 0, 0,   0,   'o', 'k', 0, 0,        // 58: Make "ok"
        0,    0,    0,   0,                                          // 70: no next
    };
    PictureInfoReader reader(nullptr);
    ASSERT_TRUE(readFile(reader, exifFile(payload)));
    EXPECT_EQ(+reader.block().IsExif, 1);
    EXPECT_EQ(+reader.block().ISOequivalent, 400);
    EXPECT_STREQ(reader.block().CameraMake, "ok");
}

TEST(PictureInfoReader, WhatWasReadBeforeAFailureStays) {
    // IFD0: Make, then an entry of format 13; the Make is kept, the EXIF read fails.
    const Bytes payload = {
        'E',  'x',  'i',  'f',  0,    0,    'I',  'I',  42,  0,   8, 0, 0, 0,  // identifier, header
        2,    0,                                                               // 8: two entries
        0x0F, 0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'o', 'k', 0, 0,        // 10: Make "ok"
        0x12, 0x01, 13,   0,    1,    0,    0,    0,    0,   0,   0, 0,        // 22: format 13
        0,    0,    0,    0,                                                   // 34: no next
    };
    PictureInfoReader reader(nullptr);
    ASSERT_TRUE(readFile(reader, exifFile(payload)));
    // The format 13 entry fails the EXIF read after Make was stored; IsExif stays 0 and the walk
    // still returns true.
    EXPECT_EQ(+reader.block().IsExif, 0);
    EXPECT_STREQ(reader.block().CameraMake, "ok");
}

TEST(PictureInfoReader, LongDirectoryChainsEndAtTheCap) {
    // `count` directories 6 bytes apart, each linking the next; the last has one entry and links to
    // `lastLink`. 64 of them take 8 + 63 * 6 + 18 = 404 bytes.
    auto chain = [](int count, const Bytes& lastEntry, std::uint16_t lastLink) {
        // Each empty directory is a zero entry count and a link to the next one, 6 bytes on; only
        // the last holds an entry.
        Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
        for (int i = 0; i < count - 1; ++i) {
            std::uint32_t next = 8 + 6 * static_cast<std::uint32_t>(i + 1);
            tiff = tiff +
                   Bytes{0, 0, static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8), 0, 0};
        }
        tiff = tiff + Bytes{1, 0} + lastEntry +
               Bytes{static_cast<std::uint8_t>(lastLink), static_cast<std::uint8_t>(lastLink >> 8), 0, 0};
        return Bytes{'E', 'x', 'i', 'f', 0, 0} + tiff;
    };
    const Bytes make = {0x0F, 0x01, 2, 0, 3, 0, 0, 0, 'o', 'k', 0, 0};      // Make "ok" inline
    // 0x0195 is 405, one past the 404 bytes of the 64-directory block.
    const Bytes subOut = {0x69, 0x87, 4, 0, 1, 0, 0, 0, 0x95, 0x01, 0, 0};  // EXIF directory at 405
    const Bytes subShort = {0x69, 0x87, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0};      // two-byte pointer
    ASSERT_EQ(chain(64, make, 0).size(), 6u + 404);
    struct Case {
        const char* name;
        Bytes payload;
        bool exif;
        const char* make;
    };
    // With 65 directories the Make sits one past the cap of 64, so it is not read, yet the EXIF
    // read still counts as good. An out-of-block next link fails after the Make was read, so "ok"
    // stays. An out-of-block or two-byte sub-directory pointer in the 64th directory fails too.
    const Case cases[] = {
        {"64 directories are read", chain(64, make, 0), true, "ok"},
        {"the 65th is not", chain(65, make, 0), true, ""},
        // Bad links fail even where the cap would not follow them.
        {"next link past the end", chain(64, make, 405), false, "ok"},
        {"sub-directory past the end", chain(64, subOut, 0), false, ""},
        {"sub-directory pointer too short", chain(64, subShort, 0), false, ""},
    };
    for (const Case& c : cases) {
        PictureInfoReader reader(nullptr);
        ASSERT_TRUE(readFile(reader, exifFile(c.payload))) << c.name;
        EXPECT_EQ(+reader.block().IsExif, c.exif ? 1 : 0) << c.name;
        EXPECT_STREQ(reader.block().CameraMake, c.make) << c.name;
    }
}

// ---- Pictures made by ImageMagick and exiftool (tests/fixtures/make_pictures.sh) ----

std::filesystem::path picturesDir() {
    // Climbs three levels from this source file's directory to tests, using the path the compiler
    // records in __FILE__.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
           "pictures";
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file yields no bytes; the test asserts each read is not empty.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// info_expected.tsv: a header row of exiftool tag names, then one row per file.
std::vector<std::map<std::string, std::string>> expectedRows() {
    std::ifstream in(picturesDir() / "info_expected.tsv");
    std::vector<std::map<std::string, std::string>> rows;
    std::vector<std::string> names;
    std::string line;
    // The first line gives the column names, and each later line becomes a map from name to cell.
    // Cells past the named columns are dropped, and a short row lacks the later keys, which then
    // read as "" through operator[].
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        std::string cell;
        while (std::getline(split, cell, '\t')) {
            cells.push_back(cell);
        }
        if (names.empty()) {
            names = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) {
            row[names[i]] = cells[i];
        }
        rows.push_back(row);
    }
    return rows;
}

float asFloat(const std::string& text) {
    return std::stof(text);
}

TEST(PictureInfoReader, PicturesMadeByImageMagickAndExiftool) {
    auto rows = expectedRows();
    // Three rows are expected; the fixture directory is printed when they are not found.
    ASSERT_EQ(rows.size(), 3u) << picturesDir();
    Bytes thumb = readBytes(picturesDir() / "info_thumb.jpg");
    ASSERT_FALSE(thumb.empty());
    for (auto& e : rows) {
        SCOPED_TRACE(e["File"]);
        PictureInfoReader reader(nullptr);
        Bytes file = readBytes(picturesDir() / e["File"]);
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(readFile(reader, file));
        const PictureInfo& p = reader.block();
        // A "-" in the byte-order column marks a file without EXIF.
        if (e["ExifByteOrder"] == "-") {
            // No EXIF: the walk reaches the frame header and keeps the comment segment.
            EXPECT_EQ(+p.IsExif, 0);
            EXPECT_EQ(+p.Width, std::stoi(e["ImageWidth"]));
            EXPECT_EQ(+p.Height, std::stoi(e["ImageHeight"]));
            EXPECT_EQ(+p.IsColor, e["ColorComponents"] == "3" ? 1 : 0);
            EXPECT_EQ(std::string(p.Comments), e["Comment"]);
            continue;
        }
        EXPECT_EQ(+p.IsExif, 1);
        EXPECT_EQ(reader.motorolaOrder(), e["ExifByteOrder"] == "MM");
        EXPECT_EQ(std::string(p.Version), e["ExifVersion"]);
        EXPECT_EQ(std::string(p.CameraMake), e["Make"]);
        EXPECT_EQ(std::string(p.CameraModel), e["Model"]);
        EXPECT_EQ(std::string(p.DateTime), e["DateTimeOriginal"]);
        EXPECT_EQ(+p.ISOequivalent, std::stoi(e["ISO"]));
        EXPECT_EQ(+p.Orientation, std::stoi(e["Orientation"]));
        // Flash counts as used when any of the low three bits is set, the same rule the table test
        // checks.
        EXPECT_EQ(+p.FlashUsed, (std::stoi(e["Flash"]) & 7) != 0 ? 1 : 0);
        EXPECT_EQ(+p.ApertureFNumber, asFloat(e["FNumber"]));
        EXPECT_EQ(+p.ExposureTime, asFloat(e["ExposureTime"]));
        EXPECT_EQ(+p.FocalLength, asFloat(e["FocalLength"]));
        EXPECT_EQ(reader.exifImageWidth(), std::stoi(e["ExifImageWidth"]));
        EXPECT_EQ(+p.FocalPlaneXRes, asFloat(e["FocalPlaneXResolution"]));
        ASSERT_EQ(e["FocalPlaneResolutionUnit"], "3");
        EXPECT_EQ(+p.FocalPlaneUnits, 0.3937007874f);
        // The same formula as the sensor-width test: width times inches per unit over focal-plane
        // resolution, with unit 3 asserted just above.
        EXPECT_EQ(+p.CCDWidth, static_cast<float>(std::stoi(e["ExifImageWidth"]) * double{0.3937007874f} /
                                                  asFloat(e["FocalPlaneXResolution"])));
        // The thumbnail's directory comes last, so its resolution is the one kept.
        EXPECT_EQ(+p.XResolution, asFloat(e["IFD1:XResolution"]));
        ASSERT_EQ(e["IFD1:ResolutionUnit"], "2");
        // Unit 2, inches, is stored as 1 inch per unit.
        EXPECT_EQ(+p.ResolutionUnit, 1.0f);
        // Comments holds the EXIF user comment here.
        EXPECT_EQ(std::string(p.Comments), e["UserComment"]);
        EXPECT_EQ(+p.ThumbnailSize, static_cast<std::uint32_t>(std::stoul(e["ThumbnailLength"])));
        EXPECT_EQ(+p.ThumbnailPointer, reader.thumbnail().data());
        EXPECT_EQ(reader.thumbnail(), thumb);
        // The frame header follows the EXIF segment in a camera's file; its size is read all the same.
        EXPECT_EQ(+p.Width, std::stoi(e["ImageWidth"]));
        EXPECT_EQ(+p.Height, std::stoi(e["ImageHeight"]));
        EXPECT_EQ(+p.IsColor, e["ColorComponents"] == "3" ? 1 : 0);
    }
}

}  // namespace
}  // namespace norvex

/*
 * Exercises bounds-checked readers of unsigned and signed fields, one to eight bytes wide in
 * either byte order, both as free functions taking a span and an offset and as reads from a
 * ByteCursor that advances its position. Whenever a field does not lie wholly inside the span, the
 * free functions give 0, and the cursor gives 0, moves to the end and keeps a failure flag that
 * later good reads do not clear. The kFields table drives both forms, so each reader is checked
 * through the same boundary cases. The overflow-checked and saturating add and multiply helpers
 * are tested at the exact edges of the 64-bit ranges.
 */
#include "engine/util/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>

namespace norvex {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Nine distinct bytes, every one with its high bit set from 0x88 on, so a reader that sign-extends
// or drops a byte gives a different number.
constexpr std::array<std::uint8_t, 9> kBytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
// Range limits used as operands in the overflow cases and as the signed extremes a sign-extended
// field can reach.
constexpr std::uint64_t kUint64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// One field reader, as a free function and as a cursor read, with the value it gives for the field
// that ends with the last byte of kBytes.
struct FieldCase {
    const char* Name;
    std::size_t Width;
    std::uint64_t Expected;
    // Reads the field at an offset in a span; the lambdas widen each result to uint64_t so every
    // width fits one signature.
    std::uint64_t (*At)(Bytes, std::size_t);
    // Reads the field at the cursor's current position, which the read then advances past on
    // success.
    std::uint64_t (*Next)(ByteCursor&);
};

// clang-format off
const FieldCase kFields[] = {
    {"u8", 1, 0x99,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readU8(b, at); },
     [](ByteCursor& c) -> std::uint64_t { return c.u8(); }},
    {"le16", 2, 0x9988,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readLe16(b, at); },
     [](ByteCursor& c) -> std::uint64_t { return c.le16(); }},
    {"be16", 2, 0x8899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readBe16(b, at); },
     [](ByteCursor& c) -> std::uint64_t { return c.be16(); }},
    {"le32", 4, 0x99887766,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readLe32(b, at); },
     [](ByteCursor& c) -> std::uint64_t { return c.le32(); }},
    {"be32", 4, 0x66778899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readBe32(b, at); },
     [](ByteCursor& c) -> std::uint64_t { return c.be32(); }},
    {"le64", 8, 0x9988776655443322,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readLe64(b, at); },
     [](ByteCursor& c) -> std::uint64_t { return c.le64(); }},
    {"be64", 8, 0x2233445566778899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readBe64(b, at); },
     [](ByteCursor& c) -> std::uint64_t { return c.be64(); }},
    {"u16 little", 2, 0x9988,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readU16(b, at, ByteOrder::Little); },
     [](ByteCursor& c) -> std::uint64_t { return c.u16(ByteOrder::Little); }},
    {"u16 big", 2, 0x8899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readU16(b, at, ByteOrder::Big); },
     [](ByteCursor& c) -> std::uint64_t { return c.u16(ByteOrder::Big); }},
    {"u32 little", 4, 0x99887766,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readU32(b, at, ByteOrder::Little); },
     [](ByteCursor& c) -> std::uint64_t { return c.u32(ByteOrder::Little); }},
    {"u32 big", 4, 0x66778899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readU32(b, at, ByteOrder::Big); },
     [](ByteCursor& c) -> std::uint64_t { return c.u32(ByteOrder::Big); }},
    {"u64 little", 8, 0x9988776655443322,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readU64(b, at, ByteOrder::Little); },
     [](ByteCursor& c) -> std::uint64_t { return c.u64(ByteOrder::Little); }},
    {"u64 big", 8, 0x2233445566778899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readU64(b, at, ByteOrder::Big); },
     [](ByteCursor& c) -> std::uint64_t { return c.u64(ByteOrder::Big); }},
    {"3 bytes little", 3, 0x998877,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readUN(b, at, 3, ByteOrder::Little); },
     [](ByteCursor& c) -> std::uint64_t { return c.uN(3, ByteOrder::Little); }},
    {"3 bytes big", 3, 0x778899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readUN(b, at, 3, ByteOrder::Big); },
     [](ByteCursor& c) -> std::uint64_t { return c.uN(3, ByteOrder::Big); }},
    {"5 bytes big", 5, 0x5566778899,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readUN(b, at, 5, ByteOrder::Big); },
     [](ByteCursor& c) -> std::uint64_t { return c.uN(5, ByteOrder::Big); }},
    {"8 bytes little", 8, 0x9988776655443322,
     [](Bytes b, std::size_t at) -> std::uint64_t { return readUN(b, at, 8, ByteOrder::Little); },
     [](ByteCursor& c) -> std::uint64_t { return c.uN(8, ByteOrder::Little); }},
};
// clang-format on

TEST(ByteReaderTest, AFieldEndingAtTheEndReadsAndOneByteShortReadsZero) {
    const Bytes all(kBytes);
    for (const FieldCase& f : kFields) {
        SCOPED_TRACE(f.Name);
        // For le32 the width is 4, so last is 5 and the field is 0x66 0x77 0x88 0x99, read
        // little-endian as 0x99887766.
        const std::size_t last = all.size() - f.Width;  // the field ends with the span's last byte
        EXPECT_EQ(f.At(all, last), f.Expected);
        // One byte past that, or a span one byte shorter: the field no longer lies inside.
        EXPECT_EQ(f.At(all, last + 1), 0u);
        // The span is cut to eight bytes while the offset stays the same, so the field would need
        // the ninth byte, which is no longer there.
        EXPECT_EQ(f.At(all.first(all.size() - 1), last), 0u);
        // An offset equal to the size is out of range even for a one-byte field.
        EXPECT_EQ(f.At(all, all.size()), 0u);
        EXPECT_EQ(f.At(Bytes{}, 0), 0u);
        // Offsets whose sum with the width wraps round to a small number must not pass for small ones.
        EXPECT_EQ(f.At(all, std::numeric_limits<std::size_t>::max()), 0u);
        if (f.Width > 1) {
            // Here offset plus width is the largest size_t plus 2, which wraps to 1; width 1 is
            // skipped because that offset would itself wrap to 0, a valid start. For width 4 the
            // offset is max - 2, which a check on the wrapped sum would wrongly let through.
            EXPECT_EQ(f.At(all, std::numeric_limits<std::size_t>::max() - f.Width + 2), 0u);
        }
    }
}

TEST(ByteReaderTest, BothByteOrdersReadTheSameFieldReversed) {
    // A field that starts at the span's first byte, with bytes below and above 0x80.
    constexpr std::array<std::uint8_t, 8> field = {0x01, 0x80, 0x7F, 0xFE, 0x00, 0xC3, 0x3C, 0xFF};
    // Little-endian puts byte 0 lowest: 0x01 then 0x80 gives 0x8001, while big-endian gives
    // 0x0180.
    EXPECT_EQ(readLe16(field, 0), 0x8001u);
    EXPECT_EQ(readBe16(field, 0), 0x0180u);
    EXPECT_EQ(readLe32(field, 0), 0xFE7F8001u);
    EXPECT_EQ(readBe32(field, 0), 0x01807FFEu);
    EXPECT_EQ(readLe64(field, 0), 0xFF3CC300FE7F8001u);
    EXPECT_EQ(readBe64(field, 0), 0x01807FFE00C33CFFu);
    // From offset 1 the six bytes are 0x80 0x7F 0xFE 0x00 0xC3 0x3C; the zero byte in the middle
    // catches a reader that drops one, and little-endian makes 0x3C the top byte.
    EXPECT_EQ(readUN(field, 1, 6, ByteOrder::Little), 0x3CC300FE7F80u);
    EXPECT_EQ(readUN(field, 1, 6, ByteOrder::Big), 0x807FFE00C33Cu);
}

// Widths outside one to eight are rejected before the bounds check, even where nine bytes are
// present.
TEST(ByteReaderTest, SizedFieldsOfWidthZeroOrOverEightReadZero) {
    const Bytes all(kBytes);
    EXPECT_EQ(readUN(all, 0, 0, ByteOrder::Big), 0u);
    // A zero-width field at the end of the span gives 0, the only value it could hold.
    EXPECT_EQ(readUN(all, all.size(), 0, ByteOrder::Little), 0u);
    EXPECT_EQ(readUN(all, 0, 9, ByteOrder::Big), 0u);
    // The signed reader rejects width nine in the same way and gives 0 rather than a partial
    // value.
    EXPECT_EQ(readSN(all, 0, 9, ByteOrder::Little), 0);
}

struct SignedCase {
    const char* Name;
    // Only the first Width bytes are used; the rest stay zero from the brace initializer.
    std::array<std::uint8_t, 8> Field;
    std::size_t Width;
    ByteOrder Order;
    // For example, 0xFE 0xFF read big-endian is 0xFEFF, and sign-extending from its top byte gives
    // -257.
    std::int64_t Expected;
};

// clang-format off
const SignedCase kSigned[] = {
    {"one byte, top bit clear", {0x7F},                   1, ByteOrder::Little, 127},
    {"one byte, top bit set",   {0x80},                   1, ByteOrder::Little, -128},
    {"two bytes little",        {0xFE, 0xFF},             2, ByteOrder::Little, -2},
    {"two bytes big",           {0xFE, 0xFF},             2, ByteOrder::Big,    -257},
    {"sign in the last byte",   {0x00, 0x00, 0x80},       3, ByteOrder::Little, -8388608},
    {"sign not in the first",   {0x80, 0x00, 0x00},       3, ByteOrder::Little, 128},
    {"three bytes big",         {0x80, 0x00, 0x00},       3, ByteOrder::Big,    -8388608},
    {"seven bytes positive",    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 7, ByteOrder::Little,
                                                                              0x7FFFFFFFFFFFFF},
    {"eight bytes all set",     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, ByteOrder::Big, -1},
    {"eight bytes lowest",      {0x00, 0, 0, 0, 0, 0, 0, 0x80}, 8, ByteOrder::Little, kInt64Min},
};
// clang-format on

TEST(ByteReaderTest, SignedFieldsAreSignExtendedFromTheirMostSignificantByte) {
    for (const SignedCase& c : kSigned) {
        SCOPED_TRACE(c.Name);
        // Trimming to Width makes the field end at the span's end, so the short check below is
        // exactly one byte short.
        const Bytes field = Bytes(c.Field).first(c.Width);
        // The sign comes from the most significant byte, the last byte for little-endian, which is
        // why 0x80 0x00 0x00 little-endian is 128 and not negative.
        EXPECT_EQ(readSN(field, 0, c.Width, c.Order), c.Expected);
        // The same field one byte short is out of range, whatever its sign.
        EXPECT_EQ(readSN(field.first(c.Width - 1), 0, c.Width, c.Order), 0);
    }
}

TEST(ByteReaderTest, FixedSignedReadersAndTheirRange) {
    constexpr std::array<std::uint8_t, 4> field = {0xFE, 0xFF, 0xFF, 0x80};
    EXPECT_EQ(readS8(field, 0), -2);
    EXPECT_EQ(readS8(field, 3), -128);
    EXPECT_EQ(readS16(field, 0, ByteOrder::Little), -2);
    EXPECT_EQ(readS16(field, 0, ByteOrder::Big), -257);
    EXPECT_EQ(readS16(field, 2, ByteOrder::Little), -32513);       // 0x80FF
    EXPECT_EQ(readS32(field, 0, ByteOrder::Little), -2130706434);  // 0x80FFFFFE
    EXPECT_EQ(readS32(field, 0, ByteOrder::Big), -16777344);       // 0xFEFFFF80
    // Offset 4 equals the size, so even one byte does not fit.
    EXPECT_EQ(readS8(field, 4), 0);
    // Offset 3 holds one byte, but a 16-bit field also needs byte 4.
    EXPECT_EQ(readS16(field, 3, ByteOrder::Big), 0);
    // Offset 1 plus width 4 is 5, one past the four bytes.
    EXPECT_EQ(readS32(field, 1, ByteOrder::Little), 0);
}

TEST(ByteReaderTest, BytesEqualNeedsTheWholeTextInside) {
    const Bytes all(kBytes);
    // Bytes 7 and 8 of kBytes are 0x88 and 0x99, so the two-byte text matches exactly at the end.
    EXPECT_TRUE(bytesEqual(all, 7, "\x88\x99", 2));
    // Offset 8 leaves one byte, so a two-byte text fails even though its first byte matches.
    EXPECT_FALSE(bytesEqual(all, 8, "\x99\x00", 2));
    EXPECT_FALSE(bytesEqual(all, 7, "\x88\x98", 2));
    EXPECT_TRUE(bytesEqual(all, all.size(), "", 0));
    // An empty text still needs its offset to lie within the span or at its end.
    EXPECT_FALSE(bytesEqual(all, all.size() + 1, "", 0));
}

struct ArithmeticCase {
    std::uint64_t A;
    std::uint64_t B;
    bool Fits;
    // Result is only checked when Fits; otherwise the output is expected to keep its earlier
    // value.
    std::uint64_t Result;  // when it fits
};

TEST(ByteReaderTest, CheckedAddFailsExactlyPastTheLargestValue) {
    // clang-format off
    const ArithmeticCase cases[] = {
        {0, 0, true, 0},
        {kUint64Max, 0, true, kUint64Max},
        {0, kUint64Max, true, kUint64Max},
        {kUint64Max - 1, 1, true, kUint64Max},
        {kUint64Max, 1, false, 0},
        {1, kUint64Max, false, 0},
        {std::uint64_t{1} << 63, std::uint64_t{1} << 63, false, 0},
        {(std::uint64_t{1} << 63) - 1, std::uint64_t{1} << 63, true, kUint64Max},
        {kUint64Max, kUint64Max, false, 0},
    };
    // clang-format on
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << " + " << c.B);
        // 12345 is a sentinel that shows whether checkedAdd wrote its output on failure.
        std::uint64_t out = 12345;
        EXPECT_EQ(checkedAdd(c.A, c.B, out), c.Fits);
        EXPECT_EQ(out, c.Fits ? c.Result : 12345u);  // left alone on failure
        // saturatingAdd agrees with checkedAdd where the sum fits and gives the largest value
        // where it does not, for example 2^63 + 2^63 = 2^64.
        EXPECT_EQ(saturatingAdd(c.A, c.B), c.Fits ? c.Result : kUint64Max);
    }
}

TEST(ByteReaderTest, CheckedMulFailsExactlyPastTheLargestValue) {
    // clang-format off
    const ArithmeticCase cases[] = {
        {0, kUint64Max, true, 0},
        {kUint64Max, 0, true, 0},
        {1, kUint64Max, true, kUint64Max},
        {kUint64Max, 1, true, kUint64Max},
        {0x5555555555555555, 3, true, kUint64Max},
        {0x5555555555555556, 3, false, 0},
        {3, 0x5555555555555556, false, 0},
        {0xFFFFFFFF, 0x100000001, true, kUint64Max},
        {std::uint64_t{1} << 32, std::uint64_t{1} << 32, false, 0},
        {std::uint64_t{1} << 32, 0xFFFFFFFF, true, 0xFFFFFFFF00000000},
        {std::uint64_t{1} << 62, 4, false, 0},
        {kUint64Max, kUint64Max, false, 0},
    };
    // clang-format on
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << " * " << c.B);
        std::uint64_t out = 12345;
        // The edges come from 2^64 - 1 = 3 × 0x5555555555555555 = 0xFFFFFFFF × 0x100000001, so
        // raising either operand by one overflows.
        EXPECT_EQ(checkedMul(c.A, c.B, out), c.Fits);
        EXPECT_EQ(out, c.Fits ? c.Result : 12345u);
        // saturatingMul caps at the largest value exactly where checkedMul reports a failure.
        EXPECT_EQ(saturatingMul(c.A, c.B), c.Fits ? c.Result : kUint64Max);
    }
}

// Signed sums can overflow above the maximum or below the minimum, while mixed signs, such as min
// plus max giving -1, always fit.
TEST(ByteReaderTest, SignedCheckedAddFailsOutsideTheSignedRangeInBothDirections) {
    struct Case {
        std::int64_t A;
        std::int64_t B;
        bool Fits;
        std::int64_t Result;
    };
    // clang-format off
    const Case cases[] = {
        {kInt64Max, 0, true, kInt64Max},
        {kInt64Max - 1, 1, true, kInt64Max},
        {kInt64Max, 1, false, 0},
        {1, kInt64Max, false, 0},
        {kInt64Min, 0, true, kInt64Min},
        {kInt64Min + 1, -1, true, kInt64Min},
        {kInt64Min, -1, false, 0},
        {-1, kInt64Min, false, 0},
        {kInt64Min, kInt64Max, true, -1},
        {kInt64Max, kInt64Min, true, -1},
        {5, -7, true, -2},
        {kInt64Max, -kInt64Max, true, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << " + " << c.B);
        std::int64_t out = 12345;
        // The int64_t arguments choose the signed overload of checkedAdd, which must also leave
        // the sentinel alone on failure.
        EXPECT_EQ(checkedAdd(c.A, c.B, out), c.Fits);
        EXPECT_EQ(out, c.Fits ? c.Result : 12345);
    }
}

TEST(ByteCursorTest, EveryReadAtTheEndBoundary) {
    const Bytes all(kBytes);
    for (const FieldCase& f : kFields) {
        SCOPED_TRACE(f.Name);
        const std::size_t last = all.size() - f.Width;
        // The cursor starts at the field's offset, so the read consumes exactly the rest of the
        // span.
        ByteCursor whole(all, last);
        EXPECT_EQ(f.Next(whole), f.Expected);
        EXPECT_TRUE(whole.ok());
        // A successful read moves the position past the field, here onto the span's end.
        EXPECT_EQ(whole.position(), all.size());
        EXPECT_EQ(whole.remaining(), 0u);

        // One byte short: 0, the position at the end, and the failure kept.
        const Bytes shorter = all.first(all.size() - 1);
        // The same start in a span one byte shorter leaves the field one byte past its end.
        ByteCursor cut(shorter, last);
        EXPECT_EQ(f.Next(cut), 0u);
        EXPECT_FALSE(cut.ok());
        // A failed read clamps the position to the span's end instead of leaving it at the start
        // of the field.
        EXPECT_EQ(cut.position(), shorter.size());
    }
}

TEST(ByteCursorTest, ReadsFollowOneAnother) {
    ByteCursor cursor(kBytes);
    EXPECT_EQ(cursor.u8(), 0x11u);
    EXPECT_EQ(cursor.be16(), 0x2233u);
    // After u8 and be16 the cursor is at 3, so le32 reads 0x44 to 0x77 and reverses them into
    // 0x77665544.
    EXPECT_EQ(cursor.le32(), 0x77665544u);
    EXPECT_EQ(cursor.position(), 7u);
    // Skipping one byte passes over 0x88, leaving only 0x99 for the final read.
    cursor.skip(1);
    EXPECT_EQ(cursor.u8(), 0x99u);
    EXPECT_TRUE(cursor.ok());
    EXPECT_EQ(cursor.remaining(), 0u);
}

TEST(ByteCursorTest, AFailureIsStickyThroughLaterGoodReads) {
    ByteCursor cursor(kBytes);
    cursor.skip(6);
    // At position 6 only three bytes remain, so a four-byte read fails and moves to the end.
    EXPECT_EQ(cursor.le32(), 0u);  // three bytes left
    EXPECT_FALSE(cursor.ok());
    EXPECT_EQ(cursor.position(), kBytes.size());
    // Back to the start: the reads work again, yet the structure as a whole stays failed.
    cursor.seek(0);
    EXPECT_EQ(cursor.position(), 0u);
    EXPECT_EQ(cursor.be16(), 0x1122u);
    // The flag stays false after a good read, so a caller checking ok() once at the end sees any
    // failed read of the whole structure.
    EXPECT_FALSE(cursor.ok());
}

TEST(ByteCursorTest, TakePastTheEndIsEmptyAndFails) {
    ByteCursor cursor(kBytes, 4);
    // From offset 4 the five remaining bytes are 0x55 to 0x99, taken without a failure.
    const Bytes part = cursor.take(5);  // exactly what is left
    ASSERT_EQ(part.size(), 5u);
    EXPECT_EQ(part[0], 0x55);
    EXPECT_EQ(part[4], 0x99);
    EXPECT_TRUE(cursor.ok());
    // Taking zero bytes at the end gives an empty span and keeps the cursor ok.
    EXPECT_TRUE(cursor.take(0).empty());
    EXPECT_TRUE(cursor.ok());

    ByteCursor over(kBytes, 4);
    // One byte too many gives an empty span, not the five bytes that were there.
    EXPECT_TRUE(over.take(6).empty());
    EXPECT_FALSE(over.ok());
    EXPECT_EQ(over.position(), kBytes.size());
    // Once at the end after the failure, any further take is empty.
    EXPECT_TRUE(over.take(1).empty());
}

TEST(ByteCursorTest, SkipSeekAndStartPastTheEndFail) {
    struct Case {
        const char* Name;
        void (*Move)(ByteCursor&);
        bool Ok;
        std::size_t Position;
    };
    // clang-format off
    const Case cases[] = {
        {"skip to the end",   [](ByteCursor& c) { c.skip(9); },  true,  9},
        {"skip past the end", [](ByteCursor& c) { c.skip(10); }, false, 9},
        {"seek to the end",   [](ByteCursor& c) { c.seek(9); },  true,  9},
        {"seek past the end", [](ByteCursor& c) { c.seek(10); }, false, 9},
        {"huge skip",         [](ByteCursor& c) { c.skip(std::numeric_limits<std::size_t>::max()); }, false, 9},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh cursor at 0, so the flags and positions of earlier cases do not
        // carry over.
        ByteCursor cursor(kBytes);
        c.Move(cursor);
        EXPECT_EQ(cursor.ok(), c.Ok);
        EXPECT_EQ(cursor.position(), c.Position);
    }
    // A start past the span's end fails at once and clamps to the end, so the first read already
    // gives 0.
    ByteCursor late(kBytes, 10);
    EXPECT_FALSE(late.ok());
    EXPECT_EQ(late.position(), kBytes.size());
    EXPECT_EQ(late.u8(), 0u);
}

TEST(ByteCursorTest, SizedReadsOfWidthZeroAndOverEight) {
    ByteCursor cursor(kBytes, 2);
    // A zero-width read gives 0, does not move and is no failure, even in the middle of the span.
    EXPECT_EQ(cursor.uN(0, ByteOrder::Big), 0u);
    EXPECT_TRUE(cursor.ok());
    EXPECT_EQ(cursor.position(), 2u);

    ByteCursor atEnd(kBytes, kBytes.size());
    EXPECT_EQ(atEnd.uN(0, ByteOrder::Little), 0u);
    EXPECT_TRUE(atEnd.ok());

    ByteCursor wide(kBytes);
    EXPECT_EQ(wide.uN(9, ByteOrder::Big), 0u);  // nine bytes are there, but no field is that wide
    EXPECT_FALSE(wide.ok());
    // A width over eight fails like a read past the end and moves the cursor to the end, though
    // all nine bytes are readable.
    EXPECT_EQ(wide.position(), kBytes.size());
}

}  // namespace
}  // namespace norvex

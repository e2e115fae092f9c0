#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace norvex {

// The one set of readers for fields of on-disk and in-file structures. Every parser of the engine,
// the volume library and the wizard reads through these.
//
// Little- and big-endian field readers over on-disk bytes. A field that does not lie wholly inside
// the span reads as 0; callers that must tell the difference check the size first (or use a
// ByteCursor, which remembers it).
inline std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return 0;
    }
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline std::uint8_t readU8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}

inline bool bytesEqual(std::span<const std::uint8_t> bytes, std::size_t offset, const char* text,
                       std::size_t length) {
    return offset <= bytes.size() && bytes.size() - offset >= length &&
           std::memcmp(bytes.data() + offset, text, length) == 0;
}

// Fields of a format whose byte order is told by the file itself (TIFF's "II" and "MM") or fixed
// big-endian. Like the readers above, a field that does not lie wholly inside the span reads as 0.
enum class ByteOrder { Little, Big };

inline std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order) {
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return 0;
    }
    const std::uint16_t a = bytes[offset];
    const std::uint16_t b = bytes[offset + 1];
    return static_cast<std::uint16_t>(order == ByteOrder::Big ? (a << 8) | b : a | (b << 8));
}

inline std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order) {
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return 0;
    }
    const std::uint32_t first = readU16(bytes, offset, order);
    const std::uint32_t second = readU16(bytes, offset + 2, order);
    return order == ByteOrder::Big ? (first << 16) | second : first | (second << 16);
}

inline std::uint64_t readU64(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order) {
    if (offset > bytes.size() || bytes.size() - offset < 8) {
        return 0;
    }
    const std::uint64_t first = readU32(bytes, offset, order);
    const std::uint64_t second = readU32(bytes, offset + 4, order);
    return order == ByteOrder::Big ? (first << 32) | second : first | (second << 32);
}

inline std::uint64_t readLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readU64(bytes, offset, ByteOrder::Little);
}

inline std::uint16_t readBe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readU16(bytes, offset, ByteOrder::Big);
}

inline std::uint32_t readBe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readU32(bytes, offset, ByteOrder::Big);
}

inline std::uint64_t readBe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readU64(bytes, offset, ByteOrder::Big);
}

// Signed fields, two's complement: the unsigned read taken as signed, so a field that does not lie
// wholly inside the span reads as 0 here too.
inline std::int8_t readS8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int8_t>(readU8(bytes, offset));
}

inline std::int16_t readS16(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order) {
    return static_cast<std::int16_t>(readU16(bytes, offset, order));
}

inline std::int32_t readS32(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order) {
    return static_cast<std::int32_t>(readU32(bytes, offset, order));
}

// A field of `width` bytes, 0 to 8, for structures that give the sizes of their own fields (NTFS run
// lists, the item locations of a HEIF photo, the lengths of a large Photoshop document). Width 0
// reads 0. A width over 8, or a field that does not lie wholly inside the span, reads as 0.
inline std::uint64_t readUN(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width,
                            ByteOrder order) {
    if (width > 8 || offset > bytes.size() || bytes.size() - offset < width) {
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t at = order == ByteOrder::Big ? offset + i : offset + width - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

// The same field as a two's-complement number of `width` bytes: the top bit of its most significant
// byte is the sign. Out of range, and for width 0, it reads 0.
inline std::int64_t readSN(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width,
                           ByteOrder order) {
    const std::uint64_t value = readUN(bytes, offset, width, order);
    if (width == 0 || width >= 8) {
        return static_cast<std::int64_t>(value);
    }
    const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

// Checked arithmetic on counts and offsets read from a disk: false (and `out` untouched) when the
// result does not fit.
inline bool checkedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (a > UINT64_MAX - b) {
        return false;
    }
    out = a + b;
    return true;
}

inline bool checkedMul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (a != 0 && b > UINT64_MAX / a) {
        return false;
    }
    out = a * b;
    return true;
}

// Positions and seek distances, which may be negative: false (and `out` untouched) when the sum
// leaves the signed 64-bit range.
inline bool checkedAdd(std::int64_t a, std::int64_t b, std::int64_t& out) {
    if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b)) {
        return false;
    }
    out = a + b;
    return true;
}

// a + b, or the largest value when that overflows.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// a * b, or the largest value when that overflows.
inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = UINT64_MAX;
    checkedMul(a, b, product);
    return product;
}

// A position over a span that reads fields one after the other. A read that would pass the end gives
// 0, leaves the position at the end and makes ok() false from then on, so a parser can read a whole
// structure and check once.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes, std::size_t position = 0)
        : Bytes(bytes),
          Position(position <= bytes.size() ? position : bytes.size()),
          Ok(position <= bytes.size()) {}

    bool ok() const { return Ok; }
    std::size_t position() const { return Position; }
    std::size_t remaining() const { return Bytes.size() - Position; }

    // Moves to an absolute position; past the end fails like a read.
    void seek(std::size_t position) {
        if (position > Bytes.size()) {
            fail();
            return;
        }
        Position = position;
    }
    void skip(std::size_t count) {
        if (count > remaining()) {
            fail();
            return;
        }
        Position += count;
    }
    // The next `count` bytes; an empty span (and a failed cursor) when fewer are left.
    std::span<const std::uint8_t> take(std::size_t count) {
        if (count > remaining()) {
            fail();
            return {};
        }
        const auto part = Bytes.subspan(Position, count);
        Position += count;
        return part;
    }

    std::uint8_t u8() { return field<1>(readU8(Bytes, Position)); }
    std::uint16_t le16() { return field<2>(readLe16(Bytes, Position)); }
    std::uint32_t le32() { return field<4>(readLe32(Bytes, Position)); }
    std::uint64_t le64() { return field<8>(readLe64(Bytes, Position)); }
    std::uint16_t be16() { return field<2>(readBe16(Bytes, Position)); }
    std::uint32_t be32() { return field<4>(readBe32(Bytes, Position)); }
    std::uint64_t be64() { return field<8>(readBe64(Bytes, Position)); }
    std::uint16_t u16(ByteOrder order) { return field<2>(readU16(Bytes, Position, order)); }
    std::uint32_t u32(ByteOrder order) { return field<4>(readU32(Bytes, Position, order)); }
    std::uint64_t u64(ByteOrder order) { return field<8>(readU64(Bytes, Position, order)); }
    // A field of `width` bytes, 0 to 8 (see readUN); width 0 reads 0 and moves nowhere, a width over
    // 8 fails the cursor.
    std::uint64_t uN(std::size_t width, ByteOrder order) {
        if (width > 8 || width > remaining()) {
            fail();
            return 0;
        }
        const std::uint64_t value = readUN(Bytes, Position, width, order);
        Position += width;
        return value;
    }

private:
    template <std::size_t Width, typename T>
    T field(T value) {
        if (Width > remaining()) {
            fail();
            return 0;
        }
        Position += Width;
        return value;
    }
    void fail() {
        Position = Bytes.size();
        Ok = false;
    }

    std::span<const std::uint8_t> Bytes;
    std::size_t Position;
    bool Ok;
};

}  // namespace norvex

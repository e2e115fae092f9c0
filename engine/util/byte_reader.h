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

// a + b, or the largest value when that overflows.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A position over a span that reads fields one after the other. A read that would pass the end gives
// 0, leaves the position at the end and makes ok() false from then on, so a parser can read a whole
// structure and check once.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes, std::size_t position = 0)
        : Bytes(bytes), Position(position <= bytes.size() ? position : bytes.size()), Ok(position <= bytes.size()) {}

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

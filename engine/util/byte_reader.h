#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace norvex {

// Little- and big-endian field readers over on-disk bytes. A field that does not lie wholly inside
// the span reads as 0; callers that must tell the difference check the size first.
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

}  // namespace norvex

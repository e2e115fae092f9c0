/*
 * Maps raw picture formats to extensions, picks a decoder from a stream's leading bytes, and
 * writes a decoded picture as a 32-bit bitmap. Reads go through two helpers. BoundedInput stops at
 * a byte budget and keeps a sticky failure flag. ReadStreamAt fills a buffer exactly from a given
 * offset or fails.
 */
#include "engine/plugins/picture_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace norvex {

namespace {

struct RawFormatRow {
    RawFormat Format;
    const char* Extension;
};

// clang-format off
constexpr std::array<RawFormatRow, 6> kRawFormats = {{
    {RawFormat::Jpeg, "jpg"},
    {RawFormat::Tiff, "tif"},
    {RawFormat::Emf,  "emf"},
    {RawFormat::Wmf,  "wmf"},
    {RawFormat::Gif,  "gif"},
    {RawFormat::Icon, "ico"},
}};
// clang-format on

void putLe16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool writeAll(PictureStream& sink, const void* bytes, std::uint32_t count) {
    std::uint32_t done = 0;
    return sink.Write(bytes, count, &done) == kStreamOk && done == count;
}

}  // namespace

// Linear search of kRawFormats; a format without a row gives nullptr.
const char* ExtensionOfRawFormat(RawFormat format) {
    for (const auto& row : kRawFormats) {
        if (row.Format == format) {
            return row.Extension;
        }
    }
    return nullptr;
}

std::unique_ptr<LoadedPicture> LoadPicture(PictureStream& stream, const DecodeLimits& limits) {
    std::uint8_t magic[6] = {};
    // A stream shorter than six bytes is not recognized; the seek back to 0 lets each loader read
    // from the start.
    if (!ReadStreamAt(stream, 0, magic, sizeof magic) || stream.Seek(0, 0, nullptr) != kStreamOk) {
        return nullptr;
    }
    if (magic[0] == 0xFF && magic[1] == 0xD8) {
        return LoadJpeg(stream, limits);
    }
    if (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0) {
        return LoadTiff(stream, limits);
    }
    if (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0) {
        return LoadGif(stream, limits);
    }
    return nullptr;
}

bool SavePictureAsBitmap(LoadedPicture& picture, PictureStream& sink) {
    if (!picture.DecodeAll()) {
        return false;
    }
    const DecodedPicture& image = picture.picture();
    // Four bytes per pixel, so rows need no padding to a 4-byte boundary.
    const std::uint64_t pixelBytes = std::uint64_t{4} * image.Pixels.size();
    constexpr std::uint32_t kHeaders = 14 + 40;
    // The pixel count must equal Width × Height so every row pointer below stays inside Pixels.
    // Headers plus pixels must also fit the 32-bit file-size field. A 3×2 picture gives 24 pixel
    // bytes and a file size of 78.
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() !=
            static_cast<std::uint64_t>(image.Width) * static_cast<std::uint64_t>(image.Height) ||
        pixelBytes > std::numeric_limits<std::uint32_t>::max() - kHeaders) {
        return false;
    }

    std::array<std::uint8_t, kHeaders> header{};
    header[0] = 'B';
    header[1] = 'M';
    // Offsets 2 and 10 hold the file size and where the pixels start; from 14 on comes the 40-byte
    // info header.
    putLe32(&header[2], static_cast<std::uint32_t>(kHeaders + pixelBytes));
    putLe32(&header[10], kHeaders);
    putLe32(&header[14], 40);
    putLe32(&header[18], static_cast<std::uint32_t>(image.Width));
    putLe32(&header[22], static_cast<std::uint32_t>(image.Height));  // positive: rows bottom-up
    putLe16(&header[26], 1);
    putLe16(&header[28], 32);
    putLe32(&header[34], static_cast<std::uint32_t>(pixelBytes));
    if (!writeAll(sink, header.data(), kHeaders)) {
        return false;
    }

    const auto rowBytes = static_cast<std::uint32_t>(static_cast<std::size_t>(image.Width) * 4);
    // On little-endian machines the vector stays empty and pixel memory is written directly.
    std::vector<std::uint8_t> row(std::endian::native == std::endian::little ? 0 : rowBytes);
    // Rows go out from the last one up, to match the positive height.
    for (int y = image.Height - 1; y >= 0; --y) {
        const std::uint32_t* pixels = image.Pixels.data() + static_cast<std::size_t>(y) * image.Width;
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(pixels);
        if (!row.empty()) {
            // A 32-bit bitmap row is the pixels' little-endian bytes; other machines convert.
            for (int x = 0; x < image.Width; ++x)
                putLe32(&row[static_cast<std::size_t>(x) * 4], pixels[x]);
            bytes = row.data();
        }
        if (!writeAll(sink, bytes, rowBytes)) {
            return false;
        }
    }
    return true;
}

std::size_t BoundedInput::read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t delivered = 0;
    while (!Failed && delivered < count && Offset < Budget) {
        std::uint64_t want = std::min<std::uint64_t>(
            {count - delivered, Budget - Offset, std::numeric_limits<std::uint32_t>::max()});
        std::uint32_t got = 0;
        if (Stream.Read(out + delivered, static_cast<std::uint32_t>(want), &got) != kStreamOk) {
            Failed = true;
            break;
        }
        // A read of zero bytes means the stream has ended; what was delivered so far is returned.
        if (got == 0) {
            break;
        }
        // Clamped so a stream that claims more than was asked cannot push Offset or delivered past
        // their limits.
        got = static_cast<std::uint32_t>(std::min<std::uint64_t>(got, want));
        delivered += got;
        Offset += got;
    }
    return delivered;
}

void BoundedInput::skip(std::uint64_t count) {
    // Clamped to the budget: at Offset 90 with Budget 100, skipping 50 lands at 100. Once Offset
    // is past the budget, a nonzero skip stays at Offset.
    std::uint64_t target =
        count > Budget - std::min(Offset, Budget) ? std::max(Offset, Budget) : Offset + count;
    if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        Stream.Seek(static_cast<std::int64_t>(target), 0, nullptr) != kStreamOk) {
        Failed = true;
        return;
    }
    Offset = target;
}

bool ReadStreamAt(PictureStream& stream, std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        stream.Seek(static_cast<std::int64_t>(offset), 0, nullptr) != kStreamOk) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        std::uint32_t want = static_cast<std::uint32_t>(
            std::min<std::size_t>(count - done, std::numeric_limits<std::uint32_t>::max()));
        std::uint32_t got = 0;
        // A zero-byte read counts as failure, so a stream that ends early gives false instead of
        // looping forever.
        if (stream.Read(out + done, want, &got) != kStreamOk || got == 0 || got > want) {
            return false;
        }
        done += got;
    }
    return true;
}

}  // namespace norvex

// TIFF through libtiff, reading the stream through client procedures. libtiff reports problems to
// handlers installed per file; ours count the errors and print nothing.

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <set>
#include <vector>

#include "engine/plugins/picture_decoder.h"

namespace norvex {

namespace {

constexpr std::size_t kMaxDirectories = 256;
constexpr std::size_t kMaxPendingDirectories = 4096;
constexpr std::uint64_t kMinDecoderAllocation = 16u << 20;

// Bytes per value of each field type; 0 for types that readers skip.
// clang-format off
constexpr std::array<std::uint8_t, 14> kTypeSizes = {
    0,
    1,  // BYTE
    1,  // ASCII
    2,  // SHORT
    4,  // LONG
    8,  // RATIONAL
    1,  // SBYTE
    1,  // UNDEFINED
    2,  // SSHORT
    4,  // SLONG
    8,  // SRATIONAL
    4,  // FLOAT
    8,  // DOUBLE
    4,  // IFD
};
// clang-format on

struct TiffClient {
    PictureStream* stream;
    std::uint64_t size;  // what the stream says it holds; nothing after it is read
    std::uint64_t position;
    int errors;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* client = static_cast<TiffClient*>(handle);
    if (count <= 0 || client->position >= client->size) {
        return 0;
    }
    std::uint64_t want =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), client->size - client->position);
    if (client->position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        client->stream->Seek(static_cast<std::int64_t>(client->position), 0, nullptr) != kStreamOk) {
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < want) {
        auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(want - done, 1u << 30));
        std::uint32_t got = 0;
        if (client->stream->Read(out + done, chunk, &got) != kStreamOk || got == 0) {
            break;
        }
        done += std::min(got, chunk);
    }
    client->position += done;
    return static_cast<tmsize_t>(done);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* client = static_cast<TiffClient*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? client->position : whence == SEEK_END ? client->size : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        return static_cast<toff_t>(-1);
    }
    // Offsets are unsigned here; a move back arrives wrapped, and the sum wraps back the same way.
    std::uint64_t target = base + offset;
    if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<toff_t>(-1);
    }
    client->position = target;
    return target;
}

int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t handle) {
    return static_cast<TiffClient*>(handle)->size;
}
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

int countError(TIFF*, void* userData, const char*, const char*, va_list) {
    ++static_cast<TiffClient*>(userData)->errors;
    return 1;  // handled: nothing reaches the process-wide handlers
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

std::uint32_t argbFromAbgr(std::uint32_t abgr) {
    return (TIFFGetA(abgr) << 24) | (TIFFGetR(abgr) << 16) | (TIFFGetG(abgr) << 8) | TIFFGetB(abgr);
}

class TiffPicture final : public LoadedPicture {
public:
    TiffPicture(PictureStream& stream, const DecodeLimits& limits)
        : LoadedPicture(RawFormat::Tiff), Client{&stream, 0, 0, 0}, Limits(limits) {}

    ~TiffPicture() override {
        if (Tiff != nullptr) {
            TIFFClose(Tiff);
        }
    }

    bool Load() {
        StreamStat stat;
        if (Client.stream->Stat(&stat) != kStreamOk) {
            return false;
        }
        Client.size = stat.Size;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            return false;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, countError, &Client);
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &Client);
        const std::uint64_t allocation = std::max(kMinDecoderAllocation, Limits.MaxPixels * 4);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                         allocation, std::numeric_limits<tmsize_t>::max())));
        // "m": no memory mapping, every byte comes through readProc.
        Tiff = TIFFClientOpenExt("picture", "rm", &Client, readProc, writeProc, seekProc, closeProc, sizeProc,
                                 mapProc, unmapProc, options);
        TIFFOpenOptionsFree(options);
        if (Tiff == nullptr || Client.errors != 0) {
            return false;
        }
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (TIFFGetField(Tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(Tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
            return false;
        }
        const std::uint64_t pixels = std::uint64_t{width} * height;
        if (pixels == 0 || pixels > Limits.MaxPixels ||
            width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
            height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
            return false;
        }
        char message[1024] = {};
        return TIFFRGBAImageOK(Tiff, message) == 1 && Client.errors == 0;
    }

    bool DecodeAll() override {
        // Measured first: a directory or strip outside the stream means damage, and the check is cheap
        // next to allocating the picture.
        std::optional<std::uint64_t> end = TiffLayoutEnd(*Client.stream, Client.size);
        if (!end) {
            return false;
        }
        TIFFRGBAImage image{};
        char message[1024] = {};
        if (TIFFRGBAImageBegin(&image, Tiff, 1, message) != 1) {
            return false;
        }
        image.req_orientation = ORIENTATION_TOPLEFT;
        const std::uint32_t width = image.width;
        const std::uint32_t height = image.height;
        bool ok = std::uint64_t{width} * height != 0 && std::uint64_t{width} * height <= Limits.MaxPixels;
        if (ok) {
            Decoded.Pixels.assign(std::size_t{width} * height, 0);
            ok = TIFFRGBAImageGet(&image, Decoded.Pixels.data(), width, height) == 1;
        }
        TIFFRGBAImageEnd(&image);
        if (!ok || Client.errors != 0) {
            Decoded.Pixels.clear();
            return false;
        }
        for (auto& pixel : Decoded.Pixels)
            pixel = argbFromAbgr(pixel);
        Decoded.Width = static_cast<int>(width);
        Decoded.Height = static_cast<int>(height);
        End = *end;
        return true;
    }

private:
    TiffClient Client;
    DecodeLimits Limits;
    TIFF* Tiff = nullptr;
};

// The directory walk reads the raw structure itself: libtiff does not tell where a directory's
// values or its sub-directories lie.
class TiffLayout {
public:
    // Directories may share value blocks; reading more than twice the file means a crafted loop of them.
    TiffLayout(PictureStream& stream, std::uint64_t size)
        : Stream(stream), Size(size), ReadBudget(2 * size + 65536) {}

    std::optional<std::uint64_t> measure() {
        std::uint8_t header[8];
        if (Size < 8 || !ReadStreamAt(Stream, 0, header, sizeof header)) {
            return std::nullopt;
        }
        if (header[0] == 'I' && header[1] == 'I') {
            BigEndian = false;
        } else if (header[0] == 'M' && header[1] == 'M') {
            BigEndian = true;
        } else {
            return std::nullopt;
        }
        if (u16(header + 2) != 42) {
            return std::nullopt;
        }
        End = 8;
        Pending.push_back(u32(header + 4));
        while (!Pending.empty()) {
            std::uint32_t offset = Pending.back();
            Pending.pop_back();
            if (offset == 0 || !Visited.insert(offset).second) {
                continue;  // the end of a chain, or a loop back to a directory already measured
            }
            if (Visited.size() > kMaxDirectories || Pending.size() > kMaxPendingDirectories ||
                !directory(offset)) {
                return std::nullopt;
            }
        }
        return End;
    }

private:
    static std::uint64_t typeSize(std::uint16_t type) {
        return type < kTypeSizes.size() ? kTypeSizes[type] : 0;
    }

    std::uint16_t u16(const std::uint8_t* p) const {
        return BigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                         : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t u32(const std::uint8_t* p) const {
        return BigEndian ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                               (std::uint32_t{p[2]} << 8) | p[3]
                         : std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                               (std::uint32_t{p[3]} << 24);
    }

    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) {
        if (count > ReadBudget) {
            return false;
        }
        ReadBudget -= count;
        return ReadStreamAt(Stream, offset, buffer, count);
    }

    // Marks [offset, offset + length) as part of the file; false when it passes the stream's size.
    bool cover(std::uint64_t offset, std::uint64_t length) {
        if (offset > Size || length > Size - offset) {
            return false;
        }
        End = std::max(End, offset + length);
        return true;
    }

    // The entry's values as unsigned numbers, for the SHORT, LONG and IFD types only.
    bool values(const std::uint8_t* entry, std::vector<std::uint32_t>& out) {
        out.clear();
        const std::uint16_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        if (type != 3 && type != 4 && type != 13) {
            return true;
        }
        const std::uint64_t width = typeSize(type);
        const std::uint64_t bytes = width * count;
        std::vector<std::uint8_t> raw;
        if (bytes <= 4) {
            raw.assign(entry + 8, entry + 8 + bytes);
        } else {
            // cover() already checked the block against the size.
            raw.resize(static_cast<std::size_t>(bytes));
            if (!readAt(u32(entry + 8), raw.data(), raw.size())) {
                return false;
            }
        }
        out.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* p = raw.data() + i * width;
            out.push_back(width == 2 ? u16(p) : u32(p));
        }
        return true;
    }

    bool directory(std::uint32_t offset) {
        std::uint8_t countBytes[2];
        if (!cover(offset, 2) || !readAt(offset, countBytes, 2)) {
            return false;
        }
        const std::uint16_t entries = u16(countBytes);
        const std::uint64_t length = 2 + std::uint64_t{12} * entries + 4;
        if (!cover(offset, length)) {
            return false;
        }
        std::vector<std::uint8_t> table(static_cast<std::size_t>(length - 2));
        if (!readAt(std::uint64_t{offset} + 2, table.data(), table.size())) {
            return false;
        }

        std::vector<std::uint32_t> offsets, counts, list;
        std::uint64_t jpegOffset = 0, jpegLength = 0;
        bool hasJpegOffset = false, hasJpegLength = false;
        for (std::uint16_t i = 0; i < entries; ++i) {
            const std::uint8_t* entry = &table[std::size_t{12} * i];
            const std::uint16_t tag = u16(entry);
            const std::uint64_t bytes = typeSize(u16(entry + 2)) * std::uint64_t{u32(entry + 4)};
            if (bytes > 4 && !cover(u32(entry + 8), bytes)) {
                return false;
            }
            switch (tag) {
                case TIFFTAG_STRIPOFFSETS:
                case TIFFTAG_TILEOFFSETS:
                    if (!values(entry, offsets))
                        return false;
                    break;
                case TIFFTAG_STRIPBYTECOUNTS:
                case TIFFTAG_TILEBYTECOUNTS:
                    if (!values(entry, counts))
                        return false;
                    break;
                case TIFFTAG_JPEGIFOFFSET:
                case TIFFTAG_JPEGIFBYTECOUNT:
                    if (!values(entry, list))
                        return false;
                    if (!list.empty()) {
                        (tag == TIFFTAG_JPEGIFOFFSET ? jpegOffset : jpegLength) = list[0];
                        (tag == TIFFTAG_JPEGIFOFFSET ? hasJpegOffset : hasJpegLength) = true;
                    }
                    break;
                case TIFFTAG_SUBIFD:
                case TIFFTAG_EXIFIFD:
                case TIFFTAG_GPSIFD:
                case TIFFTAG_INTEROPERABILITYIFD:
                    if (!values(entry, list))
                        return false;
                    Pending.insert(Pending.end(), list.begin(), list.end());
                    break;
                default:
                    break;
            }
        }
        // Without the byte count of every strip or tile the picture's end cannot be told.
        if (offsets.size() != counts.size()) {
            return false;
        }
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (!cover(offsets[i], counts[i])) {
                return false;
            }
        }
        if (hasJpegOffset && hasJpegLength && !cover(jpegOffset, jpegLength)) {
            return false;
        }
        Pending.push_back(u32(&table[table.size() - 4]));
        return true;
    }

    PictureStream& Stream;
    std::uint64_t Size;
    std::uint64_t ReadBudget;
    bool BigEndian = false;
    std::uint64_t End = 0;
    std::vector<std::uint32_t> Pending;
    std::set<std::uint32_t> Visited;
};

}  // namespace

std::optional<std::uint64_t> TiffLayoutEnd(PictureStream& stream, std::uint64_t size) {
    return TiffLayout(stream, size).measure();
}

std::unique_ptr<LoadedPicture> LoadTiff(PictureStream& stream, const DecodeLimits& limits) {
    auto picture = std::make_unique<TiffPicture>(stream, limits);
    if (!picture->Load()) {
        return nullptr;
    }
    return picture;
}

}  // namespace norvex

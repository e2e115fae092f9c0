#include "engine/io/picture_info_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr int kMaxSegments = 20;
constexpr int kMaxFillBytes = 7;  // this many 0xFF bytes in a row are not padding but garbage
constexpr std::size_t kMaxDirectories = 64;
constexpr std::size_t kCommentEnd = 1000;  // a comment segment is read up to offset 999
constexpr std::size_t kUserCommentChars = 199;
constexpr std::uint64_t kEntrySize = 12;

// Bytes per component of the TIFF formats 1..12.
constexpr std::uint8_t kFormatSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

enum Format : std::uint16_t {
    kByte = 1,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
};

bool isFrameMarker(std::uint8_t marker) {
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool readExact(Stream& stream, void* buffer, std::uint32_t count) {
    std::int32_t done = 0;
    return stream.Read(buffer, count, done) && done >= 0 && static_cast<std::uint32_t>(done) == count;
}

// Numbers from the file can be anything, NaN and infinities included; converting those to int is
// undefined behaviour, so they are clamped first.
std::int64_t toInt64(double value) {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(value, -kLimit, kLimit));
}

std::int32_t toInt32(double value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        toInt64(value), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

float toFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// Inches per unit of a TIFF resolution unit, or `keep` for a unit that names none.
float inchesPerUnit(double unit, float keep) {
    switch (toInt32(unit)) {
        case 1:  // no unit: taken as inches
        case 2:
            return 1.0f;
        case 3:
            return static_cast<float>(1.0 / 2.54);
        case 4:
            return static_cast<float>(1.0 / 25.4);
        case 5:
            return static_cast<float>(1.0 / 25400.0);
        default:
            return keep;
    }
}

// Copies at most `maxChars` bytes of `text`, up to its first zero byte, and zero-fills the rest of
// the field.
template <std::size_t N>
void copyText(char (&field)[N], std::span<const std::uint8_t> text, std::size_t maxChars) {
    static_assert(N > 0);
    std::size_t limit = std::min({maxChars, N - 1, text.size()});
    std::size_t n = 0;
    while (n < limit && text[n] != 0) {
        field[n] = static_cast<char>(text[n]);
        ++n;
    }
    std::memset(field + n, 0, N - n);
}

}  // namespace

PictureInfoReader::PictureInfoReader(PictureInfo* block) : Block(block != nullptr ? block : &Own) {}

bool PictureInfoReader::ReadPictureInfo(Stream& stream) {
    std::uint8_t start[2] = {};
    if (!readExact(stream, start, 2) || start[0] != 0xFF || start[1] != 0xD8) {
        return false;
    }
    bool commentRead = false;
    // Cameras write the EXIF segment before the frame header. Once it has been read the walk goes on
    // only to learn the picture's size; whatever happens after that, the EXIF data stands.
    bool exifRead = false;
    for (int segmentIndex = 0; segmentIndex < kMaxSegments; ++segmentIndex) {
        std::uint8_t marker = 0xFF;
        for (int fill = 0;; ++fill) {
            if (fill == kMaxFillBytes) {
                return exifRead;
            }
            if (!readExact(stream, &marker, 1)) {
                return exifRead;
            }
            if (marker != 0xFF) {
                break;
            }
        }
        std::uint8_t lengthBytes[2] = {};
        if (!readExact(stream, lengthBytes, 2)) {
            return exifRead;
        }
        std::uint32_t length = readBe16(lengthBytes, 0);
        if (length < 2) {
            return exifRead;
        }
        if (marker == 0xDA) {  // start of scan: no headers after it
            return true;
        }
        if (marker == 0xD9) {
            return exifRead;
        }
        bool wanted =
            isFrameMarker(marker) || (!exifRead && (marker == 0xE1 || (marker == 0xFE && !commentRead)));
        if (!wanted) {
            if (stream.Seek(std::int64_t{length} - 2, 1) < 0) {
                return exifRead;
            }
            continue;
        }
        // The segment as the file has it, length bytes included: the offsets below count them.
        std::vector<std::uint8_t> segment(length);
        segment[0] = lengthBytes[0];
        segment[1] = lengthBytes[1];
        if (!readExact(stream, segment.data() + 2, length - 2)) {
            return exifRead;
        }
        std::span<const std::uint8_t> bytes(segment);
        if (isFrameMarker(marker)) {
            Block->Height = readBe16(bytes, 3);
            Block->Width = readBe16(bytes, 5);
            Block->IsColor = readU8(bytes, 7) == 3 ? 1 : 0;
            return true;
        }
        if (marker == 0xE1) {
            std::span<const std::uint8_t> data = bytes.subspan(2);
            if (bytesEqual(data, 0, "Exif", 4)) {
                Block->IsExif = readExif(data) ? 1 : 0;
                exifRead = true;
            }
            continue;  // XMP and other APP1 users are passed over
        }
        storeComment(bytes);
        commentRead = true;
    }
    return exifRead;
}

void PictureInfoReader::storeComment(std::span<const std::uint8_t> segment) {
    char* out = Block->Comments;
    std::size_t n = 0;
    std::size_t end = std::min(segment.size(), kCommentEnd);
    for (std::size_t i = 2; i < end; ++i) {
        std::uint8_t c = segment[i];
        if (c == '\r' && i + 1 < segment.size() && segment[i + 1] == '\n') {
            continue;
        }
        if (c == '\r' || (c < 32 && c != '\t' && c != '\n')) {
            c = '?';
        }
        out[n++] = static_cast<char>(c);
    }
    std::memset(out + n, 0, sizeof(Block->Comments) - n);
}

// The first component of a numeric value; 0 for text and undefined bytes, and for a component that
// does not lie wholly inside `value`.
double PictureInfoReader::readNumber(std::span<const std::uint8_t> value, std::uint16_t format) const {
    if (format >= std::size(kFormatSize) || value.size() < kFormatSize[format]) {
        return 0;
    }
    switch (format) {
        case kByte:
            return readU8(value, 0);
        case kSByte:
            return readS8(value, 0);
        case kShort:
            return readU16(value, 0, Order);
        case kSShort:
            return readS16(value, 0, Order);
        case kLong:
            return readU32(value, 0, Order);
        case kSLong:
            return readS32(value, 0, Order);
        case kRational:
        case kSRational: {
            // Both halves signed, whichever the format says.
            const std::int32_t numerator = readS32(value, 0, Order);
            const std::int32_t denominator = readS32(value, 4, Order);
            return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator;
        }
        case kFloat: {
            std::uint32_t raw = readU32(value, 0, Order);
            float f = 0;
            std::memcpy(&f, &raw, sizeof(f));
            return f;
        }
        case kDouble: {
            std::uint64_t raw = readU64(value, 0, Order);
            double d = 0;
            std::memcpy(&d, &raw, sizeof(d));
            return d;
        }
        default:
            return 0;
    }
}

bool PictureInfoReader::readExif(std::span<const std::uint8_t> data) {
    Block->FlashUsed = 0;
    std::memset(Block->Comments, 0, sizeof(Block->Comments));
    ExifImageWidth = 0;
    Directories.clear();

    if (!bytesEqual(data, 0, "Exif\0\0", 6)) {
        return false;
    }
    if (bytesEqual(data, 6, "II", 2)) {
        Order = ByteOrder::Little;
    } else if (bytesEqual(data, 6, "MM", 2)) {
        Order = ByteOrder::Big;
    } else {
        return false;
    }
    if (data.size() < 14 || readU16(data, 8, Order) != 42) {
        return false;
    }
    std::uint32_t firstOffset = readU32(data, 10, Order);
    if (firstOffset < 8 || firstOffset > 16) {
        return false;
    }
    // The first directory is taken to follow the header directly, whatever the offset within that
    // small range says.
    if (!readDirectory(data.subspan(6), 8)) {
        return false;
    }
    if (Block->FocalPlaneXRes != 0) {
        Block->CCDWidth =
            toFloat(static_cast<double>(ExifImageWidth) * Block->FocalPlaneUnits / Block->FocalPlaneXRes);
    }
    return true;
}

bool PictureInfoReader::readDirectory(std::span<const std::uint8_t> tiff, std::uint64_t offset) {
    // Directory links can form loops; one seen before, or one past the cap, ends its branch quietly.
    if (Directories.size() >= kMaxDirectories || !Directories.insert(offset).second) {
        return true;
    }
    const std::uint64_t size = tiff.size();
    if (offset > size || size - offset < 2) {
        return false;
    }
    // Every offset read from below lies inside the segment, so it fits a size_t.
    std::uint64_t count = readU16(tiff, static_cast<std::size_t>(offset), Order);
    std::uint64_t entriesEnd = offset + 2 + count * kEntrySize;
    if (entriesEnd > size) {
        return false;
    }

    bool haveThumbOffset = false;
    bool haveThumbLength = false;
    std::int64_t thumbOffset = 0;
    std::int64_t thumbLength = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto entry = static_cast<std::size_t>(offset + 2 + i * kEntrySize);
        std::uint16_t tag = readU16(tiff, entry, Order);
        std::uint16_t format = readU16(tiff, entry + 2, Order);
        std::uint32_t components = readU32(tiff, entry + 4, Order);
        if (format < 1 || format > 12) {
            return false;
        }
        std::uint64_t byteCount = std::uint64_t{components} * kFormatSize[format];
        std::span<const std::uint8_t> value;
        if (byteCount <= 4) {
            value = tiff.subspan(entry + 8, static_cast<std::size_t>(byteCount));
        } else {
            std::uint64_t valueOffset = readU32(tiff, entry + 8, Order);
            if (valueOffset > size || size - valueOffset < byteCount) {
                return false;
            }
            value = tiff.subspan(static_cast<std::size_t>(valueOffset), static_cast<std::size_t>(byteCount));
        }

        switch (tag) {
            case 0x8769:    // EXIF sub-directory
            case 0xA005: {  // interoperability sub-directory
                if (value.size() < 4) {
                    return false;
                }
                std::uint64_t sub = readU32(value, 0, Order);
                if (sub > size || !readDirectory(tiff, sub)) {
                    return false;
                }
                break;
            }
            case 0x0201:
                thumbOffset = toInt64(readNumber(value, format));
                haveThumbOffset = true;
                break;
            case 0x0202:
                thumbLength = toInt64(readNumber(value, format));
                haveThumbLength = true;
                break;
            default:
                readEntry(tag, format, value);
                break;
        }
    }

    // A directory that ends flush with the segment has no room for the link: taken as no link.
    std::uint64_t next =
        size - entriesEnd >= 4 ? readU32(tiff, static_cast<std::size_t>(entriesEnd), Order) : 0;
    if (next != 0 && (next > size || !readDirectory(tiff, next))) {
        return false;
    }

    if (haveThumbOffset && haveThumbLength && thumbOffset >= 0 && thumbLength >= 0 &&
        static_cast<std::uint64_t>(thumbOffset) <= size &&
        static_cast<std::uint64_t>(thumbLength) <= size - static_cast<std::uint64_t>(thumbOffset)) {
        auto from = tiff.begin() + static_cast<std::ptrdiff_t>(thumbOffset);
        Thumbnail.assign(from, from + static_cast<std::ptrdiff_t>(thumbLength));
        Block->ThumbnailPointer = Thumbnail.data();
        Block->ThumbnailSize = static_cast<std::uint32_t>(thumbLength);
    }
    return true;
}

void PictureInfoReader::readEntry(std::uint16_t tag, std::uint16_t format,
                                  std::span<const std::uint8_t> value) {
    PictureInfo& b = *Block;
    switch (tag) {
        case 0x9000:
            copyText(b.Version, value, 4);
            return;
        case 0x010F:
            copyText(b.CameraMake, value, 31);
            return;
        case 0x0110:
            copyText(b.CameraModel, value, 39);
            return;
        case 0x9003:
            copyText(b.DateTime, value, 19);
            return;
        case 0x9286: {
            // Trailing blanks end the text; an "ASCII" character-code prefix is skipped.
            std::vector<std::uint8_t> comment(value.begin(), value.end());
            for (std::size_t i = comment.size(); i > 0 && comment[i - 1] == ' '; --i) {
                comment[i - 1] = 0;
            }
            std::span<const std::uint8_t> from(comment);
            if (bytesEqual(from, 0, "ASCII", 5)) {
                std::size_t start = 5;
                while (start < 10 && start < from.size() && (from[start] == 0 || from[start] == ' ')) {
                    ++start;
                }
                if (start == 10 || start >= from.size()) {
                    return;
                }
                from = from.subspan(start);
            }
            copyText(b.Comments, from, kUserCommentChars);
            return;
        }
        default:
            break;
    }

    double v = readNumber(value, format);
    switch (tag) {
        case 0x0112: {
            std::int32_t orientation = toInt32(v);
            b.Orientation = orientation >= 1 && orientation <= 8 ? orientation : 0;
            break;
        }
        case 0x9209:
            b.FlashUsed = (toInt32(v) & 7) != 0 ? 1 : 0;
            break;
        case 0x920A:
            b.FocalLength = toFloat(v);
            break;
        case 0x829A:
            b.ExposureTime = toFloat(v);
            break;
        case 0x9201:  // shutter speed in APEX units, when no exposure time came first
            if (b.ExposureTime == 0) {
                b.ExposureTime = toFloat(1.0 / std::exp2(v));
            }
            break;
        case 0x829D:
            b.ApertureFNumber = toFloat(v);
            break;
        case 0x9202:  // aperture and maximum aperture in APEX units, when no f-number came first
        case 0x9205:
            if (b.ApertureFNumber == 0) {
                b.ApertureFNumber = toFloat(std::exp2(v / 2));
            }
            break;
        case 0x9206:
            b.Distance = toFloat(v);
            break;
        case 0x9204:
            b.ExposureBias = toFloat(v);
            break;
        case 0x9208:
            b.WhiteBalance = toInt32(v);
            break;
        case 0x9207:
            b.MeteringMode = toInt32(v);
            break;
        case 0x8822:
            b.ExposureProgram = toInt32(v);
            break;
        case 0x8827: {
            // Some cameras write a gain step rather than the speed.
            std::int64_t iso = toInt32(v);
            if (iso < 50) {
                iso *= 200;
            }
            b.ISOequivalent = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                iso, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
            break;
        }
        case 0x9102:
            b.CompressionLevel = toInt32(v);
            break;
        case 0xA20E:
            b.FocalPlaneXRes = toFloat(v);
            break;
        case 0xA20F:
            b.FocalPlaneYRes = toFloat(v);
            break;
        case 0xA210:
            b.FocalPlaneUnits = inchesPerUnit(v, b.FocalPlaneUnits);
            break;
        case 0x011A:
            b.XResolution = toFloat(v);
            break;
        case 0x011B:
            b.YResolution = toFloat(v);
            break;
        case 0x0128:
            b.ResolutionUnit = inchesPerUnit(v, b.ResolutionUnit);
            break;
        case 0x9203:
            b.Brightness = toFloat(v);
            break;
        case 0xA002:
        case 0xA003:
            ExifImageWidth = std::max(ExifImageWidth, toInt32(v));
            break;
        default:
            break;
    }
}

}  // namespace norvex

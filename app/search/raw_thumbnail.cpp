#include "app/search/raw_thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/search/picture_loader.h"
#include "engine/util/byte_reader.h"

namespace quorvel {

namespace {

struct HandleCloser {
    void operator()(libraw_data_t* handle) const { libraw_close(handle); }
};
using RawHandle = std::unique_ptr<libraw_data_t, HandleCloser>;

// LibRaw tells of damaged data on standard error; restored copies from a damaged card give plenty
// of that, and the answer here is just "no thumbnail".
void ignoreDataError(void*, const char*, const int) {}

RawHandle newHandle() {
    RawHandle handle(libraw_init(0));
    if (handle)
        libraw_set_dataerror_handler(handle.get(), ignoreDataError, nullptr);
    return handle;
}

QImage decodeJpeg(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QImage image = reader.read();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

QImage decodeBitmap(const QByteArray& bytes, int width, int height, int colors) {
    if (width <= 0 || height <= 0 || (colors != 1 && colors != 3))
        return {};
    const qsizetype pixels = qsizetype(width) * height;
    if (bytes.size() < pixels * colors)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const auto* sample = reinterpret_cast<const uchar*>(bytes.constData());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, sample += colors)
            line[x] =
                colors == 3 ? qRgb(sample[0], sample[1], sample[2]) : qRgb(sample[0], sample[0], sample[0]);
    }
    return image;
}

// LibRaw's orientation code: bit 2 swaps the axes, bit 0 and bit 1 mirror them. As the EXIF
// orientation (1 to 8) it stands for, so that one table turns the picture.
int exifOrientationOfFlip(int flip) {
    static constexpr int kExif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kExif[flip] : 1;
}

QImage turnedUpright(const QImage& image, int exifOrientation) {
    switch (exifOrientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.mirrored(true, true);
        case 4:
            return image.mirrored(false, true);
        case 5:
            return image.mirrored(true, false).transformed(QTransform().rotate(270));
        case 6:
            return image.transformed(QTransform().rotate(90));
        case 7:
            return image.mirrored(true, false).transformed(QTransform().rotate(90));
        case 8:
            return image.transformed(QTransform().rotate(270));
        default:
            return image;
    }
}

QImage upright(const QImage& image, int exifOrientation) {
    const QImage turned = turnedUpright(image, exifOrientation);
    return turned.format() == QImage::Format_ARGB32 ? turned : turned.convertToFormat(QImage::Format_ARGB32);
}

// What LibRaw makes of a file: its thumbnail as stored, the orientation and the camera data.
struct LibRawReading {
    QImage Thumbnail;
    int Flip = 0;
    RawCameraData Camera;
};

RawCameraData cameraOf(const libraw_data_t& data) {
    RawCameraData camera;
    camera.Model = QString::fromUtf8(data.idata.model).trimmed();
    camera.ExposureTime = data.other.shutter;
    camera.FNumber = data.other.aperture;
    camera.FocalLength = data.other.focal_len;
    if (data.other.timestamp > 0)
        camera.DateTime = QDateTime::fromSecsSinceEpoch(data.other.timestamp)
                              .toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return camera;
}

template <class Open>
LibRawReading readWithLibRaw(Open open) {
    LibRawReading reading;
    try {
        const RawHandle handle = newHandle();
        if (!handle || open(handle.get()) != LIBRAW_SUCCESS)
            return reading;
        reading.Flip = handle->sizes.flip;
        reading.Camera = cameraOf(*handle);
        reading.Thumbnail = UnpackRawThumbnail(handle.get());
    } catch (...) {
        reading.Thumbnail = QImage();
    }
    return reading;
}

LibRawReading libRawOfFile(const QString& path) {
    // The file name in the system's encoding: the wide-character open exists only on Windows.
    const QByteArray name = QFile::encodeName(path);
    return readWithLibRaw(
        [&name](libraw_data_t* handle) { return libraw_open_file(handle, name.constData()); });
}

LibRawReading libRawOfBytes(const QByteArray& data) {
    if (data.isEmpty())
        return {};
    // LibRaw only reads from the buffer, its parameter is just not declared const.
    return readWithLibRaw([&data](libraw_data_t* handle) {
        return libraw_open_buffer(handle, const_cast<char*>(data.constData()),
                                  static_cast<size_t>(data.size()));
    });
}

// --- the file's own layout, for what LibRaw does not give --------------------------------------------

using Bytes = std::span<const std::uint8_t>;
using norvex::ByteOrder;

constexpr std::size_t kMaxDirectories = 64;
constexpr std::size_t kMaxPending = 256;
constexpr std::uint32_t kMaxEntries = 1024;
constexpr std::uint32_t kMaxStrips = 4096;
constexpr std::uint32_t kMaxSubDirectories = 16;
constexpr int kMaxJpegSegments = 512;
constexpr std::size_t kMaxText = 64;
// A bitmap preview is copied and decoded whole: its size is bounded before anything is allocated.
constexpr std::uint32_t kMaxPreviewSide = 16384;
constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t{48} << 20;
// Previews tried, largest first, before the file is given up.
constexpr std::size_t kMaxDecodeTries = 6;
// A file that cannot be mapped is read whole only up to this size.
constexpr qint64 kMaxReadWhole = qint64{256} << 20;

// The first frame of a JPEG, and its EXIF block when an APP1 segment before the frame holds one.
struct JpegHead {
    int Width = 0;
    int Height = 0;
    bool Lossless = false;  // a raw's sensor data, not a picture to look at
    Bytes Exif;             // from its TIFF header on
};

std::optional<JpegHead> readJpegHead(Bytes jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::nullopt;
    JpegHead head;
    std::size_t at = 2;
    for (int segment = 0; segment < kMaxJpegSegments && jpeg.size() - at >= 4; ++segment) {
        if (jpeg[at] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;  // the image ends or its scan starts before any frame
        const std::size_t length = norvex::readBe16(jpeg, at + 2);
        if (length < 2 || length > jpeg.size() - at - 2)
            return std::nullopt;
        const Bytes body = jpeg.subspan(at + 4, length - 2);
        if (marker == 0xE1 && head.Exif.empty() && norvex::bytesEqual(body, 0, "Exif\0\0", 6))
            head.Exif = body.subspan(6);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (body.size() < 5)
                return std::nullopt;
            head.Height = norvex::readBe16(body, 1);
            head.Width = norvex::readBe16(body, 3);
            head.Lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
            return head;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// A preview the file holds: a whole JPEG, or the strips of an uncompressed bitmap.
struct Candidate {
    Bytes Jpeg;
    std::vector<Bytes> Strips;
    int Width = 0;
    int Height = 0;
    int Colors = 0;  // of a bitmap
    std::uint64_t Area() const { return std::uint64_t(Width) * std::uint64_t(Height); }
};

std::uint64_t typeSize(std::uint16_t type) {
    switch (type) {
        case 1:  // BYTE
        case 2:  // ASCII
        case 6:  // SBYTE
        case 7:  // UNDEFINED
            return 1;
        case 3:  // SHORT
        case 8:  // SSHORT
            return 2;
        case 4:   // LONG
        case 9:   // SLONG
        case 11:  // FLOAT
        case 13:  // IFD
            return 4;
        case 5:   // RATIONAL
        case 10:  // SRATIONAL
        case 12:  // DOUBLE
            return 8;
        default:
            return 0;
    }
}

// What one directory says about the image it holds.
struct Directory {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t Bits = 0;  // of the first sample
    std::uint32_t Compression = 0;
    std::uint32_t Photometric = 0;
    std::uint32_t Samples = 1;
    std::vector<std::uint32_t> StripOffsets;
    std::vector<std::uint32_t> StripCounts;
    std::uint32_t JpegOffset = 0;
    std::uint32_t JpegLength = 0;
};

enum class DirectoryKind { Main, Sub, Exif };

// The directories of one TIFF structure (a raw file, or the EXIF block of a RAF's JPEG). Offsets count
// from the structure's first byte; whatever lies outside it is passed over, so a file whose sensor
// data is cut short still gives the directories and previews before the cut.
class TiffLayout {
public:
    TiffLayout(Bytes tiff, RawLayoutFindings& findings, std::vector<Candidate>& candidates)
        : tiff_(tiff), findings_(findings), candidates_(candidates) {}

    bool Walk() {
        if (norvex::bytesEqual(tiff_, 0, "II", 2))
            order_ = ByteOrder::Little;
        else if (norvex::bytesEqual(tiff_, 0, "MM", 2))
            order_ = ByteOrder::Big;
        else
            return false;
        // 42, and the numbers Olympus ("RO", "RS") and Panasonic ("U") put there instead.
        const std::uint16_t magic = u16(2);
        if (tiff_.size() < 8 || (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55))
            return false;
        std::vector<std::pair<std::uint32_t, DirectoryKind>> pending{{u32(4), DirectoryKind::Main}};
        std::set<std::uint32_t> visited;
        bool first = true;
        while (!pending.empty() && visited.size() < kMaxDirectories) {
            const auto [offset, kind] = pending.back();
            pending.pop_back();
            // The end of a chain, a directory outside the structure, or a loop back to one already read.
            if (offset == 0 || offset >= tiff_.size() || !visited.insert(offset).second)
                continue;
            directory(offset, kind, first, pending);
            first = false;
        }
        if (findings_.Camera.DateTime.isEmpty())
            findings_.Camera.DateTime = dateTime_;
        return true;
    }

private:
    std::uint16_t u16(std::size_t at) const { return norvex::readU16(tiff_, at, order_); }
    std::uint32_t u32(std::size_t at) const { return norvex::readU32(tiff_, at, order_); }

    struct Entry {
        std::uint16_t Tag = 0;
        std::uint16_t Type = 0;
        std::uint32_t Count = 0;
        Bytes Value;  // empty when it lies outside the structure
    };

    Entry entryAt(std::size_t at) const {
        Entry entry;
        entry.Tag = u16(at);
        entry.Type = u16(at + 2);
        entry.Count = u32(at + 4);
        const std::uint64_t size = typeSize(entry.Type) * entry.Count;
        if (size <= 4) {
            entry.Value = tiff_.subspan(at + 8, static_cast<std::size_t>(size));
        } else {
            const std::uint64_t offset = u32(at + 8);
            if (offset <= tiff_.size() && size <= tiff_.size() - offset)
                entry.Value = tiff_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
        }
        return entry;
    }

    // The entry's unsigned values (SHORT, LONG, IFD), at most `limit`; none when it has more.
    std::vector<std::uint32_t> numbers(const Entry& entry, std::uint32_t limit) const {
        std::vector<std::uint32_t> out;
        const std::uint64_t width = typeSize(entry.Type);
        const bool unsignedType = entry.Type == 3 || entry.Type == 4 || entry.Type == 13;
        if (!unsignedType || entry.Count > limit || entry.Value.size() != width * entry.Count)
            return out;
        out.reserve(entry.Count);
        for (std::size_t i = 0; i < entry.Count; ++i)
            out.push_back(width == 2 ? norvex::readU16(entry.Value, i * 2, order_)
                                     : norvex::readU32(entry.Value, i * 4, order_));
        return out;
    }

    std::uint32_t number(const Entry& entry) const {
        const std::vector<std::uint32_t> values = numbers(entry, kMaxStrips);
        return values.empty() ? 0 : values.front();
    }

    float rational(const Entry& entry) const {
        if ((entry.Type != 5 && entry.Type != 10) || entry.Value.size() < 8)
            return 0;
        const std::uint32_t numerator = norvex::readU32(entry.Value, 0, order_);
        const std::uint32_t denominator = norvex::readU32(entry.Value, 4, order_);
        if (denominator == 0)
            return 0;
        const double value = entry.Type == 10
                                 ? double(std::int32_t(numerator)) / double(std::int32_t(denominator))
                                 : double(numerator) / double(denominator);
        return value > 0 ? float(value) : 0;
    }

    // An ASCII value without its trailing NULs and spaces; long values are cut.
    static QString text(const Entry& entry) {
        if (entry.Type != 2)
            return {};
        const Bytes value = entry.Value.first(std::min(entry.Value.size(), kMaxText));
        std::size_t length = 0;
        while (length < value.size() && value[length] != 0)
            ++length;
        return QString::fromUtf8(reinterpret_cast<const char*>(value.data()), qsizetype(length)).trimmed();
    }

    void directory(std::uint32_t offset, DirectoryKind kind, bool first,
                   std::vector<std::pair<std::uint32_t, DirectoryKind>>& pending) {
        const std::size_t count = std::min<std::uint32_t>(u16(offset), kMaxEntries);
        const std::size_t table = std::size_t{offset} + 2;
        Directory d;
        RawCameraData& camera = findings_.Camera;
        auto push = [&pending](std::uint32_t child, DirectoryKind childKind) {
            if (pending.size() < kMaxPending)
                pending.emplace_back(child, childKind);
        };
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = table + 12 * i;
            // A table cut short keeps the entries before the cut.
            if (at > tiff_.size() || tiff_.size() - at < 12)
                break;
            const Entry entry = entryAt(at);
            switch (entry.Tag) {
                case 0x0100:
                    d.Width = number(entry);
                    break;
                case 0x0101:
                    d.Height = number(entry);
                    break;
                case 0x0102:
                    d.Bits = entry.Value.size() >= 2 && entry.Type == 3
                                 ? norvex::readU16(entry.Value, 0, order_)
                                 : number(entry);
                    break;
                case 0x0103:
                    d.Compression = number(entry);
                    break;
                case 0x0106:
                    d.Photometric = number(entry);
                    break;
                case 0x0115:
                    d.Samples = number(entry);
                    break;
                case 0x0111:
                    d.StripOffsets = numbers(entry, kMaxStrips);
                    break;
                case 0x0117:
                    d.StripCounts = numbers(entry, kMaxStrips);
                    break;
                case 0x0201:
                    d.JpegOffset = number(entry);
                    break;
                case 0x0202:
                    d.JpegLength = number(entry);
                    break;
                case 0x0112:
                    if (first && number(entry) >= 1 && number(entry) <= 8)
                        findings_.Orientation = int(number(entry));
                    break;
                case 0x0110:
                    if (kind == DirectoryKind::Main && camera.Model.isEmpty())
                        camera.Model = text(entry);
                    break;
                case 0x0132:
                    if (kind == DirectoryKind::Main && dateTime_.isEmpty())
                        dateTime_ = text(entry);
                    break;
                case 0x9003:
                    if (camera.DateTime.isEmpty())
                        camera.DateTime = text(entry);
                    break;
                case 0x829A:
                    if (kind == DirectoryKind::Exif && !(camera.ExposureTime > 0))
                        camera.ExposureTime = rational(entry);
                    break;
                case 0x829D:
                    if (kind == DirectoryKind::Exif && !(camera.FNumber > 0))
                        camera.FNumber = rational(entry);
                    break;
                case 0x920A:
                    if (kind == DirectoryKind::Exif && !(camera.FocalLength > 0))
                        camera.FocalLength = rational(entry);
                    break;
                case 0x014A:
                    for (const std::uint32_t child : numbers(entry, kMaxSubDirectories))
                        push(child, DirectoryKind::Sub);
                    break;
                case 0x8769:
                    push(number(entry), DirectoryKind::Exif);
                    break;
                default:
                    break;
            }
        }
        if (kind != DirectoryKind::Exif)
            previewsOf(d);
        // The next directory of the chain; the maker's EXIF directory has none worth following.
        const std::size_t next = table + 12 * count;
        if (kind != DirectoryKind::Exif && next <= tiff_.size() && tiff_.size() - next >= 4)
            push(u32(next), kind);
    }

    std::optional<Bytes> block(std::uint64_t offset, std::uint64_t length) const {
        if (length == 0 || offset > tiff_.size() || length > tiff_.size() - offset)
            return std::nullopt;
        return tiff_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

    void previewsOf(const Directory& d) {
        if (d.JpegOffset != 0)
            if (const std::optional<Bytes> jpeg = block(d.JpegOffset, d.JpegLength))
                AddJpeg(*jpeg, candidates_);
        if (d.StripOffsets.empty() || d.StripOffsets.size() != d.StripCounts.size())
            return;
        // A JPEG-compressed directory whose one strip is a whole JPEG (lossless sensor data is told
        // apart by its frame).
        if ((d.Compression == 6 || d.Compression == 7) && d.StripOffsets.size() == 1) {
            if (const std::optional<Bytes> jpeg = block(d.StripOffsets[0], d.StripCounts[0]))
                AddJpeg(*jpeg, candidates_);
            return;
        }
        const bool rgb = d.Photometric == 2 && d.Samples == 3;
        const bool grey = (d.Photometric == 0 || d.Photometric == 1) && d.Samples == 1;
        if (d.Compression != 1 || d.Bits != 8 || !(rgb || grey) || d.Width == 0 || d.Height == 0 ||
            d.Width > kMaxPreviewSide || d.Height > kMaxPreviewSide ||
            std::uint64_t{d.Width} * d.Height > kMaxBitmapPixels)
            return;
        Candidate bitmap;
        bitmap.Width = int(d.Width);
        bitmap.Height = int(d.Height);
        bitmap.Colors = int(d.Samples);
        std::uint64_t have = 0;
        const std::uint64_t need = bitmap.Area() * d.Samples;
        for (std::size_t i = 0; i < d.StripOffsets.size() && have < need; ++i) {
            const std::optional<Bytes> strip = block(d.StripOffsets[i], d.StripCounts[i]);
            if (!strip)
                return;  // pixels past the end of the file: cut short
            bitmap.Strips.push_back(*strip);
            have += strip->size();
        }
        if (have >= need)
            candidates_.push_back(std::move(bitmap));
    }

public:
    static void AddJpeg(Bytes jpeg, std::vector<Candidate>& candidates) {
        const std::optional<JpegHead> head = readJpegHead(jpeg);
        if (!head || head->Lossless || head->Width <= 0 || head->Height <= 0)
            return;
        Candidate candidate;
        candidate.Jpeg = jpeg;
        candidate.Width = head->Width;
        candidate.Height = head->Height;
        candidates.push_back(candidate);
    }

private:
    Bytes tiff_;
    RawLayoutFindings& findings_;
    std::vector<Candidate>& candidates_;
    ByteOrder order_ = ByteOrder::Little;
    QString dateTime_;
};

// A RAF: a header of its own naming the embedded JPEG, whose EXIF holds the camera data and the
// orientation. False when the file is not one.
bool readRaf(Bytes file, RawLayoutFindings& findings, std::vector<Candidate>& candidates) {
    if (!norvex::bytesEqual(file, 0, "FUJIFILMCCD-RAW ", 16))
        return false;
    const std::uint64_t offset = norvex::readBe32(file, 84);
    const std::uint64_t length = norvex::readBe32(file, 88);
    if (length == 0 || offset > file.size() || length > file.size() - offset)
        return true;
    const Bytes jpeg = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    TiffLayout::AddJpeg(jpeg, candidates);
    if (const std::optional<JpegHead> head = readJpegHead(jpeg); head && !head->Exif.empty())
        TiffLayout(head->Exif, findings, candidates).Walk();
    return true;
}

QImage decodeCandidate(const Candidate& candidate) {
    if (!candidate.Jpeg.empty())
        return decodeJpeg(QByteArray::fromRawData(reinterpret_cast<const char*>(candidate.Jpeg.data()),
                                                  static_cast<qsizetype>(candidate.Jpeg.size())));
    QByteArray pixels;
    const qsizetype need = qsizetype(candidate.Area()) * candidate.Colors;
    pixels.reserve(need);
    for (const Bytes strip : candidate.Strips)
        pixels.append(reinterpret_cast<const char*>(strip.data()),
                      std::min<qsizetype>(qsizetype(strip.size()), need - pixels.size()));
    return decodeBitmap(pixels, candidate.Width, candidate.Height, candidate.Colors);
}

RawLayoutFindings readLayout(Bytes file, bool decodePreview) {
    RawLayoutFindings findings;
    std::vector<Candidate> candidates;
    if (!readRaf(file, findings, candidates))
        TiffLayout(file, findings, candidates).Walk();
    if (!decodePreview)
        return findings;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.Area() > b.Area(); });
    for (std::size_t i = 0; i < candidates.size() && i < kMaxDecodeTries; ++i) {
        findings.Preview = decodeCandidate(candidates[i]);
        if (!findings.Preview.isNull())
            break;
    }
    return findings;
}

// A file's bytes, mapped where the system can, else read whole up to a bound.
class FileBytes {
public:
    explicit FileBytes(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::ReadOnly))
            return;
        const qint64 size = file_.size();
        if (size <= 0)
            return;
        if (const uchar* mapped = file_.map(0, size)) {
            bytes_ = Bytes(mapped, static_cast<std::size_t>(size));
        } else if (size <= kMaxReadWhole) {
            copy_ = file_.readAll();
            bytes_ = Bytes(reinterpret_cast<const std::uint8_t*>(copy_.constData()),
                           static_cast<std::size_t>(copy_.size()));
        }
    }
    Bytes bytes() const { return bytes_; }

private:
    QFile file_;
    QByteArray copy_;
    Bytes bytes_;
};

Bytes bytesOf(const QByteArray& data) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                 static_cast<std::size_t>(data.size()));
}

// The thumbnail LibRaw unpacked, else the largest preview the file's directories name.
QImage thumbnailOf(const LibRawReading& reading, const RawLayoutFindings& findings, bool turned) {
    if (!reading.Thumbnail.isNull())
        return turned ? upright(reading.Thumbnail, exifOrientationOfFlip(reading.Flip)) : reading.Thumbnail;
    if (findings.Preview.isNull())
        return {};
    return turned ? upright(findings.Preview, findings.Orientation) : findings.Preview;
}

}  // namespace

QImage UnpackRawThumbnail(libraw_data_t* handle) {
    if (!handle || libraw_unpack_thumb(handle) != LIBRAW_SUCCESS)
        return {};
    const libraw_thumbnail_t& thumbnail = handle->thumbnail;
    if (!thumbnail.thumb || thumbnail.tlength == 0)
        return {};
    const QByteArray bytes(thumbnail.thumb, static_cast<qsizetype>(thumbnail.tlength));
    switch (thumbnail.tformat) {
        case LIBRAW_THUMBNAIL_JPEG:
            return decodeJpeg(bytes);
        case LIBRAW_THUMBNAIL_BITMAP:
            return decodeBitmap(bytes, thumbnail.twidth, thumbnail.theight, thumbnail.tcolors);
        default:
            return {};
    }
}

RawLayoutFindings ReadRawLayout(std::span<const std::uint8_t> file) {
    try {
        return readLayout(file, true);
    } catch (...) {
        return {};
    }
}

QImage RawThumbnailOfFile(const QString& path, bool turned) {
    try {
        const LibRawReading reading = libRawOfFile(path);
        if (!reading.Thumbnail.isNull())
            return thumbnailOf(reading, {}, turned);
        const FileBytes file(path);
        return thumbnailOf(reading, readLayout(file.bytes(), true), turned);
    } catch (...) {
        return {};
    }
}

QImage RawThumbnailOfBytes(const QByteArray& data, bool turned) {
    try {
        const LibRawReading reading = libRawOfBytes(data);
        return thumbnailOf(reading, readLayout(bytesOf(data), reading.Thumbnail.isNull()), turned);
    } catch (...) {
        return {};
    }
}

RawPreview RawPreviewOfFile(const QString& path) {
    RawPreview preview;
    try {
        const LibRawReading reading = libRawOfFile(path);
        const FileBytes file(path);
        const RawLayoutFindings findings = readLayout(file.bytes(), reading.Thumbnail.isNull());
        preview.Picture = thumbnailOf(reading, findings, true);
        // The file's own EXIF words the camera data as the camera wrote them; LibRaw's serve the
        // formats whose EXIF lies elsewhere.
        preview.Camera = findings.Camera.IsEmpty() ? reading.Camera : findings.Camera;
    } catch (...) {
        preview = RawPreview();
    }
    return preview;
}

void LoadRawThumbnail(const QString& path, QImage* picture) {
    try {
        const QImage thumbnail = RawThumbnailOfFile(path, true);
        if (picture && !thumbnail.isNull())
            *picture = thumbnail;
    } catch (...) {
    }
}

}  // namespace quorvel

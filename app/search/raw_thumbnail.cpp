#include "app/search/raw_thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <memory>

#include "app/search/picture_loader.h"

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

QImage thumbnailOf(libraw_data_t* handle, bool upright) {
    QImage picture = UnpackRawThumbnail(handle);
    if (upright && !picture.isNull())
        picture = turnedUpright(picture, exifOrientationOfFlip(handle->sizes.flip));
    return picture;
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

QImage RawThumbnailOfFile(const QString& path, bool upright) {
    try {
        const RawHandle handle = newHandle();
        // The file name in the system's encoding: the wide-character open exists only on Windows.
        if (!handle || libraw_open_file(handle.get(), QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
            return {};
        return thumbnailOf(handle.get(), upright);
    } catch (...) {
        return {};
    }
}

QImage RawThumbnailOfBytes(const QByteArray& data, bool upright) {
    try {
        const RawHandle handle = newHandle();
        // LibRaw only reads from the buffer, its parameter is just not declared const.
        if (!handle || data.isEmpty() ||
            libraw_open_buffer(handle.get(), const_cast<char*>(data.constData()),
                               static_cast<size_t>(data.size())) != LIBRAW_SUCCESS)
            return {};
        return thumbnailOf(handle.get(), upright);
    } catch (...) {
        return {};
    }
}

void LoadRawThumbnail(const QString& path, QImage* picture) {
    try {
        const QImage thumbnail = RawThumbnailOfFile(path, false);
        if (picture && !thumbnail.isNull())
            *picture = thumbnail;
    } catch (...) {
    }
}

}  // namespace quorvel

#pragma once

// Small picture files built byte by byte for the picture loader's tests: JPEG with an EXIF
// orientation, four-colour GIF, PSD and PSB documents, and DNG files with their thumbnails.

#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>
#include <algorithm>
#include <initializer_list>

namespace quorvel::test {

inline QByteArray encoded(const QImage& image, const char* format, int quality = 95) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qWarning() << "cannot write" << format << writer.errorString();
    return bytes;
}

inline QByteArray be16(quint16 v) {
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}
inline QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
inline QByteArray be64(quint64 v) {
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Qt writes no GIF, so the four-colour pictures are written here: LZW with a clear code before every
// pixel, so that no table entry is ever made and the codes stay 3 bits wide.
inline QByteArray gifOf(const QImage& image, const QList<QRgb>& palette) {
    auto le16 = [](int v) { return QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8)); };
    QByteArray out("GIF89a");
    out += le16(image.width()) + le16(image.height());
    out += char(0x81);           // a global colour table of 4 entries
    out += QByteArray(2, '\0');  // background colour index, pixel ratio
    for (QRgb c : palette)
        out += QByteArray(1, char(qRed(c))) + char(qGreen(c)) + char(qBlue(c));
    out += char(0x2c) + le16(0) + le16(0) + le16(image.width()) + le16(image.height()) + char(0);
    out += char(2);  // LZW minimum code size: clear is 4, end is 5
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            codes += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            put(4);
            put(int(palette.indexOf(image.pixel(x, y) | 0xff000000u)));
        }
    put(5);
    if (count > 0)
        codes += char(bits & 0xff);
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        out += char(block.size()) + block;
    }
    out += char(0);
    out += char(0x3b);
    return out;
}

// --- JPEG with an EXIF orientation -----------------------------------------------------------------

// An APP1 segment holding "Exif\0\0" and a big-endian TIFF whose first directory has the one
// Orientation tag, put right after the JPEG's start-of-image marker.
inline QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation) {
    QByteArray tiff;
    tiff += QByteArray("MM\0*", 4);       // big-endian TIFF, magic 42
    tiff += be32(8);                      // first directory right after the header
    tiff += be16(1);                      // one entry
    tiff += be16(0x0112);                 // Orientation
    tiff += be16(3);                      // SHORT
    tiff += be32(1);                      // one value
    tiff += be16(orientation) + be16(0);  // the value, left-justified in the 4-byte field
    tiff += be32(0);                      // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const QByteArray segment = QByteArray("\xff\xe1", 2) + be16(quint16(payload.size() + 2)) + payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// --- PSD documents ----------------------------------------------------------------------------------

struct Psd {
    int Width = 0;
    int Height = 0;
    quint16 Mode = 3;  // 1 grey, 2 indexed, 3 RGB
    int Depth = 8;
    bool Large = false;  // the PSB variant: 8-byte section lengths, 4-byte row counts
    // The layer section's count: none at all when 0, one layer record either way. Negative says the
    // merged picture has transparency.
    int LayerCount = 0;
    QList<QByteArray> Planes;  // one per channel: rows from the top, big-endian samples
    QByteArray Palette;        // indexed: 256 reds, 256 greens, 256 blues
};

inline QByteArray packBits(const QByteArray& row) {
    QByteArray out;
    int i = 0;
    const int n = int(row.size());
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out.append(char(1 - run));
            out.append(row[i]);
            i += run;
            continue;
        }
        const int start = i;
        int length = 0;
        while (i < n && length < 128 && !(i + 1 < n && row[i + 1] == row[i])) {
            ++i;
            ++length;
        }
        out.append(char(length - 1));
        out.append(row.mid(start, length));
    }
    return out;
}

inline QByteArray sectionLength(const Psd& p, quint64 length) {
    return p.Large ? be64(length) : be32(quint32(length));
}

inline QByteArray buildPsd(const Psd& p, quint16 compression) {
    QByteArray out;
    out += "8BPS";
    out += be16(p.Large ? 2 : 1);           // version
    out += QByteArray(6, '\0');             // reserved
    out += be16(quint16(p.Planes.size()));  // channels
    out += be32(quint32(p.Height));
    out += be32(quint32(p.Width));
    out += be16(quint16(p.Depth));
    out += be16(p.Mode);
    out += be32(quint32(p.Palette.size())) + p.Palette;  // colour mode data
    // Image resources: one empty resource, to be skipped.
    const QByteArray resource = QByteArray("8BIM") + be16(0x0400) + QByteArray(2, '\0') + be32(0);
    out += be32(quint32(resource.size())) + resource;
    if (p.LayerCount != 0) {
        // One layer without channels.
        QByteArray record;
        record += QByteArray(16, '\0');         // top, left, bottom, right
        record += be16(0);                      // no channels
        record += QByteArray("8BIMnorm");       // blend mode signature and key
        record += QByteArray("\xff\0\0\0", 4);  // opacity, clipping, flags, filler
        record += be32(12);                     // extra data length
        record += be32(0) + be32(0);            // no mask, no blending ranges
        record += QByteArray("\0\0\0\0", 4);    // empty name padded to 4
        const QByteArray layerInfo = be16(quint16(p.LayerCount)) + record;
        const QByteArray section = sectionLength(p, quint64(layerInfo.size())) + layerInfo + be32(0);
        out += sectionLength(p, quint64(section.size())) + section;
    } else {
        out += sectionLength(p, 0);
    }
    out += be16(compression);
    const int rowBytes = p.Width * p.Depth / 8;
    if (compression == 0) {
        for (const QByteArray& plane : p.Planes)
            out += plane;
        return out;
    }
    QByteArray counts;
    QByteArray rows;
    for (const QByteArray& plane : p.Planes) {
        for (int y = 0; y < p.Height; ++y) {
            const QByteArray packed = packBits(plane.mid(y * rowBytes, rowBytes));
            counts += p.Large ? be32(quint32(packed.size())) : be16(quint16(packed.size()));
            rows += packed;
        }
    }
    return out + counts + rows;
}

// A sample with long runs on the left (a run longer than one packet) and changing values on the right.
inline quint8 sampleAt(int channel, int x, int y) {
    return x < 150 ? quint8(40 * channel + 10 * y + 5) : quint8((x * 7 + y * 13 + channel * 29) & 0xff);
}

inline Psd samplePsd(quint16 mode, int channels, int depth, int width = 300, int height = 4) {
    Psd p;
    p.Width = width;
    p.Height = height;
    p.Mode = mode;
    p.Depth = depth;
    for (int c = 0; c < channels; ++c) {
        QByteArray plane;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                plane.append(char(sampleAt(c, x, y)));
                if (depth == 16)
                    plane.append(char(0x5a));  // the low byte, which an 8-bit screen drops
            }
        p.Planes << plane;
    }
    if (mode == 2) {
        for (int i = 0; i < 768; ++i)
            p.Palette.append(char((i * 37 + 11) & 0xff));
    }
    return p;
}

inline QRgb expectedPixel(const Psd& p, int x, int y) {
    auto s = [&](int c) { return int(sampleAt(c, x, y)); };
    const bool alpha = p.LayerCount < 0;
    switch (p.Mode) {
        case 1:
            return qRgba(s(0), s(0), s(0), alpha ? s(1) : 255);
        case 2: {
            const auto* pal = reinterpret_cast<const uchar*>(p.Palette.constData());
            return qRgba(pal[s(0)], pal[256 + s(0)], pal[512 + s(0)], 255);
        }
        default:
            return qRgba(s(0), s(1), s(2), alpha ? s(3) : 255);
    }
}

// --- DNG files ---------------------------------------------------------------------------------------

// Little-endian TIFF built from the leaves up: pixel data and sub-directories are written first, so
// that every offset is known when the directory pointing to it is written.
struct TiffEntry {
    quint16 Tag;
    quint16 Type;
    quint32 Count;
    QByteArray Data;
};

inline QByteArray le16s(std::initializer_list<quint16> values) {
    QByteArray b;
    for (quint16 v : values) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    }
    return b;
}
inline QByteArray le32s(std::initializer_list<quint32> values) {
    QByteArray b;
    for (quint32 v : values) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    }
    return b;
}
inline TiffEntry shorts(quint16 tag, std::initializer_list<quint16> v) {
    return {tag, 3, quint32(v.size()), le16s(v)};
}
inline TiffEntry longs(quint16 tag, std::initializer_list<quint32> v) {
    return {tag, 4, quint32(v.size()), le32s(v)};
}
inline TiffEntry bytes(quint16 tag, std::initializer_list<quint8> v) {
    QByteArray b;
    for (quint8 x : v)
        b.append(char(x));
    return {tag, 1, quint32(v.size()), b};
}
inline TiffEntry ascii(quint16 tag, const char* text) {
    QByteArray b(text);
    b.append('\0');
    return {tag, 2, quint32(b.size()), b};
}

class TiffBuilder {
public:
    quint32 blob(const QByteArray& data) {
        if (Out.size() % 2)
            Out.append('\0');
        const auto offset = quint32(Out.size());
        Out += data;
        return offset;
    }
    quint32 directory(QList<TiffEntry> entries) {
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.Tag < b.Tag; });
        QList<quint32> outside;
        for (const TiffEntry& e : entries)
            outside << (e.Data.size() > 4 ? blob(e.Data) : 0);
        if (Out.size() % 2)
            Out.append('\0');
        const auto offset = quint32(Out.size());
        Out += le16s({quint16(entries.size())});
        for (int i = 0; i < entries.size(); ++i) {
            const TiffEntry& e = entries[i];
            Out += le16s({e.Tag, e.Type}) + le32s({e.Count});
            QByteArray value = e.Data.size() > 4 ? le32s({outside[i]}) : e.Data;
            value.resize(4, '\0');
            Out += value;
        }
        Out += le32s({0});
        return offset;
    }
    QByteArray finish(quint32 firstDirectory) {
        qToLittleEndian(firstDirectory, Out.data() + 4);
        return Out;
    }

private:
    QByteArray Out = QByteArray("II*\0\0\0\0\0", 8);
};

enum class DngThumbnail { Rgb, Grey, Jpeg, None };

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;
// LibRaw takes no raw picture smaller than 22 pixels a side.
constexpr int kRawSide = 32;

// The thumbnail's quadrants: red, green on the top; blue, white below.
inline QRgb quadrantColour(int x, int y, int width, int height) {
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!bottom)
        return right ? qRgb(20, 200, 40) : qRgb(220, 30, 25);
    return right ? qRgb(250, 250, 250) : qRgb(30, 40, 210);
}

inline QImage quadrants(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, quadrantColour(x, y, width, height));
    return image;
}

inline int greyOf(int x, int y) {
    return (x * 3 + y) & 0xff;
}

// One picture in one strip: ImageWidth, ImageLength, BitsPerSample (one per sample), Compression,
// PhotometricInterpretation, StripOffsets, SamplesPerPixel, RowsPerStrip, StripByteCounts and
// PlanarConfiguration (1: samples of a pixel together).
inline QList<TiffEntry> stripPicture(quint32 width, quint32 height, quint16 bits, quint16 samples,
                                     quint16 compression, quint16 photometric, quint32 offset,
                                     quint32 length) {
    QByteArray bitsPerSample;
    for (int i = 0; i < samples; ++i)
        bitsPerSample += le16s({bits});
    return {longs(256, {width}),
            longs(257, {height}),
            {258, 3, samples, bitsPerSample},
            shorts(259, {compression}),
            shorts(262, {photometric}),
            longs(273, {offset}),
            shorts(277, {samples}),
            longs(278, {height}),
            longs(279, {length}),
            shorts(284, {1})};
}

// IFD0: the thumbnail (NewSubfileType 1) with the DNG tags; its SubIFD: a 16-bit CFA raw picture.
// Without a thumbnail, IFD0 is the raw picture itself.
inline QByteArray buildDng(DngThumbnail kind, quint16 orientation = 1) {
    TiffBuilder tiff;
    QByteArray raw;
    for (int i = 0; i < kRawSide * kRawSide; ++i)
        raw += le16s({quint16(0x0800 + (i % 64))});
    const quint32 rawOffset = tiff.blob(raw);
    // Photometric 32803: a colour filter array, its 2 × 2 pattern red, green, green, blue.
    QList<TiffEntry> rawEntries =
        stripPicture(kRawSide, kRawSide, 16, 1, 1, 32803, rawOffset, quint32(raw.size()));
    rawEntries << longs(254, {0})              // NewSubfileType: the main picture
               << shorts(33421, {2, 2})        // CFARepeatPatternDim
               << bytes(33422, {0, 1, 1, 2});  // CFAPattern
    const QList<TiffEntry> dngTags{
        ascii(271, "Quorvel"),                // Make
        ascii(272, "Test Camera"),            // Model
        shorts(274, {orientation}),           // Orientation
        bytes(50706, {1, 4, 0, 0}),           // DNGVersion
        bytes(50707, {1, 1, 0, 0}),           // DNGBackwardVersion
        ascii(50708, "Quorvel Test Camera"),  // UniqueCameraModel
    };
    if (kind == DngThumbnail::None)
        return tiff.finish(tiff.directory(rawEntries + dngTags));

    const quint32 subIfd = tiff.directory(rawEntries);
    QList<TiffEntry> ifd0;
    if (kind == DngThumbnail::Jpeg) {
        // Compression 7 (JPEG), photometric 6 (YCbCr): the strip is a whole JPEG file.
        const QByteArray jpeg = encoded(quadrants(96, 64), "jpeg", 95);
        ifd0 = stripPicture(96, 64, 8, 3, 7, 6, tiff.blob(jpeg), quint32(jpeg.size()));
    } else {
        // Uncompressed 8-bit samples, photometric 2 (RGB) or 1 (grey, black is zero).
        const bool rgb = kind == DngThumbnail::Rgb;
        QByteArray pixels;
        for (int y = 0; y < kThumbHeight; ++y)
            for (int x = 0; x < kThumbWidth; ++x) {
                if (rgb) {
                    const QRgb c = quadrantColour(x, y, kThumbWidth, kThumbHeight);
                    pixels += char(qRed(c));
                    pixels += char(qGreen(c));
                    pixels += char(qBlue(c));
                } else {
                    pixels += char(greyOf(x, y));
                }
            }
        ifd0 = stripPicture(kThumbWidth, kThumbHeight, 8, rgb ? 3 : 1, 1, rgb ? 2 : 1, tiff.blob(pixels),
                            quint32(pixels.size()));
    }
    ifd0 << longs(254, {1})        // NewSubfileType: a reduced-resolution picture
         << longs(330, {subIfd});  // SubIFDs
    return tiff.finish(tiff.directory(ifd0 + dngTags));
}

}  // namespace quorvel::test

// The picture loader: whole pictures for the preview (error texts, alpha, EXIF orientation, PSD
// documents), camera-raw thumbnails over LibRaw from DNG files (picture_fixtures.h builds them), the
// previews of raws cut short (tests/fixtures/raw/previews) and of crafted directories, and the grid's
// reduced pictures, also from several threads at once.
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <thread>

#include "app/search/picture_loader.h"
#include "app/search/psd_composite.h"
#include "app/search/raw_thumbnail.h"
#include "picture_fixtures.h"
#include "system_support.h"

using namespace quorvel;
using namespace quorvel::test;

using Mutation = std::function<void(QByteArray&)>;
// Registers the std::function type with Qt's meta-type system, which QTest::addColumn and QFETCH
// need before a data column can carry a Mutation.
Q_DECLARE_METATYPE(Mutation)

namespace {

// A failed QVERIFY or QCOMPARE here returns only from this helper, so the calling test goes on
// with the failure already recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Each channel's absolute difference must stay within its tolerance, and alpha has its own
// tolerance, 0 by default, so alpha must match exactly unless a caller widens it. With tolerance
// 24, argb(255,200,30,30) and argb(255,210,20,40) are near, but argb(254,200,30,30) is not.
bool near(QRgb a, QRgb b, int tolerance = 24, int alphaTolerance = 0) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= alphaTolerance;
}

// Puts alpha first, matching the "argb" label. Failure messages use it, and pngKeepsItsAlpha
// compares these strings so that a mismatch prints all four channels of both sides.
QString rgbText(QRgb c) {
    return QStringLiteral("argb(%1,%2,%3,%4)").arg(qAlpha(c)).arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The thresholds are loose so that JPEG blur and scaling still count as red: red above 150, green
// and blue both below 90.
bool reddish(QRgb c) {
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
}

// The span views the array's storage without copying, so the array must outlive it. A temporary
// such as whole.left(length) lives to the end of the full expression, which covers the
// ReadRawLayout call it is passed to.
std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// A 3 × 2 picture in a colour no loaded picture shares. A test hands it in as the target and
// compares it with a fresh sentinel afterwards, to tell an untouched target from a replaced or
// emptied one.
QImage sentinel() {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 4));
    return image;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows its namesake
// reads with QFETCH. initTestCase runs first and unpacks the raw pictures that damagedRawPreviews,
// rawCutAnywhere and rafHeaderPastTheEnd later open. Every test writes into the one temporary
// directory, which lives for the whole run.
class PictureLoaderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void errorTexts_data();
    void errorTexts();
    void commonFormats_data();
    void commonFormats();
    void pngKeepsItsAlpha();
    void jpegTurnedUprightByExif();
    void psdComposite_data();
    void psdComposite();
    void psdDamaged_data();
    void psdDamaged();
    void psdCutAnywhereIsRefused();
    void psdPictureLimit();
    void rawThumbnail_data();
    void rawThumbnail();
    void rawWithoutThumbnailLeavesPicture_data();
    void rawWithoutThumbnailLeavesPicture();
    void thumbnailWithinBound();
    void thumbnailOfTurnedJpeg();
    void thumbnailOfRawIsUpright();
    void damagedRawPreviews_data();
    void damagedRawPreviews();
    void rawCutAnywhere();
    void craftedRawDirectories_data();
    void craftedRawDirectories();
    void rafHeaderPastTheEnd();
    void thumbnailOfPsd();
    void thumbnailFailures_data();
    void thumbnailFailures();
    void thumbnailFromBytes();
    void thumbnailsOnSeveralThreads();

private:
    // Joins a bare file name to the shared temporary directory, so rows that choose distinct names
    // never overwrite one another.
    QString path(const QString& name) const { return Dir.filePath(name); }
    // Removed with everything in it when the test object is destroyed. Until then, files written
    // by one test are still there for later ones.
    QTemporaryDir Dir;
};

void PictureLoaderTest::initTestCase() {
    QVERIFY(Dir.isValid());
    for (const char* name : {"nikon_cut.nef", "canon_cut.cr2", "nikon_bitmap.nef", "fujifilm_cut.raf"})
        unpack(Dir.path(), QStringLiteral(QUORVEL_FIXTURES_DIR "/raw/previews/") + QLatin1String(name) +
                               QStringLiteral(".xz"));
}

// A null content writes no file at all. targetKept says whether the sentinel must come back
// untouched or emptied to 0 × 0.
void PictureLoaderTest::errorTexts_data() {
    QTest::addColumn<bool>("nilTarget");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("targetKept");

    // With a nil target, the only thing that can be checked is the returned text, whatever the
    // file holds.
    QTest::newRow("nil target") << true << "picture.png" << QByteArray()
                                << "Bitmap32 for LoadPictureToBitmap32 is nil" << true;
    // A missing file leaves the target untouched, while every row whose file exists but cannot be
    // read expects it emptied.
    QTest::newRow("missing file") << false << "nothing-here.jpg" << QByteArray() << "File not found" << true;
    QTest::newRow("text file") << false << "notes.jpg" << QByteArray("just some words, no picture\n")
                               << "Invalid image format" << false;
    // QByteArray("") is empty but not null, so a zero-byte file is written here, unlike the null
    // rows that write nothing.
    QTest::newRow("empty file") << false << "empty.png" << QByteArray("") << "Invalid image format" << false;
    QTest::newRow("png signature only")
        << false << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << "Invalid image format" << false;
    QTest::newRow("metafile") << false << "drawing.wmf" << QByteArray("\xd7\xcd\xc6\x9a\0\0", 6)
                              << "Invalid image format" << false;
}

void PictureLoaderTest::errorTexts() {
    QFETCH(bool, nilTarget);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QFETCH(bool, targetKept);

    const QString file = path(name);
    // Only rows with non-null content create a file. A null row then points at a name no earlier
    // row wrote.
    if (!content.isNull())
        writeFile(file, content);
    // There is no picture to inspect, so the test ends once the text matches.
    if (nilTarget) {
        QCOMPARE(LoadPictureToBitmap32(nullptr, file), expected);
        return;
    }
    QImage target = sentinel();
    QCOMPARE(LoadPictureToBitmap32(&target, file), expected);
    // Equality with a fresh sentinel means size, format and every pixel are unchanged. Otherwise
    // the loader must have reset the target to an empty picture.
    if (targetKept) {
        QCOMPARE(target, sentinel());
    } else {
        QCOMPARE(target.width(), 0);
        QCOMPARE(target.height(), 0);
    }
}

// Lossless formats must give back the exact colours. JPEG gets 24 levels per channel.
void PictureLoaderTest::commonFormats_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("png") << QByteArray("png") << "a.png" << 0;
    QTest::newRow("bmp") << QByteArray("bmp") << "a.bmp" << 0;
    QTest::newRow("gif") << QByteArray("gif") << "a.gif" << 0;
    QTest::newRow("tiff") << QByteArray("tiff") << "a.tif" << 0;
    QTest::newRow("jpeg") << QByteArray("jpeg") << "a.jpg" << 24;
    // The content decides, not the name.
    QTest::newRow("png named jpg") << QByteArray("png") << "png-inside.jpg" << 0;
}

void PictureLoaderTest::commonFormats() {
    QFETCH(QByteArray, format);
    QFETCH(QString, name);
    QFETCH(int, tolerance);
    // The GIF goes through gifOf with the four quadrant colours, taken one per cell of a 2 × 2
    // grid. Every other format goes through encoded at quality 100.
    const QImage source = quadrants(48, 32);
    const QList<QRgb> colours{quadrantColour(0, 0, 2, 2), quadrantColour(1, 0, 2, 2),
                              quadrantColour(0, 1, 2, 2), quadrantColour(1, 1, 2, 2)};
    writeFile(path(name),
              format == "gif" ? gifOf(source, colours) : encoded(source, format.constData(), 100));

    // The target starts as the 3 × 2 sentinel, so a success must replace both its size and its
    // format.
    QImage target = sentinel();
    QCOMPARE(LoadPictureToBitmap32(&target, path(name)), QString());
    QCOMPARE(target.size(), QSize(48, 32));
    QCOMPARE(target.format(), QImage::Format_ARGB32);
    // Each point lies well inside one quadrant. The quadrants meet at 24,16, so (5,5) and (40,28)
    // are at least 11 pixels from a border, clear of the JPEG blur there.
    for (const QPoint p : {QPoint(5, 5), QPoint(40, 5), QPoint(5, 28), QPoint(40, 28)})
        QVERIFY2(near(target.pixel(p), source.pixel(p), tolerance),
                 qPrintable(rgbText(target.pixel(p)) + " at " + QString::number(p.x()) + "," +
                            QString::number(p.y())));
}

void PictureLoaderTest::pngKeepsItsAlpha() {
    QImage source(4, 2, QImage::Format_ARGB32);
    // The eight pixels cover opaque, half and fully transparent values, alpha of 1 and odd
    // in-between levels. Each must come back exactly.
    const QRgb colours[8] = {qRgba(255, 0, 0, 255),  qRgba(0, 255, 0, 128),  qRgba(0, 0, 255, 1),
                             qRgba(0, 0, 0, 0),      qRgba(10, 20, 30, 200), qRgba(250, 240, 230, 60),
                             qRgba(99, 98, 97, 255), qRgba(1, 2, 3, 17)};
    for (int i = 0; i < 8; ++i)
        source.setPixel(i % 4, i / 4, colours[i]);
    writeFile(path("alpha.png"), encoded(source, "png"));

    // A null target, unlike the sentinel: a load must also work into a default-constructed
    // picture.
    QImage target;
    QCOMPARE(LoadPictureToBitmap32(&target, path("alpha.png")), QString());
    QCOMPARE(target.format(), QImage::Format_ARGB32);
    QCOMPARE(target.size(), QSize(4, 2));
    // Compared as text, so a failure shows both full argb values.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(rgbText(target.pixel(i % 4, i / 4)), rgbText(colours[i]));
}

void PictureLoaderTest::jpegTurnedUprightByExif() {
    // Stored 40 × 24 with a red block in its top-left corner; orientation 6 says the camera was turned
    // a quarter clockwise, so shown upright it is 24 × 40 with the block in the top-right corner.
    QImage stored(40, 24, QImage::Format_RGB32);
    stored.fill(qRgb(128, 128, 128));
    // A 12 × 12 block in the stored top-left corner. The rest stays grey.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            stored.setPixel(x, y, qRgb(230, 10, 10));
    // Quality 95 keeps the block close to its colour. withExifOrientation then adds the
    // orientation value 6 to the encoded bytes.
    writeFile(path("turned.jpg"), withExifOrientation(encoded(stored, "jpeg", 95), 6));

    QImage target;
    QCOMPARE(LoadPictureToBitmap32(&target, path("turned.jpg")), QString());
    QCOMPARE(target.size(), QSize(24, 40));
    // A quarter clockwise turn takes stored (x,y) to (23 − y, x), since the stored height is 24.
    // Stored (5,5) becomes (18,5), and the block fills shown x 12..23, y 0..11.
    QVERIFY2(near(target.pixel(24 - 1 - 5, 5), qRgb(230, 10, 10), 30),
             qPrintable(rgbText(target.pixel(18, 5))));
    // Shown (5,5) comes from stored (5,18), below the block, so it must stay grey.
    QVERIFY2(near(target.pixel(5, 5), qRgb(128, 128, 128), 30), qPrintable(rgbText(target.pixel(5, 5))));
    // Shown (5,35) comes from stored (35,18), also outside the block.
    QVERIFY(near(target.pixel(5, 35), qRgb(128, 128, 128), 30));
}

void PictureLoaderTest::psdComposite_data() {
    // Going by the row names: compression 0 is raw and 1 is packbits; mode 3 is RGB, 1 is grey and
    // 2 is indexed. A layerCount of −1 marks the extra channel as alpha, and large writes the
    // big-document variant.
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("layerCount");
    QTest::addColumn<bool>("large");

    QTest::newRow("rgb raw") << 0 << 3 << 3 << 8 << 0 << false;
    QTest::newRow("rgb packbits") << 1 << 3 << 3 << 8 << 0 << false;
    QTest::newRow("rgba packbits") << 1 << 3 << 4 << 8 << -1 << false;
    QTest::newRow("rgba raw") << 0 << 3 << 4 << 8 << -1 << false;
    // A fourth channel without the negative layer count is a saved selection: the picture stays opaque.
    QTest::newRow("rgb with a selection channel") << 1 << 3 << 4 << 8 << 0 << false;
    // A positive layer count does not make the fourth channel alpha either; only −1 does.
    QTest::newRow("layered rgb with a selection channel") << 0 << 3 << 4 << 8 << 1 << false;
    QTest::newRow("grey raw") << 0 << 1 << 1 << 8 << 0 << false;
    QTest::newRow("grey with alpha packbits") << 1 << 1 << 2 << 8 << -1 << false;
    // 16-bit samples must still come out as 8-bit ARGB32 pixels that equal expectedPixel.
    QTest::newRow("rgb 16-bit raw") << 0 << 3 << 3 << 16 << 0 << false;
    QTest::newRow("rgb 16-bit packbits") << 1 << 3 << 3 << 16 << 0 << false;
    QTest::newRow("indexed raw") << 0 << 2 << 1 << 8 << 0 << false;
    QTest::newRow("psb packbits") << 1 << 3 << 4 << 8 << -1 << true;
    QTest::newRow("psb raw") << 0 << 3 << 3 << 8 << 0 << true;
}

void PictureLoaderTest::psdComposite() {
    QFETCH(int, compression);
    QFETCH(int, mode);
    QFETCH(int, channels);
    QFETCH(int, depth);
    QFETCH(int, layerCount);
    QFETCH(bool, large);

    // LayerCount and Large are set after samplePsd so that buildPsd writes them into the document.
    Psd psd = samplePsd(quint16(mode), channels, depth);
    psd.LayerCount = layerCount;
    psd.Large = large;
    // The data tag names the file, so each row writes its own document, with the psb extension for
    // large ones.
    const QString file =
        path(QStringLiteral("%1.%2").arg(QTest::currentDataTag()).arg(large ? "psb" : "psd"));
    writeFile(file, buildPsd(psd, quint16(compression)));

    QImage target;
    QCOMPARE(LoadPictureToBitmap32(&target, file), QString());
    QCOMPARE(target.size(), QSize(psd.Width, psd.Height));
    QCOMPARE(target.format(), QImage::Format_ARGB32);
    // Every pixel must equal expectedPixel exactly. QFAIL stops at the first mismatch and reports
    // both values.
    for (int y = 0; y < psd.Height; ++y)
        for (int x = 0; x < psd.Width; ++x)
            if (target.pixel(x, y) != expectedPixel(psd, x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(rgbText(target.pixel(x, y)), rgbText(expectedPixel(psd, x, y)))));
}

void PictureLoaderTest::psdDamaged_data() {
    QTest::addColumn<int>("compression");
    QTest::addColumn<Mutation>("damage");

    // Offsets in the sample document (RGB, 20 × 3, 8 bits): the header's fields at 4 (version), 12
    // (channels), 14 (height), 18 (width), 22 (depth), 24 (mode); the colour mode data's length at
    // 26, the resources' at 30 (12 bytes follow), the layer section's at 46, the compression at 50,
    // the image data (or the row counts) from 52.
    auto put16 = [](int offset, quint16 v) {
        // Writes big-endian, as the document stores its numbers, at the byte offsets listed above.
        return Mutation([=](QByteArray& b) { qToBigEndian(v, b.data() + offset); });
    };
    auto put32 = [](int offset, quint32 v) {
        return Mutation([=](QByteArray& b) { qToBigEndian(v, b.data() + offset); });
    };
    // Removes bytes from the end, where the image data lies.
    auto cut = [](int bytesLess) { return Mutation([=](QByteArray& b) { b.chop(bytesLess); }); };

    // Byte 3 is the last byte of the four-byte signature.
    QTest::newRow("signature") << 0 << Mutation([](QByteArray& b) { b[3] = 'X'; });
    QTest::newRow("version 3") << 0 << put16(4, 3);
    QTest::newRow("no channels") << 0 << put16(12, 0);
    QTest::newRow("57 channels") << 0 << put16(12, 57);
    // Two channels are fewer than the three an RGB picture needs.
    QTest::newRow("fewer channels than colours") << 0 << put16(12, 2);
    QTest::newRow("height 0") << 0 << put32(14, 0);
    QTest::newRow("width 0") << 0 << put32(18, 0);
    // One pixel wider than the largest width the row name allows.
    QTest::newRow("width past the format's limit") << 0 << put32(18, 30001);
    QTest::newRow("depth 32") << 0 << put16(22, 32);
    QTest::newRow("depth 1") << 0 << put16(22, 1);
    QTest::newRow("CMYK") << 0 << put16(24, 4);
    // Switches the mode to indexed while the colour mode data stays as built for RGB.
    QTest::newRow("indexed without a palette") << 0 << put16(24, 2);
    QTest::newRow("ZIP compressed") << 0 << put16(50, 2);
    // Each of these three lengths reaches past the end of the bytes. The loader must check them
    // rather than seek or read beyond the data.
    QTest::newRow("colour mode data past the end") << 0 << put32(26, 0x7fffffff);
    QTest::newRow("resources past the end") << 0 << put32(30, 0xfffffff0);
    QTest::newRow("layer section past the end") << 0 << put32(46, 0x10000);
    QTest::newRow("raw data one byte short") << 0 << cut(1);
    // 30000 stays within the limit the "width past the format's limit" row breaks, so only the
    // missing image data can make the loader refuse this picture.
    QTest::newRow("raw data of a huge picture") << 0 << Mutation([](QByteArray& b) {
        qToBigEndian(quint32(30000), b.data() + 14);
        qToBigEndian(quint32(30000), b.data() + 18);
    });
    // With packbits, 30000 rows per channel need a table of row counts far longer than the bytes
    // present.
    QTest::newRow("huge picture, packbits") << 1 << Mutation([](QByteArray& b) {
        qToBigEndian(quint32(30000), b.data() + 14);
        qToBigEndian(quint32(30000), b.data() + 18);
    });
    QTest::newRow("packed data one byte short") << 1 << cut(1);
    // Three channels of three rows give nine 16-bit counts, from offset 52 to 70. Cutting at 57
    // leaves two and a half of them.
    QTest::newRow("row counts cut") << 1 << Mutation([](QByteArray& b) { b.truncate(52 + 5); });
    // A row of 20 equal bytes packs into two bytes, a count and a value, so a stated length of 1
    // cannot hold it.
    QTest::newRow("row count below what a row packs into") << 1 << put16(52, 1);
    QTest::newRow("row count past the end") << 1 << put16(52, 60000);
    // The first row starts with a run of 20 copies; 21 overflow the row.
    QTest::newRow("run past the row") << 1 << Mutation([](QByteArray& b) { b[52 + 2 * 9] = char(1 - 21); });
    // A count n from 0 to 127 copies the next n + 1 bytes literally, so 20 also asks for 21 bytes.
    QTest::newRow("literal past the row") << 1 << Mutation([](QByteArray& b) { b[52 + 2 * 9] = char(20); });
}

void PictureLoaderTest::psdDamaged() {
    QFETCH(int, compression);
    QFETCH(Mutation, damage);

    Psd psd = samplePsd(3, 3, 8, 20, 3);
    // Rows that pack into a single run, so that the first packed byte is that run's count.
    for (QByteArray& plane : psd.Planes)
        plane.fill('\x33');
    QByteArray bytes = buildPsd(psd, quint16(compression));
    // The compression is a big-endian 16-bit field at 50, so its low byte sits at 51. This check
    // confirms the offsets used by the damage rows fit this build.
    QCOMPARE(quint8(bytes[50 + 1]), quint8(compression));
    damage(bytes);

    const QString file = path(QStringLiteral("damaged-%1.psd").arg(QTest::currentDataTag()));
    writeFile(file, bytes);
    QImage target = sentinel();
    // Every damage gives the same text and a null target, while a missing file leaves the sentinel
    // untouched.
    QCOMPARE(LoadPictureToBitmap32(&target, file), QStringLiteral("Invalid image format"));
    QVERIFY(target.isNull());
}

void PictureLoaderTest::psdCutAnywhereIsRefused() {
    // Both compressions are cut at every length from 0 up to one byte short of the whole.
    for (int compression : {0, 1}) {
        Psd psd = samplePsd(3, 4, 8, 160, 2);
        psd.LayerCount = -1;
        const QByteArray whole = buildPsd(psd, quint16(compression));
        QBuffer full;
        full.setData(whole);
        full.open(QIODevice::ReadOnly);
        // The uncut document must be readable first; otherwise every cut would be refused for the
        // wrong reason.
        QCOMPARE(ReadPsdComposite(full).size(), QSize(160, 2));
        for (qsizetype length = 0; length < whole.size(); ++length) {
            QBuffer buffer;
            buffer.setData(whole.left(length));
            buffer.open(QIODevice::ReadOnly);
            if (!ReadPsdComposite(buffer).isNull())
                QFAIL(qPrintable(QStringLiteral("compression %1 cut to %2 of %3 bytes was read")
                                     .arg(compression)
                                     .arg(length)
                                     .arg(whole.size())));
        }
    }
}

void PictureLoaderTest::psdPictureLimit() {
    // A 20 × 3 RGB document with packbits rows, read straight from memory through a QBuffer.
    const QByteArray bytes = buildPsd(samplePsd(3, 3, 8, 20, 3), 1);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // 20 × 3 pixels of 4 bytes.
    QVERIFY(ReadPsdComposite(buffer, 239).isNull());
    QCOMPARE(ReadPsdComposite(buffer, 240).size(), QSize(20, 3));
}

void PictureLoaderTest::rawThumbnail_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    // The uncompressed kinds give a picture of kThumbWidth × kThumbHeight, while the JPEG kind
    // gives 96 × 64.
    QTest::newRow("8-bit RGB") << int(DngThumbnail::Rgb) << QSize(kThumbWidth, kThumbHeight);
    QTest::newRow("8-bit grey") << int(DngThumbnail::Grey) << QSize(kThumbWidth, kThumbHeight);
    QTest::newRow("JPEG") << int(DngThumbnail::Jpeg) << QSize(96, 64);
}

void PictureLoaderTest::rawThumbnail() {
    QFETCH(int, kind);
    QFETCH(QSize, size);
    const auto thumbnailKind = DngThumbnail(kind);
    // The kind's number goes into the file name, so each row writes its own file.
    const QString file = path(QStringLiteral("thumb-%1.dng").arg(kind));
    writeFile(file, buildDng(thumbnailKind));

    QImage picture = sentinel();
    // The sentinel must be replaced by the thumbnail: the checks that follow require its size and
    // ARGB32.
    LoadRawThumbnail(file, &picture);
    QCOMPARE(picture.size(), size);
    QCOMPARE(picture.format(), QImage::Format_ARGB32);
    // Sampling every seventh row and fifth column keeps the loop short while still touching all
    // four quadrants.
    for (int y = 0; y < size.height(); y += 7) {
        for (int x = 0; x < size.width(); x += 5) {
            QRgb expected = quadrantColour(x, y, size.width(), size.height());
            int tolerance = 0;
            if (thumbnailKind == DngThumbnail::Grey) {
                // The grey thumbnail carries greyOf's levels rather than the quadrant colours, and
                // must match them exactly.
                expected = qRgb(greyOf(x, y), greyOf(x, y), greyOf(x, y));
            } else if (thumbnailKind == DngThumbnail::Jpeg) {
                // Compression blurs the quadrants' borders.
                if (std::abs(x - size.width() / 2) < 4 || std::abs(y - size.height() / 2) < 4)
                    continue;
                tolerance = 30;
            }
            if (!near(picture.pixel(x, y), expected, tolerance))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(rgbText(picture.pixel(x, y)), rgbText(expected))));
        }
    }
}

void PictureLoaderTest::rawWithoutThumbnailLeavesPicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // null: no file
    // The thumbnail-less DNG is the one case here whose file is a well-formed raw.
    QTest::newRow("DNG without a thumbnail") << "bare.dng" << buildDng(DngThumbnail::None);
    // The thumbnail's pixels lie past the end of the file.
    QTest::newRow("DNG cut inside its thumbnail")
        << "cut.dng" << buildDng(DngThumbnail::Rgb).left(kRawSide * kRawSide * 2 + 400);
    QTest::newRow("JPEG, not a raw file") << "photo.nef" << encoded(quadrants(40, 30), "jpeg");
    QTest::newRow("text") << "notes.cr2" << QByteArray("no raw here\n");
    QTest::newRow("missing file") << "absent.dng" << QByteArray();
}

void PictureLoaderTest::rawWithoutThumbnailLeavesPicture() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    // The missing-file row writes nothing.
    if (!content.isNull())
        writeFile(path(name), content);

    // Three targets are tried in turn. The sentinel must come back unchanged, a null picture must
    // stay null, and a null pointer must be accepted without failing.
    QImage picture = sentinel();
    LoadRawThumbnail(path(name), &picture);
    QCOMPARE(picture, sentinel());
    QImage empty;
    LoadRawThumbnail(path(name), &empty);
    QVERIFY(empty.isNull());
    LoadRawThumbnail(path(name), nullptr);
}

void PictureLoaderTest::thumbnailWithinBound() {
    // Left half red, right half blue, so the scaled picture keeps a clear half line.
    QImage big(2000, 1000, QImage::Format_RGB32);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 2000; ++x)
            big.setPixel(x, y, x < 1000 ? qRgb(200, 30, 30) : qRgb(30, 30, 200));
    writeFile(path("big.jpg"), encoded(big, "jpeg", 90));

    // "stale" proves that a success clears the error text instead of leaving it alone.
    QString error = QStringLiteral("stale");
    const QImage thumbnail = LoadPictureThumbnail(path("big.jpg"), QSize(170, 135), &error);
    QCOMPARE(error, QString());
    // The bound's scale factors are 170/2000 = 0.085 and 135/1000 = 0.135. The smaller one wins,
    // so 2000 × 1000 becomes 170 × 85.
    QCOMPARE(thumbnail.size(), QSize(170, 85));
    QVERIFY(near(thumbnail.pixel(20, 40), qRgb(200, 30, 30), 30));
    QVERIFY(near(thumbnail.pixel(150, 40), qRgb(30, 30, 200), 30));

    // Smaller than the bound: kept at its size.
    writeFile(path("small.png"), encoded(quadrants(48, 32), "png"));
    // A picture within the bound is not enlarged.
    QCOMPARE(LoadPictureThumbnail(path("small.png"), QSize(170, 135)).size(), QSize(48, 32));
}

void PictureLoaderTest::thumbnailOfTurnedJpeg() {
    // Stored 400 × 200, shown 200 × 400 with the stored top-left block in the top-right corner.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(qRgb(128, 128, 128));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            stored.setPixel(x, y, qRgb(230, 10, 10));
    // Orientation 6 makes the upright picture 200 × 400.
    writeFile(path("turned-big.jpg"), withExifOrientation(encoded(stored, "jpeg", 95), 6));

    const QImage thumbnail = LoadPictureThumbnail(path("turned-big.jpg"), QSize(170, 135));
    // Upright 200 × 400 in 170 × 135 scales by min(0.85, 0.3375) = 0.3375. That gives 67.5 × 135,
    // so the width rounds to 67 or 68.
    QCOMPARE(thumbnail.height(), 135);
    QVERIFY2(thumbnail.width() >= 67 && thumbnail.width() <= 68,
             qPrintable(QString::number(thumbnail.width())));
    // The block fills the upright picture's top-right 100 × 100, about the rightmost 34 columns
    // and top 34 rows after scaling.
    QVERIFY(near(thumbnail.pixel(thumbnail.width() - 8, 8), qRgb(230, 10, 10), 30));
    QVERIFY(near(thumbnail.pixel(8, 8), qRgb(128, 128, 128), 30));
}

void PictureLoaderTest::thumbnailOfRawIsUpright() {
    // Orientation 6 in the DNG: the 160 × 120 thumbnail is shown 120 × 160, its top-left (red)
    // quadrant in the top-right corner, in the preview (LoadRawThumbnail) as in the grid.
    writeFile(path("portrait.dng"), buildDng(DngThumbnail::Rgb, 6));
    QImage shown;
    LoadRawThumbnail(path("portrait.dng"), &shown);
    QCOMPARE(shown.size(), QSize(kThumbHeight, kThumbWidth));
    // Exact equality: turning a quarter moves pixels without resampling, so the top-right pixel is
    // exactly the stored top-left colour.
    QCOMPARE(shown.pixel(kThumbHeight - 1, 0), quadrantColour(0, 0, kThumbWidth, kThumbHeight));

    QString error;
    const QImage thumbnail = LoadPictureThumbnail(path("portrait.dng"), QSize(80, 80), &error);
    QCOMPARE(error, QString());
    // Upright 120 × 160 in 80 × 80 scales by 0.5, to 60 × 80.
    QCOMPARE(thumbnail.size(), QSize(60, 80));
    // One point per quadrant of the 60 × 80 thumbnail. After a quarter clockwise turn the stored
    // bottom-left shows top-left, the stored top-left (red) top-right, the stored bottom-right
    // bottom-left and the stored top-right bottom-right.
    QVERIFY2(near(thumbnail.pixel(15, 20), qRgb(30, 40, 210), 30),
             qPrintable(rgbText(thumbnail.pixel(15, 20))));
    QVERIFY(near(thumbnail.pixel(45, 20), qRgb(220, 30, 25), 30));
    QVERIFY(near(thumbnail.pixel(15, 60), qRgb(250, 250, 250), 30));
    QVERIFY(near(thumbnail.pixel(45, 60), qRgb(20, 200, 40), 30));

    writeFile(path("landscape.dng"), buildDng(DngThumbnail::Rgb, 1));
    // Orientation 1 leaves the picture as stored, so 160 × 120 simply halves to 80 × 60 with red
    // at the top-left.
    const QImage level = LoadPictureThumbnail(path("landscape.dng"), QSize(80, 80));
    QCOMPARE(level.size(), QSize(80, 60));
    QVERIFY(near(level.pixel(10, 10), qRgb(220, 30, 25), 30));
}

void PictureLoaderTest::damagedRawPreviews_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("shown");
    // Where the scene's red block (the stored picture's top-left corner) is once the picture is
    // upright, as a fraction of its width and height.
    QTest::addColumn<QPointF>("red");
    QTest::addColumn<QString>("model");
    QTest::addColumn<float>("exposure");
    QTest::addColumn<float>("aperture");
    QTest::addColumn<float>("focalLength");
    // LibRaw unpacks the 160 × 106 JPEG thumbnail of the sub-directory; the large preview after the
    // sensor data is gone. Orientation 6: a quarter clockwise.
    QTest::newRow("NEF cut short, JPEG thumbnail")
        << "nikon_cut.nef" << QSize(160, 106) << QSize(106, 160) << QPointF(0.92, 0.08) << "NIKON D70"
        << 1.0f / 125 << 5.6f << 50.0f;
    // LibRaw cannot open it: the first directory's JPEG strip, the largest preview, is found by the
    // file's own directories. Orientation 8: a quarter counter-clockwise.
    QTest::newRow("CR2 cut short, LibRaw refuses it")
        << "canon_cut.cr2" << QSize(480, 320) << QSize(320, 480) << QPointF(0.08, 0.92)
        << "Canon EOS 350D DIGITAL" << 1.0f / 125 << 5.6f << 50.0f;
    // The uncompressed RGB bitmap LibRaw hands over; orientation 3: half a turn.
    QTest::newRow("NEF with a bitmap preview")
        << "nikon_bitmap.nef" << QSize(160, 106) << QSize(160, 106) << QPointF(0.92, 0.92) << "NIKON D70"
        << 1.0f / 125 << 5.6f << 50.0f;
    // The embedded JPEG, its orientation (6) and camera data in its own EXIF.
    QTest::newRow("RAF cut short") << "fujifilm_cut.raf" << QSize(480, 320) << QSize(320, 480)
                                   << QPointF(0.92, 0.08) << "X-T1" << 1.0f / 250 << 5.6f << 35.0f;
}

void PictureLoaderTest::damagedRawPreviews() {
    QFETCH(QString, name);
    QFETCH(QSize, stored);
    QFETCH(QSize, shown);
    QFETCH(QPointF, red);
    QFETCH(QString, model);
    QFETCH(float, exposure);
    QFETCH(float, aperture);
    QFETCH(float, focalLength);
    const QString file = path(name);
    // Fractions become pixels by truncation. 0.92 of 106 is 97.52, so column 97.
    auto at = [](const QImage& image, QPointF fraction) {
        return image.pixel(int(fraction.x() * image.width()), int(fraction.y() * image.height()));
    };

    // RawThumbnailOfFile with false gives the picture as stored, before any turn.
    QCOMPARE(RawThumbnailOfFile(file, false).size(), stored);
    const RawPreview preview = RawPreviewOfFile(file);
    QCOMPARE(preview.Picture.size(), shown);
    QCOMPARE(preview.Picture.format(), QImage::Format_ARGB32);
    QVERIFY2(reddish(at(preview.Picture, red)), qPrintable(rgbText(at(preview.Picture, red))));
    // The opposite corner must not be red, which shows the picture was turned rather than red all
    // over.
    QVERIFY(!reddish(at(preview.Picture, QPointF(1 - red.x(), 1 - red.y()))));
    QCOMPARE(preview.Camera.Model, model);
    // All four files carry the same capture time.
    QCOMPARE(preview.Camera.DateTime, QStringLiteral("2015:07:04 12:34:56"));
    // Floats are compared with qFuzzyCompare, because 1/125 need not come back bit for bit.
    QVERIFY2(qFuzzyCompare(preview.Camera.ExposureTime, exposure),
             qPrintable(QString::number(preview.Camera.ExposureTime)));
    QVERIFY(qFuzzyCompare(preview.Camera.FNumber, aperture));
    QVERIFY(qFuzzyCompare(preview.Camera.FocalLength, focalLength));

    // The preview's loader and the grid's, from the file and from its bytes, show the same.
    QImage loaded;
    LoadRawThumbnail(file, &loaded);
    // The preview's own loader must give exactly the picture RawPreviewOfFile turned upright.
    QCOMPARE(loaded, preview.Picture);
    // Reading from memory with the upright flag must match reading from the file.
    QCOMPARE(RawThumbnailOfBytes(readAll(file), true), preview.Picture);
    QString error = QStringLiteral("stale");
    const QImage grid = LoadPictureThumbnail(file, QSize(80, 80), &error);
    QCOMPARE(error, QString());
    // KeepAspectRatio applied to the upright size gives the expected size, for example 106 × 160
    // into 80 × 80 becomes 53 × 80.
    QCOMPARE(grid.size(), shown.scaled(QSize(80, 80), Qt::KeepAspectRatio));
    QVERIFY(reddish(at(grid, red)));
}

void PictureLoaderTest::rawCutAnywhere() {
    // The CR2's thumbnail (160 × 106) lies before its large preview (480 × 320), then come an RGB
    // strip and the sensor data. However short the copy, the walk stays inside it and finds what lies
    // wholly before the cut.
    const QByteArray whole = readAll(path("canon_cut.cr2"));
    // Guards that the unpacked file is large enough for the walk below to pass both previews.
    QVERIFY(whole.size() > 20000);
    qint64 largest = 0;
    // The step is 7 below 2000 bytes and 97 above. 1995 steps to 2002, then to 2099, and so on.
    // The exact full length may be skipped, so it is checked separately after the loop.
    for (qsizetype length = 0; length <= whole.size(); length += length < 2000 ? 7 : 97) {
        const RawLayoutFindings found = ReadRawLayout(spanOf(whole.left(length)));
        const QSize size = found.Preview.size();
        // A cut must give no preview, the whole thumbnail or the whole large preview, never a
        // picture of some other size.
        QVERIFY2(
            found.Preview.isNull() || size == QSize(160, 106) || size == QSize(480, 320),
            qPrintable(QStringLiteral("%1 bytes: %2 × %3").arg(length).arg(size.width()).arg(size.height())));
        const qint64 area = found.Preview.isNull() ? 0 : qint64(size.width()) * size.height();
        // A longer copy holds everything a shorter one did, so the preview found may grow but must
        // never shrink. largest carries the previous area forward.
        QVERIFY2(area >= largest, qPrintable(QStringLiteral("%1 bytes lost a preview").arg(length)));
        largest = area;
    }
    // With all the bytes, the large 480 × 320 preview wins over the thumbnail, along with
    // orientation 8.
    QCOMPARE(ReadRawLayout(spanOf(whole)).Preview.size(), QSize(480, 320));
    QCOMPARE(ReadRawLayout(spanOf(whole)).Orientation, 8);
}

namespace {

// A little-endian TIFF: at 8 its first directory of four entries (each 12 bytes from 10 on) and the
// next directory's offset at 58; the JPEG from 62 on. Both the sub-directory and the next directory
// lead back to the first: loops the walk must leave.
QByteArray craftedTiff(const QByteArray& jpeg) {
    // TIFF numbers here are little-endian, matching the "II" marker written below.
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // Each 12-byte entry holds tag, type, a count of 1 and a four-byte value field. A 16-bit value
    // (type 3) fills the first two bytes of that field, and le16(0) pads the rest.
    auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(quint16(value)) + le16(0) : le32(value));
    };
    // "II" declares little-endian order, and '*' is byte 42, the TIFF magic number. The first
    // directory's offset, 8, follows.
    QByteArray b("II*\0", 4);
    b += le32(8);
    b += le16(4);
    b += entry(0x0112, 3, 6);                     // Orientation, value at 18
    b += entry(0x014A, 4, 8);                     // SubIFDs: the first directory again, value at 30
    b += entry(0x0201, 4, 62);                    // JPEGInterchangeFormat, value at 42
    b += entry(0x0202, 4, quint32(jpeg.size()));  // its length, value at 54
    b += le32(8);                                 // the next directory: the first again
    return b + jpeg;
}

}  // namespace

void PictureLoaderTest::craftedRawDirectories_data() {
    QTest::addColumn<Mutation>("damage");
    // An invalid QSize() means no preview may be found. The orientation expected with no usable
    // value is 1.
    QTest::addColumn<QSize>("preview");  // empty: none
    QTest::addColumn<int>("orientation");
    auto put32 = [](int offset, quint32 v) {
        return Mutation([=](QByteArray& b) { qToLittleEndian(v, b.data() + offset); });
    };
    const Mutation none = [](QByteArray&) {};
    QTest::newRow("as made") << none << QSize(48, 32) << 6;
    // 0x7fffffff at 54 makes the JPEG run far past the end.
    QTest::newRow("JPEG length past the end") << put32(54, 0x7fffffff) << QSize() << 6;
    QTest::newRow("JPEG offset past the end") << put32(42, 0xfffffff0) << QSize() << 6;
    QTest::newRow("JPEG cut short") << Mutation([](QByteArray& b) { b.chop(40); }) << QSize() << 6;
    // Only the Orientation and SubIFDs entries remain. The orientation is still read, but the JPEG
    // is no longer named.
    QTest::newRow("table cut after two entries")
        << Mutation([](QByteArray& b) { b.truncate(10 + 24); }) << QSize() << 6;
    QTest::newRow("orientation out of range")
        << Mutation([](QByteArray& b) { qToLittleEndian(quint16(9), b.data() + 18); }) << QSize(48, 32) << 1;
    QTest::newRow("first directory past the end") << put32(4, 0x7ffffff0) << QSize() << 1;
    QTest::newRow("entry count past the end") << Mutation([](QByteArray& b) {
        // 0xFFFF entries would need 786,420 bytes of table. Cutting to 64 keeps the four real
        // entries, the next-directory offset and two JPEG bytes.
        qToLittleEndian(quint16(0xFFFF), b.data() + 8);
        b.truncate(62 + 2);  // the JPEG is gone: what follows the table is its first bytes
    }) << QSize() << 6;
    // Without "II" the bytes are not taken as TIFF at all, so neither a preview nor an orientation
    // is read.
    QTest::newRow("not a TIFF") << Mutation([](QByteArray& b) { b[0] = 'X'; }) << QSize() << 1;
    // A lossless frame is a raw's sensor data, never shown as a preview.
    QTest::newRow("lossless JPEG") << Mutation([](QByteArray& b) {
        // The first baseline frame marker after the TIFF part, FF C0, becomes FF C3, a lossless
        // frame.
        const qsizetype frame = b.indexOf(QByteArray("\xFF\xC0", 2), 62);
        b[frame + 1] = char(0xC3);
    }) << QSize() << 6;
}

void PictureLoaderTest::craftedRawDirectories() {
    QFETCH(Mutation, damage);
    QFETCH(QSize, preview);
    QFETCH(int, orientation);
    QByteArray bytes = craftedTiff(encoded(quadrants(48, 32), "jpeg", 90));
    damage(bytes);
    const RawLayoutFindings found = ReadRawLayout(spanOf(bytes));
    // A null picture reports 0 × 0, not the −1 × −1 of an invalid QSize, hence the mapping.
    QCOMPARE(found.Preview.size(), preview.isValid() ? preview : QSize(0, 0));
    QCOMPARE(found.Orientation, orientation);
    if (preview.isValid()) {
        QVERIFY(near(found.Preview.pixel(5, 5), quadrantColour(5, 5, 48, 32), 30));
        // As stored here; turned upright for the grid: orientation 6 puts the stored top-left corner
        // top-right.
        const QImage upright = RawThumbnailOfBytes(bytes, true);
        const bool turned = orientation == 6;
        QCOMPARE(upright.size(), turned ? preview.transposed() : preview);
        QVERIFY(near(upright.pixel(turned ? upright.width() - 6 : 5, 5), quadrantColour(5, 5, 48, 32), 30));
    }
}

void PictureLoaderTest::rafHeaderPastTheEnd() {
    // The header names the JPEG at 84 (offset) and 88 (length), big-endian.
    QByteArray raf = readAll(path("fujifilm_cut.raf"));
    QVERIFY(ReadRawLayout(spanOf(raf)).Preview.size() == QSize(480, 320));
    // The file's own size, the largest 32-bit value and zero all give a JPEG that cannot be read.
    // With no JPEG, its EXIF camera data is gone too.
    for (const quint32 length : {quint32(raf.size()), 0xffffffffu, 0u}) {
        QByteArray damaged = raf;
        qToBigEndian(length, damaged.data() + 88);
        const RawLayoutFindings found = ReadRawLayout(spanOf(damaged));
        QVERIFY(found.Preview.isNull());
        QVERIFY(found.Camera.IsEmpty());
    }
    QByteArray moved = raf;
    // An offset 10 bytes before the end leaves no room for a JPEG.
    qToBigEndian(quint32(raf.size() - 10), moved.data() + 84);
    QVERIFY(ReadRawLayout(spanOf(moved)).Preview.isNull());
}

void PictureLoaderTest::thumbnailOfPsd() {
    Psd psd = samplePsd(3, 4, 8);
    psd.LayerCount = -1;
    writeFile(path("thumb.psd"), buildPsd(psd, 1));
    const QImage thumbnail = LoadPictureThumbnail(path("thumb.psd"), QSize(150, 150));
    // A 2:1 reduction, so each thumbnail row averages two document rows.
    QCOMPARE(thumbnail.size(), QSize(150, 2));
    QCOMPARE(thumbnail.format(), QImage::Format_ARGB32);
    // The left half is one colour per row, alpha included; the first thumbnail row blends rows 0 and 1.
    const QRgb a = expectedPixel(psd, 10, 0);
    const QRgb b = expectedPixel(psd, 10, 1);
    // The integer mean of each channel of rows 0 and 1, alpha included. The tolerance of 8 on both
    // colour and alpha allows for the scaler's own weighting and rounding.
    const QRgb blend = qRgba((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2,
                             (qAlpha(a) + qAlpha(b)) / 2);
    QVERIFY2(near(thumbnail.pixel(10, 0), blend, 8, 8),
             qPrintable(rgbText(thumbnail.pixel(10, 0)) + " " + rgbText(blend)));
}

void PictureLoaderTest::thumbnailFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "gone.jpg" << QByteArray() << "File not found";
    QTest::newRow("text") << "words.jpg" << QByteArray("not a picture at all\n") << "Invalid image format";
    QTest::newRow("damaged JPEG") << "broken.jpg" << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11)
                                  << "Invalid image format";
    // A raw whose only failure is the missing thumbnail still reports an invalid format.
    QTest::newRow("raw without thumbnail")
        << "bare.dng" << buildDng(DngThumbnail::None) << "Invalid image format";
    // 60 bytes stop inside the packbits row counts, which begin at 52.
    QTest::newRow("damaged PSD") << "broken.psd" << buildPsd(samplePsd(3, 3, 8, 20, 3), 1).left(60)
                                 << "Invalid image format";
}

void PictureLoaderTest::thumbnailFailures() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    if (!content.isNull())
        writeFile(path(name), content);
    QString error;
    // Each failure gives a null picture and a text that tells a missing file from an unreadable
    // one.
    QVERIFY(LoadPictureThumbnail(path(name), QSize(170, 135), &error).isNull());
    QCOMPARE(error, expected);
    // From bytes there is no file to miss, so every row that has content must report an invalid
    // format. The file suffix is passed as the format hint.
    if (!content.isNull()) {
        error.clear();
        QVERIFY(LoadPictureThumbnailFromBytes(content, QFileInfo(name).suffix(), QSize(170, 135), &error)
                    .isNull());
        QCOMPARE(error, QStringLiteral("Invalid image format"));
    }
}

void PictureLoaderTest::thumbnailFromBytes() {
    QString error;
    const QImage jpeg =
        LoadPictureThumbnailFromBytes(encoded(quadrants(400, 300), "jpeg"), "jpg", QSize(100, 100), &error);
    QCOMPARE(error, QString());
    QCOMPARE(jpeg.size(), QSize(100, 75));

    const QByteArray dng = buildDng(DngThumbnail::Rgb);
    // The hint "DNG" in upper case is still taken as a raw. 160 × 120 halves to 80 × 60. The error
    // text is not reset here, so only the size is checked.
    QCOMPARE(LoadPictureThumbnailFromBytes(dng, "DNG", QSize(80, 80), &error).size(), QSize(80, 60));
    // The raw thumbnail of bytes in memory, as stored and turned upright.
    const QImage asStored = RawThumbnailOfBytes(buildDng(DngThumbnail::Rgb, 8), false);
    QCOMPARE(asStored.size(), QSize(kThumbWidth, kThumbHeight));
    QCOMPARE(asStored.pixel(0, 0), quadrantColour(0, 0, kThumbWidth, kThumbHeight));
    // Orientation 8: turned a quarter counter-clockwise, the stored top-left lands bottom-left.
    const QImage upright = RawThumbnailOfBytes(buildDng(DngThumbnail::Rgb, 8), true);
    QCOMPARE(upright.size(), QSize(kThumbHeight, kThumbWidth));
    // A quarter counter-clockwise turn takes stored (x,y) to (y, 159 − x). Stored (0,0) goes to
    // (0,159), and stored (0,119) to (119,159).
    QCOMPARE(upright.pixel(0, kThumbWidth - 1), quadrantColour(0, 0, kThumbWidth, kThumbHeight));
    QCOMPARE(upright.pixel(kThumbHeight - 1, kThumbWidth - 1),
             quadrantColour(0, kThumbHeight - 1, kThumbWidth, kThumbHeight));
    // Empty and non-raw bytes both give a null picture.
    QVERIFY(RawThumbnailOfBytes(QByteArray(), false).isNull());
    QVERIFY(RawThumbnailOfBytes(QByteArray("not raw"), false).isNull());

    Psd psd = samplePsd(1, 1, 8, 40, 20);
    // A 40 × 20 grey document in 20 × 20 halves to 20 × 10.
    QCOMPARE(LoadPictureThumbnailFromBytes(buildPsd(psd, 0), "psd", QSize(20, 20), &error).size(),
             QSize(20, 10));
}

// Each thread loads all five kinds of file again and again. Every result must equal the one loaded
// alone on the test's thread.
void PictureLoaderTest::thumbnailsOnSeveralThreads() {
    writeFile(path("t.jpg"), encoded(quadrants(640, 480), "jpeg"));
    writeFile(path("t.png"), encoded(quadrants(300, 200), "png"));
    writeFile(path("t.dng"), buildDng(DngThumbnail::Rgb, 6));
    writeFile(path("j.dng"), buildDng(DngThumbnail::Jpeg));
    writeFile(path("t.psd"), buildPsd(samplePsd(3, 3, 8), 1));
    const QStringList files{path("t.jpg"), path("t.png"), path("t.dng"), path("j.dng"), path("t.psd")};
    const QSize bound(170, 135);
    QList<QImage> expected;
    for (const QString& file : files) {
        // Reference thumbnails are loaded before any thread starts. The non-null check keeps null
        // == null from passing the comparison below.
        expected << LoadPictureThumbnail(file, bound);
        QVERIFY2(!expected.last().isNull(), qPrintable(file));
    }

    constexpr int kThreads = 4;
    // One counter per thread, each touched only by its own thread, so counting needs no lock.
    // QCOMPARE runs only after the join, on the test's thread.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Starting at file (i + t) % 5 means the four threads load different files at the same
            // moment. Each thread does 8 × 5 = 40 loads.
            for (int round = 0; round < 8; ++round)
                for (int i = 0; i < files.size(); ++i)
                    if (LoadPictureThumbnail(files[(i + t) % files.size()], bound) !=
                        expected[(i + t) % files.size()])
                        ++mismatches[t];
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        QCOMPARE(mismatches[t], 0);
}

// Generates main, which creates the application object and runs every slot of PictureLoaderTest.
// Q_OBJECT in this file needs the moc output included below.
QTEST_MAIN(PictureLoaderTest)
#include "picture_loader_test.moc"

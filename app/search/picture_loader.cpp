#include "app/search/picture_loader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <exception>
#include <functional>

#include "app/search/psd_composite.h"

namespace quorvel {

namespace {

const QString kFileNotFound = QStringLiteral("File not found");
const QString kInvalidFormat = QStringLiteral("Invalid image format");

QImage toArgb32(const QImage& image) {
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

struct QtRead {
    QImage Picture;
    // No installed reader recognised the content.
    bool Unrecognised = false;
};

// Reads the picture in `device` with Qt's readers, the format told by the content, turned upright by
// its EXIF orientation. With a bound, formats that can decode at a reduced size do so (JPEG does
// it inside the decoder, which is what makes the grid quick); the bound applies to the picture as
// it is shown, so a picture stored on its side is reduced against the bound turned too.
QtRead readWithQt(QIODevice& device, QSize bound) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    if (bound.isValid() && !bound.isEmpty()) {
        const QSize stored = reader.size();
        if (stored.isValid()) {
            const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
            const QSize box = turned ? bound.transposed() : bound;
            if (stored.width() > box.width() || stored.height() > box.height())
                reader.setScaledSize(stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        }
    }
    QtRead result;
    result.Picture = reader.read();
    result.Unrecognised = result.Picture.isNull() && reader.error() == QImageReader::UnsupportedFormatError;
    return result;
}

QImage fitted(const QImage& picture, QSize bound) {
    if (!bound.isValid() || bound.isEmpty() ||
        (picture.width() <= bound.width() && picture.height() <= bound.height()))
        return picture;
    return picture.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The grid's picture of one file, wherever its bytes are. Camera-raw extensions ask LibRaw first;
// anything else goes to Qt's readers (or the PSD reader), and LibRaw is the last resort for
// content no Qt reader recognises, such as a raw file restored under another name.
QImage gridPicture(QIODevice& device, const QString& extension, QSize bound, QString* error,
                   const std::function<QImage()>& rawThumbnail) {
    const bool cameraRaw = IsCameraRawExtension(extension);
    QImage picture;
    if (cameraRaw)
        picture = rawThumbnail();
    if (picture.isNull()) {
        if (HasPsdSignature(device)) {
            picture = ReadPsdComposite(device);
        } else {
            QtRead read = readWithQt(device, bound);
            picture = std::move(read.Picture);
            if (picture.isNull() && read.Unrecognised && !cameraRaw)
                picture = rawThumbnail();
        }
    }
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        if (error)
            *error = kInvalidFormat;
        return {};
    }
    if (error)
        error->clear();
    return toArgb32(fitted(picture, bound));
}

QString exceptionText(const char* function, const std::exception& e) {
    return QString::fromLatin1(function) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
}

}  // namespace

QString LoadPictureToBitmap32(QImage* target, const QString& path) {
    QString error;
    if (!target)
        return QStringLiteral("Bitmap32 for LoadPictureToBitmap32 is nil");
    if (!QFileInfo::exists(path))
        return kFileNotFound;
    *target = QImage();
    try {
        QFile file(path);
        QImage picture;
        if (file.open(QIODevice::ReadOnly)) {
            const QString extension = QFileInfo(path).suffix().toLower();
            if (extension == QLatin1String("wmf") || extension == QLatin1String("emf")) {
                // Metafiles are drawn at their own size, so the natural size of whatever reader takes
                // them is the one wanted. Qt has no metafile reader on Linux: unless a plug-in brings
                // one these answer "Invalid image format".
                picture = readWithQt(file, QSize()).Picture;
            } else if (HasPsdSignature(file)) {
                picture = ReadPsdComposite(file);
            } else {
                picture = readWithQt(file, QSize()).Picture;
            }
        }
        if (picture.width() > 0 && picture.height() > 0) {
            *target = toArgb32(picture);
            return error;
        }
        error = kInvalidFormat;
    } catch (const std::exception& e) {
        *target = QImage();
        error = exceptionText("LoadPictureToBitmap32", e);
    }
    return error;
}

QImage LoadPictureThumbnail(const QString& path, QSize bound, QString* error) {
    try {
        const QFileInfo info(path);
        QFile file(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = kFileNotFound;
            return {};
        }
        return gridPicture(file, info.suffix(), bound, error,
                           [&path] { return RawThumbnailOfFile(path, true); });
    } catch (const std::exception& e) {
        if (error)
            *error = exceptionText("LoadPictureThumbnail", e);
    } catch (...) {
        if (error)
            *error = kInvalidFormat;
    }
    return {};
}

QImage LoadPictureThumbnailFromBytes(const QByteArray& data, const QString& extension, QSize bound,
                                     QString* error) {
    try {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        return gridPicture(buffer, extension, bound, error,
                           [&data] { return RawThumbnailOfBytes(data, true); });
    } catch (const std::exception& e) {
        if (error)
            *error = exceptionText("LoadPictureThumbnail", e);
    } catch (...) {
        if (error)
            *error = kInvalidFormat;
    }
    return {};
}

bool IsCameraRawExtension(const QString& extension) {
    static const QSet<QString> kExtensions{
        QStringLiteral("3fr"), QStringLiteral("ari"), QStringLiteral("arw"), QStringLiteral("bay"),
        QStringLiteral("cap"), QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"),
        QStringLiteral("dcr"), QStringLiteral("dcs"), QStringLiteral("dng"), QStringLiteral("erf"),
        QStringLiteral("fff"), QStringLiteral("iiq"), QStringLiteral("k25"), QStringLiteral("kdc"),
        QStringLiteral("mdc"), QStringLiteral("mef"), QStringLiteral("mos"), QStringLiteral("mrw"),
        QStringLiteral("nef"), QStringLiteral("nrw"), QStringLiteral("orf"), QStringLiteral("pef"),
        QStringLiteral("ptx"), QStringLiteral("raf"), QStringLiteral("raw"), QStringLiteral("rw2"),
        QStringLiteral("rwl"), QStringLiteral("sr2"), QStringLiteral("srf"), QStringLiteral("srw"),
        QStringLiteral("x3f"),
    };
    return kExtensions.contains(extension.toLower());
}

}  // namespace quorvel

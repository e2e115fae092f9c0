#include "app/search/picture_loader.h"

#include <QFileInfo>
#include <QImageReader>
#include <exception>

namespace quorvel {

namespace {

QImage toArgb(const QImage& image) {
    return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32) : image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QString LoadPictureToBitmap32(QImage* target, const QString& path) {
    if (!target)
        return QStringLiteral("Bitmap32 for LoadPictureToBitmap32 is nil");
    if (!QFileInfo::exists(path))
        return QStringLiteral("File not found");
    *target = QImage();
    try {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.width() > 0 && image.height() > 0) {
            *target = toArgb(image);
            return {};
        }
        return QStringLiteral("Invalid image format");
    } catch (const std::exception& e) {
        *target = QImage();
        return QStringLiteral("LoadPictureToBitmap32: ") + QString::fromLocal8Bit(e.what());
    }
}

void LoadRawThumbnail(const QString&, QImage*) {}

QImage LoadPictureThumbnail(const QString& path, QSize bound, QString* error) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    const QSize natural = reader.size();
    if (natural.isValid() && (natural.width() > bound.width() || natural.height() > bound.height()))
        reader.setScaledSize(natural.scaled(bound, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    if (image.width() > bound.width() || image.height() > bound.height())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return toArgb(image);
}

}  // namespace quorvel

#pragma once

// Pictures from restored copies: the preview loads a copy whole, camera-raw files give the thumbnail
// embedded in them, and the results grid decodes copies at thumbnail size.

#include <QImage>
#include <QSize>
#include <QString>

namespace quorvel {

// Loads the picture file at `path` into `target` at its natural size, turned upright by its EXIF
// orientation, alpha kept (ARGB32). Answers an empty text on success, else the error text: "Bitmap32 for
// LoadPictureToBitmap32 is nil", "File not found", "Invalid image format" or "LoadPictureToBitmap32: "
// followed by the reader's message. The target is empty (0 × 0) after any failure.
QString LoadPictureToBitmap32(QImage* target, const QString& path);

// Puts the thumbnail embedded in the camera-raw file at `path` into `picture`; leaves `picture` as it was
// when the file has none or cannot be read. Never throws.
void LoadRawThumbnail(const QString& path, QImage* picture);

// Decodes the picture file at `path` no larger than `bound` (aspect kept, upright), for the grid. A
// camera-raw file gives its embedded thumbnail. Answers a null image when nothing decodes; `error`
// then says why.
QImage LoadPictureThumbnail(const QString& path, QSize bound, QString* error = nullptr);

}  // namespace quorvel

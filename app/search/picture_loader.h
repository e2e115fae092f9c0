#pragma once

// Pictures from restored copies: the preview loads a copy whole, camera-raw files give the thumbnail
// embedded in them, and the results grid decodes copies at thumbnail size.
//
// Everything here is safe to call from any thread: it uses QImage and QImageReader only, and one
// LibRaw handle per call.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace quorvel {

// Loads the picture file at `path` into `target` at its natural size, turned upright by its EXIF
// orientation, alpha kept (ARGB32). Answers an empty text on success, else the error text: "Bitmap32 for
// LoadPictureToBitmap32 is nil", "File not found", "Invalid image format" or "LoadPictureToBitmap32: "
// followed by the reader's message. A missing file leaves the target as it was; after the other
// failures it is empty (0 × 0).
QString LoadPictureToBitmap32(QImage* target, const QString& path);

// Puts the thumbnail embedded in the camera-raw file at `path` into `picture`, as the file stores it;
// leaves `picture` as it was when the file has none or cannot be read. Never throws.
void LoadRawThumbnail(const QString& path, QImage* picture);

// Decodes the picture file at `path` no larger than `bound` (aspect kept, upright), for the grid. A
// camera-raw file gives its embedded thumbnail. Answers a null image when nothing decodes; `error`
// then says why ("File not found", "Invalid image format"), and is emptied on success. A bound
// without area means the natural size.
QImage LoadPictureThumbnail(const QString& path, QSize bound, QString* error = nullptr);

// The same for a picture held in memory, for instance a file restored into a buffer. `extension`
// (without the dot, any case) is the file's, which tells camera-raw files apart.
QImage LoadPictureThumbnailFromBytes(const QByteArray& data, const QString& extension, QSize bound,
                                     QString* error = nullptr);

// True for the extensions of camera-raw files (lower or upper case, without the dot).
bool IsCameraRawExtension(const QString& extension);

// The thumbnail embedded in a camera-raw file or in its bytes in memory, over LibRaw
// (raw_thumbnail.cpp). With `upright` it is turned by the orientation the raw file records, as the
// grid shows it; without, it is as stored. A null image when there is none. Never throws.
QImage RawThumbnailOfFile(const QString& path, bool upright);
QImage RawThumbnailOfBytes(const QByteArray& data, bool upright);

}  // namespace quorvel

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

// Puts the preview embedded in the camera-raw file at `path` into `picture`, upright; leaves
// `picture` as it was when the file has none or cannot be read. Never throws.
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

// The preview embedded in a camera-raw file or in its bytes in memory (raw_thumbnail.cpp): the one
// LibRaw unpacks, or, when LibRaw cannot open the file or unpack it, the largest one the file's own
// directories name that decodes. With `upright` it is turned by the orientation the raw file records,
// as the grid and the preview show it; without, it is as stored. ARGB32; a null image when there is
// none. Never throws.
QImage RawThumbnailOfFile(const QString& path, bool upright);
QImage RawThumbnailOfBytes(const QByteArray& data, bool upright);

// The camera data a raw file records, as the preview shows them.
struct RawCameraData {
    QString Model;
    QString DateTime;  // "YYYY:MM:DD HH:MM:SS", as EXIF writes it
    float ExposureTime = 0;
    float FNumber = 0;
    float FocalLength = 0;
    bool IsEmpty() const {
        return Model.isEmpty() && DateTime.isEmpty() && !(ExposureTime > 0) && !(FNumber > 0);
    }
};

struct RawPreview {
    QImage Picture;  // upright, ARGB32; null when the file holds no preview that decodes
    RawCameraData Camera;
};

// The preview of the camera-raw file at `path`, upright, with its camera data: from the file's own
// TIFF directories and EXIF (a RAF's from its embedded JPEG), else as LibRaw reads them. Never throws.
RawPreview RawPreviewOfFile(const QString& path);

}  // namespace quorvel

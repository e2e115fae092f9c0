#pragma once

// Camera-raw thumbnails over LibRaw. This header and raw_thumbnail.cpp are the only files that know
// the library; the rest of the program asks through picture_loader.h.

#include <libraw/libraw.h>
#include <QImage>

namespace quorvel {

// Unpacks the thumbnail of the raw file open in `handle` and decodes it: an embedded JPEG, or an
// 8-bit bitmap of RGB triples (or grey samples) row after row from the top. ARGB32, every pixel
// opaque. A null image when there is no handle, no thumbnail, or one that cannot be decoded.
QImage UnpackRawThumbnail(libraw_data_t* handle);

}  // namespace quorvel

#pragma once

// Camera-raw thumbnails over LibRaw. This header and raw_thumbnail.cpp are the only files that know
// the library; the rest of the program asks through picture_loader.h.

#include <libraw/libraw.h>

#include <QImage>
#include <cstdint>
#include <span>

#include "app/search/picture_loader.h"

namespace quorvel {

// Unpacks the thumbnail of the raw file open in `handle` and decodes it: an embedded JPEG, or an
// 8-bit bitmap of RGB triples (or grey samples) row after row from the top. ARGB32, every pixel
// opaque. A null image when there is no handle, no thumbnail, or one that cannot be decoded.
QImage UnpackRawThumbnail(libraw_data_t* handle);

// What a raw file's own directories tell, read without LibRaw: for files LibRaw cannot open (the
// sensor data cut short) or whose thumbnail it cannot unpack.
struct RawLayoutFindings {
    // The largest embedded preview that decodes (a JPEG, or an uncompressed 8-bit RGB or grey
    // bitmap), as stored; null when there is none.
    QImage Preview;
    // The EXIF orientation (1 to 8) of the file's first directory, or of a RAF's embedded JPEG.
    int Orientation = 1;
    RawCameraData Camera;
};

// Walks the TIFF directories of a TIFF-based raw (the main chain, SubIFDs, EXIF) or the header of a
// RAF and its JPEG's EXIF. Every offset is checked against `file`; the number of directories, their
// entries and the values read are bounded, and a directory is entered once.
RawLayoutFindings ReadRawLayout(std::span<const std::uint8_t> file);

}  // namespace quorvel

#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/include/norvex.h"
#include "engine/io/stream.h"
#include "engine/util/byte_reader.h"

namespace norvex {

// Reads the camera data of a JPEG file into a PictureInfo block: the frame size from the
// start-of-frame header, the first comment segment, and the EXIF directories of the first APP1
// segment that carries them, with the embedded thumbnail. Every count and offset in the file is
// checked against the segment before use; nothing is read outside it.
class PictureInfoReader {
public:
    // A null block: the reader fills a zeroed block of its own. Otherwise it writes into the caller's
    // block, which the caller has cleared.
    explicit PictureInfoReader(PictureInfo* block);
    // The block may point at the reader itself, and ThumbnailPointer into it: neither copies nor moves.
    PictureInfoReader(const PictureInfoReader&) = delete;
    PictureInfoReader& operator=(const PictureInfoReader&) = delete;

    // The stream stands at the file's first byte. False when the file is not a JPEG, a read comes up
    // short, or the marker walk ends without reaching the frame header, the scan or an EXIF segment.
    // A failure leaves whatever was written before it.
    bool ReadPictureInfo(Stream& stream);

    PictureInfo& block() { return *Block; }
    // ThumbnailPointer points into this; it stays valid while the reader lives.
    const std::vector<std::uint8_t>& thumbnail() const { return Thumbnail; }

    // Byte order of the last EXIF segment read: true for "MM" (big-endian), false for "II".
    bool motorolaOrder() const { return Order == ByteOrder::Big; }
    // The largest image width or height the EXIF directories gave (tags 0xA002 and 0xA003).
    std::int32_t exifImageWidth() const { return ExifImageWidth; }

private:
    // `data` is the APP1 segment without its two length bytes, starting at "Exif".
    bool readExif(std::span<const std::uint8_t> data);
    // `tiff` runs from the TIFF header to the end of the segment; `offset` is relative to it.
    bool readDirectory(std::span<const std::uint8_t> tiff, std::uint64_t offset);
    // `value` is exactly the entry's value bytes, wherever they lie.
    void readEntry(std::uint16_t tag, std::uint16_t format, std::span<const std::uint8_t> value);
    void storeComment(std::span<const std::uint8_t> segment);
    double readNumber(std::span<const std::uint8_t> value, std::uint16_t format) const;

    PictureInfo Own{};
    PictureInfo* Block;
    std::vector<std::uint8_t> Thumbnail;
    ByteOrder Order = ByteOrder::Little;
    std::int32_t ExifImageWidth = 0;
    std::unordered_set<std::uint64_t> Directories;  // offsets entered during the current EXIF read
};

}  // namespace norvex

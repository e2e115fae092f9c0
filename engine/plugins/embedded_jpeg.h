#pragma once

#include <cstdint>

#include "engine/plugins/picture_decoder.h"

namespace norvex {

// A read-only view of `length` bytes of another stream from `offset` on, as a stream of its own: the
// decoders see a JPEG kept inside a camera's raw file as if it were a file.
class PictureSubStream final : public PictureStream {
public:
    PictureSubStream(PictureStream& outer, std::uint64_t offset, std::uint64_t length)
        : Outer(outer), Start(offset), Length(length) {}

    std::int32_t Read(void* buffer, std::uint32_t count, std::uint32_t* done) override;
    std::int32_t Write(const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) override;
    std::int32_t Stat(StreamStat* stat) override;

private:
    PictureStream& Outer;
    std::uint64_t Start;
    std::uint64_t Length;
    std::uint64_t Position = 0;
};

enum class EmbeddedJpegKind : std::uint8_t {
    NotJpeg,   // no start-of-image marker, or no frame before the first scan
    Lossless,  // a lossless frame: a raw's sensor data, not a picture to look at
    Picture,   // a baseline, extended or progressive frame
};

// What the JPEG in [offset, offset + length) of `stream` holds, told by its first frame marker.
EmbeddedJpegKind ProbeEmbeddedJpeg(PictureStream& stream, std::uint64_t offset, std::uint64_t length);

// True when the block holds a picture JPEG whose every pixel decodes before the block ends. A raw
// whose preview does not decode was damaged or overwritten.
bool EmbeddedJpegDecodes(PictureStream& stream, std::uint64_t offset, std::uint64_t length,
                         const DecodeLimits& limits = {});

}  // namespace norvex

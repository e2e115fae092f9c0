/*
 * Lets a JPEG stored inside a larger picture stream be checked where it lies. PictureSubStream
 * presents a byte range of an outer stream as a read-only stream of its own. ProbeEmbeddedJpeg
 * walks the range's marker segments up to the first frame marker to tell what kind of JPEG it
 * holds. EmbeddedJpegDecodes accepts the range only when that probe says Picture and a full decode
 * through a sub-stream ends inside the range.
 */
#include "engine/plugins/embedded_jpeg.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// Segments before the frame: application data, tables, comments. Real files have a dozen or so.
constexpr int kMaxSegmentsBeforeFrame = 256;

bool isFrameMarker(std::uint8_t marker) {
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isLosslessFrame(std::uint8_t marker) {
    return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
}

}  // namespace

// Reads are clamped to the block, so the outer stream is never read past Start + Length; at or
// beyond the end the call succeeds with zero bytes done.
std::int32_t PictureSubStream::Read(void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr) {
        *done = 0;
    }
    if (count == 0 || Position >= Length) {
        return kStreamOk;  // the end of the block
    }
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, Length - Position));
    if (!ReadStreamAt(Outer, Start + Position, buffer, want)) {
        return kStreamFalse;
    }
    Position += want;
    if (done != nullptr) {
        *done = want;
    }
    return kStreamOk;
}

std::int32_t PictureSubStream::Write(const void*, std::uint32_t, std::uint32_t* done) {
    if (done != nullptr) {
        *done = 0;
    }
    return kStreamInvalidParameter;
}

// Only origins 0 (from the block's start) and 1 (from the current position) are accepted. The
// position may be set past Length, and reads from there return nothing.
std::int32_t PictureSubStream::Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) {
    if (origin > 1 || Position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return kStreamInvalidParameter;
    }
    const std::int64_t base = origin == 0 ? 0 : static_cast<std::int64_t>(Position);
    std::int64_t target = 0;
    if (!checkedAdd(base, distance, target) || target < 0) {
        return kStreamInvalidParameter;
    }
    Position = static_cast<std::uint64_t>(target);
    if (newPosition != nullptr) {
        *newPosition = Position;
    }
    return kStreamOk;
}

std::int32_t PictureSubStream::Stat(StreamStat* stat) {
    if (stat != nullptr) {
        stat->Type = kStreamTypeStream;
        stat->Size = Length;
        stat->Mode = 0;
        stat->LocksSupported = 0;
    }
    return kStreamOk;
}

EmbeddedJpegKind ProbeEmbeddedJpeg(PictureStream& stream, std::uint64_t offset, std::uint64_t length) {
    PictureSubStream block(stream, offset, length);
    std::uint8_t marker[4];
    if (length < 4 || !ReadStreamAt(block, 0, marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8) {
        return EmbeddedJpegKind::NotJpeg;
    }
    // at is the block offset of the next marker; the two start-of-image bytes lie behind it.
    std::uint64_t at = 2;
    for (int segment = 0; segment < kMaxSegmentsBeforeFrame; ++segment) {
        // Each step reads the marker and the two-byte length after it, so four bytes must remain
        // in the block.
        if (length - at < 4 || !ReadStreamAt(block, at, marker, sizeof marker) || marker[0] != 0xFF) {
            return EmbeddedJpegKind::NotJpeg;
        }
        if (marker[1] == 0xFF) {
            // Each fill byte also uses up one of the 256 steps.
            ++at;  // a fill byte before the marker
            continue;
        }
        if (isFrameMarker(marker[1])) {
            return isLosslessFrame(marker[1]) ? EmbeddedJpegKind::Lossless : EmbeddedJpegKind::Picture;
        }
        if (marker[1] == 0xDA || marker[1] == 0xD9 || marker[1] == 0x00) {
            return EmbeddedJpegKind::NotJpeg;  // a scan or the end before any frame
        }
        // The length counts its own two bytes but not the marker's, so the segment spans 2 +
        // segmentLength bytes from at. For example, at 2 with a length of 16 puts the next marker
        // at 20, and the segment must not run past the block.
        const std::uint16_t segmentLength = readU16(marker, 2, ByteOrder::Big);
        if (segmentLength < 2 || segmentLength > length - at - 2) {
            return EmbeddedJpegKind::NotJpeg;
        }
        at += 2 + std::uint64_t{segmentLength};
    }
    return EmbeddedJpegKind::NotJpeg;
}

bool EmbeddedJpegDecodes(PictureStream& stream, std::uint64_t offset, std::uint64_t length,
                         const DecodeLimits& limits) {
    // A lossless frame is rejected here too, so only a viewable picture is ever decoded.
    if (ProbeEmbeddedJpeg(stream, offset, length) != EmbeddedJpegKind::Picture) {
        return false;
    }
    PictureSubStream block(stream, offset, length);
    try {
        std::unique_ptr<LoadedPicture> picture = LoadJpeg(block, limits);
        // Besides decoding every pixel, the decoder's end offset must fall within the block's
        // length.
        return picture != nullptr && picture->DecodeAll() && picture->end() <= length;
    } catch (const std::exception&) {
        return false;  // a preview too large to hold
    }
}

}  // namespace norvex

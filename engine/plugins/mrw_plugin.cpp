#include "engine/plugins/mrw_plugin.h"

#include <optional>
#include <span>

#include "engine/plugins/embedded_jpeg.h"
#include "engine/plugins/tiff_walk.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kBlockHeader = 8;  // a tag whose first byte is 0, then the big-endian length
constexpr std::uint64_t kMaxHeaderBlocks = 1u << 20;
constexpr int kMaxBlocks = 64;
// Picture dimensions: firmware name, sensor height and width, picture height and width, then the
// bits stored per sample, the bits used of them, and how they are stored.
// clang-format off
constexpr std::size_t kSensorHeight   = 8;
constexpr std::size_t kSensorWidth    = 10;
constexpr std::size_t kStoredBits     = 16;
constexpr std::size_t kStorageMethod  = 18;
constexpr std::uint32_t kDimensionsLength = 24;
constexpr std::uint8_t kPadded = 0x52;  // each sample in 16 bits
constexpr std::uint8_t kPacked = 0x59;  // 12-bit samples packed
// clang-format on

struct Dimensions {
    std::uint64_t Width;
    std::uint64_t Height;
    std::uint64_t StoredBits;
};

std::optional<Dimensions> dimensionsAt(PictureStream& stream, std::uint64_t offset, std::uint64_t length) {
    std::uint8_t bytes[kDimensionsLength];
    if (length < kDimensionsLength || !ReadStreamAt(stream, offset, bytes, sizeof bytes)) {
        return std::nullopt;
    }
    const Dimensions d{readU16(bytes, kSensorWidth, ByteOrder::Big),
                       readU16(bytes, kSensorHeight, ByteOrder::Big), bytes[kStoredBits]};
    const std::uint8_t storage = bytes[kStorageMethod];
    const bool known =
        (d.StoredBits == 16 && storage == kPadded) || (d.StoredBits == 12 && storage == kPacked);
    if (d.Width == 0 || d.Height == 0 || !known) {
        return std::nullopt;
    }
    return d;
}

// The camera data block is a TIFF of its own, its offsets counted from the block's start; it must be
// whole inside the block, and a thumbnail it names must decode.
bool cameraDataConsistent(PictureStream& stream, std::uint64_t offset, std::uint64_t length) {
    PictureSubStream block(stream, offset, length);
    const std::optional<TiffStructure> tiff = WalkTiff(block, length);
    if (!tiff) {
        return false;
    }
    for (const TiffJpeg& jpeg : tiff->Jpegs) {
        if (!EmbeddedJpegDecodes(block, jpeg.Block.Offset, jpeg.Block.Length)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool MeasureMrw(PictureStream& stream, std::uint64_t size, MeasuredFile& found) {
    std::uint8_t header[kBlockHeader];
    if (size < kBlockHeader || !ReadStreamAt(stream, 0, header, sizeof header) ||
        !bytesEqual(header, 0, "\0MRM", 4)) {
        return false;
    }
    const std::uint64_t blocksLength = readU32(header, 4, ByteOrder::Big);
    const std::uint64_t dataStart = kBlockHeader + blocksLength;
    if (blocksLength > kMaxHeaderBlocks || dataStart > size) {
        return false;
    }
    std::optional<Dimensions> dimensions;
    std::uint64_t at = kBlockHeader;
    for (int blocks = 0; dataStart - at >= kBlockHeader; ++blocks) {
        if (blocks == kMaxBlocks || !ReadStreamAt(stream, at, header, sizeof header) || header[0] != 0) {
            return false;
        }
        const std::uint64_t length = readU32(header, 4, ByteOrder::Big);
        const std::uint64_t body = at + kBlockHeader;
        if (length > dataStart - body) {
            return false;
        }
        if (bytesEqual(header, 0, "\0PRD", 4)) {
            dimensions = dimensionsAt(stream, body, length);
            if (!dimensions) {
                return false;
            }
        } else if (bytesEqual(header, 0, "\0TTW", 4) && !cameraDataConsistent(stream, body, length)) {
            return false;
        }
        at = body + length;
    }
    if (!dimensions) {
        return false;
    }
    // Below 2^32 × 16 bits: no overflow.
    const std::uint64_t sensorBytes =
        (dimensions->Width * dimensions->Height * dimensions->StoredBits + 7) / 8;
    if (sensorBytes > size - dataStart) {
        return false;
    }
    found = {dataStart + sensorBytes, "mrw"};
    return true;
}

// The block header begins 00 'M'.
bool MrwPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 0 && second == 'M';
}

bool MrwPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    if (!bytesEqual(std::span<const std::uint8_t>(data, available), 0, "\0MRM", 4)) {
        return true;
    }
    return ExamineMeasured(&MeasureMrw, Host, kTypeCameraRaw, reader, cluster, limit, clusterSize, foundCount,
                           size, extension, *startCluster);
}

std::unique_ptr<Plugin> CreateMrwPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<MrwPlugin>(callback, userData);
}

}  // namespace norvex

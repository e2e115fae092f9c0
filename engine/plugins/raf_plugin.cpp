/*
 * Recognises Fujifilm RAF raws and measures their length. Examine only matches the 16-byte magic
 * at the start of the buffer, then passes MeasureRaf to ExamineMeasured. MeasureRaf reads the
 * fixed 108-byte header and takes three big-endian offset and length pairs from it. It checks that
 * each block lies after the header and inside the stream, that the description's records fit their
 * block and that the JPEG preview decodes. The file's length is the farthest end of the three
 * blocks.
 */
#include "engine/plugins/raf_plugin.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "engine/plugins/embedded_jpeg.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr char kMagic[] = "FUJIFILMCCD-RAW ";
constexpr std::size_t kMagicLength = 16;
// The header through the last of its offset and length pairs.
constexpr std::uint32_t kHeaderLength = 108;
// clang-format off
constexpr std::size_t kJpegOffset      = 84;
constexpr std::size_t kMetaOffset      = 92;  // the sensor data's description: a count, then tagged records
constexpr std::size_t kSensorOffset    = 100;
// clang-format on
constexpr std::uint32_t kMaxMetaRecords = 4096;

struct Block {
    std::uint64_t Offset;
    std::uint64_t Length;
};

Block blockAt(std::span<const std::uint8_t> header, std::size_t at) {
    // Both fields are 32-bit values widened to 64 bits, so Offset + Length can never overflow
    // later.
    return {readU32(header, at, ByteOrder::Big), readU32(header, at + 4, ByteOrder::Big)};
}

// After the header and inside the stream.
bool placed(const Block& block, std::uint64_t size) {
    // Offset <= size is tested first so that size - Offset cannot wrap. With size 1000, offset 900
    // and length 200, the test 200 <= 100 fails.
    return block.Offset >= kHeaderLength && block.Offset <= size && block.Length <= size - block.Offset;
}

// The description is a count of records, each a tag and a length, then that many bytes of value;
// together they must fill no more than the block.
bool metaRecordsFit(PictureStream& stream, const Block& meta) {
    if (meta.Length < 4) {
        return false;
    }
    // At most 1 MiB of the block is read, and the record walk below is checked only against the
    // bytes actually read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(meta.Length, 1u << 20)));
    if (!ReadStreamAt(stream, meta.Offset, bytes.data(), bytes.size())) {
        return false;
    }
    const std::span<const std::uint8_t> records(bytes);
    const std::uint32_t count = readU32(records, 0, ByteOrder::Big);
    if (count == 0 || count > kMaxMetaRecords) {
        return false;
    }
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never passes records.size(), since every step is checked before it is taken, so
        // these subtractions cannot wrap.
        if (records.size() - at < 4) {
            return false;
        }
        // Only the length half of each record is read; the tag is skipped. A record with length 6
        // moves `at` on by 10.
        const std::uint16_t length = readU16(records, at + 2, ByteOrder::Big);
        if (records.size() - at - 4 < length) {
            return false;
        }
        at += 4 + std::size_t{length};
    }
    return true;
}

}  // namespace

bool MeasureRaf(PictureStream& stream, std::uint64_t size, MeasuredFile& found) {
    std::array<std::uint8_t, kHeaderLength> headerBytes{};
    if (size < kHeaderLength || !ReadStreamAt(stream, 0, headerBytes.data(), headerBytes.size())) {
        return false;
    }
    const std::span<const std::uint8_t> header(headerBytes);
    if (!bytesEqual(header, 0, kMagic, kMagicLength)) {
        return false;
    }
    const Block jpeg = blockAt(header, kJpegOffset);
    const Block meta = blockAt(header, kMetaOffset);
    const Block sensor = blockAt(header, kSensorOffset);
    // A description shorter than 4 bytes is refused inside metaRecordsFit. The preview decode
    // comes last, after every cheaper test has passed.
    if (jpeg.Length == 0 || sensor.Length == 0 || !placed(jpeg, size) || !placed(meta, size) ||
        !placed(sensor, size) || !metaRecordsFit(stream, meta) ||
        !EmbeddedJpegDecodes(stream, jpeg.Offset, jpeg.Length)) {
        return false;
    }
    // With a JPEG at 200+5000, a description at 5200+300 and sensor data at 6000+100000, the
    // length is 106000.
    const std::uint64_t length =
        std::max({jpeg.Offset + jpeg.Length, meta.Offset + meta.Length, sensor.Offset + sensor.Length});
    found = {length, "raf"};
    return true;
}

// The magic begins "FU".
bool RafPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 'F' && second == 'U';
}

bool RafPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    if (!bytesEqual(std::span<const std::uint8_t>(data, available), 0, kMagic, kMagicLength)) {
        return true;
    }
    return ExamineMeasured(&MeasureRaf, Host, kTypeCameraRaw, reader, cluster, limit, clusterSize, foundCount,
                           size, extension, *startCluster);
}

std::unique_ptr<Plugin> CreateRafPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<RafPlugin>(callback, userData);
}

}  // namespace norvex

#include "engine/plugins/crw_plugin.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/plugins/embedded_jpeg.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// clang-format off
constexpr std::size_t kHeaderLengthField = 2;   // little-endian, from the file's start to the heap
constexpr std::size_t kSignatureOffset   = 6;   // "HEAPCCDR"
constexpr std::uint32_t kMinHeaderLength = 14;
constexpr std::uint32_t kMaxHeaderLength = 512;
// clang-format on
constexpr std::uint32_t kRecordLength = 10;  // type, size of the value, its offset in the heap
constexpr std::uint32_t kMaxRecords = 512;
// The table and its pointer: the longest run of bytes a heap's end can be recognised by.
constexpr std::uint64_t kMaxTable = 2 + std::uint64_t{kRecordLength} * kMaxRecords + 4;
constexpr int kMaxHeapDepth = 4;
constexpr int kMaxHeaps = 64;
// Larger files are not looked for; real ones stay below 20 MiB.
constexpr std::uint64_t kMaxFileLength = 128u << 20;
constexpr std::uint64_t kSearchBlock = 1u << 20;

// The two high bits of a record's type tell where its value is; the next three, what it is.
constexpr std::uint16_t kLocationMask = 0xC000;
constexpr std::uint16_t kValueInHeap = 0x0000;
constexpr std::uint16_t kValueInRecord = 0x4000;
constexpr std::uint16_t kDataTypeMask = 0x3800;
constexpr std::uint16_t kSubHeap = 0x2800;
constexpr std::uint16_t kSubHeapToo = 0x3000;
constexpr std::uint16_t kJpegRecord = 0x2007;
constexpr std::uint16_t kSensorDataRecord = 0x2005;

class HeapCheck {
public:
    explicit HeapCheck(PictureStream& stream) : Stream(stream) {}

    // A heap of `length` bytes at `start`: its last four bytes point to a table that ends right before
    // them, and every value the table names lies in the heap before the table.
    bool heap(std::uint64_t start, std::uint64_t length, int depth) {
        if (++Heaps > kMaxHeaps || length < 2 + kRecordLength + 4) {
            return false;
        }
        std::uint8_t field[4];
        if (!ReadStreamAt(Stream, start + length - 4, field, 4)) {
            return false;
        }
        const std::uint64_t table = readU32(field, 0, ByteOrder::Little);
        if (table > length - 4 - 2 || !ReadStreamAt(Stream, start + table, field, 2)) {
            return false;
        }
        const std::uint16_t records = readU16(field, 0, ByteOrder::Little);
        if (records == 0 || records > kMaxRecords ||
            table + 2 + std::uint64_t{kRecordLength} * records != length - 4) {
            return false;
        }
        std::vector<std::uint8_t> bytes(std::size_t{kRecordLength} * records);
        if (!ReadStreamAt(Stream, start + table + 2, bytes.data(), bytes.size())) {
            return false;
        }
        const std::span<const std::uint8_t> list(bytes);
        for (std::uint16_t i = 0; i < records; ++i) {
            const std::size_t at = std::size_t{kRecordLength} * i;
            const std::uint16_t type = readU16(list, at, ByteOrder::Little);
            const std::uint64_t size = readU32(list, at + 2, ByteOrder::Little);
            const std::uint64_t offset = readU32(list, at + 6, ByteOrder::Little);
            if ((type & kLocationMask) == kValueInRecord) {
                continue;
            }
            if ((type & kLocationMask) != kValueInHeap || offset > table || size > table - offset) {
                return false;
            }
            const std::uint16_t dataType = type & kDataTypeMask;
            if ((dataType == kSubHeap || dataType == kSubHeapToo) && depth < kMaxHeapDepth &&
                !heap(start + offset, size, depth + 1)) {
                return false;
            }
            if ((type & ~kLocationMask) == kJpegRecord && size != 0) {
                Jpegs.push_back({start + offset, size});
            }
            if (depth == 0 && (type & ~kLocationMask) == kSensorDataRecord) {
                HasSensorData = true;
            }
        }
        return true;
    }

    struct Block {
        std::uint64_t Offset;
        std::uint64_t Length;
    };
    std::vector<Block> Jpegs;
    bool HasSensorData = false;

private:
    PictureStream& Stream;
    int Heaps = 0;
};

// Whether a pointer at `pointer` can close the heap from `heapStart`: its table would end right before
// it. `window` holds the stream's bytes from `windowStart` on.
bool closesHeap(std::span<const std::uint8_t> window, std::uint64_t windowStart, std::uint64_t heapStart,
                std::uint64_t pointer) {
    const std::uint64_t table = heapStart + readU32(window, pointer - windowStart, ByteOrder::Little);
    if (table < windowStart || table >= pointer || pointer - table < 2 + kRecordLength ||
        pointer - table > kMaxTable - 4 || (pointer - table - 2) % kRecordLength != 0) {
        return false;
    }
    return readU16(window, table - windowStart, ByteOrder::Little) == (pointer - table - 2) / kRecordLength;
}

}  // namespace

bool MeasureCrw(PictureStream& stream, std::uint64_t size, MeasuredFile& found) {
    std::uint8_t header[kSignatureOffset + 8];
    if (size < sizeof header || !ReadStreamAt(stream, 0, header, sizeof header) ||
        !bytesEqual(header, 0, "II", 2) || !bytesEqual(header, kSignatureOffset, "HEAPCCDR", 8)) {
        return false;
    }
    const std::uint64_t heapStart = readU32(header, kHeaderLengthField, ByteOrder::Little);
    if (heapStart < kMinHeaderLength || heapStart > kMaxHeaderLength || heapStart >= size) {
        return false;
    }
    // No length is stated: the heap ends with the pointer to the table that describes it, so the
    // stream is searched for the first place where such a pointer closes a consistent heap.
    const std::uint64_t searchEnd = std::min(size, kMaxFileLength);
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t from = heapStart; from + 4 <= searchEnd; from += kSearchBlock) {
        const std::uint64_t windowStart = std::max(heapStart, from >= kMaxTable ? from - kMaxTable : 0);
        const std::uint64_t windowEnd = std::min(searchEnd, from + kSearchBlock + 4);
        buffer.resize(static_cast<std::size_t>(windowEnd - windowStart));
        if (!ReadStreamAt(stream, windowStart, buffer.data(), buffer.size())) {
            return false;
        }
        const std::span<const std::uint8_t> window(buffer);
        for (std::uint64_t pointer = from; pointer + 4 <= windowEnd && pointer < from + kSearchBlock;
             ++pointer) {
            if (!closesHeap(window, windowStart, heapStart, pointer)) {
                continue;
            }
            HeapCheck check(stream);
            const std::uint64_t end = pointer + 4;
            // A heap inside the file closes the same way; only the file's own heap holds the sensor data.
            if (!check.heap(heapStart, end - heapStart, 0) || !check.HasSensorData) {
                continue;
            }
            for (const auto& jpeg : check.Jpegs) {
                if (!EmbeddedJpegDecodes(stream, jpeg.Offset, jpeg.Length)) {
                    return false;
                }
            }
            found = {end, "crw"};
            return true;
        }
    }
    return false;
}

// The heap header begins "II".
bool CrwPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 'I' && second == 'I';
}

bool CrwPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    const std::span<const std::uint8_t> head(data, available);
    if (!bytesEqual(head, 0, "II", 2) || !bytesEqual(head, kSignatureOffset, "HEAPCCDR", 8)) {
        return true;
    }
    return ExamineMeasured(&MeasureCrw, Host, kTypeCameraRaw, reader, cluster, limit, clusterSize, foundCount,
                           size, extension, *startCluster);
}

std::unique_ptr<Plugin> CreateCrwPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<CrwPlugin>(callback, userData);
}

}  // namespace norvex

#include "engine/plugins/x3f_plugin.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "engine/plugins/embedded_jpeg.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// Little-endian throughout. The header: "FOVb", then the version, major number in the high half.
constexpr std::size_t kVersionOffset = 4;
constexpr std::uint32_t kMinMajor = 2;
constexpr std::uint32_t kMaxMajor = 4;
// The directory: "SECd", its version, the count of entries, then per section its offset, length and
// kind; the file's last four bytes give the directory's offset.
constexpr std::uint32_t kDirectoryHeader = 12;
constexpr std::uint32_t kEntryLength = 12;
constexpr std::uint32_t kMaxEntries = 1024;
// An image section: "SECi", its version, kind, data format, columns, rows, row length, then the data.
constexpr std::uint32_t kImageHeader = 28;
constexpr std::uint32_t kJpegFormat = 18;
constexpr std::uint8_t kDirectoryMark[] = {'S', 'E', 'C', 'd'};
constexpr std::uint64_t kMaxFileLength = 256u << 20;
constexpr std::uint64_t kSearchBlock = 1u << 20;
constexpr int kMaxCandidates = 256;

class DirectoryCheck {
public:
    explicit DirectoryCheck(PictureStream& stream) : Stream(stream) {}

    // The file's end when a directory at `at` points back at itself from right after its entries and
    // every section it lists lies before it, each starting with a section mark. Zero otherwise.
    std::uint64_t endOf(std::uint64_t at, std::uint64_t size) {
        std::uint8_t head[kDirectoryHeader];
        if (size - at < kDirectoryHeader || !ReadStreamAt(Stream, at, head, sizeof head)) {
            return 0;
        }
        const std::uint32_t entries = readU32(head, 8, ByteOrder::Little);
        const std::uint64_t pointer = at + kDirectoryHeader + std::uint64_t{kEntryLength} * entries;
        if (entries == 0 || entries > kMaxEntries || pointer > size - 4) {
            return 0;
        }
        std::vector<std::uint8_t> bytes(std::size_t{kEntryLength} * entries + 4);
        if (!ReadStreamAt(Stream, at + kDirectoryHeader, bytes.data(), bytes.size())) {
            return 0;
        }
        const std::span<const std::uint8_t> list(bytes);
        if (readU32(list, bytes.size() - 4, ByteOrder::Little) != at) {
            return 0;
        }
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint64_t offset = readU32(list, std::size_t{kEntryLength} * i, ByteOrder::Little);
            const std::uint64_t length = readU32(list, std::size_t{kEntryLength} * i + 4, ByteOrder::Little);
            if (offset < kDirectoryHeader || offset > at || length > at - offset ||
                !section(offset, length)) {
                return 0;
            }
        }
        return pointer + 4;
    }

    struct Block {
        std::uint64_t Offset;
        std::uint64_t Length;
    };
    std::vector<Block> Jpegs;

private:
    bool section(std::uint64_t offset, std::uint64_t length) {
        std::uint8_t head[kImageHeader];
        if (length < 4 || !ReadStreamAt(Stream, offset, head, 4) || !bytesEqual(head, 0, "SEC", 3)) {
            return false;
        }
        if (head[3] != 'i') {
            return true;
        }
        if (length < kImageHeader || !ReadStreamAt(Stream, offset, head, sizeof head)) {
            return false;
        }
        if (readU32(head, 12, ByteOrder::Little) == kJpegFormat) {
            Jpegs.push_back({offset + kImageHeader, length - kImageHeader});
        }
        return true;
    }

    PictureStream& Stream;
};

}  // namespace

bool MeasureX3f(PictureStream& stream, std::uint64_t size, MeasuredFile& found) {
    std::uint8_t header[8];
    if (size < sizeof header || !ReadStreamAt(stream, 0, header, sizeof header) ||
        !bytesEqual(header, 0, "FOVb", 4)) {
        return false;
    }
    const std::uint32_t major = readU32(header, kVersionOffset, ByteOrder::Little) >> 16;
    if (major < kMinMajor || major > kMaxMajor) {
        return false;
    }
    // The directory's offset is known only from the file's last bytes, so the stream is searched for a
    // directory that points back at itself.
    const std::uint64_t searchEnd = std::min(size, kMaxFileLength);
    std::vector<std::uint8_t> buffer;
    int candidates = 0;
    for (std::uint64_t from = sizeof header; from < searchEnd; from += kSearchBlock) {
        const std::uint64_t windowEnd = std::min(searchEnd, from + kSearchBlock + 3);
        buffer.resize(static_cast<std::size_t>(windowEnd - from));
        if (!ReadStreamAt(stream, from, buffer.data(), buffer.size())) {
            return false;
        }
        const auto blockEnd = buffer.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min<std::uint64_t>(buffer.size(), kSearchBlock));
        for (auto hit = std::search(buffer.begin(), buffer.end(), std::begin(kDirectoryMark),
                                    std::end(kDirectoryMark));
             hit != buffer.end() && hit < blockEnd;
             hit = std::search(hit + 1, buffer.end(), std::begin(kDirectoryMark), std::end(kDirectoryMark))) {
            if (++candidates > kMaxCandidates) {
                return false;
            }
            DirectoryCheck check(stream);
            const std::uint64_t fileEnd =
                check.endOf(from + static_cast<std::uint64_t>(hit - buffer.begin()), size);
            if (fileEnd == 0) {
                continue;
            }
            for (const auto& jpeg : check.Jpegs) {
                if (!EmbeddedJpegDecodes(stream, jpeg.Offset, jpeg.Length)) {
                    return false;
                }
            }
            found = {fileEnd, "x3f"};
            return true;
        }
    }
    return false;
}

// The header begins "FO".
bool X3fPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 'F' && second == 'O';
}

bool X3fPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    if (!bytesEqual(std::span<const std::uint8_t>(data, available), 0, "FOVb", 4)) {
        return true;
    }
    return ExamineMeasured(&MeasureX3f, Host, kTypeCameraRaw, reader, cluster, limit, clusterSize, foundCount,
                           size, extension, *startCluster);
}

std::unique_ptr<Plugin> CreateX3fPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<X3fPlugin>(callback, userData);
}

}  // namespace norvex

#include "engine/plugins/rar_plugin.h"

#include <array>
#include <cstring>

#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// The marker block of the 1.5-4.x format; the 5.0 format's marker differs in its seventh byte.
constexpr std::array<std::uint8_t, 7> kMarker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

constexpr std::size_t kBlockHeaderSize = 7;  // CRC (2), type (1), flags (2), header size (2)
constexpr std::uint8_t kFirstBlockType = 0x72;
constexpr std::uint8_t kFileHeader = 0x74;
constexpr std::uint8_t kLastBlockType = 0x7B;
constexpr std::uint16_t kDataFollows = 0x8000;
// What a file header holds after its block header: packed size first, then the unpacked size, host,
// CRC, time, version, method, name size, attributes and the high halves of both sizes.
constexpr std::size_t kFileFields = 33;

// The archive's length, or 0 when the blocks cannot be walked to an end. The window keeps every read
// inside the scan's clusters.
std::uint64_t walk(ClusterWindow& window) {
    bool fileSeen = false;
    for (std::uint64_t blockStart = 0;;) {
        std::array<std::uint8_t, kBlockHeaderSize> header{};
        if (!window.Read(header.data(), header.size())) {
            return 0;
        }
        const std::uint8_t type = header[2];
        if (type < kFirstBlockType || type > kLastBlockType) {
            // Past the last block; the seven bytes just read are counted in.
            return fileSeen ? window.Offset() : 0;
        }
        const std::uint16_t headerSize = readLe16(header, 5);
        // Every header holds at least its own seven bytes; a smaller size would never move the walk on.
        if (headerSize < kBlockHeaderSize) {
            return 0;
        }
        fileSeen = fileSeen || type == kFileHeader;
        std::uint32_t dataSize = 0;
        if ((readLe16(header, 3) & kDataFollows) != 0) {
            std::array<std::uint8_t, kFileFields> fields{};
            const std::size_t count =
                type == kFileHeader ? kFileFields : 4;  // packed size, or the added size
            if (!window.Read(fields.data(), count)) {
                return 0;
            }
            dataSize = readLe32(fields, 0);
        }
        const std::uint64_t next = blockStart + headerSize + dataSize;
        if (!window.Skip(static_cast<std::int64_t>(next) - static_cast<std::int64_t>(window.Offset()))) {
            return 0;
        }
        blockStart = next;
    }
}

}  // namespace

// The marker block begins "Ra".
bool RarPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 'R' && second == 'a';
}

bool RarPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    if (available < kMarker.size() || std::memcmp(data, kMarker.data(), kMarker.size()) != 0) {
        return true;
    }
    std::uint64_t length = 0;
    {
        ClusterWindow window(reader, cluster, limit, clusterSize);
        length = walk(window);
    }
    if (length == 0) {
        return true;
    }
    *size = length;
    *extension = "rar";
    return Host.notify(nullptr, *extension, kTypeRar, *size, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateRarPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<RarPlugin>(callback, userData);
}

}  // namespace norvex

#include "engine/plugins/bmp_plugin.h"

#include <array>
#include <span>

#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kInfoHeaderV4Size = 108;
constexpr std::uint32_t kInfoHeaderV5Size = 124;

bool windowsInfoHeader(std::uint32_t size) {
    return size == kInfoHeaderSize || size == kInfoHeaderV4Size || size == kInfoHeaderV5Size;
}

bool knownBitCount(std::uint16_t bits) {
    switch (bits) {
        case 0:
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The file header begins "BM".
bool BmpPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 'B' && second == 'M';
}

bool BmpPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    const std::span<const std::uint8_t> head(data, available);
    if (available < kFileHeaderSize || !bytesEqual(head, 0, "BM", 2)) {
        return true;
    }
    std::uint64_t fileSize = 0;
    {
        ClusterWindow window(reader, cluster, limit, clusterSize);
        std::array<std::uint8_t, kInfoHeaderSize> info{};
        if (!window.Skip(kFileHeaderSize) || !window.Read(info.data(), info.size())) {
            return true;
        }
        // The Windows info headers: the plain one and versions 4 and 5, which current programs write
        // and which begin with the plain one's fields. The OS/2 core header (12 bytes) is left alone.
        if (!windowsInfoHeader(readLe32(info, 0)) || readLe16(info, 12) != 1 ||
            !knownBitCount(readLe16(info, 14))) {
            return true;
        }
        fileSize = readLe32(head, 2);
        // A file-size field that runs past the end of the scan's clusters is not a file on this volume.
        if (!window.Skip(static_cast<std::int64_t>(fileSize) - static_cast<std::int64_t>(window.Offset()))) {
            return true;
        }
    }
    *size = fileSize;
    *extension = "bmp";
    // The host hears of a recognised header even when its file-size field is 0; the driver then
    // records nothing.
    return Host.notify(nullptr, *extension, kTypeBitmap, *size, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateBmpPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<BmpPlugin>(callback, userData);
}

}  // namespace norvex

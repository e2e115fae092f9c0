#include "engine/plugins/png_plugin.h"

#include <array>
#include <cstring>

#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// A chain still running this far from the signature is not followed further; it also bounds a chain of
// empty chunks.
constexpr std::uint64_t kMaxLength = 0x6400000;  // 100 MiB

// The length up to the end of IEND's CRC, or 0 when the chain cannot be followed there.
std::uint64_t chainLength(ClusterWindow& window) {
    if (!window.Skip(kSignature.size())) {
        return 0;
    }
    for (bool first = true;; first = false) {
        std::array<std::uint8_t, 8> chunk{};  // length, type
        if (!window.Read(chunk.data(), chunk.size())) {
            return 0;
        }
        if (first && std::memcmp(chunk.data() + 4, "IHDR", 4) != 0) {
            return 0;
        }
        // The data and the CRC; the length is 32-bit, so the sum fits a signed 64-bit distance.
        if (!window.Skip(std::int64_t{readBe32(chunk, 0)} + 4)) {
            return 0;
        }
        if (window.Offset() > kMaxLength) {
            return 0;
        }
        if (std::memcmp(chunk.data() + 4, "IEND", 4) == 0) {
            return window.Offset();
        }
    }
}

}  // namespace

// The signature begins 89 'P'.
bool PngPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 0x89 && second == 'P';
}

bool PngPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    if (available < kSignature.size() || std::memcmp(data, kSignature.data(), kSignature.size()) != 0) {
        return true;
    }
    std::uint64_t length = 0;
    {
        ClusterWindow window(reader, cluster, limit, clusterSize);
        length = chainLength(window);
    }
    if (length == 0) {
        return true;
    }
    *size = length;
    *extension = "png";
    return Host.notify(nullptr, *extension, kTypePng, *size, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreatePngPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<PngPlugin>(callback, userData);
}

}  // namespace norvex

#include "engine/plugins/seven_zip_plugin.h"

#include <array>
#include <cstring>
#include <limits>

#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::array<std::uint8_t, 6> kSignature = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSignatureHeaderSize = 32;

}  // namespace

// The signature begins "7z".
bool SevenZipPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == '7' && second == 'z';
}

bool SevenZipPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                             std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                             std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                             std::uint32_t* startCluster) {
    *size = 0;
    // The scan buffer holds the same bytes as the volume: most clusters are turned away without a read.
    if (available < kSignatureHeaderSize || std::memcmp(data, kSignature.data(), kSignature.size()) != 0) {
        return true;
    }
    std::uint64_t length = 0;
    {
        ClusterWindow window(reader, cluster, limit, clusterSize);
        std::array<std::uint8_t, kSignatureHeaderSize> header{};
        if (!window.Read(header.data(), header.size()) ||
            std::memcmp(header.data(), kSignature.data(), kSignature.size()) != 0) {
            return true;
        }
        // Both fields are 64-bit: their sum must neither wrap nor leave the signed range of a skip.
        std::uint64_t rest = 0;
        if (!checkedAdd(readLe64(header, 12), readLe64(header, 20), rest) ||
            rest > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            !window.Skip(static_cast<std::int64_t>(rest))) {
            return true;
        }
        length = window.Offset();
    }
    *size = length;
    *extension = "7z";
    return Host.notify(nullptr, *extension, kTypeSevenZip, *size, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateSevenZipPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<SevenZipPlugin>(callback, userData);
}

}  // namespace norvex

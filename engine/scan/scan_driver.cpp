// The signature scan: every cluster of a volume (or of a partition found inside one) is offered to the
// format plug-ins in registry order.
#include "engine/scan/scan_driver.h"

#include <algorithm>
#include <cstring>

#include "engine/io/volume_reader.h"
#include "engine/platform/page_buffer.h"

namespace norvex {

bool RunSignatureScan(VolumeReader& reader, std::uint32_t clusterSize, std::uint32_t limit,
                      std::span<const std::unique_ptr<Plugin>> plugins, ScanCallback callback,
                      std::uintptr_t userData, std::uint32_t bufferSize, std::vector<FoundFile>& found) {
    const std::uint64_t bufferLength = std::uint64_t{clusterSize} * (bufferSize / clusterSize);
    reader.SeekToCluster(2, false);
    // A private copy of each block: the plug-ins read through the same reader, and its cache, while the
    // block is examined.
    platform::PageBuffer buffer;
    if (bufferLength == 0 || !buffer.allocate(bufferLength)) {
        return true;
    }

    std::uint32_t scanIndex = 2;
    while (scanIndex < limit) {
        std::uint32_t done = 0;
        if (!reader.Read(nullptr, static_cast<std::uint32_t>(bufferLength), done, false) || done == 0) {
            break;
        }
        const std::uint64_t valid = std::min<std::uint64_t>(reader.cachedLength(), bufferLength);
        if (valid == 0) {
            break;
        }
        std::memcpy(buffer.data(), reader.CacheData(), valid);
        const std::uint64_t wholeClusters = valid / clusterSize;

        for (std::uint64_t k = 0; k < wholeClusters; ++k) {
            const std::uint8_t* data = buffer.data() + k * clusterSize;
            const auto available = static_cast<std::uint32_t>(valid - k * clusterSize);
            std::uint64_t size = 0;
            std::uint32_t startCluster = scanIndex;
            Plugin* reporter = nullptr;
            bool kept = true;
            for (auto& plugin : plugins) {
                const char* extension = nullptr;
                kept = plugin->Examine(data, available, &reader, scanIndex, limit, clusterSize,
                                       static_cast<std::uint32_t>(found.size()), &size, &extension,
                                       &startCluster);
                if (!kept || size != 0) {
                    reporter = plugin.get();
                    if (kept) {
                        FoundFile file;
                        file.Extension = extension != nullptr ? extension : "";
                        file.SizeLow = static_cast<std::uint32_t>(size);
                        file.SizeHigh = static_cast<std::uint32_t>(size >> 32);
                        file.StartCluster = startCluster;
                        file.FirstCluster = startCluster;
                        file.TypeCode = static_cast<std::uint32_t>(reporter->GetTypeCode());
                        found.push_back(std::move(file));
                        found.back().Recoverability = 4;
                    }
                    break;
                }
            }
            const bool appended = reporter != nullptr && kept;
            ++scanIndex;
            if (appended && k + 1 == wholeClusters) {
                // The reader may have run ahead into the file; the next block starts at the next cluster.
                reader.SeekToCluster(scanIndex, false);
                break;
            }
            if (callback != nullptr &&
                callback(nullptr, nullptr, 0, static_cast<std::uint32_t>(size),
                         static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(found.size()),
                         scanIndex, limit, userData) == 0) {
                return true;
            }
        }
    }
    return true;
}

}  // namespace norvex

// The signature scan: every cluster of a volume (or of a partition found inside one) is offered to the
// format plug-ins in registry order.
#include <algorithm>
#include <cstring>

#include "engine/api/cnorvex.h"
#include "engine/exfat/exfat_volume.h"
#include "engine/platform/last_error.h"
#include "engine/platform/page_buffer.h"
#include "engine/scan/plugin_registry.h"

namespace norvex {

namespace {

constexpr std::uint32_t kErrorInvalidParameter = NORVEX_ERROR_INVALID_PARAMETER;
// The largest cluster the scan's geometry carries.
constexpr std::uint32_t kMaxScanUnit = 32 * 1024;

// An exFAT volume is scanned over its cluster heap, where every file starts on a cluster, rather than
// as raw 512-byte sectors from its first byte. Clusters above 32 KiB are scanned in 32 KiB units,
// which still meet the start of every cluster. A geometry that is not raw, or a boot region that
// fails its checks, is left as it is.
void adoptExfatHeap(const platform::VolumeHandle& volume, std::uint64_t base, VolumeGeometry& geometry,
                    ClusterUseMap& useMap) {
    std::uint32_t unit = 0;
    std::uint64_t units = 0;
    if (geometry.FatType != 0 || !platform::volumeSize(volume, unit, units)) {
        return;
    }
    const std::uint64_t bytes = units > UINT64_MAX / std::max<std::uint32_t>(unit, 1) ? UINT64_MAX : units * unit;
    ExfatGeometry exfat;
    if (bytes <= base || ReadExfatGeometry(volume, base, bytes - base, exfat) != ExfatBootError::None ||
        exfat.HeapOffset > UINT32_MAX) {
        return;
    }
    const std::uint32_t scanUnit = std::min(exfat.ClusterSize, kMaxScanUnit);
    const std::uint64_t scanClusters = std::uint64_t{exfat.UsableClusters} * (exfat.ClusterSize / scanUnit) + 2;
    VolumeGeometry heap;
    heap.BytesPerSector = static_cast<std::uint16_t>(exfat.BytesPerSector);
    heap.SectorsPerCluster = static_cast<std::uint8_t>(scanUnit / exfat.BytesPerSector);
    heap.ClusterSize = static_cast<std::uint16_t>(scanUnit);
    heap.FatEnd = static_cast<std::uint32_t>(exfat.HeapOffset);
    heap.RootCluster = 2;
    heap.TotalClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(scanClusters, UINT32_MAX));
    heap.ClusterLimit = heap.TotalClusters;
    geometry = heap;
    useMap.reset(geometry.TotalClusters);
}

}  // namespace

bool CNorvex::PartitionOffsetOf(std::uint32_t index, std::uint64_t& offset) const {
    if (!Geometry || index >= Found.size()) {
        return false;
    }
    offset = PartitionOffset + Geometry->ClusterOffset(Found[index].FirstCluster);
    return true;
}

bool CNorvex::AttachPartition(const CNorvex& parent, std::uint32_t index, std::uint32_t cacheSize) {
    std::uint64_t offset = 0;
    if (isFat() || !parent.PartitionOffsetOf(index, offset)) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    // A handle of our own: this session must not depend on how long the parent lives.
    if (!platform::duplicateVolume(parent.Volume, Volume)) {
        return false;
    }
    return ReadBootArea(offset, 512, cacheSize, 0);
}

bool CNorvex::OpenPartition(const CNorvex& parent, std::uint32_t index) {
    if (!AttachPartition(parent, index, 0)) {
        return false;
    }
    if (!isFat()) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    return true;
}

bool CNorvex::ScanVolume(std::u16string_view volumePath, ScanCallback callback, std::uintptr_t userData,
                         std::uint32_t bufferSize) {
    BusyScope busy(Busy);
    if (isFat()) {
        platform::setLastError(kErrorInvalidParameter);
        return false;
    }
    if (!OpenVolume(volumePath, bufferSize)) {
        return false;
    }
    adoptExfatHeap(Volume, PartitionOffset, *Geometry, UseMap);
    return Scan(callback, userData, bufferSize);
}

bool CNorvex::ScanPartition(const CNorvex& parent, std::uint32_t index, ScanCallback callback,
                            std::uintptr_t userData, std::uint32_t bufferSize) {
    BusyScope busy(Busy);
    if (!AttachPartition(parent, index, bufferSize)) {
        return false;
    }
    adoptExfatHeap(Volume, PartitionOffset, *Geometry, UseMap);
    return Scan(callback, userData, bufferSize);
}

bool CNorvex::Scan(ScanCallback callback, std::uintptr_t userData, std::uint32_t bufferSize) {
    Options |= NORVEX_OPTION_CLUSTER_USE;
    auto plugins = CreatePlugins(callback, userData);
    const std::uint32_t clusterSize = Geometry->ClusterSize;
    const std::uint32_t limit = Geometry->ClusterLimit;
    const std::uint64_t bufferLength = std::uint64_t{clusterSize} * (bufferSize / clusterSize);
    Reader->SeekToCluster(2, false);
    // A private copy of each block: the plug-ins read through the same reader, and its cache, while the
    // block is examined.
    platform::PageBuffer buffer;
    if (bufferLength == 0 || !buffer.allocate(bufferLength)) {
        return true;
    }

    std::uint32_t scanIndex = 2;
    while (scanIndex < limit) {
        std::uint32_t done = 0;
        if (!Reader->Read(nullptr, static_cast<std::uint32_t>(bufferLength), done, false) || done == 0) {
            break;
        }
        const std::uint64_t valid = std::min<std::uint64_t>(Reader->cachedLength(), bufferLength);
        if (valid == 0) {
            break;
        }
        std::memcpy(buffer.data(), Reader->CacheData(), valid);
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
                kept = plugin->Examine(data, available, Reader.get(), scanIndex, limit, clusterSize,
                                       static_cast<std::uint32_t>(Found.size()), &size, &extension, &startCluster);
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
                        Found.push_back(std::move(file));
                        Found.back().Recoverability = 4;
                    }
                    break;
                }
            }
            const bool appended = reporter != nullptr && kept;
            ++scanIndex;
            if (appended && k + 1 == wholeClusters) {
                // The reader may have run ahead into the file; the next block starts at the next cluster.
                Reader->SeekToCluster(scanIndex, false);
                break;
            }
            if (callback != nullptr &&
                callback(nullptr, nullptr, 0, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 32),
                         static_cast<std::uint32_t>(Found.size()), scanIndex, limit, userData) == 0) {
                return true;
            }
        }
    }
    return true;
}

}  // namespace norvex

// The scan session: opening a volume, or a partition an earlier scan found, for the signature scan.
#include "engine/fat/cnorvex.h"

#include <algorithm>

#include "engine/exfat/exfat_volume.h"
#include "engine/platform/last_error.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/scan/scan_driver.h"
#include "engine/util/byte_reader.h"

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
    const std::uint64_t bytes = saturatingMul(units, unit);
    ExfatGeometry exfat;
    if (bytes <= base || ReadExfatGeometry(volume, base, bytes - base, exfat) != ExfatBootError::None ||
        exfat.HeapOffset > UINT32_MAX) {
        return;
    }
    const std::uint32_t scanUnit = std::min(exfat.ClusterSize, kMaxScanUnit);
    const std::uint64_t scanClusters =
        std::uint64_t{exfat.UsableClusters} * (exfat.ClusterSize / scanUnit) + 2;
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
    RawWhenUnsound = true;
    if (!OpenVolume(volumePath, bufferSize)) {
        return false;
    }
    adoptExfatHeap(Volume, PartitionOffset, *Geometry, UseMap);
    return Scan(callback, userData, bufferSize);
}

bool CNorvex::ScanPartition(const CNorvex& parent, std::uint32_t index, ScanCallback callback,
                            std::uintptr_t userData, std::uint32_t bufferSize) {
    BusyScope busy(Busy);
    RawWhenUnsound = true;
    if (!AttachPartition(parent, index, bufferSize)) {
        return false;
    }
    adoptExfatHeap(Volume, PartitionOffset, *Geometry, UseMap);
    return Scan(callback, userData, bufferSize);
}

bool CNorvex::Scan(ScanCallback callback, std::uintptr_t userData, std::uint32_t bufferSize) {
    Options |= NORVEX_OPTION_CLUSTER_USE;
    const auto plugins = CreatePlugins(callback, userData);
    ScanTuning tuning;
    tuning.Threads = DefaultScanThreads();
    return RunSignatureScan(*Reader, Geometry->ClusterSize, Geometry->ClusterLimit, plugins, callback,
                            userData, bufferSize, Found, tuning);
}

}  // namespace norvex

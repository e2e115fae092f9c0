#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/api/undeleter.h"
#include "engine/api/volume_reader.h"
#include "engine/fat/cluster_use_map.h"
#include "engine/fat/volume_geometry.h"
#include "engine/platform/page_buffer.h"
#include "engine/platform/volume_file.h"

namespace norvex {

// The session of a FAT directory walk, and the session in which a signature scan runs, on any volume
// or device.
class CNorvex final : public IUndeleter {
public:
    explicit CNorvex(std::int32_t options);
    ~CNorvex() override;

    int GetFileSystemKind() const override { return 0; }
    int GetFoundFilesCount() const override;
    bool UpdateFileFirstClusterData() override;
    int GetFileInfo(std::uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(std::uint32_t index, std::u16string_view destination) override;

    // Opens the volume read-only and reads its boot sector and first FAT.
    bool OpenVolume(std::u16string_view volumePath, std::uint32_t cacheSize);
    bool ReadBootArea(std::uint64_t partitionOffset, std::uint32_t sectorSize, std::uint32_t cacheSize,
                      std::uint64_t sectorCount);
    // The walk of the directory tree that collects the deleted entries.
    void SearchDeletedFiles();

    bool isFat() const { return Geometry.has_value() && Geometry->isFat(); }
    const VolumeGeometry* geometry() const { return Geometry ? &*Geometry : nullptr; }
    std::int32_t options() const { return Options; }
    BusyFlag& busyFlag() { return Busy; }
    const std::vector<FoundFile>& foundFiles() const { return Found; }
    const ClusterUseMap& clusterUseMap() const { return UseMap; }
    std::span<const std::uint8_t> fatCopy() const { return {FatCopy.data(), FatCopy.size()}; }
    // Start and first cluster of a found file, resolving the first cluster if needed; false for an
    // index out of range.
    bool GetFileClusters(std::uint32_t index, std::uint32_t& startCluster, std::uint32_t& firstCluster);

    // The first cluster to read a file from, given the cluster its entry names and its extension.
    std::uint32_t ResolveFirstCluster(std::uint32_t startCluster, std::string_view extension);

private:
    void ResolveFirstClusterOf(FoundFile& file);
    void ComputeRecoverabilityOf(FoundFile& file);

    std::int32_t Options;
    BusyFlag Busy;
    platform::VolumeHandle Volume;
    std::uint64_t PartitionOffset = 0;
    std::optional<VolumeGeometry> Geometry;
    std::unique_ptr<VolumeReader> Reader;
    platform::PageBuffer FatCopy;
    ClusterUseMap UseMap;
    std::vector<FoundFile> Found;
};

}  // namespace norvex

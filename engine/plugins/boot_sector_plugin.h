#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// Finds the boot sector of a lost or deleted FAT partition inside the scanned area, so that the
// partition can be searched or scanned on its own.
class BootSectorPlugin final : public Plugin {
public:
    BootSectorPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypePartition; }

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateBootSectorPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

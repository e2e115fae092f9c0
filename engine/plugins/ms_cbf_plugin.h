#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// Older office documents in the compound binary file format. The length comes from the allocation
// table, the kind from the first directory sector or from the application that wrote the document.
class MsCbfPlugin final : public Plugin {
public:
    MsCbfPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeCompoundFile; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateMsCbfPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

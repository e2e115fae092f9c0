#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// RAR archives of the 1.5-4.x format: the marker block, then blocks chained by their header and data
// sizes. The walk ends at the first seven bytes that do not look like a block header, and those seven
// bytes are counted in, so an archive followed by unrelated data is reported 7 bytes long.
class RarPlugin final : public Plugin {
public:
    RarPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeRar; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateRarPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

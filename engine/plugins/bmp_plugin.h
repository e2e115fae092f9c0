#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// Windows bitmaps with the 40-byte info header. The length is the file-size field of the file header.
class BmpPlugin final : public Plugin {
public:
    BmpPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeBitmap; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateBmpPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

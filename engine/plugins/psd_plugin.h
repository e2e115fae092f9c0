#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// Photoshop documents (version 1): the header and the four sections after it, down to the end of the
// raw or run-length image data. Reported with the bitmap type code.
class PsdPlugin final : public Plugin {
public:
    PsdPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeBitmap; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreatePsdPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

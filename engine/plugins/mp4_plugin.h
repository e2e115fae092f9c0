#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// MP4 and QuickTime files, measured by their chain of known top-level boxes. Files whose file-type box
// names a photo brand (HEIF, AVIF, CR3) are left to the photo plug-in.
class Mp4Plugin final : public Plugin {
public:
    Mp4Plugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeMp4; }
    bool MayHoldAtFour(std::uint8_t fifth, std::uint8_t sixth) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateMp4Plugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// MPEG program streams (packs up to the program end code) and runs of transport-stream packets.
// After a stream is measured, the clusters it covers are not examined again.
class MpegPsPlugin final : public Plugin {
public:
    static constexpr std::uint32_t kNoSkip = 0xFFFFFFFF;

    MpegPsPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeMpeg; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

    // The last scan index of the last stream measured, or kNoSkip.
    std::uint32_t skipUntil() const { return SkipUntil; }

private:
    HostNotifier Host;
    std::uint32_t SkipUntil = kNoSkip;
};

std::unique_ptr<Plugin> CreateMpegPsPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

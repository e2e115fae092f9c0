/*
 * MPEG audio recognition for the scan: MayStartWith screens a cluster by its first two bytes, and
 * Examine measures the tags and frames through the volume reader and reports the length.
 */
#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// MPEG audio: an optional ID3v2 tag, a run of frames, an optional ID3v1 tag.
class Mp3Plugin final : public Plugin {
public:
    Mp3Plugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeMp3; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    // Holds the constructor's callback and user data for each notification Examine sends.
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateMp3Plugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

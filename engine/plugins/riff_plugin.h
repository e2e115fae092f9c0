/*
 * Declares the RIFF plug-in: a two-byte prefilter, an Examine that measures a file and reports it
 * as kTypeRiff, and a HostNotifier built from the callback and user data, which carries found
 * files to the host.
 */
#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// RIFF containers (AVI, WAVE and their relatives), measured by the length in their header.
class RiffPlugin final : public Plugin {
public:
    RiffPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeRiff; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

// Hands the new plug-in back through the Plugin interface; the caller owns it.
std::unique_ptr<Plugin> CreateRiffPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

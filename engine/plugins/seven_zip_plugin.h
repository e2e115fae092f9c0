#pragma once

#include <memory>

#include "engine/scan/plugin.h"

namespace norvex {

// 7z archives: the signature header says where the archive's last part, the next header, lies and
// how long it is, which gives the whole length. No CRC is checked.
class SevenZipPlugin final : public Plugin {
public:
    SevenZipPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeSevenZip; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateSevenZipPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

#pragma once

#include <cstdint>
#include <memory>

#include "engine/plugins/measured_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

// A RAF raw at the start of `stream`, measured within its first `size` bytes.
bool MeasureRaf(PictureStream& stream, std::uint64_t size, MeasuredFile& found);

// Fujifilm's RAF raws: a header of its own that states where the JPEG preview, the sensor
// data's description and the sensor data lie and how long each is; the file ends with the last of them.
// The preview must decode.
class RafPlugin final : public Plugin {
public:
    RafPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeCameraRaw; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateRafPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

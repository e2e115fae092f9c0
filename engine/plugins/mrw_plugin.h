#pragma once

#include <cstdint>
#include <memory>

#include "engine/plugins/measured_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

// A MRW raw at the start of `stream`, measured within its first `size` bytes.
bool MeasureMrw(PictureStream& stream, std::uint64_t size, MeasuredFile& found);

// Minolta's MRW raws: a chain of blocks (picture dimensions, a TIFF with the camera data,
// white balance, settings) whose length the file header states, then the sensor data, whose size the
// dimensions block gives. The TIFF block must be consistent and its thumbnail decode.
class MrwPlugin final : public Plugin {
public:
    MrwPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeCameraRaw; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateMrwPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

#pragma once

#include <cstdint>
#include <memory>

#include "engine/plugins/measured_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

// A CRW raw at the start of `stream`, measured within its first `size` bytes.
bool MeasureCrw(PictureStream& stream, std::uint64_t size, MeasuredFile& found);

// Canon's CRW raws: after a short header, a heap of records whose table lies at the heap's end
// and is pointed to by its last four bytes. No length is stated, so the end is found by looking for
// the table that describes everything before it and lists the sensor data (heaps nested inside close
// the same way, but hold no sensor data); the JPEG the heap holds must decode.
class CrwPlugin final : public Plugin {
public:
    CrwPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeCameraRaw; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateCrwPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

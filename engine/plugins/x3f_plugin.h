#pragma once

#include <cstdint>
#include <memory>

#include "engine/plugins/measured_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

// A X3F raw at the start of `stream`, measured within its first `size` bytes.
bool MeasureX3f(PictureStream& stream, std::uint64_t size, MeasuredFile& found);

// Sigma's X3F raws: sections after a header, and at the file's end a directory of them whose
// offset the last four bytes give. The end is found by looking for the directory that points back at
// itself and describes sections before it; an embedded JPEG preview must decode.
class X3fPlugin final : public Plugin {
public:
    X3fPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeCameraRaw; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateX3fPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

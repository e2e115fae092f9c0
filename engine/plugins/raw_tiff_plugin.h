#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/plugins/measured_file.h"
#include "engine/plugins/tiff_walk.h"
#include "engine/scan/plugin.h"

namespace norvex {

// The extension of the camera raw a TIFF structure describes ("cr2", "nef", "arw", "dng", ...), or
// null for a TIFF that holds no raw sensor data. `head` holds the file's first bytes: Canon marks its
// raws right after the header.
const char* CameraRawExtension(const TiffStructure& tiff, std::span<const std::uint8_t> head);

// Whether the TIFF in the first `size` bytes of `stream` is a camera raw. The picture plug-in leaves
// those to the raw plug-in: decoded as a plain TIFF, a raw either fails or passes for a "tif".
bool IsCameraRawTiff(PictureStream& stream, std::uint64_t size, std::span<const std::uint8_t> head);

// A TIFF-based camera raw at the start of `stream`, measured within its first `size` bytes.
bool MeasureRawTiff(PictureStream& stream, std::uint64_t size, MeasuredFile& found);

// Camera raws built on TIFF: Canon CR2, Nikon NEF and NRW, Sony ARW, SR2 and SRF, Pentax PEF, DNG,
// Hasselblad 3FR, Epson ERF, Mamiya MEF, Kodak KDC and DCR, Phase One IIQ, Panasonic RW2 and Olympus
// ORF (the last two with header numbers of their own). Named by their Make and DNGVersion tags; the
// length is the farthest byte the directory structure references. A raw counts only when that
// structure lies inside the scan's clusters and every JPEG preview it names decodes.
class RawTiffPlugin final : public Plugin {
public:
    RawTiffPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeCameraRaw; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateRawTiffPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

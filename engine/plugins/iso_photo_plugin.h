#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/plugins/measured_file.h"
#include "engine/scan/plugin.h"

namespace norvex {

// Whether `head`, a file's first bytes, opens with a file-type box whose major brand is a photo's:
// HEIF, HEIC and AVIF images and image sequences, and Canon's CR3 raws. The MP4 plug-in leaves those
// to the photo plug-in.
bool IsIsoPhotoFileType(std::span<const std::uint8_t> head);

// An ISO base media photo at the start of `stream`, measured within its first `size` bytes.
bool MeasureIsoPhoto(PictureStream& stream, std::uint64_t size, MeasuredFile& found);

// Photos in ISO base media files: "heic", "heif", "avif" and "cr3", told by the major brand of the
// file-type box (and, for the plain HEIF brands, the compatible ones). The length is the end of the
// last top-level box; every box must state its size (a box that runs to the end of the file cannot be
// carved) and lie inside the scan's clusters. A HEIF photo must hold a picture handler whose item
// locations lie inside the file, a CR3 its movie and media data boxes.
class IsoPhotoPlugin final : public Plugin {
public:
    IsoPhotoPlugin(ScanCallback callback, std::uintptr_t userData) : Host(callback, userData) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeIsoPhoto; }
    bool MayHoldAtFour(std::uint8_t fifth, std::uint8_t sixth) const override;

private:
    HostNotifier Host;
};

std::unique_ptr<Plugin> CreateIsoPhotoPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

#include "engine/plugins/mp4_plugin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "engine/plugins/iso_photo_plugin.h"
#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::array<const char*, 7> kTopLevelBoxes = {"ftyp", "moov", "mdat", "free",
                                                       "skip", "wide", "pnot"};

bool isTopLevelBox(const std::uint8_t* type) {
    for (const char* known : kTopLevelBoxes) {
        if (std::memcmp(type, known, 4) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The first box's type is a top-level one.
bool Mp4Plugin::MayHoldAtFour(std::uint8_t fifth, std::uint8_t sixth) const {
    return std::any_of(kTopLevelBoxes.begin(), kTopLevelBoxes.end(), [&](const char* known) {
        return static_cast<std::uint8_t>(known[0]) == fifth && static_cast<std::uint8_t>(known[1]) == sixth;
    });
}

bool Mp4Plugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    // The buffer holds the first box's header already: most clusters are turned away without a read.
    if (available >= 8 && !isTopLevelBox(data + 4)) {
        return true;
    }
    // HEIF, AVIF and CR3 photos share the box layout; their file-type box names them for the photo
    // plug-in.
    if (IsIsoPhotoFileType(std::span<const std::uint8_t>(data, available))) {
        return true;
    }
    ClusterWindow window(reader, cluster, limit, clusterSize);
    std::uint8_t header[8];
    if (!window.Read(header, sizeof header)) {
        return true;
    }
    std::uint64_t length = 0;
    // Every box is at least its own 8-byte header long, so the chain always moves on. A size field of
    // 1 (a 64-bit size follows) or 0 (up to the end of the file) ends it.
    while (isTopLevelBox(header + 4)) {
        const std::uint32_t boxSize = readBe32(header, 0);
        if (boxSize < sizeof header || !window.Skip(boxSize - sizeof header)) {
            break;
        }
        length = window.Offset();
        if (!window.Read(header, sizeof header)) {
            break;
        }
    }
    if (length == 0) {
        return true;
    }
    *size = length;
    *extension = "mp4";
    return Host.notify(nullptr, *extension, kTypeMp4, length, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateMp4Plugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<Mp4Plugin>(callback, userData);
}

}  // namespace norvex

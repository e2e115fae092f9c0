#include "engine/plugins/matroska_plugin.h"

#include <bit>
#include <cstring>
#include <limits>

#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint8_t kEbmlHeaderId[4] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr std::uint64_t kSegmentId = 0x08538067;  // 18 53 80 67 without its length marker

// An EBML variable-length integer: the leading zero bits of its first byte give its length. Eight
// bytes are read whatever the length, then the unused ones are given back.
bool readVariableInteger(ClusterWindow& window, std::uint64_t& value) {
    std::uint8_t bytes[8];
    if (!window.Read(bytes, sizeof bytes)) {
        return false;
    }
    std::uint64_t raw = readBe64(bytes, 0);
    const int length = std::countl_zero(raw) + 1;
    if (length > 8) {
        return false;
    }
    if (!window.Skip(length - 8)) {
        return false;
    }
    raw &= ~(std::uint64_t{1} << (64 - length));
    value = raw >> (8 * (8 - length));
    return true;
}

}  // namespace

// The EBML header's ID begins 1A 45.
bool MatroskaPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 0x1A && second == 0x45;
}

bool MatroskaPlugin::Examine(const std::uint8_t* /*data*/, std::uint32_t /*available*/, VolumeReader* reader,
                             std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                             std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                             std::uint32_t* startCluster) {
    *size = 0;
    ClusterWindow window(reader, cluster, limit, clusterSize);
    std::uint8_t id[4];
    std::uint64_t elementSize = 0;
    if (!window.Read(id, sizeof id) || std::memcmp(id, kEbmlHeaderId, sizeof id) != 0 ||
        !readVariableInteger(window, elementSize)) {
        return true;
    }
    // The EBML header, then Segment after Segment. Each step reads at least an ID and a size, so the
    // walk always moves on; a Segment of unknown size (all value bits set) cannot be skipped inside
    // the window and ends it.
    std::uint32_t elements = 0;
    std::uint64_t length = 0;
    for (;;) {
        if (elementSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            !window.Skip(static_cast<std::int64_t>(elementSize))) {
            break;
        }
        ++elements;
        length = window.Offset();
        std::uint64_t next = 0;
        if (!readVariableInteger(window, next) || next != kSegmentId ||
            !readVariableInteger(window, elementSize)) {
            break;
        }
    }
    if (elements < 2) {
        return true;
    }
    *size = length;
    *extension = "mkv";
    return Host.notify(nullptr, *extension, kTypeMatroska, length, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateMatroskaPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<MatroskaPlugin>(callback, userData);
}

}  // namespace norvex

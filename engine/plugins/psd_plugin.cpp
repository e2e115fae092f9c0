#include "engine/plugins/psd_plugin.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kHeaderSize = 26;
constexpr std::uint16_t kRawData = 0;
constexpr std::uint16_t kRunLengthData = 1;
constexpr std::uint64_t kMaxDistance = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// Row byte counts are read in blocks of this many.
constexpr std::size_t kRowCountBlock = 16384;

bool skipForward(ClusterWindow& window, std::uint64_t distance) {
    return distance <= kMaxDistance && window.Skip(static_cast<std::int64_t>(distance));
}

struct Header {
    std::uint16_t Channels;
    std::uint32_t Height;
    std::uint32_t Width;
    std::uint16_t Depth;
};

enum class Outcome { NotRecognised, UnknownCompression, Measured };

// Raw samples: whole bytes per sample only, so a depth of 1 contributes nothing.
bool skipRawData(ClusterWindow& window, const Header& h) {
    std::uint64_t bytes = h.Depth / 8;
    if (!checkedMul(bytes, h.Channels, bytes) || !checkedMul(bytes, h.Height, bytes) ||
        !checkedMul(bytes, h.Width, bytes)) {
        return false;
    }
    return skipForward(window, bytes);
}

// One 2-byte count per row of every channel, then the packed rows.
bool skipRunLengthData(ClusterWindow& window, const Header& h) {
    const std::uint64_t rows = std::uint64_t{h.Channels} * h.Height;  // below 2^48
    // The table must lie inside the window before it is added up; this also bounds the loop below.
    if (!skipForward(window, rows * 2) || !window.Skip(-static_cast<std::int64_t>(rows * 2))) {
        return false;
    }
    std::vector<std::uint8_t> block(std::min<std::uint64_t>(rows, kRowCountBlock) * 2);
    std::uint64_t total = 0;
    for (std::uint64_t done = 0; done < rows;) {
        const std::uint64_t count = std::min<std::uint64_t>(rows - done, kRowCountBlock);
        if (!window.Read(block.data(), count * 2)) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            total += readBe16(block, i * 2);
        }
        done += count;
    }
    return skipForward(window, total);
}

Outcome measure(ClusterWindow& window, const Header& h) {
    std::array<std::uint8_t, 8> field{};
    // Colour mode data.
    if (!window.Skip(kHeaderSize) || !window.Read(field.data(), 4) ||
        !skipForward(window, readBe32(field, 0))) {
        return Outcome::NotRecognised;
    }
    // Image resources: the section length and the first resource's signature.
    if (!window.Read(field.data(), 8)) {
        return Outcome::NotRecognised;
    }
    std::uint32_t layerLength = 0;
    const std::uint32_t resourceLength = readBe32(field, 0);
    if (resourceLength == 0) {
        // An empty section: the four bytes after it are already the layer section's length.
        layerLength = readBe32(field, 4);
    } else {
        // A section too short to hold the signature it starts with is not one.
        if (resourceLength < 4 || !bytesEqual(field, 4, "8BIM", 4) ||
            !window.Skip(std::int64_t{resourceLength} - 4) || !window.Read(field.data(), 4)) {
            return Outcome::NotRecognised;
        }
        layerLength = readBe32(field, 0);
    }
    // Layer and mask information; documents without one are not taken.
    if (layerLength < 4 || !window.Skip(layerLength) || !window.Read(field.data(), 2)) {
        return Outcome::NotRecognised;
    }
    switch (readBe16(field, 0)) {
        case kRawData:
            return skipRawData(window, h) ? Outcome::Measured : Outcome::NotRecognised;
        case kRunLengthData:
            return skipRunLengthData(window, h) ? Outcome::Measured : Outcome::NotRecognised;
        default:
            return Outcome::UnknownCompression;
    }
}

}  // namespace

// The header begins "8B".
bool PsdPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == '8' && second == 'B';
}

bool PsdPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    // Version 2 is the large-document format, which is not followed.
    const std::span<const std::uint8_t> bytes(data, available);
    if (available < kHeaderSize || !bytesEqual(bytes, 0, "8BPS", 4) || readBe16(bytes, 4) != 1) {
        return true;
    }
    const Header header{readBe16(bytes, 12), readBe32(bytes, 14), readBe32(bytes, 18), readBe16(bytes, 22)};
    Outcome outcome = Outcome::NotRecognised;
    std::uint64_t length = 0;
    {
        ClusterWindow window(reader, cluster, limit, clusterSize);
        outcome = measure(window, header);
        length = window.Offset();
    }
    if (outcome == Outcome::NotRecognised) {
        return true;
    }
    // Image data compressed otherwise (ZIP) cannot be measured: the host still hears of the document,
    // with length 0 and no extension, and the driver records nothing.
    const char* found = nullptr;
    if (outcome == Outcome::Measured) {
        *size = length;
        *extension = found = "psd";
    }
    return Host.notify(nullptr, found, kTypeBitmap, *size, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreatePsdPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<PsdPlugin>(callback, userData);
}

}  // namespace norvex

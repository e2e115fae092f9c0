#include "engine/plugins/mpeg_ps_plugin.h"

#include <algorithm>

#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint8_t kPackHeader = 0xBA;
constexpr std::uint8_t kSystemHeader = 0xBB;
constexpr std::uint8_t kProgramEnd = 0xB9;
constexpr std::uint8_t kTransportSync = 0x47;
constexpr std::int64_t kTransportPacketRest = 188 - 4;
constexpr std::uint64_t kMinTransportPackets = 11;

// Audio, video, private and padding streams: a 2-byte length follows their start code.
bool isPacketStream(std::uint8_t id) {
    return (id >= 0xC0 && id <= 0xEF) || (id >= 0xBD && id <= 0xBF);
}

}  // namespace

// A start code or a transport packet's sync byte.
bool MpegPsPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return (first == 0 && second == 0) || first == 0x47;
}

bool MpegPsPlugin::Examine(const std::uint8_t* /*data*/, std::uint32_t /*available*/, VolumeReader* reader,
                           std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                           std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                           std::uint32_t* startCluster) {
    *size = 0;
    // The clusters of a stream measured before, and the one right after it, are not examined again.
    if (SkipUntil != kNoSkip && cluster <= SkipUntil) {
        return true;
    }
    ClusterWindow window(reader, cluster, limit, clusterSize);
    bool packSeen = false;
    bool transportRun = true;
    std::uint64_t packets = 0;
    std::uint64_t length = 0;
    std::uint8_t code[4];
    if (!window.Read(code, sizeof code)) {
        return true;
    }
    // Every unit is at least its 4-byte code long, so the walk always moves on.
    for (;;) {
        transportRun = transportRun && code[0] == kTransportSync;
        const bool startCode = code[0] == 0 && code[1] == 0 && code[2] == 1;
        if (startCode && code[3] == kPackHeader) {
            // The MPEG-2 pack header: 10 bytes, the last one's low 3 bits count the stuffing after it.
            std::uint8_t pack[10];
            if (!window.Read(pack, sizeof pack) || !window.Skip(pack[9] & 0x07)) {
                break;
            }
            packSeen = true;
        } else if (startCode && code[3] == kSystemHeader) {
            std::uint8_t system[3];
            if (!window.Read(system, sizeof system)) {
                break;
            }
            const std::uint32_t headerLength = readBe16(system, 0);
            if (headerLength < 1 || !window.Skip(headerLength - 1)) {
                break;
            }
        } else if (startCode && isPacketStream(code[3])) {
            std::uint8_t packetLength[2];
            if (!window.Read(packetLength, sizeof packetLength) || !window.Skip(readBe16(packetLength, 0))) {
                break;
            }
        } else if (startCode && code[3] == kProgramEnd) {
            if (packSeen) {
                length = window.Offset();
            }
            break;
        } else if (code[0] == kTransportSync) {
            if (!window.Skip(kTransportPacketRest)) {
                break;
            }
            ++packets;
            if (transportRun && packets >= kMinTransportPackets) {
                length = window.Offset();
            }
        } else {
            break;
        }
        if (!window.Read(code, sizeof code)) {
            break;
        }
    }
    if (length == 0) {
        return true;
    }
    *size = length;
    *extension = "mpg";
    const bool answer = Host.notify(nullptr, *extension, kTypeMpeg, length, foundCount, *startCluster, limit);
    // Kept whether or not the host wanted the stream; never the all-ones value that means none.
    const std::uint64_t last = std::uint64_t{cluster} + (length + clusterSize - 1) / clusterSize;
    SkipUntil = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, kNoSkip - 1));
    return answer;
}

std::unique_ptr<Plugin> CreateMpegPsPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<MpegPsPlugin>(callback, userData);
}

}  // namespace norvex

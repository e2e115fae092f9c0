#include "engine/plugins/mp3_plugin.h"

#include <array>
#include <cstring>

#include "engine/scan/cluster_window.h"

namespace norvex {

namespace {

// Bit-rate indexes 1 to 14 of MPEG-1 Layer III, in kbit/s; every frame is measured with these.
constexpr std::array<std::uint32_t, 15> kBitRates = {0,   32,  40,  48,  56,  64,  80, 96,
                                                     112, 128, 160, 192, 224, 256, 320};
constexpr std::array<std::uint32_t, 3> kSampleRates = {44100, 48000, 32000};

constexpr std::uint32_t kMinFrames = 11;  // fewer frames without an ID3v1 tag is too weak a sign
constexpr std::uint64_t kId3HeaderLength = 10;
constexpr std::uint8_t kId3FooterFlag = 0x10;  // version 4 only: a copy of the header follows the tag

// The length of an MPEG-1 Layer III frame whose 4 header bytes these are, or 0 when they are not one.
std::uint32_t frameLength(const std::uint8_t* header) {
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) {
        return 0;
    }
    const unsigned rateIndex = header[2] >> 4;
    const unsigned sampleIndex = (header[2] >> 2) & 0x03;
    if (rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) {
        return 0;
    }
    return 144 * kBitRates[rateIndex] * 1000 / kSampleRates[sampleIndex] + ((header[2] >> 1) & 0x01);
}

}  // namespace

// An ID3v2 tag, an ID3v1 tag or a frame's sync bits.
bool Mp3Plugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return (first == 'I' && second == 'D') || (first == 'T' && second == 'A') ||
           (first == 0xFF && (second & 0xE0) == 0xE0);
}

bool Mp3Plugin::Examine(const std::uint8_t* /*data*/, std::uint32_t /*available*/, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    ClusterWindow window(reader, cluster, limit, clusterSize);
    std::uint8_t head[kId3HeaderLength];
    if (!window.Read(head, sizeof head)) {
        return true;
    }
    if (std::memcmp(head, "ID3", 3) == 0) {
        // The tag size is four 7-bit groups; a byte with its top bit set is not an ID3v2 tag.
        std::uint64_t tagSize = 0;
        for (int i = 6; i < 10; ++i) {
            if (head[i] >= 0x80) {
                return true;
            }
            tagSize = (tagSize << 7) | head[i];
        }
        if (tagSize > window.bound()) {
            return true;
        }
        const bool footer = head[3] >= 4 && (head[5] & kId3FooterFlag) != 0;
        const std::uint64_t tagLength = tagSize + kId3HeaderLength + (footer ? kId3HeaderLength : 0);
        // A tag that runs past the scan leaves the frame search just after its header.
        window.Skip(static_cast<std::int64_t>(tagLength - kId3HeaderLength));
    } else if (!window.Skip(-static_cast<std::int64_t>(kId3HeaderLength))) {
        return true;
    }

    std::uint64_t length = 0;
    std::uint32_t frames = 0;
    bool id3v1 = false;
    std::uint8_t header[4];
    while (window.Read(header, sizeof header)) {
        if (std::memcmp(header, "TAG", 3) == 0) {
            // The 128-byte ID3v1 tag closes the file.
            if (window.Skip(128 - sizeof header)) {
                id3v1 = true;
                length = window.Offset();
            }
            break;
        }
        const std::uint32_t frame = frameLength(header);
        if (frame == 0 || !window.Skip(frame - sizeof header)) {
            break;
        }
        ++frames;
        length = window.Offset();
    }
    if (length == 0 || (frames < kMinFrames && !id3v1)) {
        return true;
    }
    *size = length;
    *extension = "mp3";
    return Host.notify(nullptr, *extension, kTypeMp3, length, foundCount, *startCluster, limit);
}

std::unique_ptr<Plugin> CreateMp3Plugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<Mp3Plugin>(callback, userData);
}

}  // namespace norvex

#include "engine/plugins/zip_plugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "engine/io/volume_reader.h"
#include "engine/scan/cluster_window.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;

constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDescriptorSize = 16;  // signature, CRC, compressed and uncompressed size
constexpr std::uint16_t kSizesInDescriptor = 0x0008;
// How far past a member's header its data descriptor is looked for.
constexpr std::uint64_t kDescriptorSearch = 0x1400000;  // 20 MiB
constexpr std::size_t kSearchBlock = 65536;

std::atomic<const ZipTraceListener*> traceListener{nullptr};

enum class Record { None, Local, Central, End };

Record classify(std::uint32_t signature) {
    switch (signature) {
        case kLocalSignature:
            return Record::Local;
        case kCentralSignature:
            return Record::Central;
        case kEndSignature:
            return Record::End;
        default:
            return Record::None;
    }
}

// Offsets below count from the archive's first byte, the window's start; none of them passes `room`,
// the bytes from there to the end of the scan's clusters, so they fit a signed distance.
bool moveTo(ClusterWindow& window, std::uint64_t offset) {
    return window.Skip(static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(window.Offset()));
}

// The data descriptor of a member whose sizes follow its data: the first descriptor signature at or
// after `from` that leaves room for the whole descriptor before `stop`. Its offset, or `stop` when
// there is none or the bytes cannot be read.
std::uint64_t findDescriptor(VolumeReader* reader, ClusterWindow& window, std::uint64_t from,
                             std::uint64_t stop) {
    if (stop < from || stop - from < kDescriptorSize) {
        return stop;
    }
    const std::uint64_t last = stop - kDescriptorSize;  // the last offset a descriptor may start at
    // Blocks stay well inside the reader's cache, which every read must fit.
    const std::size_t block = std::clamp<std::size_t>(reader->cacheCapacity() / 4, 4, kSearchBlock);
    std::vector<std::uint8_t> bytes(block);
    for (std::uint64_t at = from; at <= last;) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, last + 4 - at));
        std::uint32_t done = 0;
        if (!moveTo(window, at)) {
            return stop;
        }
        reader->Read(bytes.data(), want, done, false);
        for (std::uint32_t i = 0; i + 4 <= done; ++i) {
            if (readLe32(bytes, i) == kDescriptorSignature) {
                return at + i;
            }
        }
        if (done < want) {
            return stop;
        }
        at += want - 3;  // the next block repeats the last three bytes, which may begin a signature
    }
    return stop;
}

}  // namespace

void SetZipTraceListener(const ZipTraceListener* listener) {
    traceListener.store(listener, std::memory_order_release);
}

// A local file header begins "PK".
bool ZipPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return first == 'P' && second == 'K';
}

bool ZipPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                        std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                        std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                        std::uint32_t* startCluster) {
    *size = 0;
    if (available < 4 || readLe32({data, 4}, 0) != kLocalSignature) {
        return true;
    }
    std::uint64_t length = 0;
    {
        ClusterWindow window(reader, cluster, limit, clusterSize);
        length = Walk(reader, window);
    }
    if (length == 0) {
        return true;
    }
    *size = length;
    *extension = "zip";
    return Notifier.notify(nullptr, *extension, kTypeZipNotified, *size, foundCount, *startCluster, limit);
}

std::uint64_t ZipPlugin::Walk(VolumeReader* reader, ClusterWindow& window) {
    const std::uint64_t start = reader->Seek(0, 1);
    const std::uint64_t room = window.bound() > start ? window.bound() - start : 0;
    const ZipTraceListener* trace = traceListener.load(std::memory_order_acquire);

    Record previous = Record::None;
    for (std::uint64_t number = 0;; ++number) {
        const std::uint64_t here = window.Offset();
        std::array<std::uint8_t, 4> signature{};
        Record state = Record::None;
        if (window.Read(signature.data(), signature.size()) && moveTo(window, here)) {
            state = classify(readLe32(signature, 0));
        }
        if (trace != nullptr) {
            char line[32];
            std::snprintf(line, sizeof line, "%" PRIu64 "\r\n", number);
            trace->Write(line, trace->Context);
        }

        bool keepGoing = true;
        switch (state) {
            case Record::None:
                return 0;
            case Record::Local:
                // Local headers come first, one after the other.
                keepGoing = previous == Record::None || previous == Record::Local;
                if (!PassLocalEntry(reader, window, room)) {
                    return 0;
                }
                break;
            case Record::Central: {
                keepGoing = previous == Record::Local || previous == Record::Central;
                std::array<std::uint8_t, kCentralHeaderSize> header{};
                if (!window.Read(header.data(), header.size())) {
                    return 0;
                }
                const std::uint64_t end = here + kCentralHeaderSize + readLe16(header, 28) +
                                          readLe16(header, 30) + readLe16(header, 32);
                if (end > room || !moveTo(window, end)) {
                    return 0;
                }
                break;
            }
            case Record::End: {
                if (previous != Record::Central) {
                    return 0;
                }
                std::array<std::uint8_t, kEndRecordSize> record{};
                if (!window.Read(record.data(), record.size())) {
                    return 0;
                }
                // The archive comment is part of the file; one that runs past the scan's clusters leaves
                // an archive this volume does not hold whole.
                const std::uint64_t end = here + kEndRecordSize + readLe16(record, 20);
                return end <= room ? end : 0;
            }
        }
        if (!keepGoing) {
            return 0;
        }
        previous = state;
    }
}

bool ZipPlugin::PassLocalEntry(VolumeReader* reader, ClusterWindow& window, std::uint64_t room) {
    const std::uint64_t here = window.Offset();
    std::array<std::uint8_t, kLocalHeaderSize> header{};
    if (!window.Read(header.data(), header.size())) {
        return false;
    }
    const std::uint64_t end = here + kLocalHeaderSize + readLe16(header, 26) + readLe16(header, 28) +
                              std::uint64_t{readLe32(header, 18)};
    if (end > room) {
        return false;
    }
    OnLocalEntry(reader, header);
    if ((readLe16(header, 6) & kSizesInDescriptor) == 0) {
        return moveTo(window, end);
    }
    // The sizes follow the data: look for the descriptor from just after the header.
    const std::uint64_t from = here + kLocalHeaderSize;
    const std::uint64_t stop = std::min(from + kDescriptorSearch, room);
    const std::uint64_t descriptor = findDescriptor(reader, window, from, stop);
    std::array<std::uint8_t, kDescriptorSize> bytes{};
    return descriptor != stop && moveTo(window, descriptor) && window.Read(bytes.data(), bytes.size());
}

}  // namespace norvex

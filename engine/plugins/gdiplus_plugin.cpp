/*
 * Recognises pictures during a scan by decoding them. A picture row of the signature table must
 * match the cluster's first bytes. The picture is then loaded from a CStreamReader that reads the
 * volume from that cluster up to the scan limit, and it must also save as a bitmap into CStream, a
 * sink that keeps no bytes. Judge does this work and returns a PictureVerdict with length,
 * extension and pixels; Deliver hands a verdict to the host, and Examine runs the two in turn.
 * TIFFs holding camera raw data are turned away, and MayStartWith answers from a table of allowed
 * first-byte pairs built once from the same rows.
 */
#include "engine/plugins/gdiplus_plugin.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <span>

#include "engine/io/volume_reader.h"
#include "engine/plugins/raw_tiff_plugin.h"
#include "engine/scan/signature_table.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// The target of a seek, or -1 when it would lie before the start or cannot be represented.
std::int64_t seekTarget(std::int64_t base, std::int64_t distance) {
    std::int64_t target = 0;
    if (!checkedAdd(base, distance, target) || target < 0) {
        return -1;
    }
    return target;
}

// A TIFF that holds a camera's raw sensor data. Decoded as a picture it would either fail or pass for
// a plain "tif" of the preview alone.
bool startsCameraRaw(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                     std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize) {
    const std::span<const std::uint8_t> head(data, available);
    // These are the two TIFF byte-order headers. A cluster at or past the limit is turned away
    // first, because limit - cluster would wrap around.
    if ((!bytesEqual(head, 0, "II*\0", 4) && !bytesEqual(head, 0, "MM\0*", 4)) || cluster >= limit) {
        return false;
    }
    // The stream spans the clusters left before the limit: cluster 990 with limit 1000 and
    // 4096-byte clusters gives 40960 bytes.
    const std::uint64_t streamSize = std::uint64_t{limit - cluster} * clusterSize;
    CStreamReader stream(reader, cluster, streamSize);
    return IsCameraRawTiff(stream, streamSize, head);
}

void fillStat(StreamStat* stat, std::uint64_t size) {
    stat->Type = kStreamTypeStream;
    stat->Size = size;
    stat->Mode = kStreamModeReadWrite;
    stat->LocksSupported = kStreamLockWrite;
}

}  // namespace

// Nothing is copied into the buffer. The call reports every requested byte as done and only moves
// Position forward.
std::int32_t CStream::Read(void*, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr)
        *done = count;
    Position += count;
    return kStreamOk;
}

std::int32_t CStream::Write(const void*, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr)
        *done = count;
    Position += count;
    return kStreamOk;
}

// Origin 2 (from the end) is refused. Any target from 0 up is accepted, and seekTarget rejects a
// sum that overflows.
std::int32_t CStream::Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) {
    if (origin > 1 || Position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return kStreamInvalidParameter;
    }
    std::int64_t target = seekTarget(origin == 0 ? 0 : static_cast<std::int64_t>(Position), distance);
    if (target < 0) {
        return kStreamInvalidParameter;
    }
    Position = static_cast<std::uint64_t>(target);
    if (newPosition != nullptr)
        *newPosition = Position;
    return kStreamOk;
}

std::int32_t CStream::Stat(StreamStat* stat) {
    // Reports a size of 0 however much has been written.
    if (stat != nullptr)
        fillStat(stat, 0);
    return kStreamOk;
}

// Position is kept as an absolute byte offset on the volume. The cluster's offset is found by
// seeking the reader to it, and the reader is then put back at its earlier position.
CStreamReader::CStreamReader(VolumeReader* reader, std::uint32_t cluster, std::uint64_t size)
    : Reader(reader), StreamSize(size) {
    const std::uint64_t saved = Reader->Seek(0, 1);
    Reader->SeekToCluster(cluster, false);
    StreamStart = Reader->Seek(0, 1);
    Reader->Seek(static_cast<std::int64_t>(saved), 0);
    Position = StreamStart;
}

std::int32_t CStreamReader::Read(void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr)
        *done = 0;
    const std::uint64_t offset = Position - StreamStart;
    if (count == 0 || offset >= StreamSize) {
        return kStreamOk;  // the end of the stream
    }
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, StreamSize - offset));

    // The reader is moved to Position only for this read and is returned to its earlier offset
    // whether or not the read succeeds.
    const std::uint64_t saved = Reader->Seek(0, 1);
    Reader->Seek(static_cast<std::int64_t>(Position), 0);
    std::uint32_t got = 0;
    const bool ok = Reader->Read(buffer, want, got, true);
    Reader->Seek(static_cast<std::int64_t>(saved), 0);
    if (!ok) {
        return kStreamFalse;
    }

    // Records the read that started farthest into the stream and how many bytes it got; while
    // every read has started at 0, the longest one is kept instead. Reads at 0 of 512 and 4096
    // bytes, then one at 8192 getting 100, leave 8192 and 100. Start offsets are cut to 32 bits
    // here.
    const auto start = static_cast<std::uint32_t>(offset);
    if (start > FarthestReadStart) {
        FarthestReadStart = start;
        FarthestReadLength = got;
    }
    if (start == 0 && FarthestReadStart == 0 && got > FarthestReadLength) {
        FarthestReadLength = got;
    }
    Position += got;
    if (done != nullptr)
        *done = got;
    return kStreamOk;
}

// Callers see offsets relative to the stream's start while Position stays absolute. A target whose
// sum with StreamStart would overflow is refused.
std::int32_t CStreamReader::Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) {
    const std::uint64_t offset = Position - StreamStart;
    if (origin > 1 || offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return kStreamInvalidParameter;
    }
    std::int64_t target = seekTarget(origin == 0 ? 0 : static_cast<std::int64_t>(offset), distance);
    if (target < 0 ||
        static_cast<std::uint64_t>(target) > std::numeric_limits<std::uint64_t>::max() - StreamStart) {
        return kStreamInvalidParameter;
    }
    Position = StreamStart + static_cast<std::uint64_t>(target);
    if (newPosition != nullptr)
        *newPosition = static_cast<std::uint64_t>(target);
    return kStreamOk;
}

std::int32_t CStreamReader::Stat(StreamStat* stat) {
    // The size given to callers is capped at kStatSizeCap, while reads are still bounded by
    // StreamSize.
    if (stat != nullptr)
        fillStat(stat, std::min(StreamSize, kStatSizeCap));
    return kStreamOk;
}

namespace {

// A picture that decoded whole: its length, its extension and the decoded pixels.
struct PictureVerdict final : Verdict {
    // Estimates the memory the verdict holds: the struct plus four bytes for each pixel the buffer
    // has room for.
    std::size_t bytes() const override {
        return sizeof(*this) + Picture.Pixels.capacity() * sizeof(std::uint32_t);
    }

    std::uint64_t Size = 0;
    const char* Extension = nullptr;
    DecodedPicture Picture;
};

const SignatureEntry* pictureEntry(const std::uint8_t* data, std::uint32_t available) {
    // Returns the first picture row that matches the given bytes, or null when none does.
    for (std::size_t row = 0; row < SignatureTable::kRows; ++row) {
        const SignatureEntry* candidate = SignatureTable::Entry(row);
        if (candidate->Type == kTypeDecodedPicture && SignatureTable::Matches(data, available, candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

}  // namespace

// Which first two bytes some picture row of the signature table allows: a row's patterns must agree
// with both bytes wherever they cover them.
const std::array<bool, 1u << 16>& pictureLeads() {
    // Built once on first use as a function-local static. Each entry is indexed by the first byte
    // times 256 plus the second byte.
    static const std::array<bool, 1u << 16> leads = [] {
        std::array<bool, 1u << 16> out{};
        for (std::size_t row = 0; row < SignatureTable::kRows; ++row) {
            const SignatureEntry* entry = SignatureTable::Entry(row);
            if (entry->Type != kTypeDecodedPicture) {
                continue;
            }
            for (std::uint32_t lead = 0; lead < out.size(); ++lead) {
                const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(lead >> 8),
                                               static_cast<std::uint8_t>(lead & 0xFF)};
                bool agrees = true;
                for (const SignaturePattern& pattern : entry->Patterns) {
                    // Only pattern bytes at offsets 0 and 1 are compared, so a row whose patterns
                    // all start at offset 2 or later agrees with every lead. A one-byte pattern at
                    // offset 1 allows all 256 leads with that low byte.
                    for (std::uint32_t j = 0; j < pattern.Length && pattern.Offset + j < 2; ++j) {
                        agrees = agrees && pattern.Bytes[j] == bytes[pattern.Offset + j];
                    }
                }
                // Rows are combined by or, so a lead is allowed when any picture row agrees with
                // it.
                out[lead] = out[lead] || agrees;
            }
        }
        return out;
    }();
    return leads;
}

bool GdiPlusPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return pictureLeads()[(std::uint32_t{first} << 8) | second];
}

bool GdiPlusPlugin::WouldJudge(const std::uint8_t* data, std::uint32_t available) const {
    return pictureEntry(data, available) != nullptr;
}

std::unique_ptr<Verdict> GdiPlusPlugin::Judge(const std::uint8_t* data, std::uint32_t available,
                                              VolumeReader& reader, std::uint32_t cluster,
                                              std::uint32_t limit, std::uint32_t clusterSize,
                                              const std::atomic<bool>* cancel) const {
    if (pictureEntry(data, available) == nullptr ||
        startsCameraRaw(data, available, &reader, cluster, limit, clusterSize)) {
        return nullptr;  // a camera raw is measured by the raw plug-in
    }
    // Clusters of a buffer past the limit are still offered; their stream is empty.
    const std::uint64_t streamSize = cluster < limit ? std::uint64_t{limit - cluster} * clusterSize : 0;
    CStreamReader stream(&reader, cluster, streamSize);
    // The cancel flag goes into a copy, which leaves the plugin's stored Limits unchanged and lets
    // Judge stay const.
    DecodeLimits limits = Limits;
    limits.Cancel = cancel;
    try {
        std::unique_ptr<LoadedPicture> picture = LoadPicture(stream, limits);
        CStream sink;
        // Loading alone is not enough: the picture must also convert to a bitmap. A cancel seen
        // after decoding discards even a successful result.
        if (picture == nullptr || !SavePictureAsBitmap(*picture, sink) ||
            (cancel != nullptr && cancel->load(std::memory_order_relaxed))) {
            return nullptr;
        }
        auto verdict = std::make_unique<PictureVerdict>();
        // The recorded length is the decoded picture's end offset in the stream, not the stream's
        // size.
        verdict->Size = picture->end();
        verdict->Extension = ExtensionOfRawFormat(picture->format());
        // The pixels are taken into the verdict so Deliver can pass them on after the loaded
        // picture is gone.
        verdict->Picture = picture->takePicture();
        return verdict;
    } catch (const std::exception&) {
        return nullptr;  // a picture too large to hold is not recognised
    }
}

bool GdiPlusPlugin::Deliver(Verdict* verdict, std::uint32_t cluster, std::uint32_t limit,
                            std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                            std::uint32_t* /*startCluster*/) {
    *size = 0;
    // The verdict is cast to PictureVerdict without a check, so it must come from this plugin's
    // Judge. Null means nothing was found and is reported with size 0.
    auto* found = static_cast<PictureVerdict*>(verdict);
    if (found == nullptr) {
        return true;
    }
    *size = found->Size;
    *extension = found->Extension;
    // The image points into the verdict's pixel buffer and is only valid while the verdict lives.
    // The found cluster is reported as given; startCluster is not used.
    const NorvexImage image{found->Picture.Width, found->Picture.Height, found->Picture.Pixels.data()};
    return Host.notify(&image, *extension, kTypeDecodedPicture, *size, foundCount, cluster, limit);
}

bool GdiPlusPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                            std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                            std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                            std::uint32_t* startCluster) {
    *size = 0;
    // Without a reader nothing can be decoded, so the cluster is passed over with size 0.
    if (reader == nullptr) {
        return true;
    }
    // This path has no cancel flag. The verdict is held until Deliver returns, so the pixels
    // handed to the host stay alive during the notification.
    const std::unique_ptr<Verdict> verdict =
        Judge(data, available, *reader, cluster, limit, clusterSize, nullptr);
    return Deliver(verdict.get(), cluster, limit, foundCount, size, extension, startCluster);
}

std::unique_ptr<Plugin> CreateGdiPlusPlugin(ScanCallback callback, std::uintptr_t userData) {
    // These limits are stored in the plugin and copied into each of its Judge calls.
    DecodeLimits limits;
    limits.MaxReduction = 8;
    limits.MinReducedSide = GdiPlusPlugin::kScanMinReducedSide;
    return std::make_unique<GdiPlusPlugin>(callback, userData, limits);
}

}  // namespace norvex

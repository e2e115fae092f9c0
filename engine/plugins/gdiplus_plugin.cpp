#include "engine/plugins/gdiplus_plugin.h"

#include <algorithm>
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
    if ((!bytesEqual(head, 0, "II*\0", 4) && !bytesEqual(head, 0, "MM\0*", 4)) || cluster >= limit) {
        return false;
    }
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
    if (stat != nullptr)
        fillStat(stat, 0);
    return kStreamOk;
}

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

    const std::uint64_t saved = Reader->Seek(0, 1);
    Reader->Seek(static_cast<std::int64_t>(Position), 0);
    std::uint32_t got = 0;
    const bool ok = Reader->Read(buffer, want, got, true);
    Reader->Seek(static_cast<std::int64_t>(saved), 0);
    if (!ok) {
        return kStreamFalse;
    }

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
    if (stat != nullptr)
        fillStat(stat, std::min(StreamSize, kStatSizeCap));
    return kStreamOk;
}

bool GdiPlusPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                            std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                            std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                            std::uint32_t* startCluster) {
    *size = 0;
    const SignatureEntry* entry = nullptr;
    for (std::size_t row = 0; row < SignatureTable::kRows && entry == nullptr; ++row) {
        const SignatureEntry* candidate = SignatureTable::Entry(row);
        if (candidate->Type == kTypeDecodedPicture && SignatureTable::Matches(data, available, candidate)) {
            entry = candidate;
        }
    }
    if (entry == nullptr) {
        return true;
    }
    if (startsCameraRaw(data, available, reader, cluster, limit, clusterSize)) {
        return true;  // the raw plug-in measures it
    }
    return Validate(reader, cluster, limit, clusterSize, foundCount, size, extension);
}

bool GdiPlusPlugin::Validate(VolumeReader* reader, std::uint32_t cluster, std::uint32_t limit,
                             std::uint32_t clusterSize, std::uint32_t foundCount, std::uint64_t* size,
                             const char** extension) {
    // Clusters of a buffer past the limit are still offered; their stream is empty.
    const std::uint64_t streamSize = cluster < limit ? std::uint64_t{limit - cluster} * clusterSize : 0;
    CStreamReader stream(reader, cluster, streamSize);
    std::unique_ptr<LoadedPicture> picture;
    try {
        picture = LoadPicture(stream, Limits);
        CStream sink;
        if (picture == nullptr || !SavePictureAsBitmap(*picture, sink)) {
            return true;
        }
    } catch (const std::exception&) {
        return true;  // a picture too large to hold is not recognised
    }

    *size = picture->end();
    *extension = ExtensionOfRawFormat(picture->format());
    const DecodedPicture& decoded = picture->picture();
    const NorvexImage image{decoded.Width, decoded.Height, decoded.Pixels.data()};
    return Host.notify(&image, *extension, kTypeDecodedPicture, *size, foundCount, cluster, limit);
}

std::unique_ptr<Plugin> CreateGdiPlusPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<GdiPlusPlugin>(callback, userData);
}

}  // namespace norvex

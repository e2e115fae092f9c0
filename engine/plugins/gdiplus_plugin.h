#pragma once

#include <cstdint>
#include <memory>

#include "engine/plugins/picture_decoder.h"
#include "engine/scan/plugin.h"

namespace norvex {

class VolumeReader;

// A minimal stream. Reads deliver nothing but report every byte read, writes discard their bytes:
// saving a picture into it makes the decoder decode every pixel and keeps nothing.
class CStream : public PictureStream {
public:
    std::int32_t Read(void* buffer, std::uint32_t count, std::uint32_t* done) override;
    std::int32_t Write(const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    // Origin 0: to `distance`; origin 1: by `distance`; any other origin, or a target before the start:
    // kStreamInvalidParameter with the position unchanged.
    std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) override;
    // A stream of size 0, read-write, with write locks.
    std::int32_t Stat(StreamStat* stat) override;

    std::uint64_t position() const { return Position; }

protected:
    std::uint64_t Position = 0;
};

// A read-only stream over the volume from the examined cluster to the end of the scan's clusters.
// Its position is a volume position; every operation puts the volume reader back where it was.
class CStreamReader final : public CStream {
public:
    static constexpr std::uint64_t kStatSizeCap = 0x1400000;  // 20 MiB

    CStreamReader(VolumeReader* reader, std::uint32_t cluster, std::uint64_t size);

    // Reads through the volume reader, one cache fill at a time, never past the stream's end, and
    // records the farthest read (see below). kStreamFalse when the reader fails.
    std::int32_t Read(void* buffer, std::uint32_t count, std::uint32_t* done) override;
    // Origin 0 is the stream's start, origin 1 the position; the new position is relative to the start.
    std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) override;
    // The stream's size, at most kStatSizeCap.
    std::int32_t Stat(StreamStat* stat) override;

    // The read that started farthest from the stream's start, and how many bytes it delivered. A
    // longer read from the very start counts while no later read has been made.
    std::uint32_t farthestReadStart() const { return FarthestReadStart; }
    std::uint32_t farthestReadLength() const { return FarthestReadLength; }
    std::uint64_t streamStart() const { return StreamStart; }
    std::uint64_t streamSize() const { return StreamSize; }

private:
    VolumeReader* Reader;
    std::uint32_t FarthestReadStart = 0;
    std::uint32_t FarthestReadLength = 0;
    std::uint64_t StreamStart = 0;
    std::uint64_t StreamSize = 0;
};

// Recognises JPEG, TIFF and GIF89a pictures by decoding them from the examined cluster on. A picture
// counts only when every pixel decodes; it is reported with the exact length the decoder found (up to
// the end-of-image marker, the trailer, or the farthest directory, value or strip of a TIFF) and the
// decoded picture is handed to the host with the notification. TIFFs that hold a camera's raw sensor
// data are left to the raw plug-in.
class GdiPlusPlugin final : public Plugin {
public:
    // What the scan asks for: a JPEG may come to the host reduced to as little as 1/8 of its size,
    // never below this many pixels on its shorter side.
    static constexpr std::uint32_t kScanMinReducedSide = 256;

    GdiPlusPlugin(ScanCallback callback, std::uintptr_t userData, DecodeLimits limits = {})
        : Host(callback, userData), Limits(limits) {}

    bool Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                 std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                 std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                 std::uint32_t* startCluster) override;
    std::int32_t GetTypeCode() const override { return kTypeDecodedPicture; }
    bool MayStartWith(std::uint8_t first, std::uint8_t second) const override;

    bool JudgesAhead() const override { return true; }
    bool WouldJudge(const std::uint8_t* data, std::uint32_t available) const override;
    std::unique_ptr<Verdict> Judge(const std::uint8_t* data, std::uint32_t available, VolumeReader& reader,
                                   std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                                   const std::atomic<bool>* cancel) const override;
    bool Deliver(Verdict* verdict, std::uint32_t cluster, std::uint32_t limit, std::uint32_t foundCount,
                 std::uint64_t* size, const char** extension, std::uint32_t* startCluster) override;

private:
    HostNotifier Host;
    DecodeLimits Limits;
};

std::unique_ptr<Plugin> CreateGdiPlusPlugin(ScanCallback callback, std::uintptr_t userData);

}  // namespace norvex

// libFuzzer target for the structure walks of the camera formats: the input is the stream a plug-in
// measures from the examined cluster on, offered to every camera format's measurement (TIFF-based
// raws with their maker notes, ISO base media photos, RAF, CRW, MRW, X3F) and to the TIFF walk with
// the cameras' header numbers. A measured file must lie inside the input. tests/fuzz/run_all.sh
// builds it with libFuzzer and runs it over tests/fuzz/raw_corpus, small seeds of every layout (made
// by tests/fixtures/make_raw_samples.sh). Linked with replay_main.cpp it runs the seeds once in ctest.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/plugins/crw_plugin.h"
#include "engine/plugins/iso_photo_plugin.h"
#include "engine/plugins/mrw_plugin.h"
#include "engine/plugins/raf_plugin.h"
#include "engine/plugins/raw_tiff_plugin.h"
#include "engine/plugins/x3f_plugin.h"

namespace {

using namespace norvex;

class InputStream final : public PictureStream {
public:
    InputStream(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
    std::int32_t Read(void* buffer, std::uint32_t count, std::uint32_t* done) override {
        std::uint64_t n = Position < Size ? std::min<std::uint64_t>(count, Size - Position) : 0;
        if (n != 0)
            std::memcpy(buffer, Data + Position, n);
        Position += n;
        *done = static_cast<std::uint32_t>(n);
        return kStreamOk;
    }
    std::int32_t Write(const void*, std::uint32_t, std::uint32_t*) override {
        return kStreamInvalidParameter;
    }
    std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) override {
        std::int64_t base = origin == 0 ? 0 : static_cast<std::int64_t>(Position);
        if (origin > 1 || distance < -base)
            return kStreamInvalidParameter;
        Position = static_cast<std::uint64_t>(base + distance);
        if (newPosition != nullptr)
            *newPosition = Position;
        return kStreamOk;
    }
    std::int32_t Stat(StreamStat* stat) override {
        if (stat != nullptr)
            stat->Size = Size;
        return kStreamOk;
    }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::uint64_t Position = 0;
};

constexpr MeasureFunction kMeasurements[] = {&MeasureRawTiff, &MeasureIsoPhoto, &MeasureRaf,
                                             &MeasureCrw,     &MeasureMrw,      &MeasureX3f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (MeasureFunction measure : kMeasurements) {
        InputStream stream(data, size);
        MeasuredFile found;
        if (measure(stream, size, found) &&
            (found.Length == 0 || found.Length > size || found.Extension == nullptr)) {
            __builtin_trap();
        }
    }
    TiffWalkOptions options;
    options.CameraHeaders = true;
    options.MakerNotes = true;
    InputStream stream(data, size);
    auto tiff = WalkTiff(stream, size, options);
    if (tiff && tiff->End > size) {
        __builtin_trap();
    }
    if (tiff) {
        for (const TiffJpeg& jpeg : tiff->Jpegs) {
            if (jpeg.Block.Offset > size || jpeg.Block.Length > size - jpeg.Block.Offset) {
                __builtin_trap();
            }
        }
    }
    return 0;
}

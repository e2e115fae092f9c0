// libFuzzer target for the picture decoders: the input is the stream a picture is loaded from, as
// the scan would offer it from a cluster on. tests/fuzz/run_all.sh builds it with libFuzzer and runs
// it over tests/fuzz/picture_decoder_corpus (tests/fixtures/pictures as a whole makes good seeds).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/plugins/picture_decoder.h"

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
    std::int32_t Write(const void*, std::uint32_t, std::uint32_t*) override { return kStreamFalse; }
    std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) override {
        if (origin > 1)
            return kStreamInvalidParameter;
        std::int64_t base = origin == 0 ? 0 : static_cast<std::int64_t>(Position);
        std::int64_t target = 0;
        if (__builtin_add_overflow(base, distance, &target) || target < 0)
            return kStreamInvalidParameter;
        Position = static_cast<std::uint64_t>(target);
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

class Sink final : public PictureStream {
public:
    std::int32_t Read(void*, std::uint32_t, std::uint32_t*) override { return kStreamFalse; }
    std::int32_t Write(const void*, std::uint32_t count, std::uint32_t* done) override {
        Written += count;
        *done = count;
        return kStreamOk;
    }
    std::int32_t Seek(std::int64_t, std::uint32_t, std::uint64_t*) override {
        return kStreamInvalidParameter;
    }
    std::int32_t Stat(StreamStat*) override { return kStreamOk; }
    std::uint64_t Written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeLimits limits;
    limits.MaxPixels = std::uint64_t{1} << 22;  // keeps each run fast; the bound itself is the same code

    InputStream stream(data, size);
    auto picture = LoadPicture(stream, limits);
    if (picture != nullptr) {
        Sink sink;
        if (SavePictureAsBitmap(*picture, sink)) {
            const DecodedPicture& image = picture->picture();
            // A picture cannot end after its data, and the bitmap holds every pixel.
            if (picture->end() > size || picture->end() == 0 ||
                image.Pixels.size() != std::size_t(image.Width) * std::size_t(image.Height) ||
                sink.Written != 54 + std::uint64_t{4} * image.Pixels.size()) {
                __builtin_trap();
            }
        }
    }

    InputStream layout(data, size);
    auto end = TiffLayoutEnd(layout, size);
    if (end && *end > size) {
        __builtin_trap();
    }
    return 0;
}

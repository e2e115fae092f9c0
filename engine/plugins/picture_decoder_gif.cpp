// GIF through giflib, reading the stream through a read function. giflib answers every failure with
// an error code, which each step checks.

#include <gif_lib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/plugins/picture_decoder.h"

namespace norvex {

namespace {

// Extension blocks (comments, XMP) before and between frames stay far below this.
constexpr std::uint64_t kHeaderBudget = 16u << 20;
// LZW codes are at most 12 bits, and a code stands for at least one pixel; sub-block lengths add
// one byte in 255.
constexpr std::uint64_t kFrameBytesPerPixel = 2;
constexpr std::uint64_t kFrameOverhead = 4096;
constexpr unsigned kMaxFrames = 10000;

int readFunction(GifFileType* gif, GifByteType* buffer, int count) {
    if (count <= 0) {
        return 0;
    }
    auto* input = static_cast<BoundedInput*>(gif->UserData);
    return static_cast<int>(input->read(buffer, static_cast<std::size_t>(count)));
}

// Rows of an interlaced frame arrive in four passes: every 8th row from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
int interlacedRow(int index, int height) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (index < rows) {
            return kStart[pass] + index * kStep[pass];
        }
        index -= rows;
    }
    return -1;
}

class GifPicture final : public LoadedPicture {
public:
    GifPicture(PictureStream& stream, const DecodeLimits& limits)
        : LoadedPicture(RawFormat::Gif), Input(stream, kHeaderBudget), Limits(limits) {}

    ~GifPicture() override {
        if (Gif != nullptr) {
            int error = 0;
            DGifCloseFile(Gif, &error);
        }
    }

    bool Load() {
        int error = 0;
        Gif = DGifOpen(&Input, readFunction, &error);
        return Gif != nullptr && std::uint64_t(Gif->SWidth) * std::uint64_t(Gif->SHeight) <= Limits.MaxPixels;
    }

    bool DecodeAll() override {
        unsigned frames = 0;
        int transparent = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(Gif, &record) != GIF_OK) {
                return false;
            }
            if (record == TERMINATE_RECORD_TYPE) {
                break;
            }
            if (record == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(Gif, &code, &block) != GIF_OK) {
                    return false;
                }
                GraphicsControlBlock control;
                if (code == GRAPHICS_EXT_FUNC_CODE && frames == 0 && block != nullptr &&
                    DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    transparent = control.TransparentColor;
                }
                while (block != nullptr) {
                    if (DGifGetExtensionNext(Gif, &block) != GIF_OK) {
                        return false;
                    }
                }
                continue;
            }
            if (record != IMAGE_DESC_RECORD_TYPE || ++frames > kMaxFrames ||
                DGifGetImageDesc(Gif) != GIF_OK || !frame(frames == 1, transparent)) {
                return false;
            }
        }
        if (frames == 0) {
            return false;
        }
        End = Input.offset();
        return true;
    }

private:
    // Decodes every row of the frame just described; the first frame is also what the picture shows.
    bool frame(bool first, int transparent) {
        const GifImageDesc& desc = Gif->Image;
        const std::uint64_t pixels =
            std::uint64_t(std::max(desc.Width, 0)) * std::uint64_t(std::max(desc.Height, 0));
        if (desc.Width <= 0 || desc.Height <= 0 || pixels > Limits.MaxPixels) {
            return false;
        }
        Input.setBudget(Input.offset() + kHeaderBudget + pixels * kFrameBytesPerPixel + kFrameOverhead);
        std::vector<GifPixelType> indices;
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        for (int row = 0; row < desc.Height; ++row) {
            if (DGifGetLine(Gif, line.data(), desc.Width) != GIF_OK) {
                return false;
            }
            if (first) {
                indices.insert(indices.end(), line.begin(), line.end());
            }
        }
        if (first) {
            paint(indices, transparent);
        }
        return true;
    }

    // Puts the first frame on the logical screen; what it leaves uncovered is transparent.
    void paint(const std::vector<GifPixelType>& indices, int transparent) {
        const GifImageDesc& desc = Gif->Image;
        int width = Gif->SWidth;
        int height = Gif->SHeight;
        if (width <= 0 || height <= 0) {
            // No screen size: the frame is the picture.
            width = desc.Width;
            height = desc.Height;
        }
        Decoded.Width = width;
        Decoded.Height = height;
        Decoded.Pixels.assign(static_cast<std::size_t>(width) * height, 0);
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : Gif->SColorMap;
        for (int index = 0; index < desc.Height; ++index) {
            const int y = (desc.Interlace ? interlacedRow(index, desc.Height) : index) + desc.Top;
            if (y < 0 || y >= height) {
                continue;
            }
            for (int x = 0; x < desc.Width; ++x) {
                const int column = desc.Left + x;
                const GifPixelType value = indices[static_cast<std::size_t>(index) * desc.Width + x];
                if (column >= width || value == transparent) {
                    continue;
                }
                std::uint32_t pixel = 0xFF000000u | value * 0x010101u;  // grey ramp without a colour table
                if (colours != nullptr && value < colours->ColorCount) {
                    const GifColorType& c = colours->Colors[value];
                    pixel =
                        0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
                }
                Decoded.Pixels[static_cast<std::size_t>(y) * width + column] = pixel;
            }
        }
    }

    BoundedInput Input;
    DecodeLimits Limits;
    GifFileType* Gif = nullptr;
};

}  // namespace

std::unique_ptr<LoadedPicture> LoadGif(PictureStream& stream, const DecodeLimits& limits) {
    auto picture = std::make_unique<GifPicture>(stream, limits);
    if (!picture->Load()) {
        return nullptr;
    }
    return picture;
}

}  // namespace norvex

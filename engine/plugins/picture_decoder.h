#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace norvex {

// Answers of the stream interface pictures are loaded from and saved into.
inline constexpr std::int32_t kStreamOk = 0;
inline constexpr std::int32_t kStreamFalse = 1;
inline constexpr std::int32_t kStreamInvalidParameter = 87;

inline constexpr std::uint32_t kStreamTypeStream = 2;
inline constexpr std::uint32_t kStreamModeReadWrite = 2;
inline constexpr std::uint32_t kStreamLockWrite = 1;

struct StreamStat {
    std::uint32_t Type = 0;
    std::uint64_t Size = 0;
    std::uint32_t Mode = 0;
    std::uint32_t LocksSupported = 0;
};

// A byte stream with a position. Read answers kStreamOk with fewer bytes than asked at the end of the
// stream and kStreamFalse when the bytes could not be read; Seek takes origin 0 (from the start) or 1
// (from the position).
class PictureStream {
public:
    virtual ~PictureStream() = default;
    virtual std::int32_t Read(void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    virtual std::int32_t Write(const void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    virtual std::int32_t Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* newPosition) = 0;
    // A null record is allowed and only answers.
    virtual std::int32_t Stat(StreamStat* stat) = 0;
};

// The decoder that accepted a picture. Only JPEG, TIFF and GIF have a decoder here; the other
// formats keep their extension for completeness of the table.
enum class RawFormat : std::uint8_t { Unknown, Jpeg, Tiff, Emf, Wmf, Gif, Icon };

// "jpg", "tif", "emf", "wmf", "gif", "ico"; null for Unknown.
const char* ExtensionOfRawFormat(RawFormat format);

// A decoded picture: Width × Height pixels, rows from the top, each pixel 0xAARRGGBB. This is what
// the image handle of a found-file notification points to.
struct DecodedPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

struct DecodeLimits {
    // Pictures with more pixels are refused before anything is allocated for them.
    std::uint64_t MaxPixels = std::uint64_t{1} << 27;
    // A JPEG may be decoded at 1/2, 1/4 or 1/8 of its size, down to MaxReduction (1: never), as long
    // as its shorter side keeps MinReducedSide pixels. Every entropy-coded bit is still decoded and
    // checked, so a damaged picture fails and an intact one ends exactly as at full size; only the
    // inverse transform and the colour conversion shrink with the picture.
    std::uint32_t MaxReduction = 1;
    std::uint32_t MinReducedSide = 0;
    // When set and true, a decoder that is still working gives up as if the data were damaged.
    const std::atomic<bool>* Cancel = nullptr;
};

// A picture whose headers a decoder accepted.
class LoadedPicture {
public:
    virtual ~LoadedPicture() = default;
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;

    RawFormat format() const { return Format; }
    // Decodes every pixel; false when any of them cannot be decoded or the data ends too soon.
    virtual bool DecodeAll() = 0;
    // Valid after DecodeAll succeeded.
    const DecodedPicture& picture() const { return Decoded; }
    // Hands the decoded picture over, leaving an empty one.
    DecodedPicture takePicture() { return std::exchange(Decoded, {}); }
    // Bytes from the start of the stream through the picture's last byte; valid after DecodeAll.
    std::uint64_t end() const { return End; }

protected:
    explicit LoadedPicture(RawFormat format) : Format(format) {}

    RawFormat Format;
    DecodedPicture Decoded;
    std::uint64_t End = 0;
};

// Picks the decoder from the leading bytes and lets it read the headers from position 0 of `stream`.
// Null when no decoder accepts them. The picture reads from `stream` for as long as it lives.
std::unique_ptr<LoadedPicture> LoadPicture(PictureStream& stream, const DecodeLimits& limits = {});

// Decodes every pixel and writes the picture as a 32-bit bottom-up bitmap into `sink`. False when a
// pixel could not be decoded or the sink refused bytes.
bool SavePictureAsBitmap(LoadedPicture& picture, PictureStream& sink);

std::unique_ptr<LoadedPicture> LoadJpeg(PictureStream& stream, const DecodeLimits& limits);
std::unique_ptr<LoadedPicture> LoadTiff(PictureStream& stream, const DecodeLimits& limits);
std::unique_ptr<LoadedPicture> LoadGif(PictureStream& stream, const DecodeLimits& limits);

// The end of a classic TIFF: the farthest byte that its header, its directories (the main chain and
// the SubIFD, EXIF, GPS and interoperability directories), their values and its strips or tiles
// occupy. Nothing when any of them lies outside the first `size` bytes or the structure is unreadable.
std::optional<std::uint64_t> TiffLayoutEnd(PictureStream& stream, std::uint64_t size);

// Sequential reading for the decoders that scan a stream from its start: every read stops at the
// budget, so a picture whose end marker was lost cannot make a decoder read the rest of a volume.
class BoundedInput {
public:
    BoundedInput(PictureStream& stream, std::uint64_t budget) : Stream(stream), Budget(budget) {}

    // Fills `buffer` as far as the stream, the budget and `count` allow; answers the bytes delivered.
    std::size_t read(void* buffer, std::size_t count);
    void skip(std::uint64_t count);
    // Where the next read starts, from the start of the stream.
    std::uint64_t offset() const { return Offset; }
    std::uint64_t budget() const { return Budget; }
    void setBudget(std::uint64_t budget) { Budget = budget; }

private:
    PictureStream& Stream;
    std::uint64_t Budget;
    std::uint64_t Offset = 0;
    bool Failed = false;
};

// Reads exactly `count` bytes at `offset` from the start of `stream`.
bool ReadStreamAt(PictureStream& stream, std::uint64_t offset, void* buffer, std::size_t count);

}  // namespace norvex

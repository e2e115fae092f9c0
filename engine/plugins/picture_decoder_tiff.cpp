// TIFF through libtiff, reading the stream through client procedures. libtiff reports problems to
// handlers installed per file; ours count the errors and print nothing. Beside it, the walk of a
// TIFF's directories: the decoder measures a picture with it, the camera-raw plug-in a raw.

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/plugins/picture_decoder.h"
#include "engine/plugins/tiff_walk.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

// Caps the distinct directories the main walk may visit; a 257th one reached through chains or
// sub-directory links fails the whole walk instead of stopping quietly.
constexpr std::size_t kMaxDirectories = 256;
// Bounds the stack of directories still to visit, checked after each pop, so one directory listing
// thousands of sub-directory offsets fails the walk rather than growing the stack without end.
constexpr std::size_t kMaxPendingDirectories = 4096;
// The per-maker-note visit cap; going past it only drops what that one maker note added (see
// makerNote), not the whole structure.
constexpr std::size_t kMaxMakerNoteDirectories = 64;
// Panasonic's raws: a whole JPEG kept as the value of this tag in the first directory.
constexpr std::uint16_t kPanasonicJpegTag = 0x002E;
// Floor for libtiff's single-allocation limit, so a small MaxPixels still leaves room for
// libtiff's own buffers; with the default MaxPixels of 2^27 the limit becomes 2^29 bytes, four per
// pixel.
constexpr std::uint64_t kMinDecoderAllocation = 16u << 20;

// Bytes per value of each field type; 0 for types that readers skip.
// clang-format off
constexpr std::array<std::uint8_t, 14> kTypeSizes = {
    0,
    1,  // BYTE
    1,  // ASCII
    2,  // SHORT
    4,  // LONG
    8,  // RATIONAL
    1,  // SBYTE
    1,  // UNDEFINED
    2,  // SSHORT
    4,  // SLONG
    8,  // SRATIONAL
    4,  // FLOAT
    8,  // DOUBLE
    4,  // IFD
};
// clang-format on

struct TiffClient {
    // The stream libtiff reads through; the picture does not own it.
    PictureStream* stream;
    std::uint64_t size;  // what the stream says it holds; nothing after it is read
    // Where the next readProc starts. readProc seeks the stream there on every call because the
    // directory walk reads the same stream through ReadStreamAt and moves its position.
    std::uint64_t position;
    // Errors libtiff reported through countError; any nonzero count makes Load and DecodeAll fail.
    int errors;
};

// Reads are clipped to size: at position 100 of a 120-byte stream a request for 64 bytes yields at
// most 20. A failed or empty stream read ends the loop, and libtiff receives what was read so far.
tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* client = static_cast<TiffClient*>(handle);
    if (count <= 0 || client->position >= client->size) {
        return 0;
    }
    std::uint64_t want =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), client->size - client->position);
    // Seek takes a signed distance, so a position beyond the int64 range cannot be reached and
    // reads as nothing.
    if (client->position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        client->stream->Seek(static_cast<std::int64_t>(client->position), 0, nullptr) != kStreamOk) {
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < want) {
        // Read takes a 32-bit count, so large requests go in pieces of at most 1 GiB.
        auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(want - done, 1u << 30));
        std::uint32_t got = 0;
        if (client->stream->Read(out + done, chunk, &got) != kStreamOk || got == 0) {
            break;
        }
        // Counts no more than the chunk even when the stream reports more, so done never exceeds
        // want and the position advances only by what was asked for.
        done += std::min(got, chunk);
    }
    client->position += done;
    return static_cast<tmsize_t>(done);
}

// The file is opened read-only; any write reports zero bytes.
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* client = static_cast<TiffClient*>(handle);
    // SEEK_END counts from the size captured by Load, not from a fresh Stat.
    std::uint64_t base = whence == SEEK_CUR ? client->position : whence == SEEK_END ? client->size : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        return static_cast<toff_t>(-1);
    }
    // Offsets are unsigned here; a move back arrives wrapped, and the sum wraps back the same way.
    std::uint64_t target = base + offset;
    // A move back before the start wraps into a huge value (position 50 with an offset of -100
    // gives about 2^64) and is refused with -1, leaving position unchanged.
    if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<toff_t>(-1);
    }
    client->position = target;
    return target;
}

// The stream belongs to the caller, so closing the TIFF leaves it untouched.
int closeProc(thandle_t) {
    return 0;
}
// Reports the Stat size taken once in Load.
toff_t sizeProc(thandle_t handle) {
    return static_cast<TiffClient*>(handle)->size;
}
// Answering 0 refuses mapping, in line with the "m" open mode.
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

// Installed per file through the open options with the picture's Client as user data, so each
// picture counts only its own errors.
int countError(TIFF*, void* userData, const char*, const char*, va_list) {
    ++static_cast<TiffClient*>(userData)->errors;
    return 1;  // handled: nothing reaches the process-wide handlers
}

// Warnings never fail a picture; only errors counted in countError do.
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Takes the channels out of libtiff's packed raster word with its own accessors and repacks them
// as 0xAARRGGBB, alpha in the top byte.
std::uint32_t argbFromAbgr(std::uint32_t abgr) {
    return (TIFFGetA(abgr) << 24) | (TIFFGetR(abgr) << 16) | (TIFFGetG(abgr) << 8) | TIFFGetB(abgr);
}

// Client must keep its address for as long as Tiff lives, since libtiff holds a pointer to it as
// read handle and as handler data; copying is deleted in the base, and LoadTiff keeps the object
// on the heap.
class TiffPicture final : public LoadedPicture {
public:
    TiffPicture(PictureStream& stream, const DecodeLimits& limits)
        : LoadedPicture(RawFormat::Tiff), Client{&stream, 0, 0, 0}, Limits(limits) {}

    // TIFFClose calls closeProc, which does nothing, so the caller's stream stays usable.
    ~TiffPicture() override {
        if (Tiff != nullptr) {
            TIFFClose(Tiff);
        }
    }

    bool Load() {
        // The size from Stat bounds every byte libtiff may read and every range the layout walk
        // accepts.
        StreamStat stat;
        if (Client.stream->Stat(&stat) != kStreamOk) {
            return false;
        }
        Client.size = stat.Size;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            return false;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, countError, &Client);
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &Client);
        // Four bytes per allowed pixel, never below the floor and never above what tmsize_t can
        // hold.
        const std::uint64_t allocation = std::max(kMinDecoderAllocation, Limits.MaxPixels * 4);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                         allocation, std::numeric_limits<tmsize_t>::max())));
        // "m": no memory mapping, every byte comes through readProc.
        Tiff = TIFFClientOpenExt("picture", "rm", &Client, readProc, writeProc, seekProc, closeProc, sizeProc,
                                 mapProc, unmapProc, options);
        TIFFOpenOptionsFree(options);
        // A handle can come back even though header parsing reported errors; those errors still
        // refuse the picture.
        if (Tiff == nullptr || Client.errors != 0) {
            return false;
        }
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (TIFFGetField(Tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(Tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
            return false;
        }
        // Both sides must fit in int because DecodedPicture stores them as int; the product is
        // computed in 64 bits so it cannot wrap.
        const std::uint64_t pixels = std::uint64_t{width} * height;
        if (pixels == 0 || pixels > Limits.MaxPixels ||
            width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
            height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
            return false;
        }
        char message[1024] = {};
        // Asks whether the RGBA interface can render this combination of photometric
        // interpretation, samples and bits; the explanation it writes into message is dropped.
        return TIFFRGBAImageOK(Tiff, message) == 1 && Client.errors == 0;
    }

    // Order matters: the layout walk runs before any pixel memory is allocated, and its end
    // becomes End only when rendering succeeds.
    bool DecodeAll() override {
        // Measured first: a directory or strip outside the stream means damage, and the check is cheap
        // next to allocating the picture.
        std::optional<std::uint64_t> end = TiffLayoutEnd(*Client.stream, Client.size);
        if (!end) {
            return false;
        }
        TIFFRGBAImage image{};
        char message[1024] = {};
        // The third argument asks libtiff to stop at the first decoding error instead of rendering
        // past it.
        if (TIFFRGBAImageBegin(&image, Tiff, 1, message) != 1) {
            return false;
        }
        // Top-left orientation makes rows arrive from the top, as DecodedPicture requires.
        image.req_orientation = ORIENTATION_TOPLEFT;
        const std::uint32_t width = image.width;
        const std::uint32_t height = image.height;
        // The size is checked again from the image state rather than trusting the fields Load
        // read.
        bool ok = std::uint64_t{width} * height != 0 && std::uint64_t{width} * height <= Limits.MaxPixels;
        if (ok) {
            Decoded.Pixels.assign(std::size_t{width} * height, 0);
            ok = TIFFRGBAImageGet(&image, Decoded.Pixels.data(), width, height) == 1;
        }
        // Always ended, success or not, so libtiff frees the rendering state before any return.
        TIFFRGBAImageEnd(&image);
        if (!ok || Client.errors != 0) {
            // A failed render leaves no half-filled pixel buffer behind.
            Decoded.Pixels.clear();
            return false;
        }
        for (auto& pixel : Decoded.Pixels)
            pixel = argbFromAbgr(pixel);
        Decoded.Width = static_cast<int>(width);
        Decoded.Height = static_cast<int>(height);
        // End comes from the directory walk, since libtiff does not report where the picture's
        // bytes end.
        End = *end;
        return true;
    }

private:
    TiffClient Client;
    DecodeLimits Limits;
    TIFF* Tiff = nullptr;
};

// The directory walk reads the raw structure itself: libtiff does not tell where a directory's
// values or its sub-directories lie.

// Which maker's tags a maker-note directory holds; they decide which entries name sub-directories
// and previews.
enum class MakerLayout : std::uint8_t { None, Plain, Nikon, Olympus, Pentax };

struct PendingDirectory {
    std::uint32_t Offset;  // from Base; 0 ends a chain
    std::uint64_t Base;    // where the directory's offsets count from
    ByteOrder Order;
    // MakerNote sends the directory through makerNoteDirectory; Sub and Exif are recorded with
    // that kind in the result.
    TiffDirectoryKind Kind;
    // Only meaningful for maker-note directories; every other pending entry carries None.
    MakerLayout Layout;
};

// An absolute range holding an EXIF maker note, gathered during the main walk and parsed only
// after it.
struct MakerNoteBlock {
    std::uint64_t Offset;
    std::uint64_t Length;
};

// An entry's fields, decoded in its directory's byte order.
struct Entry {
    std::uint16_t Tag;
    std::uint16_t Type;
    std::uint32_t Count;
    std::uint32_t Value;  // the value itself when it fits in four bytes, else its offset
    // typeSize times Count in 64 bits, e.g. three RATIONALs give 24; unknown types give 0, so
    // their values are never covered or read.
    std::uint64_t Bytes;
    // Points into the table vector of the directory call that decoded the entry, valid only while
    // that call runs.
    const std::uint8_t* Raw;
};

// walk reads the header and drains the main chain before maker notes; cover grows Result.End for
// every range accepted, and readAt charges each structural read to one shared budget.
class TiffWalker {
public:
    // Directories may share value blocks; reading more than twice the file means a crafted loop of them.
    TiffWalker(PictureStream& stream, std::uint64_t size, const TiffWalkOptions& options)
        : Stream(stream), Size(size), Options(options) {
        // A 1 MiB file gives a budget of 2 MiB plus 64 KiB; the saturating sums keep a huge size
        // from wrapping to a small budget.
        const std::uint64_t twice = saturatingAdd(saturatingAdd(size, size), 65536);
        ReadBudget = options.ReadBudget != 0 ? options.ReadBudget : twice;
    }

    std::optional<TiffStructure> walk() {
        std::uint8_t header[8];
        // Byte order, magic and the first directory offset all sit in these eight bytes.
        if (Size < 8 || !readAt(0, header, sizeof header)) {
            return std::nullopt;
        }
        if (header[0] == 'I' && header[1] == 'I') {
            Order = ByteOrder::Little;
        } else if (header[0] == 'M' && header[1] == 'M') {
            Order = ByteOrder::Big;
        } else {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> bytes(header);
        Result.Magic = readU16(bytes, 2, Order);
        Result.Order = Order;
        if (!acceptedMagic(Result.Magic)) {
            return std::nullopt;
        }
        // The header itself is the first covered range.
        Result.End = 8;
        std::vector<PendingDirectory> pending{
            {readU32(bytes, 4, Order), 0, Order, TiffDirectoryKind::Main, MakerLayout::None}};
        std::set<std::uint64_t> visited;
        if (!drain(pending, visited, kMaxDirectories)) {
            return std::nullopt;
        }
        // Maker notes come last so that Make is already known and so that one which fails can be
        // rolled back without touching the main result.
        if (Options.MakerNotes) {
            for (const MakerNoteBlock& note : MakerNotes) {
                makerNote(note);
            }
        }
        return std::move(Result);
    }

private:
    // Types beyond the table give 0, which makes an entry's Bytes 0.
    static std::uint64_t typeSize(std::uint16_t type) {
        return type < kTypeSizes.size() ? kTypeSizes[type] : 0;
    }

    // Camera-specific magics pass only when the options allow camera headers, and one of them only
    // in little-endian order.
    bool acceptedMagic(std::uint16_t magic) const {
        if (magic == kTiffMagic) {
            return true;
        }
        const bool olympus = magic == kOlympusRawMagic || magic == kOlympusRawMagicS;
        const bool panasonic = magic == kPanasonicRawMagic && Order == ByteOrder::Little;
        return Options.CameraHeaders && (olympus || panasonic);
    }

    // The budget is charged before reading, so a failed read still uses it up; once it runs out
    // every later read fails, and with it the walk.
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) {
        if (count > ReadBudget) {
            return false;
        }
        ReadBudget -= count;
        return ReadStreamAt(Stream, offset, buffer, count);
    }

    // Marks [offset, offset + length) as part of the file; false when it passes the stream's size.
    bool cover(std::uint64_t offset, std::uint64_t length) {
        // Compared as length against Size minus offset so that offset plus length can never
        // overflow.
        if (offset > Size || length > Size - offset) {
            return false;
        }
        Result.End = std::max(Result.End, offset + length);
        return true;
    }

    // The directories of `pending` and of every chain and sub-directory they lead to.
    bool drain(std::vector<PendingDirectory>& pending, std::set<std::uint64_t>& visited, std::size_t limit) {
        // A stack: the most recently found directory is measured first; visited holds absolute
        // offsets, so a directory reached twice is measured once.
        while (!pending.empty()) {
            const PendingDirectory next = pending.back();
            pending.pop_back();
            const std::uint64_t offset = next.Base + next.Offset;
            if (next.Offset == 0 || !visited.insert(offset).second) {
                continue;  // the end of a chain, or a loop back to a directory already measured
            }
            // visited has just grown, so with limit 256 the 257th distinct directory fails.
            if (visited.size() > limit || pending.size() > kMaxPendingDirectories ||
                !directory(next, pending)) {
                return false;
            }
        }
        return true;
    }

    // The entry's values as unsigned numbers, for the SHORT, LONG and IFD types only.
    bool values(const Entry& entry, const PendingDirectory& at, std::vector<std::uint32_t>& out) {
        // Entries of other types give an empty list and success, so callers ignore them.
        out.clear();
        if (entry.Type != 3 && entry.Type != 4 && entry.Type != 13) {
            return true;
        }
        // A MaxValues of 0 means no cap.
        if (Options.MaxValues != 0 && entry.Count > Options.MaxValues) {
            return false;
        }
        const std::uint64_t width = typeSize(entry.Type);
        std::vector<std::uint8_t> raw;
        // Values of up to four bytes sit in bytes 8 to 11 of the 12-byte entry itself.
        if (entry.Bytes <= 4) {
            raw.assign(entry.Raw + 8, entry.Raw + 8 + entry.Bytes);
        } else {
            // The block was already checked against the size.
            raw.resize(static_cast<std::size_t>(entry.Bytes));
            // The offset counts from the directory's Base, which is 0 outside maker notes.
            if (!readAt(at.Base + entry.Value, raw.data(), raw.size())) {
                return false;
            }
        }
        out.reserve(entry.Count);
        const std::span<const std::uint8_t> bytes(raw);
        // Two SHORTs fit inline and are read at byte 0 and byte 2; the IFD type reads as four-byte
        // numbers, like LONG.
        for (std::uint64_t i = 0; i < entry.Count; ++i) {
            out.push_back(width == 2 ? readU16(bytes, i * width, at.Order)
                                     : readU32(bytes, i * width, at.Order));
        }
        return true;
    }

    // The first value of a SHORT or LONG entry.
    static std::uint32_t first(const Entry& entry, ByteOrder order) {
        // Reads the inline field, so only meaningful for a single value; a SHORT takes the field's
        // first two bytes in the directory's order.
        const std::span<const std::uint8_t> value(entry.Raw + 8, 4);
        return entry.Type == 3 ? readU16(value, 0, order) : readU32(value, 0, order);
    }

    // An ASCII value without its trailing NULs and spaces; long values are cut.
    std::string text(const Entry& entry, const PendingDirectory& at) {
        // At most 64 bytes are kept; these reads are not charged to the walk budget.
        constexpr std::size_t kMaxText = 64;
        std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(entry.Bytes, kMaxText)), '\0');
        if (entry.Bytes <= 4) {
            std::copy(entry.Raw + 8, entry.Raw + 8 + out.size(), out.begin());
        } else if (!ReadStreamAt(Stream, at.Base + entry.Value, out.data(), out.size())) {
            return {};
        }
        // Cut at the first NUL; when there is none, find gives npos and the text stays whole.
        out.resize(std::min(out.size(), out.find('\0')));
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        return out;
    }

    // The fields that tell what a directory's image is. Their few bytes are read outside the budget,
    // which bounds the walk of the structure itself.
    void noteImageFields(const Entry& entry, const PendingDirectory& at, TiffDirectory& info) {
        switch (entry.Tag) {
            case TIFFTAG_SUBFILETYPE:
                info.NewSubfileType = first(entry, at.Order);
                break;
            case TIFFTAG_COMPRESSION:
                info.Compression = first(entry, at.Order);
                break;
            case TIFFTAG_PHOTOMETRIC:
                info.Photometric = first(entry, at.Order);
                break;
            case TIFFTAG_SAMPLESPERPIXEL:
                info.SamplesPerPixel = first(entry, at.Order);
                break;
            case TIFFTAG_BITSPERSAMPLE:
                // Only the first sample's bit depth is kept: inline for up to two SHORTs,
                // otherwise two bytes read from the value's offset.
                if (entry.Bytes <= 4) {
                    info.BitsPerSample = first(entry, at.Order);
                } else {
                    std::uint8_t value[2] = {};
                    if (ReadStreamAt(Stream, at.Base + entry.Value, value, sizeof value)) {
                        info.BitsPerSample = readU16(value, 0, at.Order);
                    }
                }
                break;
            case TIFFTAG_MAKE:
                // The first ASCII Make met anywhere in the walk wins; later directories do not
                // replace it.
                if (Result.Make.empty() && entry.Type == 2) {
                    Result.Make = text(entry, at);
                }
                break;
            case TIFFTAG_MODEL:
                if (Result.Model.empty() && entry.Type == 2) {
                    Result.Model = text(entry, at);
                }
                break;
            case TIFFTAG_DNGVERSION:
                Result.HasDngVersion = true;
                break;
            default:
                break;
        }
    }

    // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte next offset; 10 entries
    // occupy 126 bytes, all of which must lie in the stream before being read.
    bool directory(const PendingDirectory& at, std::vector<PendingDirectory>& pending) {
        const std::uint64_t offset = at.Base + at.Offset;
        std::uint8_t countBytes[2];
        if (!cover(offset, 2) || !readAt(offset, countBytes, 2)) {
            return false;
        }
        const std::uint16_t entries = readU16(countBytes, 0, at.Order);
        const std::uint64_t length = 2 + std::uint64_t{12} * entries + 4;
        if (!cover(offset, length)) {
            return false;
        }
        // The table starts after the count, so entry i sits at 12 × i and the next offset in its
        // last four bytes.
        std::vector<std::uint8_t> table(static_cast<std::size_t>(length - 2));
        if (!readAt(offset + 2, table.data(), table.size())) {
            return false;
        }
        const std::span<const std::uint8_t> tableBytes(table);
        // Maker-note directories are parsed by makerNoteDirectory and recorded in neither
        // Directories nor the chain.
        if (at.Kind == TiffDirectoryKind::MakerNote) {
            return makerNoteDirectory(at, tableBytes, entries, pending);
        }

        TiffDirectory info;
        info.Offset = offset;
        info.Kind = at.Kind;
        std::vector<std::uint32_t> offsets, counts, list;
        std::uint64_t jpegOffset = 0, jpegLength = 0;
        bool hasJpegOffset = false, hasJpegLength = false;
        for (std::uint16_t i = 0; i < entries; ++i) {
            const Entry entry = decode(tableBytes, i, at.Order);
            // Every out-of-line value, of any type, must lie within the stream or the whole
            // directory fails.
            if (entry.Bytes > 4 && !cover(at.Base + entry.Value, entry.Bytes)) {
                return false;
            }
            noteImageFields(entry, at, info);
            switch (entry.Tag) {
                case TIFFTAG_STRIPOFFSETS:
                case TIFFTAG_TILEOFFSETS:
                    if (!values(entry, at, offsets)) {
                        return false;
                    }
                    break;
                case TIFFTAG_STRIPBYTECOUNTS:
                case TIFFTAG_TILEBYTECOUNTS:
                    if (!values(entry, at, counts)) {
                        return false;
                    }
                    break;
                case TIFFTAG_JPEGIFOFFSET:
                case TIFFTAG_JPEGIFBYTECOUNT:
                    if (!values(entry, at, list)) {
                        return false;
                    }
                    if (!list.empty()) {
                        (entry.Tag == TIFFTAG_JPEGIFOFFSET ? jpegOffset : jpegLength) = list[0];
                        (entry.Tag == TIFFTAG_JPEGIFOFFSET ? hasJpegOffset : hasJpegLength) = true;
                    }
                    break;
                case TIFFTAG_SUBIFD:
                case TIFFTAG_EXIFIFD:
                case TIFFTAG_GPSIFD:
                case TIFFTAG_INTEROPERABILITYIFD:
                    if (!values(entry, at, list)) {
                        return false;
                    }
                    for (std::uint32_t child : list) {
                        // SUBIFD children become Sub; EXIF, GPS and interoperability children are
                        // all marked Exif, which is what later lets an EXIF maker note be
                        // collected.
                        const TiffDirectoryKind kind =
                            entry.Tag == TIFFTAG_SUBIFD ? TiffDirectoryKind::Sub : TiffDirectoryKind::Exif;
                        pending.push_back({child, at.Base, at.Order, kind, MakerLayout::None});
                    }
                    break;
                case EXIFTAG_MAKERNOTE:
                    // Only maker notes inside EXIF-kind directories are collected, and only when
                    // they are too large to sit inline.
                    if (at.Kind == TiffDirectoryKind::Exif && entry.Bytes > 4) {
                        MakerNotes.push_back({at.Base + entry.Value, entry.Bytes});
                    }
                    break;
                case kPanasonicJpegTag:
                    // Panasonic's raws keep a whole JPEG, with its own EXIF data, in this value.
                    if (Result.Magic == kPanasonicRawMagic && entry.Bytes > 4) {
                        Result.Jpegs.push_back(
                            {{at.Base + entry.Value, entry.Bytes}, TiffJpegSource::Embedded});
                    }
                    break;
                default:
                    break;
            }
        }
        // Without the byte count of every strip or tile the picture's end cannot be told.
        if (offsets.size() != counts.size()) {
            return false;
        }
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            // Strip and tile offsets count from the start of the stream, without the directory's
            // Base.
            if (!cover(offsets[i], counts[i])) {
                return false;
            }
        }
        info.Strips = static_cast<std::uint32_t>(offsets.size());
        if (!offsets.empty()) {
            info.FirstStrip = {offsets[0], counts[0]};
        }
        // The interchange range is checked only when both its offset and its length were present.
        if (hasJpegOffset && hasJpegLength && !cover(jpegOffset, jpegLength)) {
            return false;
        }
        if (hasJpegOffset && hasJpegLength && jpegLength != 0) {
            Result.Jpegs.push_back({{jpegOffset, jpegLength}, TiffJpegSource::Interchange});
        }
        Result.Directories.push_back(info);
        // The next directory in the chain inherits this one's base, order and kind; an offset of 0
        // stops there in drain.
        pending.push_back(
            {readU32(tableBytes, table.size() - 4, at.Order), at.Base, at.Order, at.Kind, MakerLayout::None});
        return true;
    }

    // Each 12-byte entry holds tag, type, count and value-or-offset, at bytes 0, 2, 4 and 8.
    static Entry decode(std::span<const std::uint8_t> table, std::uint16_t index, ByteOrder order) {
        const std::size_t at = std::size_t{12} * index;
        Entry entry{};
        entry.Tag = readU16(table, at, order);
        entry.Type = readU16(table, at + 2, order);
        entry.Count = readU32(table, at + 4, order);
        entry.Value = readU32(table, at + 8, order);
        entry.Bytes = typeSize(entry.Type) * std::uint64_t{entry.Count};
        entry.Raw = table.data() + at;
        return entry;
    }

    // A maker's directory: every value it names must lie in the stream; the entries that name
    // sub-directories and previews are the maker's own. Chains are not followed: makers leave
    // anything in the next-directory field.
    bool makerNoteDirectory(const PendingDirectory& at, std::span<const std::uint8_t> table,
                            std::uint16_t entries, std::vector<PendingDirectory>& pending) {
        std::uint64_t previewStart = 0, previewLength = 0;
        bool hasStart = false, hasLength = false;
        for (std::uint16_t i = 0; i < entries; ++i) {
            const Entry entry = decode(table, i, at.Order);
            if (entry.Bytes > 4 && !cover(at.Base + entry.Value, entry.Bytes)) {
                return false;
            }
            // A single LONG or IFD value is taken as a sub-directory pointer when the layout names
            // that tag as one.
            const bool single = (entry.Type == 4 || entry.Type == 13) && entry.Count == 1;
            if (single && isMakerSubDirectory(at.Layout, entry.Tag)) {
                pending.push_back({entry.Value, at.Base, at.Order, TiffDirectoryKind::MakerNote, at.Layout});
                continue;
            }
            const bool number = (entry.Type == 3 || entry.Type == 4) && entry.Count == 1;
            if (!number) {
                continue;
            }
            const PreviewTags tags = previewTags(at.Layout, entry.Tag);
            if (tags == PreviewTags::Start) {
                previewStart = first(entry, at.Order);
                hasStart = true;
            } else if (tags == PreviewTags::Length) {
                previewLength = first(entry, at.Order);
                hasLength = true;
            }
        }
        // A preview counts only when both its start and a nonzero length were found, and it must
        // then lie in the stream.
        if (hasStart && hasLength && previewLength != 0) {
            if (!cover(at.Base + previewStart, previewLength)) {
                return false;
            }
            Result.Jpegs.push_back({{at.Base + previewStart, previewLength}, TiffJpegSource::MakerNote});
        }
        return true;
    }

    // Only two layouts name sub-directories; every other layout's directory is a leaf.
    static bool isMakerSubDirectory(MakerLayout layout, std::uint16_t tag) {
        switch (layout) {
            case MakerLayout::Nikon:
                return tag == 0x0011;  // the preview's directory
            case MakerLayout::Olympus:
                // Equipment, camera settings, raw development (two), image processing, focus info.
                return tag == 0x2010 || tag == 0x2020 || tag == 0x2030 || tag == 0x2031 || tag == 0x2040 ||
                       tag == 0x2050;
            default:
                return false;
        }
    }

    enum class PreviewTags { None, Start, Length };

    // The standard JPEG interchange tags are taken for every layout; two layouts add tags of their
    // own.
    static PreviewTags previewTags(MakerLayout layout, std::uint16_t tag) {
        if (tag == TIFFTAG_JPEGIFOFFSET) {
            return PreviewTags::Start;
        }
        if (tag == TIFFTAG_JPEGIFBYTECOUNT) {
            return PreviewTags::Length;
        }
        if (layout == MakerLayout::Olympus) {
            return tag == 0x0101   ? PreviewTags::Start
                   : tag == 0x0102 ? PreviewTags::Length
                                   : PreviewTags::None;
        }
        if (layout == MakerLayout::Pentax) {
            return tag == 0x0004   ? PreviewTags::Start
                   : tag == 0x0003 ? PreviewTags::Length
                                   : PreviewTags::None;
        }
        return PreviewTags::None;
    }

    static bool byteOrderAt(std::span<const std::uint8_t> bytes, std::size_t at, ByteOrder& order) {
        if (bytesEqual(bytes, at, "II", 2)) {
            order = ByteOrder::Little;
            return true;
        }
        if (bytesEqual(bytes, at, "MM", 2)) {
            order = ByteOrder::Big;
            return true;
        }
        return false;
    }

    // Where the maker note's first directory lies, for the layouts this walk knows.
    std::optional<PendingDirectory> makerNoteStart(const MakerNoteBlock& note) {
        // At most 18 bytes, and never more than the maker note holds, are read to recognise the
        // signature and its header fields.
        std::uint8_t head[18] = {};
        const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(note.Length, sizeof head));
        if (!readAt(note.Offset, head, got)) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> bytes(head, got);
        // Gives the absolute position of a byte of the note as an offset from base; every call
        // passes base 0, so a note at 0x2000 with from 8 gives 0x2008.
        const auto offsetFrom = [&](std::uint64_t from, std::uint64_t base) -> std::uint32_t {
            return static_cast<std::uint32_t>(note.Offset + from - base);
        };
        // Defaults: file byte order, offsets from the start of the file, Plain layout.
        PendingDirectory start{0, 0, Order, TiffDirectoryKind::MakerNote, MakerLayout::Plain};
        if (bytesEqual(bytes, 0, "Nikon\0", 6)) {
            // Its own TIFF header after ten bytes; offsets count from that header.
            if (!byteOrderAt(bytes, 10, start.Order) || readU16(bytes, 12, start.Order) != kTiffMagic) {
                return std::nullopt;
            }
            // The embedded header becomes the base, so this note's offsets count from it.
            start.Base = note.Offset + 10;
            start.Offset = readU32(bytes, 14, start.Order);
            start.Layout = MakerLayout::Nikon;
        } else if (bytesEqual(bytes, 0, "OLYMPUS\0", 8) || bytesEqual(bytes, 0, "OM SYSTEM\0\0\0", 12)) {
            // Offsets count from the maker note's first byte.
            const std::size_t mark = bytes[0] == 'O' && bytes[1] == 'L' ? 8 : 12;
            if (!byteOrderAt(bytes, mark, start.Order)) {
                return std::nullopt;
            }
            start.Base = note.Offset;
            start.Offset = static_cast<std::uint32_t>(mark + 4);
            start.Layout = MakerLayout::Olympus;
        } else if (bytesEqual(bytes, 0, "OLYMP\0", 6) || bytesEqual(bytes, 0, "EPSON\0", 6)) {
            start.Offset = offsetFrom(8, 0);
            start.Layout = MakerLayout::Olympus;
        } else if (bytesEqual(bytes, 0, "AOC\0", 4)) {
            // When no II or MM follows, the result is ignored and start keeps the file's byte
            // order.
            byteOrderAt(bytes, 4, start.Order);  // two spaces there keep the file's order
            start.Offset = offsetFrom(6, 0);
            start.Layout = MakerLayout::Pentax;
        } else if (bytesEqual(bytes, 0, "PENTAX \0", 8)) {
            if (!byteOrderAt(bytes, 8, start.Order)) {
                return std::nullopt;
            }
            start.Base = note.Offset;
            start.Offset = 10;
            start.Layout = MakerLayout::Pentax;
        } else if (bytesEqual(bytes, 0, "SONY DSC \0\0\0", 12) ||
                   bytesEqual(bytes, 0, "SONY CAM \0\0\0", 12) ||
                   bytesEqual(bytes, 0, "Panasonic\0\0\0", 12)) {
            start.Offset = offsetFrom(12, 0);
        } else if (bytesEqual(bytes, 0, "FUJIFILM", 8)) {
            start.Order = ByteOrder::Little;
            start.Base = note.Offset;
            // The directory offset is read from bytes 8 to 11, always little-endian, relative to
            // the note's start.
            start.Offset = readU32(bytes, 8, ByteOrder::Little);
        } else if (Result.Make.starts_with("Canon")) {
            // A plain directory at the maker note's start, offsets from the TIFF header.
            start.Offset = offsetFrom(0, 0);
        } else {
            return std::nullopt;
        }
        // start.Offset is 32 bits, so a note beginning beyond 4 GiB is skipped rather than
        // pointing at a truncated offset.
        if (start.Offset == 0 || note.Offset > UINT32_MAX) {
            return std::nullopt;
        }
        return start;
    }

    // A maker note that does not fit is left out: its layout is the maker's and may differ from
    // what this walk expects, while the rest of the file is intact.
    void makerNote(const MakerNoteBlock& note) {
        const std::optional<PendingDirectory> start = makerNoteStart(note);
        if (!start) {
            return;
        }
        // Snapshots End and the preview count so a note that fails the drain leaves Result as it
        // was; maker-note directories add nothing to Directories.
        const std::uint64_t end = Result.End;
        const std::size_t jpegs = Result.Jpegs.size();
        std::vector<PendingDirectory> pending{*start};
        std::set<std::uint64_t> visited;
        if (!drain(pending, visited, kMaxMakerNoteDirectories)) {
            Result.End = end;
            Result.Jpegs.resize(jpegs);
        }
    }

    PictureStream& Stream;
    std::uint64_t Size;
    TiffWalkOptions Options;
    // Shared by the main walk and every maker note, so the notes can use only what the main walk
    // left.
    std::uint64_t ReadBudget = 0;
    // The file's byte order from the header; maker notes start from it unless their own header
    // names another.
    ByteOrder Order = ByteOrder::Little;
    TiffStructure Result;
    std::vector<MakerNoteBlock> MakerNotes;
};

}  // namespace

// A fresh walker per call, so no state carries over between walks.
std::optional<TiffStructure> WalkTiff(PictureStream& stream, std::uint64_t size,
                                      const TiffWalkOptions& options) {
    return TiffWalker(stream, size, options).walk();
}

// Walks with default-constructed options and answers only the farthest covered byte.
std::optional<std::uint64_t> TiffLayoutEnd(PictureStream& stream, std::uint64_t size) {
    std::optional<TiffStructure> structure = WalkTiff(stream, size);
    if (!structure) {
        return std::nullopt;
    }
    return structure->End;
}

// Null when libtiff refuses the headers; otherwise the picture keeps reading stream until it is
// destroyed.
std::unique_ptr<LoadedPicture> LoadTiff(PictureStream& stream, const DecodeLimits& limits) {
    auto picture = std::make_unique<TiffPicture>(stream, limits);
    if (!picture->Load()) {
        return nullptr;
    }
    return picture;
}

}  // namespace norvex

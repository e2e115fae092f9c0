// JPEG through libjpeg. The library reports fatal errors by calling error_exit, which must not
// return; ours jumps back to the step that called into the library. Each such step is a small
// function whose frame holds nothing with a destructor, so the jump skips no C++ clean-up.

#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE

#include <jpeglib.h>
// After jpeglib.h: the warning codes it declares depend on the library version set there.
#include <jerror.h>

#include <algorithm>
#include <array>
#include <bit>

#include "engine/plugins/picture_decoder.h"

namespace norvex {

namespace {

// Large enough that the decoder's fast Huffman path, which wants a few KiB in hand per MCU, is
// the one taken.
constexpr std::size_t kInputChunk = 64 * 1024;
// Progressive files can hold any number of scans; real ones have about ten.
constexpr int kMaxScans = 1000;
// Markers and application segments before the frame (EXIF, ICC, XMP) stay far below this.
constexpr std::uint64_t kHeaderBudget = 16u << 20;
// After the last row only markers remain before the end of the image.
constexpr std::uint64_t kTrailerBudget = 1u << 20;
// No entropy-coded sample needs more than this many bytes, whatever the tables.
constexpr std::uint64_t kBytesPerSampleBound = 4;
constexpr long kMaxDecoderMemory = 512L << 20;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool corrupt;
};

struct SourceManager {
    jpeg_source_mgr pub;
    BoundedInput* input;
    bool ended;
    std::array<JOCTET, kInputChunk> buffer;
};

// libjpeg warns and goes on where data is damaged; a picture that needed any of these is not intact.
bool isDamageWarning(int code) {
    switch (code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            return true;
        default:
            return false;
    }
}

void errorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(errors->jump, 1);
}

void emitMessage(j_common_ptr info, int level) {
    if (level < 0 && isDamageWarning(info->err->msg_code)) {
        reinterpret_cast<ErrorManager*>(info->err)->corrupt = true;
    }
}

void outputMessage(j_common_ptr) {}

struct ProgressManager {
    jpeg_progress_mgr pub;
    const std::atomic<bool>* cancel;
};

void progressMonitor(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        info->err->msg_code = JERR_BAD_SCAN_SCRIPT;
        info->err->error_exit(info);
    }
    const auto* progress = reinterpret_cast<const ProgressManager*>(info->progress);
    if (progress->cancel != nullptr && progress->cancel->load(std::memory_order_relaxed)) {
        info->err->msg_code = JERR_BAD_SCAN_SCRIPT;
        info->err->error_exit(info);
    }
}

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    std::size_t got = source->input->read(source->buffer.data(), source->buffer.size());
    if (got == 0) {
        // The data ended before the picture did: hand the decoder an end-of-image marker so that it
        // stops, and remember that the picture is incomplete.
        source->ended = true;
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->pub.next_input_byte = source->buffer.data();
    source->pub.bytes_in_buffer = got;
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    if (count <= 0) {
        return;
    }
    auto distance = static_cast<std::uint64_t>(count);
    if (distance <= source->pub.bytes_in_buffer) {
        source->pub.next_input_byte += distance;
        source->pub.bytes_in_buffer -= distance;
        return;
    }
    distance -= source->pub.bytes_in_buffer;
    source->pub.bytes_in_buffer = 0;
    source->input->skip(distance);
}

void termSource(j_decompress_ptr) {}

// The library state, kept at a fixed address for the callbacks.
struct JpegSession {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    SourceManager source{};
    ProgressManager progress{};
    bool created = false;

    ~JpegSession() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

bool createDecompressor(JpegSession* session) {
    session->info.err = jpeg_std_error(&session->errors.pub);
    session->errors.pub.error_exit = errorExit;
    session->errors.pub.emit_message = emitMessage;
    session->errors.pub.output_message = outputMessage;
    if (setjmp(session->errors.jump)) {
        return false;
    }
    jpeg_create_decompress(&session->info);
    session->created = true;
    session->info.mem->max_memory_to_use = kMaxDecoderMemory;
    session->progress.pub.progress_monitor = progressMonitor;
    session->info.progress = &session->progress.pub;
    session->source.pub.init_source = initSource;
    session->source.pub.fill_input_buffer = fillInputBuffer;
    session->source.pub.skip_input_data = skipInputData;
    session->source.pub.resync_to_restart = jpeg_resync_to_restart;
    session->source.pub.term_source = termSource;
    session->info.src = &session->source.pub;
    return true;
}

bool readHeader(JpegSession* session) {
    if (setjmp(session->errors.jump)) {
        return false;
    }
    return jpeg_read_header(&session->info, TRUE) == JPEG_HEADER_OK;
}

bool startDecompress(JpegSession* session) {
    if (setjmp(session->errors.jump)) {
        return false;
    }
    return jpeg_start_decompress(&session->info) != FALSE;
}

bool readRow(JpegSession* session, JSAMPROW row) {
    if (setjmp(session->errors.jump)) {
        return false;
    }
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&session->info, rows, 1) == 1;
}

bool finishDecompress(JpegSession* session) {
    if (setjmp(session->errors.jump)) {
        return false;
    }
    return jpeg_finish_decompress(&session->info) != FALSE;
}

// On a little-endian machine a B, G, R, A byte row is a row of 0xAARRGGBB pixels.
constexpr bool kNativeArgb = std::endian::native == std::endian::little;

std::uint32_t argb(unsigned r, unsigned g, unsigned b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

class JpegPicture final : public LoadedPicture {
public:
    JpegPicture(PictureStream& stream, const DecodeLimits& limits)
        : LoadedPicture(RawFormat::Jpeg), Input(stream, kHeaderBudget), Limits(limits) {}

    bool Load() {
        Session.source.input = &Input;
        Session.progress.cancel = Limits.Cancel;
        if (!createDecompressor(&Session) || !readHeader(&Session) || !intact()) {
            return false;
        }
        const std::uint64_t pixels = std::uint64_t{Session.info.image_width} * Session.info.image_height;
        if (pixels == 0 || pixels > Limits.MaxPixels) {
            return false;
        }
        Reduction = reduction(Session.info.image_width, Session.info.image_height);
        Session.info.scale_num = 1;
        Session.info.scale_denom = Reduction;
        const J_COLOR_SPACE space = Session.info.jpeg_color_space;
        if (space == JCS_CMYK || space == JCS_YCCK) {
            Session.info.out_color_space = JCS_CMYK;
        } else if (kNativeArgb) {
            // The decoder writes B, G, R, A bytes: in memory that is the 0xAARRGGBB pixel itself.
            Session.info.out_color_space = JCS_EXT_BGRA;
        } else if (space == JCS_GRAYSCALE) {
            Session.info.out_color_space = JCS_GRAYSCALE;
        } else {
            Session.info.out_color_space = JCS_RGB;
        }
        const std::uint64_t samples =
            pixels * static_cast<std::uint64_t>(std::max(Session.info.num_components, 1));
        Input.setBudget(consumed() + samples * kBytesPerSampleBound + kTrailerBudget);
        return true;
    }

    bool DecodeAll() override {
        if (!startDecompress(&Session) || !intact()) {
            return false;
        }
        const jpeg_decompress_struct& info = Session.info;
        const int components = info.output_components;
        if (info.output_width != reduced(info.image_width) ||
            info.output_height != reduced(info.image_height) ||
            !(components == 1 || components == 3 || components == 4)) {
            return false;
        }
        Decoded.Width = static_cast<int>(info.output_width);
        Decoded.Height = static_cast<int>(info.output_height);
        Decoded.Pixels.clear();
        // Reserved whole but filled row by row: the memory of rows never decoded (a damaged file that
        // claims a huge frame) is never touched, and the picture is never copied while it grows.
        const std::size_t width = info.output_width;
        Decoded.Pixels.reserve(width * info.output_height);
        const bool direct = info.out_color_space == JCS_EXT_BGRA;
        std::vector<JSAMPLE> row(direct ? 0 : width * components);
        const bool adobeInverted = info.saw_Adobe_marker != FALSE;
        while (Session.info.output_scanline < Session.info.output_height) {
            if (direct) {
                const std::size_t at = Decoded.Pixels.size();
                Decoded.Pixels.resize(at + width);
                if (!readRow(&Session, reinterpret_cast<JSAMPROW>(Decoded.Pixels.data() + at)) || !intact()) {
                    return false;
                }
                continue;
            }
            if (!readRow(&Session, row.data()) || !intact()) {
                return false;
            }
            appendRow(row, components, adobeInverted);
        }
        Input.setBudget(std::min(Input.budget(), consumed() + kTrailerBudget));
        if (!finishDecompress(&Session) || !intact()) {
            return false;
        }
        End = consumed();
        return true;
    }

private:
    // The largest allowed reduction that leaves the shorter side at least MinReducedSide pixels.
    unsigned reduction(std::uint64_t width, std::uint64_t height) const {
        const std::uint64_t shorter = std::min(width, height);
        unsigned chosen = 1;
        for (unsigned d = 2; d <= 8 && d <= Limits.MaxReduction; d *= 2) {
            if (shorter / d < Limits.MinReducedSide) {
                break;
            }
            chosen = d;
        }
        return chosen;
    }
    // A side at the chosen reduction, rounded up as the library rounds it.
    JDIMENSION reduced(JDIMENSION side) const { return (side + Reduction - 1) / Reduction; }

    bool intact() const { return !Session.errors.corrupt && !Session.source.ended; }
    std::uint64_t consumed() const { return Input.offset() - Session.source.pub.bytes_in_buffer; }

    void appendRow(const std::vector<JSAMPLE>& row, int components, bool adobeInverted) {
        const std::size_t width = Session.info.output_width;
        for (std::size_t x = 0; x < width; ++x) {
            const JSAMPLE* p = &row[x * components];
            if (components == 1) {
                Decoded.Pixels.push_back(argb(p[0], p[0], p[0]));
            } else if (components == 3) {
                Decoded.Pixels.push_back(argb(p[0], p[1], p[2]));
            } else {
                // Each channel as 255 - ink: Adobe stores CMYK that way already, others store the ink.
                auto light = [&](int channel) -> unsigned {
                    return adobeInverted ? p[channel] : 255u - p[channel];
                };
                const unsigned black = light(3);
                Decoded.Pixels.push_back(
                    argb(light(0) * black / 255, light(1) * black / 255, light(2) * black / 255));
            }
        }
    }

    BoundedInput Input;
    DecodeLimits Limits;
    unsigned Reduction = 1;
    JpegSession Session;
};

}  // namespace

std::unique_ptr<LoadedPicture> LoadJpeg(PictureStream& stream, const DecodeLimits& limits) {
    auto picture = std::make_unique<JpegPicture>(stream, limits);
    if (!picture->Load()) {
        return nullptr;
    }
    return picture;
}

}  // namespace norvex

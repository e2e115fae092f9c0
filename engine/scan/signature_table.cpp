/*
 * Holds a fixed table of file signatures and answers two questions about it. Each row pairs byte
 * patterns, each found at an offset, with the upper-case extensions it stands for and a type
 * number. The rows are built once in a function-local static, so the pointers that Entry and
 * FindByExtension return stay valid for the life of the program. Matches then tests a caller's
 * leading bytes against one row.
 */
#include "engine/scan/signature_table.h"

#include <array>
#include <cstring>

#include "engine/util/ascii.h"

namespace norvex {

namespace {

// clang-format off
constexpr std::uint8_t kJpeg[]     = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kPng[]      = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kTiffLe[]   = {0x49, 0x49, 0x2A, 0x00};
constexpr std::uint8_t kTiffBe[]   = {0x4D, 0x4D, 0x00, 0x2A};
constexpr std::uint8_t kBm[]       = {0x42, 0x4D};
// The BMP rows use this at offset 6.
constexpr std::uint8_t kZero4[]    = {0x00, 0x00, 0x00, 0x00};
// The low byte of the info header's size: 40, or 108 and 124 for the version 4 and 5 headers.
constexpr std::uint8_t kBmpInfo[]  = {0x28};
constexpr std::uint8_t kBmpV4[]    = {0x6C};
constexpr std::uint8_t kBmpV5[]    = {0x7C};
constexpr std::uint8_t kRiff[]     = {0x52, 0x49, 0x46, 0x46};
constexpr std::uint8_t kGif89[]    = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61};
constexpr std::uint8_t kGif87[]    = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61};
constexpr std::uint8_t kZip[]      = {0x50, 0x4B, 0x03, 0x04};
constexpr std::uint8_t kRar[]      = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::uint8_t kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// A one-byte pattern at offset 0 accepts any data that begins with that byte.
constexpr std::uint8_t kFf[]       = {0xFF};
constexpr std::uint8_t kId3[]      = {0x49, 0x44, 0x33};
constexpr std::uint8_t kEbml[]     = {0x1A, 0x45, 0xDF, 0xA3};
constexpr std::uint8_t k7z[]       = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::uint8_t kPdf[]      = {0x25, 0x50, 0x44, 0x46, 0x2D, 0x31, 0x2E};
constexpr std::uint8_t kMpegPack[] = {0x00, 0x00, 0x01, 0xBA};
constexpr std::uint8_t kMpegSeq[]  = {0x00, 0x00, 0x01, 0xB3};
constexpr std::uint8_t kTsSync[]   = {0x47};
constexpr std::uint8_t k8bps[]     = {0x38, 0x42, 0x50, 0x53};
// clang-format on

template <std::size_t N>
SignaturePattern at(std::uint8_t offset, const std::uint8_t (&bytes)[N]) {
    // N is narrowed to uint8_t, which holds every array here since none is longer than 8 bytes.
    // Bytes points at the static array itself.
    return {offset, bytes, static_cast<std::uint8_t>(N)};
}

// The array type fixes the count at kRows. More initialisers fail to compile. Fewer would leave
// the remaining rows value-initialised, with no patterns or extensions and Type 0.
const std::array<SignatureEntry, SignatureTable::kRows>& rows() {
    // clang-format off
    static const std::array<SignatureEntry, SignatureTable::kRows> table = {{
        {{at(0, kJpeg)},                              {"JPG", "JPEG", "JFIF"}, 1},
        {{at(0, kPng)},                               {"PNG"}, 18},
        {{at(0, kTiffLe)},                            {"TIF", "TIFF"}, 1},
        {{at(0, kTiffBe)},                            {"TIF", "TIFF"}, 1},
        {{at(0, kBm), at(6, kZero4), at(14, kBmpInfo)}, {"BMP", "RLE"}, 17},
        {{at(0, kBm), at(6, kZero4), at(14, kBmpV4)}, {"BMP", "RLE"}, 17},
        {{at(0, kBm), at(6, kZero4), at(14, kBmpV5)}, {"BMP", "RLE"}, 17},
        {{at(0, kRiff)},                              {"ANI", "AVI", "BND", "DXR", "PAL", "RDI", "RMI", "WAV"}, 3},
        {{at(0, kGif89)},                             {"GIF"}, 1},
        {{at(0, kGif87)},                             {"GIF"}, 1},
        {{at(0, kZip)},                               {"ZIP", "DOCX", "XLSX", "PPTX", "DOTX", "APK"}, 4},
        {{at(0, kRar)},                               {"RAR"}, 5},
        {{at(0, kCompound)},                          {"DOC", "XLS", "PPT", "DOT"}, 7},
        {{at(0, kFf)},                                {"MP3"}, 8},
        {{at(0, kId3)},                               {"MP3"}, 8},
        {{at(0, kEbml)},                              {"MKV"}, 10},
        {{at(0, k7z)},                                {"7Z"}, 11},
        {{at(0, kPdf)},                               {"PDF"}, 12},
        {{at(0, kMpegPack)},                          {"MPG"}, 16},
        {{at(0, kMpegSeq)},                           {"MPG"}, 16},
        {{at(0, kTsSync)},                            {"MPG"}, 16},
        {{at(0, k8bps)},                              {"PSD"}, 19},
    }};
    // clang-format on
    return table;
}

}  // namespace

const SignatureEntry* SignatureTable::Entry(std::size_t index) {
    return index < kRows ? &rows()[index] : nullptr;
}

bool SignatureTable::Matches(const std::uint8_t* data, std::uint32_t available, const SignatureEntry* entry) {
    if (entry == nullptr) {
        return false;
    }
    for (const auto& pattern : entry->Patterns) {
        // Patterns past the available bytes are skipped, not failed. With 10 bytes of a BMP, the
        // pattern at 14 (14 + 1 = 15 > 10) is skipped, so only the first two are compared.
        if (std::uint32_t{pattern.Offset} + pattern.Length > available) {
            continue;
        }
        // The first pattern that differs rejects the row. The check above keeps memcmp within the
        // available bytes.
        if (std::memcmp(data + pattern.Offset, pattern.Bytes, pattern.Length) != 0) {
            return false;
        }
    }
    // This is also reached when nothing fits, for example when available is 0.
    return true;
}

std::vector<const SignatureEntry*> SignatureTable::FindByExtension(std::string_view extension) {
    std::vector<const SignatureEntry*> out;
    for (const auto& entry : rows()) {
        for (const char* listed : entry.Extensions) {
            // One extension may be listed by several rows, such as TIF, GIF, BMP, MP3 and MPG, and
            // each of those rows is returned. The break adds a row at most once.
            if (equalsIgnoringCase(extension, listed)) {
                out.push_back(&entry);
                break;
            }
        }
    }
    // An empty extension matches no row, since every listed extension is non-empty.
    return out;
}

}  // namespace norvex

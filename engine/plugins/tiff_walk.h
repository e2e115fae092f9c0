#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/plugins/picture_decoder.h"
#include "engine/util/byte_reader.h"

namespace norvex {

// The number after the byte-order mark: 42 for TIFF; Panasonic's and Olympus's raws put their own
// there and are TIFF in all else.
inline constexpr std::uint16_t kTiffMagic = 42;
inline constexpr std::uint16_t kPanasonicRawMagic = 0x55;   // "IIU\0"
inline constexpr std::uint16_t kOlympusRawMagic = 0x4F52;   // "IIRO", "MMOR"
inline constexpr std::uint16_t kOlympusRawMagicS = 0x5352;  // "IIRS"

enum class TiffDirectoryKind : std::uint8_t {
    Main,       // the chain from the header
    Sub,        // SubIFDs and their chains
    Exif,       // EXIF, GPS and interoperability directories
    MakerNote,  // a camera maker's directories inside the EXIF maker note
};

struct TiffBlock {
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
};

// What a directory says about the image it holds. A field whose tag is missing stays 0.
struct TiffDirectory {
    std::uint64_t Offset = 0;
    TiffDirectoryKind Kind = TiffDirectoryKind::Main;
    std::uint32_t NewSubfileType = 0;
    std::uint32_t Compression = 0;
    std::uint32_t Photometric = 0;
    std::uint32_t SamplesPerPixel = 0;
    std::uint32_t BitsPerSample = 0;  // of the first sample
    std::uint32_t Strips = 0;         // strips or tiles
    TiffBlock FirstStrip;             // valid when Strips != 0
};

// Where a block that should hold a whole JPEG was named.
enum class TiffJpegSource : std::uint8_t {
    Interchange,  // JPEGInterchangeFormat and its length, in any directory of the structure
    Embedded,     // a raw maker's own tag for a JPEG kept in a directory's value
    MakerNote,    // a preview named by a maker note
};

struct TiffJpeg {
    TiffBlock Block;
    TiffJpegSource Source = TiffJpegSource::Interchange;
};

struct TiffStructure {
    std::uint16_t Magic = 0;
    ByteOrder Order = ByteOrder::Little;  // the header's
    // The farthest byte the header, the directories, their values, strips, tiles and JPEG blocks
    // occupy (and, with maker notes followed, the maker notes' directories and values).
    std::uint64_t End = 0;
    std::string Make;  // the first Make and Model of the structure, without trailing NULs and spaces
    std::string Model;
    bool HasDngVersion = false;
    std::vector<TiffDirectory> Directories;  // in the order they were measured
    std::vector<TiffJpeg> Jpegs;
};

struct TiffWalkOptions {
    // Also the header numbers of Panasonic's and Olympus's raws.
    bool CameraHeaders = false;
    // Follows the directories inside the EXIF maker note, where the maker note is one of the known
    // layouts. A maker note that does not fit the stream is left out; it never fails the walk.
    bool MakerNotes = false;
    // Bytes the walk may read in all; 0 for twice the size plus 64 KiB.
    std::uint64_t ReadBudget = 0;
    // Values read from one entry at most (strip and tile tables); 0 for no bound but the size.
    std::uint32_t MaxValues = 0;
};

// The structure of a classic TIFF in the first `size` bytes of `stream`: the main chain, SubIFDs,
// EXIF, GPS and interoperability directories. Nothing when any part of it lies outside those bytes,
// a strip or tile has no byte count, or the structure is unreadable.
std::optional<TiffStructure> WalkTiff(PictureStream& stream, std::uint64_t size,
                                      const TiffWalkOptions& options = {});

}  // namespace norvex

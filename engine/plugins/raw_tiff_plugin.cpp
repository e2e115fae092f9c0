#include "engine/plugins/raw_tiff_plugin.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "engine/plugins/embedded_jpeg.h"
#include "engine/util/ascii.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kPhotometricCfa = 32803;
constexpr std::uint32_t kPhotometricLinearRaw = 34892;
constexpr std::uint32_t kCompressionOldJpeg = 6;
constexpr std::uint32_t kCompressionJpeg = 7;
// A raw's strip tables stay far below this; a crafted count must not make the walk allocate gigabytes.
constexpr std::uint32_t kMaxValuesPerEntry = 1u << 20;
constexpr std::uint64_t kReadBudget = 64u << 20;
// Previews decoded per raw: cameras keep one to three.
constexpr std::size_t kMaxPreviews = 8;

// Compression numbers only the cameras' raw sensor data uses.
// clang-format off
constexpr std::array<std::uint32_t, 10> kRawCompressions = {
    262,    // Kodak
    32767,  // Sony
    32769,  // Epson, packed
    32770,  // Samsung
    32867,  // Kodak KDC
    34316,  // Panasonic
    34713,  // Nikon
    34892,  // lossy DNG
    65000,  // Kodak DCR
    65535,  // Pentax
};
// clang-format on

struct MakerRow {
    std::string_view Make;  // the start of the Make tag, compared without regard to case
    const char* Extension;
};

// Rows whose extension depends on the model are told apart in rawExtensionOfMaker.
// clang-format off
constexpr std::array<MakerRow, 14> kMakers = {{
    {"NIKON",         "nef"},
    {"SONY",          "arw"},
    {"PENTAX",        "pef"},
    {"ASAHI",         "pef"},
    {"RICOH IMAGING", "pef"},
    {"Hasselblad",    "3fr"},
    {"SEIKO EPSON",   "erf"},
    {"EPSON",         "erf"},
    {"Mamiya",        "mef"},
    {"EASTMAN KODAK", "kdc"},
    {"KODAK",         "kdc"},
    {"Phase One",     "iiq"},
    {"Leaf",          "mos"},
    {"SAMSUNG",       "srw"},
}};
// clang-format on

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (equalsIgnoringCase(text.substr(at, part.size()), part)) {
            return true;
        }
    }
    return false;
}

const MakerRow* makerOf(std::string_view make) {
    for (const MakerRow& row : kMakers) {
        if (startsWithIgnoringCase(make, row.Make)) {
            return &row;
        }
    }
    return nullptr;
}

bool canonRawMark(std::span<const std::uint8_t> head) {
    return bytesEqual(head, 8, "CR", 2);
}

bool isRawCompression(std::uint32_t compression) {
    return std::find(kRawCompressions.begin(), kRawCompressions.end(), compression) != kRawCompressions.end();
}

bool isImageDirectory(const TiffDirectory& directory) {
    return directory.Kind == TiffDirectoryKind::Main || directory.Kind == TiffDirectoryKind::Sub;
}

// Sensor data rather than a picture: a colour filter array, linear raw samples, a raw compression, or
// (from a camera maker) single samples of 10 to 16 bits, which no picture program writes.
bool holdsRawData(const TiffStructure& tiff, std::span<const std::uint8_t> head) {
    if (tiff.Magic != kTiffMagic || tiff.HasDngVersion ||
        (canonRawMark(head) && startsWithIgnoringCase(tiff.Make, "Canon"))) {
        return true;
    }
    const bool cameraMaker = makerOf(tiff.Make) != nullptr || startsWithIgnoringCase(tiff.Make, "Canon");
    for (const TiffDirectory& directory : tiff.Directories) {
        if (!isImageDirectory(directory)) {
            continue;
        }
        if (directory.Photometric == kPhotometricCfa || directory.Photometric == kPhotometricLinearRaw ||
            isRawCompression(directory.Compression)) {
            return true;
        }
        if (cameraMaker && directory.Strips != 0 && directory.SamplesPerPixel <= 1 &&
            directory.BitsPerSample >= 10 && directory.BitsPerSample <= 16) {
            return true;
        }
    }
    return false;
}

const char* rawExtensionOfMaker(const TiffStructure& tiff) {
    const MakerRow* row = makerOf(tiff.Make);
    if (row == nullptr) {
        return "tif";  // raw sensor data from a camera this table does not name
    }
    const std::string_view extension = row->Extension;
    if (extension == "nef" && containsIgnoringCase(tiff.Model, "COOLPIX")) {
        return "nrw";
    }
    if (extension == "arw" && equalsIgnoringCase(tiff.Model, "DSC-R1")) {
        return "sr2";
    }
    if (extension == "arw" && startsWithIgnoringCase(tiff.Model, "DSC-F828")) {
        return "srf";
    }
    if (extension == "kdc" && containsIgnoringCase(tiff.Model, "DCS")) {
        return "dcr";
    }
    return row->Extension;
}

bool isRawHeader(std::span<const std::uint8_t> head) {
    return bytesEqual(head, 0, "II*\0", 4) || bytesEqual(head, 0, "MM\0*", 4) ||
           bytesEqual(head, 0, "IIU\0", 4) || bytesEqual(head, 0, "IIRO", 4) ||
           bytesEqual(head, 0, "IIRS", 4) || bytesEqual(head, 0, "MMOR", 4);
}

TiffWalkOptions rawWalkOptions() {
    TiffWalkOptions options;
    options.CameraHeaders = true;
    options.MakerNotes = true;
    options.ReadBudget = kReadBudget;
    options.MaxValues = kMaxValuesPerEntry;
    return options;
}

struct Preview {
    TiffBlock Block;
    bool Declared;  // the structure says a JPEG lies here; otherwise only a JPEG that starts there counts
};

// The blocks that hold a raw's JPEG previews: the interchange blocks and the makers' own, and the
// single strip of a JPEG-compressed directory that is not sensor data.
std::vector<Preview> previewsOf(const TiffStructure& tiff) {
    std::vector<Preview> previews;
    const auto add = [&](TiffBlock block, bool declared) {
        const bool seen = std::any_of(previews.begin(), previews.end(),
                                      [&](const Preview& p) { return p.Block.Offset == block.Offset; });
        if (!seen && block.Length != 0) {
            previews.push_back({block, declared});
        }
    };
    for (const TiffJpeg& jpeg : tiff.Jpegs) {
        add(jpeg.Block, jpeg.Source != TiffJpegSource::MakerNote);
    }
    for (const TiffDirectory& directory : tiff.Directories) {
        const bool jpegCompressed =
            directory.Compression == kCompressionOldJpeg || directory.Compression == kCompressionJpeg;
        if (isImageDirectory(directory) && directory.Strips == 1 && jpegCompressed &&
            directory.Photometric != kPhotometricCfa && directory.Photometric != kPhotometricLinearRaw) {
            add(directory.FirstStrip, false);
        }
    }
    return previews;
}

bool previewsDecode(PictureStream& stream, const TiffStructure& tiff) {
    std::size_t decoded = 0;
    for (const Preview& preview : previewsOf(tiff)) {
        switch (ProbeEmbeddedJpeg(stream, preview.Block.Offset, preview.Block.Length)) {
            case EmbeddedJpegKind::Lossless:
                break;  // the sensor data itself
            case EmbeddedJpegKind::NotJpeg:
                if (preview.Declared) {
                    return false;
                }
                break;
            case EmbeddedJpegKind::Picture:
                if (decoded == kMaxPreviews) {
                    break;
                }
                ++decoded;
                if (!EmbeddedJpegDecodes(stream, preview.Block.Offset, preview.Block.Length)) {
                    return false;
                }
                break;
        }
    }
    return true;
}

bool hasImageData(const TiffStructure& tiff) {
    return std::any_of(tiff.Directories.begin(), tiff.Directories.end(),
                       [](const TiffDirectory& d) { return isImageDirectory(d) && d.Strips != 0; });
}

}  // namespace

const char* CameraRawExtension(const TiffStructure& tiff, std::span<const std::uint8_t> head) {
    if (!holdsRawData(tiff, head)) {
        return nullptr;
    }
    if (tiff.Magic == kPanasonicRawMagic) {
        return startsWithIgnoringCase(tiff.Make, "LEICA") ? "rwl" : "rw2";
    }
    if (tiff.Magic == kOlympusRawMagic || tiff.Magic == kOlympusRawMagicS) {
        return "orf";
    }
    if (tiff.HasDngVersion) {
        return "dng";
    }
    if (canonRawMark(head) && startsWithIgnoringCase(tiff.Make, "Canon")) {
        return "cr2";
    }
    return rawExtensionOfMaker(tiff);
}

bool IsCameraRawTiff(PictureStream& stream, std::uint64_t size, std::span<const std::uint8_t> head) {
    TiffWalkOptions options = rawWalkOptions();
    options.MakerNotes = false;  // they name nothing that tells a raw
    const std::optional<TiffStructure> tiff = WalkTiff(stream, size, options);
    return tiff && CameraRawExtension(*tiff, head) != nullptr;
}

bool MeasureRawTiff(PictureStream& stream, std::uint64_t size, MeasuredFile& found) {
    std::uint8_t headBytes[16] = {};
    if (size < sizeof headBytes || !ReadStreamAt(stream, 0, headBytes, sizeof headBytes)) {
        return false;
    }
    const std::span<const std::uint8_t> head(headBytes);
    if (!isRawHeader(head)) {
        return false;
    }
    const std::optional<TiffStructure> tiff = WalkTiff(stream, size, rawWalkOptions());
    if (!tiff) {
        return false;
    }
    const char* extension = CameraRawExtension(*tiff, head);
    if (extension == nullptr || !hasImageData(*tiff) || !previewsDecode(stream, *tiff)) {
        return false;
    }
    found = {tiff->End, extension};
    return true;
}

// Every raw header begins with a byte order, "II" or "MM".
bool RawTiffPlugin::MayStartWith(std::uint8_t first, std::uint8_t second) const {
    return (first == 'I' && second == 'I') || (first == 'M' && second == 'M');
}

bool RawTiffPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                            std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                            std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                            std::uint32_t* startCluster) {
    *size = 0;
    if (!isRawHeader(std::span<const std::uint8_t>(data, available))) {
        return true;
    }
    return ExamineMeasured(&MeasureRawTiff, Host, kTypeCameraRaw, reader, cluster, limit, clusterSize,
                           foundCount, size, extension, *startCluster);
}

std::unique_ptr<Plugin> CreateRawTiffPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<RawTiffPlugin>(callback, userData);
}

}  // namespace norvex

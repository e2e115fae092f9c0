#include "engine/plugins/iso_photo_plugin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/plugins/measured_file.h"
#include "engine/plugins/picture_decoder.h"
#include "engine/util/byte_reader.h"

namespace norvex {

namespace {

constexpr std::uint32_t kBoxHeader = 8;
constexpr std::uint32_t kLargeBoxHeader = 16;
// A file-type box holds the major brand, the minor version and a list of compatible brands.
constexpr std::uint32_t kMinFileTypeBox = 16;
constexpr std::uint32_t kMaxFileTypeBox = 1024;
// Photos have a handful of top-level boxes; a chain longer than this is not one.
constexpr int kMaxTopLevelBoxes = 1024;
// The meta box of a photo holds item descriptions and locations: kilobytes, even for tiled pictures.
constexpr std::uint64_t kMaxMetaBox = 4u << 20;

struct BrandRow {
    std::string_view Brand;
    const char* Extension;  // null: told by the compatible brands
    bool Sequence;          // an image sequence may keep its pictures in a movie box alone
};

// clang-format off
constexpr std::array<BrandRow, 11> kBrands = {{
    {"heic", "heic", false}, {"heix", "heic", false},
    {"heim", "heic", false}, {"heis", "heic", false},
    {"hevc", "heic", true},  {"hevx", "heic", true},
    {"avif", "avif", false}, {"avis", "avif", true},
    {"mif1", nullptr, false}, {"msf1", nullptr, true},  // any codec
    {"crx ", "cr3", false},                             // Canon raw
}};
// clang-format on

// Boxes that may follow the file-type box at the top level of a photo.
constexpr std::array<std::string_view, 10> kTopLevelBoxes = {"meta", "moov", "mdat", "free", "skip",
                                                             "uuid", "wide", "pdin", "moof", "mfra"};

const BrandRow* brandOf(std::span<const std::uint8_t> bytes, std::size_t at) {
    for (const BrandRow& row : kBrands) {
        if (bytesEqual(bytes, at, row.Brand.data(), 4)) {
            return &row;
        }
    }
    return nullptr;
}

bool isTopLevelBox(std::span<const std::uint8_t> type) {
    return std::any_of(kTopLevelBoxes.begin(), kTopLevelBoxes.end(),
                       [&](std::string_view known) { return bytesEqual(type, 0, known.data(), 4); });
}

// The extension a plain HEIF brand stands for: the codec shows in the compatible brands.
const char* extensionOfCompatibleBrands(std::span<const std::uint8_t> fileType) {
    for (std::size_t at = kMinFileTypeBox; at + 4 <= fileType.size(); at += 4) {
        const BrandRow* row = brandOf(fileType, at);
        if (row != nullptr && row->Extension != nullptr && std::string_view(row->Extension) != "cr3") {
            return row->Extension;
        }
    }
    return "heif";
}

struct Box {
    std::uint64_t Offset;
    std::uint64_t Size;
    std::uint32_t Header;
};

bool validFieldSize(std::uint64_t size) {
    return size == 0 || size == 4 || size == 8;
}

// The item locations of a HEIF file: every extent stored in the file itself (not in the meta box's
// own data) must end within the file's `length` bytes.
bool locationsInside(std::span<const std::uint8_t> iloc, std::uint64_t length) {
    // Big-endian fields; a read past the box's end fails the cursor for good.
    ByteCursor in(iloc);
    const std::uint64_t version = in.u8();
    in.skip(3);  // flags
    const std::uint64_t sizes = in.u8();
    const std::uint64_t moreSizes = in.u8();
    const std::uint64_t offsetSize = sizes >> 4;
    const std::uint64_t lengthSize = sizes & 0x0F;
    const std::uint64_t baseOffsetSize = moreSizes >> 4;
    const std::uint64_t indexSize = version == 1 || version == 2 ? moreSizes & 0x0F : 0;
    if (version > 2 || !validFieldSize(offsetSize) || !validFieldSize(lengthSize) ||
        !validFieldSize(baseOffsetSize) || !validFieldSize(indexSize)) {
        return false;
    }
    const std::size_t idSize = version < 2 ? 2 : 4;
    const std::uint64_t items = in.uN(idSize, ByteOrder::Big);
    // Each item takes at least six bytes, so the count is bounded by the box before the loop runs.
    if (!in.ok() || items > iloc.size() / 6) {
        return false;
    }
    for (std::uint64_t item = 0; item < items && in.ok(); ++item) {
        in.skip(idSize);  // item id
        const std::uint64_t method = version == 1 || version == 2 ? in.be16() & 0x0F : 0;
        const std::uint64_t dataReference = in.be16();
        const std::uint64_t base = in.uN(baseOffsetSize, ByteOrder::Big);
        const std::uint64_t extents = in.be16();
        for (std::uint64_t e = 0; e < extents && in.ok(); ++e) {
            in.skip(indexSize);
            const std::uint64_t offset = in.uN(offsetSize, ByteOrder::Big);
            const std::uint64_t extentLength = in.uN(lengthSize, ByteOrder::Big);
            if (method != 0 || dataReference != 0) {
                continue;  // in the meta box's data, or in another file
            }
            std::uint64_t start = 0;
            std::uint64_t end = 0;
            if (!checkedAdd(base, offset, start) || !checkedAdd(start, extentLength, end) || end > length) {
                return false;
            }
        }
    }
    return in.ok();
}

// The children of a HEIF meta box (a full box: four bytes of version and flags first): a picture
// handler, and item locations inside the file.
bool metaDescribesAPicture(PictureStream& stream, const Box& meta, std::uint64_t length) {
    if (meta.Size > kMaxMetaBox || meta.Size < meta.Header + 4) {
        return false;
    }
    std::vector<std::uint8_t> content(static_cast<std::size_t>(meta.Size - meta.Header - 4));
    if (!ReadStreamAt(stream, meta.Offset + meta.Header + 4, content.data(), content.size())) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(content);
    bool picture = false;
    std::size_t at = 0;
    while (bytes.size() - at >= kBoxHeader) {
        const std::uint32_t size = readU32(bytes, at, ByteOrder::Big);
        if (size < kBoxHeader || size > bytes.size() - at) {
            return false;
        }
        const std::span<const std::uint8_t> child = bytes.subspan(at, size);
        if (bytesEqual(child, 4, "hdlr", 4)) {
            // Version and flags, a pre-defined zero, then the handler type.
            picture = bytesEqual(child, kBoxHeader + 8, "pict", 4);
        } else if (bytesEqual(child, 4, "iloc", 4) && !locationsInside(child.subspan(kBoxHeader), length)) {
            return false;
        }
        at += size;
    }
    return picture;
}

}  // namespace

bool IsIsoPhotoFileType(std::span<const std::uint8_t> head) {
    return bytesEqual(head, 4, "ftyp", 4) && brandOf(head, 8) != nullptr;
}

bool MeasureIsoPhoto(PictureStream& stream, std::uint64_t size, MeasuredFile& found) {
    std::uint8_t header[kLargeBoxHeader];
    if (size < kMinFileTypeBox || !ReadStreamAt(stream, 0, header, kBoxHeader)) {
        return false;
    }
    const std::uint32_t fileTypeSize = readU32(header, 0, ByteOrder::Big);
    if (!bytesEqual(header, 4, "ftyp", 4) || fileTypeSize < kMinFileTypeBox ||
        fileTypeSize > kMaxFileTypeBox || fileTypeSize % 4 != 0 || fileTypeSize > size) {
        return false;
    }
    std::vector<std::uint8_t> fileType(fileTypeSize);
    if (!ReadStreamAt(stream, 0, fileType.data(), fileType.size())) {
        return false;
    }
    const BrandRow* brand = brandOf(fileType, 8);
    if (brand == nullptr) {
        return false;
    }
    const char* extension =
        brand->Extension != nullptr ? brand->Extension : extensionOfCompatibleBrands(fileType);
    const bool raw = std::string_view(extension) == "cr3";

    std::uint64_t offset = fileTypeSize;
    std::optional<Box> meta;
    bool movie = false;
    bool media = false;
    for (int boxes = 1;; ++boxes) {
        // The chain ends where no known box follows: the file's end, another file, free space.
        if (size - offset < kBoxHeader || !ReadStreamAt(stream, offset, header, kBoxHeader) ||
            !isTopLevelBox(std::span<const std::uint8_t>(header + 4, 4))) {
            break;
        }
        if (boxes == kMaxTopLevelBoxes) {
            return false;
        }
        Box box{offset, readU32(header, 0, ByteOrder::Big), kBoxHeader};
        if (box.Size == 0) {
            return false;  // "to the end of the file": the length cannot be told
        }
        if (box.Size == 1) {
            if (size - offset < kLargeBoxHeader || !ReadStreamAt(stream, offset, header, kLargeBoxHeader)) {
                return false;
            }
            box.Size = readU64(header, kBoxHeader, ByteOrder::Big);
            box.Header = kLargeBoxHeader;
        }
        // A box smaller than its header, or one that runs past the scan's clusters, is not whole.
        if (box.Size < box.Header || box.Size > size - offset) {
            return false;
        }
        const std::span<const std::uint8_t> type(header + 4, 4);
        if (bytesEqual(type, 0, "meta", 4) && !meta) {
            meta = box;
        }
        movie |= bytesEqual(type, 0, "moov", 4);
        media |= bytesEqual(type, 0, "mdat", 4);
        offset += box.Size;
    }
    const std::uint64_t length = offset;
    const bool pictures =
        meta ? metaDescribesAPicture(stream, *meta, length) : brand->Sequence && movie && media;
    if (raw ? !(movie && media) : !pictures) {
        return false;
    }
    found = {length, extension};
    return true;
}

// The file-type box, "ftyp", comes first.
bool IsoPhotoPlugin::MayHoldAtFour(std::uint8_t fifth, std::uint8_t sixth) const {
    return fifth == 'f' && sixth == 't';
}

bool IsoPhotoPlugin::Examine(const std::uint8_t* data, std::uint32_t available, VolumeReader* reader,
                             std::uint32_t cluster, std::uint32_t limit, std::uint32_t clusterSize,
                             std::uint32_t foundCount, std::uint64_t* size, const char** extension,
                             std::uint32_t* startCluster) {
    *size = 0;
    if (!IsIsoPhotoFileType(std::span<const std::uint8_t>(data, available))) {
        return true;
    }
    return ExamineMeasured(&MeasureIsoPhoto, Host, kTypeIsoPhoto, reader, cluster, limit, clusterSize,
                           foundCount, size, extension, *startCluster);
}

std::unique_ptr<Plugin> CreateIsoPhotoPlugin(ScanCallback callback, std::uintptr_t userData) {
    return std::make_unique<IsoPhotoPlugin>(callback, userData);
}

}  // namespace norvex

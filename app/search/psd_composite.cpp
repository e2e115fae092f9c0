#include "app/search/psd_composite.h"

#include <QIODevice>
#include <QImageReader>
#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "engine/util/byte_reader.h"

namespace quorvel {

namespace {

// Signature, version, six reserved bytes, channels, height, width, depth, colour mode.
constexpr qint64 kHeaderSize = 26;
constexpr std::uint16_t kVersionPsd = 1;
constexpr std::uint16_t kVersionPsb = 2;
constexpr std::uint32_t kMaxSidePsd = 30000;
constexpr std::uint32_t kMaxSidePsb = 300000;
constexpr std::uint16_t kMaxChannels = 56;

constexpr std::uint16_t kModeGrey = 1;
constexpr std::uint16_t kModeIndexed = 2;
constexpr std::uint16_t kModeRgb = 3;
constexpr std::uint16_t kModeDuotone = 8;

constexpr std::uint16_t kCompressionRaw = 0;
constexpr std::uint16_t kCompressionPackBits = 1;

// An indexed document's colour mode data: 256 reds, then 256 greens, then 256 blues.
constexpr std::size_t kPaletteSize = 768;

// Where the samples of one channel go in the ARGB32 pixel.
enum class Role { Grey, Index, Red, Green, Blue, Alpha };

// The device read from its start, every length compared with what is left before it is used.
class Input {
public:
    explicit Input(QIODevice& device) : Device(device), Size(device.size()) {}

    std::uint64_t left() const {
        const qint64 position = Device.pos();
        return position < Size ? static_cast<std::uint64_t>(Size - position) : 0;
    }

    bool read(void* target, std::uint64_t count) {
        if (count > left())
            return false;
        return Device.read(static_cast<char*>(target), static_cast<qint64>(count)) ==
               static_cast<qint64>(count);
    }

    bool skip(std::uint64_t count) {
        return count <= left() && Device.seek(Device.pos() + static_cast<qint64>(count));
    }

    // A big-endian field of 2, 4 or 8 bytes.
    bool field(int size, std::uint64_t& value) {
        std::array<std::uint8_t, 8> bytes{};
        if (!read(bytes.data(), size))
            return false;
        value = norvex::readUN(bytes, 0, static_cast<std::size_t>(size), norvex::ByteOrder::Big);
        return true;
    }

    qint64 position() const { return Device.pos(); }
    bool seek(qint64 position) { return Device.seek(position); }

private:
    QIODevice& Device;
    const qint64 Size;
};

// Unpacks one PackBits row: a count byte n, then n + 1 literal bytes (n from 0 to 127) or one byte
// repeated 1 - n times (n from -127 to -1); -128 does nothing. The row must come out exactly full.
bool unpackRow(std::span<const std::uint8_t> packed, std::span<std::uint8_t> row) {
    std::size_t in = 0;
    std::size_t out = 0;
    while (out < row.size()) {
        if (in >= packed.size())
            return false;
        const int n = static_cast<std::int8_t>(packed[in++]);
        if (n >= 0) {
            const std::size_t length = static_cast<std::size_t>(n) + 1;
            if (length > packed.size() - in || length > row.size() - out)
                return false;
            std::memcpy(row.data() + out, packed.data() + in, length);
            in += length;
            out += length;
        } else if (n != -128) {
            const std::size_t length = static_cast<std::size_t>(1 - n);
            if (in >= packed.size() || length > row.size() - out)
                return false;
            std::memset(row.data() + out, packed[in++], length);
            out += length;
        }
    }
    return true;
}

class Composite {
public:
    Composite(QImage& image, std::vector<Role> roles, int bytesPerSample,
              const std::array<std::uint8_t, kPaletteSize>& palette)
        : Image(image), Roles(std::move(roles)), BytesPerSample(bytesPerSample), Palette(palette) {}

    const std::vector<Role>& roles() const { return Roles; }

    // Puts one row of one channel into the picture. A 16-bit sample is big-endian; its high byte is
    // what an 8-bit screen shows.
    void place(std::size_t channel, int y, std::span<const std::uint8_t> row) {
        auto* line = reinterpret_cast<QRgb*>(Image.scanLine(y));
        const Role role = Roles[channel];
        const int width = Image.width();
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = row[static_cast<std::size_t>(x) * BytesPerSample];
            QRgb& pixel = line[x];
            switch (role) {
                case Role::Grey:
                    pixel = (pixel & 0xff000000u) | (v << 16) | (v << 8) | v;
                    break;
                case Role::Index:
                    pixel = (pixel & 0xff000000u) | (std::uint32_t{Palette[v]} << 16) |
                            (std::uint32_t{Palette[256 + v]} << 8) | Palette[512 + v];
                    break;
                case Role::Red:
                    pixel = (pixel & 0xff00ffffu) | (v << 16);
                    break;
                case Role::Green:
                    pixel = (pixel & 0xffff00ffu) | (v << 8);
                    break;
                case Role::Blue:
                    pixel = (pixel & 0xffffff00u) | v;
                    break;
                case Role::Alpha:
                    pixel = (pixel & 0x00ffffffu) | (v << 24);
                    break;
            }
        }
    }

private:
    QImage& Image;
    std::vector<Role> Roles;
    int BytesPerSample;
    const std::array<std::uint8_t, kPaletteSize>& Palette;
};

bool readRawChannels(Input& input, Composite& composite, std::uint32_t height, std::uint64_t rowBytes,
                     std::uint16_t channels) {
    // The whole claimed data must be there, the channels not shown included.
    const std::uint64_t claimed = rowBytes * height * channels;  // below 2^48
    if (claimed > input.left())
        return false;
    std::vector<std::uint8_t> row(rowBytes);
    for (std::size_t c = 0; c < composite.roles().size(); ++c) {
        for (std::uint32_t y = 0; y < height; ++y) {
            if (!input.read(row.data(), rowBytes))
                return false;
            composite.place(c, static_cast<int>(y), row);
        }
    }
    return true;
}

// A table of packed row lengths, one per row of every channel, then the packed rows in the same order.
bool readPackedChannels(Input& input, Composite& composite, std::uint32_t height, std::uint64_t rowBytes,
                        std::uint16_t channels, bool large) {
    const std::size_t countSize = large ? 4 : 2;
    const std::uint64_t rows = std::uint64_t{channels} * height;
    const std::uint64_t tableBytes = rows * countSize;
    if (tableBytes > input.left())
        return false;
    std::vector<std::uint8_t> table(tableBytes);
    if (!input.read(table.data(), tableBytes))
        return false;

    // Every packet yields at most 128 bytes and takes at least 2, so a row cannot pack into fewer
    // bytes than this; and no writer spends more than two bytes on one. Both bounds keep a damaged
    // table from making the picture or the row buffer larger than the file can fill.
    const std::uint64_t fewest = 2 * ((rowBytes + 127) / 128);
    const std::uint64_t most = 2 * rowBytes + 2;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const std::uint64_t count = norvex::readUN(table, i * countSize, countSize, norvex::ByteOrder::Big);
        if (count < fewest || count > most)
            return false;
        total += count;
    }
    if (total > input.left())
        return false;

    std::vector<std::uint8_t> packed(most);
    std::vector<std::uint8_t> row(rowBytes);
    for (std::size_t c = 0; c < composite.roles().size(); ++c) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint64_t count =
                norvex::readUN(table, (c * height + y) * countSize, countSize, norvex::ByteOrder::Big);
            if (!input.read(packed.data(), count) ||
                !unpackRow(std::span<const std::uint8_t>(packed.data(), count), row))
                return false;
            composite.place(c, static_cast<int>(y), row);
        }
    }
    return true;
}

}  // namespace

bool HasPsdSignature(QIODevice& device) {
    return device.peek(4) == QByteArrayLiteral("8BPS");
}

std::uint64_t DefaultPsdImageLimit() {
    const int megabytes = QImageReader::allocationLimit();
    // With Qt's limit switched off, still nothing past 2 GiB.
    return megabytes > 0 ? std::uint64_t(megabytes) << 20 : std::uint64_t{1} << 31;
}

QImage ReadPsdComposite(QIODevice& device, std::uint64_t maxImageBytes) {
    if (!device.isReadable() || device.isSequential() || !device.seek(0))
        return {};
    Input input(device);

    std::array<std::uint8_t, kHeaderSize> header{};
    if (!input.read(header.data(), kHeaderSize) || !norvex::bytesEqual(header, 0, "8BPS", 4))
        return {};
    const std::uint16_t version = norvex::readBe16(header, 4);
    if (version != kVersionPsd && version != kVersionPsb)
        return {};
    const bool large = version == kVersionPsb;
    const std::uint16_t channels = norvex::readBe16(header, 12);
    const std::uint32_t height = norvex::readBe32(header, 14);
    const std::uint32_t width = norvex::readBe32(header, 18);
    const std::uint16_t depth = norvex::readBe16(header, 22);
    const std::uint16_t mode = norvex::readBe16(header, 24);

    const std::uint32_t maxSide = large ? kMaxSidePsb : kMaxSidePsd;
    if (channels == 0 || channels > kMaxChannels || width == 0 || height == 0 || width > maxSide ||
        height > maxSide || (depth != 8 && depth != 16))
        return {};
    std::vector<Role> roles;
    switch (mode) {
        case kModeGrey:
        case kModeDuotone:
            roles = {Role::Grey};
            break;
        case kModeIndexed:
            if (depth != 8)
                return {};
            roles = {Role::Index};
            break;
        case kModeRgb:
            roles = {Role::Red, Role::Green, Role::Blue};
            break;
        default:
            return {};
    }
    if (channels < roles.size())
        return {};
    if (std::uint64_t{width} * height * 4 > maxImageBytes)
        return {};

    // Colour mode data: an indexed document's palette; a duotone's inks, which are not needed.
    std::array<std::uint8_t, kPaletteSize> palette{};
    std::uint64_t modeLength = 0;
    if (!input.field(4, modeLength))
        return {};
    if (mode == kModeIndexed) {
        if (modeLength < kPaletteSize || !input.read(palette.data(), kPaletteSize))
            return {};
        modeLength -= kPaletteSize;
    }
    std::uint64_t resourceLength = 0;
    if (!input.skip(modeLength) || !input.field(4, resourceLength) || !input.skip(resourceLength))
        return {};

    // Layers and masks: only the layer count matters. A negative count says the first channel after
    // the colour channels holds the merged picture's transparency; otherwise extra channels are
    // saved selections and the picture is opaque.
    const int lengthSize = large ? 8 : 4;
    std::uint64_t layerSectionLength = 0;
    if (!input.field(lengthSize, layerSectionLength) || layerSectionLength > input.left())
        return {};
    const qint64 imageDataStart = input.position() + static_cast<qint64>(layerSectionLength);
    bool mergedAlpha = false;
    std::uint64_t layerInfoLength = 0;
    if (layerSectionLength >= std::uint64_t(lengthSize) + 2 && input.field(lengthSize, layerInfoLength) &&
        layerInfoLength >= 2 && layerInfoLength <= layerSectionLength - lengthSize) {
        std::uint64_t layerCount = 0;
        if (!input.field(2, layerCount))
            return {};
        mergedAlpha = static_cast<std::int16_t>(layerCount) < 0;
    }
    if (!input.seek(imageDataStart))
        return {};
    if (mergedAlpha && channels > roles.size())
        roles.push_back(Role::Alpha);

    std::uint64_t compression = 0;
    if (!input.field(2, compression) ||
        (compression != kCompressionRaw && compression != kCompressionPackBits))
        return {};

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(0xff000000u);
    const int bytesPerSample = depth / 8;
    const std::uint64_t rowBytes = std::uint64_t{width} * bytesPerSample;
    Composite composite(image, std::move(roles), bytesPerSample, palette);
    const bool complete = compression == kCompressionRaw
                              ? readRawChannels(input, composite, height, rowBytes, channels)
                              : readPackedChannels(input, composite, height, rowBytes, channels, large);
    return complete ? image : QImage();
}

}  // namespace quorvel

// Draws the wait animation and writes it as an animated GIF: twelve frames of a turning ring of dots.
// Qt reads GIF but does not write it, so the encoder (LZW, one global palette) is here.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Draws twelve 48×48 greyscale frames of a ring of twelve dots, one pixel's grey level being its
// coverage, and writes them as a looping GIF to the path given as the only argument. Each grey
// level serves directly as a palette index, because paletteColour blends the accent over white by
// that index. lzw compresses each frame, BitWriter packs its codes, and main cuts the result into
// sub-blocks. Exit code 2 means a wrong argument count, 1 a failed or short write.
constexpr int kSize = 48;
constexpr int kFrames = 12;
constexpr int kDelayCs = 8;
constexpr int kLevels = 256;

// Palette index i is the accent colour at coverage i/255 over the white of the wait panel.
QRgb paletteColour(int i) {
    const QColor accent(191, 65, 27);
    // Index 0 gives white (255), index 255 the accent itself; e.g. red at i=128: 255 +
    // (-64*128)/255 = 255 - 32 = 223.
    auto mix = [i](int c) { return 255 + ((c - 255) * i) / (kLevels - 1); };
    return qRgb(mix(accent.red()), mix(accent.green()), mix(accent.blue()));
}

std::vector<std::uint8_t> frame(int n) {
    QImage img(kSize, kSize, QImage::Format_Grayscale8);
    // The background becomes index 0, white in the palette.
    img.fill(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int dot = 0; dot < kFrames; ++dot) {
        // The leading dot is full; the ones behind it fade out.
        const int age = (n - dot + kFrames) % kFrames;
        // Level falls from 255 at age 0 to 255 - 2200/12 = 72 at age 11, while the radius shrinks
        // from 3.6 to 2.28.
        const int level = 255 - age * 200 / kFrames;
        // The -90 degrees puts dot 0 at the top of a ring of radius 17 around the centre.
        const qreal angle = qDegreesToRadians(dot * 360.0 / kFrames - 90);
        const QPointF c(kSize / 2.0 + 17 * qCos(angle), kSize / 2.0 + 17 * qSin(angle));
        p.setBrush(QColor(level, level, level));
        p.drawEllipse(c, 3.6 - age * 0.12, 3.6 - age * 0.12);
    }
    p.end();
    std::vector<std::uint8_t> px;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            px.push_back(img.constScanLine(y)[x]);
    return px;
}

class BitWriter {
public:
    void put(int code, int bits) {
        // Codes go least significant bit first; fewer than 8 bits stay pending between calls, so a
        // 12-bit code still fits the accumulator.
        acc_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    void flush() {
        // The last partial byte is padded with zero bits.
        if (count_ > 0)
            bytes.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
        acc_ = 0;
        count_ = 0;
    }
    std::vector<std::uint8_t> bytes;

private:
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

std::vector<std::uint8_t> lzw(const std::vector<std::uint8_t>& px) {
    const int minCode = 8, clear = 256, end = 257;
    BitWriter out;
    // Maps a prefix code and the next pixel to a new code; codes 0–255 are the pixels themselves,
    // so new ones start at 258.
    std::map<std::pair<int, int>, int> dict;
    int codeSize = minCode + 1;
    int maxCode = end;
    out.put(clear, codeSize);
    // px must not be empty; frame always gives 48*48 = 2304 values.
    int prefix = px[0];
    for (std::size_t i = 1; i < px.size(); ++i) {
        const int k = px[i];
        auto it = dict.find({prefix, k});
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        out.put(prefix, codeSize);
        dict[{prefix, k}] = ++maxCode;
        // The width grows as soon as a code no longer fits, e.g. code 512 moves from 9 to 10 bits;
        // 12 bits is the ceiling.
        if (maxCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        // A full table is announced with a clear code at the current width, and everything
        // restarts at 9 bits.
        if (maxCode == 4095) {
            out.put(clear, codeSize);
            dict.clear();
            codeSize = minCode + 1;
            maxCode = end;
        }
        prefix = k;
    }
    out.put(prefix, codeSize);
    out.put(end, codeSize);
    out.flush();
    return out.bytes;
}

void put16(QByteArray& b, int v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_loader_gif OUT.gif\n");
        return 2;
    }
    QByteArray gif("GIF89a");
    put16(gif, kSize);
    put16(gif, kSize);
    gif.append(static_cast<char>(0xF7));  // global palette of 256 entries
    gif.append('\0');
    gif.append('\0');
    for (int i = 0; i < kLevels; ++i) {
        const QRgb c = paletteColour(i);
        gif.append(static_cast<char>(qRed(c)));
        gif.append(static_cast<char>(qGreen(c)));
        gif.append(static_cast<char>(qBlue(c)));
    }
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);  // loop for ever
    put16(gif, 0);
    gif.append('\0');
    for (int n = 0; n < kFrames; ++n) {
        gif.append("\x21\xF9\x04\x04", 4);  // graphic control: replace the previous frame
        put16(gif, kDelayCs);
        gif.append('\0');
        gif.append('\0');
        gif.append(',');
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, kSize);
        put16(gif, kSize);
        gif.append('\0');
        // Minimum code size 8, matching minCode in lzw.
        gif.append(static_cast<char>(8));
        const std::vector<std::uint8_t> data = lzw(frame(n));
        // Blocks of at most 255 bytes: 600 bytes go as 255, 255 and 90, followed by the zero
        // terminator.
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t len = std::min<std::size_t>(255, data.size() - at);
            gif.append(static_cast<char>(len));
            gif.append(reinterpret_cast<const char*>(data.data() + at), static_cast<qsizetype>(len));
        }
        gif.append('\0');
    }
    gif.append(';');
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size()) {
        std::fprintf(stderr, "make_loader_gif: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

/*
 * Holds rules that the search and restore code share. They cover the byte bounds of the size
 * filter, the type and size test for a found file, windows-1251 decoding of FAT bytes and the name
 * shown for a deleted short-named entry. They also cover generated names, durations,
 * remaining-time estimates and free names for restored files. Extension, safe-name and unique-name
 * work goes through UTF-8 to the engine's volume library and back to QString. RemainingEstimate
 * keeps a window of progress samples between calls.
 */
#include "app/search/search_rules.h"

#include <QFile>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/volume/safe_name.h"

namespace quorvel {

// Item 0 and unknown items give {0, 0}, which is no bound at all. For item 4 the unit is KiB, MiB,
// or GiB for any other unit item, and the qint64 casts keep the products clear of int overflow:
// start 2 and end 10 in MiB give 2097152 to 10485760.
SizeBounds SizeBoundsOf(int sizeItem, int unitItem, int start, int end) {
    constexpr qint64 kMiB = 1048576;
    switch (sizeItem) {
        case 1:
            return {0, kMiB};
        case 2:
            return {kMiB, 5 * kMiB};
        case 3:
            return {5 * kMiB, 0};
        case 4: {
            const qint64 unit = unitItem == 0 ? 1024 : unitItem == 1 ? kMiB : qint64{1073741824};
            return {qint64{start} * unit, qint64{end} * unit};
        }
        default:
            return {0, 0};
    }
}

QString NameExtension(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    const std::string extension =
        norvex::extensionOf(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    return QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
}

bool Admitted(const QString& longName, const QString& engineExtension, qint64 size,
              const QStringList& extensions, const SizeBounds& bounds) {
    // Either the name's own extension or the engine's may match. The list is compared
    // case-sensitively, so only upper-case entries can match.
    const QString n = NameExtension(longName).toUpper();
    const QString e = engineExtension.toUpper();
    const bool type = (!n.isEmpty() && extensions.contains(n)) || (!e.isEmpty() && extensions.contains(e));
    // Both bounds are inclusive.
    const bool fits = bounds.MinSize <= size && (bounds.MaxSize == 0 || size <= bounds.MaxSize);
    return type && fits;
}

QString DecodeAnsi(const char* bytes) {
    // windows-1251 from 0x80 up; 0x98 is unassigned.
    // clang-format off
    static const char16_t kHigh[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    };
    // clang-format on
    QString out;
    if (!bytes)
        return out;
    // Stops at the first NUL. Bytes below 0x80 pass through, 0x80 to 0xBF go through the table,
    // and 0xC0 to 0xFF map to consecutive code points from U+0410.
    for (const char* p = bytes; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80)
            out += QChar(b);
        else if (b < 0xC0)
            out += QChar(kHigh[b - 0x80]);
        else
            out += QChar(char16_t(0x0410 + (b - 0xC0)));
    }
    return out;
}

QString DisplayName(const QString& longName, const char* shortName, const char* extension,
                    char guessedInitial, bool& guessed) {
    guessed = false;
    if (!HasDeletionMark(shortName))
        return longName;
    const QString ext = DecodeAnsi(extension);
    // The engine spells a name without a long name as short name, dot, extension; anything else is a
    // long name the user gave, whose first letter is real.
    const QString fromShort = DecodeAnsi(shortName) + QLatin1Char('.') + ext;
    const QString fromShortNoDot =
        DecodeAnsi(shortName) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    // The first character is replaced only when the long name is exactly the short name, with or
    // without the dot before an empty extension.
    if (longName != fromShort && longName != fromShortNoDot)
        return longName;
    const auto initial = static_cast<unsigned char>(guessedInitial);
    // The guessed letter is used only if it is printable ASCII other than space, "/" or "\";
    // otherwise "_" takes the first character's place.
    const bool usable = initial > 0x20 && initial < 0x7F && initial != '/' && initial != '\\';
    guessed = usable;
    return QString(usable ? QChar(initial) : QLatin1Char('_')) + longName.mid(1);
}

QString CatalogueNumber(int r) {
    // Adding 10001 and keeping the last four digits pads the number and shifts it by one: r = 41
    // gives 10042, shown as "0042".
    if (r <= 9999)
        return QString::number(r + 10001).right(4);
    return QString::number(r);
}

QString GeneratedName(int r, const QString& engineExtension) {
    return QStringLiteral("Unnamed") + CatalogueNumber(r) + QLatin1Char('.') + engineExtension;
}

QString FormatDuration(qint64 ms) {
    if (ms < 0)
        ms = 0;
    // Hours do not wrap at 24: 3723000 ms gives "1:02:03".
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 seconds = (ms / 1000) % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

qint64 RemainingMs(qint64 elapsed, double progress) {
    if (progress <= 0)
        return 0;
    // The whole run is taken to last elapsed / progress: 60000 ms at 0.25 gives 240000, so 180000
    // ms remain.
    return std::llround(static_cast<double>(elapsed) / progress) - elapsed;
}

qint64 RemainingEstimate::update(qint64 elapsed, double progress) {
    constexpr qint64 kWindowMs = 30000;
    constexpr qint64 kFirstEstimateMs = 3000;
    constexpr qint64 kLeastSpanMs = 2000;
    constexpr double kLeastProgress = 0.005;
    // Time going back means a new run, so the older samples no longer apply.
    if (!samples_.isEmpty() && elapsed < samples_.last().elapsed)
        samples_.clear();
    samples_.append({elapsed, progress});
    // Keeps at least two samples, so the first one left is the newest at or before the start of
    // the 30 s window.
    while (samples_.size() > 2 && samples_[1].elapsed <= elapsed - kWindowMs)
        samples_.removeFirst();
    const Sample& first = samples_.first();
    const qint64 span = elapsed - first.elapsed;
    const double moved = progress - first.progress;
    if (elapsed < kFirstEstimateMs || progress < kLeastProgress || span < kLeastSpanMs || moved <= 0)
        return -1;
    if (progress >= 1)
        return 0;
    // Uses the recent rate moved / span. A first sample at 10000 ms and 0.2, with 40000 ms and 0.5
    // now, gives 0.5 * 30000 / 0.3 = 50000 ms.
    return std::llround((1 - progress) * static_cast<double>(span) / moved);
}

QString SafeRestoreName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    const std::string safe =
        norvex::safeName(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    return QString::fromUtf8(safe.data(), static_cast<qsizetype>(safe.size()));
}

QString FreeRestoreName(const QString& folder, const QString& fileName) {
    unsigned nextNumber = 1;
    return FreeRestoreName(folder, fileName, nextNumber);
}

QString FreeRestoreName(const QString& folder, const QString& fileName, unsigned& nextNumber) {
    const QByteArray name = fileName.toUtf8();
    const std::filesystem::path claimed = norvex::claimUniqueName(
        std::filesystem::path(QFile::encodeName(folder).toStdString()), name.toStdString(), nextNumber);
    // An empty path means no name was claimed; otherwise only the file name part is returned.
    if (claimed.empty())
        return {};
    return QFile::decodeName(QByteArray::fromStdString(claimed.filename().string()));
}

}  // namespace quorvel

#include "app/search/search_rules.h"

#include <QFileInfo>
#include <cmath>

#include "cli/safe_name.h"

namespace quorvel {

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
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString tail = name.mid(dot + 1);
    if (tail.contains(QLatin1Char('\\')) || tail.contains(QLatin1Char(':')))
        return {};
    return tail;
}

bool Admitted(const QString& longName, const QString& engineExtension, quint32 sizeLow,
              const QStringList& extensions, const SizeBounds& bounds) {
    const QString n = NameExtension(longName).toUpper();
    const QString e = engineExtension.toUpper();
    const bool type = (!n.isEmpty() && extensions.contains(n)) || (!e.isEmpty() && extensions.contains(e));
    const qint64 s = sizeLow;
    const bool size = bounds.MinSize <= s && (bounds.MaxSize == 0 || s <= bounds.MaxSize);
    return type && size;
}

QString CatalogueNumber(int r) {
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
    return std::llround(static_cast<double>(elapsed) / progress) - elapsed;
}

QString SafeRestoreName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    const std::string safe = norvex::cli::safeName(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    return QString::fromUtf8(safe.data(), static_cast<qsizetype>(safe.size()));
}

QString FreeRestoreName(const QString& folder, const QString& fileName) {
    QString name = fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    for (int k = 1; QFileInfo::exists(folder + name); ++k)
        name = base + QLatin1Char('_') + QString::number(k) + ext;
    return name;
}

}  // namespace quorvel

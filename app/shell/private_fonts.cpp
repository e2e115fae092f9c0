/*
 * Registers or unregisters the .ttf and .otf files of programFolder/Data/Fonts for this process.
 * It keeps each registered file's font id under its absolute path, so a repeated load adds nothing
 * twice and an unload removes only what a load added.
 */
#include "app/shell/private_fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>

namespace quorvel {
namespace {

QHash<QString, int>& registered() {
    static QHash<QString, int> ids;
    return ids;
}

}  // namespace

int LoadPrivateFonts(bool load, const QString& programFolder) {
    const QDir dir(programFolder + QStringLiteral("/Data/Fonts"));
    int changed = 0;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString ext = file.suffix().toLower();
        if (ext != QLatin1String("ttf") && ext != QLatin1String("otf"))
            continue;
        const QString path = file.absoluteFilePath();
        if (load) {
            if (registered().contains(path))
                continue;
            // A refused file (negative id) is neither counted nor remembered, so the next load
            // tries it again.
            const int id = QFontDatabase::addApplicationFont(path);
            if (id >= 0) {
                registered().insert(path, id);
                ++changed;
            }
        } else if (registered().contains(path)) {
            if (QFontDatabase::removeApplicationFont(registered().take(path)))
                ++changed;
        }
    }
    return changed;
}

}  // namespace quorvel

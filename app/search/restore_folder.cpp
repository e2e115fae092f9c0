#include "app/search/restore_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "app/resources/texts.h"
#include "app/search/catalogue.h"
#include "app/shell/platform_dialogs.h"

namespace quorvel {

bool PrepareFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    if (!QDir().mkpath(folder))
        return false;
    const QString probe = QDir(folder).filePath(QString::number(QRandomGenerator::global()->bounded(100000)));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    return QFile::exists(probe) && QFile::remove(probe);
}

void DeleteFolderFiles(const QString& folder) {
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(f.absoluteFilePath());
    QDir().rmdir(dir.absolutePath());
}

void FolderTotals(const QString& folder, int& count, qint64& bytes) {
    count = 0;
    bytes = 0;
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QFileInfo& f :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        ++count;
        bytes += f.isFile() ? f.size() : 0;
    }
}

namespace {

int pluralKey(int count) {
    const int n = count > 99 ? count % 100 : count;
    return n < 20 ? n : n % 10;
}

}  // namespace

QString FilesNoun(int count) {
    const int key = pluralKey(count);
    if (key == 1)
        return text::tr(text::kFileOne);
    if (key >= 2 && key <= 4)
        return text::tr(text::kFilesFew);
    return text::tr(text::kFilesMany);
}

QString RestoredSummaryText(int count, qint64 bytes) {
    const QString verb = text::tr(pluralKey(count) == 1 ? text::kRestoredOne : text::kRestoredMany);
    return text::tr(text::kRestoredSummary).arg(verb).arg(count).arg(FilesNoun(count), FormatFileSize(bytes));
}

void RestoredTotals(const QString& folder, const QVector<RestoreFailure>& failures, int& count,
                    qint64& bytes) {
    FolderTotals(folder, count, bytes);
    for (const RestoreFailure& f : failures) {
        const QFileInfo info(folder + f.name);
        if (!info.exists())
            continue;
        --count;
        bytes -= info.isFile() ? info.size() : 0;
    }
}

QString RestoreResultText(int count, qint64 bytes, int failures) {
    QString result = RestoredSummaryText(count, bytes);
    if (failures > 0)
        result +=
            QLatin1Char('\n') + text::tr(text::kRestoreIncomplete).arg(failures).arg(FilesNoun(failures));
    return result;
}

QString DatedRestoreFolder(const QString& folder, const QDate& day) {
    const QString date = day.toString(QStringLiteral("ddMMyyyy"));
    QString candidate = folder + date + QLatin1Char('/');
    for (int k = 1; QFileInfo(candidate).isDir(); ++k)
        candidate = folder + date + QLatin1Char('(') + QString::number(k) + QStringLiteral(")/");
    return candidate;
}

QString DatedWorkFolder(const QString& base, const QDate& day) {
    // The stored base has no trailing separator; the day's folder goes inside it, not beside it.
    QString folder = base;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + day.toString(QStringLiteral("ddMMyyyy")) + QLatin1Char('/');
}

QString ChooseRestoreFolder(QWidget* parent) {
    QString folder = ChooseExistingFolder(parent, text::tr(text::kChooseFolder));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

}  // namespace quorvel

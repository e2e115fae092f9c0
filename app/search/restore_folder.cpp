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
    for (const QFileInfo& f : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        ++count;
        bytes += f.isFile() ? f.size() : 0;
    }
}

QString RestoredSummaryText(int count, qint64 bytes) {
    int n = count > 99 ? count % 100 : count;
    const int key = n < 20 ? n : n % 10;
    QString verb = text::tr(text::kRestoredMany);
    QString noun = text::tr(text::kFilesMany);
    if (key == 1) {
        verb = text::tr(text::kRestoredOne);
        noun = text::tr(text::kFileOne);
    } else if (key >= 2 && key <= 4) {
        noun = text::tr(text::kFilesFew);
    }
    return text::tr(text::kRestoredSummary).arg(verb).arg(count).arg(noun, FormatFileSize(bytes));
}

QString DatedRestoreFolder(const QString& folder, const QDate& day) {
    const QString date = day.toString(QStringLiteral("ddMMyyyy"));
    QString candidate = folder + date + QLatin1Char('/');
    for (int k = 1; QFileInfo(candidate).isDir(); ++k)
        candidate = folder + date + QLatin1Char('(') + QString::number(k) + QStringLiteral(")/");
    return candidate;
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

/*
 * Manages the folders that restored files go into: it prepares and empties a folder, counts what a
 * folder holds, words the restore summary with Russian plural forms, names dated folders and keeps
 * track of which folders are restore folders. The restore folders are the default pictures folder
 * plus every folder chosen through ChooseRestoreFolder. The chosen ones are kept in a
 * function-local static list for the life of the process, and OverlappingRestoreFolder checks a
 * candidate against all of them. WorkingCopies takes the folder's file names at BeginRun, and at
 * EndRun it claims only the names that appeared since then, so Remove and a later BeginRun delete
 * nothing else.
 */
#include "app/search/restore_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "app/resources/texts.h"
#include "app/search/catalogue.h"
#include "app/shell/platform_dialogs.h"

namespace quorvel {

// Succeeds only when the path exists or could be made, and a probe file with a random numeric name
// from 0 to 99999 could be created there and then removed. NewOnly makes the open fail rather than
// open a file that already has that name.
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
    // Only files directly in the folder go; sub-folders stay, and any that remain make the rmdir
    // below fail, so the folder is kept.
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
        // A sub-folder adds one to the count but nothing to the bytes.
        bytes += f.isFile() ? f.size() : 0;
    }
}

namespace {

// Chooses the plural form from the last digits: counts above 99 keep their last two digits, and 20
// and up keep the last digit. So 22 gives 2 (few), 112 gives 12 (many) and 101 gives 1 (one).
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
        // The name is joined without a separator, so the folder must end with "/", as the restore
        // folders here do. A failed file that is already gone is not subtracted.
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
    // Tries the plain dated name, then "(1)", "(2)" and on, stopping at the first that is not an
    // existing directory; nothing is created here.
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

namespace {

QStringList& chosenRestoreFolders() {
    static QStringList folders;
    return folders;
}

// The folder as the file system resolves it, links followed, without a trailing "/".
QString resolved(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool sameOrInside(const QString& inner, const QString& outer) {
    // The appended "/" keeps "/a/bc" from counting as inside "/a/b"; the root contains every path.
    return inner == outer || outer == QLatin1String("/") || inner.startsWith(outer + QLatin1Char('/'));
}

}  // namespace

QString ChooseRestoreFolder(QWidget* parent) {
    QString folder = ChooseExistingFolder(parent, text::tr(text::kChooseFolder), DefaultRestoreFolder());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!chosenRestoreFolders().contains(folder))
        chosenRestoreFolders() << folder;
    return folder;
}

QString DefaultRestoreFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A system that names the home folder itself for pictures has no pictures folder of its own.
    if (pictures.isEmpty() || resolved(pictures) == resolved(QDir::homePath()))
        return {};
    return pictures.endsWith(QLatin1Char('/')) ? pictures : pictures + QLatin1Char('/');
}

QStringList RestoreFolders() {
    QStringList folders = chosenRestoreFolders();
    const QString byDefault = DefaultRestoreFolder();
    if (!byDefault.isEmpty())
        folders.prepend(byDefault);
    return folders;
}

QString OverlappingRestoreFolder(const QString& folder) {
    if (folder.isEmpty())
        return {};
    const QString candidate = resolved(folder);
    for (const QString& restore : RestoreFolders()) {
        const QString r = resolved(restore);
        // Checked both ways: the candidate inside a restore folder, or a restore folder inside the
        // candidate. The restore folder comes back as stored, with its trailing "/".
        if (sameOrInside(candidate, r) || sameOrInside(r, candidate))
            return restore;
    }
    return {};
}

void WorkingCopies::BeginRun(const QString& folder) {
    // The previous run's copies go first, so only one run's copies are held at a time.
    deleteCopies();
    folder_ = folder;
    before_.clear();
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        before_.insert(name);
    running_ = true;
}

void WorkingCopies::EndRun() {
    if (!running_)
        return;
    running_ = false;
    // A name present at BeginRun is never taken, even if the run wrote to it; QDir::Name gives the
    // name order of Paths.
    for (const QString& name : QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!before_.contains(name))
            paths_ << QDir(folder_).filePath(name);
    before_.clear();
}

void WorkingCopies::Totals(int& count, qint64& bytes) const {
    count = 0;
    bytes = 0;
    for (const QString& path : paths_) {
        const QFileInfo info(path);
        // A copy deleted since, or replaced by a directory, is not counted.
        if (!info.isFile())
            continue;
        ++count;
        bytes += info.size();
    }
}

void WorkingCopies::Remove() {
    deleteCopies();
    // A run that was begun and never ended wrote nothing that is known: nothing more goes.
    running_ = false;
    before_.clear();
    if (!folder_.isEmpty())
        QDir().rmdir(folder_);
}

void WorkingCopies::deleteCopies() {
    for (const QString& path : paths_)
        QFile::remove(path);
    paths_.clear();
}

}  // namespace quorvel

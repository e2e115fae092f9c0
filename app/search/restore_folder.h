#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QWidget;

namespace quorvel {

// Creates every missing folder of the path and proves the folder writable with a probe file.
bool PrepareFolder(const QString& folder);
// Deletes the files directly in the folder, then the folder itself when that leaves it empty. Only for
// a folder of the program's own: the working copies go through WorkingCopies.
void DeleteFolderFiles(const QString& folder);
// Entries directly in the folder (sub-folders count) and the sum of their sizes.
void FolderTotals(const QString& folder, int& count, qint64& bytes);
// "Восстановлено 22 файла, общим размером 3,25 МБ" with the Russian plural forms.
QString RestoredSummaryText(int count, qint64 bytes);
// "файл", "файла" or "файлов" for the count.
QString FilesNoun(int count);

// A file a restore run could not write completely: what was written stays, under `name`.
struct RestoreFailure {
    QString name;  // in the restore folder
    QString reason;
};
// FolderTotals without the files that failed: what the folder holds that was restored in full.
void RestoredTotals(const QString& folder, const QVector<RestoreFailure>& failures, int& count,
                    qint64& bytes);
// The summary of what was restored, followed by how many files could not be restored completely.
QString RestoreResultText(int count, qint64 bytes, int failures);
// folder + "ddmmyyyy/", or with "(1)", "(2)", ... while such a folder exists.
QString DatedRestoreFolder(const QString& folder, const QDate& day = QDate::currentDate());
// The working folder of the day for the disc and FTP copies: base + "/" + "ddmmyyyy/".
QString DatedWorkFolder(const QString& base, const QDate& day = QDate::currentDate());
// The folder browser for the restore folder, opened at DefaultRestoreFolder: the chosen folder with a
// trailing "/", or "". Every folder chosen is remembered for the rest of the run.
QString ChooseRestoreFolder(QWidget* parent);
// Where the restore folder browser opens: the user's pictures folder, "" when the system names none
// but the home folder.
QString DefaultRestoreFolder();
// The default restore folder and the folders chosen through ChooseRestoreFolder in this run.
QStringList RestoreFolders();
// The restore folder that `folder` is, lies inside or contains, or "" when it is clear of them all.
QString OverlappingRestoreFolder(const QString& folder);

// The files the program restored as working copies for a disc or an upload: the only files it deletes
// on its own. A file that was in the folder before a run is never one of them, so a working folder that
// is also where the user restored photos keeps those photos.
class WorkingCopies {
public:
    // Before a restore run into `folder`: the copies of an earlier run go, and what the folder holds now
    // is the user's.
    void BeginRun(const QString& folder);
    // After the run: the files that appeared in the folder since BeginRun are its copies. Nothing
    // happens without a run begun.
    void EndRun();
    // The copies, each as its folder and name, in name order.
    const QStringList& Paths() const { return paths_; }
    // The copies still there and the sum of their sizes.
    void Totals(int& count, qint64& bytes) const;
    // Deletes the copies, then their folder when that leaves it empty.
    void Remove();

private:
    void deleteCopies();

    QString folder_;
    QSet<QString> before_;
    bool running_ = false;
    QStringList paths_;
};

}  // namespace quorvel

#pragma once

#include <QDate>
#include <QString>
#include <QVector>

class QWidget;

namespace quorvel {

// Creates every missing folder of the path and proves the folder writable with a probe file.
bool PrepareFolder(const QString& folder);
// Deletes the files directly in the folder, then the folder itself when that leaves it empty.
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
// The folder browser for the restore folder: the chosen folder with a trailing "/", or "".
QString ChooseRestoreFolder(QWidget* parent);

}  // namespace quorvel

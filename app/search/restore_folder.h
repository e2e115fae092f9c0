#pragma once

#include <QDate>
#include <QString>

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
// folder + "ddmmyyyy/", or with "(1)", "(2)", ... while such a folder exists.
QString DatedRestoreFolder(const QString& folder, const QDate& day = QDate::currentDate());
// The folder browser for the restore folder: the chosen folder with a trailing "/", or "".
QString ChooseRestoreFolder(QWidget* parent);

}  // namespace quorvel

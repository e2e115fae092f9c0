#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

class QLabel;

namespace quorvel {

// One admitted found file.
struct Restoring {
    quint32 FileIndex = 0;  // position in the engine session's found list
    QString FileName;
    QString FileExt;
    qint64 FileSize = 0;  // the whole size: a video of several GiB must not show as negative
    bool IsEXIF = false;
    bool Restore = false;
    qint32 ThumbSize = 0;
    const std::uint8_t* ThumbPointer = nullptr;  // inside the engine session, not owned
    // The engine's estimate: 1 clusters free, 2 second cluster in use, 3 overwritten or cut short,
    // 4 certain (NTFS records and files found by content); 0 when not known.
    quint8 Recoverability = 0;
    // The first letter of a deleted short name was put back from the live files of its folder.
    bool NameGuessed = false;
};

// How the views word a file's recoverability; an empty text means nothing worth showing.
struct RecoverabilityWords {
    QString badge;  // the short word on the thumbnail
    QString state;  // the table view's column and the list view's suffix
};
RecoverabilityWords RecoverabilityText(quint8 code, bool foundByContent);
// Whether the file's data is known to be someone else's: such files start unmarked and are never
// counted as restored completely.
inline bool IsOverwritten(quint8 code) {
    return code == 3;
}

using TRestoreFile = QVector<Restoring>;
using TIntegerArray = QVector<qint32>;
using TExtension = QStringList;

// A display row: catalogue index, name, size in bytes, upper-case extension, adaptive key, position
// before the last sort.
using FileRow = std::array<QString, 6>;

// The catalogue of the current session's admitted files: entries, the display table in view order and
// the last sort's row moves, kept in step.
class Catalogue {
public:
    TRestoreFile FileItems;
    qint32 FileCount = 0;
    QVector<FileRow> FileTable;
    bool HasFileTable = false;
    TIntegerArray FileOrder;
    qint32 CurrentItem = 0;
    qint32 FoundTotal = 0;
    // The session is a full analysis: its files were found by their content.
    bool FoundByContent = false;
    // The mark of every file shown at some time in this session, by its index in the session: a filter
    // that hides a file and a later one that shows it again give it back the mark the user left on it.
    QHash<quint32, bool> SessionMarks;

    // The counter label of the results page.
    QLabel* LabelSearchResult = nullptr;
    // Refreshes the marks shown by whichever results view is active.
    std::function<void()> RefreshViewMarks;
    // The mark of one row in the list view, for SetMarkFromPreview.
    std::function<void(int row, bool mark)> SetViewRowMark;

    int CountChecked() const;
    void UpdateFoundLabel();
    QString FoundLabelText() const;
    void CheckAllFiles(bool mark);
    void ToggleMark();
    void SetMarkFromPreview(bool state);
    // CurrentItem from the view's selected position: column 0 of that row, 0 when unreadable.
    void SetCurrentItemFromRow(int row);
    // Sets the mark of the entry shown in display row `row` (the list views' check boxes).
    void SetMarkOfRow(int row, bool mark);
    void DiscardFileTable();
    // Keeps the marks of the files shown now in SessionMarks, before a filter replaces them.
    void KeepMarks();
    // Forgets every entry, so that nothing keeps pointing into a session about to be closed.
    void Clear();
};

// Index of the type icon and of the type-specific paths: 0 JPG, 1 JPEG, 2 PNG, 3 BMP, 4 GIF, 5 TIF,
// 6 PSD, 7 DNG, 8 anything else.
int FileTypeIndex(const QString& extension);

// The extensions each type box stands for, in box order: JPG, PNG, BMP, GIF, TIFF, PSD, DNG, RAW.
const QStringList& ExtensionGroup(int box);

// Byte count to the short size text ("3,25 ГБ", "512 МБ", "1 КБ", "1024Б") in the user's locale.
QString FormatFileSize(qint64 bytes);

}  // namespace quorvel

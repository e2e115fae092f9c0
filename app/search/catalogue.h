#pragma once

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
    qint32 FileSize = 0;  // low 32 bits of the engine's size
    bool IsEXIF = false;
    bool Restore = false;
    qint32 ThumbSize = 0;
    const std::uint8_t* ThumbPointer = nullptr;  // inside the engine session, not owned
};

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
    void DiscardFileTable();
};

// Index of the type icon and of the type-specific paths: 0 JPG, 1 JPEG, 2 PNG, 3 BMP, 4 GIF, 5 TIF,
// 6 PSD, 7 DNG, 8 anything else.
int FileTypeIndex(const QString& extension);

// The extensions each type box stands for, in box order: JPG, PNG, BMP, GIF, TIFF, PSD, DNG, RAW.
const QStringList& ExtensionGroup(int box);

// Byte count to the short size text ("3,25 ГБ", "512 МБ", "1 КБ", "1024Б") in the user's locale.
QString FormatFileSize(qint64 bytes);

}  // namespace quorvel

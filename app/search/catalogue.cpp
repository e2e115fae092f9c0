/*
 * Keeps the marks of the session's found files in step with the results views and the counter
 * label. It also turns recoverability codes, extensions and byte counts into the texts those views
 * show. A mark change sets a Restore flag in FileItems, refreshes the view through a callback when
 * one is set, then rewrites the label. Display rows name their entry by the number in column 0,
 * which the row-based methods parse before they touch FileItems.
 */
#include "app/search/catalogue.h"

#include <QLabel>
#include <QLocale>
#include <cmath>

#include "app/resources/texts.h"
#include "app/search/search_state.h"

namespace quorvel {

int Catalogue::CountChecked() const {
    int n = 0;
    for (const Restoring& r : FileItems)
        n += r.Restore ? 1 : 0;
    return n;
}

// With 120 found and 3 marked, the checked wording gets both numbers; with none marked, only
// FileCount is shown.
QString Catalogue::FoundLabelText() const {
    const int n = CountChecked();
    if (n > 0)
        return text::tr(text::kFoundChecked).arg(FileCount).arg(n);
    return text::tr(text::kFound).arg(FileCount);
}

void Catalogue::UpdateFoundLabel() {
    if (LabelSearchResult)
        LabelSearchResult->setText(FoundLabelText());
}

void Catalogue::CheckAllFiles(bool mark) {
    // Bounded by both FileCount and the vector's size, so a FileCount larger than FileItems never
    // indexes past its end.
    const int count = std::min<int>(FileCount, FileItems.size());
    for (int i = 0; i < count; ++i)
        FileItems[i].Restore = mark;
    if (RefreshViewMarks)
        RefreshViewMarks();
    UpdateFoundLabel();
}

void Catalogue::ToggleMark() {
    if (CurrentItem >= 0 && CurrentItem < FileItems.size())
        FileItems[CurrentItem].Restore = !FileItems[CurrentItem].Restore;
    UpdateFoundLabel();
}

void Catalogue::SetMarkFromPreview(bool state) {
    if (CurrentItem >= 0 && CurrentItem < FileItems.size())
        FileItems[CurrentItem].Restore = state;
    // Every display row whose column 0 names CurrentItem gets the new mark; without that callback
    // the whole active view is refreshed instead.
    if (SetViewRowMark) {
        for (int row = 0; row < FileTable.size(); ++row)
            if (FileTable[row][0].toInt() == CurrentItem)
                SetViewRowMark(row, state);
    } else if (RefreshViewMarks) {
        RefreshViewMarks();
    }
    UpdateFoundLabel();
}

// A row out of range, or a column 0 that is not a number, leaves ok false, so CurrentItem falls
// back to 0.
void Catalogue::SetCurrentItemFromRow(int row) {
    bool ok = false;
    int value = 0;
    if (row >= 0 && row < FileTable.size())
        value = FileTable[row][0].toInt(&ok);
    CurrentItem = ok ? value : 0;
}

void Catalogue::SetMarkOfRow(int row, bool mark) {
    bool ok = false;
    // -1 stands for an unusable row; an entry outside FileItems is ignored too, before CurrentItem
    // is moved.
    const int entry = row >= 0 && row < FileTable.size() ? FileTable[row][0].toInt(&ok) : -1;
    if (!ok || entry < 0 || entry >= FileItems.size())
        return;
    CurrentItem = entry;
    if (FileItems[entry].Restore != mark) {
        FileItems[entry].Restore = mark;
        UpdateFoundLabel();
    }
}

void Catalogue::DiscardFileTable() {
    FileTable.clear();
    HasFileTable = false;
}

void Catalogue::KeepMarks() {
    for (const Restoring& e : FileItems)
        SessionMarks.insert(e.FileIndex, e.Restore);
}

void Catalogue::Clear() {
    DiscardFileTable();
    SessionMarks.clear();
    FileItems.clear();
    FileOrder.clear();
    FileCount = 0;
    CurrentItem = 0;
    FoundTotal = 0;
    FoundByContent = false;
}

// Only codes 2, 3 and 4 give words, and 4 only in a full-analysis session; 0, 1 and any other
// value give empty texts.
RecoverabilityWords RecoverabilityText(quint8 code, bool foundByContent) {
    switch (code) {
        case 2:
            return {text::tr(text::kBadgePartial), text::tr(text::kStatePartial)};
        case 3:
            return {text::tr(text::kBadgeOverwritten), text::tr(text::kStateOverwritten)};
        case 4:
            if (foundByContent)
                return {text::tr(text::kBadgeByContent), text::tr(text::kStateByContent)};
            return {};
        default:
            return {};
    }
}

void ResetSearch(Catalogue& catalogue, SearchState& search) {
    // Entries go before the engine session closes, so no ThumbPointer is left pointing into it;
    // the handle is then nulled so a later reset does not close it again.
    catalogue.Clear();
    if (search.SessionHandle) {
        CloseErasedFiles(search.SessionHandle);
        search.SessionHandle = nullptr;
    }
}

int FileTypeIndex(const QString& extension) {
    static const QStringList kTypes = {"JPG", "JPEG", "PNG", "BMP", "GIF", "TIF", "PSD", "DNG"};
    const int i = kTypes.indexOf(extension.toUpper());
    return i < 0 ? 8 : i;
}

const QStringList& ExtensionGroup(int box) {
    static const QStringList kGroups[8] = {
        {"JPG", "JPE", "JPEG"},
        {"PNG"},
        {"BMP"},
        {"GIF"},
        {"TIF"},
        {"PSD"},
        {"DNG"},
        {"X3F", "3FR", "ARW", "BAY", "CR2", "CRW", "DCR", "ERF", "KDC", "MEF", "MRW", "NEF", "NRW", "ORF",
         "PEF", "PTX", "R3D", "RAF", "RAW", "RW2", "RWL", "SR2", "SRF", "SRW",
         // Raws the full analysis also names: newer Canon bodies, Phase One and Leaf backs.
         "CR3", "IIQ", "MOS"},
    };
    static const QStringList kNone;
    // Any box outside 0 to 7 gets the shared empty list rather than an out-of-range read.
    return box >= 0 && box < 8 ? kGroups[box] : kNone;
}

namespace {

QString fixed(double value, int decimals) {
    // QString::number always writes a dot; it is swapped for the locale's separator, so 3.25
    // becomes "3,25" where a comma is used.
    QString s = QString::number(value, 'f', decimals);
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

}  // namespace

QString FormatFileSize(qint64 b) {
    // Thresholds use whole GiB and MiB, and the decimals shrink as the number grows: 12.5 GiB has
    // g 12 and shows one decimal; 3407872 bytes has g 0 and m 3 and shows 3.25 with two.
    const qint64 g = b / (qint64{1} << 30);
    const qint64 m = b / (qint64{1} << 20);
    const double gib = static_cast<double>(b) / static_cast<double>(qint64{1} << 30);
    const double mib = static_cast<double>(b) / static_cast<double>(qint64{1} << 20);
    const QString space = QStringLiteral(" ");
    if (g >= 100)
        return QString::number(g) + space + text::tr(text::kGB);
    if (g >= 10)
        return fixed(gib, 1) + space + text::tr(text::kGB);
    if (g >= 1)
        return fixed(gib, 2) + space + text::tr(text::kGB);
    if (m >= 100)
        return fixed(mib, 0) + space + text::tr(text::kMB);
    if (m >= 10)
        return fixed(mib, 1) + space + text::tr(text::kMB);
    if (m >= 1)
        return fixed(mib, 2) + space + text::tr(text::kMB);
    // Up to 1024 bytes the count is shown as bytes with no space; above that and below 1 MiB it is
    // rounded to whole KiB.
    if (b <= 1024)
        return QString::number(b) + text::tr(text::kB);
    return fixed(static_cast<double>(b) / 1024.0, 0) + space + text::tr(text::kKB);
}

}  // namespace quorvel

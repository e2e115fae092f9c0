// Filtering and sorting of the results: the filter caption, the sort of the display table and the
// results page's sort and filter controls.
#include "app/search/sorting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "app/resources/texts.h"
#include "app/shell/main_form.h"
#include "app/shell/program_log.h"
#include "app/shell/widgets.h"

namespace quorvel {

// An empty table returns at once, leaving column 5 and FileOrder as they were.
void SortFileTable(Catalogue& c, int column, bool numeric, bool ascending) {
    const int n = c.FileTable.size();
    if (n == 0)
        return;
    for (int r = 0; r < n; ++r)
        c.FileTable[r][5] = QString::number(r);
    // Padding makes text order match numeric order: sizes "5", "120" and "37" become "005", "120"
    // and "037", which collate as 5 < 37 < 120. rightJustified never truncates, so the longest
    // value sets the width.
    if (numeric) {
        qsizetype width = 0;
        for (const FileRow& row : c.FileTable)
            width = std::max(width, row[column].size());
        for (FileRow& row : c.FileTable)
            row[column] = row[column].rightJustified(width, QLatin1Char('0'));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode is off: once padded, numbers compare correctly character by character, and
    // digits in text columns compare as characters too.
    collator.setNumericMode(false);
    // The copy keeps each row readable by its original index while FileTable is overwritten below.
    QVector<FileRow> rows = c.FileTable;
    // Sort keys once: a collation key per row is far cheaper than comparing texts each time.
    QVector<std::pair<QCollatorSortKey, int>> keys;
    keys.reserve(n);
    for (int r = 0; r < n; ++r)
        keys.append({collator.sortKey(rows[r][column]), r});
    // stable_sort keeps rows with equal keys in their original order, and the stored index leads
    // back to the row in the copy.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    // Descending fills from the end: keys sorted as a, b, c give a table c, b, a. Equal keys
    // therefore come out in reverse original order.
    for (int j = 0; j < n; ++j)
        c.FileTable[ascending ? j : n - 1 - j] = rows[keys[j].second];
    c.FileOrder.resize(n);
    for (int j = 0; j < n; ++j)
        c.FileOrder[j] = c.FileTable[j][5].toInt();
}

QString FilterCaption(const QList<bool>& checked, int sizeItem, const QString& sizeItemCaption, int start,
                      int end, const QString& unitCaption) {
    static const char* const kTypes[] = {"JPG", "PNG", "BMP", "GIF", "TIFF", "PSD", "DNG", "RAW"};
    QStringList types;
    // Box i maps to kTypes[i]; states beyond the eight names are ignored.
    for (int i = 0; i < checked.size() && i < 8; ++i)
        if (checked[i])
            types << QLatin1String(kTypes[i]);
    const int k = types.size();
    QString sizeText;
    if (sizeItem == 4) {
        // Item 4 is the custom range: 10, 500 and "KB" give "10-500 KB".
        sizeText =
            QString::number(start) + QLatin1Char('-') + QString::number(end) + QLatin1Char(' ') + unitCaption;
    } else {
        sizeText = sizeItemCaption;
        const qsizetype open = sizeText.indexOf(QLatin1Char('('));
        if (open >= 0)
            sizeText = sizeText.mid(open + 1, sizeText.size() - open - 2);
    }
    // Cases in order: all eight types gives the size text, or the no-filter text when size item 0
    // is chosen. Any other size item gives the types, " ; " and the size text. No types and item 0
    // gives the no-formats text. Otherwise the types alone, e.g. "JPG,PNG".
    if (k == 8)
        return sizeItem != 0 ? sizeText : text::tr(text::kFilterNone);
    if (sizeItem != 0)
        return types.join(QLatin1Char(',')) + QStringLiteral(" ; ") + sizeText;
    if (k == 0)
        return text::tr(text::kFilterNoFormats);
    return types.join(QLatin1Char(','));
}

void TMainForm::FiltrName() {
    QList<bool> checked;
    for (QCheckBox* box : TypeCheckBoxes())
        checked << box->isChecked();
    const QString caption =
        FilterCaption(checked, ComboBoxFileSize->currentIndex(), ComboBoxFileSize->currentText(),
                      SpinEditStart->value(), SpinEditEnd->value(), ComboBoxFileSizeValue->currentText());
    LabelFiltr->setText(caption);
    // A long caption is shortened on screen; the whole of it stays one hover away.
    LabelFiltr->setToolTip(caption);
    // The reset button shows for any caption but the no-filter text, including the no-formats
    // case.
    ButtonResetFiltr->setVisible(caption != text::tr(text::kFilterNone));
}

void TMainForm::SortFileTable(int column, bool numeric) {
    // Above 50 found files the panel is raised and repainted at once; the sort below runs on this
    // thread without returning to the event loop, so a queued update would not appear until it
    // ended.
    PanelUpdateFilters->setVisible(catalogue.FoundTotal > 50);
    if (PanelUpdateFilters->isVisible()) {
        PanelUpdateFilters->raise();
        PanelUpdateFilters->repaint();
    }
    // The panel is hidden afterwards whether or not any file was sorted.
    if (catalogue.FileCount > 0) {
        // DirectionIndex 0 means ascending.
        quorvel::SortFileTable(catalogue, column, numeric, DirectionIndex == 0);
        if (IconsViewActive())
            ApplyOrderToThumbnails();
        else
            ApplyOrderToList();
    }
    PanelUpdateFilters->hide();
}

void TMainForm::SortingItems() {
    // Re-sorts with the checked menu item; when none of the first three is checked, column 4 is
    // used.
    if (PItem_ByName->isChecked())
        SortFileTable(1, false);
    else if (PItem_BySize->isChecked())
        SortFileTable(2, true);
    else if (PItem_ByFormat->isChecked())
        SortFileTable(3, false);
    else
        SortFileTable(4, false);
}

void TMainForm::PItem_ByNameClick() {
    SelectMenuChoice(PopupMenuSort, PItem_ByName, LabelSort);
    FilesSort = 1;
    // Repainting before the sort shows the new choice on the label ahead of a possibly long sort.
    LabelSort->repaint();
    SortFileTable(1, false);
}

void TMainForm::PItem_ByFormatClick() {
    SelectMenuChoice(PopupMenuSort, PItem_ByFormat, LabelSort);
    FilesSort = 2;
    LabelSort->repaint();
    SortFileTable(3, false);
}

void TMainForm::PItem_BySizeClick() {
    SelectMenuChoice(PopupMenuSort, PItem_BySize, LabelSort);
    FilesSort = 3;
    LabelSort->repaint();
    SortFileTable(2, true);
}

void TMainForm::PItem_ByAdaptiveClick() {
    SelectMenuChoice(PopupMenuSort, PItem_ByAdaptive, LabelSort);
    FilesSort = 3;
    LabelSort->repaint();
    SortFileTable(4, false);
}

void TMainForm::ButtonDirectionClick() {
    // The direction is flipped first so that the re-sort uses it.
    SetDirection(DirectionIndex == 0 ? 1 : 0);
    SortingItems();
}

void TMainForm::LabelSortClick() {
    // x is the label's left edge within the form and y a fixed 167 form pixels, mapped to screen
    // coordinates for the menu.
    PopupMenuSort->popup(mapToGlobal(QPoint(LabelSort->mapTo(this, QPoint(0, 0)).x(), 167)));
}

void TMainForm::ButtonResetFiltrClick() {
    for (QCheckBox* box : TypeCheckBoxes())
        box->setChecked(true);
    ComboBoxFileSize->setCurrentIndex(0);
    // Called directly so ComboBoxFileSizeChange runs even when the index was already 0, where
    // setCurrentIndex emits no change signal.
    ComboBoxFileSizeChange();
    // The search on the selected disk is run again with every type checked and size item 0.
    RunSearch(SelectedDisk, true);
}

}  // namespace quorvel

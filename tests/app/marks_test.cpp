// The user's marks in all three views of the results page: ticked with the mouse or the space bar,
// counted at once, kept across view changes and a new filter, and obeyed by the restore.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/resources/texts.h"
#include "app/shell/browser_slides.h"
#include "app/shell/platform_dialogs.h"
#include "app_test_support.h"
#include "system_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;
using quorvel::test::unpack;

namespace {

const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);

enum View { kList, kTable, kIcons };

void showView(TMainForm& form, View view) {
    if (view == kList)
        form.PItem_ListClick();
    else if (view == kTable)
        form.PItem_TableClick();
    else
        form.PItem_IconsClick();
}

// The catalogue entry shown in display row `row`.
Restoring& entryOfRow(TMainForm& form, int row) {
    return form.catalogue.FileItems[form.catalogue.FileTable[row][0].toInt()];
}

// A mouse click on the check box of a list item, where the style draws it.
void clickCheckBox(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

void pressSpace(QTreeWidget* list, int row) {
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(row));
    QTest::keyClick(list, Qt::Key_Space);
}

// A click inside the check square of thumbnail `cell`.
void clickOverlay(TMainForm& form, int cell) {
    BrowserSlidesView* grid = form.BrowserSlides;
    const int w = grid->ImageWidth(cell), h = grid->ImageHeight(cell);
    const int m = std::max(w, h);
    int l = m + (170 - m) / 3 - 2 * 5 - 40;
    if (h < 135)
        l += (135 - h) / 2;
    const QPoint inCell(l + 10, 135 - 50);
    const QPoint at =
        QPoint(grid->ImageX(cell), grid->ImageY(cell)) + inCell - QPoint(grid->ViewX(), grid->ViewY());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// Ticks or unticks row `row` the way a user of that view does: the mouse on the check box or the
// space bar in the lists, the check square on a thumbnail.
void toggleRow(TMainForm& form, View view, int row, bool useSpace) {
    if (view == kIcons)
        clickOverlay(form, row);
    else if (useSpace)
        pressSpace(form.ListViewFiles, row);
    else
        clickCheckBox(form.ListViewFiles, row);
}

void chooseFromPopup(TMainForm& form, const char16_t* caption) {
    auto* popup = form.ListViewFiles->findChild<QMenu*>(QStringLiteral("PopupMenuSelectAll"));
    QVERIFY(popup);
    for (QAction* a : popup->actions())
        if (a->text() == text::tr(caption))
            a->trigger();
}

QString counter(int found, int chosen) {
    return chosen > 0 ? text::tr(text::kFoundChecked).arg(found).arg(chosen)
                      : text::tr(text::kFound).arg(found);
}

// What the visible view shows as marked, row by row.
QList<bool> shownMarks(TMainForm& form) {
    QList<bool> marks;
    for (int row = 0; row < form.ListViewFiles->topLevelItemCount(); ++row)
        marks << (form.ListViewFiles->topLevelItem(row)->checkState(0) == Qt::Checked);
    return marks;
}

QList<bool> catalogueMarks(TMainForm& form) {
    QList<bool> marks;
    for (int row = 0; row < form.catalogue.FileTable.size(); ++row)
        marks << entryOfRow(form, row).Restore;
    return marks;
}

}  // namespace

class MarksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void marksInEveryView_data();
    void marksInEveryView();
    void selectAllInEveryView_data();
    void selectAllInEveryView();
    void marksSurviveFiltersThatHideFiles();
    void tableRowsKeepTheirStateThroughSorting();

private:
    std::unique_ptr<TMainForm> searched();
    QTemporaryDir dir_;
    QString fat32_;
};

void MarksTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    fat32_ = unpack(dir_.path(), kFixtures + QStringLiteral("/fat/fat32.img.xz"));
}

std::unique_ptr<TMainForm> MarksTest::searched() {
    auto form = std::make_unique<TMainForm>();
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form->OpenDiskImage(fat32_))
        qFatal("image not opened");
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    const QList<QCheckBox*> boxes = form->TypeCheckBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(i <= 1);  // JPG and PNG: four files on this card
    form->ComboBoxFileSize->setCurrentIndex(0);
    form->RadioButtonFastScan->setChecked(true);
    form->ShowPage(kPageOptions);
    form->ButtonNextClick();
    if (form->PageControlMain->currentIndex() != kPageResults || form->catalogue.FileCount < 4)
        qFatal("the search did not reach the results page with files");
    return form;
}

void MarksTest::marksInEveryView_data() {
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("useSpace");
    QTest::newRow("list, mouse") << int(kList) << false;
    QTest::newRow("list, space bar") << int(kList) << true;
    QTest::newRow("table, mouse") << int(kTable) << false;
    QTest::newRow("table, space bar") << int(kTable) << true;
    QTest::newRow("thumbnails, mouse") << int(kIcons) << false;
}

void MarksTest::marksInEveryView() {
    QFETCH(int, view);
    QFETCH(bool, useSpace);
    ScriptedAnswers script;
    auto form = searched();
    const int n = form->catalogue.FileCount;
    showView(*form, View(view));
    chooseFromPopup(*form, text::kUnselectAll);
    QCOMPARE(form->LabelSearchResult->text(), counter(n, 0));

    // Three ticks, one untick: the counter follows each at once.
    const QList<int> rows = {0, 2, 3};
    for (int i = 0; i < rows.size(); ++i) {
        toggleRow(*form, View(view), rows[i], useSpace);
        QVERIFY2(entryOfRow(*form, rows[i]).Restore, qPrintable(QStringLiteral("row %1").arg(rows[i])));
        QCOMPARE(form->LabelSearchResult->text(), counter(n, i + 1));
    }
    toggleRow(*form, View(view), 2, useSpace);
    QVERIFY(!entryOfRow(*form, 2).Restore);
    QCOMPARE(form->LabelSearchResult->text(), counter(n, 2));
    const QList<bool> expected = catalogueMarks(*form);
    QCOMPARE(expected.count(true), 2);

    // Every view shows the same marks afterwards.
    for (View other : {kList, kTable, kIcons}) {
        showView(*form, other);
        QCOMPARE(catalogueMarks(*form), expected);
        if (other != kIcons)
            QCOMPARE(shownMarks(*form), expected);
        QCOMPARE(form->LabelSearchResult->text(), counter(n, 2));
    }

    // A new filter that keeps every file keeps the user's marks too.
    QStringList marked;
    for (int row = 0; row < expected.size(); ++row)
        if (expected[row])
            marked << entryOfRow(*form, row).FileName;
    QVERIFY(form->RunSearch(form->SelectedDisk, true));
    QStringList stillMarked;
    for (const Restoring& e : form->catalogue.FileItems)
        if (e.Restore)
            stillMarked << e.FileName;
    marked.sort();
    stillMarked.sort();
    QCOMPARE(stillMarked, marked);

    // The restore writes exactly the marked files.
    QTemporaryDir target;
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    form->ShowPage(kPageResults);
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectPath));
    form->ButtonPath1Click();
    SetDialogHooks({});
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    QStringList written = QDir(form->RestFolder).entryList(QDir::Files);
    written.sort();
    QCOMPARE(written, marked);
}

void MarksTest::selectAllInEveryView_data() {
    QTest::addColumn<int>("view");
    QTest::newRow("list") << int(kList);
    QTest::newRow("table") << int(kTable);
    QTest::newRow("thumbnails") << int(kIcons);
}

void MarksTest::selectAllInEveryView() {
    QFETCH(int, view);
    ScriptedAnswers script;
    auto form = searched();
    const int n = form->catalogue.FileCount;
    showView(*form, View(view));
    chooseFromPopup(*form, text::kUnselectAll);
    QCOMPARE(form->catalogue.CountChecked(), 0);
    if (view != kIcons)
        QVERIFY(!shownMarks(*form).contains(true));
    chooseFromPopup(*form, text::kSelectAll);
    QCOMPARE(form->catalogue.CountChecked(), n);
    QCOMPARE(form->LabelSearchResult->text(), counter(n, n));
    if (view != kIcons)
        QVERIFY(!shownMarks(*form).contains(false));
    // With nothing marked, "ВОССТАНОВИТЬ" says so and stays; with marks it moves on.
    chooseFromPopup(*form, text::kUnselectAll);
    form->ButtonNextClick();
    QCOMPARE(script.asked.last(), text::tr(text::kNoFilesChecked));
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
}

void MarksTest::marksSurviveFiltersThatHideFiles() {
    ScriptedAnswers script;
    auto form = searched();
    showView(*form, kList);
    chooseFromPopup(*form, text::kUnselectAll);
    // One JPG marked by the user, the others left unmarked.
    int jpeg = -1;
    for (int row = 0; row < form->catalogue.FileTable.size() && jpeg < 0; ++row)
        if (entryOfRow(*form, row).FileExt.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0)
            jpeg = row;
    QVERIFY(jpeg >= 0);
    toggleRow(*form, kList, jpeg, false);
    const QString chosen = entryOfRow(*form, jpeg).FileName;

    // A filter that shows only the PNG files hides every JPG, the marked one too.
    const QList<QCheckBox*> boxes = form->TypeCheckBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(i == 1);
    QVERIFY(form->RunSearch(form->SelectedDisk, true));
    for (const Restoring& e : form->catalogue.FileItems)
        QVERIFY2(e.FileExt.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0, qPrintable(e.FileName));
    QCOMPARE(form->catalogue.CountChecked(), 0);

    // "Сбросить" shows everything again, each file with the mark the user left on it.
    form->ButtonResetFiltrClick();
    QStringList marked;
    for (const Restoring& e : form->catalogue.FileItems)
        if (e.Restore)
            marked << e.FileName;
    QCOMPARE(marked, QStringList{chosen});
    QCOMPARE(form->LabelSearchResult->text(), counter(form->catalogue.FileCount, 1));

    // And the restore writes that file alone.
    QTemporaryDir target;
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    form->ButtonNextClick();
    form->ButtonPath1Click();
    SetDialogHooks({});
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    QCOMPARE(QDir(form->RestFolder).entryList(QDir::Files), QStringList{chosen});
}

void MarksTest::tableRowsKeepTheirStateThroughSorting() {
    ScriptedAnswers script;
    auto form = searched();
    showView(*form, kTable);
    // The card's overwritten picture has a state and a tooltip; the others have neither.
    const auto check = [&form] {
        int withState = 0;
        for (int row = 0; row < form->ListViewFiles->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = form->ListViewFiles->topLevelItem(row);
            const Restoring& e = entryOfRow(*form, row);
            QCOMPARE(item->text(0), e.FileName);
            QCOMPARE(item->checkState(0) == Qt::Checked, e.Restore);
            QCOMPARE(!item->text(3).isEmpty(), IsOverwritten(e.Recoverability));
            QCOMPARE(item->toolTip(3), item->text(3));
            withState += item->text(3).isEmpty() ? 0 : 1;
        }
        QCOMPARE(withState, 1);
    };
    check();
    for (int pass = 0; pass < 2; ++pass) {
        form->PItem_BySizeClick();
        check();
        form->ButtonDirectionClick();
        check();
        form->PItem_ByNameClick();
        check();
    }
}

QTEST_MAIN(MarksTest)
#include "marks_test.moc"

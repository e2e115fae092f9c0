// The filter dialog of the results page and the re-filter runs on a searched fixture volume.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/resources/texts.h"
#include "app/shell/browser_slides.h"
#include "app/shell/filter_form.h"
#include "app_test_support.h"
#include "system_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;
using quorvel::test::unpack;

namespace {

// Comes from a build-defined macro, so the fixtures are found wherever the build tree sits.
const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);

// Only the order is removed: the names are sorted, so two searches compare equal whatever order
// they list files in, while duplicate names are kept and still count.
QStringList sortedNames(const TMainForm& form) {
    QStringList names;
    for (const Restoring& e : form.catalogue.FileItems)
        names << e.FileName;
    names.sort();
    return names;
}

// Removes the hook when a test ends, also when it fails.
struct HookGuard {
    // The hook gets the dialog the form opens and returns its result code; clearing it in the
    // destructor stops a later test from inheriting a hook that reads captured locals of a
    // finished one.
    explicit HookGuard(FilterDialogHook h) { SetFilterDialogHook(std::move(h)); }
    ~HookGuard() { SetFilterDialogHook({}); }
};

}  // namespace

// One unpacked image serves every test, but each test builds its own searched form, so no filter
// state passes from one test to the next.
class FilterDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogCopiesStatesIn();
    void dialogHeightFollowsSizeChoice();
    void dialogSpinRules();
    void applyWithoutTypesKeepsDialogOpen();
    void cancelChangesNothing();
    void refilter_data();
    void refilter();
    void refilterAdmittingNothingLeavesEmptyList();
    void resetShowsEverything();
    void longCaptionEndsInEllipsis();

private:
    // A form that searched the FAT32 fixture quickly with every type and any size.
    std::unique_ptr<TMainForm> searched();
    // Holds the unpacked FAT32 image for the whole run.
    QTemporaryDir dir_;
    QString fat32_;
    // The sorted names of an unfiltered search: the baseline each refilter row and the reset test
    // compare against.
    QStringList all_;
};

void FilterDialogTest::initTestCase() {
    // Test mode keeps the form's standard paths out of the real user's folders.
    QStandardPaths::setTestModeEnabled(true);
    fat32_ = unpack(dir_.path(), kFixtures + QStringLiteral("/fat/fat32.img.xz"));
    // Collects whatever message the form asks while searching, so no box waits for an answer;
    // later tests compare `asked` and `flagsSeen` from their own scripts.
    ScriptedAnswers script;
    auto form = searched();
    all_ = sortedNames(*form);
    // The fixture holds pictures of two types, so a type filter has something to remove.
    QVERIFY(
        all_.filter(QRegularExpression(QStringLiteral("\\.jpg$"), QRegularExpression::CaseInsensitiveOption))
            .size() >= 2);
    QVERIFY(
        all_.filter(QRegularExpression(QStringLiteral("\\.png$"), QRegularExpression::CaseInsensitiveOption))
            .size() >= 1);
}

// Every type box is checked and size item 0 is chosen, so the result list is the widest the quick
// search gives.
std::unique_ptr<TMainForm> FilterDialogTest::searched() {
    auto form = std::make_unique<TMainForm>();
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form->OpenDiskImage(fat32_))
        qFatal("image not opened");
    for (QCheckBox* box : form->TypeCheckBoxes())
        box->setChecked(true);
    form->ComboBoxFileSize->setCurrentIndex(0);
    form->RadioButtonFastScan->setChecked(true);
    form->RadioButtonFullScan->setChecked(false);
    form->ShowPage(kPageOptions);
    form->ButtonNextClick();
    if (form->PageControlMain->currentIndex() != kPageResults)
        qFatal("the search did not reach the results page");
    return form;
}

void FilterDialogTest::dialogCopiesStatesIn() {
    ScriptedAnswers script;
    auto form = searched();
    form->CheckPNG->setChecked(false);
    form->CheckRAW->setChecked(false);
    form->ComboBoxFileSize->setCurrentIndex(4);
    form->ComboBoxFileSizeValue->setCurrentIndex(0);
    // The end is set before the start; under the start-below-end rule shown in dialogSpinRules,
    // 300 fits below 700 either way, and the end is in place first.
    form->SpinEditEnd->setValue(700);
    form->SpinEditStart->setValue(300);
    QList<bool> seen;
    int size = -1, unit = -1, start = -1, end = -1;
    bool panel = false;
    // The hook only reads what the dialog received and rejects, so this checks the copy into the
    // dialog and nothing it applies.
    HookGuard guard([&](TFormFiltr& d) {
        for (QCheckBox* b : d.TypeCheckBoxes())
            seen << b->isChecked();
        size = d.ComboBoxFileSize->currentIndex();
        unit = d.ComboBoxFileSizeValue->currentIndex();
        start = d.SpinEditStart->value();
        end = d.SpinEditEnd->value();
        panel = !d.PanelFileSize->isHidden();
        return int(QDialog::Rejected);
    });
    form->LabelFiltrClick();
    // Boxes go in TypeCheckBoxes order, JPG first and RAW last (the caption order in
    // longCaptionEndsInEllipsis shows PNG at 1 and RAW at 7), so the two unchecked boxes land at
    // positions 1 and 7.
    QCOMPARE(seen, (QList<bool>{true, false, true, true, true, true, true, false}));
    QCOMPARE(size, 4);
    QCOMPARE(unit, 0);
    QCOMPARE(start, 300);
    QCOMPARE(end, 700);
    QVERIFY(panel);
    // The dialog is freed when it closes.
    QVERIFY(form->findChildren<TFormFiltr*>().isEmpty());
}

void FilterDialogTest::dialogHeightFollowsSizeChoice() {
    // A fresh dialog starts with size item 0, the panel hidden and the minimum height.
    TFormFiltr d;
    QCOMPARE(d.height(), TFormFiltr::kMinHeight);
    QVERIFY(d.PanelFileSize->isHidden());
    const int groupSmall = d.GroupBoxFileSize->height();
    d.ComboBoxFileSize->setCurrentIndex(4);
    QVERIFY(!d.PanelFileSize->isHidden());
    // Showing the range panel adds exactly its size hint plus one layout spacing to the minimum
    // height; the group box grows too.
    QCOMPARE(d.height(), TFormFiltr::kMinHeight + d.PanelFileSize->sizeHint().height() +
                             d.GroupBoxFileSize->layout()->spacing());
    QVERIFY(d.GroupBoxFileSize->height() > groupSmall);
    // Item 2 is an item that hides the panel, and the dialog and group box return to their first
    // heights.
    d.ComboBoxFileSize->setCurrentIndex(2);
    QVERIFY(d.PanelFileSize->isHidden());
    QCOMPARE(d.height(), TFormFiltr::kMinHeight);
    QCOMPARE(d.GroupBoxFileSize->height(), groupSmall);
}

// The start is kept below the end and the end above the start: with end 3 a start of 5 becomes 2,
// and with start 2 an end of 1 becomes 3.
void FilterDialogTest::dialogSpinRules() {
    TFormFiltr d;
    d.SpinEditStart->setValue(1);
    d.SpinEditEnd->setValue(3);
    d.SpinEditStart->setValue(5);  // typed while the end is 3: lowered to 2
    QCOMPARE(d.SpinEditStart->value(), 2);
    QCOMPARE(d.SpinEditEnd->value(), 3);
    d.SpinEditEnd->setValue(1);  // the end is raised above the start
    QCOMPARE(d.SpinEditEnd->value(), 3);
    QCOMPARE(d.SpinEditStart->value(), 2);
}

// An apply with no type checked must show one OK question and leave the dialog open, not accepted.
void FilterDialogTest::applyWithoutTypesKeepsDialogOpen() {
    ScriptedAnswers script;
    auto form = searched();
    const int before = form->catalogue.FileCount;
    int afterEmptyApply = -1;
    HookGuard guard([&](TFormFiltr& d) {
        for (QCheckBox* b : d.TypeCheckBoxes())
            b->setChecked(false);
        d.ButtonApply->click();
        // Read before Cancel, so it shows what Apply alone left the result as.
        afterEmptyApply = d.result();
        // The user cancels after the message: nothing is applied.
        d.ButtonCancel->click();
        return d.result();
    });
    form->LabelFiltrClick();
    QCOMPARE(script.asked, QStringList{text::tr(text::kNoFormats)});
    QCOMPARE(script.flagsSeen, QList<int>{kMbQuestionOk});
    QCOMPARE(afterEmptyApply, int(QDialog::Rejected));  // not closed with OK
    QVERIFY(form->AnyTypeChecked());
    // The form keeps its own types and its file count, because the cancelled dialog never wrote
    // back.
    QCOMPARE(form->catalogue.FileCount, before);
}

// Edits inside the dialog are not copied to the form on Cancel: JPEG stays checked, size stays 0,
// and the list, the caption and the messages stay as they were.
void FilterDialogTest::cancelChangesNothing() {
    ScriptedAnswers script;
    auto form = searched();
    const QStringList names = sortedNames(*form);
    HookGuard guard([&](TFormFiltr& d) {
        d.CheckJPEG->setChecked(false);
        d.ComboBoxFileSize->setCurrentIndex(3);
        d.ButtonCancel->click();
        return d.result();
    });
    form->LabelFiltrClick();
    QVERIFY(form->CheckJPEG->isChecked());
    QCOMPARE(form->ComboBoxFileSize->currentIndex(), 0);
    QCOMPARE(sortedNames(*form), names);
    QCOMPARE(form->LabelFiltr->text(), text::tr(text::kFilterNone));
    QVERIFY(script.asked.isEmpty());
}

void FilterDialogTest::refilter_data() {
    // The box indices to check, in TypeCheckBoxes order (0 is JPG, 1 is PNG).
    QTest::addColumn<QList<int>>("boxes");
    QTest::addColumn<int>("sizeItem");
    QTest::addColumn<QString>("extension");  // the names kept end with it; empty keeps every name
    QTest::addColumn<QString>("caption");
    QTest::newRow("JPG only") << QList<int>{0} << 0 << QStringLiteral(".jpg") << QStringLiteral("JPG");
    QTest::newRow("PNG only") << QList<int>{1} << 0 << QStringLiteral(".png") << QStringLiteral("PNG");
    // The empty extension makes the expected list the whole of all_, so every file the search
    // found must pass JPG-or-PNG at item 1, the "до 1 МБ" choice, for this row to hold.
    QTest::newRow("JPG and PNG, small")
        << QList<int>{0, 1} << 1 << QString() << QStringLiteral("JPG,PNG ; до 1 МБ");
}

void FilterDialogTest::refilter() {
    QFETCH(QList<int>, boxes);
    QFETCH(int, sizeItem);
    QFETCH(QString, extension);
    QFETCH(QString, caption);
    ScriptedAnswers script;
    auto form = searched();
    // Applying through the dialog copies its boxes and size item back to the form and rebuilds the
    // list, which the checks below read from the form side.
    HookGuard guard([&](TFormFiltr& d) {
        const QList<QCheckBox*> checks = d.TypeCheckBoxes();
        for (int i = 0; i < checks.size(); ++i)
            checks[i]->setChecked(boxes.contains(i));
        d.ComboBoxFileSize->setCurrentIndex(sizeItem);
        d.ButtonApply->click();
        return d.result();
    });
    form->LabelFiltrClick();
    QStringList expected;
    for (const QString& n : all_)
        if (extension.isEmpty() || n.endsWith(extension, Qt::CaseInsensitive))
            expected << n;
    QCOMPARE(sortedNames(*form), expected);
    // The table and the item list must shrink together; a count kept from before the filter would
    // differ here.
    QCOMPARE(form->catalogue.FileTable.size(), expected.size());
    // At least one of the two views, slides or list, must hold an entry.
    QCOMPARE(form->BrowserSlides->ImageCount() + form->ListViewFiles->topLevelItemCount() > 0, true);
    QCOMPARE(form->LabelFiltr->text(), caption);
    QVERIFY(!form->ButtonResetFiltr->isHidden());
    QCOMPARE(form->ComboBoxFileSize->currentIndex(), sizeItem);
    const QList<QCheckBox*> checks = form->TypeCheckBoxes();
    for (int i = 0; i < checks.size(); ++i)
        QCOMPARE(checks[i]->isChecked(), boxes.contains(i));
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
    QVERIFY(form->ButtonNext->isEnabled());
    QVERIFY(script.asked.isEmpty());
}

void FilterDialogTest::refilterAdmittingNothingLeavesEmptyList() {
    ScriptedAnswers script;
    auto form = searched();
    QVERIFY(form->catalogue.FileCount > 0);
    QVERIFY(form->ButtonNext->isEnabled());
    // Custom range, unit item 2, which the caption below shows as ГБ; the end is set before the
    // start, as in dialogCopiesStatesIn.
    HookGuard guard([&](TFormFiltr& d) {
        d.ComboBoxFileSize->setCurrentIndex(4);
        d.ComboBoxFileSizeValue->setCurrentIndex(2);
        d.SpinEditEnd->setValue(1024);
        d.SpinEditStart->setValue(1000);  // 1000 to 1024 GB: nothing on a card this size
        d.ButtonApply->click();
        return d.result();
    });
    form->LabelFiltrClick();
    QCOMPARE(form->catalogue.FileCount, 0);
    QVERIFY(form->catalogue.FileItems.isEmpty());
    QCOMPARE(form->BrowserSlides->ImageCount(), 0);
    QCOMPARE(form->ListViewFiles->topLevelItemCount(), 0);
    QCOMPARE(form->LabelSearchResult->text(), QStringLiteral("Найдено файлов: 0"));
    // With no file left, Next is disabled while the page stays on results, and the custom size
    // panel stays shown on the form.
    QVERIFY(!form->ButtonNext->isEnabled());
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
    QCOMPARE(form->LabelFiltr->text(), QStringLiteral("1000-1024 ГБ"));
    QVERIFY(!form->PanelFileSize->isHidden());
    QVERIFY(script.asked.isEmpty());
}

// PNG only with a custom size narrows the list; the reset button must then bring back the
// unfiltered state in full.
void FilterDialogTest::resetShowsEverything() {
    ScriptedAnswers script;
    auto form = searched();
    HookGuard guard([&](TFormFiltr& d) {
        for (QCheckBox* b : d.TypeCheckBoxes())
            b->setChecked(false);
        d.CheckPNG->setChecked(true);
        d.ComboBoxFileSize->setCurrentIndex(4);
        d.ButtonApply->click();
        return d.result();
    });
    form->LabelFiltrClick();
    QVERIFY(form->catalogue.FileCount < all_.size());
    QVERIFY(!form->ButtonResetFiltr->isHidden());
    // A real mouse click, not a direct call, so the button's signal connection is exercised too.
    QTest::mouseClick(form->ButtonResetFiltr, Qt::LeftButton);
    QCOMPARE(sortedNames(*form), all_);
    for (QCheckBox* b : form->TypeCheckBoxes())
        QVERIFY(b->isChecked());
    QCOMPARE(form->ComboBoxFileSize->currentIndex(), 0);
    QVERIFY(form->PanelFileSize->isHidden());
    QCOMPARE(form->LabelFiltr->text(), text::tr(text::kFilterNone));
    QVERIFY(form->ButtonResetFiltr->isHidden());
    QVERIFY(form->ButtonNext->isEnabled());
    // Every file is chosen again except those whose clusters another file has taken.
    int usable = 0;
    for (const Restoring& e : form->catalogue.FileItems)
        usable += e.Recoverability == 3 ? 0 : 1;
    QVERIFY(usable > 0);
    // For example, eight files found with one whose recoverability is 3 gives "Найдено файлов: 8,
    // выбрано: 7".
    QCOMPARE(form->LabelSearchResult->text(),
             QStringLiteral("Найдено файлов: %1, выбрано: %2").arg(all_.size()).arg(usable));
}

// Seven types and a custom size make a caption wider than the bar: on screen it ends in "…" inside the
// bar, never cut off mid-word unseen, and the whole caption stays in text() and the hover text.
void FilterDialogTest::longCaptionEndsInEllipsis() {
    ScriptedAnswers script;
    auto form = searched();
    // The form must be on screen so the label has real geometry and font metrics to elide against.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    HookGuard guard([&](TFormFiltr& d) {
        const QList<QCheckBox*> checks = d.TypeCheckBoxes();
        for (int i = 0; i < checks.size(); ++i)
            checks[i]->setChecked(i != 0);
        d.ComboBoxFileSize->setCurrentIndex(4);
        d.ButtonApply->click();
        return d.result();
    });
    form->LabelFiltrClick();
    QApplication::processEvents();
    auto* label = qobject_cast<ElidingClickLabel*>(form->LabelFiltr);
    QVERIFY(label);
    const QString caption = label->text();
    QVERIFY2(caption.startsWith(QStringLiteral("PNG,BMP,GIF,TIFF,PSD,DNG,RAW")), qPrintable(caption));
    QCOMPARE(label->toolTip(), caption);
    // The full caption is wider than the label's contents, so eliding has to happen.
    QVERIFY(label->fontMetrics().horizontalAdvance(caption) > label->contentsRect().width());
    const QString shown = label->shownText();
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // The shown text is the caption's own beginning with one ellipsis character after it.
    QVERIFY(caption.startsWith(shown.chopped(1)));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    // The label itself must also stay inside its parent, not just its text inside the label.
    QVERIFY(label->geometry().right() <= label->parentWidget()->contentsRect().right());
}

QTEST_MAIN(FilterDialogTest)
#include "filter_dialog_test.moc"

// The wizard's navigation: next and back with their checks and questions, the bottom bar per page, the
// step indicator, the close rules, the options page and the choice of the restore destination.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/resources/texts.h"
#include "app/shell/platform_dialogs.h"
#include "tests/app/app_test_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;
using quorvel::test::ScriptedForm;

namespace {

QString T(const char16_t* s) {
    return text::tr(s);
}

// Puts the form straight onto a page, bypassing the next/back checks, and also sets the export
// sub-page (0 unless given). UpdateWizardButtons runs last so the bottom bar is worked out from
// both indices. Every test uses this to reach its starting state.
void goTo(ScriptedForm& form, int page, int exportPage = 0) {
    form.ShowPage(page);
    form.PageControlFTPDVD->setCurrentIndex(exportPage);
    form.UpdateWizardButtons();
}

}  // namespace

// Each slot ending in _data feeds the test of the same name one row at a time. The other slots are
// single scenarios, each built on a fresh ScriptedForm.
class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void navigation_data();
    void navigation();
    void bottomBar_data();
    void bottomBar();
    void emptyCellsLeaveTheNextButton();
    void stepIndicator_data();
    void stepIndicator();
    void closeRules_data();
    void closeRules();
    void ntfsForcesQuickSearchAndBackReturnsToDrives();
    void finalPageNewSearchAndNextSearchResetsDrives();
    void typeBoxesAreRequired();
    void sizeChoicePanel_data();
    void sizeChoicePanel();
    void spinEditRules_data();
    void spinEditRules();
    void enteringOptionsResetsBounds();
    void folderDestinationRestoresIntoDatedFolder();
    void exportDestinationReusesRestoredFiles();
    void unwritableFolderKeepsTheDestinationPage();
    void modePanelsAreExclusive();
    void freeSpaceBoxFollowsFileSystemAndMode_data();
    void freeSpaceBoxFollowsFileSystemAndMode();
    void freeSpaceChoiceStaysWithItsVolume();
};

// Each row gives a start page, the volume kind, and whether the temp folder is on the chosen
// drive. It also gives whether the type boxes are checked, how many files are marked for restore,
// and whether the search finishes at once. Then come the scripted answers, next or back, and the
// expected page, questions and bottom bar. The row names map kinds 1 FAT16, 2 FAT32, 3 exFAT, 4
// FAT, 5 NTFS and 0 other, and pages 0 welcome through 9 final.
void WizardTest::navigation_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("tempOnDrive");
    QTest::addColumn<bool>("typesChecked");
    QTest::addColumn<int>("marked");
    QTest::addColumn<bool>("searchResult");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("next");  // false: back
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("backVisible");
    QTest::addColumn<QString>("nextCaption");
    QTest::addColumn<bool>("nextEnabled");

    // none means no answers are scripted, yes and no script one answer each, and quiet expects no
    // question at all.
    const QList<int> none;
    const QList<int> yes{kIdYes};
    const QList<int> no{kIdNo};
    const QStringList quiet;
    // clang-format off
    QTest::newRow("welcome -> drives") << 0 << 2 << false << true << 0 << false << none << true << 1 << quiet << true << T(text::kNext) << true;
    QTest::newRow("drive FAT16 -> mode") << 1 << 1 << false << true << 0 << false << none << true << 2 << quiet << true << T(text::kNext) << true;
    QTest::newRow("drive FAT32 -> mode") << 1 << 2 << false << true << 0 << false << none << true << 2 << quiet << true << T(text::kNext) << true;
    QTest::newRow("drive exFAT -> mode") << 1 << 3 << false << true << 0 << false << none << true << 2 << quiet << true << T(text::kNext) << true;
    QTest::newRow("drive FAT -> mode") << 1 << 4 << false << true << 0 << false << none << true << 2 << quiet << true << T(text::kNext) << true;
    // NTFS skips the mode page, so the form lands on options and the next button already reads
    // Scan.
    QTest::newRow("drive NTFS -> options") << 1 << 5 << false << true << 0 << false << none << true << 3 << quiet << true << T(text::kScan) << true;
    // Kind 0 is a volume the form cannot read, so next neither moves nor asks anything.
    QTest::newRow("drive other stays") << 1 << 0 << false << true << 0 << false << none << true << 1 << quiet << true << T(text::kNext) << true;
    // The temp folder sits on E, the same letter as the chosen disk, so a question is asked;
    // answering No keeps the wizard on the drive page.
    QTest::newRow("temp drive, No stays") << 1 << 2 << true << true << 0 << false << no << true << 1 << QStringList{T(text::kTempOnDrive)} << true << T(text::kNext) << true;
    QTest::newRow("temp drive, Yes goes on") << 1 << 2 << true << true << 0 << false << yes << true << 2 << QStringList{T(text::kTempOnDrive)} << true << T(text::kNext) << true;
    QTest::newRow("mode -> options") << 2 << 2 << false << true << 0 << false << none << true << 3 << quiet << true << T(text::kScan) << true;
    QTest::newRow("options without types stays") << 3 << 2 << false << false << 0 << false << none << true << 3 << QStringList{T(text::kNoFormats)} << true << T(text::kScan) << true;
    // While the search runs, next turns into Cancel and back is hidden.
    QTest::newRow("options -> search running") << 3 << 2 << false << true << 0 << false << none << true << 4 << quiet << false << T(text::kCancel) << true;
    // searchResult set makes the search end at once, so the same click lands on results with
    // Restore.
    QTest::newRow("options -> search done") << 3 << 2 << false << true << 0 << true << none << true << 5 << quiet << true << T(text::kRestore) << true;
    QTest::newRow("cancel search, No") << 4 << 2 << false << true << 0 << false << no << true << 4 << QStringList{T(text::kCancelSearch)} << false << T(text::kCancel) << true;
    QTest::newRow("cancel search, Yes") << 4 << 2 << false << true << 0 << false << yes << true << 3 << QStringList{T(text::kCancelSearch)} << true << T(text::kScan) << true;
    QTest::newRow("results, nothing marked") << 5 << 2 << false << true << 0 << false << none << true << 5 << QStringList{T(text::kNoFilesChecked)} << true << T(text::kRestore) << true;
    // One marked file lets results move on. The destination page starts with next disabled until a
    // destination is picked.
    QTest::newRow("results -> destination") << 5 << 2 << false << true << 1 << false << none << true << 6 << quiet << true << T(text::kRestore) << false;
    QTest::newRow("cancel restore, No") << 7 << 2 << false << true << 1 << false << no << true << 7 << QStringList{T(text::kCancelRestore)} << false << T(text::kCancel) << true;
    QTest::newRow("cancel restore, Yes") << 7 << 2 << false << true << 1 << false << yes << true << 6 << QStringList{T(text::kCancelRestore)} << true << T(text::kRestore) << false;
    QTest::newRow("back: drives -> welcome") << 1 << 2 << false << true << 0 << false << none << false << 0 << quiet << false << T(text::kNext) << true;
    QTest::newRow("back: mode -> drives") << 2 << 2 << false << true << 0 << false << none << false << 1 << quiet << true << T(text::kNext) << true;
    QTest::newRow("back: options FAT -> mode") << 3 << 2 << false << true << 0 << false << none << false << 2 << quiet << true << T(text::kNext) << true;
    // Back from options mirrors the forward path: NTFS skipped the mode page, so it returns to
    // drives.
    QTest::newRow("back: options NTFS -> drives") << 3 << 5 << false << true << 0 << false << none << false << 1 << quiet << true << T(text::kNext) << true;
    QTest::newRow("back: options, unreadable -> drives") << 3 << 0 << false << true << 0 << false << none << false << 1 << quiet << true << T(text::kNext) << true;
    // Leaving results backwards asks whether to repeat the search; Yes returns to options, No
    // stays.
    QTest::newRow("back: results, Yes -> options") << 5 << 2 << false << true << 0 << false << yes << false << 3 << QStringList{T(text::kRepeatSearch)} << true << T(text::kScan) << true;
    QTest::newRow("back: results, No stays") << 5 << 2 << false << true << 0 << false << no << false << 5 << QStringList{T(text::kRepeatSearch)} << true << T(text::kRestore) << true;
    QTest::newRow("back: destination -> results") << 6 << 2 << false << true << 1 << false << none << false << 5 << quiet << true << T(text::kRestore) << true;
    // Back from the export page leads to the destination page, where next is disabled again.
    QTest::newRow("back: export -> destination") << 8 << 2 << false << true << 1 << false << none << false << 6 << quiet << true << T(text::kRestore) << false;
    // clang-format on
}

void WizardTest::navigation() {
    QFETCH(int, start);
    QFETCH(int, kind);
    QFETCH(bool, tempOnDrive);
    QFETCH(bool, typesChecked);
    QFETCH(int, marked);
    QFETCH(bool, searchResult);
    QFETCH(QList<int>, answers);
    QFETCH(bool, next);
    QFETCH(int, page);
    QFETCH(QStringList, asked);
    QFETCH(bool, backVisible);
    QFETCH(QString, nextCaption);
    QFETCH(bool, nextEnabled);

    // The answers are handed out to questions in order, and the text of each question asked is
    // recorded for the comparison below.
    ScriptedAnswers script;
    script.answers = answers;
    ScriptedForm form;
    form.kind = kind;
    form.SelectedDisk = QLatin1Char('E');
    // E matches SelectedDisk, which triggers the temp-on-drive question; C is a different letter,
    // so that question is not asked.
    form.temp = tempOnDrive ? QChar(QLatin1Char('E')) : QChar(QLatin1Char('C'));
    form.searchResult = searchResult;
    for (QCheckBox* box : form.TypeCheckBoxes())
        box->setChecked(typesChecked);
    // Each marked file is a Restoring entry with Restore set. FileCount is kept equal to the list
    // size so the results page counts them.
    for (int i = 0; i < marked; ++i) {
        Restoring r;
        r.Restore = true;
        form.catalogue.FileItems << r;
    }
    form.catalogue.FileCount = form.catalogue.FileItems.size();
    goTo(form, start);
    form.show();

    if (next)
        form.ButtonNextClick();
    else
        form.ButtonBackClick();

    QCOMPARE(form.PageControlMain->currentIndex(), page);
    QCOMPARE(script.asked, asked);
    QCOMPARE(form.ButtonBack->isVisible(), backVisible);
    QCOMPARE(form.ButtonNext->text(), nextCaption);
    QCOMPARE(form.ButtonNext->isEnabled(), nextEnabled);
    // A search is started only by next from options with at least one type checked. The row
    // without types must not start one.
    if (start == kPageOptions && next && typesChecked)
        QCOMPARE(form.searchCalls, 1);
    // The search is cancelled only when Yes took the wizard back to options. After No it keeps
    // running.
    if (start == kPageProgress)
        QCOMPARE(form.cancelSearchCalls, page == kPageOptions ? 1 : 0);
    // Likewise, the restore is cancelled only when Yes returned to the destination page.
    if (start == kPageSaving)
        QCOMPARE(form.cancelRestoreCalls, page == kPageSelectPath ? 1 : 0);
}

// The glyph column holds the index the next button carries as a property. In these rows 14 appears
// only on welcome, placed on the right, 15 on forward actions, and 17 on Cancel and Close.
void WizardTest::bottomBar_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("exportPage");
    QTest::addColumn<bool>("backVisible");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("glyph");
    QTest::addColumn<bool>("glyphRight");
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<int>("preview");  // -1 hidden, 0 shown disabled, 1 shown enabled
    QTest::addColumn<QString>("previewCaption");
    QTest::addColumn<bool>("closeEnabled");
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("0 welcome") << 0 << 0 << false << T(text::kNext) << 14 << true << true << -1 << QString() << true << QString();
    QTest::newRow("3 options") << 3 << 0 << true << T(text::kScan) << 15 << false << true << -1 << QString() << true << QString();
    QTest::newRow("4 progress") << 4 << 0 << false << T(text::kCancel) << 17 << false << true << -1 << QString() << true << QString();
    QTest::newRow("5 results") << 5 << 0 << true << T(text::kRestore) << 15 << false << true << 0 << T(text::kPreview) << true << QString();
    QTest::newRow("6 destination") << 6 << 0 << true << T(text::kRestore) << 15 << false << false << -1 << QString() << true << QString();
    QTest::newRow("7 saving") << 7 << 0 << false << T(text::kCancel) << 17 << false << true << -1 << QString() << true << QString();
    QTest::newRow("8 FTP settings") << 8 << 0 << true << T(text::kUpload) << 15 << false << true << -1 << QString() << true << T(text::kFtpTitle);
    QTest::newRow("8 FTP transfer") << 8 << 1 << false << T(text::kCancel) << 17 << false << true << -1 << QString() << true << T(text::kFtpTitle);
    QTest::newRow("8 disc settings") << 8 << 2 << true << T(text::kBurn) << 15 << false << true << -1 << QString() << true << T(text::kDiscTitle);
    // During burning both next and the window's close button are disabled.
    QTest::newRow("8 burning") << 8 << 3 << false << T(text::kCancel) << 17 << false << false << -1 << QString() << false << T(text::kDiscTitle);
    // On the final page, next reads Close and the preview button turns into an enabled New Search.
    QTest::newRow("9 final") << 9 << 0 << false << T(text::kCloseButton) << 17 << true << true << 1 << T(text::kNewSearch) << true << QString();
    // clang-format on
}

void WizardTest::bottomBar() {
    QFETCH(int, page);
    QFETCH(int, exportPage);
    QFETCH(bool, backVisible);
    QFETCH(QString, next);
    QFETCH(int, glyph);
    QFETCH(bool, glyphRight);
    QFETCH(bool, nextEnabled);
    QFETCH(int, preview);
    QFETCH(QString, previewCaption);
    QFETCH(bool, closeEnabled);
    QFETCH(QString, title);

    ScriptedForm form;
    form.show();
    // The export page makes a hidden next button visible again.
    if (page == kPageFTPDVD)
        form.ButtonNext->hide();
    goTo(form, page, exportPage);
    QCOMPARE(form.ButtonBack->isVisible(), backVisible);
    QVERIFY(form.ButtonNext->isVisible());
    QCOMPARE(form.ButtonNext->text(), next);
    QCOMPARE(form.ButtonNext->property("glyphIndex").toInt(), glyph);
    QCOMPARE(form.ButtonNext->property("glyphRight").toBool(), glyphRight);
    QCOMPARE(form.ButtonNext->isEnabled(), nextEnabled);
    // preview -1 means hidden. Otherwise the column says whether the button is enabled, and its
    // caption is checked too.
    QCOMPARE(form.ButtonPreview->isVisible(), preview >= 0);
    if (preview >= 0) {
        QCOMPARE(form.ButtonPreview->isEnabled(), preview == 1);
        QCOMPARE(form.ButtonPreview->text(), previewCaption);
    }
    QCOMPARE(form.ButtonClose->isEnabled(), closeEnabled);
    // Only export rows set a title, so only there is the FTP/disc heading compared.
    if (!title.isEmpty())
        QCOMPARE(form.LabelFTPDVDTitle->text(), title);
}

// Each of the two pages is entered once with next disabled and once with it enabled. The state
// must survive both ways, because these pages do not set it themselves.
void WizardTest::emptyCellsLeaveTheNextButton() {
    ScriptedForm form;
    form.show();
    for (int page : {kPageSelectDrive, kPageMode}) {
        form.ButtonNext->setEnabled(false);
        goTo(form, page);
        QVERIFY2(!form.ButtonNext->isEnabled(), "pages 1 and 2 leave the next button's state alone");
        form.ButtonNext->setEnabled(true);
        goTo(form, page);
        QVERIFY(form.ButtonNext->isEnabled());
    }
}

// last is 7 in every row. Options shares step 2 with mode, so NTFS, which skips mode, still shows
// options as step 2. Results is step 4, export 6 and final 7 whatever the path.
void WizardTest::stepIndicator_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("selectedPath");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("current");
    // clang-format off
    QTest::newRow("FAT, welcome") << 2 << 0 << 0 << 7 << 0;
    QTest::newRow("FAT, mode") << 2 << 0 << 2 << 7 << 2;
    QTest::newRow("FAT, options") << 2 << 0 << 3 << 7 << 2;
    QTest::newRow("FAT, results") << 2 << 1 << 5 << 7 << 4;
    QTest::newRow("FAT, folder final") << 2 << 1 << 9 << 7 << 7;
    QTest::newRow("FAT, FTP export") << 2 << 3 << 8 << 7 << 6;
    QTest::newRow("FAT, disc final") << 2 << 2 << 9 << 7 << 7;
    QTest::newRow("NTFS, drives") << 5 << 0 << 1 << 7 << 1;
    QTest::newRow("NTFS, options") << 5 << 0 << 3 << 7 << 2;
    QTest::newRow("NTFS, results") << 5 << 1 << 5 << 7 << 4;
    QTest::newRow("NTFS, disc export") << 5 << 2 << 8 << 7 << 6;
    QTest::newRow("NTFS, folder final") << 5 << 1 << 9 << 7 << 7;
    QTest::newRow("other, drives") << 0 << 0 << 1 << 7 << 1;
    QTest::newRow("other, final") << 0 << 3 << 9 << 7 << 7;
    // clang-format on
}

void WizardTest::stepIndicator() {
    QFETCH(int, kind);
    QFETCH(int, selectedPath);
    QFETCH(int, page);
    QFETCH(int, last);
    QFETCH(int, current);
    ScriptedForm form;
    form.kind = kind;
    form.SelectedPath = selectedPath;
    goTo(form, page);
    const StepIndicatorState s = form.StepIndicatorSteps();
    QCOMPARE(s.last, last);
    QCOMPARE(s.current, current);
    // The current step's circle is drawn where the indicator says.
    QImage canvas(form.PaintBoxCurrentStep->size(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    form.PaintStepIndicator(p);
    p.end();
    // The step circles are 24 px wide, side by side and centred. With last 7 there are 8 circles,
    // 192 px wide, so on a 400-px canvas x0 = 200 - 96 = 104 and step 3 starts at 176.
    const int x0 = canvas.width() / 2 - ((last + 1) * 24) / 2;
    auto accentPixels = [&canvas, x0](int step) {
        int n = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const QColor c = canvas.pixelColor(x0 + step * 24 + x, y);
                // A pixel counts as accent when it is strongly red with low green and blue. The
                // white background and neutral circles never pass this test.
                n += c.red() > 150 && c.green() < 140 && c.blue() < 100;
            }
        return n;
    };
    // More than 20 such pixels in the current cell shows the highlighted circle is drawn there,
    // not just a stray edge.
    QVERIFY2(accentPixels(current) > 20, "the current step is drawn with the highlighted circle");
    // Every other cell must have no accent pixel at all, so exactly one step is highlighted.
    for (int i = 0; i <= last; ++i)
        if (i != current)
            QCOMPARE(accentPixels(i), 0);
}

// kIdNo is scripted even for pages that ask nothing. The question column shows whether it is used,
// and an empty question means none is expected.
void WizardTest::closeRules_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("exportPage");
    QTest::addColumn<bool>("burning");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("question");
    // clang-format off
    for (int page : {0, 1, 2, 3, 5, 6, 9})
        QTest::newRow(qPrintable(QStringLiteral("page %1 closes").arg(page))) << page << 0 << false << kIdNo << true << QString();
    QTest::newRow("search, No") << 4 << 0 << false << kIdNo << false << T(text::kCancelSearch);
    QTest::newRow("search, Yes") << 4 << 0 << false << kIdYes << true << T(text::kCancelSearch);
    QTest::newRow("restore, No") << 7 << 0 << false << kIdNo << false << T(text::kCancelRestore);
    QTest::newRow("restore, Yes") << 7 << 0 << false << kIdYes << true << T(text::kCancelRestore);
    QTest::newRow("burning, No") << 8 << 3 << true << kIdNo << false << T(text::kStopBurn);
    QTest::newRow("burning, Yes") << 8 << 3 << true << kIdYes << true << T(text::kStopBurn);
    // Burning is judged by ProgressTimer running, not by the sub-page alone. With the timer
    // stopped, the burn sub-page closes without a question.
    QTest::newRow("burn page, timer off") << 8 << 3 << false << kIdNo << true << QString();
    QTest::newRow("upload, No") << 8 << 1 << false << kIdNo << false << T(text::kCancelUpload);
    QTest::newRow("upload, Yes") << 8 << 1 << false << kIdYes << true << T(text::kCancelUpload);
    QTest::newRow("FTP settings") << 8 << 0 << false << kIdNo << true << QString();
    QTest::newRow("disc settings") << 8 << 2 << false << kIdNo << true << QString();
    // clang-format on
}

void WizardTest::closeRules() {
    QFETCH(int, page);
    QFETCH(int, exportPage);
    QFETCH(bool, burning);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(QString, question);
    ScriptedAnswers script;
    script.answers = {answer};
    ScriptedForm form;
    form.show();
    goTo(form, page, exportPage);
    // Starting the progress timer is what makes this form count as burning.
    if (burning)
        form.ProgressTimer->start();
    // close() returns whether the close was accepted, which depends on the scripted answer for the
    // asking rows.
    QCOMPARE(form.close(), closes);
    QCOMPARE(script.asked, question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(form.isVisible(), !closes);
    QCOMPARE(form.cancelSearchCalls, page == kPageProgress && closes ? 1 : 0);
    QCOMPARE(form.cancelRestoreCalls, page == kPageSaving && closes ? 1 : 0);
    // Accepting a close during an upload cancels it and moves the export pages back to
    // kPageFilesFTP. A refusal leaves the transfer sub-page as it was.
    if (page == kPageFTPDVD && exportPage == kPageFTP) {
        QCOMPARE(form.cancelUploadCalls, closes ? 1 : 0);
        QCOMPARE(form.PageControlFTPDVD->currentIndex(), closes ? kPageFilesFTP : kPageFTP);
    }
}

// Full scan is picked first, yet NTFS must come out on options with the quick search forced. Back
// then skips the mode page too.
void WizardTest::ntfsForcesQuickSearchAndBackReturnsToDrives() {
    ScriptedForm form;
    form.kind = 5;
    form.RadioButtonFullScanClick();
    goTo(form, kPageSelectDrive);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QVERIFY(form.RadioButtonFastScan->isChecked());
    QVERIFY(!form.RadioButtonFullScan->isChecked());
    form.ButtonBackClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectDrive));
}

// The final page's preview button (New Search) returns to welcome. A file table is then planted to
// show that entering the drive page clears it and drops the engine session.
void WizardTest::finalPageNewSearchAndNextSearchResetsDrives() {
    ScriptedForm form;
    form.show();
    goTo(form, kPageFinal);
    form.ButtonPreviewClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageWelcome));
    form.catalogue.HasFileTable = true;
    form.catalogue.FileTable.append(FileRow{});
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectDrive));
    QVERIFY2(!form.catalogue.HasFileTable && form.catalogue.FileTable.isEmpty(),
             "entering the drive page resets the search");
    QVERIFY(form.search.SessionHandle == nullptr);
}

// With every type box cleared, next shows one question with OK only and no search starts.
void WizardTest::typeBoxesAreRequired() {
    ScriptedAnswers script;
    ScriptedForm form;
    goTo(form, kPageOptions);
    for (QCheckBox* box : form.TypeCheckBoxes())
        box->setChecked(false);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QCOMPARE(script.asked, QStringList{T(text::kNoFormats)});
    QCOMPARE(script.flagsSeen, QList<int>{kMbQuestionOk});
    QCOMPARE(form.searchCalls, 0);
    // Any single box is enough.
    form.CheckTIFF->setChecked(true);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageProgress));
    QCOMPARE(form.searchCalls, 1);
}

// Only item 4 of the size list opens the bounds panel.
void WizardTest::sizeChoicePanel_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("panel");
    for (int i = 0; i < 5; ++i)
        QTest::newRow(qPrintable(QStringLiteral("item %1").arg(i))) << i << (i == 4);
}

// The height with item 0 is the baseline. processEvents lets the layout settle before the group's
// geometry is read.
void WizardTest::sizeChoicePanel() {
    QFETCH(int, item);
    QFETCH(bool, panel);
    ScriptedForm form;
    form.show();
    goTo(form, kPageOptions);
    form.ComboBoxFileSize->setCurrentIndex(0);
    const int shortHeight = form.GroupBoxFileSize->height();
    form.ComboBoxFileSize->setCurrentIndex(item);
    QApplication::processEvents();
    QCOMPARE(form.PanelFileSize->isVisible(), panel);
    const QRect sizeList = form.ComboBoxFileSize->geometry();
    // Whatever the choice, the group box must be tall enough to hold the whole size list.
    QVERIFY(form.GroupBoxFileSize->height() >= sizeList.bottom());
    if (panel) {
        QVERIFY(form.GroupBoxFileSize->height() > shortHeight);
        QVERIFY2(form.PanelFileSize->geometry().bottom() < form.GroupBoxFileSize->height(),
                 "the group ends below the bounds panel");
    } else {
        QCOMPARE(form.GroupBoxFileSize->height(), shortHeight);
    }
}

// The rules keep start strictly below end within 0..1024. A start at or above end becomes end - 1,
// and an end at or below start becomes start + 1. At the bounds the other box is pushed instead:
// start 0 with end 0 gives end 1, and end 1024 with start 1024 gives start 1023.
void WizardTest::spinEditRules_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("changeStart");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expectStart");
    QTest::addColumn<int>("expectEnd");
    // clang-format off
    QTest::newRow("start above end is lowered") << 1 << 3 << true << 5 << 2 << 3;
    QTest::newRow("start equal to end is lowered") << 1 << 3 << true << 3 << 2 << 3;
    QTest::newRow("start below end stays") << 1 << 3 << true << 2 << 2 << 3;
    QTest::newRow("end below start is raised") << 4 << 9 << false << 2 << 4 << 5;
    QTest::newRow("end equal to start is raised") << 4 << 9 << false << 4 << 4 << 5;
    QTest::newRow("end above start stays") << 4 << 9 << false << 7 << 4 << 7;
    QTest::newRow("end 0 with start 0 is raised") << 0 << 2 << false << 0 << 0 << 1;
    QTest::newRow("start at the top is lowered") << 1 << 1024 << true << 1024 << 1023 << 1024;
    QTest::newRow("start 0 with end 0 pushes the end") << 0 << 0 << true << 0 << 0 << 1;
    QTest::newRow("end 1024 with start 1024 pushes the start") << 1024 << 1024 << false << 1024 << 1023 << 1024;
    // clang-format on
}

void WizardTest::spinEditRules() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, changeStart);
    QFETCH(int, value);
    QFETCH(int, expectStart);
    QFETCH(int, expectEnd);
    ScriptedForm form;
    {
        // The blockers keep the setup values from firing the rules. The form starts from exactly
        // the row's start and end.
        const QSignalBlocker a(form.SpinEditStart);
        const QSignalBlocker b(form.SpinEditEnd);
        form.SpinEditStart->setValue(start);
        form.SpinEditEnd->setValue(end);
    }
    if (changeStart) {
        form.SpinEditStart->setValue(value);
        // A spin box emits no change signal when set to the value it already has, so the handler
        // is called directly to apply the rule for equal values.
        if (value == start)
            form.SpinEditStartChange();
    } else {
        form.SpinEditEnd->setValue(value);
        if (value == end)
            form.SpinEditEndChange();
    }
    QCOMPARE(form.SpinEditStart->value(), expectStart);
    QCOMPARE(form.SpinEditEnd->value(), expectEnd);
}

// Bounds of 300..700 and the custom size item are set before entering options. The bounds are
// reset to 1 and 2, but the size choice stays.
void WizardTest::enteringOptionsResetsBounds() {
    ScriptedForm form;
    form.SpinEditEnd->setValue(700);
    form.SpinEditStart->setValue(300);
    form.ComboBoxFileSize->setCurrentIndex(4);
    goTo(form, kPageMode);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QCOMPARE(form.SpinEditStart->value(), 1);
    QCOMPARE(form.SpinEditEnd->value(), 2);
    QCOMPARE(form.ComboBoxFileSize->currentIndex(), 4);
}

// The folder dialog hook answers only the choose-folder title with the temporary directory.
// Restoring twice on the same day then gives the ddMMyyyy folder first and ddMMyyyy(1) next.
void WizardTest::folderDestinationRestoresIntoDatedFolder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SetDialogHooks(
        {[&](const QString& title) { return title == T(text::kChooseFolder) ? dir.path() : QString(); },
         {},
         {},
         {}});
    ScriptedForm form;
    // The fake restore reports 2 files and 1000 bytes and writes two 500-byte files into
    // RestFolder to match. This shows RestFolder exists by then.
    form.onRestore = [](ScriptedForm& f) {
        f.LastRestore = RestoreOutcome{2, 1000, 0, 0, false};
        for (const char* name : {"a.jpg", "b.jpg"}) {
            QFile file(f.RestFolder + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(500, 'x'));
        }
    };
    goTo(form, kPageSelectPath);
    form.ButtonPath1->click();
    const QString day = QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    QCOMPARE(form.RestFolder, dir.path() + QLatin1Char('/') + day + QLatin1Char('/'));
    QCOMPARE(form.restoreCalls, 1);
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageFinal));
    QCOMPARE(form.LabelResult->text(), QStringLiteral("Восстановлено 2 файла, общим размером 1000Б"));
    QCOMPARE(form.ButtonOpenFolder->text(), T(text::kOpenFolder));
    // The final page puts the step indicator on its last step.
    QCOMPARE(form.StepIndicatorSteps().current, form.StepIndicatorSteps().last);
    goTo(form, kPageSelectPath);
    form.ButtonPath1->click();
    QCOMPARE(form.RestFolder, dir.path() + QLatin1Char('/') + day + QStringLiteral("(1)/"));
    SetDialogHooks({});
}

// Choosing FTP restores into the working folder under AppFolder and then opens the export page.
// The restored file's size is shown in the FTP files label.
void WizardTest::exportDestinationReusesRestoredFiles() {
    QTemporaryDir dir;
    ScriptedForm form;
    form.AppFolder = dir.path() + QStringLiteral("/work/");
    form.onRestore = [](ScriptedForm& f) {
        f.LastRestore = RestoreOutcome{1, 2000, 0, 0, false};
        QFile file(f.RestFolder + QStringLiteral("c.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000, 'y'));
    };
    goTo(form, kPageSelectPath);
    form.ButtonPath3->click();
    QCOMPARE(form.restoreCalls, 1);
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageFTPDVD));
    QCOMPARE(form.PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
    QCOMPARE(form.ButtonOpenFolder->text(), T(text::kOpenFtp));
    QCOMPARE(form.LabelFTPFilesSize->text(), QStringLiteral("Восстановлен 1 файл, общим размером 2 КБ"));
    // Back to the destinations with the files still there: the disc path does not restore again.
    form.ButtonBackClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectPath));
    QVERIFY(!form.NeedRestoring);
    form.ButtonPath2->click();
    QCOMPARE(form.restoreCalls, 1);
    QCOMPARE(form.PageControlFTPDVD->currentIndex(), int(kPageFilesDVD));
    QCOMPARE(form.LabelFTPDVDTitle->text(), T(text::kDiscTitle));
    QVERIFY(form.ButtonPath2->isChecked() && !form.ButtonPath3->isChecked());
}

// With an empty AppFolder the working folder cannot be prepared, so the disc path shows the
// folder-create error and does not restore.
void WizardTest::unwritableFolderKeepsTheDestinationPage() {
    ScriptedAnswers script;
    ScriptedForm form;
    form.AppFolder.clear();  // no working folder: it cannot be prepared
    goTo(form, kPageSelectPath);
    form.ButtonPath2->click();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectPath));
    QCOMPARE(script.asked, QStringList{T(text::kFolderCreateError)});
    QCOMPARE(form.restoreCalls, 0);
}

// Clicking a mode's description label or anywhere inside its panel selects that mode's radio
// button and clears the other. Double-clicking a panel also moves on to options.
void WizardTest::modePanelsAreExclusive() {
    ScriptedForm form;
    form.show();
    goTo(form, kPageMode);
    QTest::mouseClick(form.LabelFastScanDesc, Qt::LeftButton);
    QVERIFY(form.RadioButtonFastScan->isChecked() && !form.RadioButtonFullScan->isChecked());
    // The point (200, 250) lies inside the panel, away from its radio button, so the panel's own
    // click handling is what gets tested.
    QTest::mouseClick(form.PanelFullScan, Qt::LeftButton, {}, QPoint(200, 250));
    QVERIFY(form.RadioButtonFullScan->isChecked() && !form.RadioButtonFastScan->isChecked());
    QTest::mouseClick(form.RadioButtonFastScan, Qt::LeftButton);
    QVERIFY(form.RadioButtonFastScan->isChecked() && !form.RadioButtonFullScan->isChecked());
    QTest::mouseDClick(form.PanelFastScan, Qt::LeftButton, {}, QPoint(200, 250));
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
}

// checked is the default the file system gives the box, and enabled also needs a full analysis.
// exFAT and no file system give no default, and quick search disables the box.
void WizardTest::freeSpaceBoxFollowsFileSystemAndMode_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    // clang-format off
    QTest::newRow("FAT16, full analysis") << 1 << true << true << true;
    QTest::newRow("FAT32, full analysis") << 2 << true << true << true;
    QTest::newRow("FAT12, full analysis") << 4 << true << true << true;
    QTest::newRow("NTFS, full analysis") << 5 << true << true << true;
    QTest::newRow("exFAT, full analysis") << 3 << true << false << false;
    QTest::newRow("no file system, full analysis") << 0 << true << false << false;
    QTest::newRow("FAT32, quick search") << 2 << false << true << false;
    QTest::newRow("no file system, quick search") << 0 << false << false << false;
    // clang-format on
}

// The box's default comes from the chosen volume's file system when the options page opens; it can
// be changed only for a full analysis of a volume whose allocation the engine reads.
void WizardTest::freeSpaceBoxFollowsFileSystemAndMode() {
    QFETCH(int, kind);
    QFETCH(bool, full);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    ScriptedForm form;
    form.show();
    form.kind = kind;
    // Clicking the mode's radio handler sets the mode before the options page is entered, as the
    // user would on the mode page.
    full ? form.RadioButtonFullScanClick() : form.RadioButtonFastScanClick();
    goTo(form, kPageOptions);
    QCOMPARE(form.CheckFreeSpace->text(), QStringLiteral("Искать только в свободном месте"));
    QVERIFY(form.CheckFreeSpace->isVisible());
    QCOMPARE(form.CheckFreeSpace->isChecked(), checked);
    QCOMPARE(form.CheckFreeSpace->isEnabled(), enabled);
    // The other mode, chosen back on the mode page, turns the box on or off and leaves its tick.
    goTo(form, kPageMode);
    full ? form.RadioButtonFastScanClick() : form.RadioButtonFullScanClick();
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QCOMPARE(form.CheckFreeSpace->isChecked(), checked);
    // After switching mode, the tick is unchanged. The box is enabled only if it was on by default
    // and the new mode is full. For example, FAT32 quick gives checked true, switching to full
    // enables it; FAT32 full switched to quick disables it.
    QCOMPARE(form.CheckFreeSpace->isEnabled(), checked && !full);
}

// Walks a FAT32 volume E through the drive, mode and options pages with a full analysis, so the
// free-space box starts ticked and enabled.
void WizardTest::freeSpaceChoiceStaysWithItsVolume() {
    ScriptedAnswers script;
    script.answers << kIdYes;  // repeat the search
    ScriptedForm form;
    form.kind = 2;
    form.SelectedDisk = QLatin1Char('E');
    goTo(form, kPageSelectDrive);
    form.ButtonNextClick();
    form.RadioButtonFullScanClick();
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QVERIFY(form.CheckFreeSpace->isChecked() && form.CheckFreeSpace->isEnabled());

    // The user's choice survives going back to the mode, and a search repeated from the results.
    form.CheckFreeSpace->setChecked(false);
    form.ButtonBackClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageMode));
    form.ButtonNextClick();
    QVERIFY(!form.CheckFreeSpace->isChecked());
    // Back from results, with the scripted Yes, repeats the search from options. The unticked box
    // must still be unticked there.
    goTo(form, kPageResults);
    form.ButtonBackClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QVERIFY(!form.CheckFreeSpace->isChecked());

    // Another volume gets the default again.
    goTo(form, kPageSelectDrive);
    // A different letter counts as another volume, so two next clicks (drive to mode to options)
    // give it the default tick again.
    form.SelectedDisk = QLatin1Char('F');
    form.ButtonNextClick();
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QVERIFY(form.CheckFreeSpace->isChecked());

    // So does the same letter once its file system cannot be read any more, and once it can again.
    goTo(form, kPageMode);
    // Same letter, but kind 0 means the file system cannot be read: the default is off and the box
    // disabled. Kind 1 then brings the default tick back.
    form.kind = 0;
    goTo(form, kPageOptions);
    QVERIFY(!form.CheckFreeSpace->isChecked() && !form.CheckFreeSpace->isEnabled());
    goTo(form, kPageMode);
    form.kind = 1;
    goTo(form, kPageOptions);
    QVERIFY(form.CheckFreeSpace->isChecked() && form.CheckFreeSpace->isEnabled());
}

// Standard-paths test mode keeps any folder lookups off the user's real locations. QApplication is
// needed because the forms are real widgets.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    WizardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wizard_test.moc"

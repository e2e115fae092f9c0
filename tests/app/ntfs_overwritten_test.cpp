// Deleted NTFS photos whose clusters live files took since are rated overwritten and shown as on FAT:
// the badge and the state word say so, they are not marked after the search, the preview estimates
// 30 %, and after "select all" and a restore the final page counts them among the files written in
// part, not among those restored whole.
// The photo whose clusters nothing took shows as an intact FAT file does.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/preview_form.h"
#include "app_test_support.h"
#include "system_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;
using quorvel::test::sha256;
using quorvel::test::unpack;

namespace {

const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);

struct Photo {
    qint64 size = 0;
    QString sha256;
    bool reused = false;  // a live file holds some of its clusters now
};

// The JPG rows of the image's manifest, by name.
QMap<QString, Photo> manifestPhotos(const QString& file) {
    QMap<QString, Photo> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no manifest %s", qPrintable(file));
    f.readLine();
    while (!f.atEnd()) {
        const QStringList cells = QString::fromUtf8(f.readLine()).trimmed().split(QLatin1Char('\t'));
        if (cells.size() >= 5 && cells[1].endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
            out.insert(cells[1], Photo{cells[2].toLongLong(), cells[3], cells[4] == QLatin1String("reused")});
    }
    return out;
}

int rowNamed(TMainForm& form, const QString& name) {
    for (int row = 0; row < form.catalogue.FileTable.size(); ++row)
        if (form.catalogue.FileTable[row][1] == name)
            return row;
    qFatal("no row %s", qPrintable(name));
    return -1;
}

const Restoring& entryOfRow(TMainForm& form, int row) {
    return form.catalogue.FileItems[form.catalogue.FileTable[row][0].toInt()];
}

}  // namespace

class NtfsOverwrittenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shownAsOverwrittenAndNotMarked();
    void previewEstimate_data();
    void previewEstimate();
    void selectAllAndRestoreCountsOnlyTheWholeOnes();

private:
    // A shown form on the image after a quick search for JPG, on the results page.
    std::unique_ptr<TMainForm> searched();
    QTemporaryDir dir_;
    QString image_;
    QString work_;
    QMap<QString, Photo> photos_;
};

void NtfsOverwrittenTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    image_ = unpack(dir_.path(), kFixtures + QStringLiteral("/ntfs/ntfs-reused.img.xz"));
    photos_ = manifestPhotos(kFixtures + QStringLiteral("/ntfs/ntfs-reused.manifest.tsv"));
    work_ = dir_.filePath(QStringLiteral("work"));
    // Two photos whose clusters were taken, one whose clusters nothing took.
    int reused = 0;
    for (const Photo& p : photos_)
        reused += p.reused ? 1 : 0;
    QCOMPARE(reused, 2);
    QCOMPARE(photos_.size(), 3);
}

std::unique_ptr<TMainForm> NtfsOverwrittenTest::searched() {
    auto form = std::make_unique<TMainForm>();
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form->OpenDiskImage(image_))
        qFatal("image not opened");
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    form->AppFolder = work_;
    const QList<QCheckBox*> boxes = form->TypeCheckBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(i == 0);  // JPG
    form->ComboBoxFileSize->setCurrentIndex(0);
    form->RadioButtonFastScan->setChecked(true);
    form->RadioButtonFullScan->setChecked(false);
    form->ShowPage(kPageOptions);
    form->ButtonNextClick();
    if (form->PageControlMain->currentIndex() != kPageResults)
        qFatal("the search did not reach the results page");
    return form;
}

void NtfsOverwrittenTest::shownAsOverwrittenAndNotMarked() {
    ScriptedAnswers script;
    auto form = searched();
    QCOMPARE(form->VolumeFsType(form->SelectedDisk), 5);
    QCOMPARE(form->catalogue.FileCount, photos_.size());
    form->PItem_TableClick();
    for (auto it = photos_.cbegin(); it != photos_.cend(); ++it) {
        const int row = rowNamed(*form, it.key());
        const Restoring& e = entryOfRow(*form, row);
        const bool reused = it.value().reused;
        QCOMPARE(int(e.Recoverability), reused ? 3 : 1);
        // Someone else's data is shown but not chosen for the user.
        QCOMPARE(e.Restore, !reused);
        QCOMPARE(form->ListViewFiles->topLevelItem(row)->checkState(0), reused ? Qt::Unchecked : Qt::Checked);
        // The thumbnail's badge and the table's state word, as on FAT; an intact file has neither.
        const RecoverabilityWords words =
            RecoverabilityText(e.Recoverability, form->catalogue.FoundByContent);
        QCOMPARE(words.badge, reused ? text::tr(text::kBadgeOverwritten) : QString());
        QCOMPARE(form->ListViewFiles->topLevelItem(row)->text(3),
                 reused ? text::tr(text::kStateOverwritten) : QString());
    }
    QCOMPARE(form->catalogue.CountChecked(), 1);
    form->PItem_ListClick();
    for (auto it = photos_.cbegin(); it != photos_.cend(); ++it) {
        const QString shown = form->ListViewFiles->topLevelItem(rowNamed(*form, it.key()))->text(0);
        QCOMPARE(shown, it.value().reused ? it.key() + QStringLiteral(" (") +
                                                text::tr(text::kStateOverwritten) + QLatin1Char(')')
                                          : it.key());
    }
}

void NtfsOverwrittenTest::previewEstimate_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("estimate");
    QTest::newRow("all of its clusters taken") << QStringLiteral("IMG_0002.JPG") << QStringLiteral("30%");
    QTest::newRow("three of its clusters taken") << QStringLiteral("IMG_0003.JPG") << QStringLiteral("30%");
    QTest::newRow("its clusters free") << QStringLiteral("IMG_0004.JPG") << QStringLiteral("95%");
}

void NtfsOverwrittenTest::previewEstimate() {
    QFETCH(QString, name);
    QFETCH(QString, estimate);
    ScriptedAnswers script;
    auto form = searched();
    const int row = rowNamed(*form, name);
    form->ListViewFiles->setCurrentItem(form->ListViewFiles->topLevelItem(row));
    form->catalogue.SetCurrentItemFromRow(row);
    TFormPreview preview(*form);
    preview.show();
    preview.ShowSelectedImage();
    QCOMPARE(preview.LabelFileName->text(), name);
    QCOMPARE(preview.LabelRecovery->text(), estimate);
    QCOMPARE(preview.CheckBoxRestore->isChecked(), estimate != QStringLiteral("30%"));
}

void NtfsOverwrittenTest::selectAllAndRestoreCountsOnlyTheWholeOnes() {
    ScriptedAnswers script;
    auto form = searched();
    form->PItem_ListClick();
    auto* popup = form->ListViewFiles->findChild<QMenu*>(QStringLiteral("PopupMenuSelectAll"));
    QVERIFY(popup);
    bool chosen = false;
    for (QAction* a : popup->actions())
        if (a->text() == text::tr(text::kSelectAll)) {
            a->trigger();
            chosen = true;
        }
    QVERIFY(chosen);
    QCOMPARE(form->catalogue.CountChecked(), photos_.size());

    QTemporaryDir target;
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectPath));
    form->ButtonPath1Click();
    SetDialogHooks({});
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    QVERIFY(script.asked.isEmpty());

    qint64 wholeBytes = 0;
    int whole = 0;
    for (auto it = photos_.cbegin(); it != photos_.cend(); ++it) {
        const QString file = form->RestFolder + it.key();
        // Every marked file is written, the overwritten ones as the engine read them.
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
        if (!it.value().reused) {
            QCOMPARE(sha256(file), it.value().sha256);
            wholeBytes += it.value().size;
            ++whole;
        }
    }
    // The overwritten photos are among those written in part, not among the whole ones.
    QCOMPARE(form->LastRestore.whole, whole);
    QCOMPARE(form->LastRestore.inPart, 2);
    QCOMPARE(form->LastRestore.notWritten, 0);
    const QStringList lines = form->LabelResult->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], RestoredSummaryText(whole, wholeBytes));
    QCOMPARE(lines[1], text::tr(text::kRestoredInPart).arg(2).arg(QStringLiteral("файла")));
    QCOMPARE(lines[2], text::tr(text::kRestoredListInLog));
    QCOMPARE(form->FilesSize, wholeBytes);
}

QTEST_MAIN(NtfsOverwrittenTest)
#include "ntfs_overwritten_test.moc"

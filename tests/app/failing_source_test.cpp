// A card that fails under the wizard: a source that cannot be read is said to be so, and a destination
// that goes away mid-restore stops the run with numbers that add up. The card is the fixture image
// served through FUSE by a server of the tests' own, which fails reads or vanishes when told to.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <thread>

#include "app/resources/texts.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/program_log.h"
#include "app/shell/system_error.h"
#include "app_test_support.h"
#include "faulty_volume.h"
#include "system_support.h"

using namespace quorvel;
using quorvel::test::FaultyVolume;
using quorvel::test::ScriptedAnswers;
using quorvel::test::unpack;

namespace {

const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);

// Only JPG, any size, the quick search; then the options page.
void chooseOptions(TMainForm& form) {
    const QList<QCheckBox*> checks = form.TypeCheckBoxes();
    for (int i = 0; i < checks.size(); ++i)
        checks[i]->setChecked(i == 0);
    form.ComboBoxFileSize->setCurrentIndex(0);
    form.RadioButtonFastScan->setChecked(true);
    form.RadioButtonFullScan->setChecked(false);
    form.ShowPage(kPageOptions);
}

}  // namespace

class FailingSourceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unreadableSourceIsSaidSo_data();
    void unreadableSourceIsSaidSo();
    void destinationRemovedMidRestoreStops();

private:
    QTemporaryDir dir_;
    QString image_;
    std::unique_ptr<FaultyVolume> card_;
};

void FailingSourceTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("HOME", QFile::encodeName(dir_.path()));
    QStandardPaths::setTestModeEnabled(true);
    image_ = unpack(dir_.path(), kFixtures + QStringLiteral("/fat/fat32.img.xz"));
}

void FailingSourceTest::init() {
    QUORVEL_REQUIRE_ROOT("a FUSE mount needs root here (CI runs this test as root)");
    if (!quorvel::test::fuseAvailable()) {
        if (quorvel::test::rootExpected())
            QFAIL("CI must be able to serve a FUSE file (fuse3, python3-pyfuse3)");
        QSKIP("no FUSE here");
    }
    card_ = std::make_unique<FaultyVolume>();
    QVERIFY(card_->start(image_, dir_.filePath(QStringLiteral("card"))));
}

void FailingSourceTest::cleanup() {
    SetDialogHooks({});
    card_.reset();
}

void FailingSourceTest::unreadableSourceIsSaidSo_data() {
    QTest::addColumn<bool>("pulled");
    QTest::addColumn<int>("error");
    QTest::newRow("every read fails") << false << EIO;
    QTest::newRow("the card is pulled out") << true << ENODEV;
}

void FailingSourceTest::unreadableSourceIsSaidSo() {
    QFETCH(bool, pulled);
    QFETCH(int, error);
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    QVERIFY(form.OpenDiskImage(card_->path()));
    chooseOptions(form);
    pulled ? card_->vanish() : card_->die();

    form.ButtonNextClick();
    // Not "nothing found": the source could not be read, with the reason in the user's words.
    QCOMPARE(script.asked,
             QStringList{text::tr(text::kSourceUnreadable).arg(card_->path(), SystemErrorText(error))});
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
    QVERIFY(!form.ButtonBack->isHidden());

    // Back leads out of the options page to the drives, listed afresh.
    form.ButtonBackClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectDrive));
}

void FailingSourceTest::destinationRemovedMidRestoreStops() {
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    QVERIFY(form.OpenDiskImage(card_->path()));
    chooseOptions(form);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageResults));
    form.catalogue.CheckAllFiles(true);
    const int marked = form.catalogue.CountChecked();
    QVERIFY(marked >= 3);

    // Each read of the card now takes a while, so the folder can be taken away after the first file is
    // written and before the last one is.
    card_->slowDown();
    QTemporaryDir target;
    std::atomic<bool> done{false};
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        while (!done.load()) {
            for (const QFileInfo& day :
                 QDir(target.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QFileInfoList files = QDir(day.filePath()).entryInfoList(QDir::Files);
                if (!files.isEmpty() && files.first().size() > 0) {
                    removed.store(QDir(day.filePath()).removeRecursively());
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectPath));
    form.ButtonPath1Click();
    done.store(true);
    remover.join();
    QVERIFY(removed.load());

    // Told once, in words of ours, and the run stopped at the first file that could not go there.
    QCOMPARE(script.asked, QStringList{text::tr(text::kRestoreDestinationGone).arg(SystemErrorText(ENOENT))});
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageFinal));
    const RestoreOutcome& outcome = form.LastRestore;
    QVERIFY(outcome.stopped);
    QVERIFY2(outcome.whole >= 1, "the files written before the folder went are counted");
    QVERIFY2(outcome.notWritten >= 1, "the run stopped before the last file");
    QCOMPARE(outcome.whole + outcome.inPart + outcome.notWritten, marked);
    QCOMPARE(form.LabelFinalTitle->text(), text::tr(text::kFinalTitleStopped));
    QCOMPARE(form.LabelResult->text(), RestoreOutcomeText(outcome));
    QVERIFY(form.LabelResult->text().contains(
        text::tr(text::kRestoredNotWritten).arg(outcome.notWritten).arg(FilesNoun(outcome.notWritten))));
}

QTEST_MAIN(FailingSourceTest)
#include "failing_source_test.moc"

// The disc export: real recordings onto libburn's "stdio:" pseudo-drive (an .iso file), read back
// with xorriso, and the settings page's lists and checks against a scripted burner whose medium and
// speeds each case chooses.
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "app/export/disc_burner.h"
#include "app/export/recorder_guard.h"
#include "app/resources/texts.h"
#include "app/search/catalogue.h"
#include "tests/app/app_test_support.h"
#include "tests/app/system_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;
using Files = QMap<QString, QByteArray>;

namespace {

// Shortens text::tr for building the texts the cases expect.
QString T(const char16_t* s) {
    return text::tr(s);
}

// Opens the native user-scope store the form reads its settings from; each call returns a new
// object. Values set here before open() are what the disc page starts with.
QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velnor Software"),
                     QStringLiteral("Quorvel"));
}

// Fills `size` bytes from a generator seeded with `seed`, using the low byte of each number, so
// each seed gives the same content on every run.
QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>(random.generate() & 0xFF);
    return data;
}

// Writes the whole buffer, and checks that the number of bytes written equals its size.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A burner whose device, medium and speeds the test sets; it records what it is asked.
class ScriptedBurner : public DiscBurner {
public:
    // Returned by DeviceCount; 0 leaves the form without any recorder.
    int devices = 1;
    // Returned by TotalBlocks; the form's DiscSize is expected to be this times 2048 bytes.
    qint64 blocks = 0;
    bool writable = true;
    bool burner = true;
    // Returned by DiscCode.
    int code = 5;  // DVD-R
    // Returned by MaxWriteSpeed; 0 is the value until a case sets one.
    int maxSpeed = 0;
    QList<int> supported;  // speeds the device adopts, nearest wins
    bool burnStarts = true;
    // Each (read, write) pair SetDeviceSpeed was asked for, in order.
    QList<QPair<int, int>> speedsSet;
    // One "folder|path" text per InsertFile call; ClearAll empties it.
    QStringList inserted;
    // Counts Burn calls, so a case can tell whether a write was started.
    int burns = 0;

    // Does nothing, so no real device is opened.
    void InitializeDeviceAccess(const QString&, const std::function<bool(const QString&)>&) override {}
    int DeviceCount() const override { return devices; }
    DiscDevice Device(int index) const override {
        return {QStringLiteral("/dev/sr%1").arg(index), QStringLiteral("/dev/sr%1 DVD-RW").arg(index),
                QStringLiteral("/media")};
    }
    bool SelectDevice(int) override { return true; }
    qint64 TotalBlocks() override { return blocks; }
    bool Writable() override { return writable; }
    bool DeviceIsBurner() override { return burner; }
    int DiscCode() override { return code; }
    int MaxWriteSpeed() override { return maxSpeed; }
    // The adopted speed is the supported speed nearest to the request; on a tie the earlier one in
    // the list wins. With an empty list the requested speed is adopted as it is. For example, with
    // {5540, 11080, 22160} a request of 1385 is adopted as 5540.
    void SetDeviceSpeed(int read, int write) override {
        speedsSet << qMakePair(read, write);
        adopted_ = write;
        int best = -1;
        for (int s : supported)
            if (best < 0 || std::abs(s - write) < std::abs(best - write))
                best = s;
        if (best > 0)
            adopted_ = best;
    }
    int WriteSpeed() override { return adopted_; }
    // Stores the label in its recorded form, so VolumeIdentifier shows what the form handed over,
    // after conversion.
    void SetVolumeIdentifier(const QString& label) override { volume_ = RecordedVolumeIdentifier(label); }
    QString VolumeIdentifier() const override { return volume_; }
    void SetFinalizeDisc(bool) override {}
    void ClearAll() override { inserted.clear(); }
    bool CreateDirectory(const QString&) override { return true; }
    bool InsertFile(const QString& folder, const QString& path) override {
        inserted << folder + QLatin1Char('|') + path;
        return true;
    }
    bool Prepare() override { return true; }
    // Counts the call and reports whether the burn started, as the case chose.
    bool Burn() override {
        ++burns;
        return burnStarts;
    }
    qint64 ImageSize() const override { return 0; }
    qint64 BlocksWritten() const override { return 0; }
    QString ErrorText() const override { return QStringLiteral("scripted"); }

private:
    int adopted_ = 0;
    QString volume_;
};

// The main window without searchable devices: only the disc pages are driven.
class DiscForm : public TMainForm {
public:
    // A device filter that rejects every device, so no volume is found to search.
    DiscForm() {
        volumes.setDeviceFilter([](const std::string&) { return false; });
    }
    // Returns 2 for every drive letter, whatever the letter.
    int VolumeFsType(QChar) override { return 2; }
    QChar TempDriveLetter() override { return {}; }
};

// The expected text of one speed item, built by the same function the page uses.
QString speedItem(int multiple, int speed) {
    return DiscSpeedItemText(multiple, speed);
}

// Gathers every item text of a combo box, in order.
QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

}  // namespace

class DiscBurnTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void recordedVolumeIdentifier_data();
    void recordedVolumeIdentifier();
    void burnOntoImageFileAndReadBack_data();
    void burnOntoImageFileAndReadBack();
    void failedWriteKeepsFilesAndCanBeRetried();
    void noRecorder();
    void mediumThatCannotBeWritten_data();
    void mediumThatCannotBeWritten();
    void freeSpaceCheck_data();
    void freeSpaceCheck();
    void speedListAndKeptSelection_data();
    void speedListAndKeptSelection();
    void labelShownAsRecordedAtOnce();
    void settingsKeepNoDefaults();
    void mountedDeviceIsNeverARecorder();
    void speedItemText_data();
    void speedItemText();
    void photosBesideTheCopiesAreNeitherBurntNorDeleted();

private:
    // The working folder with `files`, the window on the disc settings page after the scan.
    void open(const Files& files, std::shared_ptr<DiscBurner> burner = {});
    // The image's tree as xorriso reads it (Rock Ridge, or Joliet alone), extracted under `out`.
    void extract(const QString& iso, const QString& out, bool jolietOnly);

    // A fresh temporary root for each case, made in init.
    std::unique_ptr<QTemporaryDir> dir_;
    // The working folder of the restore run; it ends in a slash, so file names are appended
    // directly.
    QString work_;
    // Reset in cleanup before dir_, so the form is gone before the folders it points at are
    // removed.
    std::unique_ptr<DiscForm> form_;
};

// The settings file must lie under home, which main points at a temporary folder, so clear() never
// touches the user's real settings. Each case then starts from empty settings and a new work
// folder.
void DiscBurnTest::init() {
    QVERIFY(settings().fileName().startsWith(QDir::homePath()));
    settings().clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    work_ = dir_->path() + QStringLiteral("/work/13122026/");
    QVERIFY(QDir().mkpath(work_));
}

// Destroys the form first, then the temporary folders it used.
void DiscBurnTest::cleanup() {
    form_.reset();
    dir_.reset();
}

// Files written after BeginRun are the run's copies. The burner is replaced only when one is
// given; without one the form keeps its own recorder, which writes the image file named in the
// settings. The page is shown, its buttons are updated, and then the disc page is opened.
void DiscBurnTest::open(const Files& files, std::shared_ptr<DiscBurner> burner) {
    form_ = std::make_unique<DiscForm>();
    // The files are the working copies of a restore run, as the wizard has them made before this page.
    form_->upload.Copies.BeginRun(work_);
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(work_ + it.key(), it.value());
    if (burner)
        form_->MCDBurner = burner;
    form_->AppFolder = work_;
    form_->RestFolder = work_;
    form_->ShowPage(kPageFTPDVD);
    form_->PageControlFTPDVD->setCurrentIndex(kPageFilesDVD);
    form_->UpdateWizardButtons();
    form_->OpenDiscPage();
    // The list is there once the scan beside the window has ended.
    QTRY_VERIFY_WITH_TIMEOUT(form_->ComboBoxDrives->count() > 0 && !QApplication::overrideCursor(), 60000);
}

// The options make xorriso extract the whole tree of the image under `out`. With "-read_fs norock"
// it ignores Rock Ridge and reads the Joliet tree.
void DiscBurnTest::extract(const QString& iso, const QString& out, bool jolietOnly) {
    QStringList args;
    if (jolietOnly)
        args << QStringLiteral("-read_fs") << QStringLiteral("norock");
    args << QStringLiteral("-osirrox") << QStringLiteral("on") << QStringLiteral("-indev") << iso
         << QStringLiteral("-extract") << QStringLiteral("/") << out;
    QVERIFY2(test::run(QStringLiteral("xorriso"), args), "xorriso is needed (make test installs it)");
}

// Capitals, digits and "_" are kept, and small letters are made capital. Every other character,
// space, dot and Cyrillic alike, becomes one "_". "Фото 1" thus gives five underscores and "1".
// Longer labels are cut after 16 characters, and empty stays empty.
void DiscBurnTest::recordedVolumeIdentifier_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("recorded");
    QTest::newRow("capitals and digits stay")
        << QStringLiteral("PHOTOS_2024") << QStringLiteral("PHOTOS_2024");
    QTest::newRow("small letters capitalised") << QStringLiteral("Trip") << QStringLiteral("TRIP");
    QTest::newRow("space and dot") << QStringLiteral("a b.c") << QStringLiteral("A_B_C");
    QTest::newRow("Cyrillic") << QStringLiteral("Фото 1") << QStringLiteral("_____1");
    QTest::newRow("cut to 16") << QStringLiteral("RESTORE 13122026 and more")
                               << QStringLiteral("RESTORE_13122026");
    QTest::newRow("empty") << QString() << QString();
}

void DiscBurnTest::recordedVolumeIdentifier() {
    QFETCH(QString, label);
    QFETCH(QString, recorded);
    QCOMPARE(RecordedVolumeIdentifier(label), recorded);
}

// Empty settings give the defaults: the label "RESTORE_" plus today's date as ddMMyyyy. "Отпуск
// 2024" records as seven underscores (six letters and a space) followed by 2024. The folder name
// is kept as typed.
void DiscBurnTest::burnOntoImageFileAndReadBack_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("recordedLabel");
    const QString today = QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    QTest::newRow("today's defaults") << QString() << QString() << QStringLiteral("RESTORE_") + today;
    QTest::newRow("own label and folder")
        << QStringLiteral("Отпуск 2024") << QStringLiteral("Море, июль") << QStringLiteral("_______2024");
}

// A real burn onto an image file named in the settings. The files cover an odd size (300 KiB + 7
// bytes), a Cyrillic name with spaces, a name of 72 characters and an empty file. Each must come
// back with its name and contents in both the Rock Ridge tree and the Joliet tree.
void DiscBurnTest::burnOntoImageFileAndReadBack() {
    QFETCH(QString, label);
    QFETCH(QString, folder);
    QFETCH(QString, recordedLabel);
    const QString iso = dir_->path() + QStringLiteral("/out/photos.iso");
    QVERIFY(QDir().mkpath(dir_->path() + QStringLiteral("/out")));
    settings().setValue(QStringLiteral("DVDImageFile"), iso);
    settings().setValue(QStringLiteral("DVDVolume"), label);
    settings().setValue(QStringLiteral("DVDFolder"), folder);
    Files files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(300 * 1024 + 7, 1));
    files.insert(QStringLiteral("Снимок экрана 2.png"), randomBytes(65536, 2));
    files.insert(QStringLiteral("Очень длинное имя фотографии из отпуска на море, снятой вечером 0003.jpg"),
                 randomBytes(5000, 3));
    files.insert(QStringLiteral("empty.gif"), QByteArray());
    ScriptedAnswers script;
    open(files);

    // With an image file set, the only recorder is that file, and the page can go on at once with
    // a size and speeds.
    QCOMPARE(form_->ComboBoxDrives->currentText(), T(text::kDiscImageRecorder).arg(iso));
    QVERIFY(form_->ButtonNext->isEnabled());
    QVERIFY(form_->DiscSize > 0);
    QVERIFY(!form_->LabelFreeSize->isHidden());
    QVERIFY(form_->ComboBoxSpeeds->count() > 0);
    QCOMPARE(form_->EditVolumeCD->text(), recordedLabel);
    const QString expectedFolder = folder.isEmpty() ? TMainForm::DefaultDiscFolder() : folder;
    QCOMPARE(form_->EditFolderName->text(), expectedFolder);

    // The burn may finish before these checks run. Either no question was asked yet, or the run
    // has already reached the final page; either way Next stays disabled.
    form_->ButtonNextClick();
    QVERIFY2(script.asked.isEmpty() || form_->PageControlMain->currentIndex() == kPageFinal,
             qPrintable(script.asked.join(QLatin1Char('|'))));
    QVERIFY(form_->PageControlFTPDVD->currentIndex() == kPageBurn ||
            form_->PageControlMain->currentIndex() == kPageFinal);
    QVERIFY(!form_->ButtonNext->isEnabled());
    // The burn may take up to two minutes. The only message is the one saying the disc is done.
    QTRY_COMPARE_WITH_TIMEOUT(form_->PageControlMain->currentIndex(), int(kPageFinal), 120000);
    QCOMPARE(script.asked, QStringList{T(text::kDiscDone)});
    QCOMPARE(form_->ProgressBurn->value(), 100);
    QVERIFY(!form_->ProgressTimer->isActive());
    // After a finished burn, RestFolder names the image and CopiesKept is false.
    QCOMPARE(form_->RestFolder, iso);
    QVERIFY(!form_->upload.CopiesKept);
    // The working copies stay until the program ends.
    QCOMPARE(QDir(work_).entryList(QDir::Files).size(), files.size());

    QString pvd;
    // xorriso's volume descriptor report must show the identifier as recorded.
    QVERIFY(test::run(QStringLiteral("xorriso"), {QStringLiteral("-indev"), iso, QStringLiteral("-pvd_info")},
                      &pvd));
    QVERIFY2(pvd.contains(QStringLiteral("Volume Id    : ") + recordedLabel), qPrintable(pvd));
    // Both trees must hold only the folder at the top, and every file in it must have the same
    // digest as its working copy.
    for (const bool jolietOnly : {false, true}) {
        const QString out = dir_->path() + (jolietOnly ? QStringLiteral("/joliet") : QStringLiteral("/rr"));
        extract(iso, out, jolietOnly);
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{expectedFolder});
        const QString burnt = out + QLatin1Char('/') + expectedFolder + QLatin1Char('/');
        QCOMPARE(QDir(burnt).entryList(QDir::Files).size(), files.size());
        for (auto it = files.begin(); it != files.end(); ++it)
            QCOMPARE(test::sha256(burnt + it.key()), test::sha256(work_ + it.key()));
    }
}

// The image's folder exists while the page opens and is removed before Next. The burn then fails,
// and a second Next after the folder is back must succeed with the same files.
void DiscBurnTest::failedWriteKeepsFilesAndCanBeRetried() {
    const QString stick = dir_->path() + QStringLiteral("/stick");
    const QString iso = stick + QStringLiteral("/photos.iso");
    QVERIFY(QDir().mkpath(stick));
    settings().setValue(QStringLiteral("DVDImageFile"), iso);
    Files files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(100000, 4));
    files.insert(QStringLiteral("Фото.jpg"), randomBytes(70000, 5));
    ScriptedAnswers script;
    open(files);
    QVERIFY(form_->ButtonNext->isEnabled());

    // The place the image goes vanishes after it was chosen, as an unplugged stick does.
    QVERIFY(QDir(stick).removeRecursively());
    form_->ButtonNextClick();
    QTRY_VERIFY_WITH_TIMEOUT(!script.asked.isEmpty(), 60000);
    // The failure can show up before writing starts or during it; the message begins with one of
    // the two texts and a line break.
    QVERIFY2(script.asked.first().startsWith(T(text::kDiscBurnNotStarted) + T(text::kLineBreak)) ||
                 script.asked.first().startsWith(T(text::kDiscWriteFailed) + T(text::kLineBreak)),
             qPrintable(script.asked.first()));
    // A failed burn goes back to the files page and leaves the working copies and FilesForBurn
    // untouched, so Next can be pressed again.
    QCOMPARE(form_->PageControlMain->currentIndex(), int(kPageFTPDVD));
    QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesDVD));
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(test::readAll(work_ + it.key()), it.value());
    QCOMPARE(form_->FilesForBurn.size(), files.size());

    script.asked.clear();
    QVERIFY(QDir().mkpath(stick));
    form_->ButtonNextClick();
    QTRY_VERIFY_WITH_TIMEOUT(!script.asked.isEmpty(), 120000);
    QCOMPARE(script.asked, QStringList{T(text::kDiscDone)});
    QCOMPARE(form_->PageControlMain->currentIndex(), int(kPageFinal));
    const QString out = dir_->path() + QStringLiteral("/back");
    extract(iso, out, true);
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(test::readAll(out + QLatin1Char('/') + TMainForm::DefaultDiscFolder() + QLatin1Char('/') +
                               it.key()),
                 it.value());
}

// With no device the list holds only the text saying there is none. That item is selected, Next
// and every disc control are disabled, and no message box is shown.
void DiscBurnTest::noRecorder() {
    auto burner = std::make_shared<ScriptedBurner>();
    burner->devices = 0;
    ScriptedAnswers script;
    open({{QStringLiteral("a.jpg"), QByteArray("x")}}, burner);
    QCOMPARE(items(form_->ComboBoxDrives), QStringList{T(text::kDiscNoDevices)});
    QCOMPARE(form_->ComboBoxDrives->currentIndex(), 0);
    QVERIFY(!form_->ButtonNext->isEnabled());
    for (QWidget* w : form_->DiscControls)
        QVERIFY(!w->isEnabled());
    QVERIFY(script.asked.isEmpty());
}

// When the device cannot burn, that reason is shown even if there is no blank medium either.
void DiscBurnTest::mediumThatCannotBeWritten_data() {
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("burner");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no blank medium") << false << true << T(text::kDiscNoMedium);
    QTest::newRow("reader only") << true << false << T(text::kDiscNotBurner);
    QTest::newRow("reader, no medium") << false << false << T(text::kDiscNotBurner);
}

// The block count and speed are set so that only the medium or the device can be what stops the
// page. The speed list then holds just the reason, DiscSize is 0 and the free-size label is
// hidden.
void DiscBurnTest::mediumThatCannotBeWritten() {
    QFETCH(bool, writable);
    QFETCH(bool, burner);
    QFETCH(QString, reason);
    auto b = std::make_shared<ScriptedBurner>();
    b->blocks = 2295104;
    b->writable = writable;
    b->burner = burner;
    b->maxSpeed = 11080;
    ScriptedAnswers script;
    open({{QStringLiteral("a.jpg"), QByteArray("x")}}, b);
    QCOMPARE(items(form_->ComboBoxSpeeds), QStringList{reason});
    QCOMPARE(form_->DiscSize, qint64(0));
    QVERIFY(form_->LabelFreeSize->isHidden());
    QVERIFY(!form_->ButtonNext->isEnabled());
}

// Capacity is blocks × 2048 bytes. 2295104 blocks hold 4700372992 bytes, more than 3 GiB
// (3221225472). 1000 blocks hold exactly 2048000 bytes, so one more byte does not fit. 359847
// blocks hold 736966656 bytes.
void DiscBurnTest::freeSpaceCheck_data() {
    QTest::addColumn<qint64>("blocks");
    QTest::addColumn<qint64>("restored");
    QTest::addColumn<bool>("fits");
    const qint64 gib = qint64{1} << 30;
    QTest::newRow("3 GiB on a 4.7 GB DVD") << qint64(2295104) << 3 * gib << true;
    QTest::newRow("exactly full") << qint64(1000) << qint64(1000 * 2048) << true;
    QTest::newRow("one byte too many") << qint64(1000) << qint64(1000 * 2048 + 1) << false;
    QTest::newRow("3 GiB on a CD") << qint64(359847) << 3 * gib << false;
}

// The file's size is measured against the disc when Next is pressed. If it fits, the burn starts
// without a question and the one copy goes into the default folder. The burn page is shown, the
// progress timer runs, and the copies are kept. If not, the no-space message is shown and nothing
// is burnt.
void DiscBurnTest::freeSpaceCheck() {
    QFETCH(qint64, blocks);
    QFETCH(qint64, restored);
    QFETCH(bool, fits);
    auto b = std::make_shared<ScriptedBurner>();
    b->blocks = blocks;
    b->maxSpeed = 11080;
    ScriptedAnswers script;
    open({}, b);
    // A sparse file: its size counts, its blocks cost nothing. It is the copy a restore run made.
    form_->upload.Copies.BeginRun(work_);
    QFile big(work_ + QStringLiteral("big.jpg"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(restored));
    big.close();
    form_->upload.Copies.EndRun();

    QCOMPARE(form_->DiscSize, blocks * 2048);
    QCOMPARE(form_->LabelFreeSize->text(), T(text::kDiscFreeSize).arg(FormatFileSize(blocks * 2048)));
    QVERIFY(!form_->LabelFreeSize->isHidden());
    form_->ButtonNextClick();
    if (fits) {
        QVERIFY(script.asked.isEmpty());
        QCOMPARE(b->burns, 1);
        QCOMPARE(b->inserted, QStringList{QLatin1Char('/') + TMainForm::DefaultDiscFolder() +
                                          QStringLiteral("/|") + work_ + QStringLiteral("big.jpg")});
        QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageBurn));
        QVERIFY(form_->ProgressTimer->isActive());
        QVERIFY(form_->upload.CopiesKept);
    } else {
        QCOMPARE(script.asked, QStringList{T(text::kDiscNoSpace)});
        QCOMPARE(b->burns, 0);
        QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesDVD));
    }
}

// The second speed item is chosen, then the device changes. The same list keeps index 1, a
// two-item list still has index 1, and index 2 past its end falls back to 0.
void DiscBurnTest::speedListAndKeptSelection_data() {
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("maxAfter");
    QTest::addColumn<QList<int>>("supportedAfter");
    QTest::addColumn<int>("expectedIndex");
    const QList<int> three{5540, 11080, 22160};
    QTest::newRow("same list keeps the choice") << 1 << 22160 << three << 1;
    QTest::newRow("shorter list keeps an index that exists") << 1 << 11080 << QList<int>{5540, 11080} << 1;
    QTest::newRow("shorter list drops an index past its end") << 2 << 11080 << QList<int>{5540, 11080} << 0;
}

// With a maximum of 22160 and speeds of 5540, 11080 and 22160, 16x and 8x are adopted as
// themselves. 4x (5540) and every lower multiple down to 1x (1385) are adopted as 5540, so they
// make the single item 4x. The list starts on the fastest item.
void DiscBurnTest::speedListAndKeptSelection() {
    QFETCH(int, chosen);
    QFETCH(int, maxAfter);
    QFETCH(QList<int>, supportedAfter);
    QFETCH(int, expectedIndex);
    auto b = std::make_shared<ScriptedBurner>();
    b->blocks = 2295104;
    b->code = 5;  // DVD: 1x is 1385
    b->maxSpeed = 22160;
    b->supported = {5540, 11080, 22160};
    ScriptedAnswers script;
    open({{QStringLiteral("a.jpg"), QByteArray("x")}}, b);
    // 16x down to 1x, each as the device adopts it; multiples that end at one speed are one item.
    QCOMPARE(items(form_->ComboBoxSpeeds),
             (QStringList{speedItem(16, 22160), speedItem(8, 11080), speedItem(4, 5540)}));
    QCOMPARE(form_->ComboBoxSpeeds->currentIndex(), 0);

    form_->ComboBoxSpeeds->setCurrentIndex(chosen);
    // The device now reports different speeds, and choosing the drive again rebuilds the list from
    // them.
    b->maxSpeed = maxAfter;
    b->supported = supportedAfter;
    form_->ComboBoxDrivesChange();
    QCOMPARE(form_->ComboBoxSpeeds->count(), supportedAfter.size());
    QCOMPARE(form_->ComboBoxSpeeds->currentIndex(), expectedIndex);

    // The chosen item's multiple of 1x is what the device is told before writing.
    b->speedsSet.clear();
    form_->ButtonNextClick();
    // The multiple is the number before the "x" of the selected item. The first speed pair set
    // must be that multiple of 1385, rounded, for both reading and writing.
    const int multiple = form_->ComboBoxSpeeds->currentText().section(QLatin1Char('x'), 0, 0).toInt();
    const int speed = static_cast<int>(std::lround(multiple * 1385.0));
    QVERIFY(!b->speedsSet.isEmpty());
    QCOMPARE(b->speedsSet.first(), qMakePair(speed, speed));
}

// Text typed into the label is shown at once in its recorded form and handed to the burner. Input
// stops at 11 characters: "MY_TRIP" plus the first four digits typed.
void DiscBurnTest::labelShownAsRecordedAtOnce() {
    auto b = std::make_shared<ScriptedBurner>();
    b->blocks = 1000;
    b->maxSpeed = 1385;
    open({{QStringLiteral("a.jpg"), QByteArray("x")}}, b);
    form_->EditVolumeCD->clear();
    QTest::keyClicks(form_->EditVolumeCD, QStringLiteral("my trip"));
    QCOMPARE(form_->EditVolumeCD->text(), QStringLiteral("MY_TRIP"));
    QCOMPARE(b->VolumeIdentifier(), QStringLiteral("MY_TRIP"));
    // Typing stops at 11 characters.
    QTest::keyClicks(form_->EditVolumeCD, QStringLiteral("12345678"));
    QCOMPARE(form_->EditVolumeCD->text(), QStringLiteral("MY_TRIP1234"));
}

// A stored device index of 7 with two devices selects the last one, index 1. Leaving the page
// stores that index. It stores empty volume and folder texts while they are the defaults, and own
// texts as typed.
void DiscBurnTest::settingsKeepNoDefaults() {
    auto b = std::make_shared<ScriptedBurner>();
    b->devices = 2;
    b->blocks = 1000;
    b->maxSpeed = 1385;
    settings().setValue(QStringLiteral("DVDDevice"), 7);
    open({{QStringLiteral("a.jpg"), QByteArray("x")}}, b);
    // A stored index past the list's end is the last recorder.
    QCOMPARE(form_->ComboBoxDrives->currentIndex(), 1);
    QCOMPARE(form_->EditVolumeCD->text(), RecordedVolumeIdentifier(TMainForm::DefaultDiscVolume()));
    QCOMPARE(form_->EditFolderName->text(), TMainForm::DefaultDiscFolder());
    form_->LeaveExportPage(kPageFilesDVD);
    QCOMPARE(settings().value(QStringLiteral("DVDDevice")).toInt(), 1);
    QCOMPARE(settings().value(QStringLiteral("DVDVolume")).toString(), QString());
    QCOMPARE(settings().value(QStringLiteral("DVDFolder")).toString(), QString());
    // Leaving deletes the working copies handed to the burner and empties the list.
    QCOMPARE(form_->ComboBoxDrives->count(), 0);

    form_->PageControlFTPDVD->setCurrentIndex(kPageFilesDVD);
    form_->OpenDiscPage();
    QTRY_VERIFY(form_->ComboBoxDrives->count() > 0);
    form_->EditVolumeCD->setText(QStringLiteral("CARD_1"));
    form_->EditFolderName->setText(QStringLiteral("Лето"));
    form_->LeaveExportPage(kPageFilesDVD);
    QCOMPARE(settings().value(QStringLiteral("DVDVolume")).toString(), QStringLiteral("CARD_1"));
    QCOMPARE(settings().value(QStringLiteral("DVDFolder")).toString(), QStringLiteral("Лето"));
}

// Forbidden recorders are the device of the root file system (checked only when it is an existing
// /dev node) and a directory. An image file path inside a folder is not forbidden. The searched
// image is forbidden even given as a plain path without "stdio:".
void DiscBurnTest::mountedDeviceIsNeverARecorder() {
    // The device of the file system that holds this folder is mounted: it is never offered, nor is a
    // directory; an image file in a folder of its own is.
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    QVERIFY(mounts.open(QIODevice::ReadOnly));
    const std::string mountinfo = mounts.readAll().toStdString();
    QString rootSource;
    QVERIFY(
        test::run(QStringLiteral("findmnt"),
                  {QStringLiteral("-n"), QStringLiteral("-o"), QStringLiteral("SOURCE"), QStringLiteral("/")},
                  &rootSource));
    if (rootSource.startsWith(QLatin1String("/dev/")) && QFile::exists(rootSource))
        QVERIFY(RecorderForbidden(QStringLiteral("stdio:") + rootSource, nullptr, mountinfo));
    QVERIFY(RecorderForbidden(QStringLiteral("stdio:") + dir_->path(), nullptr, mountinfo));
    QVERIFY(!RecorderForbidden(QStringLiteral("stdio:") + dir_->path() + QStringLiteral("/x.iso"), nullptr,
                               mountinfo));
    // The searched image itself is never written over.
    const QString card = dir_->path() + QStringLiteral("/card.img");
    writeFile(card, QByteArray(4096, 0));
    platform::Volume searched;
    searched.isImage = true;
    searched.sourcePath = QFile::encodeName(card).toStdString();
    searched.path = searched.sourcePath;
    QVERIFY(RecorderForbidden(card, &searched, mountinfo));
}

// Thousands are split by U+00A0, the no-break space; speeds below a thousand have no separator.
void DiscBurnTest::speedItemText_data() {
    QTest::addColumn<int>("multiple");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("item");
    // Thousands are set apart by a no-break space, as Russian writes them, whatever the system's language.
    QTest::newRow("DVD 16x") << 16 << 22160 << QStringLiteral("16x (22\u00A0160 КБ/с)");
    QTest::newRow("DVD 1x") << 1 << 1385 << QStringLiteral("1x (1\u00A0385 КБ/с)");
    QTest::newRow("CD 4x") << 4 << 706 << QStringLiteral("4x (706 КБ/с)");
}

void DiscBurnTest::speedItemText() {
    QFETCH(int, multiple);
    QFETCH(int, speed);
    QFETCH(QString, item);
    QCOMPARE(DiscSpeedItemText(multiple, speed), item);
}

// The working folder also holds a photo the user restored there: only the restore run's copy is burnt,
// and leaving the page takes only the copy away.
void DiscBurnTest::photosBesideTheCopiesAreNeitherBurntNorDeleted() {
    writeFile(work_ + QStringLiteral("IMG_0001.JPG"), "the user's photo");
    auto b = std::make_shared<ScriptedBurner>();
    b->blocks = 1000;
    b->maxSpeed = 1385;
    ScriptedAnswers script;
    open({{QStringLiteral("IMG_0001(1).JPG"), randomBytes(3000, 6)}}, b);
    form_->ButtonNextClick();
    QVERIFY(script.asked.isEmpty());
    QCOMPARE(b->inserted, QStringList{QLatin1Char('/') + TMainForm::DefaultDiscFolder() +
                                      QStringLiteral("/|") + work_ + QStringLiteral("IMG_0001(1).JPG")});
    form_->ProgressTimer->stop();
    form_->LeaveExportPage(kPageFilesDVD);
    QCOMPARE(QDir(work_).entryList(QDir::Files), QStringList{QStringLiteral("IMG_0001.JPG")});
    QCOMPARE(test::readAll(work_ + QStringLiteral("IMG_0001.JPG")), QByteArray("the user's photo"));
}

int main(int argc, char** argv) {
    // A home of its own: ctest runs other wizard tests at the same time, sharing the settings file.
    QTemporaryDir home;
    // Set before QApplication is made and before any settings are opened, so the settings file
    // lies under the temporary home, as init checks.
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    DiscBurnTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "disc_burn_test.moc"

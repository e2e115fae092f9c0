// The search and restore runs end to end on fixture volumes opened as disk images.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/resources/texts.h"
#include "app/search/search_threads.h"
#include "app/shell/browser_slides.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/program_log.h"
#include "app_test_support.h"
#include "engine/include/norvex_ext.h"
#include "system_support.h"
#include "tests/support/fat_image_builder.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;
using quorvel::test::sha256;
using quorvel::test::unpack;

namespace {

// One manifest row reduced to what the tests check: the entry name, its expected SHA-256, and
// whether its data is intact. `intact` stays false for any state word other than "intact".
struct ManifestFile {
    QString name;
    QString sha256;
    bool intact = false;
};

// Reads a tab-separated fixture manifest and skips its header row. Column 1 becomes the name,
// column 3 the hash, and column 4 is compared with "intact". Rows with fewer than five cells are
// dropped. A missing file stops the whole test binary through qFatal, not just the current test.
QList<ManifestFile> manifest(const QString& file) {
    QList<ManifestFile> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no manifest %s", qPrintable(file));
    // The first line is the column header, so it is read and thrown away.
    f.readLine();
    while (!f.atEnd()) {
        // trimmed() removes the line ending before the split, and also any blank space at the ends
        // of the first and last cells.
        const QStringList cells = QString::fromUtf8(f.readLine()).trimmed().split(QLatin1Char('\t'));
        if (cells.size() >= 5)
            out.append({cells[1], cells[3], cells[4] == QLatin1String("intact")});
    }
    return out;
}

// Root of the fixture tree, fixed at build time by the QUORVEL_FIXTURES_DIR macro; every image and
// manifest path is built from it.
const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);

}  // namespace

// QTest runs initTestCase once, then each private slot as a test case in declaration order. A slot
// ending in _data supplies the rows for the test of the same name, which then runs once per row.
class SearchRunTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void quickSearchFat32RestoresMarkedFiles();
    void nothingFoundOnNtfs();
    void nothingFoundOnFatOffersFullAnalysis();
    void cancelledSearchLeavesEmptyCatalogue();
    void cancelledRestoreRemovesItsFiles();
    void unwritableFolderIsRefused();
    void craftedNamesStayInsideFolder();
    void quickSearchLogLines_data();
    void quickSearchLogLines();
    void deepSearchFormattedCardRestoresPictures();
    void quickSearchNtfsRestoresMarkedFiles_data();
    void quickSearchNtfsRestoresMarkedFiles();
    void overwrittenFileIsShownAsSuch();
    void quickSearchExfatListsDeletedFiles();
    void cancelledFullAnalysisOffersWhatItFound_data();
    void cancelledFullAnalysisOffersWhatItFound();
    void fullAnalysisKeepsToFreeSpaceWhenAsked_data();
    void fullAnalysisKeepsToFreeSpaceWhenAsked();

private:
    // A form on the given image with only the type boxes of `boxes` checked, on the options page.
    std::unique_ptr<TMainForm> formOn(const QString& image, QList<int> boxes, bool quick = true);
    // Holds the unpacked images for the whole run and is deleted with the test object. fat32_ and
    // ntfs_ are the paths filled in by initTestCase and shared by several tests.
    QTemporaryDir dir_;
    QString fat32_, ntfs_;
    // Restores every marked entry of a searched form into a fresh dated folder of `target`; returns
    // the folder's files by their SHA-256.
    QMap<QString, QString> restoreAll(TMainForm& form, const QString& target);
};

// Runs once before every test. Test mode moves the QStandardPaths locations into test-specific
// folders. The default locale is set before any form exists, because the tests compare against
// Russian wording.
void SearchRunTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // unpack returns the path of the decompressed image inside dir_, so later tests open a plain
    // image file.
    fat32_ = unpack(dir_.path(), kFixtures + QStringLiteral("/fat/fat32.img.xz"));
    ntfs_ = unpack(dir_.path(), kFixtures + QStringLiteral("/ntfs/ntfs.img.xz"));
}

// Builds a fresh wizard on a disk image and leaves it on the options page, ready for
// ButtonNextClick or RunSearch. Each type box is set explicitly, so only the listed indexes end up
// checked and indexes past the last box are ignored. The size filter goes to its first entry. The
// scan mode follows `quick`.
std::unique_ptr<TMainForm> SearchRunTest::formOn(const QString& image, QList<int> boxes, bool quick) {
    auto form = std::make_unique<TMainForm>();
    // The filter rejects every device name, so only the opened image can be searched, not the
    // machine's real drives.
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    // A failed open aborts the run, because no test can proceed without its volume.
    if (!form->OpenDiskImage(image))
        qFatal("image not opened");
    const QList<QCheckBox*> checks = form->TypeCheckBoxes();
    // Setting every box, not only the listed ones, clears any box that was checked by default.
    for (int i = 0; i < checks.size(); ++i)
        checks[i]->setChecked(boxes.contains(i));
    form->ComboBoxFileSize->setCurrentIndex(0);
    // Both radio buttons are set, so the mode does not depend on which one the form starts with.
    form->RadioButtonFastScan->setChecked(quick);
    form->RadioButtonFullScan->setChecked(!quick);
    form->ShowPage(kPageOptions);
    return form;
}

// A quick JPEG search on the FAT32 fixture must list exactly the manifest's pictures. Then the
// intact ones must restore byte-identical into a dated folder, and a second restore on the same
// day must get its own numbered folder.
void SearchRunTest::quickSearchFat32RestoresMarkedFiles() {
    // The script records every question the form asks while it lives, in script.asked. Each test
    // creates its own, so questions never carry over between tests.
    ScriptedAnswers script;
    auto form = formOn(fat32_, {0});
    form->ButtonNextClick();
    // Next on the options page runs the search; landing on the results page means something was
    // found.
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
    QStringList expectedNames;
    QMap<QString, ManifestFile> byName;
    // The loop takes each row by value, so changing its first letter below does not touch the
    // manifest list. Only .jpg names count, in any letter case, because only box 0 was checked.
    for (ManifestFile m : manifest(kFixtures + QStringLiteral("/fat/fat32.manifest.tsv")))
        if (m.name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)) {
            // The manifest has the engine's names: a deleted short name keeps its deletion mark, which
            // windows-1251 reads as "е"; the wizard shows "_" there (no live IMG_ file to guess from).
            if (m.name.startsWith(u'е'))
                m.name[0] = QLatin1Char('_');
            expectedNames << m.name;
            // The map is keyed by the name as the wizard shows it, so the lookups by e.FileName
            // below find the row.
            byName[m.name] = m;
        }
    QStringList names;
    for (const Restoring& e : form->catalogue.FileItems)
        names << e.FileName;
    // Both lists are sorted, because the catalogue's order need not follow the manifest's.
    names.sort();
    expectedNames.sort();
    QCOMPARE(names, expectedNames);
    // The slide browser must hold one image per catalogue file, and FileTable one row per file.
    QCOMPARE(form->BrowserSlides->ImageCount(), form->catalogue.FileCount);
    QCOMPARE(form->catalogue.FileTable.size(), form->catalogue.FileCount);

    // Keep only the files whose data is intact; the rest are unmarked.
    for (Restoring& e : form->catalogue.FileItems)
        e.Restore = byName[e.FileName].intact;
    QTemporaryDir target;
    // The first hook answers any folder request with the temporary target; the other three hooks
    // stay empty.
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    // From the results page, Next leads to the choice of restore path, not straight to the
    // restore.
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectPath));
    form->ButtonPath1Click();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    // The folder name is the two-digit day, the two-digit month and the four-digit year, with no
    // separators.
    const QString day = QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    // RestFolder ends with a slash, so each file's path below is RestFolder plus its name.
    QCOMPARE(form->RestFolder, target.path() + QLatin1Char('/') + day + QLatin1Char('/'));
    QStringList restored = QDir(form->RestFolder).entryList(QDir::Files);
    QStringList marked;
    for (const Restoring& e : form->catalogue.FileItems)
        if (e.Restore) {
            marked << e.FileName;
            // Each marked file must come back with exactly the manifest's contents.
            QCOMPARE(sha256(form->RestFolder + e.FileName), byName[e.FileName].sha256);
        }
    restored.sort();
    marked.sort();
    // The equal lists show that only marked files were written, none missing and none extra.
    QCOMPARE(restored, marked);
    // The label's wording depends on the count: the singular form only when exactly one file was
    // restored.
    QVERIFY(form->LabelResult->text().startsWith(marked.size() == 1 ? QStringLiteral("Восстановлен 1 файл")
                                                                    : QStringLiteral("Восстановлено")));

    // The same day again goes to ddmmyyyy(1).
    form->ShowPage(kPageSelectPath);
    form->ButtonPath1Click();
    // The dated name is taken, so the run appends "(1)" and writes all marked files again there.
    QCOMPARE(form->RestFolder, target.path() + QLatin1Char('/') + day + QStringLiteral("(1)/"));
    QCOMPARE(QDir(form->RestFolder).entryList(QDir::Files).size(), marked.size());
    // The hooks are cleared so later tests do not get a folder that disappears with `target`.
    SetDialogHooks({});
}

// On NTFS a search that finds nothing asks exactly one question, the plain nothing-found notice.
// The wizard stays on the options page with an empty catalogue.
void SearchRunTest::nothingFoundOnNtfs() {
    ScriptedAnswers script;
    auto form = formOn(ntfs_, {7});
    form->ButtonNextClick();
    QCOMPARE(script.asked, QStringList{text::tr(text::kNothingFound)});
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageOptions));
    QCOMPARE(form->catalogue.FileCount, 0);
}

// On FAT the same empty result offers a full analysis instead. RunSearch is called directly and
// returns false because nothing is shown.
void SearchRunTest::nothingFoundOnFatOffersFullAnalysis() {
    ScriptedAnswers script;  // answers No
    auto form = formOn(fat32_, {7});
    QVERIFY(!form->RunSearch(form->SelectedDisk, false));
    QCOMPARE(script.asked, QStringList{text::tr(text::kNothingFoundOfferFull)});
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageOptions));
    // Declining the offer leaves the quick scan selected.
    QVERIFY(form->RadioButtonFastScan->isChecked());
}

// Both scan modes are cancelled as soon as the run begins. Afterwards the catalogue, the slide
// browser and the progress gauge must be empty, and the wizard must be back on options.
void SearchRunTest::cancelledSearchLeavesEmptyCatalogue() {
    ScriptedAnswers script;
    for (bool quick : {true, false}) {
        auto form = formOn(fat32_, {0}, quick);
        form->ShowPage(kPageProgress);
        // A zero-delay timer fires only when events are processed, so the cancel arrives after
        // RunSearch has started.
        QTimer::singleShot(0, form.get(), [&] { form->CancelSearch(); });
        QVERIFY(!form->RunSearch(form->SelectedDisk, false));
        QCOMPARE(form->catalogue.FileCount, 0);
        QCOMPARE(form->BrowserSlides->ImageCount(), 0);
        QCOMPARE(form->PageControlMain->currentIndex(), int(kPageOptions));
        QCOMPARE(form->GaugeSearchFiles->value(), 0);
        // A full analysis that found something before the cancel landed offers it (answered No here);
        // nothing else is asked.
        for (const QString& question : script.asked)
            QVERIFY2(!quick && question.startsWith(
                                   text::tr(text::kShowPartialResults).section(QLatin1Char('%'), 0, 0)),
                     qPrintable(question));
        // Cleared so the next mode is judged only by its own questions.
        script.asked.clear();
    }
}

// A cancelled restore must remove the files it wrote, but not a file that already had one of the
// catalogue's names.
void SearchRunTest::cancelledRestoreRemovesItsFiles() {
    ScriptedAnswers script;
    auto form = formOn(fat32_, {0});
    QVERIFY(form->RunSearch(form->SelectedDisk, false));
    QTemporaryDir target;
    // A file that was there before the run is not the run's to remove.
    QFile before(target.filePath(form->catalogue.FileItems[0].FileName));
    QVERIFY(before.open(QIODevice::WriteOnly));
    before.close();
    // RestFolder is set directly, bypassing the path page; the trailing slash matches what the
    // wizard builds.
    form->RestFolder = target.path() + QLatin1Char('/');
    QTimer::singleShot(0, form.get(), [&] { form->CancelRestore(); });
    // RunRestore returns false when cancelled.
    QVERIFY(!form->RunRestore());
    // Only the file that was there before the run remains.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{form->catalogue.FileItems[0].FileName});
}

// A folder the test process cannot write to must be refused with the not-writable notice, and the
// wizard stays on the path page.
void SearchRunTest::unwritableFolderIsRefused() {
    ScriptedAnswers script;
    auto form = formOn(fat32_, {0});
    QVERIFY(form->RunSearch(form->SelectedDisk, false));
    form->ShowPage(kPageSelectPath);
    SetDialogHooks({[](const QString&) { return QStringLiteral("/proc"); }, {}, {}, {}});
    form->ButtonPath1Click();
    // The hooks are cleared before the checks, so a failing QCOMPARE, which returns at once, does
    // not leave them set.
    SetDialogHooks({});
    QCOMPARE(script.asked, QStringList{text::tr(text::kFolderNotWritable)});
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectPath));
}

// Entry names that carry path parts or are bare dots must be written inside the chosen folder. All
// four entries copy the first found file and differ only in name.
void SearchRunTest::craftedNamesStayInsideFolder() {
    ScriptedAnswers script;
    auto form = formOn(fat32_, {0});
    QVERIFY(form->RunSearch(form->SelectedDisk, false));
    QTemporaryDir outer;
    const QString folder = outer.path() + QStringLiteral("/in/");
    QVERIFY(QDir().mkpath(folder));
    const QStringList crafted = {QStringLiteral("../escaped.jpg"), QStringLiteral(".."),
                                 QStringLiteral("a/../../b.jpg"), QStringLiteral(".")};
    TRestoreFile items;
    for (const QString& name : crafted) {
        Restoring e = form->catalogue.FileItems[0];
        e.FileName = name;
        e.Restore = true;
        items << e;
    }
    // The restore worker is driven directly with the crafted list, without going through the
    // wizard pages.
    TThreadRestoreFiles worker(form->search, items, items.size(), folder);
    worker.start();
    // wait() returns false if the thread has not finished within 60 s.
    QVERIFY(worker.wait(60000));
    // Every crafted entry is written; none is skipped.
    QCOMPARE(worker.restoredCount, crafted.size());
    // Nothing but "in" may appear beside the folder. Hidden entries are listed too, so a dot-named
    // escape would show.
    QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("in")});
    QStringList inside = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    inside.sort();
    // Each '/' becomes '_' and a bare dot name gets a leading '_'. For example, "a/../../b.jpg"
    // becomes "a_.._.._b.jpg", ".." becomes "_.." and "." becomes "_.".
    QStringList expected = {QStringLiteral("_."), QStringLiteral("_.."), QStringLiteral(".._escaped.jpg"),
                            QStringLiteral("a_.._.._b.jpg")};
    expected.sort();
    QCOMPARE(inside, expected);
}

// The same log check runs with the detailed trace off and on.
void SearchRunTest::quickSearchLogLines_data() {
    QTest::addColumn<bool>("detailed");
    QTest::newRow("the day log") << false;
    QTest::newRow("with the detailed trace") << true;
}

// Today's log file is removed first, so only this search's lines are read.
void SearchRunTest::quickSearchLogLines() {
    QFETCH(bool, detailed);
    SetDetailedLog(detailed);
    ScriptedAnswers script;
    const QString file = LogFolder() + LogFileName(QDate::currentDate());
    QFile::remove(file);
    auto form = formOn(fat32_, {0});
    QVERIFY(form->RunSearch(form->SelectedDisk, false));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList messages;
    const QRegularExpression line(
        QStringLiteral("^.+? \\d\\d:\\d\\d:\\d\\d_:(.*) - - - - - - - - - \\d+ \\(ms\\)$"));
    // SkipEmptyParts drops the empty piece after the final newline.
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        messages << m.captured(1);
    }
    const QStringList head = {"Подготовка к сканированию",
                              "Подготовка к сканированию 2",
                              "Подготовка к сканированию 3",
                              "запускаем простой поиск",
                              "удаляем поток",
                              "создаем поток",
                              "установили приоритет",
                              "установили параметры"};
    // The first eight messages must be exactly these, in this order.
    QCOMPARE(messages.mid(0, head.size()), head);
    const QStringList tail = {"поиск завершен, добавление файлов",
                              "установили количество файлов",
                              "файлов не 0",
                              "после фильтра",
                              "ищем компонент и удаляем",
                              "создали таблицу",
                              "создали масскивы по размеру",
                              "цикл по файлам 0",
                              "получили инфо о структуре",
                              "заполнили базовые данные"};
    // If the tail's first message is missing, indexOf gives -1 and the next check fails.
    const int at = messages.indexOf(tail[0]);
    QVERIFY(at > head.size());
    // The lines of each poll and each file are the detailed trace's only.
    const int steps = detailed ? tail.size() : tail.indexOf(QStringLiteral("цикл по файлам 0"));
    QCOMPARE(messages.mid(at, steps), tail.mid(0, steps));
    // A message counts as traced if any logged line starts with it, so numbered variants such as
    // "цикл по файлам 0" also match.
    const auto traced = [&messages](const QString& line) {
        return std::any_of(messages.begin(), messages.end(),
                           [&line](const QString& m) { return m.startsWith(line); });
    };
    // Per-file lines appear exactly when the detailed trace is on.
    QCOMPARE(traced(QStringLiteral("цикл по файлам")), detailed);
    // A search quick enough may end before its first poll: only their absence is certain.
    if (!detailed)
        for (const char* line : {"спим500", "сканирование", "APM", "прогресс"})
            QVERIFY2(!traced(QString::fromUtf8(line)), line);
    // The trace is switched back off so the following tests log without it.
    SetDetailedLog(false);
    QVERIFY(messages.contains(QStringLiteral("запускаем простой поиск - готово")));
    // The search's last logged line closes the redraw of the browser items.
    QCOMPARE(messages.last(), QStringLiteral("RedrawingBrowserItems - end"));
}

// Runs Next and then the first path button with the folder dialog answering `target`. It returns
// the written files keyed by content hash. Files with identical contents share one key and keep
// the last name listed. Not reaching the path page aborts the run.
QMap<QString, QString> SearchRunTest::restoreAll(TMainForm& form, const QString& target) {
    SetDialogHooks({[&](const QString&) { return target; }, {}, {}, {}});
    form.ButtonNextClick();
    if (form.PageControlMain->currentIndex() != kPageSelectPath)
        qFatal("the restore path page was not reached");
    form.ButtonPath1Click();
    SetDialogHooks({});
    QMap<QString, QString> byHash;
    for (const QString& name : QDir(form.RestFolder).entryList(QDir::Files))
        byHash[sha256(form.RestFolder + name)] = name;
    return byHash;
}

// A full analysis of a formatted card, with every type box checked, must restore byte-identical
// each picture the manifest marks as "found". The search may also list more files than those.
void SearchRunTest::deepSearchFormattedCardRestoresPictures() {
    ScriptedAnswers script;
    const QString image = unpack(dir_.path(), kFixtures + QStringLiteral("/deep/formatted-card.img.xz"));
    // name size sha256 format contiguous expect first_cluster
    QFile f(kFixtures + QStringLiteral("/deep/formatted-card.manifest.tsv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    f.readLine();
    // Only rows with at least six cells and "found" in column 5 are kept, keyed by their hash
    // (column 2).
    QMap<QString, QString> found;  // sha256 -> name on the card before the format
    while (!f.atEnd()) {
        const QStringList cells = QString::fromUtf8(f.readLine()).trimmed().split(QLatin1Char('\t'));
        if (cells.size() >= 6 && cells[5] == QLatin1String("found"))
            found[cells[2]] = cells[0];
    }
    QVERIFY(found.size() >= 5);
    // All eight type boxes, with a full scan, since the format left no directory entries for a
    // quick search to read.
    auto form = formOn(image, {0, 1, 2, 3, 4, 5, 6, 7}, false);
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
    QVERIFY(form->catalogue.FileCount >= found.size());
    QCOMPARE(form->catalogue.CountChecked(), form->catalogue.FileCount);  // all marked by default
    QTemporaryDir target;
    const QMap<QString, QString> restored = restoreAll(*form, target.path());
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    // The map holds one entry per distinct content, so equality also means no two restored files
    // are identical.
    QCOMPARE(restored.size(), form->catalogue.FileCount);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        QVERIFY2(restored.contains(it.key()),
                 qPrintable(it.value() + QStringLiteral(" was not restored byte-identical")));
    QVERIFY(script.asked.isEmpty());
}

// The same check on three NTFS layouts of the one fixture.
void SearchRunTest::quickSearchNtfsRestoresMarkedFiles_data() {
    QTest::addColumn<QString>("image");
    QTest::newRow("4 KiB clusters") << QStringLiteral("ntfs");
    QTest::newRow("512-byte clusters") << QStringLiteral("ntfs-512");
    QTest::newRow("4 KiB sectors and records") << QStringLiteral("ntfs-4k");
}

void SearchRunTest::quickSearchNtfsRestoresMarkedFiles() {
    QFETCH(QString, image);
    ScriptedAnswers script;
    // The "ntfs" row reuses the image unpacked in initTestCase; the others are unpacked on first
    // use.
    const QString file =
        QFile::exists(dir_.filePath(image + QStringLiteral(".img")))
            ? dir_.filePath(image + QStringLiteral(".img"))
            : unpack(dir_.path(), kFixtures + QStringLiteral("/ntfs/") + image + QStringLiteral(".img.xz"));
    QMap<QString, ManifestFile> jpegs;
    for (const ManifestFile& m :
         manifest(kFixtures + QStringLiteral("/ntfs/") + image + QStringLiteral(".manifest.tsv")))
        if (m.name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
            jpegs[m.name] = m;
    // At least two pictures are needed, so one can stay unmarked and one still be restored.
    QVERIFY(jpegs.size() >= 2);
    auto form = formOn(file, {0});
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
    QStringList names;
    for (const Restoring& e : form->catalogue.FileItems)
        names << e.FileName;
    names.sort();
    // QMap keys come out ascending, so the sort only matches the sorting of `names` above.
    QStringList expected = jpegs.keys();
    expected.sort();
    QCOMPARE(names, expected);
    // Leave the first entry unmarked: only the marked ones are restored.
    form->catalogue.FileItems[0].Restore = false;
    const QString unmarked = form->catalogue.FileItems[0].FileName;
    QTemporaryDir target;
    const QMap<QString, QString> restored = restoreAll(*form, target.path());
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    // Every picture but the unmarked one is restored.
    QCOMPARE(restored.size(), jpegs.size() - 1);
    for (const ManifestFile& m : jpegs) {
        if (m.name == unmarked)
            QVERIFY(!restored.contains(m.sha256));
        else
            QCOMPARE(restored.value(m.sha256), m.name);
    }
    QVERIFY(script.asked.isEmpty());
}

// exFAT: the deleted pictures with their whole names and the live ones left out; the intact ones come
// back byte for byte, the overwritten one is shown as such and not chosen.
void SearchRunTest::quickSearchExfatListsDeletedFiles() {
    // Only pictures whose state (column 5) is not "live" are expected. Each maps to its hash
    // (column 4) and its state.
    ScriptedAnswers script;
    const QString file = unpack(dir_.path(), kFixtures + QStringLiteral("/exfat/exfat.img.xz"));
    QFile list(kFixtures + QStringLiteral("/exfat/exfat.manifest.tsv"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    list.readLine();
    QMap<QString, QStringList> deletedJpegs;  // name: sha256, state
    while (!list.atEnd()) {
        QString line = QString::fromUtf8(list.readLine());
        // Only the newline is removed, not the spaces, so empty trailing cells still count toward
        // the seven required.
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() >= 7 && cells[1].endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) &&
            cells[5] != QLatin1String("live"))
            deletedJpegs[cells[1]] = {cells[4], cells[5]};
    }
    QVERIFY(deletedJpegs.size() >= 3);
    auto form = formOn(file, {0});
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
    QStringList names;
    for (const Restoring& e : form->catalogue.FileItems) {
        names << e.FileName;
        // Entries are marked unless the manifest calls them overwritten. An unexpected name reads
        // as an empty state and so as marked, and the name comparison below fails for it.
        QCOMPARE(e.Restore, deletedJpegs.value(e.FileName).value(1) != QLatin1String("overwritten"));
    }
    names.sort();
    // The keys are already ascending, matching the sorted names.
    QCOMPARE(names, deletedJpegs.keys());
    QTemporaryDir target;
    const QMap<QString, QString> restored = restoreAll(*form, target.path());
    // Only intact pictures are checked byte for byte. The overwritten one is unmarked, so it is
    // not restored at all.
    for (auto it = deletedJpegs.cbegin(); it != deletedJpegs.cend(); ++it)
        if (it.value()[1] == QLatin1String("intact"))
            QCOMPARE(restored.value(it.value()[0]), it.key());
}

// The card's "Отпуск 2015.jpg" lost its clusters to a later file: every view says so, and it is not
// chosen for the user.
void SearchRunTest::overwrittenFileIsShownAsSuch() {
    // The overwritten photo must be left unmarked and named with its state in both the table view
    // and the list view.
    ScriptedAnswers script;
    auto form = formOn(fat32_, {0});
    QVERIFY(form->RunSearch(form->SelectedDisk, false));
    int row = -1;
    for (int r = 0; r < form->catalogue.FileTable.size(); ++r)
        if (form->catalogue.FileTable[r][1] == QStringLiteral("Отпуск 2015.jpg"))
            row = r;
    QVERIFY(row >= 0);
    // Column 0 holds the entry's index in FileItems, which need not equal the row number.
    const Restoring& overwritten = form->catalogue.FileItems[form->catalogue.FileTable[row][0].toInt()];
    QCOMPARE(int(overwritten.Recoverability), 3);
    QVERIFY(!overwritten.Restore);
    // Exactly one entry, this one, is left unchecked.
    QCOMPARE(form->catalogue.CountChecked(), form->catalogue.FileCount - 1);
    form->PItem_TableClick();
    // In the table view, column 3 carries the state and the check box mirrors Restore.
    QCOMPARE(form->ListViewFiles->topLevelItem(row)->text(3), text::tr(text::kStateOverwritten));
    QCOMPARE(form->ListViewFiles->topLevelItem(row)->checkState(0), Qt::Unchecked);
    form->PItem_ListClick();
    // In the list view the state follows the name in parentheses.
    QCOMPARE(form->ListViewFiles->topLevelItem(row)->text(0),
             QStringLiteral("Отпуск 2015.jpg (") + text::tr(text::kStateOverwritten) + QLatin1Char(')'));
    // The intact photos carry no state word.
    for (int r = 0; r < form->ListViewFiles->topLevelItemCount(); ++r)
        if (r != row)
            QCOMPARE(form->ListViewFiles->topLevelItem(r)->text(0), form->catalogue.FileTable[r][1]);
}

// Both answers to the partial-results question are tried.
void SearchRunTest::cancelledFullAnalysisOffersWhatItFound_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("show them") << int(kIdYes);
    QTest::newRow("throw them away") << int(kIdNo);
}

// A photo at the start of a large, otherwise empty card; the analysis is cancelled well after the
// photo was found and well before the end.
void SearchRunTest::cancelledFullAnalysisOffersWhatItFound() {
    QFETCH(int, answer);
    QFile photo(kFixtures + QStringLiteral("/pictures/info_camera_ii.jpg"));
    QVERIFY(photo.open(QIODevice::ReadOnly));
    const QByteArray bytes = photo.readAll();
    // 524288 sectors of 512 bytes give the 256 MiB. The photo is written at cluster 3 with no
    // directory entry, so only the full analysis can find it.
    norvex::test::FatImageBuilder card(norvex::test::FatImageBuilder::fat32(524288, 4));  // 256 MiB
    card.putBytes(card.clusterOffset(3), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const QString image = dir_.filePath(QStringLiteral("large-card.img"));
    QFile out(image);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(card.bytes().data()), static_cast<qint64>(card.bytes().size()));
    out.close();

    ScriptedAnswers script;
    // The scripted answer given to the first question.
    script.answers << answer;
    auto form = formOn(image, {0}, false);
    form->ShowPage(kPageProgress);
    QTimer poll;
    // The timer checks progress every millisecond and cancels once 5% of the card is scanned. It
    // stops itself first, so the cancel is sent only once.
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, form.get(), [&] {
        if (form->search.Progress.load() >= 0.05) {
            poll.stop();
            form->CancelSearch();
        }
    });
    poll.start();
    const bool shown = form->RunSearch(form->SelectedDisk, false);
    // The inactive timer proves the cancel fired before RunSearch returned.
    QVERIFY(!poll.isActive());
    QVERIFY(!script.asked.isEmpty());
    QVERIFY2(
        script.asked.first().startsWith(text::tr(text::kShowPartialResults).section(QLatin1Char('%'), 0, 0)),
        qPrintable(script.asked.first()));
    if (answer == kIdYes) {
        QVERIFY(shown);
        // Yes keeps the one photo found before the cancel, with its full size, and the wizard does
        // not move off the progress page.
        QCOMPARE(form->catalogue.FileCount, 1);
        QCOMPARE(form->catalogue.FileItems[0].FileSize, qint64(bytes.size()));
        QCOMPARE(form->PageControlMain->currentIndex(), int(kPageProgress));
    } else {
        QVERIFY(!shown);
        QCOMPARE(form->catalogue.FileCount, 0);
        QCOMPARE(form->BrowserSlides->ImageCount(), 0);
        QCOMPARE(form->PageControlMain->currentIndex(), int(kPageOptions));
    }
    // The 256 MiB image is removed now rather than kept until dir_ goes away.
    QFile::remove(image);
}

// The same card is analysed with the free-space box checked and unchecked.
void SearchRunTest::fullAnalysisKeepsToFreeSpaceWhenAsked_data() {
    QTest::addColumn<bool>("freeOnly");
    QTest::newRow("free space only (the default)") << true;
    QTest::newRow("the whole card") << false;
}

// A FAT32 card with a live photo (its clusters taken in the FAT) and a deleted one (its clusters free
// again): with the box checked the full analysis asks the engine for the free clusters only, and
// finds the deleted photo alone; unchecked, it finds both.
void SearchRunTest::fullAnalysisKeepsToFreeSpaceWhenAsked() {
    QFETCH(bool, freeOnly);
    auto read = [](const QString& name) {
        QFile f(kFixtures + QStringLiteral("/pictures/") + name);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("no picture %s", qPrintable(name));
        const QByteArray bytes = f.readAll();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    const std::vector<std::uint8_t> live = read(QStringLiteral("jpeg_baseline.jpg"));
    const std::vector<std::uint8_t> deleted = read(QStringLiteral("jpeg_progressive.jpg"));
    using norvex::test::FatImageBuilder;
    // File sizes are counted in 512-byte clusters here. For example, a 1300-byte photo needs (1300
    // + 511) / 512 = 3 clusters.
    FatImageBuilder card(FatImageBuilder::fat32(70000, 1));
    const std::uint32_t liveClusters = static_cast<std::uint32_t>((live.size() + 511) / 512);
    card.putBytes(card.clusterOffset(5), live);
    // Chaining the live photo's clusters marks them as taken in the FAT.
    card.setChain(5, liveClusters);
    card.putRootEntry(
        0, FatImageBuilder::shortEntry("LIVE    JPG", 0x20, 5, static_cast<std::uint32_t>(live.size())));
    // The deleted photo starts right after the live one's clusters. It gets no chain, so its
    // clusters stay free.
    const std::uint32_t deletedAt = 5 + liveClusters;
    card.putBytes(card.clusterOffset(deletedAt), deleted);
    card.putRootEntry(1, FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                             "GONE    JPG", 0x20, deletedAt, static_cast<std::uint32_t>(deleted.size()))));
    const QString image = dir_.filePath(QStringLiteral("free-space-card.img"));
    QFile out(image);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(card.bytes().data()), static_cast<qint64>(card.bytes().size()));
    out.close();

    ScriptedAnswers script;
    auto form = formOn(image, {0}, false);
    // FAT32 as the volume's boot sector says: the box is checked and may be changed.
    QVERIFY(form->CheckFreeSpace->isChecked());
    QVERIFY(form->CheckFreeSpace->isEnabled());
    // The box is set explicitly even in the checked row, so both rows take the same path through
    // the form.
    form->CheckFreeSpace->setChecked(freeOnly);
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageResults));
    // The option passed to the engine follows the box exactly.
    QCOMPARE(form->search.ScanOptions, freeOnly ? NORVEX_SCAN_FREE_SPACE : 0);
    // What the engine says it did.
    std::uint32_t notes = 0;
    std::uint64_t claimed = 0;
    std::uint64_t held = 0;
    // The engine's own notes must confirm whether it limited itself to free clusters.
    QVERIFY(NorvexGetVolumeNotes(form->search.SessionHandle, &notes, &claimed, &held));
    QCOMPARE((notes & NORVEX_VOLUME_NOTE_FREE_SPACE) != 0, freeOnly);
    QList<qint64> sizes;
    for (const Restoring& e : form->catalogue.FileItems)
        sizes << e.FileSize;
    std::sort(sizes.begin(), sizes.end());
    // The deleted photo is found in both rows; the live one only when the whole card is read.
    QList<qint64> expected{qint64(deleted.size())};
    if (!freeOnly)
        expected << qint64(live.size());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sizes, expected);
    QVERIFY(script.asked.isEmpty());
    // The form, which opened the image, is destroyed before the file is removed.
    form.reset();
    QFile::remove(image);
}

// QTEST_MAIN supplies main(), creating the application object and running every slot. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SearchRunTest)
#include "search_run_test.moc"

// What the final page says after a restore must be true of the folder: files whose data is someone
// else's, files cut short by a full destination and a destination on the searched disk itself, on the
// fixture card, a tmpfs and loop devices (root), and sizes beyond 32 bits on a crafted card.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QtEndian>

#include "app/resources/texts.h"
#include "app/shell/artwork.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/program_log.h"
#include "app_test_support.h"
#include "system_support.h"
#include "tests/support/fat_image_builder.h"

using namespace quorvel;
using norvex::test::FatImageBuilder;
using quorvel::test::Attachments;
using quorvel::test::readAll;
using quorvel::test::run;
using quorvel::test::ScriptedAnswers;
using quorvel::test::sha256;
using quorvel::test::unpack;
using quorvel::test::waitFor;

namespace {

const QString kFixtures = QStringLiteral(QUORVEL_FIXTURES_DIR);
constexpr qint64 kPage = 4096;  // tmpfs hands out whole pages

struct ManifestFile {
    QString name;  // as the wizard shows it
    qint64 size = 0;
    QString sha256;
    bool intact = false;
};

// The JPG rows of a fixture manifest, by the name the wizard gives them.
QMap<QString, ManifestFile> manifestJpegs(const QString& file) {
    QMap<QString, ManifestFile> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no manifest %s", qPrintable(file));
    f.readLine();
    while (!f.atEnd()) {
        const QStringList cells = QString::fromUtf8(f.readLine()).trimmed().split(QLatin1Char('\t'));
        if (cells.size() < 5 || !cells[1].endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
            continue;
        ManifestFile m{cells[1], cells[2].toLongLong(), cells[3], cells[4] == QLatin1String("intact")};
        // The manifest keeps a deleted short name's 0xE5 as windows-1251 "е"; the wizard shows "_".
        if (m.name.startsWith(u'е'))
            m.name[0] = QLatin1Char('_');
        out.insert(m.name, m);
    }
    return out;
}

// A whole-line pattern of a program text whose %1, %2, ... become the given groups; the rest is
// matched literally.
QRegularExpression textPattern(const char16_t* message, const QStringList& groups) {
    QString pattern = QStringLiteral("^");
    const QString text = text::tr(message);
    static const QRegularExpression marker(QStringLiteral("%(\\d)"));
    qsizetype at = 0;
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        pattern += QRegularExpression::escape(text.mid(at, m.capturedStart() - at)) +
                   groups.value(m.captured(1).toInt() - 1);
        at = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(text.mid(at)) + QLatin1Char('$');
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// The day log's messages, without the time stamps and the dashes.
QStringList dayLogMessages() {
    QFile f(LogFolder() + LogFileName(QDate::currentDate()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression line(
        QStringLiteral("^\\S+ \\d\\d:\\d\\d:\\d\\d_:(.*) - - - - - - - - - \\d+ \\(ms\\)$"));
    QStringList messages;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        if (m.hasMatch())
            messages << m.captured(1);
    }
    return messages;
}

// The names of the day log's "not restored completely" lines, each with its reason.
QMap<QString, QString> loggedFailures() {
    const QRegularExpression failed =
        textPattern(text::kLogRestoreFailed, {QStringLiteral("(.*)"), QStringLiteral("([^()]*)")});
    QMap<QString, QString> out;
    for (const QString& message : dayLogMessages()) {
        const auto m = failed.match(message);
        if (m.hasMatch())
            out.insert(m.captured(1), m.captured(2));
    }
    return out;
}

void clearDayLog() {
    QFile::remove(LogFolder() + LogFileName(QDate::currentDate()));
}

// The counts of the final page's lines after the first: files written in part and files not written
// at all; -1 for a line that is neither. The last line, when there are such files, points to the log.
struct Unfinished {
    int inPart = 0;
    int notWritten = 0;
    bool pointsToLog = false;
};
Unfinished unfinishedCounts(const QStringList& lines) {
    Unfinished u;
    const QRegularExpression inPart =
        textPattern(text::kRestoredInPart, {QStringLiteral("(\\d+)"), QStringLiteral("\\S+")});
    const QRegularExpression notWritten =
        textPattern(text::kRestoredNotWritten, {QStringLiteral("(\\d+)"), QStringLiteral("\\S+")});
    for (int i = 1; i < lines.size(); ++i) {
        if (const auto m = inPart.match(lines[i]); m.hasMatch())
            u.inPart = m.captured(1).toInt();
        else if (const auto n = notWritten.match(lines[i]); n.hasMatch())
            u.notWritten = n.captured(1).toInt();
        else if (lines[i] == text::tr(text::kRestoredListInLog) && i == lines.size() - 1)
            u.pointsToLog = true;
        else
            return {-1, -1, false};
    }
    return u;
}

// Only the type boxes of `boxes` checked, any size, the quick search; then the options page.
void chooseOptions(TMainForm& form, const QList<int>& boxes) {
    const QList<QCheckBox*> checks = form.TypeCheckBoxes();
    for (int i = 0; i < checks.size(); ++i)
        checks[i]->setChecked(boxes.contains(i));
    form.ComboBoxFileSize->setCurrentIndex(0);
    form.RadioButtonFastScan->setChecked(true);
    form.RadioButtonFullScan->setChecked(false);
    form.ShowPage(kPageOptions);
}

// A quick search for JPG on the card image `image`; whether it reached the results page.
bool searchedJpegs(TMainForm& form, const QString& image) {
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form.OpenDiskImage(image))
        return false;
    chooseOptions(form, {0});
    form.ButtonNextClick();
    return form.PageControlMain->currentIndex() == kPageResults;
}

std::vector<std::uint8_t> bytesOf(const QByteArray& a) {
    return {a.begin(), a.end()};
}

QSet<QString> allowedDevices;
bool onlyAllowedDevices(const std::string& name) {
    return allowedDevices.contains(QString::fromStdString(name));
}

}  // namespace

class RestoreTruthTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void overwrittenFileIsNotCountedAsRestored();
    void unreadableFileLeavesNoEmptyFile();
    void partlyTakenFileIsWrittenInPart();
    void fullDestinationStopsAndReportsTheTruth_data();
    void fullDestinationStopsAndReportsTheTruth();
    void searchedDiskIsRefusedAsDestination();
    void hugeSizesStayWhole_data();
    void hugeSizesStayWhole();

private:
    // A form on the fixture card after a quick search for JPG, on the results page.
    std::unique_ptr<TMainForm> searchedFat32();
    QTemporaryDir dir_;
    QString fat32_;
    QMap<QString, ManifestFile> jpegs_;
};

void RestoreTruthTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // A day log of our own: other tests of the wizard remove the shared one while they run.
    qputenv("HOME", QFile::encodeName(dir_.path()));
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY(LogFolder().startsWith(dir_.path()));
    fat32_ = unpack(dir_.path(), kFixtures + QStringLiteral("/fat/fat32.img.xz"));
    jpegs_ = manifestJpegs(kFixtures + QStringLiteral("/fat/fat32.manifest.tsv"));
    // The tests below need an overwritten picture and at least two whole ones.
    int intact = 0, overwritten = 0;
    for (const ManifestFile& m : jpegs_)
        ++(m.intact ? intact : overwritten);
    QVERIFY(intact >= 2 && overwritten == 1);
}

void RestoreTruthTest::cleanup() {
    SetDialogHooks({});
}

std::unique_ptr<TMainForm> RestoreTruthTest::searchedFat32() {
    auto form = std::make_unique<TMainForm>();
    form->volumes.setDeviceFilter([](const std::string&) { return false; });
    if (!form->OpenDiskImage(fat32_))
        qFatal("image not opened");
    chooseOptions(*form, {0});
    form->ButtonNextClick();
    if (form->PageControlMain->currentIndex() != kPageResults)
        qFatal("the search did not reach the results page");
    return form;
}

void RestoreTruthTest::overwrittenFileIsNotCountedAsRestored() {
    ScriptedAnswers script;
    clearDayLog();
    auto form = searchedFat32();
    QStringList names;
    for (const Restoring& e : form->catalogue.FileItems) {
        names << e.FileName;
        QVERIFY2(jpegs_.contains(e.FileName), qPrintable(e.FileName));
        // Someone else's data is shown but not chosen for the user.
        QCOMPARE(e.Restore, jpegs_[e.FileName].intact);
    }
    QCOMPARE(names.size(), jpegs_.size());

    // The user marks everything, the overwritten picture too.
    form->catalogue.CheckAllFiles(true);
    QTemporaryDir target;
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectPath));
    form->ButtonPath1Click();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    QVERIFY(script.asked.isEmpty());

    int intactCount = 0;
    qint64 intactBytes = 0;
    QString overwritten;
    for (const ManifestFile& m : jpegs_) {
        const QString file = form->RestFolder + m.name;
        if (m.intact) {
            ++intactCount;
            intactBytes += m.size;
            QCOMPARE(sha256(file), m.sha256);
        } else {
            overwritten = m.name;
            // Kept as the engine wrote it: the user may still want what is there.
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
        }
    }
    const QStringList lines = form->LabelResult->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], RestoredSummaryText(intactCount, intactBytes));
    QCOMPARE(lines[1], text::tr(text::kRestoredInPart).arg(1).arg(QStringLiteral("файл")));
    QCOMPARE(lines[2], text::tr(text::kRestoredListInLog));
    QCOMPARE(form->FilesSize, intactBytes);
    QCOMPARE(form->LabelFinalTitle->text(), text::tr(text::kFinalTitle));

    const QMap<QString, QString> logged = loggedFailures();
    QCOMPARE(logged.keys(), QStringList{overwritten});
    // The day log tells the steps of the search, not a line for each poll and each file: those are for
    // the detailed trace, which is off unless the user turns it on.
    const QStringList messages = dayLogMessages();
    QVERIFY(messages.contains(text::tr(text::kLogQuickStart)));
    QVERIFY(messages.contains(text::tr(text::kLogSearchDone)));
    for (const QString& m : messages)
        QVERIFY2(!m.startsWith(text::tr(text::kLogFileLoop)) && m != text::tr(text::kLogSlept) &&
                     !names.contains(m),
                 qPrintable(m));
    // The engine stops where the taken clusters' chain ends, but the reason is the one that matters.
    QCOMPARE(logged.value(overwritten), text::tr(text::kReasonOverwritten));
    QCOMPARE(form->ImageFinal->pixmap().toImage(), art::FinalPicture(false).toImage());
}

void RestoreTruthTest::unreadableFileLeavesNoEmptyFile() {
    // Two deleted pictures on a card image cut short: the first whole, the second's clusters beyond
    // the cut, so its restore fails before a byte is written.
    const QByteArray photo = readAll(kFixtures + QStringLiteral("/pictures/jpeg_baseline.jpg"));
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    const auto size = static_cast<std::uint32_t>(photo.size());
    card.putRootEntry(0,
                      FatImageBuilder::deleted(FatImageBuilder::shortEntry("WHOLE   JPG", 0x20, 20, size)));
    card.putRootEntry(1,
                      FatImageBuilder::deleted(FatImageBuilder::shortEntry("LOST    JPG", 0x20, 8000, size)));
    card.putBytes(card.clusterOffset(20), bytesOf(photo));
    QTemporaryDir work;
    const QString image = work.filePath(QStringLiteral("cut.img"));
    {
        QFile out(image);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(card.bytes().data()),
                  static_cast<qint64>(card.clusterOffset(4000)));
    }

    ScriptedAnswers script;
    clearDayLog();
    TMainForm form;
    QVERIFY(searchedJpegs(form, image));
    QCOMPARE(form.catalogue.FileCount, 2);
    QString whole, lost;
    for (const Restoring& e : form.catalogue.FileItems)
        (e.FileIndex == 0 ? whole : lost) = e.FileName;
    form.catalogue.CheckAllFiles(true);
    QTemporaryDir target;
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    form.ButtonNextClick();
    form.ButtonPath1Click();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageFinal));

    // The folder holds the whole picture and nothing for the lost one, not even the empty file its
    // name was claimed with; the page and the log say so.
    QStringList files;
    for (const QFileInfo& f : QDir(form.RestFolder).entryInfoList(QDir::Files | QDir::Hidden))
        files << f.fileName();
    QCOMPARE(files, QStringList{whole});
    QCOMPARE(readAll(form.RestFolder + whole), photo);
    const QStringList lines = form.LabelResult->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], RestoredSummaryText(1, photo.size()));
    const Unfinished unfinished = unfinishedCounts(lines);
    QCOMPARE(unfinished.inPart, 0);
    QCOMPARE(unfinished.notWritten, 1);
    QVERIFY(unfinished.pointsToLog);
    QCOMPARE(loggedFailures().keys(), QStringList{lost});
}

void RestoreTruthTest::partlyTakenFileIsWrittenInPart() {
    // A deleted picture whose second cluster a live file's entry names (the FAT already has it free
    // again, as a half-finished write leaves it): rated "partly", written, but not counted as restored.
    const QByteArray photo = readAll(kFixtures + QStringLiteral("/pictures/jpeg_baseline.jpg"));
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    const auto size = static_cast<std::uint32_t>(photo.size());
    QVERIFY(size > card.clusterBytes());
    card.putRootEntry(0,
                      FatImageBuilder::deleted(FatImageBuilder::shortEntry("PART    JPG", 0x20, 20, size)));
    card.putRootEntry(1, FatImageBuilder::shortEntry("LIVE    BIN", 0x20, 21, card.clusterBytes()));
    card.putBytes(card.clusterOffset(20), bytesOf(photo));
    QTemporaryDir work;
    const QString image = work.filePath(QStringLiteral("part.img"));
    {
        QFile out(image);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const auto bytes = static_cast<qint64>(card.bytes().size());
        QCOMPARE(out.write(reinterpret_cast<const char*>(card.bytes().data()), bytes), bytes);
    }
    ScriptedAnswers script;
    clearDayLog();
    TMainForm form;
    QVERIFY(searchedJpegs(form, image));
    QCOMPARE(form.catalogue.FileCount, 1);
    QCOMPARE(int(form.catalogue.FileItems[0].Recoverability), 2);
    form.catalogue.CheckAllFiles(true);
    QTemporaryDir target;
    SetDialogHooks({[&](const QString&) { return target.path(); }, {}, {}, {}});
    form.ButtonNextClick();
    form.ButtonPath1Click();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageFinal));
    QCOMPARE(form.LastRestore.whole, 0);
    QCOMPARE(form.LastRestore.inPart, 1);
    QCOMPARE(form.LastRestore.notWritten, 0);
    const QString name = form.catalogue.FileItems[0].FileName;
    QVERIFY(QFileInfo(form.RestFolder + name).size() > 0);
    QCOMPARE(loggedFailures().value(name), text::tr(text::kReasonPartial));
    QCOMPARE(form.LabelResult->text().split(QLatin1Char('\n')).first(), text::tr(text::kRestoredNone));
}

void RestoreTruthTest::fullDestinationStopsAndReportsTheTruth_data() {
    QTest::addColumn<bool>("secondPartlyFits");
    QTest::newRow("the second file gets no byte") << false;
    QTest::newRow("the second file gets part of its data") << true;
}

void RestoreTruthTest::fullDestinationStopsAndReportsTheTruth() {
    QFETCH(bool, secondPartlyFits);
    QUORVEL_REQUIRE_ROOT("loop devices and mounts need root (CI runs this test as root)");
    ScriptedAnswers script;
    clearDayLog();
    auto form = searchedFat32();
    // The run writes the marked files in catalogue order: the room is made for the first one only.
    QList<const Restoring*> marked;
    for (const Restoring& e : form->catalogue.FileItems)
        if (e.Restore)
            marked << &e;
    QVERIFY(marked.size() >= 2);
    const ManifestFile first = jpegs_.value(marked[0]->FileName);
    const ManifestFile second = jpegs_.value(marked[1]->FileName);
    QVERIFY(first.intact && second.intact);
    auto pages = [](qint64 bytes) { return (bytes + kPage - 1) / kPage; };
    const qint64 room =
        pages(first.size) + (secondPartlyFits ? std::max<qint64>(1, pages(second.size) / 2) : 0);

    QTemporaryDir mounts;
    Attachments attached;
    const QString small = mounts.filePath(QStringLiteral("small"));
    QVERIFY(attached.mount(QStringLiteral("mount"),
                           {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                            QStringLiteral("size=%1k").arg(room * kPage / 1024), QStringLiteral("tmpfs")},
                           small));
    SetDialogHooks({[&](const QString&) { return small; }, {}, {}, {}});
    form->ButtonNextClick();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageSelectPath));
    form->ButtonPath1Click();
    QCOMPARE(form->PageControlMain->currentIndex(), int(kPageFinal));
    QCOMPARE(script.asked, QStringList{text::tr(text::kRestoreDiskFull)});
    QVERIFY(form->RestFolder.startsWith(small + QLatin1Char('/')));

    // What the folder really holds, file by file, against the originals.
    QStringList whole, broken;
    qint64 wholeBytes = 0;
    for (const QFileInfo& f : QDir(form->RestFolder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QVERIFY2(f.size() > 0, qPrintable(f.fileName() + QStringLiteral(" is left empty")));
        if (sha256(f.absoluteFilePath()) == jpegs_.value(f.fileName()).sha256) {
            whole << f.fileName();
            wholeBytes += f.size();
        } else {
            broken << f.fileName();
        }
    }
    QCOMPARE(whole, QStringList{first.name});
    QCOMPARE(QFileInfo::exists(form->RestFolder + second.name), secondPartlyFits);

    // The page says what happened: stopped, with the whole, the partly written and the unwritten files
    // adding up to what was marked.
    QCOMPARE(form->LabelFinalTitle->text(), text::tr(text::kFinalTitleStopped));
    const QStringList lines = form->LabelResult->text().split(QLatin1Char('\n'));
    QCOMPARE(lines[0], RestoredSummaryText(whole.size(), wholeBytes));
    const Unfinished unfinished = unfinishedCounts(lines);
    QVERIFY2(unfinished.pointsToLog, qPrintable(form->LabelResult->text()));
    QCOMPARE(unfinished.inPart, broken.size());
    QCOMPARE(whole.size() + unfinished.inPart + unfinished.notWritten, marked.size());
    QCOMPARE(unfinished.notWritten, secondPartlyFits ? 0 : 1);
    const int incomplete = unfinished.inPart + unfinished.notWritten;

    // Every file the label counts as incomplete is named in the log, the one that hit the full disk
    // with that reason, and so is every broken file left in the folder.
    const QMap<QString, QString> logged = loggedFailures();
    QCOMPARE(logged.size(), incomplete);
    QCOMPARE(logged.value(second.name), text::tr(text::kReasonDiskFull));
    for (const QString& name : broken)
        QVERIFY2(logged.contains(name), qPrintable(name));
    QVERIFY(dayLogMessages().contains(text::tr(text::kLogRestoreStopped)));
}

void RestoreTruthTest::searchedDiskIsRefusedAsDestination() {
    QUORVEL_REQUIRE_ROOT("loop devices and mounts need root (CI runs this test as root)");
    constexpr quint32 kFirstLba = 2048;
    constexpr quint32 kPartSectors = 16384;  // 8 MiB each
    const QByteArray photo = readAll(kFixtures + QStringLiteral("/pictures/jpeg_baseline.jpg"));

    // Partition 1: FAT16 holding one deleted picture under a long name.
    FatImageBuilder card(FatImageBuilder::fat16(kPartSectors, 1));
    card.putNamedRootEntry(0, u"Море.jpg",
                           FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                               "MORE    JPG", 0x20, 20, static_cast<std::uint32_t>(photo.size()))));
    card.putBytes(card.clusterOffset(20), bytesOf(photo));

    QTemporaryDir work;
    const QString disk = work.filePath(QStringLiteral("disk.img"));
    {
        QByteArray mbr(512, '\0');
        for (int slot = 0; slot < 2; ++slot) {
            char* e = mbr.data() + 446 + 16 * slot;
            e[4] = slot == 0 ? '\x06' : '\x83';
            qToLittleEndian<quint32>(kFirstLba + slot * kPartSectors, e + 8);
            qToLittleEndian<quint32>(kPartSectors, e + 12);
        }
        mbr[510] = '\x55';
        mbr[511] = '\xaa';
        QFile f(disk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(mbr), mbr.size());
        QVERIFY(f.seek(qint64{kFirstLba} * 512));
        const auto size = static_cast<qint64>(card.bytes().size());
        QCOMPARE(f.write(reinterpret_cast<const char*>(card.bytes().data()), size), size);
        QVERIFY(f.resize(qint64{kFirstLba + 2 * kPartSectors + kFirstLba} * 512));
    }

    Attachments attached;
    const QString loop = attached.attach(disk, true);
    QVERIFY2(!loop.isEmpty(), "no loop device can be attached here");
    QVERIFY(waitFor(loop + QStringLiteral("p1")) && waitFor(loop + QStringLiteral("p2")));
    QVERIFY(run(QStringLiteral("mkfs.ext4"),
                {QStringLiteral("-q"), QStringLiteral("-F"), loop + QStringLiteral("p2")}));
    const QString second = work.filePath(QStringLiteral("second"));
    QVERIFY(attached.mount(QStringLiteral("mount"),
                           {QStringLiteral("-t"), QStringLiteral("ext4"), loop + QStringLiteral("p2")},
                           second));

    allowedDevices = {loop.mid(5) + QStringLiteral("p1")};
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter(onlyAllowedDevices);
    form.ShowPage(kPageWelcome);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectDrive));
    QCOMPARE(form.DrivePanels().size(), 1);
    form.SelectDrivePanel(form.DrivePanels().first());
    const platform::Volume* searched = form.volumes.byLetter(static_cast<char>(form.SelectedDisk.toLatin1()));
    QVERIFY(searched);
    QCOMPARE(QString::fromStdString(searched->path), loop + QStringLiteral("p1"));
    chooseOptions(form, {0});
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageResults));
    QCOMPARE(form.catalogue.FileCount, 1);
    QCOMPARE(form.catalogue.FileItems[0].FileName, QStringLiteral("Море.jpg"));

    // The other partition of the searched disk: refused before anything is written there, not even
    // the probe that proves a folder writable (a removed probe still changes the folder's times).
    const auto entries = [&] {
        return QDir(second).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    struct stat was {};
    QCOMPARE(::stat(QFile::encodeName(second).constData(), &was), 0);
    QThread::msleep(20);
    SetDialogHooks({[&](const QString&) { return second; }, {}, {}, {}});
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectPath));
    form.ButtonPath1Click();
    QCOMPARE(script.asked, QStringList{text::tr(text::kFolderOnSource)});
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectPath));
    QCOMPARE(entries(), before);
    struct stat now {};
    QCOMPARE(::stat(QFile::encodeName(second).constData(), &now), 0);
    QCOMPARE(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    QCOMPARE(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);

    // A folder on another disk is taken, and the picture comes back whole.
    QTemporaryDir elsewhere;
    SetDialogHooks({[&](const QString&) { return elsewhere.path(); }, {}, {}, {}});
    form.ButtonPath1Click();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageFinal));
    QCOMPARE(script.asked.size(), 1);
    QCOMPARE(readAll(form.RestFolder + QStringLiteral("Море.jpg")), photo);
    QCOMPARE(form.LabelResult->text(), RestoredSummaryText(1, photo.size()));
}

void RestoreTruthTest::hugeSizesStayWhole_data() {
    QTest::addColumn<int>("sizeItem");
    QTest::addColumn<int>("unitItem");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("admitted");
    // Bounds in GiB overflow 32 bits: 4-8 GiB would wrap to "no bounds at all", and the 2-3 GiB
    // bounds to negative numbers.
    QTest::newRow("Большие файлы (от 5 МБ)") << 3 << 0 << 0 << 0 << true;
    QTest::newRow("от 1 до 4 ГБ") << 4 << 2 << 1 << 4 << true;
    QTest::newRow("от 2 до 3 ГБ: the size is the upper bound") << 4 << 2 << 2 << 3 << true;
    QTest::newRow("от 4 до 8 ГБ: too small") << 4 << 2 << 4 << 8 << false;
}

void RestoreTruthTest::hugeSizesStayWhole() {
    QFETCH(int, sizeItem);
    QFETCH(int, unitItem);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, admitted);
    constexpr qint64 kHuge = qint64{3} << 30;  // above the signed 32-bit range, inside the unsigned one
    const QByteArray head = readAll(kFixtures + QStringLiteral("/pictures/jpeg_baseline.jpg"));
    FatImageBuilder card(FatImageBuilder::fat16(8192, 1));
    card.putRootEntry(0, FatImageBuilder::deleted(FatImageBuilder::shortEntry(
                             "MOVIE   JPG", 0x20, 20, static_cast<std::uint32_t>(kHuge))));
    card.putBytes(card.clusterOffset(20), bytesOf(head));
    QTemporaryDir work;
    const QString image = work.filePath(QStringLiteral("huge.img"));
    {
        QFile out(image);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(card.bytes().data()),
                  static_cast<qint64>(card.bytes().size()));
    }

    ScriptedAnswers script;  // a full analysis offered when nothing is admitted is declined
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    QVERIFY(form.OpenDiskImage(image));
    chooseOptions(form, {0});
    form.ComboBoxFileSize->setCurrentIndex(sizeItem);
    if (sizeItem == 4) {
        form.ComboBoxFileSizeValue->setCurrentIndex(unitItem);
        // The end first: the boxes keep the start below the end as each one changes.
        form.SpinEditEnd->setValue(end);
        form.SpinEditStart->setValue(start);
        QCOMPARE(form.SpinEditStart->value(), start);
        QCOMPARE(form.SpinEditEnd->value(), end);
    }
    form.ButtonNextClick();
    if (!admitted) {
        QCOMPARE(form.catalogue.FileCount, 0);
        QCOMPARE(form.PageControlMain->currentIndex(), int(kPageOptions));
        QCOMPARE(script.asked, QStringList{text::tr(text::kNothingFoundOfferFull)});
        return;
    }
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageResults));
    QCOMPARE(form.catalogue.FileCount, 1);
    QCOMPARE(form.catalogue.FileItems[0].FileSize, kHuge);
    const QString shown = QStringLiteral("3,00 ГБ");
    QCOMPARE(FormatFileSize(form.catalogue.FileItems[0].FileSize), shown);
    form.PItem_TableClick();
    QCOMPARE(form.ListViewFiles->topLevelItemCount(), 1);
    QCOMPARE(form.ListViewFiles->topLevelItem(0)->text(1), shown);
}

QTEST_MAIN(RestoreTruthTest)
#include "restore_truth_test.moc"

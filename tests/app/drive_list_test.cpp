// The drive list on real volumes: FAT12, FAT16, FAT32, exFAT, NTFS and unformatted images, attached to
// loop devices (root) and opened as disk images, checked against the file-system tools' own figures.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

#include "app/platform/device_access.h"
#include "app/platform/volume_layer.h"
#include "app/resources/texts.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/widgets.h"
#include "tests/app/app_test_support.h"
#include "tests/app/system_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;

namespace {

// The program's whole output; with `mustSucceed` off any exit code is taken. It stops the run rather
// than fail a check because the fixtures are made in helpers, where a check cannot be failed.
QString run(const QString& program, const QStringList& args, bool mustSucceed = true) {
    // A program that never finished stops the run even with mustSucceed off; only a failing exit
    // code is forgiven, and callers such as the mkntfs and ntfsinfo steps below still parse the
    // output afterwards.
    const test::Ran r = test::execute(program, args);
    if (!r.finished || (mustSucceed && !r.succeeded))
        qFatal("%s %s failed: %s", qPrintable(program), qPrintable(args.join(' ')), qPrintable(r.output));
    return r.output;
}

// Returns the first capture group as a number. For example, "4096 bytes per cluster" matched with
// "(\\d+) bytes per cluster" gives 4096. When a tool's output has no match, the run stops with a
// message naming both the pattern and the text, so a zero figure is never compared.
qint64 number(const QString& text, const QString& pattern) {
    const auto m = QRegularExpression(pattern).match(text);
    if (!m.hasMatch())
        qFatal("no match for %s in %s", qPrintable(pattern), qPrintable(text));
    return m.captured(1).toLongLong();
}

// Writes exactly `bytes` bytes of 0x5a in 64 KiB pieces and trims the last piece to what is left.
// For example, 3*1024*1024+12345 bytes is 48 full pieces (3145728 bytes) and then one piece of
// 12345.
void writeFile(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // One 65536-byte piece is reused for every write; only its first bytes - done bytes go out on
    // the last pass.
    QByteArray chunk(1 << 16, '\x5a');
    for (qint64 done = 0; done < bytes; done += chunk.size())
        f.write(chunk.constData(), std::min<qint64>(chunk.size(), bytes - done));
}

// What the file-system tools say about a volume: the oracle the panels are compared with.
struct Expected {
    // The file-system name the panel shows after "Файловая система: "; the FAT12 fixture expects
    // plain "FAT", while FAT16 and FAT32 carry their width.
    QString fs;
    // An empty label means the panel is expected to read "Локальный диск" before the drive letter.
    QString label;
    // Total and free are in bytes, taken from the tools' cluster counts; the panel's gauge
    // percentage is derived from the two.
    qint64 total = 0;
    qint64 free = 0;
    // The page "ДАЛЕЕ" should lead to from this volume; only the NTFS fixture changes it to
    // kPageOptions.
    int nextPage = kPageMode;
};

struct Fixture {
    QString name;
    QString file;
    Expected expected;
    // False only for the unformatted kind, which no drive list or image opening should show.
    bool listed = true;
};

// Builds one image of the given kind in `dir` and records what the tools report about it. A
// payload file is written first, resized for some kinds, copied onto the volume and removed at the
// end. The exFAT and unformatted images get no payload at all.
Fixture makeFixture(const QString& dir, const QString& kind) {
    Fixture f;
    f.name = kind;
    f.file = dir + QLatin1Char('/') + kind + QStringLiteral(".img");
    const QString payload = dir + QStringLiteral("/payload.bin");
    writeFile(payload, 3 * 1024 * 1024 + 12345);
    // truncate -s makes the image file of that size, zero-filled, before the format tool runs on
    // it.
    auto truncate = [&](const QString& size) {
        run(QStringLiteral("truncate"), {QStringLiteral("-s"), size, f.file});
    };
    // Reads "used/total clusters" from a read-only fsck.fat run. For example, "250/1000 clusters"
    // at 2048 bytes per cluster gives a total of 2048000 and free space of 1536000. It must run
    // after f.expected is assigned, because that assignment resets total and free to zero.
    auto fatFigures = [&] {
        const QString out =
            run(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), QStringLiteral("-v"), f.file});
        const qint64 cluster = number(out, QStringLiteral("(\\d+) bytes per cluster"));
        const auto m = QRegularExpression(QStringLiteral("(\\d+)/(\\d+) clusters")).match(out);
        f.expected.total = m.captured(2).toLongLong() * cluster;
        f.expected.free = (m.captured(2).toLongLong() - m.captured(1).toLongLong()) * cluster;
    };
    // Only the FAT12 image gets a smaller payload, 1000000 bytes, which fits its 4 MiB.
    if (kind == QLatin1String("fat12")) {
        truncate(QStringLiteral("4M"));
        run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("12"), QStringLiteral("-n"),
                                         QStringLiteral("SMALL"), f.file});
        writeFile(payload, 1000000);
        run(QStringLiteral("mcopy"), {QStringLiteral("-i"), f.file, payload, QStringLiteral("::/")});
        // The two-field aggregate assignment sets total and free back to 0 and nextPage to
        // kPageMode; fatFigures then fills in the sizes.
        f.expected = {QStringLiteral("FAT"), QStringLiteral("SMALL")};
        fatFigures();
    } else if (kind == QLatin1String("fat16")) {
        truncate(QStringLiteral("40M"));
        run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("16"), QStringLiteral("-n"),
                                         QStringLiteral("CARD16"), f.file});
        run(QStringLiteral("mcopy"), {QStringLiteral("-i"), f.file, payload, QStringLiteral("::/")});
        f.expected = {QStringLiteral("FAT16"), QStringLiteral("CARD16")};
        fatFigures();
    } else if (kind == QLatin1String("fat32")) {
        truncate(QStringLiteral("64M"));
        run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-n"),
                                         QStringLiteral("CARD32"), f.file});
        // A 40 MiB payload on a 64 MiB FAT32 volume leaves the free figure well apart from the
        // total.
        writeFile(payload, 40 * 1024 * 1024);
        run(QStringLiteral("mcopy"), {QStringLiteral("-i"), f.file, payload, QStringLiteral("::/")});
        f.expected = {QStringLiteral("FAT32"), QStringLiteral("CARD32")};
        fatFigures();
    } else if (kind == QLatin1String("exfat")) {
        truncate(QStringLiteral("48M"));
        run(QStringLiteral("mkfs.exfat"), {f.file});
        const QString out = run(QStringLiteral("dump.exfat"), {f.file});
        // dump.exfat reports counts in clusters; both the total and the free figure are multiplied
        // by the cluster size read first.
        const qint64 cluster = number(out, QStringLiteral("Cluster size:\\s+(\\d+)"));
        f.expected = {QStringLiteral("exFAT"), QString(),
                      number(out, QStringLiteral("Total Clusters:\\s+(\\d+)")) * cluster,
                      number(out, QStringLiteral("Free Clusters:\\s+(\\d+)")) * cluster};
    } else if (kind == QLatin1String("ntfs")) {
        truncate(QStringLiteral("48M"));
        // -F formats a plain file and -f skips zeroing. Its exit code is not checked, but ntfscp
        // right after must succeed, so an image mkntfs could not make still stops the run.
        run(QStringLiteral("mkntfs"),
            {QStringLiteral("-F"), QStringLiteral("-f"), QStringLiteral("-q"), QStringLiteral("-L"),
             QStringLiteral("NTCARD"), f.file},
            false);
        writeFile(payload, 9 * 1024 * 1024);
        run(QStringLiteral("ntfscp"), {f.file, payload, QStringLiteral("payload.bin")});
        // ntfsinfo and ntfscluster are read with any exit code; only the parsed numbers matter,
        // and a missing one stops the run in `number`.
        const QString info = run(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), f.file}, false);
        const QString cluster = run(QStringLiteral("ntfscluster"), {QStringLiteral("-i"), f.file}, false);
        // The NTFS total is clusters times cluster size, while ntfscluster already gives free
        // space in bytes. The fourth field sends "ДАЛЕЕ" to the options page.
        f.expected = {QStringLiteral("NTFS"), QStringLiteral("NTCARD"),
                      number(info, QStringLiteral("Volume Size in Clusters: (\\d+)")) *
                          number(info, QStringLiteral("Cluster Size: (\\d+)")),
                      number(cluster, QStringLiteral("bytes of free space\\s+:\\s+(\\d+)")), kPageOptions};
    } else {
        truncate(QStringLiteral("8M"));
        f.listed = false;
    }
    // Each call rewrites and removes its own payload, so afterwards the folder holds only the
    // images.
    QFile::remove(payload);
    return f;
}

// Writes an MBR with the given (type, first LBA, sector count) entries and copies the partition images in.
void makeDiskImage(const QString& path, const QList<std::tuple<quint8, quint32, QString>>& parts,
                   quint32 totalSectors) {
    // The partition table starts at byte 446 with 16-byte entries, so only four entries fit before
    // the signature at 510. Within an entry, byte 4 is the type, bytes 8–11 the first LBA and
    // bytes 12–15 the sector count, all little-endian.
    QByteArray mbr(512, '\0');
    int slot = 0;
    for (const auto& [type, lba, source] : parts) {
        // The sector count is the source image's size divided by 512 and rounded down, so the
        // entry covers exactly the copied bytes.
        const quint32 sectors = static_cast<quint32>(QFileInfo(source).size() / 512);
        char* e = mbr.data() + 446 + 16 * slot++;
        e[4] = static_cast<char>(type);
        qToLittleEndian(lba, e + 8);
        qToLittleEndian(sectors, e + 12);
    }
    // The 0x55 0xAA signature at bytes 510–511 marks the sector as a valid MBR.
    mbr[510] = '\x55';
    mbr[511] = '\xaa';
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(mbr);
    // Resizing to totalSectors*512 zero-fills the gaps between and after the partitions before
    // each source is written at its LBA.
    QVERIFY(out.resize(qint64{totalSectors} * 512));
    for (const auto& [type, lba, source] : parts) {
        QFile in(source);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Each source lands at byte lba*512. A failed QVERIFY here records the failure and returns
        // from this helper only.
        QVERIFY(out.seek(qint64{lba} * 512));
        out.write(in.readAll());
    }
}

// Device names without the "/dev/" prefix, such as "loop3" (loop.mid(5)). The set is shared by
// every test in the process and is filled by loopDevices and by the unprivileged half.
QSet<QString> allowedDevices;

bool onlyOurDevices(const std::string& name) {
    // Matches only the names the test itself added. The other tests pass a filter that refuses
    // every name, and they expect panels only for the images they open.
    return allowedDevices.contains(QString::fromStdString(name));
}

// Finds a panel by its tooltip. The tests use a device path, an image's canonical path, or
// path@byteOffset for a partition of an image as the tooltip. Returns nullptr when no panel
// matches.
ClickFrame* panelFor(TMainForm& form, const QString& hint) {
    for (ClickFrame* p : form.DrivePanels())
        if (p->toolTip() == hint)
            return p;
    return nullptr;
}

QString text(ClickFrame* panel, const char* name) {
    // Text of the panel's child label with that object name; the checks rely on the names
    // LabelSelDisk, LabelSize and LabelFS.
    return panel->findChild<QLabel*>(QLatin1String(name))->text();
}

// Checks one listed volume's panel against the tools' figures, then where "ДАЛЕЕ" leads from it.
void checkPanel(TMainForm& form, const QString& hint, const Expected& e) {
    ClickFrame* panel = panelFor(form, hint);
    QVERIFY2(panel, qPrintable(hint + QStringLiteral(" is listed")));
    // The first character of a panel's object name is its drive letter, which must fall in C..Z.
    const QChar letter = panel->objectName().at(0);
    QVERIFY(letter >= QLatin1Char('C') && letter <= QLatin1Char('Z'));
    const QString suffix = QStringLiteral(" (") + letter + QStringLiteral(":)");
    QCOMPARE(text(panel, "LabelSelDisk"),
             (e.label.isEmpty() ? QStringLiteral("Локальный диск") : e.label) + suffix);
    QCOMPARE(text(panel, "LabelSize"),
             FormatFileSize(e.free) + QStringLiteral(" свободно из ") + FormatFileSize(e.total));
    QCOMPARE(text(panel, "LabelFS"), QStringLiteral("Файловая система: ") + e.fs);
    // The gauge shows the used share, rounded. For example, a free figure of 1536000 out of
    // 2048000 gives (1 - 0.75) * 100 = 25.
    const int percent = static_cast<int>(std::lround((1.0 - double(e.free) / double(e.total)) * 100.0));
    QCOMPARE(panel->findChild<QProgressBar*>(QStringLiteral("GaugeSelDisk"))->value(), percent);
    QVERIFY2(panel->findChild<QLabel*>(QStringLiteral("ImageSelDisk")),
             "images and loop devices are not removable drives");

    // A click on any part selects the drive; "ДАЛЕЕ" goes where its file system leads.
    QTest::mouseClick(panel->findChild<QLabel*>(QStringLiteral("LabelFS")), Qt::LeftButton);
    // Clicking the file-system label, not the frame, must still select the drive; "PANEL_LOW" is
    // the skin of the selected panel and "CHECKBOX" that of the others.
    QCOMPARE(form.SelectedDisk, letter);
    QCOMPARE(SkinSection(panel), QStringLiteral("PANEL_LOW"));
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), e.nextPage);
    // When NTFS leads to the options page, fast scan must already be chosen there.
    if (e.nextPage == kPageOptions)
        QVERIFY(form.RadioButtonFastScan->isChecked());
    // Going back must land on the drive page and leave the same letter selected, so a following
    // checkPanel starts from the same state.
    form.ButtonBackClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectDrive));
    QCOMPARE(form.SelectedDisk, letter);
}

// One "ДАЛЕЕ" from the welcome page must reach drive selection. Tests that skip this step, such as
// imageWithoutVolumesIsRefused, expect the form to stay on the welcome page.
void toDrivePage(TMainForm& form) {
    form.ShowPage(kPageWelcome);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectDrive));
}

void writeText(const QString& path, const QByteArray& text) {
    // Parent folders are made first; a failed open or a short write stops the run.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A block device in a /sys tree of a test's own: its folder (inside its disk's for a partition), the
// class/block link to it, its size in 512-byte sectors and its numbers.
void addSysDevice(const QString& sys, const QString& disk, const QString& name, const QByteArray& sectors,
                  const QByteArray& numbers) {
    // A partition's folder is nested inside its disk's folder and gets a "partition" file. For
    // example, sdb1 lives at sys/devices/virtual/block/sdb/sdb1.
    QString place = sys + QStringLiteral("/devices/virtual/block/") + disk;
    if (name != disk) {
        place += QLatin1Char('/') + name;
        writeText(place + QStringLiteral("/partition"), "1\n");
    }
    // size and dev are written with a trailing newline, and class/block/<name> is a symlink to the
    // folder.
    writeText(place + QStringLiteral("/size"), sectors + '\n');
    writeText(place + QStringLiteral("/dev"), numbers + '\n');
    QDir().mkpath(sys + QStringLiteral("/class/block"));
    QFile::link(place, sys + QStringLiteral("/class/block/") + name);
}

// A disk's make as /sys gives it, padded as the kernel pads SCSI names; an empty value is left out.
void setSysMake(const QString& sys, const QString& disk, const QByteArray& vendor, const QByteArray& model,
                const QByteArray& productName = {}) {
    // The make is written under sys/block/<disk>/device/; values are passed with their padding,
    // and the expected results show them trimmed.
    const QString device = sys + QStringLiteral("/block/") + disk + QStringLiteral("/device/");
    QDir().mkpath(device);
    if (!vendor.isEmpty())
        writeText(device + QStringLiteral("vendor"), vendor + '\n');
    if (!model.isEmpty())
        writeText(device + QStringLiteral("model"), model + '\n');
    if (!productName.isEmpty())
        writeText(device + QStringLiteral("name"), productName + '\n');
}

// The loop devices of the unprivileged run, in the order the drive list finds them.
QStringList inDeviceOrder(QStringList loops) {
    // Sorting by the number after "/dev/loop" puts loop10 after loop9, where plain string order
    // would put it before loop2.
    std::sort(loops.begin(), loops.end(),
              [](const QString& a, const QString& b) { return a.mid(9).toInt() < b.mid(9).toInt(); });
    return loops;
}

}  // namespace

// Most tests need the six fixtures made in initTestCase and are skipped in the unprivileged child
// run, which exists only for unreadableDevicesAdvisedEach.
class DriveListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void diskImages_data();
    void diskImages();
    void partitionedDiskImage();
    void imageWithoutVolumesIsRefused();
    void craftedBootSector_data();
    void craftedBootSector();
    void selectionSurvivesRefresh();
    void loopDevices();
    void unreadableDevicesAdvisedEach();
    void describeDevice_data();
    void describeDevice();
    void accessAdvice_data();
    void accessAdvice();

private:
    // Holds the fixtures, the crafted copies, the /sys and udev trees, and the child's home
    // folder.
    QTemporaryDir dir_;
    // Indices follow initTestCase's order: 0 fat12, 1 fat16, 2 fat32, 3 exfat, 4 ntfs, 5 blank.
    // The tests address fixtures by these numbers.
    QList<Fixture> fixtures_;
    // Every loop device attached by any test; cleanupTestCase detaches each one.
    QStringList loops_;
};

void DriveListTest::initTestCase() {
    // Set before any form exists, so the panels and the FormatFileSize calls in the checks format
    // sizes the same way and the Russian texts match.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY(dir_.isValid());
    // In the child run fixtures_ stays empty; every other test checks the same variable and skips
    // before indexing it.
    if (qEnvironmentVariableIsSet("QUORVEL_NOBODY_DEVICES"))
        return;  // the unprivileged half of unreadableDevicesAdvisedEach needs no fixtures
    // This order fixes the fixture indices used throughout the tests.
    for (const char* kind : {"fat12", "fat16", "fat32", "exfat", "ntfs", "blank"})
        fixtures_ << makeFixture(dir_.path(), QString::fromLatin1(kind));
}

void DriveListTest::cleanupTestCase() {
    // Detached with any exit code; without root nothing was attached and the list is empty.
    for (const QString& loop : loops_)
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}, false);
}

void DriveListTest::diskImages_data() {
    QTest::addColumn<int>("index");
    // One row per fixture, 0 to 5, matching fixtures_.
    for (int i = 0; i < 6; ++i)
        QTest::newRow(qPrintable(QStringLiteral("image %1").arg(i))) << i;
}

void DriveListTest::diskImages() {
    QFETCH(int, index);
    if (qEnvironmentVariableIsSet("QUORVEL_NOBODY_DEVICES"))
        QSKIP("unprivileged helper run");
    const Fixture& f = fixtures_.at(index);
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    form.show();
    toDrivePage(form);
    // The second hook returns the fixture's path. The hooks are set only around the click and are
    // cleared with an empty set right after.
    SetDialogHooks({{}, [&f](const QString&) { return f.file; }, {}, {}});
    form.ButtonOpenImageClick();
    SetDialogHooks({});
    // The unformatted image must give no panel and exactly one recorded message: kImageNoVolumes
    // with the file's path.
    if (!f.listed) {
        QVERIFY(form.DrivePanels().isEmpty());
        QCOMPARE(script.asked, QStringList{text::tr(text::kImageNoVolumes).arg(f.file)});
        return;
    }
    QVERIFY(script.asked.isEmpty());
    QCOMPARE(form.DrivePanels().size(), 1);
    // A whole image is identified by its canonical path, so symlinks in the temporary folder do
    // not break the tooltip match.
    checkPanel(form, QFileInfo(f.file).canonicalFilePath(), f.expected);
}

void DriveListTest::partitionedDiskImage() {
    if (qEnvironmentVariableIsSet("QUORVEL_NOBODY_DEVICES"))
        QSKIP("unprivileged helper run");
    const QString disk = dir_.path() + QStringLiteral("/disk.img");
    const Fixture& fat32 = fixtures_.at(2);
    const Fixture& ntfs = fixtures_.at(4);
    const Fixture& blank = fixtures_.at(5);
    // The worked layout is as follows. FAT32 starts at 2048, and its 64 MiB (131072 sectors) put
    // NTFS at 133120. NTFS's 98304 sectors put the blank partition at 231424. Adding its 16384
    // sectors and 2048 spare gives a total of 249856 sectors.
    const quint32 fatLba = 2048;
    const quint32 ntfsLba = fatLba + static_cast<quint32>(QFileInfo(fat32.file).size() / 512);
    const quint32 blankLba = ntfsLba + static_cast<quint32>(QFileInfo(ntfs.file).size() / 512);
    const quint32 total = blankLba + static_cast<quint32>(QFileInfo(blank.file).size() / 512) + 2048;
    // 0x0C and 0x07 are the MBR types for FAT32 with LBA and for NTFS; the blank partition is
    // typed as FAT32 but holds nothing.
    makeDiskImage(
        disk, {{0x0C, fatLba, fat32.file}, {0x07, ntfsLba, ntfs.file}, {0x0C, blankLba, blank.file}}, total);

    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    form.show();
    toDrivePage(form);
    QVERIFY(form.OpenDiskImage(disk));
    QVERIFY(script.asked.isEmpty());
    // One volume per FAT or NTFS partition; the unformatted one is left out.
    QCOMPARE(form.DrivePanels().size(), 2);
    const QString path = QFileInfo(disk).canonicalFilePath();
    // Partition panels are identified by path@byte offset, for example path@1048576 for FAT32 and
    // path@68157440 for NTFS.
    checkPanel(form, path + QStringLiteral("@") + QString::number(qint64{fatLba} * 512), fat32.expected);
    checkPanel(form, path + QStringLiteral("@") + QString::number(qint64{ntfsLba} * 512), ntfs.expected);
    // Opening the same image again adds nothing.
    QVERIFY(form.OpenDiskImage(disk));
    // Still exactly two panels after the second opening of the same image.
    QCOMPARE(form.DrivePanels().size(), 2);
}

// Both refusals return false and add their messages in call order. No toDrivePage is called, and
// the form must remain on the welcome page.
void DriveListTest::imageWithoutVolumesIsRefused() {
    if (qEnvironmentVariableIsSet("QUORVEL_NOBODY_DEVICES"))
        QSKIP("unprivileged helper run");
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    const QString missing = dir_.path() + QStringLiteral("/missing.img");
    QVERIFY(!form.OpenDiskImage(missing));
    // The unformatted fixture exists but holds no volume, so it gets the "no volumes" message
    // rather than the "unreadable" one.
    QVERIFY(!form.OpenDiskImage(fixtures_.at(5).file));
    QCOMPARE(script.asked, (QStringList{text::tr(text::kImageUnreadable).arg(missing),
                                        text::tr(text::kImageNoVolumes).arg(fixtures_.at(5).file)}));
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageWelcome));
}

void DriveListTest::craftedBootSector_data() {
    QTest::addColumn<int>("index");
    // offset is the byte position in the boot sector to overwrite, and bytes is what is written
    // there.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("listed");
    // 0xFFFFFFFF sectors and a FAT of 6.2 million sectors: 788 million clusters, the FAT alone 3 GB.
    // Its data area would start gigabytes past the end: no file system to search.
    QByteArray fat32(8, '\0');
    // Offset 32 is the FAT32 total sector count and offset 36 the sectors per FAT, per the FAT
    // layout.
    qToLittleEndian(quint32{0xFFFFFFFF}, fat32.data());
    qToLittleEndian(quint32{6'160'000}, fat32.data() + 4);
    // 2^62 sectors: the volume is shown as what the image holds.
    QByteArray ntfs(8, '\0');
    // Offset 40 of an NTFS boot sector is its 64-bit total sector count.
    qToLittleEndian(quint64{1} << 62, ntfs.data());
    // Fixture 2 is the FAT32 image and fixture 4 the NTFS image; only the NTFS copy is expected to
    // open.
    QTest::newRow("FAT32 claiming 788 million clusters") << 2 << 32 << fat32 << false;
    QTest::newRow("NTFS claiming 2^62 sectors") << 4 << 40 << ntfs << true;
}

// A volume whose boot sector claims far more than the image holds costs a few reads: it is refused
// with a message, or listed with the size the image really holds, never a figure the image cannot have.
void DriveListTest::craftedBootSector() {
    QFETCH(int, index);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, listed);
    if (qEnvironmentVariableIsSet("QUORVEL_NOBODY_DEVICES"))
        QSKIP("unprivileged helper run");
    const QString copy = dir_.path() + QStringLiteral("/crafted%1.img").arg(index);
    // QFile::copy does not overwrite, so a leftover copy is removed first. The fixture itself
    // stays untouched for later tests.
    QFile::remove(copy);
    QVERIFY(QFile::copy(fixtures_.at(index).file, copy));
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The crafted bytes replace only their span; the rest of the boot sector and the volume
        // stay as the tools made them.
        QVERIFY(f.seek(offset));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    form.show();
    toDrivePage(form);
    // The return value of OpenDiskImage must match whether a volume is expected.
    QCOMPARE(form.OpenDiskImage(copy), listed);
    if (!listed) {
        QCOMPARE(script.asked, QStringList{text::tr(text::kImageNoVolumes).arg(copy)});
        QVERIFY(form.DrivePanels().isEmpty());
        return;
    }
    QVERIFY(script.asked.isEmpty());
    QCOMPARE(form.DrivePanels().size(), 1);
    // The image is the whole volume mkntfs made, so its real figures are the tools' own.
    checkPanel(form, QFileInfo(copy).canonicalFilePath(), fixtures_.at(index).expected);
}

void DriveListTest::selectionSurvivesRefresh() {
    if (qEnvironmentVariableIsSet("QUORVEL_NOBODY_DEVICES"))
        QSKIP("unprivileged helper run");
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter([](const std::string&) { return false; });
    form.show();
    toDrivePage(form);
    QStringList copies;
    // Copies of fixtures 1, 2 and 3 (FAT16, FAT32, exFAT) are used so that the later removal
    // leaves the fixtures alone.
    for (int i : {1, 2, 3}) {
        const QString copy = dir_.path() + QStringLiteral("/copy%1.img").arg(i);
        QVERIFY(QFile::copy(fixtures_.at(i).file, copy));
        QVERIFY(form.OpenDiskImage(copy));
        // Canonical paths are kept because the panels' tooltips use them.
        copies << QFileInfo(copy).canonicalFilePath();
    }
    QCOMPARE(form.DrivePanels().size(), 3);
    // The list reads in letter order; the last image opened is the one selected.
    QList<QChar> letters;
    for (ClickFrame* p : form.DrivePanels())
        letters << p->objectName().at(0);
    QVERIFY(std::is_sorted(letters.begin(), letters.end()));
    // The panel of the third copy, the last one opened, holds the selection.
    QCOMPARE(form.SelectedDisk, panelFor(form, copies.at(2))->objectName().at(0));

    // Selects the middle copy so that the later removal tests a selection in neither the first nor
    // the last position.
    QTest::mouseClick(panelFor(form, copies.at(1)), Qt::LeftButton);
    const QChar chosen = form.SelectedDisk;
    // A refresh keeps the chosen letter and redraws only that panel as selected.
    form.ButtonRefreshDisk->click();
    QCOMPARE(form.SelectedDisk, chosen);
    QCOMPARE(SkinSection(panelFor(form, copies.at(1))), QStringLiteral("PANEL_LOW"));
    QCOMPARE(SkinSection(panelFor(form, copies.at(0))), QStringLiteral("CHECKBOX"));
    QCOMPARE(SkinSection(panelFor(form, copies.at(2))), QStringLiteral("CHECKBOX"));

    // When the chosen volume is gone, the lowest letter is chosen.
    QVERIFY(QFile::remove(copies.at(1)));
    form.ButtonRefreshDisk->click();
    QCOMPARE(form.DrivePanels().size(), 2);
    // With the selected copy's file removed, its panel disappears and the first panel in the list
    // becomes selected.
    QCOMPARE(form.SelectedDisk, form.DrivePanels().first()->objectName().at(0));
    QCOMPARE(SkinSection(form.DrivePanels().first()), QStringLiteral("PANEL_LOW"));
    // Letters stay with their volumes.
    QCOMPARE(panelFor(form, copies.at(0))->objectName().at(0), letters.at(0));
    QCOMPARE(panelFor(form, copies.at(2))->objectName().at(0), letters.at(2));
}

void DriveListTest::loopDevices() {
    if (qEnvironmentVariableIsSet("QUORVEL_NOBODY_DEVICES"))
        QSKIP("unprivileged helper run");
    QUORVEL_REQUIRE_ROOT("attaching loop devices needs root (CI runs this test as root)");
    // Maps each attached loop path to its fixture so every panel is checked against its own
    // figures; the hash order does not matter.
    QHash<QString, const Fixture*> byDevice;
    for (const Fixture& f : fixtures_) {
        const QString loop =
            run(QStringLiteral("losetup"),
                {QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--read-only"), f.file})
                .trimmed();
        QVERIFY(loop.startsWith(QLatin1String("/dev/loop")));
        loops_ << loop;
        byDevice.insert(loop, &f);
        // Stores "loopN" without "/dev/" so onlyOurDevices can match it.
        allowedDevices.insert(loop.mid(5));
    }
    ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter(onlyOurDevices);
    form.show();
    toDrivePage(form);
    // Five panels: each fixture except the unformatted one.
    QCOMPARE(form.DrivePanels().size(), 5);
    for (auto it = byDevice.cbegin(); it != byDevice.cend(); ++it) {
        if (!it.value()->listed) {
            QVERIFY2(!panelFor(form, it.key()), "an unformatted device is not listed");
            continue;
        }
        checkPanel(form, it.key(), it.value()->expected);
    }
    QVERIFY(script.asked.isEmpty());
    // Run as root, every device is readable, so the no-access notice stays hidden.
    QVERIFY(form.LabelNoAccess->isHidden());
}

// Run as root, this test starts itself again as an unprivileged user, who finds three cards it may not
// read: two its group may read, one only the administrator. Each is named with what is known of its
// size, make and label; each gets the advice that fits it, the group only where the group can help, and
// the cards that need the same steps share one piece of advice.
void DriveListTest::unreadableDevicesAdvisedEach() {
    const QStringList devices =
        qEnvironmentVariable("QUORVEL_NOBODY_DEVICES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!devices.isEmpty()) {
        QCOMPARE(devices.size(), 3);
        // The order comes from the parent's cards list: fixture 2 (FAT32 "CARD32",
        // group-readable), fixture 1 (FAT16 "CARD16", owner only) and fixture 3 (exFAT, no label,
        // group-readable).
        const QString groupCard = devices[0], adminCard = devices[1], plainCard = devices[2];
        for (const QString& d : devices)
            allowedDevices.insert(d.mid(5));
        TMainForm form;
        form.volumes.setDeviceFilter(onlyOurDevices);
        // Descriptions are read from the test's own /sys and udev trees built by the parent.
        form.volumes.setDescriptionRoots(qEnvironmentVariable("QUORVEL_NOBODY_SYS").toStdString(),
                                         qEnvironmentVariable("QUORVEL_NOBODY_UDEV").toStdString());
        form.show();
        toDrivePage(form);
        // None of the three devices can be read by this user, so none gets a panel and the notice
        // is shown instead.
        QVERIFY(form.DrivePanels().isEmpty());
        QVERIFY(!form.LabelNoAccess->isHidden());
        // For NeedsGroup, DeviceAccessProblem also fills in the name of the group that would help;
        // it is used below to build the expected advice.
        std::string group;
        QCOMPARE(platform::DeviceAccessProblem(groupCard.toStdString(), group),
                 platform::AccessProblem::NeedsGroup);
        std::string unused;
        QCOMPARE(platform::DeviceAccessProblem(adminCard.toStdString(), unused),
                 platform::AccessProblem::OnlyAdmin);
        QCOMPARE(platform::DeviceAccessProblem(plainCard.toStdString(), unused),
                 platform::AccessProblem::NeedsGroup);
        // Sizes in the same order as the devices, taken from the image files' sizes.
        const QStringList bytes = qEnvironmentVariable("QUORVEL_NOBODY_BYTES").split(QLatin1Char(' '));
        // No disk service answers here, so the first step is to install it.
        const QString first = text::tr(text::kAccessNoService);
        // In device order; the card of no known make or label is named by its size alone.
        QStringList groupCards{groupCard, plainCard};
        // The two group-readable cards are named in device-number order.
        if (inDeviceOrder(groupCards).first() != groupCard)
            std::swap(groupCards[0], groupCards[1]);
        QStringList named;
        for (const QString& card : groupCards)
            named << (card == groupCard
                          ? groupCard + QStringLiteral(" (") + FormatFileSize(bytes.value(0).toLongLong()) +
                                QStringLiteral(", QUORVEL Card Reader A, метка «CARD 32»)")
                          : plainCard + QStringLiteral(" (") + FormatFileSize(bytes.value(2).toLongLong()) +
                                QLatin1Char(')'));
        const QString groupLine =
            text::tr(text::kAccessNeedsGroup)
                .arg(named.join(QStringLiteral(", ")), first, QString::fromStdString(group));
        const QString adminLine =
            text::tr(text::kAccessOnlyAdmin)
                .arg(adminCard + QStringLiteral(" (") + FormatFileSize(bytes.value(1).toLongLong()) +
                         QStringLiteral(", Generic USB3.0 CRW-SD, метка «CARD16»)"),
                     first);
        QStringList expected{text::tr(text::kNoAccessHeading)};
        // The two advice lines follow whichever kind of card has the lower device number.
        expected << (inDeviceOrder(devices).first() == adminCard ? QStringList{adminLine, groupLine}
                                                                 : QStringList{groupLine, adminLine});
        // A heading line followed by exactly two advice lines; the two group cards share one line
        // because they need the same steps.
        QCOMPARE(form.LabelNoAccess->text().split(QLatin1Char('\n')), expected);
        // The group is offered where it helps, and only there.
        QVERIFY(groupLine.contains(QStringLiteral("в группу ") + QString::fromStdString(group)));
        QVERIFY(!adminLine.contains(QString::fromStdString(group)));
        return;
    }
    // From here the parent half runs, attaching the loop devices and building the trees for the
    // child.
    QUORVEL_REQUIRE_ROOT("starting the check as another user needs root (CI runs this test as root)");
    // setpriv switches the real and effective user to nobody and the group to nogroup, and drops
    // supplementary groups, so the child does not belong to the disk group.
    const QStringList asNobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                               QStringLiteral("--clear-groups")};
    // Probes with `test -x` as nobody. If the test binary cannot be executed from this build
    // folder, the check is skipped rather than failing later in the child.
    if (QProcess::execute(QStringLiteral("setpriv"),
                          asNobody + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                 QCoreApplication::applicationFilePath()}) != 0)
        QSKIP("this build folder cannot be reached by an unprivileged user, who must run the check");
    QStringList cards;
    QStringList bytes;
    for (int fixture : {2, 1, 3}) {  // FAT32 "CARD32", FAT16 "CARD16", exFAT without a label
        const QString loop =
            run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"),
                                            QStringLiteral("--read-only"), fixtures_.at(fixture).file})
                .trimmed();
        QVERIFY(loop.startsWith(QLatin1String("/dev/loop")));
        loops_ << loop;
        cards << loop;
        // A read-only loop device is as large as its image file, so the file size is the size the
        // child expects to see named.
        bytes << QString::number(QFileInfo(fixtures_.at(fixture).file).size());
    }
    // The first and the third readable by their group (disk), as devices are; the second by root alone.
    for (const QString& card : {cards[0], cards[2]})
        QFile::setPermissions(card,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    QFile::setPermissions(cards[1], QFile::ReadOwner | QFile::WriteOwner);
    // Loop devices have no make, and no udev may run here to read their labels: the devices' own /sys
    // folders, with a make beside them, and a udev database of the test's own stand in.
    const QString sys = dir_.path() + QStringLiteral("/sys");
    const QString udev = dir_.path() + QStringLiteral("/udev");
    // Each card's entry in the test tree links to its real /sys folder, so size and dev numbers
    // come from the kernel.
    QVERIFY(QDir().mkpath(sys + QStringLiteral("/class/block")));
    for (const QString& card : cards) {
        const QString name = card.mid(5);
        const QString real = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
        QVERIFY(QFile::link(real, sys + QStringLiteral("/class/block/") + name));
        const QByteArray numbers = test::readAll(real + QStringLiteral("/dev")).trimmed();
        // The udev records are named b<major:minor>. Card 0 has both label forms, card 1 a type
        // and a plain label, and card 2 only a type, so it is named by size alone.
        writeText(udev + QStringLiteral("/b") + QString::fromLatin1(numbers),
                  card == cards[0]   ? "I:1\nE:ID_FS_LABEL=CARD_32\nE:ID_FS_LABEL_ENC=CARD\\x2032\n"
                  : card == cards[1] ? "E:ID_FS_TYPE=vfat\nE:ID_FS_LABEL=CARD16\n"
                                     : "E:ID_FS_TYPE=exfat\n");
    }
    // Only cards 0 and 1 get a make; card 2 has none.
    setSysMake(sys, cards[0].mid(5), "QUORVEL ", "Card Reader A   ");
    setSysMake(sys, cards[1].mid(5), "Generic-", "USB3.0 CRW-SD   ");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVEL_NOBODY_DEVICES"), cards.join(QLatin1Char(' ')));
    env.insert(QStringLiteral("QUORVEL_NOBODY_BYTES"), bytes.join(QLatin1Char(' ')));
    env.insert(QStringLiteral("QUORVEL_NOBODY_SYS"), sys);
    env.insert(QStringLiteral("QUORVEL_NOBODY_UDEV"), udev);
    // The system bus is pointed at a socket that does not exist in the temporary folder, which
    // gives the "no disk service" advice the child expects.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("no-bus")));
    // The offscreen platform lets the child build its widgets without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // nobody falls under "other", so others get full access; the group gets none.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    // The child runs only this test function, and the environment variables send it into the first
    // half.
    child.start(QStringLiteral("setpriv"),
                asNobody + QStringList{QCoreApplication::applicationFilePath(),
                                       QStringLiteral("unreadableDevicesAdvisedEach")});
    // The child gets up to 60 seconds.
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitCode() == 0, output.constData());
    // A skipped child also exits with 0, so the PASS line is required as proof that the checks
    // actually ran.
    QVERIFY2(output.contains("PASS   : DriveListTest::unreadableDevicesAdvisedEach()"), output.constData());
}

void DriveListTest::describeDevice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("label");

    // The tree is built only when it does not exist yet, so a second call of this data function in
    // the same process reuses it.
    const QString sys = dir_.path() + QStringLiteral("/describe/sys");
    const QString udev = dir_.path() + QStringLiteral("/describe/udev");
    if (!QFileInfo::exists(sys)) {
        // Sizes are in 512-byte sectors; each row expects sectors*512 bytes.
        addSysDevice(sys, QStringLiteral("sdb"), QStringLiteral("sdb"), "62333952", "8:16");
        addSysDevice(sys, QStringLiteral("sdb"), QStringLiteral("sdb1"), "62331904", "8:17");
        // The partition sdb1 has no make of its own and is expected to report its disk's make,
        // with "Generic-" trimmed to "Generic".
        setSysMake(sys, QStringLiteral("sdb"), "Generic-", "STORAGE DEVICE  ");
        addSysDevice(sys, QStringLiteral("sda"), QStringLiteral("sda"), "1953525168", "8:0");
        addSysDevice(sys, QStringLiteral("sda"), QStringLiteral("sda1"), "1048576", "8:1");
        // The padded vendor "ATA" is expected to be dropped entirely, as the sda row shows.
        setSysMake(sys, QStringLiteral("sda"), "ATA     ", "WDC WD10EZEX-08W");
        // mmcblk0 gets only a partition folder and a "name" file, whose product name SD32G is
        // expected as the model.
        addSysDevice(sys, QStringLiteral("mmcblk0"), QStringLiteral("mmcblk0p1"), "60751872", "179:1");
        setSysMake(sys, QStringLiteral("mmcblk0"), {}, {}, "SD32G");
        // "12x" is not a number, so the sdc row expects 0 bytes while the make is still read.
        addSysDevice(sys, QStringLiteral("sdc"), QStringLiteral("sdc"), "12x", "8:32");
        setSysMake(sys, QStringLiteral("sdc"), "SanDisk", "SanDisk Ultra");
        addSysDevice(sys, QStringLiteral("vda"), QStringLiteral("vda"), "536870912", "254:0");
        // A vendor written as "0x1af4" with no model is expected to yield neither vendor nor
        // model.
        setSysMake(sys, QStringLiteral("vda"), "0x1af4", {});
        // udev keeps the exact label with unsafe bytes as \xNN, and one with them replaced.
        writeText(udev + QStringLiteral("/b8:17"),
                  "I:1\nE:ID_FS_LABEL=MY_CARD\nE:ID_FS_LABEL_ENC=MY\\x20CARD\n");
        // sda1 has only ID_FS_LABEL, so that plain label is used; sda has no udev record and no
        // label.
        writeText(udev + QStringLiteral("/b8:1"), "E:ID_FS_TYPE=ntfs\nE:ID_FS_LABEL=DATA\n");
        // UTF-8 bytes pass through while \xNN escapes are decoded, giving the "Фото 2024/1"
        // expected in the SD card row.
        writeText(udev + QStringLiteral("/b179:1"), "E:ID_FS_LABEL_ENC=Фото\\x202024\\x2f1\n");
    }
    // clang-format off
    QTest::newRow("a card reader's partition: its disk's make") << QStringLiteral("sdb1")      << 62331904ull * 512   << QStringLiteral("Generic") << QStringLiteral("STORAGE DEVICE")   << QStringLiteral("MY CARD");
    QTest::newRow("a SATA disk: no vendor \"ATA\", no label")    << QStringLiteral("sda")       << 1953525168ull * 512 << QStringLiteral("")        << QStringLiteral("WDC WD10EZEX-08W") << QStringLiteral("");
    QTest::newRow("a partition with a plain label only")         << QStringLiteral("sda1")      << 1048576ull * 512    << QStringLiteral("")        << QStringLiteral("WDC WD10EZEX-08W") << QStringLiteral("DATA");
    QTest::newRow("an SD card: its product name, a UTF-8 label") << QStringLiteral("mmcblk0p1") << 60751872ull * 512   << QStringLiteral("")        << QStringLiteral("SD32G")            << QStringLiteral("Фото 2024/1");
    QTest::newRow("a virtio disk: no PCI vendor number")         << QStringLiteral("vda")       << 536870912ull * 512  << QStringLiteral("")        << QStringLiteral("")                 << QStringLiteral("");
    QTest::newRow("a size that is no number")                    << QStringLiteral("sdc")       << 0ull                << QStringLiteral("SanDisk") << QStringLiteral("SanDisk Ultra")    << QStringLiteral("");
    // sdz is in neither tree, so every field is expected empty and the size 0.
    QTest::newRow("a device /sys does not know")                 << QStringLiteral("sdz")       << 0ull                << QStringLiteral("")        << QStringLiteral("")                 << QStringLiteral("");
    // clang-format on
}

void DriveListTest::describeDevice() {
    QFETCH(QString, name);
    QFETCH(qulonglong, bytes);
    QFETCH(QString, vendor);
    QFETCH(QString, model);
    QFETCH(QString, label);
    // DescribeDevice is given the same two roots that describeDevice_data built.
    const platform::DeviceDescription d = platform::DescribeDevice(
        name.toStdString(), (dir_.path() + QStringLiteral("/describe/sys")).toStdString(),
        (dir_.path() + QStringLiteral("/describe/udev")).toStdString());
    // The size comparison uses qulonglong on both sides so QCOMPARE sees one type.
    QCOMPARE(qulonglong{d.bytes}, bytes);
    QCOMPARE(QString::fromStdString(d.vendor), vendor);
    QCOMPARE(QString::fromStdString(d.model), model);
    QCOMPARE(QString::fromStdString(d.label), label);
}

void DriveListTest::accessAdvice_data() {
    using platform::AccessProblem;
    QTest::addColumn<bool>("admin");
    // Whether the running process already carries the group.
    QTest::addColumn<bool>("processHasGroup");
    // Whether the user is listed in the group, as in the row where the user was added but has not
    // logged in again.
    QTest::addColumn<bool>("listed");
    // Whether the device's group permission allows reading; without it only the administrator can
    // help.
    QTest::addColumn<bool>("groupMayRead");
    QTest::addColumn<int>("problem");
    // clang-format off
    QTest::newRow("not in the group")               << false << false << false << true  << int(AccessProblem::NeedsGroup);
    QTest::newRow("added, not logged in again")     << false << false << true  << true  << int(AccessProblem::LoginAgain);
    QTest::newRow("group may not read")             << false << false << false << false << int(AccessProblem::OnlyAdmin);
    // A user who has the group and is still denied, and an administrator who is denied, both get
    // DeniedBySystem rather than group advice.
    QTest::newRow("has the group, still denied")    << false << true  << true  << true  << int(AccessProblem::DeniedBySystem);
    QTest::newRow("administrator denied")           << true  << false << false << false << int(AccessProblem::DeniedBySystem);
    // clang-format on
}

// Nobody who already has the right is told to get it.
void DriveListTest::accessAdvice() {
    QFETCH(bool, admin);
    QFETCH(bool, processHasGroup);
    QFETCH(bool, listed);
    QFETCH(bool, groupMayRead);
    QFETCH(int, problem);
    // Compared as int because the data column stores the enum as int.
    QCOMPARE(int(platform::ClassifyAccess(admin, processHasGroup, listed, groupMayRead)), problem);
}

int main(int argc, char** argv) {
    // Test mode is enabled before QApplication is made, so standard locations point at test
    // folders for the whole run, including the child.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    DriveListTest test;
    // A hand-written main runs the single test object with the command-line arguments, which is
    // how the child selects unreadableDevicesAdvisedEach.
    return QTest::qExec(&test, argc, argv);
}

#include "drive_list_test.moc"

// Whether a restore folder lies on the searched disk, on real loop devices (root): a whole device, two
// partitions of one disk, one image on two loop devices, an image searched as a file while it is mounted
// through a loop device or through FUSE, whatever the FUSE mount names as its source.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "app/platform/same_disk.h"
#include "system_support.h"

using quorvel::platform::FolderOnSearchedDisk;
using quorvel::platform::FuseDaemonFiles;
using quorvel::platform::MountSourceOf;
using quorvel::platform::ParseMountInfo;
using quorvel::platform::Volume;
using quorvel::platform::WholeDisksOf;
using quorvel::test::Attachments;
using quorvel::test::run;
using quorvel::test::waitFor;

namespace {

// Every offset and length below is counted in sectors of this size, so partition 1 starts at byte
// 2048 × 512 = 1048576.
constexpr qint64 kSector = 512;
constexpr quint32 kFirstLba = 2048;
// 16384 × 512 = 8388608 bytes, and the second partition starts at LBA 2048 + 16384 = 18432.
constexpr quint32 kPartSectors = 16384;  // 8 MiB each

// Only the length of these files matters, never their contents; the result is true only when both
// the open and the resize succeed.
bool makeFile(const QString& path, qint64 bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(bytes);
}

// An MBR with two FAT partitions of kPartSectors each, written by hand so that no partitioning tool is
// needed.
bool makeTwoPartitionDisk(const QString& path) {
    // The MBR is one sector of zeros except for the two partition entries and the signature.
    QByteArray mbr(kSector, '\0');
    for (int slot = 0; slot < 2; ++slot) {
        // The MBR standard puts its partition table at byte 446 in 16-byte entries: byte 4 is the
        // type, bytes 8 and 12 are the little-endian start LBA and sector count.
        char* e = mbr.data() + 446 + 16 * slot;
        e[4] = '\x0c';
        // Slot 0 starts at LBA 2048 and slot 1 at 2048 + 16384 = 18432, so the two partitions
        // touch with no gap.
        qToLittleEndian<quint32>(kFirstLba + slot * kPartSectors, e + 8);
        qToLittleEndian<quint32>(kPartSectors, e + 12);
    }
    // Bytes 510 and 511 hold the boot signature 0x55 0xAA, without which the sector is not read as
    // an MBR.
    mbr[510] = '\x55';
    mbr[511] = '\xaa';
    QFile f(path);
    // The sector is written first, then the file is extended to (2048 + 2 × 16384 + 2048) × 512 =
    // 18874368 bytes: the leading 2048 sectors, both partitions, and 2048 spare sectors after the
    // second.
    return f.open(QIODevice::WriteOnly) && f.write(mbr) == mbr.size() &&
           f.resize((kFirstLba + 2 * kPartSectors + kFirstLba) * kSector);
}

// path and sourcePath are both the device node, and device takes st_rdev, the number of the device
// the node stands for, not st_dev of the file system holding /dev; if stat fails, device keeps its
// default.
Volume deviceVolume(const QString& device) {
    Volume v;
    v.path = v.sourcePath = device.toStdString();
    struct stat st {};
    if (::stat(v.path.c_str(), &st) == 0)
        v.device = st.st_rdev;
    return v;
}

// With an offset the path gets "@offset", so disk.img at 2048 × 512 becomes
// ".../disk.img@1048576", while sourcePath stays the file itself.
Volume imageVolume(const QString& file, qint64 offset = 0) {
    Volume v;
    v.sourcePath = file.toStdString();
    v.path = offset == 0 ? v.sourcePath : v.sourcePath + "@" + std::to_string(offset);
    v.offset = static_cast<std::uint64_t>(offset);
    v.isImage = true;
    return v;
}

// A /sys tree holding the parts WholeDisksOf reads: every device under devices/, its partitions
// inside it with a "partition" file, class/block/ links to all, and the slaves/ links of stacked
// devices. The disks are listed as "name", partitions as "disk/name", stacks as "name<slave,slave".
bool makeSysTree(const QString& root, const QStringList& devices) {
    QDir d;
    if (!d.mkpath(root + QStringLiteral("/class/block")))
        return false;
    QHash<QString, QString> placeOf;  // kernel name -> its folder under devices/
    for (const QString& entry : devices) {
        // "md0<sdb1,sdc1" yields the path "md0" and the slaves "sdb1,sdc1", and "sda/sda1" yields
        // the path "sda/sda1" with the kernel name "sda1".
        const QString path = entry.section(QLatin1Char('<'), 0, 0);
        const QString name = path.section(QLatin1Char('/'), -1);
        // A partition's folder nests inside its disk's, e.g. devices/virtual/block/sda/sda1, so
        // its parent folder is the disk; mkpath makes the disk folder as well.
        const QString place = root + QStringLiteral("/devices/virtual/block/") + path;
        placeOf.insert(name, place);
        // class/block/<name> links to the folder, so every device, partition or not, can be
        // reached by its kernel name alone.
        if (!d.mkpath(place) || !QFile::link(place, root + QStringLiteral("/class/block/") + name))
            return false;
        // Only entries with a slash get the one-byte "partition" file; its presence marks a
        // partition, not its content.
        if (path.contains(QLatin1Char('/')) && !makeFile(place + QStringLiteral("/partition"), 1))
            return false;
    }
    // A second pass is needed because a slave may be listed after the device stacked on it
    // ("dm-2<dm-3" comes before "dm-3"), and placeOf must already hold every name.
    for (const QString& entry : devices) {
        const QString place =
            placeOf.value(entry.section(QLatin1Char('<'), 0, 0).section(QLatin1Char('/'), -1));
        // Each link under slaves/ points at the slave's folder; "dm-2<dm-3" together with
        // "dm-3<dm-2" makes a loop that WholeDisksOf must stop on.
        for (const QString& slave :
             entry.section(QLatin1Char('<'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!d.mkpath(place + QStringLiteral("/slaves")) ||
                !QFile::link(placeOf.value(slave), place + QStringLiteral("/slaves/") + slave))
                return false;
    }
    return true;
}

// One /proc/self/mountinfo line; `optional` is the propagation field that some mounts lack.
QString mountLine(int id, const QString& point, const QString& source,
                  const QString& optional = QStringLiteral("shared:1 ")) {
    // mountLine(30, "/media/card", "/dev/sdc1") gives "30 1 8:30 / /media/card rw,relatime
    // shared:1 - ext4 /dev/sdc1 rw". The id doubles as the minor number, and because optional
    // carries its own trailing space, an empty one leaves "rw,relatime - ext4".
    return QStringLiteral("%1 1 8:%1 / %2 rw,relatime %3- ext4 %4 rw\n").arg(id).arg(point, optional, source);
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A /proc tree holding what FuseDaemonFiles reads: for each process, its descriptors as links under
// fd/ and their flags (octal, as the kernel writes them) and FUSE connection under fdinfo/. A
// descriptor is "number>target flags [connection]"; `connections` off drops the connection lines, as an
// older kernel writes them.
bool makeProcTree(const QString& root, const QHash<QString, QStringList>& processes, bool connections) {
    QDir d;
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        // Each key is a process id and becomes a folder with that name.
        const QString process = root + QLatin1Char('/') + it.key();
        if (!d.mkpath(process + QStringLiteral("/fd")) || !d.mkpath(process + QStringLiteral("/fdinfo")))
            return false;
        for (const QString& descriptor : it.value()) {
            // "4>/dev/fuse 0100002 40" splits into parts[0] "4>/dev/fuse", the flags "0100002" and
            // the connection "40".
            const QStringList parts = descriptor.split(QLatin1Char(' '));
            const QString number = parts[0].section(QLatin1Char('>'), 0, 0);
            // The text copies the kernel's tab-separated fdinfo fields; only flags and
            // fuse_connection differ between descriptors.
            QByteArray info = "pos:\t0\nflags:\t" + parts.value(1).toLatin1() + "\nmnt_id:\t23\nino:\t88\n";
            // A descriptor with no third part, such as one for a plain file, gets no
            // fuse_connection line even when connections is on.
            if (connections && parts.size() > 2)
                info += "fuse_connection:\t" + parts[2].toLatin1() + "\n";
            // fd/<n> is a symlink to the real target, so following it reaches the file itself.
            if (!QFile::link(parts[0].section(QLatin1Char('>'), 1),
                             process + QStringLiteral("/fd/") + number) ||
                !writeText(process + QStringLiteral("/fdinfo/") + number, info))
                return false;
        }
    }
    // What every /proc has besides processes; none of it may be taken for one.
    return QFile::link(root + QStringLiteral("/100"), root + QStringLiteral("/self")) &&
           d.mkpath(root + QStringLiteral("/sys/fs"));
}

}  // namespace

// initTestCase builds fake /sys and /proc trees inside dir_ and, under root, real loop devices and
// mounts. It records these in volumes_ and places_ under the names the folderOnSearchedDisk rows
// use.
class SameDiskTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeDisks_data();
    void wholeDisks();
    void mountSource_data();
    void mountSource();
    void mountEntries();
    void fuseDaemonFiles_data();
    void fuseDaemonFiles();
    void folderOnSearchedDisk_data();
    void folderOnSearchedDisk();

private:
    QString attachAll();

    // Every image, mount point and fake tree lives here; QTemporaryDir removes it when the object
    // is destroyed.
    QTemporaryDir dir_;
    // Holds the loop devices and mounts as they are made, for cleanupTestCase to undo.
    Attachments attached_;
    QString notReady_;      // why the loop-device cases cannot run, "" when they can
    QString fuseNotReady_;  // why the FUSE cases cannot run, "" when they can
    // Searched volumes by row name, e.g. "card" or "disk image at offset".
    QHash<QString, Volume> volumes_;
    // Folders by row name; "tmp" is dir_ itself and the others are mount points under it.
    QHash<QString, QString> places_;
};

void SameDiskTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // Device-mapper and md are rarely in a test machine's kernel, so their stacks are made up.
    QVERIFY(makeSysTree(
        dir_.path() + QStringLiteral("/sys"),
        {QStringLiteral("sda"), QStringLiteral("sda/sda1"), QStringLiteral("sda/sda2"), QStringLiteral("sdb"),
         QStringLiteral("sdb/sdb1"), QStringLiteral("sdc"), QStringLiteral("sdc/sdc1"),
         QStringLiteral("nvme0n1"), QStringLiteral("nvme0n1/nvme0n1p3"), QStringLiteral("loop0"),
         QStringLiteral("loop0/loop0p1"), QStringLiteral("dm-0<sda2"), QStringLiteral("dm-1<dm-0"),
         QStringLiteral("md0<sdb1,sdc1"), QStringLiteral("md0/md0p1"), QStringLiteral("dm-2<dm-3"),
         QStringLiteral("dm-3<dm-2")}));
    // Two FUSE daemons (connections 0:40 and 0:41), a fuseblk daemon of 8:17, and a process that holds an
    // image without serving anything. The descriptors lead to real files, which stat must reach.
    const QString d = dir_.path();
    // These are the real files the fake fd links point to; each path FuseDaemonFiles returns must
    // exist when the test checks it.
    for (const char* name : {"a.img", "b.img", "c.img", "daemon.log"})
        QVERIFY(makeFile(d + QLatin1Char('/') + QLatin1String(name), 4096));
    // Process 100 serves connection 40, holds a.img read-write and holds daemon.log for writing.
    // Process 200 serves 41 with b.img read-only. Process 300 holds a.img but no /dev/fuse, so it
    // is not a daemon. Process 400 serves the fuseblk connection.
    const QHash<QString, QStringList> processes{
        {QStringLiteral("100"),
         {QStringLiteral("3>%1/a.img 0100002").arg(d), QStringLiteral("4>/dev/fuse 0100002 40"),
          QStringLiteral("5>%1/daemon.log 0102001").arg(d)}},
        {QStringLiteral("200"),
         {QStringLiteral("0>/dev/fuse 0100002 41"), QStringLiteral("7>%1/b.img 0100000").arg(d)}},
        {QStringLiteral("300"), {QStringLiteral("3>%1/a.img 0100000").arg(d)}},
        // The kernel numbers the connection of block device 8:17 as 8 << 20 | 17.
        {QStringLiteral("400"),
         {QStringLiteral("4>/dev/fuse 0100002 8388625"), QStringLiteral("5>%1/c.img 0100002").arg(d)}},
    };
    // The same processes are built twice: "proc" with fuse_connection lines and "proc-untold"
    // without them, for the row that cannot tell the daemons apart.
    QVERIFY(makeProcTree(d + QStringLiteral("/proc"), processes, true));
    QVERIFY(makeProcTree(d + QStringLiteral("/proc-untold"), processes, false));

    // Not QUORVEL_REQUIRE_ROOT: without root only the loop-device rows are skipped, the others need none.
    if (geteuid() != 0) {
        // Where root is expected, a missing root is a failure, not a skip.
        if (quorvel::test::rootExpected())
            QFAIL("CI runs as root: the loop-device cases must run there");
        // Only the folderOnSearchedDisk rows read notReady_; wholeDisks, mountSource, mountEntries
        // and fuseDaemonFiles use the fake trees and still run.
        notReady_ = QStringLiteral("attaching loop devices needs root (CI runs this test as root)");
        return;
    }
    // An empty string means every device and mount attachAll makes is in place; any message skips
    // every folderOnSearchedDisk row.
    notReady_ = attachAll();
    // CI has root, /dev/fuse and the test packages: a skip there would hide a broken check.
    if (!notReady_.isEmpty() && quorvel::test::rootExpected())
        QFAIL(qPrintable(notReady_));
}

// Makes the devices and mounts the table uses; returns why it could not, or "".
QString SameDiskTest::attachAll() {
    const QString d = dir_.path();
    // "tmp" is the plain temporary folder; every row that pairs it with a volume expects no
    // refusal.
    places_.insert(QStringLiteral("tmp"), d);

    const QString card = d + QStringLiteral("/card.img");
    // 16 << 20 = 16777216 bytes, 16 MiB, the size of every image made here.
    if (!makeFile(card, 16 << 20))
        return QStringLiteral("cannot write ") + card;
    const QString cardLoop = attached_.attach(card);
    if (cardLoop.isEmpty())
        return QStringLiteral("no loop device can be attached here");
    if (!attached_.formatAndMount(cardLoop, d + QStringLiteral("/card")))
        return QStringLiteral("cannot mount ") + cardLoop;
    // The "card" volume is the loop device, not card.img, so its rows check matching by device
    // number.
    volumes_.insert(QStringLiteral("card"), deviceVolume(cardLoop));
    places_.insert(QStringLiteral("card"), d + QStringLiteral("/card"));
    // The same image on a second loop device, not mounted: writing through either changes the other.
    const QString again = attached_.attach(card);
    if (again.isEmpty())
        return QStringLiteral("no second loop device");
    volumes_.insert(QStringLiteral("card again"), deviceVolume(again));

    const QString disk = d + QStringLiteral("/disk.img");
    if (!makeTwoPartitionDisk(disk))
        return QStringLiteral("cannot write ") + disk;
    // The partition nodes p1 and p2 are waited for rather than assumed to exist once attach
    // returns.
    const QString diskLoop = attached_.attach(disk, true);
    if (diskLoop.isEmpty() || !waitFor(diskLoop + QStringLiteral("p1")) ||
        !waitFor(diskLoop + QStringLiteral("p2")))
        return QStringLiteral("partitions of a loop device do not appear here");
    // p1 is only formatted, never mounted: it is searched as a device, while p2 is mounted as the
    // folder the rows look at.
    if (!run(QStringLiteral("mkfs.fat"), {diskLoop + QStringLiteral("p1")}) ||
        !attached_.formatAndMount(diskLoop + QStringLiteral("p2"), d + QStringLiteral("/second")))
        return QStringLiteral("cannot format or mount the partitions of ") + diskLoop;
    volumes_.insert(QStringLiteral("first partition"), deviceVolume(diskLoop + QStringLiteral("p1")));
    // This is the image at partition 1's offset, 2048 × 512 = 1048576 bytes into disk.img; its row
    // expects a folder on p2 to be refused, because both come from the same file.
    volumes_.insert(QStringLiteral("disk image at offset"), imageVolume(disk, qint64{kFirstLba} * kSector));
    places_.insert(QStringLiteral("second"), d + QStringLiteral("/second"));

    const QString photo = d + QStringLiteral("/photo.img");
    const QString photoLoop = makeFile(photo, 16 << 20) ? attached_.attach(photo) : QString();
    if (photoLoop.isEmpty() || !attached_.formatAndMount(photoLoop, d + QStringLiteral("/photo")))
        return QStringLiteral("cannot mount an image through a loop device");
    // The volume is the file photo.img, while the folder the rows use is the mount of photoLoop.
    volumes_.insert(QStringLiteral("photo image"), imageVolume(photo));
    places_.insert(QStringLiteral("photo"), d + QStringLiteral("/photo"));

    // FUSE drivers read an image or a device themselves: the mount has an anonymous device number, and
    // its source names the file (ntfs-3g on a file), the block device (ntfs-3g on a device, fuseblk) or
    // only the driver (fusefat).
    volumes_.insert(QStringLiteral("ntfs image"), imageVolume(d + QStringLiteral("/ntfs.img")));
    // These image volumes are inserted before the /dev/fuse check, so a row pairing one with a
    // non-FUSE place, such as "image: beside its fusefat mount" with "tmp", still finds it when
    // FUSE is absent.
    volumes_.insert(QStringLiteral("fusefat image"), imageVolume(d + QStringLiteral("/fusefat.img")));
    volumes_.insert(QStringLiteral("looped image"), imageVolume(d + QStringLiteral("/looped.img")));
    // The FUSE places are recorded whether or not anything gets mounted there;
    // folderOnSearchedDisk skips rows on them by name when fuseNotReady_ is set.
    for (const char* place : {"fuse", "fusefat", "bound", "fuseloop", "fuseblk"})
        places_.insert(QLatin1String(place), d + QLatin1Char('/') + QLatin1String(place));
    // A missing /dev/fuse marks only the FUSE rows; returning "" keeps the loop-device rows
    // running.
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        fuseNotReady_ = QStringLiteral("no /dev/fuse here: no FUSE file system can be mounted");
        return {};
    }
    // Writes a 16 MiB file and formats it as NTFS; the result is false if either step fails.
    const auto makeNtfs = [](const QString& file) {
        return makeFile(file, 16 << 20) &&
               run(QStringLiteral("mkntfs"),
                   {QStringLiteral("-F"), QStringLiteral("-f"), QStringLiteral("-q"), file});
    };
    const auto makeFat = [](const QString& file) {
        return makeFile(file, 16 << 20) && run(QStringLiteral("mkfs.fat"), {file});
    };
    // Put before the source in each of the fusefat mounts below.
    const QStringList writable{QStringLiteral("-o"), QStringLiteral("rw+")};
    // A failure from here on returns a message into notReady_, not fuseNotReady_, so every
    // folderOnSearchedDisk row is skipped, not only the FUSE ones.
    if (!makeNtfs(d + QStringLiteral("/ntfs.img")) ||
        !attached_.mount(QStringLiteral("ntfs-3g"), {d + QStringLiteral("/ntfs.img")},
                         places_.value(QStringLiteral("fuse"))))
        return QStringLiteral("ntfs-3g cannot mount an image file");
    if (!makeFat(d + QStringLiteral("/fusefat.img")) ||
        !attached_.mount(QStringLiteral("fusefat"),
                         writable + QStringList{d + QStringLiteral("/fusefat.img")},
                         places_.value(QStringLiteral("fusefat"))))
        return QStringLiteral("fusefat cannot mount an image file (package fusefat)");
    // The same file system at a second place: another path, the same device number, a source that names
    // nothing.
    if (!attached_.mount(QStringLiteral("mount"),
                         {QStringLiteral("--bind"), places_.value(QStringLiteral("fusefat"))},
                         places_.value(QStringLiteral("bound"))))
        return QStringLiteral("cannot bind-mount the fusefat mount");
    // looped.img is attached to a loop device and fusefat reads that device, so the searched file
    // reaches its mount only through the loop device.
    const QString looped = makeFat(d + QStringLiteral("/looped.img"))
                               ? attached_.attach(d + QStringLiteral("/looped.img"))
                               : QString();
    if (looped.isEmpty() || !attached_.mount(QStringLiteral("fusefat"), writable + QStringList{looped},
                                             places_.value(QStringLiteral("fuseloop"))))
        return QStringLiteral("fusefat cannot mount a loop device");
    // blk.img is formatted as NTFS and handed to ntfs-3g through a loop device; the volume
    // searched is that loop device ("ntfs device"), not the file.
    const QString ntfsLoop = makeNtfs(d + QStringLiteral("/blk.img"))
                                 ? attached_.attach(d + QStringLiteral("/blk.img"))
                                 : QString();
    if (ntfsLoop.isEmpty() ||
        !attached_.mount(QStringLiteral("ntfs-3g"), {ntfsLoop}, places_.value(QStringLiteral("fuseblk"))))
        return QStringLiteral("ntfs-3g cannot mount a loop device");
    // This volume is inserted only once every FUSE mount exists; its only row uses "fuseblk",
    // which is skipped when FUSE is not ready.
    volumes_.insert(QStringLiteral("ntfs device"), deviceVolume(ntfsLoop));
    return {};
}

void SameDiskTest::cleanupTestCase() {
    // attachAll may have returned part way, so attached_ holds only what was actually made.
    attached_.undo();
}

// Each row gives a kernel device and the whole disks it rests on, separated by spaces. For
// example, dm-1 leads to dm-0, then sda2, then sda, and md0p1 leads to md0, then sdb1 and sdc1, so
// to "sdb sdc". sdz, absent from /sys, is its own disk.
void SameDiskTest::wholeDisks_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("disks");

    // clang-format off
    const char* const rows[][3] = {
        {"a whole disk",                            "sda",       "sda"},
        {"a partition",                             "sda1",      "sda"},
        {"an NVMe partition",                       "nvme0n1p3", "nvme0n1"},
        {"a loop device's partition",               "loop0p1",   "loop0"},
        {"a logical volume on a partition",         "dm-0",      "sda"},
        {"an encrypted volume on a logical volume", "dm-1",      "sda"},
        {"a mirror over two disks' partitions",     "md0",       "sdb sdc"},
        {"a partition of that mirror",              "md0p1",     "sdb sdc"},
        {"a stack that leads back to itself",       "dm-2",      ""},
        {"a device /sys does not know",             "sdz",       "sdz"},
    };
    // clang-format on
    for (const auto& [name, device, disks] : rows)
        QTest::newRow(name) << QString::fromLatin1(device) << QString::fromLatin1(disks);
}

void SameDiskTest::wholeDisks() {
    QFETCH(QString, device);
    QFETCH(QString, disks);
    const QString sys = dir_.path() + QStringLiteral("/sys");
    QStringList found;
    for (const std::string& disk : WholeDisksOf(device.toStdString(), sys.toStdString()))
        found << QString::fromStdString(disk);
    // Joining with spaces turns an empty result into "", which is what the looping stack dm-2
    // expects.
    QCOMPARE(found.join(QLatin1Char(' ')), disks);
}

void SameDiskTest::mountSource_data() {
    QTest::addColumn<QString>("mountinfo");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source");

    // Listed deepest first, so that taking the last line that matches would be caught.
    const QString nested = mountLine(30, QStringLiteral("/media/card"), QStringLiteral("/dev/sdc1")) +
                           mountLine(1, QStringLiteral("/"), QStringLiteral("/dev/vda")) +
                           mountLine(20, QStringLiteral("/media"), QStringLiteral("/dev/sdb1"));
    // For /media/card/DCIM/100 the lines for /, /media and /media/card all hold the path, and the
    // deepest one, /media/card, wins.
    QTest::newRow("deepest mount holding the path")
        << nested << QStringLiteral("/media/card/DCIM/100") << QStringLiteral("/dev/sdc1");
    QTest::newRow("the mount point itself")
        << nested << QStringLiteral("/media/card") << QStringLiteral("/dev/sdc1");
    // /media/card is a prefix of /media/cardboard only by characters; a mount holds a path only at
    // a '/' boundary, so /media (sdb1) holds it.
    QTest::newRow("a longer name is not inside")
        << nested << QStringLiteral("/media/cardboard") << QStringLiteral("/dev/sdb1");
    QTest::newRow("only the root holds it")
        << nested << QStringLiteral("/home/user") << QStringLiteral("/dev/vda");

    const QString stacked = mountLine(1, QStringLiteral("/"), QStringLiteral("/dev/vda")) +
                            mountLine(20, QStringLiteral("/mnt"), QStringLiteral("/dev/sdb1")) +
                            mountLine(21, QStringLiteral("/mnt"), QStringLiteral("/dev/sdd1"), QString());
    // With two mounts on the same /mnt, the later line is the one on top, so the answer is sdd1;
    // its empty optional field also checks lines without propagation tags.
    QTest::newRow("the later of two stacked mounts")
        << stacked << QStringLiteral("/mnt/out") << QStringLiteral("/dev/sdd1");

    const QString escaped =
        mountLine(1, QStringLiteral("/"), QStringLiteral("/dev/vda"), QString()) +
        mountLine(40, QStringLiteral("/media/my\\040card"), QStringLiteral("/srv/my\\040images/a.img"),
                  QStringLiteral("master:3 "));
    // mountinfo writes a space in a path as the octal escape \040, and both the mount point and
    // the source must come back unescaped.
    QTest::newRow("escaped spaces") << escaped << QStringLiteral("/media/my card/x")
                                    << QStringLiteral("/srv/my images/a.img");
    // An empty table gives an empty source.
    QTest::newRow("nothing mounted") << QString() << QStringLiteral("/media/card") << QString();
}

void SameDiskTest::mountSource() {
    QFETCH(QString, mountinfo);
    QFETCH(QString, path);
    QFETCH(QString, source);
    QCOMPARE(QString::fromStdString(MountSourceOf(path.toStdString(), mountinfo.toStdString())), source);
}

void SameDiskTest::mountEntries() {
    // The middle line has too few fields and is dropped, leaving two mounts; the first has no
    // optional fields and the second has "shared:5".
    const auto mounts = ParseMountInfo(
        "45 27 0:40 / /media/my\\040card rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0\n"
        "broken line\n"
        "46 27 7:3 / /mnt/ntfs rw,relatime shared:5 - fuseblk /dev/loop3 rw,allow_other\n");
    QCOMPARE(mounts.size(), std::size_t{2});
    // The third field, "0:40", becomes the device number, here an anonymous one with major 0.
    QCOMPARE(mounts[0].device, makedev(0, 40));
    QCOMPARE(QString::fromStdString(mounts[0].mountPoint), QStringLiteral("/media/my card"));
    // The type is the field after " - ", and the source follows it; for fusefat the source names
    // the driver, not a file.
    QCOMPARE(QString::fromStdString(mounts[0].type), QStringLiteral("fuse.fusefat"));
    QCOMPARE(QString::fromStdString(mounts[0].source), QStringLiteral("fusefat"));
    QCOMPARE(mounts[1].device, makedev(7, 3));
    QCOMPARE(QString::fromStdString(mounts[1].type), QStringLiteral("fuseblk"));
    QCOMPARE(QString::fromStdString(mounts[1].source), QStringLiteral("/dev/loop3"));
}

void SameDiskTest::fuseDaemonFiles_data() {
    QTest::addColumn<QString>("proc");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("files");  // the files reached, ":w" where held for writing

    // clang-format off
    QTest::newRow("the daemon of a FUSE mount")          << QStringLiteral("proc")        << 0 << 40 << QStringLiteral("a.img:w daemon.log:w");
    QTest::newRow("another daemon's mount")               << QStringLiteral("proc")        << 0 << 41 << QStringLiteral("b.img");
    // 8:17 matches process 400 through connection 8 << 20 | 17 = 8388608 + 17 = 8388625.
    QTest::newRow("a fuseblk mount of a block device")    << QStringLiteral("proc")        << 8 << 17 << QStringLiteral("c.img:w");
    // With major 0, minor 17 is connection 17, which no process has; matching on the minor alone
    // would return c.img.
    QTest::newRow("the minor number alone is not it")     << QStringLiteral("proc")        << 0 << 17 << QStringLiteral("");
    // No process serves connection 42, so nothing is found.
    QTest::newRow("a mount no daemon serves")             << QStringLiteral("proc")        << 0 << 42 << QStringLiteral("");
    // Without connection lines, every process holding /dev/fuse counts: 100, 200 and 400, but not
    // 300, whose a.img appears only through 100 as a.img:w.
    QTest::newRow("connections untold: every daemon")     << QStringLiteral("proc-untold") << 0 << 42 << QStringLiteral("a.img:w b.img c.img:w daemon.log:w");
    // "none" names no folder under dir_, so there is no /proc at all and nothing is found.
    QTest::newRow("no /proc")                             << QStringLiteral("none")        << 0 << 40 << QStringLiteral("");
    // clang-format on
}

void SameDiskTest::fuseDaemonFiles() {
    QFETCH(QString, proc);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, files);
    const QString root = dir_.path() + QLatin1Char('/') + proc;
    QStringList found;
    for (const auto& held : FuseDaemonFiles(makedev(major, minor), root.toStdString())) {
        // The path must reach the file itself, as stat is given it.
        const QFileInfo link(QString::fromStdString(held.path));
        QVERIFY2(link.exists(), held.path.c_str());
        // canonicalFilePath follows the fd link to the real file and the last part of that path is
        // compared; /dev/fuse itself never appears in the expected lists.
        found << link.canonicalFilePath().section(QLatin1Char('/'), -1) +
                     (held.writable ? QStringLiteral(":w") : QString());
    }
    // Sorted, so the comparison does not depend on the order in which processes and descriptors
    // are read.
    found.sort();
    QCOMPARE(found.join(QLatin1Char(' ')), files);
}

void SameDiskTest::folderOnSearchedDisk_data() {
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("below");  // appended to the place; parts of it need not exist
    QTest::addColumn<bool>("refused");
    // A skip in the data function skips every row of folderOnSearchedDisk at once; the FUSE rows
    // are also checked one by one in the test function.
    if (!notReady_.isEmpty())
        QSKIP(qPrintable(notReady_));

    // The fields map one to one onto the columns; volume and place are keys into volumes_ and
    // places_.
    struct Row {
        const char* name;
        const char* volume;
        const char* place;
        const char* below;
        bool refused;
    };
    // clang-format off
    const Row rows[] = {
        {"device: its own mount point",                        "card",                 "card",   "",                     true},
        {"device: a folder not made yet on it",                "card",                 "card",   "/restored/2024/DCIM",  true},
        {"device: a folder not made yet that climbs onto it",  "card",                 "tmp",    "/new/../card/DCIM",    true},
        {"device: a folder not made yet that climbs off it",   "card",                 "card",   "/new/../../elsewhere", false},
        {"device: a folder under the temporary folder",        "card",                 "tmp",    "",                     false},
        {"device: another loop device's mount",                "card",                 "photo",  "",                     false},
        {"device: the same image on another loop device",      "card again",           "card",   "",                     true},
        {"partition: the other partition of its disk",         "first partition",      "second", "/out",                 true},
        {"partition: the temporary folder",                    "first partition",      "tmp",    "",                     false},
        {"image: inside its loop mount",                       "photo image",          "photo",  "/restored",            true},
        {"image: beside the image file",                       "photo image",          "tmp",    "",                     false},
        {"image: another loop device's mount",                 "photo image",          "card",   "",                     false},
        {"image at an offset: a partition of its loop device", "disk image at offset", "second", "",                     true},
        {"image: inside its FUSE mount",                       "ntfs image",           "fuse",   "/restored",            true},
        {"device: inside a FUSE mount of a file",              "card",                 "fuse",   "",                     false},
        {"image: inside its fusefat mount",                    "fusefat image",        "fusefat", "/DCIM/new",           true},
        {"image: a bind mount of its fusefat mount",           "fusefat image",        "bound",  "",                     true},
        {"image: a fusefat mount of its loop device",          "looped image",         "fuseloop", "/out",               true},
        {"device: inside its fuseblk mount",                   "ntfs device",          "fuseblk", "/out",                true},
        {"image: beside its fusefat mount",                    "fusefat image",        "tmp",    "",                     false},
        {"device: a fusefat mount of another image",           "card",                 "fusefat", "",                    false},
        {"image: another image's fusefat mount",               "photo image",          "bound",  "",                     false},
        {"image: a fusefat mount of another loop device",      "ntfs image",           "fuseloop", "",                   false},
    };
    // clang-format on
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.volume) << QString::fromLatin1(r.place)
                              << QString::fromLatin1(r.below) << r.refused;
}

void SameDiskTest::folderOnSearchedDisk() {
    QFETCH(QString, volume);
    QFETCH(QString, place);
    QFETCH(QString, below);
    QFETCH(bool, refused);
    // Every FUSE place starts with "fuse" (fuse, fusefat, fuseloop, fuseblk) except "bound", the
    // bind mount of the fusefat mount.
    const bool fuse = place.startsWith(QLatin1String("fuse")) || place == QLatin1String("bound");
    if (fuse && !fuseNotReady_.isEmpty())
        QSKIP(qPrintable(fuseNotReady_));
    QVERIFY(volumes_.contains(volume) && places_.contains(place));
    // below is appended as text. "/new/../card/DCIM" from "tmp" reaches the card's mount only if
    // ".." is taken by name, since "new" does not exist, and "/new/../../elsewhere" from "card"
    // leads to dir_/elsewhere, off the card.
    const QString folder = places_.value(place) + below;
    // refused is true for the rows whose folder lies on the searched volume's disk, whether
    // through the same device, the same disk, the same image or a FUSE mount reading it.
    QCOMPARE(FolderOnSearchedDisk(folder.toStdString(), volumes_.value(volume)), refused);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SameDiskTest)

#include "same_disk_test.moc"

// The volume layer's boot-sector and allocation readers on damaged volumes: every field that the
// readers trust is broken in turn; the result is "not a volume" or "space unknown", never a crash or a
// read outside the volume.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstring>

#include "app/platform/fs_probe.h"

using quorvel::platform::probeFileSystem;
using quorvel::platform::probeFsName;
using quorvel::platform::ReadAt;

namespace {

// Builds one 40 MiB volume image of the given kind and returns its bytes. truncate makes the file,
// and then the matching mkfs tool formats it in place. Each tool gets up to 60 s. If a tool fails,
// the bytes come back short or empty, so initTestCase reports it through its size check rather
// than here.
QByteArray makeVolume(const QString& dir, const QString& kind) {
    const QString file = dir + QLatin1Char('/') + kind + QStringLiteral(".img");
    auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return p.exitCode();
    };
    run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("40M"), file});
    if (kind == QLatin1String("fat32"))
        run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-n"), QStringLiteral("CARD32"), file});
    else if (kind == QLatin1String("exfat"))
        run(QStringLiteral("mkfs.exfat"), {QStringLiteral("-L"), QStringLiteral("EX"), file});
    else
        run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-f"), QStringLiteral("-q"), QStringLiteral("-L"), QStringLiteral("NTCARD"), file});
    QFile f(file);
    // An image that cannot be opened yields an empty array, which fails the 40 * 1024 * 1024 size
    // check in initTestCase.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Reads from the byte array and records whether anything outside it was asked for.
ReadAt reader(const QByteArray& data, bool& outside) {
    // The lambda keeps references to the array and the flag, so both must outlive every call to
    // the returned ReadAt.
    return [&data, &outside](std::uint64_t offset, void* buffer, std::size_t count) -> std::int64_t {
        // The bound is checked as two comparisons so that offset + count is never summed and
        // cannot wrap. For example, with a 600-byte volume, offset 512 and count 512 pass the
        // first test (512 ≤ 600) but fail the second (512 > 88).
        if (offset > static_cast<std::uint64_t>(data.size()) || count > static_cast<std::uint64_t>(data.size()) - offset) {
            outside = true;
            // A read that goes past the end gets -1 and nothing copied, not a partial count, so
            // the readers must treat it as a failure.
            return -1;
        }
        std::memcpy(buffer, data.constData() + offset, count);
        return static_cast<std::int64_t>(count);
    };
}

// Offset of NTFS MFT record n in a fresh image (the MFT's first extent holds the first records).
qint64 ntfsRecordOffset(const QByteArray& v, int n) {
    const auto* b = reinterpret_cast<const uchar*>(v.constData());
    // Bytes per cluster is the 16-bit value at offset 11 times the byte at offset 13, the same
    // fields the damaged rows overwrite by those offsets.
    const qint64 cluster = qFromLittleEndian<quint16>(b + 11) * qint64{b[13]};
    const qint64 mft = qFromLittleEndian<qint64>(b + 48) * cluster;
    // Records are taken as 1024 bytes each. For example, 512 × 8 gives 4096-byte clusters, and
    // with the MFT at cluster 4, record 6 lies at 16384 + 6 × 1024 = 22528.
    return mft + n * 1024;
}

}  // namespace

class FsProbeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void damaged_data();
    void damaged();

private:
    // Holds the image files for the whole run, so they last until the test object is destroyed.
    QTemporaryDir dir_;
    // One pristine image per kind. Each row takes a copy, so damage never carries over to the next
    // row.
    QHash<QString, QByteArray> volumes_;
};

void FsProbeTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // The images are built once here, not per row, because formatting is slow. Every damaged row
    // then starts from these bytes.
    for (const char* kind : {"fat32", "exfat", "ntfs"}) {
        volumes_.insert(QString::fromLatin1(kind), makeVolume(dir_.path(), QString::fromLatin1(kind)));
        QVERIFY2(volumes_.value(QString::fromLatin1(kind)).size() == 40 * 1024 * 1024, kind);
    }
}

void FsProbeTest::damaged_data() {
    QTest::addColumn<QString>("kind");
    // For the -2 rows, `bytes` carries the new length as decimal text, for example "600", read
    // back with toInt().
    QTest::addColumn<qint64>("at");  // -1: a whole NTFS record, -2: cut the volume after `bytes` bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fsName");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("spaceKnown");
    const QByteArray none;
    // clang-format off
    QTest::newRow("FAT32 intact") << "fat32" << 0ll << none << "FAT32" << "CARD32" << true;
    QTest::newRow("FAT32 bytes per sector 0") << "fat32" << 11ll << QByteArray("\0\0", 2) << "" << "" << false;
    QTest::newRow("FAT32 sectors per cluster 3") << "fat32" << 13ll << QByteArray("\3", 1) << "" << "" << false;
    QTest::newRow("FAT32 no FATs") << "fat32" << 16ll << QByteArray("\0", 1) << "" << "" << false;
    QTest::newRow("FAT32 FAT larger than the volume") << "fat32" << 36ll << QByteArray("\xff\xff\xff\x0f", 4) << "" << "" << false;
    QTest::newRow("FAT32 more clusters than its FAT maps") << "fat32" << 32ll << QByteArray("\xff\xff\xff\x0f", 4) << "" << "" << false;
    // A root cluster out of range must not make the volume unknown: the name, label and space all
    // stay as on the intact image.
    QTest::newRow("FAT32 root cluster out of range") << "fat32" << 44ll << QByteArray("\xf0\xff\xff\x0f", 4) << "FAT32" << "CARD32" << true;
    QTest::newRow("FAT32 cut after the boot sector") << "fat32" << -2ll << QByteArray::number(600) << "FAT32" << "CARD32" << false;
    QTest::newRow("exFAT intact") << "exfat" << 0ll << none << "exFAT" << "EX" << true;
    QTest::newRow("exFAT sector shift 20") << "exfat" << 108ll << QByteArray("\x14", 1) << "" << "" << false;
    QTest::newRow("exFAT cluster count beyond its FAT") << "exfat" << 92ll << QByteArray("\xf0\xff\xff\xff", 4) << "" << "" << false;
    // Here the type is still recognised, but the label and the space are expected to be lost.
    QTest::newRow("exFAT root cluster 0") << "exfat" << 96ll << QByteArray("\0\0\0\0", 4) << "exFAT" << "" << false;
    QTest::newRow("exFAT root cluster past the heap") << "exfat" << 96ll << QByteArray("\xff\xff\xff\x7f", 4) << "exFAT" << "" << false;
    QTest::newRow("exFAT cut after the boot sector") << "exfat" << -2ll << QByteArray::number(4096) << "exFAT" << "" << false;
    QTest::newRow("NTFS intact") << "ntfs" << 0ll << none << "NTFS" << "NTCARD" << true;
    QTest::newRow("NTFS huge MFT records") << "ntfs" << 64ll << QByteArray("\x7f", 1) << "" << "" << false;
    QTest::newRow("NTFS MFT past the end") << "ntfs" << 48ll << QByteArray("\xff\xff\xff\xff\0\0\0\0", 8) << "" << "" << false;
    QTest::newRow("NTFS cluster size byte 0") << "ntfs" << 13ll << QByteArray("\0", 1) << "" << "" << false;
    // These two rows use record 6, located by ntfsRecordOffset; the second row's empty `bytes`
    // selects the one-byte flip instead of a wipe.
    QTest::newRow("NTFS $Bitmap record wiped") << "ntfs" << -1ll << QByteArray(1024, '\xff') << "NTFS" << "NTCARD" << false;
    QTest::newRow("NTFS $Bitmap fix-up broken") << "ntfs" << -1ll << QByteArray() << "NTFS" << "NTCARD" << false;
    QTest::newRow("NTFS cut after the boot sector") << "ntfs" << -2ll << QByteArray::number(8192) << "NTFS" << "" << false;
    // The first 512 bytes of the NTFS image are cleared, which must leave nothing recognisable.
    QTest::newRow("zeros") << "ntfs" << 0ll << QByteArray(512, '\0') << "" << "" << false;
    // clang-format on
}

// Applies the row's damage to a copy of the image, then probes it through the bounded reader and
// compares the name, label and space with the row.
void FsProbeTest::damaged() {
    QFETCH(QString, kind);
    QFETCH(qint64, at);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fsName);
    QFETCH(QString, label);
    QFETCH(bool, spaceKnown);
    QByteArray volume = volumes_.value(kind);
    // Cutting the image makes any read past the new length fail in the reader, so this checks that
    // the probe stays within the length it is given.
    if (at == -2) {
        volume.truncate(bytes.toInt());
    } else if (at == -1) {
        const qint64 record = ntfsRecordOffset(volume, 6);
        // An empty `bytes` flips one byte of the record's first sector (offset 510) instead of
        // replacing the whole record.
        if (bytes.isEmpty())
            volume[record + 510] = static_cast<char>(volume[record + 510] ^ 0x5A);  // the sector's check word
        else
            volume.replace(record, bytes.size(), bytes);
    } else if (!bytes.isEmpty()) {
        // replace with the same length overwrites in place, so the image keeps its size and
        // offsets.
        volume.replace(at, bytes.size(), bytes);
    }
    bool outside = false;
    const ReadAt read = reader(volume, outside);
    const auto length = static_cast<std::uint64_t>(volume.size());
    // probeFsName and probeFileSystem must agree: both are checked against the same expected name.
    QCOMPARE(QString::fromStdString(probeFsName(read, length)), fsName);
    const auto info = probeFileSystem(read, length, true);
    // A value is expected exactly when a name is, so a broken boot sector must give no result, not
    // a partly filled one.
    QCOMPARE(info.has_value(), !fsName.isEmpty());
    if (info) {
        QCOMPARE(QString::fromStdString(info->fsName), fsName);
        QCOMPARE(QString::fromStdString(info->label), label);
        QCOMPARE(info->spaceKnown, spaceKnown);
        // Known space must also be plausible: free space no more than total, and total no more
        // than the bytes handed to the probe.
        if (info->spaceKnown)
            QVERIFY(info->freeBytes <= info->totalBytes && info->totalBytes <= length);
    }
    // Checked last so that every probe above counts, including those that returned no result.
    QVERIFY2(!outside, "nothing is read outside the volume");
}

// Runs without a GUI application, since only byte arrays and child processes are involved.
QTEST_GUILESS_MAIN(FsProbeTest)
#include "fs_probe_test.moc"

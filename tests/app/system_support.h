#pragma once

// What the wizard's tests need from the system around them: programs, packed fixtures, whole files,
// and loop devices and mounts (root).
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

namespace quorvel::test {

// CI runs the tests as root: there a root-only case that cannot run must fail, since a skip would hide
// a broken test.
inline bool rootExpected() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// How a program ended; the output is its standard output and errors merged, as they came.
struct Ran {
    bool finished = false;
    bool succeeded = false;
    QString output;
};

// Runs a program to its end, two minutes at most.
inline Ran execute(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Ran r;
    r.finished = p.waitForFinished(120000);
    r.succeeded = r.finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// Whether the program succeeded; its trimmed output goes to `output`, and to the log on failure when
// `warn` (off where a failure is expected and another way is tried).
inline bool run(const QString& program, const QStringList& args, QString* output = nullptr,
                bool warn = true) {
    const Ran r = execute(program, args);
    const QString text = r.output.trimmed();
    if (output)
        *output = text;
    if (!r.succeeded && warn)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(' ')), qPrintable(text));
    return r.succeeded;
}

// The fixture `xz` unpacked into `dir`, named without its ".xz".
inline QString unpack(const QString& dir, const QString& xz) {
    const QString out = dir + QLatin1Char('/') + QFileInfo(xz).completeBaseName();
    QProcess p;
    p.setStandardOutputFile(out);
    p.start(QStringLiteral("xz"), {QStringLiteral("-dc"), xz});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("cannot unpack %s", qPrintable(xz));
    return out;
}

// Lower-case hex, "" when the file cannot be read: a missing file then differs from every hash.
inline QString sha256(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

inline QByteArray readAll(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no %s", qPrintable(file));
    return f.readAll();
}

// Device nodes of new partitions appear a moment after the kernel learns of them.
inline bool waitFor(const QString& path) {
    for (int i = 0; i < 50 && !QFileInfo::exists(path); ++i)
        QThread::msleep(100);
    return QFileInfo::exists(path);
}

// The loop devices and mounts a test makes, undone in reverse order however the test ends. Declare it
// after the QTemporaryDir holding the mount points, so that it unmounts before the folder goes.
class Attachments {
public:
    Attachments() = default;
    Attachments(const Attachments&) = delete;
    Attachments& operator=(const Attachments&) = delete;
    ~Attachments() { undo(); }

    // The loop device now holding `file`, with its partitions when asked; "" when none could be had.
    QString attach(const QString& file, bool partitions = false) {
        QString loop;
        QStringList args{QStringLiteral("--find"), QStringLiteral("--show"), file};
        if (partitions)
            args.prepend(QStringLiteral("--partscan"));
        if (!run(QStringLiteral("losetup"), args, &loop) || !loop.startsWith(QLatin1String("/dev/loop")))
            return {};
        loops_ << loop;
        // Kernels built without MBR support scan nothing; partx reads the table and adds the partitions
        // itself.
        if (partitions &&
            !QFileInfo::exists(QStringLiteral("/sys/class/block/") + loop.mid(5) + QStringLiteral("p2")))
            run(QStringLiteral("partx"), {QStringLiteral("--add"), loop});
        return loop;
    }

    // Runs `program` with `args` and the mount point `dir`, made first when missing.
    bool mount(const QString& program, const QStringList& args, const QString& dir, bool warn = true) {
        if (!QDir().mkpath(dir) || !run(program, args + QStringList{dir}, nullptr, warn))
            return false;
        mounts_ << dir;
        return true;
    }

    // FAT is what the wizard searches, but some kernels are built without vfat; where the file system
    // does not matter to a test, ext4 stands in.
    bool formatAndMount(const QString& device, const QString& dir) {
        if (run(QStringLiteral("mkfs.fat"), {device}) &&
            mount(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("vfat"), device}, dir,
                  false))
            return true;
        return run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), device}) &&
               mount(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), device}, dir);
    }

    // Public so that a test case's member can be undone in cleanupTestCase, before Qt tears down.
    void undo() {
        while (!mounts_.isEmpty()) {
            const QString dir = mounts_.takeLast();
            if (!run(QStringLiteral("umount"), {dir}))
                run(QStringLiteral("umount"), {QStringLiteral("--lazy"), dir});
        }
        while (!loops_.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("--detach"), loops_.takeLast()});
    }

private:
    QStringList mounts_;
    QStringList loops_;
};

}  // namespace quorvel::test

// For cases that need root (loop devices, mounts, other users): skipped without root, failed on CI.
#define QUORVEL_REQUIRE_ROOT(why)                                   \
    do {                                                            \
        if (geteuid() != 0) {                                       \
            if (quorvel::test::rootExpected())                      \
                QFAIL("CI runs as root: this test must run there"); \
            QSKIP(why);                                             \
        }                                                           \
    } while (0)

#pragma once

// A card that fails on purpose, for the wizard's tests: tests/support/faulty_volume.py serves an image
// through FUSE as <mount point>/card.img, with unreadable byte ranges, slow reads, or gone altogether.
// Needs /dev/fuse and the right to mount (root here); undone when the object goes.

#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include "system_support.h"

namespace quorvel::test {

class FaultyVolume {
public:
    FaultyVolume() = default;
    FaultyVolume(const FaultyVolume&) = delete;
    FaultyVolume& operator=(const FaultyVolume&) = delete;
    ~FaultyVolume() { stop(); }

    // Serves `image` under `mountPoint`; `extra` are the script's options (--bad START:LENGTH ...).
    // False when the server did not come up within ten seconds.
    bool start(const QString& image, const QString& mountPoint, const QStringList& extra = {}) {
        if (!QDir().mkpath(mountPoint))
            return false;
        mountPoint_ = mountPoint;
        server_.setProcessChannelMode(QProcess::ForwardedChannels);
        server_.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral(QUORVEL_FIXTURES_DIR "/../support/faulty_volume.py"), image,
                                  mountPoint} +
                          extra);
        if (!server_.waitForStarted(10000))
            return false;
        for (int i = 0; i < 200; ++i) {
            if (QFileInfo::exists(path()))
                return true;
            if (server_.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return false;
    }

    // The served image.
    QString path() const { return mountPoint_ + QStringLiteral("/card.img"); }
    // The card is pulled out: every operation fails with ENODEV from now on.
    void vanish() { signal(SIGUSR1); }
    // Every read from now on fails with EIO, though the card is still there.
    void die() { signal(SIGHUP); }
    // Every read from now on takes 200 ms.
    void slowDown() { signal(SIGUSR2); }

    void stop() {
        if (server_.state() == QProcess::NotRunning)
            return;
        run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mountPoint_}, nullptr, false);
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
            run(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), mountPoint_}, nullptr, false);
        }
    }

private:
    void signal(int number) {
        if (server_.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(server_.processId()), number);
        // The signal is handled between two requests of the server's loop.
        QThread::msleep(100);
    }

    QProcess server_;
    QString mountPoint_;
};

// Whether this machine lets a test serve a FUSE file system.
inline bool fuseAvailable() {
    return QFileInfo::exists(QStringLiteral("/dev/fuse")) &&
           QFileInfo::exists(QStringLiteral("/usr/bin/fusermount3")) &&
           run(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import pyfuse3, trio")}, nullptr, false);
}

}  // namespace quorvel::test

#include "app/shell/program_log.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <limits>
#include <stdexcept>

#include <sys/stat.h>

#include "app/resources/texts.h"

namespace quorvel {
namespace {

// Started with the program, so the first line tells the time since start.
QElapsedTimer startClock() {
    QElapsedTimer t;
    t.start();
    return t;
}
const QElapsedTimer logClock = startClock();
qint64 previousTicks = 0;

// -1 not read yet, 0 off, 1 on.
int detailedLog = -1;

}  // namespace

void SetDetailedLog(bool on) {
    detailedLog = on ? 1 : 0;
}

void WriteTrace(const QString& message) {
    if (detailedLog < 0) {
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                                 QStringLiteral("Velnor Software"), QStringLiteral("Quorvel"));
        detailedLog = settings.value(QStringLiteral("LogDetailed"), false).toBool() ? 1 : 0;
    }
    if (detailedLog == 1)
        WriteLog(message);
}

QString LogFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw std::runtime_error(QString::fromUtf16(text::kLogFolderError).toStdString());
    const QString folder = base + QStringLiteral("/Velnor Software/Quorvel/");
    return QDir().mkpath(folder) ? folder : QString();
}

QString LogFileName(const QDate& day) {
    return QStringLiteral("log_%1.%2.%3.txt").arg(day.day()).arg(day.month()).arg(day.year());
}

QString LogLine(const QDateTime& stamp, const QString& message, qint64 sincePrevious) {
    const QLocale locale;
    return locale.toString(stamp.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           stamp.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("_:") + message +
           QStringLiteral(" - - - - - - - - - ") + QString::number(sincePrevious) + QStringLiteral(" (ms)");
}

// The day's log stays open between lines: a search writes some twenty lines for every file it
// admits, and opening the file and making sure of its folder for each line cost more than the search.
// A file removed or replaced meanwhile is opened afresh at the next line.
namespace {
QFile& openLog() {
    static QFile file;
    return file;
}
// The local time without asking the time zone each line: the zone's offset is asked once a minute
// (so a change of summer time shows within a minute) and added to the UTC clock.
QDateTime LocalNow() {
    static bool asked = false;
    static qint64 offsetAskedAt = 0;
    static qint64 offsetMs = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    if (!asked || utc < offsetAskedAt || utc - offsetAskedAt >= 60000) {
        asked = true;
        offsetMs = qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
        offsetAskedAt = utc;
    }
    // Only its date and its clock time are used, so it stays in UTC terms: no zone is asked for it.
    return QDateTime::fromMSecsSinceEpoch(utc + offsetMs, Qt::UTC);
}
qint64 lastFlush = 0;
std::function<void(const QString&, const QString&)>& logErrorHandler() {
    static std::function<void(const QString&, const QString&)> handler;
    return handler;
}
// Only the first failure of a run is told: the log is not worth a message every line.
void reportFailure(const QString& folder, const QString& reason) {
    static bool told = false;
    if (told || !logErrorHandler())
        return;
    told = true;
    logErrorHandler()(folder, reason);
}
// True when the open file no longer has a name on the disk (asked of the open handle, no path walk).
bool Unlinked(QFile& file) {
    struct stat st {};
    return ::fstat(file.handle(), &st) != 0 || st.st_nlink == 0;
}
}  // namespace

void WriteLog(const QString& message) {
    const qint64 now = logClock.elapsed();
    try {
        const QDateTime stamp = LocalNow();
        QFile& file = openLog();
        const QString name = LogFileName(stamp.date());
        if (!file.isOpen() || !file.fileName().endsWith(name) || Unlinked(file)) {
            file.close();
            const QString folder = LogFolder();
            if (folder.isEmpty()) {
                reportFailure(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/Velnor Software/Quorvel/"),
                              QString());
            } else {
                file.setFileName(folder + name);
                if (!file.open(QIODevice::Append | QIODevice::Text)) {
                    reportFailure(folder, file.errorString());
                    file.setFileName(QString());
                }
            }
        }
        if (file.isOpen()) {
            file.write((LogLine(stamp, message, now - previousTicks) + QLatin1Char('\n')).toUtf8());
            // A search writes a dozen lines a file: they go out together, at least once a second.
            if (now - lastFlush >= 1000) {
                file.flush();
                lastFlush = now;
            }
        }
    } catch (const std::exception& e) {
        // No folder for the log: the line is lost, the program goes on.
        reportFailure(QString(), QString::fromUtf8(e.what()));
    }
    previousTicks = now;
}

void FlushLog() {
    if (openLog().isOpen())
        openLog().flush();
    lastFlush = logClock.elapsed();
}

void SetLogErrorHandler(std::function<void(const QString& folder, const QString& reason)> handler) {
    logErrorHandler() = std::move(handler);
}

}  // namespace quorvel

#include "app/shell/program_log.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <stdexcept>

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

}  // namespace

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

void WriteLog(const QString& message) {
    const qint64 now = logClock.elapsed();
    try {
        const QString folder = LogFolder();
        const QDateTime stamp = QDateTime::currentDateTime();
        if (!folder.isEmpty()) {
            QFile file(folder + LogFileName(stamp.date()));
            if (file.open(QIODevice::Append | QIODevice::Text))
                file.write((LogLine(stamp, message, now - previousTicks) + QLatin1Char('\n')).toUtf8());
        }
    } catch (const std::exception&) {
        // No folder for the log: the line is lost, the program goes on.
    }
    previousTicks = now;
}

}  // namespace quorvel

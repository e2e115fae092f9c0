#include "app/shell/program_log.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>

namespace quorvel {
namespace {

QElapsedTimer& logClock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
qint64 previousTicks = 0;

}  // namespace

void WriteLog(const QString& message) {
    const qint64 now = logClock().elapsed();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QStringLiteral("/Velnor Software/Quorvel/");
    const QDate today = QDate::currentDate();
    if (!base.isEmpty() && QDir().mkpath(folder)) {
        QFile file(folder + QStringLiteral("log_%1.%2.%3.txt").arg(today.day()).arg(today.month()).arg(today.year()));
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            const QLocale locale;
            const QDateTime stamp = QDateTime::currentDateTime();
            QTextStream out(&file);
            out << locale.toString(stamp.date(), QLocale::ShortFormat) << ' '
                << stamp.time().toString(QStringLiteral("HH:mm:ss")) << "_:" << message << " - - - - - - - - - "
                << (now - previousTicks) << " (ms)\n";
        }
    }
    previousTicks = now;
}

}  // namespace quorvel

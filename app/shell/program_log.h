#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace quorvel {

// The folder of the day logs, with a trailing "/", created when missing; empty when it cannot be
// created. Throws std::runtime_error when the system names no application-data folder.
QString LogFolder();
// "log_5.3.2018.txt": day, month and year without leading zeros.
QString LogFileName(const QDate& day);
// One log line: short date, time, "_:", the message, the dashes and the milliseconds since the line
// before.
QString LogLine(const QDateTime& stamp, const QString& message, qint64 sincePrevious);
// Appends one line to the day log; a failure to write loses the line and nothing else.
void WriteLog(const QString& message);

}  // namespace quorvel

#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

namespace quorvel {

// The folder of the day logs, with a trailing "/", created when missing; empty when it cannot be
// created. Throws std::runtime_error when the system names no application-data folder.
QString LogFolder();
// "log_5.3.2018.txt": day, month and year without leading zeros.
QString LogFileName(const QDate& day);
// One log line: short date, time, "_:", the message, the dashes and the milliseconds since the line
// before.
QString LogLine(const QDateTime& stamp, const QString& message, qint64 sincePrevious);
// Appends one line to the day log; a failure to write loses the line and nothing else. Lines reach the
// disk at least once a second and at every FlushLog.
void WriteLog(const QString& message);
// A line of the detailed trace (each poll of a waiting loop, each file of a catalogue build): written
// only when the setting "LogDetailed" is on, which it is not unless the user turns it on for a report.
void WriteTrace(const QString& message);
// Turns the detailed trace on or off for this run (the setting is read once, at the first trace line).
void SetDetailedLog(bool on);
// Writes out what the day log holds: at the end of a search or a restore and when the program ends.
void FlushLog();
// Flushes the day log when it goes out of scope: at the end of a search or a restore, whichever way
// it ends.
struct LogFlushAtEnd {
    LogFlushAtEnd() = default;
    LogFlushAtEnd(const LogFlushAtEnd&) = delete;
    LogFlushAtEnd& operator=(const LogFlushAtEnd&) = delete;
    ~LogFlushAtEnd() { FlushLog(); }
};
// Told once per run, with the folder and the system's reason, when the day log cannot be written.
void SetLogErrorHandler(std::function<void(const QString& folder, const QString& reason)> handler);

}  // namespace quorvel

#include "app/export/upload_thread.h"

#include <QFileInfo>
#include <exception>

#include "app/export/ftp_client.h"
#include "app/resources/texts.h"

namespace quorvel {

QString VisibleName(const QString& name) {
    QString shown = name;
    for (QChar& c : shown)
        if (!IsSafeFtpArgument(QString(c)))
            c = QLatin1Char('?');
    return shown;
}

void TThreadUploadFiles::run() {
    // An error that escapes the walk leaves AllSent false (nothing is reported as sent) and reaches
    // the error report.
    AllSent = false;
    Guarded([this] { walk(); });
    Terminate();
}

void TThreadUploadFiles::walk() {
    state_.DoneBytes.store(0);
    bool failed = false;
    for (const QString& path : files_) {
        const QFileInfo entry(path);
        // A copy the user has deleted since it was restored is not wanted.
        if (!entry.exists())
            continue;
        if (Terminated() || state_.Cancelled.load() || !state_.Connected.load()) {
            failed = true;
            break;
        }
        const QString name = entry.fileName();
        const qint64 size = entry.size();
        state_.Connected.store(client_.Connected());
        // A name from a card could carry CR LF and a command after it: it never reaches the server.
        if (!IsSafeFtpArgument(name)) {
            RefusedNames << name;
            log_(text::tr(text::kFtpLogUnsafeName).arg(VisibleName(name)));
            continue;
        }
        log_(text::tr(text::kFtpLogSending).arg(name, QString::number(size)));
        QString error;
        const bool sent = client_.Put(
            entry.absoluteFilePath(), name,
            [this](qint64 bytes) {
                transfered_.store(bytes);
                return !Terminated() && !state_.Cancelled.load();
            },
            &error);
        transfered_.store(0);
        if (!sent) {
            if (!state_.Cancelled.load())
                log_(text::tr(text::kFtpLogFileFailed).arg(name, error));
            failed = true;
            break;
        }
        state_.DoneBytes.fetch_add(size);
        ++SentCount;
    }
    AllSent = !failed && RefusedNames.isEmpty() && !state_.Cancelled.load();
}

}  // namespace quorvel

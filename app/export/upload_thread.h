#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "app/export/upload_state.h"
#include "app/search/search_threads.h"

namespace quorvel {

class FtpClient;

// Sends the working copies, each under its own name, into the server's current folder. It touches no
// widget: log lines go through `log`, which must hand them to the GUI thread.
class TThreadUploadFiles : public WorkerThread {
public:
    TThreadUploadFiles(UploadState& state, FtpClient& client, std::atomic<qint64>& transferedCurrentFile,
                       const QStringList& files, std::function<void(const QString&)> log)
        : state_(state),
          client_(client),
          transfered_(transferedCurrentFile),
          files_(files),
          log_(std::move(log)) {}

    // Read by the GUI thread once the thread has finished.
    int SentCount = 0;
    bool AllSent = false;
    QStringList RefusedNames;  // names that may not go over the command channel

protected:
    void run() override;

private:
    void walk();

    UploadState& state_;
    FtpClient& client_;
    std::atomic<qint64>& transfered_;
    QStringList files_;
    std::function<void(const QString&)> log_;
};

// The name as the log may show it: control characters become "?".
QString VisibleName(const QString& name);

}  // namespace quorvel

#pragma once

#include <QString>
#include <atomic>

#include "app/search/restore_folder.h"

namespace quorvel {

// What an FTP upload shares between the GUI thread and its worker, and the working copies of both exports.
// The flags and byte counts are written whole by one side and read by the other; the rest belongs to the GUI
// thread.
struct UploadState {
    std::atomic<bool> Cancelled{false};
    // The client's connected state as the worker last saw it before a file.
    std::atomic<bool> Connected{false};
    quint32 StartTicks = 0;
    qint64 TotalBytes = 0;
    int FileCount = 0;
    // Bytes of the files already sent; the current file's part is TMainForm::TransferedCurrentFile.
    std::atomic<qint64> DoneBytes{0};
    // The working copies restored for the disc or the upload: what is sent, and all the program deletes.
    WorkingCopies Copies;
    // The last upload ended without sending everything: the working copies are still in the folder.
    bool CopiesKept = false;
    // A client call of the connect and folder steps is running beside the GUI thread.
    std::atomic<bool> ClientBusy{false};
    // The user has been told once that passwords cannot be kept on this system.
    bool NoKeyringToldOnce = false;
};

}  // namespace quorvel

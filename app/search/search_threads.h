#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/search/catalogue.h"
#include "app/search/restore_folder.h"
#include "app/search/search_state.h"

namespace quorvel {

class PictureStore;

// Progress of a deep search: answers the engine's notifications from the worker thread, and keeps a
// grid-sized copy of every picture the engine decoded for a file it keeps. `userData` is the
// TThreadFindFilesExt that runs the scan.
std::uint8_t ScanProgressCallback(const void* image, const char* extension, std::uint32_t type,
                                  std::uint32_t sizeLow, std::uint32_t sizeHigh, std::uint32_t foundCount,
                                  std::uint32_t cluster, std::uint32_t limit, std::uintptr_t userData);

// A worker marks itself terminated by raising the same flag a cancel raises; the GUI thread's waiting
// loop reads it. (QThread's own interruption flag reads false once the thread has ended.)
class WorkerThread : public QThread {
public:
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }

protected:
    // Runs a worker's body: an exception that escapes it ends the worker (the waiting loop sees it
    // terminated) and goes to the GUI thread's error report instead of ending the program.
    void Guarded(const std::function<void()>& body);

private:
    std::atomic<bool> terminated_{false};
};

// Where a worker's escaped error goes; called on the GUI thread.
void SetWorkerErrorHandler(std::function<void(const QString& message)> handler);

class TThreadFindFiles : public WorkerThread {
public:
    explicit TThreadFindFiles(SearchState& state) : state_(state) {}

protected:
    void run() override;

private:
    SearchState& state_;
};

class TThreadFindFilesExt : public WorkerThread {
public:
    // Takes the search's picture store as it is now, so that the scan keeps its pictures there.
    explicit TThreadFindFilesExt(SearchState& state) : state_(state), pictures_(state.Pictures) {}
    SearchState& state() { return state_; }
    PictureStore* pictures() const { return pictures_.get(); }

protected:
    void run() override;

private:
    SearchState& state_;
    std::shared_ptr<PictureStore> pictures_;
};

// What the build phase needs of one engine file, copied out of the record.
struct FoundFileFacts {
    bool ok = false;
    QString LongName;  // as the user sees it (a deleted short name's lost letter put back)
    bool NameGuessed = false;
    QString Extension;
    qint64 Size = 0;
    quint8 Recoverability = 0;
    bool IsExif = false;
    quint32 ThumbnailSize = 0;
    const std::uint8_t* ThumbnailPointer = nullptr;
};

// Reads the information records of a session's files, so that the engine's file reads stay off the
// GUI thread; stops early when the search is cancelled.
class TThreadReadFileInfo : public WorkerThread {
public:
    // `utf8Extensions`: the session is an NTFS one, whose extensions are UTF-8; FAT extensions are in
    // the 8-bit code page, and those a scan reports are plain ASCII.
    TThreadReadFileInfo(SearchState& state, int count, bool utf8Extensions)
        : state_(state), count_(count), utf8Extensions_(utf8Extensions) {}
    QVector<FoundFileFacts> facts;  // read by the GUI thread once the thread has finished

protected:
    void run() override;

private:
    void ReadAll();
    SearchState& state_;
    int count_;
    bool utf8Extensions_;
};

// Writes the marked entries into the restore folder.
class TThreadRestoreFiles : public WorkerThread {
public:
    TThreadRestoreFiles(SearchState& state, const TRestoreFile& items, int count, const QString& folder)
        : state_(state), items_(items), count_(count), folder_(folder) {}
    // Results, read by the GUI thread once the thread has finished.
    int restoredCount = 0;
    quint64 restoredBytes = 0;
    QStringList written;             // names this run created in the folder
    QVector<RestoreFailure> failed;  // written as far as it went (or not at all), never counted
    int writtenInPart = 0;           // those of `failed` that are in the folder, kept as they are
    int notWritten = 0;              // those of `failed` of which nothing is in the folder
    bool destinationFull = false;    // the run stopped because the destination had no room left
    int destinationGone = 0;         // the system error that showed the folder had gone, 0 if it had not

protected:
    void run() override;

private:
    void RestoreAll();
    // Counts the marked entries after `from` as not written, with `reason`.
    void GiveUpAfter(int from, const QString& reason);
    SearchState& state_;
    const TRestoreFile& items_;
    int count_;
    QString folder_;
};

}  // namespace quorvel

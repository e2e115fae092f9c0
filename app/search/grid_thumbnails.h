#pragma once

// Pictures for the results grid's cells whose files bring no EXIF thumbnail: kept from the full
// analysis while it decodes the files, or made beside the GUI thread from a restored copy.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "engine/include/norvex.h"

class QThread;

namespace quorvel {

struct SearchState;

// A file larger than this keeps its type card: restoring it only for a thumbnail would take too long.
inline constexpr qint64 kGridPictureMaxFileSize = qint64{64} * 1024 * 1024;

// `picture` scaled to fit `bound` with its aspect kept: a fast step down to about twice the bound
// first, then a smooth one. A picture that already fits comes back as it is.
QImage ScaledForGrid(const QImage& picture, QSize bound);

// A grid-sized copy of a picture the full analysis decoded; the engine's pixels are valid only during
// its call, the copy is ours. Null for an empty or malformed picture.
QImage ScanPictureForGrid(const NorvexImage* image, QSize bound);

// Where the pictures of a session that do not stay in memory are written: beside the working folder,
// not in it, since the working folder's content is what the disc and FTP exports send. One per process.
QString GridCacheFolder(const QString& appFolder);

// The grid pictures of one engine session's files, by the file's index in the session. The first
// `memoryCap` stay in memory; later ones are written into `folder` as small JPEG (PNG when they are
// transparent) files and read back when asked for; with no folder they are not kept. The files and the
// folder go with the store. Every method may be called from any thread.
class PictureStore {
public:
    static constexpr int kMemoryCap = 200;

    PictureStore(const QString& folder, QSize bound, int memoryCap = kMemoryCap);
    ~PictureStore();
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The size the pictures are made to fit.
    QSize Bound() const { return bound_; }
    // Keeps the picture of file `fileIndex`, replacing what was kept for it. `fileSize` is the size the
    // engine gave the file, -1 when it does not matter.
    void Put(quint32 fileIndex, const QImage& picture, qint64 fileSize = -1);
    // The file's data would not decode.
    void PutDamaged(quint32 fileIndex);
    void Drop(quint32 fileIndex);

    enum class State { None, Picture, Damaged };
    // What is kept for the file. A picture kept with another size than `fileSize` belonged to another
    // file and counts as none; a negative `fileSize` matches any.
    State Find(quint32 fileIndex, qint64 fileSize = -1) const;
    // The picture when it is held in memory, else null. Cheap: fit for the GUI thread.
    QImage InMemory(quint32 fileIndex) const;
    // The picture, read back from its file when it is on disk: not for the GUI thread.
    QImage Load(quint32 fileIndex) const;
    int MemoryCount() const;
    int DiskCount() const;
    QString Folder() const { return folder_; }

private:
    struct Entry {
        QImage image;  // in memory
        QString file;  // or on disk
        qint64 size = -1;
        bool damaged = false;
    };
    void Forget(Entry& entry);  // with the lock held

    mutable std::mutex lock_;
    QString folder_;
    QSize bound_;
    int memoryCap_;
    int inMemory_ = 0;
    int onDisk_ = 0;
    QHash<quint32, Entry> entries_;
};

// One cell's file for the picture worker.
struct GridPictureJob {
    quint32 FileIndex = 0;
    qint64 FileSize = -1;  // -1: not known (a picture to read back from the store)
    QString FileExt;
};

// What the worker made of one file: a picture, or the verdict that its data would not decode.
struct GridPicture {
    quint32 FileIndex = 0;
    QString FileExt;
    QImage Picture;
    bool Damaged = false;
};

// Makes the grid's pictures on one worker thread: a picture the store keeps is read back from it;
// otherwise the file is restored from the engine session into a temporary file in the work folder,
// decoded at grid size, and the copy deleted at once. Each call into the session holds
// SearchState::SessionLock, the decoding does not. Results reach the GUI thread in batches, at most
// one every kDeliveryMs.
class GridThumbnails : public QObject {
    Q_OBJECT
public:
    static constexpr int kDeliveryMs = 80;
    // How many decoded pictures the grid holds at most; farther ones are let go and read back from
    // the store when they come into view again.
    static constexpr int kResidentLimit = 300;

    explicit GridThumbnails(SearchState& search, QObject* parent = nullptr);
    ~GridThumbnails() override;

    // Forgets the earlier jobs and starts on these, in order, at the next turn of the event loop.
    // The session and the store are the search's current ones. An empty `workFolder` restores nothing:
    // only pictures the store keeps are read back.
    void Start(const QVector<GridPictureJob>& jobs, const QString& workFolder, QSize bound);
    // The waiting jobs of these files go first, in this order.
    void Prioritise(const QVector<quint32>& fileIndexes);
    // Adds jobs ahead of all others (pictures the grid let go of and needs again).
    void Request(const QVector<GridPictureJob>& jobs);
    // Cancels the worker and waits for it; the jobs not done wait for Resume.
    void Suspend();
    void Resume();
    // Cancels the worker, waits for it and forgets every job and undelivered picture. Always before
    // the engine session closes.
    void Stop();

    // The worker runs or is about to, or pictures are still on their way to the GUI thread.
    bool Busy() const;
    int Waiting() const;
    // Pictures and verdicts made since construction.
    int Made() const { return made_.load(); }
    int ResidentLimit = kResidentLimit;

signals:
    void PicturesReady(const QVector<GridPicture>& pictures);

private:
    void Kick();
    void Work();
    bool TakeNext(GridPictureJob& job);  // with the lock held
    // False when cancelled before the engine was asked; `result` stays empty when nothing can be shown.
    bool MakePicture(const GridPictureJob& job, GridPicture& result);
    void ScheduleDelivery();
    void Deliver();

    SearchState& search_;
    NorvexSession session_ = nullptr;
    std::shared_ptr<PictureStore> store_;
    QString workFolder_;
    QSize bound_;

    mutable std::mutex lock_;
    QHash<quint32, GridPictureJob> waiting_;
    std::deque<quint32> order_;
    std::deque<quint32> urgent_;
    QVector<GridPicture> ready_;
    bool active_ = false;
    bool suspended_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<int> made_{0};

    QThread* thread_ = nullptr;
    QTimer startTimer_;
    QTimer deliveryTimer_;
};

}  // namespace quorvel

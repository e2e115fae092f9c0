/*
 * Makes grid thumbnails of found files on a background thread and caches them. Jobs are queued by
 * file index, and a worker takes the urgent ones first, then the rest in start order. Each job is
 * answered from the PictureStore where possible; otherwise the file is restored by the engine into
 * a temporary copy, its thumbnail is loaded and scaled, and the result is stored. Results collect
 * in ready_ and reach the GUI thread in timed batches through PicturesReady. The queues and flags
 * are shared under lock_, cancel_ stops the worker between steps, and engine calls are serialised
 * by the session's lock.
 */
#include "app/search/grid_thumbnails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>
#include <cerrno>
#include <limits>

#include "app/search/picture_loader.h"
#include "app/search/search_state.h"

namespace quorvel {

namespace {

// Reinterprets the string's UTF-16 buffer in place, so the pointer is good only while the string
// lives unchanged.
const NorvexChar* utf16(const QString& s) {
    return reinterpret_cast<const NorvexChar*>(s.utf16());
}

// A format without alpha counts as opaque without a scan; otherwise the first pixel with alpha
// below 255 makes it non-opaque. Put uses this to choose JPEG or PNG.
bool opaque(const QImage& picture) {
    if (!picture.hasAlphaChannel())
        return true;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

// A failed restore whose error lies with our side of the copy (the work folder full, not writable, the
// process out of handles) says nothing about the file: its cell keeps the type card.
bool workFolderError(std::uint32_t error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EACCES:
        case EPERM:
        case EROFS:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case EFBIG:
            return true;
        default:
            return false;
    }
}

// Letters and digits only: the extension came from the disk and ends up in a file name.
QString safeSuffix(const QString& extension) {
    // Only ASCII letters and digits are kept, at most 8, so "CR2" gives ".CR2", "j/pg" gives
    // ".jpg", and an extension with none of them gives no suffix.
    QString suffix;
    for (const QChar c : extension)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            suffix += c;
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.left(8);
}

}  // namespace

// A picture that already fits comes back as the same image, which ScanPictureForGrid relies on.
// For 4000x3000 into 200x200 the target is 200x150; both sides exceed double, so a fast pass to
// 400x300 precedes the smooth one.
QImage ScaledForGrid(const QImage& picture, QSize bound) {
    if (picture.isNull() || bound.isEmpty())
        return {};
    if (picture.width() <= bound.width() && picture.height() <= bound.height())
        return picture;
    // A sliver of a picture still gets a line of pixels.
    const QSize target = picture.size().scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage step = picture;
    if (picture.width() > 2 * target.width() && picture.height() > 2 * target.height())
        step = picture.scaled(target * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return step.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage ScanPictureForGrid(const NorvexImage* image, QSize bound) {
    if (!image || !image->Pixels || image->Width <= 0 || image->Height <= 0)
        return {};
    // Row bytes are counted in 64 bits, so a width whose row would not fit an int is refused
    // instead of wrapping.
    const qint64 stride = qint64{image->Width} * 4;
    if (stride > std::numeric_limits<int>::max())
        return {};
    // The QImage only wraps the engine's pixels without copying them, so it must not outlive this
    // call.
    const QImage view(reinterpret_cast<const uchar*>(image->Pixels), image->Width, image->Height,
                      static_cast<qsizetype>(stride), QImage::Format_ARGB32);
    QImage small = ScaledForGrid(view, bound);
    // A picture that already fits is still the engine's buffer.
    if (small.constBits() == view.constBits())
        small = view.copy();
    return small;
}

// The folder sits beside the application folder and carries the process id, so running instances
// keep apart: "/data/app/" gives "/data/app.pictures-1234/".
QString GridCacheFolder(const QString& appFolder) {
    if (appFolder.isEmpty())
        return {};
    return QDir::cleanPath(appFolder) + QStringLiteral(".pictures-") +
           QString::number(QCoreApplication::applicationPid()) + QLatin1Char('/');
}

PictureStore::PictureStore(const QString& folder, QSize bound, int memoryCap)
    : folder_(folder), bound_(bound), memoryCap_(memoryCap) {
    // The trailing slash lets file names be appended directly.
    if (!folder_.isEmpty() && !folder_.endsWith(QLatin1Char('/')))
        folder_ += QLatin1Char('/');
}

PictureStore::~PictureStore() {
    std::lock_guard<std::mutex> lock(lock_);
    for (Entry& entry : entries_)
        Forget(entry);
    entries_.clear();
    // rmdir only succeeds on an empty folder; the loop has already removed every file it knows.
    if (!folder_.isEmpty())
        QDir().rmdir(folder_);
}

// An entry with a file counts on disk; otherwise an entry with an image counts in memory; a
// damaged mark counts in neither. Resetting clears the damaged flag as well.
void PictureStore::Forget(Entry& entry) {
    if (!entry.file.isEmpty()) {
        QFile::remove(entry.file);
        --onDisk_;
    } else if (!entry.image.isNull()) {
        --inMemory_;
    }
    entry = Entry();
}

// A null picture removes the entry. The first memoryCap_ pictures stay in memory, and later ones
// go to files. If no folder is set or it cannot be made, the picture is not kept.
void PictureStore::Put(quint32 fileIndex, const QImage& picture, qint64 fileSize) {
    if (picture.isNull()) {
        Drop(fileIndex);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto it = entries_.find(fileIndex);
        if (it != entries_.end()) {
            Forget(*it);
            entries_.erase(it);
        }
        if (inMemory_ < memoryCap_) {
            Entry entry;
            entry.image = picture;
            entry.size = fileSize;
            entries_.insert(fileIndex, entry);
            ++inMemory_;
            return;
        }
        if (folder_.isEmpty() || !QDir().mkpath(folder_))
            return;
    }
    // Encoded and written without the lock: the GUI thread asks the store while the grid is drawn.
    const bool jpeg = opaque(picture);
    const QString file =
        folder_ + QString::number(fileIndex) + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
    // JPEG has no alpha, so opaque pictures are flattened to RGB32 and saved at quality 90; the
    // others keep their alpha as PNG.
    const bool written = jpeg ? picture.convertToFormat(QImage::Format_RGB32).save(file, "JPG", 90)
                              : picture.save(file, "PNG");
    if (!written) {
        // A half-written file is removed so that nothing is left behind for a failed picture.
        QFile::remove(file);
        return;
    }
    std::lock_guard<std::mutex> lock(lock_);
    Entry entry;
    entry.file = file;
    entry.size = fileSize;
    entries_.insert(fileIndex, entry);
    ++onDisk_;
}

// operator[] creates the entry when it is missing, so a file may be marked damaged before it was
// ever stored.
void PictureStore::PutDamaged(quint32 fileIndex) {
    std::lock_guard<std::mutex> lock(lock_);
    Entry& entry = entries_[fileIndex];
    Forget(entry);
    entry.damaged = true;
}

void PictureStore::Drop(quint32 fileIndex) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = entries_.find(fileIndex);
    if (it == entries_.end())
        return;
    Forget(*it);
    entries_.erase(it);
}

PictureStore::State PictureStore::Find(quint32 fileIndex, qint64 fileSize) const {
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = entries_.constFind(fileIndex);
    if (it == entries_.constEnd())
        return State::None;
    if (it->damaged)
        return State::Damaged;
    // A negative size on either side skips the check. A stored size of 1000 asked for as 1200
    // counts as absent, so the picture is made again.
    if (fileSize >= 0 && it->size >= 0 && it->size != fileSize)
        return State::None;
    return State::Picture;
}

QImage PictureStore::InMemory(quint32 fileIndex) const {
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = entries_.constFind(fileIndex);
    // Entries kept on disk give a null image here; Load reads those.
    return it == entries_.constEnd() ? QImage() : it->image;
}

// The file is read after the lock is released; if it has gone by then, the result is a null image.
QImage PictureStore::Load(quint32 fileIndex) const {
    QString file;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto it = entries_.constFind(fileIndex);
        if (it == entries_.constEnd() || it->damaged)
            return {};
        if (!it->image.isNull())
            return it->image;
        file = it->file;
    }
    QImage picture;
    if (!file.isEmpty())
        picture.load(file);
    return picture;
}

int PictureStore::MemoryCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return inMemory_;
}

int PictureStore::DiskCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return onDisk_;
}

GridThumbnails::GridThumbnails(SearchState& search, QObject* parent) : QObject(parent), search_(search) {
    // A zero-interval single shot runs Kick only once the event loop turns; the delivery timer
    // gathers the results of kDeliveryMs into one signal.
    startTimer_.setSingleShot(true);
    startTimer_.setInterval(0);
    connect(&startTimer_, &QTimer::timeout, this, &GridThumbnails::Kick);
    deliveryTimer_.setSingleShot(true);
    deliveryTimer_.setInterval(kDeliveryMs);
    connect(&deliveryTimer_, &QTimer::timeout, this, &GridThumbnails::Deliver);
}

GridThumbnails::~GridThumbnails() {
    Stop();
}

void GridThumbnails::Start(const QVector<GridPictureJob>& jobs, const QString& workFolder, QSize bound) {
    // Stop joins any earlier worker and empties the queues before the new session and store are
    // taken. With neither of them, nothing runs.
    Stop();
    session_ = search_.SessionHandle;
    store_ = search_.Pictures;
    if (!session_ && !store_)
        return;
    workFolder_ = workFolder;
    if (!workFolder_.isEmpty() && !workFolder_.endsWith(QLatin1Char('/')))
        workFolder_ += QLatin1Char('/');
    bound_ = bound;
    {
        std::lock_guard<std::mutex> lock(lock_);
        suspended_ = false;
        // A file index repeated in jobs keeps its first job and its first place in order_.
        for (const GridPictureJob& job : jobs) {
            if (waiting_.contains(job.FileIndex))
                continue;
            waiting_.insert(job.FileIndex, job);
            order_.push_back(job.FileIndex);
        }
        if (waiting_.isEmpty())
            return;
    }
    // The page is drawn first; the worker begins once the event loop turns.
    startTimer_.start();
}

// Replaces the urgent list with those indexes still waiting; it does not start a worker.
void GridThumbnails::Prioritise(const QVector<quint32>& fileIndexes) {
    std::lock_guard<std::mutex> lock(lock_);
    urgent_.clear();
    for (const quint32 index : fileIndexes)
        if (waiting_.contains(index))
            urgent_.push_back(index);
}

void GridThumbnails::Request(const QVector<GridPictureJob>& jobs) {
    if (!session_ && !store_)
        return;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Walking backwards and pushing to the front leaves jobs A, B, C at the head in that
        // order. A job already waiting keeps its earlier data.
        for (auto it = jobs.crbegin(); it != jobs.crend(); ++it) {
            if (!waiting_.contains(it->FileIndex))
                waiting_.insert(it->FileIndex, *it);
            urgent_.push_front(it->FileIndex);
        }
    }
    Kick();
}

// suspended_ is set first so that no Kick starts a new worker. cancel_ then stops the running one,
// and it is cleared after the join so a later run is not cancelled. Waiting jobs stay queued.
void GridThumbnails::Suspend() {
    startTimer_.stop();
    {
        std::lock_guard<std::mutex> lock(lock_);
        suspended_ = true;
    }
    cancel_.store(true);
    if (thread_) {
        // At most the picture in hand: the worker looks at the flag before every step that takes long.
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    cancel_.store(false);
}

void GridThumbnails::Resume() {
    if (!session_ && !store_)
        return;
    {
        std::lock_guard<std::mutex> lock(lock_);
        suspended_ = false;
    }
    Kick();
}

void GridThumbnails::Stop() {
    Suspend();
    deliveryTimer_.stop();
    {
        std::lock_guard<std::mutex> lock(lock_);
        waiting_.clear();
        order_.clear();
        urgent_.clear();
        // Results not yet delivered are discarded along with the queues.
        ready_.clear();
        suspended_ = false;
    }
    store_.reset();
    session_ = nullptr;
}

bool GridThumbnails::Busy() const {
    if (startTimer_.isActive() || deliveryTimer_.isActive())
        return true;
    std::lock_guard<std::mutex> lock(lock_);
    // Busy while a timer is pending, a worker runs, or results wait for delivery.
    return active_ || !ready_.isEmpty();
}

int GridThumbnails::Waiting() const {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_.size();
}

void GridThumbnails::Kick() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (active_ || suspended_ || waiting_.isEmpty())
            return;
        // active_ is claimed under the lock before the thread is made, so a second Kick cannot
        // start a second worker.
        active_ = true;
    }
    if (thread_) {
        // The last run has said it is done and is only returning.
        thread_->wait();
        delete thread_;
    }
    thread_ = QThread::create([this] { Work(); });
    thread_->setObjectName(QStringLiteral("GridThumbnails"));
    thread_->start(QThread::LowPriority);
}

// Called with lock_ held. Indexes in the queues that are no longer waiting, such as ones already
// taken, are skipped.
bool GridThumbnails::TakeNext(GridPictureJob& job) {
    for (std::deque<quint32>* queue : {&urgent_, &order_}) {
        while (!queue->empty()) {
            const quint32 index = queue->front();
            queue->pop_front();
            const auto it = waiting_.find(index);
            if (it != waiting_.end()) {
                job = *it;
                waiting_.erase(it);
                return true;
            }
        }
    }
    // A job asked for ahead of the others whose place a later priority list took.
    if (waiting_.isEmpty())
        return false;
    // The hash gives no order, so this leftover job is just any one still waiting.
    const auto it = waiting_.begin();
    job = *it;
    waiting_.erase(it);
    return true;
}

void GridThumbnails::Work() {
    for (;;) {
        GridPictureJob job;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // The job is taken under the lock, and the picture is made without it.
            if (cancel_.load() || !TakeNext(job)) {
                active_ = false;
                return;
            }
        }
        GridPicture result;
        bool finished = true;
        try {
            finished = MakePicture(job, result);
        } catch (const std::exception&) {
            // Out of memory for one odd picture: its cell keeps the type card.
            result = GridPicture();
        }
        std::lock_guard<std::mutex> lock(lock_);
        if (!finished) {
            // A cancelled job goes back to the head of urgent_, so it is the first one made after
            // Resume.
            waiting_.insert(job.FileIndex, job);
            urgent_.push_front(job.FileIndex);
            active_ = false;
            return;
        }
        // A job that gave neither a picture nor a damaged mark has nothing to deliver.
        if (result.Picture.isNull() && !result.Damaged)
            continue;
        ++made_;
        const bool first = ready_.isEmpty();
        ready_.append(std::move(result));
        // Only the first result into an empty ready_ asks for delivery on this object's thread;
        // later ones join the same batch.
        if (first)
            QMetaObject::invokeMethod(
                this, [this] { ScheduleDelivery(); }, Qt::QueuedConnection);
    }
}

// Returns false only when cancelled mid-way, so the job is retried. True means done, even with an
// empty result, which leaves the type card.
bool GridThumbnails::MakePicture(const GridPictureJob& job, GridPicture& result) {
    if (store_) {
        switch (store_->Find(job.FileIndex, job.FileSize)) {
            case PictureStore::State::Damaged:
                result.FileIndex = job.FileIndex;
                result.FileExt = job.FileExt;
                result.Damaged = true;
                return true;
            case PictureStore::State::Picture:
                result.Picture = store_->Load(job.FileIndex);
                if (!result.Picture.isNull()) {
                    result.FileIndex = job.FileIndex;
                    result.FileExt = job.FileExt;
                    return true;
                }
                break;
            case PictureStore::State::None:
                break;
        }
    }
    // Negative sizes and files above kGridPictureMaxFileSize are never restored just to make a
    // thumbnail.
    if (!session_ || workFolder_.isEmpty() || job.FileSize < 0 || job.FileSize > kGridPictureMaxFileSize)
        return true;
    if (cancel_.load())
        return false;
    // The copy's name is made unique and its file created here, so that nothing of the user's in the
    // work folder is ever written over; the engine then fills that empty file.
    QTemporaryFile copy(workFolder_ + QStringLiteral("grid-XXXXXX") + safeSuffix(job.FileExt));
    if (!copy.open())
        return true;
    const QString path = copy.fileName();
    // Closed so the engine can write to it by its path; it is removed once the picture has been
    // read.
    copy.close();
    bool restored = false;
    std::uint32_t error = 0;
    {
        std::lock_guard<std::mutex> engine(search_.SessionLock);
        if (cancel_.load())
            return false;
        restored = RestoreErasedFile(session_, job.FileIndex, utf16(path));
        // The error is read inside the same lock, right after the failed call, so no other engine
        // call under that lock runs in between.
        error = restored ? 0 : NorvexGetLastError();
    }
    if (!restored && workFolderError(error))
        return true;
    QImage picture;
    if (restored && !cancel_.load())
        picture = LoadPictureThumbnail(path, bound_);
    copy.remove();
    // A load cut short by cancelling is retried rather than taken as damage.
    if (picture.isNull() && restored && cancel_.load())
        return false;
    // The raw reader knows the thumbnails of many cameras' layouts, not of all: a raw file that was
    // copied whole but gives no thumbnail keeps its type card rather than being called damaged.
    if (picture.isNull() && restored && IsCameraRawExtension(job.FileExt))
        return true;
    result.FileIndex = job.FileIndex;
    result.FileExt = job.FileExt;
    if (picture.isNull()) {
        // The damaged mark lets a later Find answer without restoring the file again.
        if (store_)
            store_->PutDamaged(job.FileIndex);
        result.Damaged = true;
        return true;
    }
    // The scaled picture is what gets stored, so the cache holds only grid-sized images.
    result.Picture = ScaledForGrid(picture, bound_);
    if (store_)
        store_->Put(job.FileIndex, result.Picture, job.FileSize);
    return true;
}

void GridThumbnails::ScheduleDelivery() {
    // A running timer is left alone, so batches go out at most once per kDeliveryMs.
    if (!deliveryTimer_.isActive())
        deliveryTimer_.start();
}

void GridThumbnails::Deliver() {
    QVector<GridPicture> batch;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Swapped under the lock and emitted outside it, so the worker can keep appending while
        // the GUI handles the batch.
        batch.swap(ready_);
    }
    if (!batch.isEmpty())
        emit PicturesReady(batch);
}

}  // namespace quorvel

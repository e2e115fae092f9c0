#include "app/search/search_threads.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>

#include "app/resources/texts.h"
#include "app/search/grid_thumbnails.h"
#include "app/search/search_rules.h"
#include "app/shell/system_error.h"
#include "engine/include/norvex_ext.h"

namespace quorvel {

namespace {

constexpr std::int32_t kQuickSearchOptions = 7;
constexpr std::uint32_t kScanBufferSize = 8388608;

const NorvexChar* utf16(const QString& s) {
    return reinterpret_cast<const NorvexChar*>(s.utf16());
}

}  // namespace

namespace {

std::uint8_t answerProgress(TThreadFindFilesExt& thread, std::uint32_t cluster, std::uint32_t limit) {
    SearchState& state = thread.state();
    if (state.SearchCancelled.load())
        return 0;
    if (limit > 0) {
        state.Progress.store(static_cast<double>(cluster) / static_cast<double>(limit));
    } else {
        // No limit means the scan has nothing more to walk: the GUI thread finishes the cancel.
        state.Progress.store(1.0);
        state.SearchCancelled.store(true);
        thread.Terminate();
    }
    return state.SearchCancelled.load() ? 0 : 1;
}

}  // namespace

std::uint8_t ScanProgressCallback(const void* image, const char*, std::uint32_t type, std::uint32_t sizeLow,
                                  std::uint32_t sizeHigh, std::uint32_t foundCount, std::uint32_t cluster,
                                  std::uint32_t limit, std::uintptr_t userData) {
    auto* thread = reinterpret_cast<TThreadFindFilesExt*>(userData);
    const std::uint8_t answer = answerProgress(*thread, cluster, limit);
    if (type != 0 && thread->pictures()) {
        // A found-file notification: answered 1, the file becomes entry `foundCount` of the session (the
        // count before it). Answered 0, it is dropped and the next file takes that index, so whatever is
        // kept under it goes; so does it when the engine decoded nothing for this one. A file of no size
        // is not kept by the engine either.
        PictureStore& store = *thread->pictures();
        const quint64 size = (quint64{sizeHigh} << 32) | sizeLow;
        QImage picture;
        if (answer != 0 && size != 0)
            picture = ScanPictureForGrid(static_cast<const NorvexImage*>(image), store.Bound());
        if (picture.isNull())
            store.Drop(foundCount);
        else
            store.Put(foundCount, picture, static_cast<qint64>(size));
    }
    return answer;
}

namespace {

std::function<void(const QString&)>& workerErrorHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

}  // namespace

void SetWorkerErrorHandler(std::function<void(const QString& message)> handler) {
    workerErrorHandler() = std::move(handler);
}

void WorkerThread::Guarded(const std::function<void()>& body) {
    QString message;
    try {
        body();
        return;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = text::tr(text::kReportUnknownError);
    }
    Terminate();
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [message] {
                if (workerErrorHandler())
                    workerErrorHandler()(message);
            },
            Qt::QueuedConnection);
}

void TThreadFindFiles::run() {
    state_.SearchError = 0;
    Guarded([this] {
        state_.SessionHandle = FindErasedFiles(utf16(state_.VolumeDevicePath), kQuickSearchOptions);
        // The engine keeps its error per thread: it is read here, where the call was made.
        if (!state_.SessionHandle)
            state_.SearchError = NorvexGetLastError();
    });
    Terminate();
}

void TThreadFindFilesExt::run() {
    state_.SearchError = 0;
    Guarded([this] {
        state_.SessionHandle = FindErasedFilesScanWithOptions(
            utf16(state_.VolumeDevicePath), &ScanProgressCallback, reinterpret_cast<std::uintptr_t>(this),
            kScanBufferSize, state_.ScanOptions);
        if (!state_.SessionHandle)
            state_.SearchError = NorvexGetLastError();
    });
    Terminate();
}

void TThreadReadFileInfo::run() {
    Guarded([this] { ReadAll(); });
    Terminate();
}

void TThreadReadFileInfo::ReadAll() {
    facts.resize(count_);
    for (int j = 0; j < count_ && !state_.SearchCancelled.load(); ++j) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = 7;
        info.Picture.IsExif = 0;
        info.SizeLow = 0;
        info.SizeHigh = 0;
        if ((GetFileInfo(state_.SessionHandle, static_cast<std::uint32_t>(j), &info) & 0xFF) == 0)
            continue;
        FoundFileFacts& f = facts[j];
        f.ok = true;
        // The record is packed: its pointers are copied out before anything takes them by reference.
        const NorvexChar* longName = info.LongName;
        const char* extension = info.Extension;
        const char* shortName = info.Name;
        if (longName)
            f.LongName = QString::fromUtf16(longName);
        if (extension)
            f.Extension = utf8Extensions_ ? QString::fromUtf8(extension) : DecodeAnsi(extension);
        if (!utf8Extensions_ && HasDeletionMark(shortName)) {
            char initial = 0;
            if (!NorvexGetGuessedInitial(state_.SessionHandle, static_cast<std::uint32_t>(j), &initial))
                initial = 0;
            f.LongName = DisplayName(f.LongName, shortName, extension, initial, f.NameGuessed);
        }
        f.Size = static_cast<qint64>((static_cast<quint64>(info.SizeHigh) << 32) | info.SizeLow);
        f.Recoverability = info.Recoverability;
        f.IsExif = info.Picture.IsExif != 0;
        f.ThumbnailSize = info.Picture.ThumbnailSize;
        f.ThumbnailPointer = info.Picture.ThumbnailPointer;
    }
    Terminate();
}

void TThreadRestoreFiles::run() {
    Guarded([this] { RestoreAll(); });
    Terminate();
}

void TThreadRestoreFiles::GiveUpAfter(int from, const QString& reason) {
    for (int j = from + 1; j < count_ && j < items_.size(); ++j)
        if (items_[j].Restore) {
            failed.append({SafeRestoreName(items_[j].FileName), reason});
            ++notWritten;
        }
}

void TThreadRestoreFiles::RestoreAll() {
    // Where the numbering of each name goes on in the folder.
    QHash<QString, unsigned> nextNumbers;
    for (int i = 0; i < count_ && i < items_.size() && !Terminated() && !state_.RestoreCancelled.load();
         ++i) {
        const Restoring& item = items_[i];
        if (!item.Restore)
            continue;
        // The catalogue name came from the disk: it must not lead out of the folder. The free name is
        // claimed (its file created, empty) before the engine writes, so nothing else can take it.
        const QString safe = SafeRestoreName(item.FileName);
        auto number = nextNumbers.find(safe);
        if (number == nextNumbers.end())
            number = nextNumbers.insert(safe, 1);
        const QString name = FreeRestoreName(folder_, safe, *number);
        const int claimError = errno;
        const QString target = folder_ + name;
        bool ok = false;
        std::uint32_t error = 0;
        if (name.isEmpty()) {
            error = static_cast<std::uint32_t>(claimError);
        } else {
            ok = RestoreErasedFile(state_.SessionHandle, item.FileIndex, utf16(target));
            error = ok ? 0 : NorvexGetLastError();
        }
        bool exists = !name.isEmpty() && QFileInfo::exists(target);
        // A restore that failed before writing anything leaves only the claimed file: it goes, so the
        // folder holds no empty file for a photo that was not restored. An empty file is no use to
        // anyone; a part of a photo may be.
        if (!ok && exists && QFileInfo(target).size() == 0 && QFile::remove(target))
            exists = false;
        if (exists)
            written << name;
        const QString shown = name.isEmpty() ? safe : name;
        bool systemError = !ok && error != 0 && error != NORVEX_ERROR_INVALID_PARAMETER && error < 1000;
        // A folder removed or a card pulled out fails every file that follows: the run stops at the first
        // such failure rather than trying each of them. The folder itself is asked, not the error number
        // alone: a card pulled out of the reader (ENODEV) may be the source as well as the destination.
        const bool gone = !ok && (error == EROFS || !QFileInfo(folder_).isDir());
        if (gone && !systemError) {
            error = ENOENT;
            systemError = true;
        }
        if (!ok && (error == ENOSPC || error == EDQUOT || gone)) {
            const QString why = SystemErrorText(static_cast<int>(error));
            failed.append({shown, gone ? text::tr(text::kReasonDestinationGone).arg(why)
                                       : text::tr(text::kReasonDiskFull)});
            ++(exists ? writtenInPart : notWritten);
            if (gone)
                destinationGone = static_cast<int>(error);
            else
                destinationFull = true;
            // The marked files not tried are not restored either: they are counted and named too.
            GiveUpAfter(i, text::tr(gone ? text::kReasonNotTriedGone : text::kReasonNotTried));
            break;
        }
        // Data that may be another file's (overwritten, or its second cluster taken) is written, but
        // not counted as restored whatever the engine said.
        const bool foreign = IsOverwritten(item.Recoverability) || item.Recoverability == 2;
        if (!ok || foreign) {
            // Otherwise a failure without a system error is data that ended early.
            QString reason = text::tr(IsOverwritten(item.Recoverability) ? text::kReasonOverwritten
                                      : item.Recoverability == 2         ? text::kReasonPartial
                                                                         : text::kReasonShortData);
            if (systemError)
                reason = text::tr(text::kReasonSystemError).arg(SystemErrorText(static_cast<int>(error)));
            failed.append({shown, reason});
            ++(exists ? writtenInPart : notWritten);
            continue;
        }
        restoredBytes += static_cast<quint64>(QFileInfo(target).size());
        state_.Progress.store(static_cast<double>(i + 1) / static_cast<double>(count_));
        ++restoredCount;
    }
    Terminate();
}

}  // namespace quorvel

// The restore run: the marked entries written into RestFolder on a worker thread while the saving
// page shows the gauge and the time labels.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <cmath>
#include <memory>

#include "app/resources/texts.h"
#include "app/search/grid_thumbnails.h"
#include "app/search/restore_folder.h"
#include "app/search/search_threads.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/program_log.h"
#include "app/shell/system_error.h"

namespace quorvel {

bool TMainForm::RunRestore() {
    const LogFlushAtEnd flushLog;
    search.RestoreCancelled.store(false);
    search.Progress.store(0.0);
    // The grid's picture worker is out of the session and the working folder while files are restored.
    // The window keeps running while it finishes the picture in hand: a cancel made meanwhile counts.
    GridPictures->Suspend();
    search.StartTicks = TickCount();
    auto worker =
        std::make_unique<TThreadRestoreFiles>(search, catalogue.FileItems, catalogue.FileCount, RestFolder);
    restoreThread_ = worker.get();
    worker->start(QThread::NormalPriority);
    // The window's events are looked at before the first check: a cancel asked for as the run starts
    // counts even when the run is quick enough to end before the loop comes round.
    do {
        QApplication::processEvents();
        if (search.RestoreCancelled.load())
            break;
        WaitPoll(worker.get());
        GaugeRestoreFiles->setValue(static_cast<int>(std::lround(search.Progress.load() * 100)));
        UpdateTimeLabels(search.StartTicks, LabelRestoring, LabelOrientRestoring, search.Progress.load());
    } while (!worker->Terminated() && !search.RestoreCancelled.load());
    WaitFinished(worker.get());
    restoreThread_ = nullptr;
    QApplication::restoreOverrideCursor();
    if (search.RestoreCancelled.load()) {
        RestoreFailures.clear();
        // Only what this run wrote goes: a renamed duplicate too, and never a file that was there before.
        for (const QString& name : worker->written)
            QFile::remove(RestFolder + name);
        return false;
    }
    RestoreFailures = worker->failed;
    for (const RestoreFailure& f : RestoreFailures)
        WriteLog(text::tr(text::kLogRestoreFailed).arg(f.name, f.reason));
    LastRestore = RestoreOutcome{worker->restoredCount, static_cast<qint64>(worker->restoredBytes),
                                 worker->writtenInPart, worker->notWritten,
                                 worker->destinationFull || worker->destinationGone != 0};
    if (worker->destinationGone != 0) {
        const QString why = SystemErrorText(worker->destinationGone);
        WriteLog(text::tr(text::kLogRestoreGone).arg(why));
        AskUser(text::tr(text::kRestoreDestinationGone).arg(why), kMbInformation);
    } else if (worker->destinationFull) {
        WriteLog(text::tr(text::kLogRestoreStopped));
        AskUser(text::tr(text::kRestoreDiskFull), kMbInformation);
    }
    LabelResult->setText(RestoreOutcomeText(LastRestore));
    return true;
}

void TMainForm::CancelRestore() {
    search.RestoreCancelled.store(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (restoreThread_)
        restoreThread_->Terminate();
    GaugeRestoreFiles->setValue(0);
    LabelRestoring->clear();
    LabelOrientRestoring->clear();
}

}  // namespace quorvel

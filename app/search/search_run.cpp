// The search run: the engine search on a worker thread, the build of the catalogue from the session
// and the presentation of the result on the wizard's pages.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <memory>

#include "app/resources/texts.h"
#include "app/search/grid_thumbnails.h"
#include "app/search/search_rules.h"
#include "app/search/search_threads.h"
#include "app/shell/ask_user.h"
#include "app/shell/browser_slides.h"
#include "app/shell/main_form.h"
#include "app/shell/program_log.h"
#include "app/shell/system_error.h"
#include "app/shell/widgets.h"

namespace quorvel {

namespace {

constexpr int kPollMs = 500;

void log(const char16_t* line) {
    WriteLog(text::tr(line));
}

// The lines of each poll and of each file go to the detailed trace only: a search of a full card
// would otherwise write thousands of them.
void trace(const char16_t* line) {
    WriteTrace(text::tr(line));
}

// An error the engine names as a system error number: the source itself could not be read (a card
// pulled out, a device that fails), as opposed to a volume of no known kind or a bad argument.
bool IsReadFailure(std::uint32_t error) {
    return error != 0 && error != NORVEX_ERROR_INVALID_PARAMETER && error < 1000;
}

}  // namespace

quint32 TickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}

void TMainForm::WaitPoll(QThread* worker) {
    QEventLoop loop;
    QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
    // The end of the worker wakes the loop early, so a finished run does not wait out the poll.
    if (worker)
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    if (!worker || !worker->isFinished())
        loop.exec();
}

void TMainForm::WaitFinished(QThread* worker) {
    while (worker && !worker->isFinished())
        WaitPoll(worker);
    if (worker)
        worker->wait();
}

void TMainForm::UpdateTimeLabels(quint32 startTicks, QLabel* elapsedLabel, QLabel* remainingLabel,
                                 double progress, bool estimate) {
    const qint64 elapsed = static_cast<quint32>(TickCount() - startTicks);
    elapsedLabel->setText(text::tr(text::kElapsed) + FormatDuration(elapsed));
    // One estimate per label and run: each long-running page has its own, started afresh with each run.
    struct RunEstimate {
        quint32 start = 0;
        RemainingEstimate estimate;
    };
    static QHash<QLabel*, RunEstimate> estimates;
    RunEstimate& run = estimates[remainingLabel];
    if (run.start != startTicks)
        run = RunEstimate{startTicks, {}};
    const qint64 remaining = estimate ? run.estimate.update(elapsed, progress) : -1;
    if (remaining >= 0)
        remainingLabel->setText(text::tr(text::kRemaining) + FormatDuration(remaining));
    else
        remainingLabel->clear();
    elapsedLabel->repaint();
    remainingLabel->repaint();
}

QStringList TMainForm::CheckedExtensions() const {
    QStringList list;
    const QList<QCheckBox*> boxes = TypeCheckBoxes();
    for (int box = 0; box < boxes.size(); ++box)
        if (boxes[box]->isChecked())
            list += ExtensionGroup(box);
    return list;
}

void TMainForm::CancelSearch() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    search.SearchCancelled.store(true);
    if (findThread_)
        findThread_->Terminate();
    if (findThreadExt_)
        findThreadExt_->Terminate();
    GridPictures->Stop();
    BrowserSlides->Clear();
    ListViewFiles->clear();
}

void TMainForm::CloseSearchSession() {
    // The grid's picture worker restores from the session: it has stopped before the session closes,
    // and the pictures kept for the session's files go with it.
    GridPictures->Stop();
    search.Pictures.reset();
    // The grid decodes thumbnails lazily from bytes inside the session and the catalogue points at
    // them too: both let go before the session does.
    BrowserSlides->Clear();
    ListViewFiles->clear();
    ButtonPreview->setEnabled(false);
    ResetSearch(catalogue, search);
    catalogue.UpdateFoundLabel();
}

bool TMainForm::RunSearch(QChar disk, bool refilter) {
    const LogFlushAtEnd flushLog;
    Catalogue& c = catalogue;
    log(text::kLogPrepare);
    // A new filter reads the session again: the picture worker is not in it meanwhile.
    GridPictures->Stop();
    BrowserSlides->Clear();
    search.SearchCancelled.store(false);
    c.FileCount = 0;
    const int kind = VolumeFsType(SelectedDisk);
    const QStringList extensions = CheckedExtensions();
    log(text::kLogPrepare2);
    const SizeBounds bounds =
        SizeBoundsOf(ComboBoxFileSize->currentIndex(), ComboBoxFileSizeValue->currentIndex(),
                     SpinEditStart->value(), SpinEditEnd->value());
    log(text::kLogPrepare3);
    const bool quick = RadioButtonFastScan->isChecked();

    if (!refilter) {
        const platform::Volume* volume = volumes.byLetter(static_cast<char>(disk.toLatin1()));
        search.VolumeDevicePath = volume ? QString::fromStdString(volume->path) : QString();
        CloseSearchSession();
        // The full analysis keeps a grid-sized copy of each picture it decodes here; the grid's worker
        // keeps what it makes here too.
        const QString work = GridWorkFolder();
        search.Pictures = std::make_shared<PictureStore>(work.isEmpty() ? QString() : GridCacheFolder(work),
                                                         BrowserSlidesView::PictureBound(ImageIndent));
        c.FoundByContent = !quick;
        search.StartTicks = TickCount();
        search.Progress.store(0.0);
        if (quick) {
            log(text::kLogQuickStart);
            delete findThread_;
            findThread_ = nullptr;
            log(text::kLogThreadFreed);
            findThread_ = new TThreadFindFiles(search);
            findThread_->start(QThread::NormalPriority);
            log(text::kLogThreadCreated);
            log(text::kLogPrioritySet);
            log(text::kLogParamsSet);
            while (!findThread_->Terminated() && !search.SearchCancelled.load()) {
                trace(text::kLogScanning);
                QApplication::processEvents();
                trace(text::kLogApm);
                PanelDown->repaint();
                trace(text::kLogRepaintPanel);
                // The quick search reports no progress: the gauge fills in 20 polls and stays full.
                if (search.Progress.load() < 1) {
                    search.Progress.store(search.Progress.load() + 0.05);
                    trace(text::kLogProgressChanged);
                }
                GaugeSearchFiles->setValue(static_cast<int>(std::lround(search.Progress.load() * 100)));
                trace(text::kLogProgress);
                // The quick search's gauge is not a measure of its work: no remaining time is made of it.
                UpdateTimeLabels(search.StartTicks, LabelProgress, LabelOrientSearch, search.Progress.load(),
                                 false);
                trace(text::kLogParamsUpdated);
                WaitPoll(findThread_);
                trace(text::kLogSlept);
            }
            WaitFinished(findThread_);
            delete findThread_;
            findThread_ = nullptr;
            QApplication::restoreOverrideCursor();
            log(text::kLogQuickDone);
        } else {
            log(text::kLogDeepStart);
            // The box may belong to a volume chosen before this one.
            UpdateFreeSpaceChoice();
            search.ScanOptions = CheckFreeSpace->isChecked() ? NORVEX_SCAN_FREE_SPACE : 0;
            delete findThreadExt_;
            findThreadExt_ = new TThreadFindFilesExt(search);
            findThreadExt_->start(QThread::NormalPriority);
            while (!findThreadExt_->Terminated() && !search.SearchCancelled.load()) {
                QApplication::processEvents();
                WaitPoll(findThreadExt_);
                UpdateTimeLabels(search.StartTicks, LabelProgress, LabelOrientSearch, search.Progress.load());
                GaugeSearchFiles->setValue(static_cast<int>(std::lround(search.Progress.load() * 100)));
            }
            WaitFinished(findThreadExt_);
            delete findThreadExt_;
            findThreadExt_ = nullptr;
            QApplication::restoreOverrideCursor();
            log(text::kLogDeepDone);
            // A full analysis stopped late may have found a great deal: the user decides whether that
            // is thrown away.
            const int partial =
                search.SearchCancelled.load() && !closingDown_ ? GetFoundFilesCount(search.SessionHandle) : 0;
            if (partial > 0 &&
                AskUser(text::tr(text::kShowPartialResults).arg(partial), kMbQuestionYesNo) == kIdYes) {
                search.SearchCancelled.store(false);
                ShowPage(kPageProgress);
                UpdateWizardButtons();
            }
        }
    }

    log(text::kLogSearchDone);
    // A cancelled run leaves empty result views and goes back to the options, whether the cancel came
    // during the engine's work or during the build below.
    auto endCancelled = [this] {
        GridPictures->Stop();
        BrowserSlides->Clear();
        ListViewFiles->clear();
        ShowPage(kPageOptions);
        UpdateWizardButtons();
        GaugeSearchFiles->setValue(0);
        LabelProgress->clear();
        LabelOrientSearch->clear();
        return false;
    };
    if (search.SearchCancelled.load()) {
        return endCancelled();
    }
    // A source that could not be read is not a source without deleted files: the user is told why,
    // in words of ours, and is back on the options page with every button working.
    if (!refilter && !search.SessionHandle && IsReadFailure(search.SearchError)) {
        const QString reason = SystemErrorText(static_cast<int>(search.SearchError));
        WriteLog(text::tr(text::kLogSourceUnreadable).arg(search.VolumeDevicePath, reason));
        GaugeSearchFiles->setValue(0);
        LabelProgress->clear();
        LabelOrientSearch->clear();
        AskUser(text::tr(text::kSourceUnreadable).arg(search.VolumeDevicePath, reason), kMbInformation);
        ShowPage(kPageOptions);
        UpdateWizardButtons();
        return false;
    }

    c.FoundTotal = GetFoundFilesCount(search.SessionHandle);
    PanelUpdateFilters->setVisible(c.FoundTotal > 50);
    log(text::kLogCountSet);
    int thumbnails = 0;
    if (c.FoundTotal > 0) {
        PanelWaitSorting->setGeometry(64, 353, 762, 79);
        PanelWaitSorting->show();
        PanelWaitSorting->raise();
        QApplication::processEvents();
        log(text::kLogNotZero);
        if (!refilter) {
            GaugeSearchFiles->setValue(100);
            UpdateTimeLabels(search.StartTicks, LabelProgress, LabelOrientSearch, search.Progress.load());
            log(text::kLogAfterFilter);
        }
        // A new filter shows other files, but every mark the user left stays with its file, whether
        // the file was shown by the filter before this one or hidden by it.
        if (refilter)
            c.KeepMarks();
        const QHash<quint32, bool>& marks = c.SessionMarks;
        c.DiscardFileTable();
        log(text::kLogTableDropped);
        c.HasFileTable = true;
        log(text::kLogTableCreated);
        c.FileItems.clear();
        c.FileOrder.clear();
        c.FileItems.reserve(c.FoundTotal);
        c.FileOrder.reserve(c.FoundTotal);
        c.FileTable.reserve(c.FoundTotal);
        log(text::kLogArraysSized);

        // The engine reads picture data for each record: that stays on a worker while the window runs.
        // NTFS and exFAT keep whole names: extensions come as UTF-8 and no short name lost a letter.
        const bool wholeNames = !c.FoundByContent && (kind == 5 || kind == 3);
        // The exFAT session lists the live files beside the deleted ones, marked "certain": the wizard
        // looks for what was deleted.
        const bool skipLive = !c.FoundByContent && kind == 3;
        auto reader = std::make_unique<TThreadReadFileInfo>(search, c.FoundTotal, wholeNames);
        reader->start(QThread::NormalPriority);
        WaitFinished(reader.get());

        for (int j = 0; j < c.FoundTotal && !search.SearchCancelled.load(); ++j) {
            WriteTrace(text::tr(text::kLogFileLoop) + QString::number(j));
            trace(text::kLogRecordReady);
            trace(text::kLogRecordFilled);
            if (j % 16 == 0)
                QApplication::processEvents();
            const FoundFileFacts& f = reader->facts[j];
            if (!f.ok || (skipLive && f.Recoverability == 4))
                continue;
            trace(text::kLogFileData);
            WriteTrace(f.LongName);
            if (!Admitted(f.LongName, f.Extension, f.Size, extensions, bounds))
                continue;
            trace(text::kLogCheck);
            const int r = c.FileCount;
            trace(text::kLogArraysGrown);
            FileRow row;
            row[0] = QString::number(r);
            row[1] = f.LongName.isEmpty() ? GeneratedName(r, f.Extension) : f.LongName;
            trace(text::kLogTable1);
            row[2] = QString::number(f.Size);
            trace(text::kLogTable2);
            row[3] = f.Extension.toUpper();
            trace(text::kLogTable3);
            Restoring entry;
            entry.FileIndex = static_cast<quint32>(j);
            entry.FileName = row[1];
            entry.FileSize = f.Size;
            entry.Recoverability = f.Recoverability;
            entry.NameGuessed = f.NameGuessed;
            entry.FileExt = f.Extension;
            entry.IsEXIF = f.IsExif;
            trace(text::kLogOther1);
            // Within a letter group the catalogue position keeps the order in which files were found.
            row[4] = QLatin1String(entry.IsEXIF ? "A" : "C") + CatalogueNumber(r);
            thumbnails += entry.IsEXIF ? 1 : 0;
            trace(text::kLogOther2);
            entry.ThumbSize = static_cast<qint32>(f.ThumbnailSize);
            entry.ThumbPointer = f.ThumbnailPointer;
            trace(text::kLogOther3);
            // A file whose clusters another file has taken is shown, but not chosen for the user.
            entry.Restore = marks.value(entry.FileIndex, CheckAll && !IsOverwritten(entry.Recoverability));
            c.FileItems.append(entry);
            c.FileOrder.append(r);
            c.FileTable.append(row);
            ++c.FileCount;
            trace(text::kLogOther4);
        }
    }
    c.FileItems.resize(c.FileCount);
    c.FileOrder.resize(c.FileCount);
    c.FileTable.resize(c.FileCount);
    PanelWaitSorting->hide();
    if (search.SearchCancelled.load() && !refilter) {
        // What the build admitted before the cancel is not a result.
        c.FileItems.clear();
        c.FileOrder.clear();
        c.FileTable.clear();
        c.FileCount = 0;
        return endCancelled();
    }

    bool result = c.FileCount > 0 && !search.SearchCancelled.load();
    if (c.FileCount > 0 || refilter || kind == 5) {
        log(text::kLogPresentFound);
        if (c.FileCount == 0 && kind == 5) {
            AskUser(text::tr(text::kNothingFound), kMbInformation);
            if (!refilter) {
                ShowPage(kPageOptions);
                UpdateWizardButtons();
                PanelUpdateFilters->hide();
                return false;
            }
            UpdateWizardButtons();
            log(text::kLogInterfaceChanged);
        }
        ButtonNext->setEnabled(c.FileCount > 0);
        log(text::kLogShowResults);
        c.FoundTotal = c.CountChecked();
        c.UpdateFoundLabel();
        log(text::kLogFiltrNameStart);
        FiltrName();
        log(text::kLogFiltrNameEnd);
        if (thumbnails > 0 && !refilter) {
            SetDirection(0);
            PItem_IconsClick();
            PItem_ByAdaptive->setChecked(true);
            SelectMenuChoice(PopupMenuSort, PItem_ByAdaptive, LabelSort);
        }
        log(text::kLogStoredView);
        if (IconsViewActive()) {
            log(text::kLogRedrawStart);
            RedrawingBrowserItems();
            log(text::kLogRedrawEnd);
        } else {
            log(text::kLogListFillStart);
            ListViewFill();
            log(text::kLogListFillEnd);
        }
        if (refilter) {
            log(text::kLogSortingStart);
            SortingItems();
            log(text::kLogSortingEnd);
        }
        PanelFullScanBack->setVisible(quick && ShowHintPanel && kind != 5);
    } else {
        log(text::kLogOfferFull);
        if (quick) {
            GaugeSearchFiles->setValue(100);
            if (AskUser(text::tr(text::kNothingFoundOfferFull), kMbQuestionYesNo) == kIdYes) {
                SetModeChoice(true);
                result = RunSearch(disk, refilter);
            } else {
                ShowPage(kPageOptions);
                UpdateWizardButtons();
            }
        } else {
            AskUser(text::tr(text::kNothingFound), kMbInformation);
            ShowPage(kPageOptions);
            UpdateWizardButtons();
        }
    }
    PanelUpdateFilters->hide();
    return result;
}

}  // namespace quorvel

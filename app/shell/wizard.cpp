// Navigation of the wizard: the next and back buttons with their checks and questions, the bottom
// bar per page, the step indicator and the choice of the restore destination.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <cmath>

#include "app/platform/same_disk.h"
#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/platform_dialogs.h"
#include "app/shell/preview_form.h"
#include "app/shell/program_log.h"
#include "app/shell/widgets.h"

namespace quorvel {

namespace {

// One row of the bottom bar: a null caption or -1 leaves that part as it was.
struct ButtonsRow {
    int back;  // 1 shown, 0 hidden
    const char16_t* next;
    int glyph;
    bool glyphRight;
    int nextEnabled;  // 1 yes, 0 no, -1 unchanged
    int preview;      // -1 hidden, 0 shown disabled, 1 shown enabled
    const char16_t* previewCaption;
    int previewGlyph;
    int close;  // -1 unchanged, 0 disabled, 1 enabled
};

// clang-format off
const ButtonsRow kRows[] = {
    /* 0 */ {0, text::kNext, 14, true, 1, -1, nullptr, -1, -1},
    /* 1 */ {1, text::kNext, 14, true, -1, -1, nullptr, -1, -1},
    /* 2 */ {1, text::kNext, 14, true, -1, -1, nullptr, -1, -1},
    /* 3 */ {1, text::kScan, 15, false, 1, -1, nullptr, -1, -1},
    /* 4 */ {0, text::kCancel, 17, false, 1, -1, nullptr, -1, -1},
    /* 5 */ {1, text::kRestore, 15, false, 1, 0, text::kPreview, 18, -1},
    /* 6 */ {1, text::kRestore, 15, false, 0, -1, nullptr, -1, 1},
    /* 7 */ {0, text::kCancel, 17, false, 1, -1, nullptr, -1, 1},
    /* 8 */ {0, nullptr, -1, false, -1, -1, nullptr, -1, -1},
    /* 9 */ {0, text::kCloseButton, 17, true, 1, 1, text::kNewSearch, 12, 1},
};
const ButtonsRow kExportRows[] = {
    /* FTP settings */ {1, text::kUpload, 15, false, 1, -1, nullptr, -1, 1},
    /* FTP transfer */ {0, text::kCancel, 17, false, 1, -1, nullptr, -1, 1},
    /* disc settings */ {1, text::kBurn, 15, false, 1, -1, nullptr, -1, 1},
    /* burning */ {0, text::kCancel, 17, false, 0, -1, nullptr, -1, 0},
};
// clang-format on

}  // namespace

void TMainForm::ShowPage(int index) {
    PageControlMain->setCurrentIndex(index);
}

void TMainForm::PageControlMainChange() {
    UpdateWizardButtons();
}

void TMainForm::SetGlyph(QPushButton* button, int glyph, bool right) {
    button->setIcon(QIcon(art::Glyph(glyph)));
    button->setProperty("glyphIndex", glyph);
    button->setProperty("glyphRight", right);
    // A right-to-left button puts its icon after the caption; the Cyrillic caption reads as before.
    button->setLayoutDirection(right ? Qt::RightToLeft : Qt::LeftToRight);
}

void TMainForm::UpdateWizardButtons() {
    const int page = PageControlMain->currentIndex();
    if (page < 0 || page >= static_cast<int>(std::size(kRows)))
        return;
    ButtonsRow row = kRows[page];
    if (page == kPageFTPDVD) {
        const int exportPage = qBound(0, PageControlFTPDVD->currentIndex(), 3);
        row = kExportRows[exportPage];
        ButtonNext->setVisible(true);
        LabelFTPDVDTitle->setText(text::tr(exportPage <= kPageFTP ? text::kFtpTitle : text::kDiscTitle));
    }
    ButtonBack->setVisible(row.back == 1);
    ButtonBack->setText(text::tr(text::kBack));
    SetGlyph(ButtonBack, 13, false);
    if (row.next) {
        ButtonNext->setText(text::tr(row.next));
        SetGlyph(ButtonNext, row.glyph, row.glyphRight);
    }
    if (row.nextEnabled >= 0)
        ButtonNext->setEnabled(row.nextEnabled == 1);
    ButtonPreview->setVisible(row.preview >= 0);
    if (row.preview >= 0) {
        ButtonPreview->setEnabled(row.preview == 1);
        ButtonPreview->setText(text::tr(row.previewCaption));
        SetGlyph(ButtonPreview, row.previewGlyph, false);
    }
    if (row.close >= 0)
        ButtonClose->setEnabled(row.close == 1);
    PaintBoxCurrentStep->update();
    update();
}

StepIndicatorState TMainForm::StepIndicatorSteps() const {
    // The indicator counts the stages of a run, not the pages: the way to the options (with or without
    // the choice between quick search and full analysis) is one stage, and so is the restore (into a
    // folder, or with the export after it). So every path shows the same eight steps from the first
    // page to the last, and each page keeps its number whichever file system and destination are chosen.
    // clang-format off
    static constexpr int kStageOfPage[] = {
        /* welcome */ 0, /* drive */ 1, /* mode */ 2, /* options */ 2, /* progress */ 3,
        /* results */ 4, /* destination */ 5, /* saving */ 6, /* FTP or disc */ 6, /* final */ 7,
    };
    // clang-format on
    StepIndicatorState s;
    constexpr int kPages = static_cast<int>(std::size(kStageOfPage));
    s.last = kStageOfPage[kPages - 1];
    const int a = PageControlMain->currentIndex();
    s.current = a >= 0 && a < kPages ? kStageOfPage[a] : 0;
    return s;
}

void TMainForm::PaintStepIndicator(QPainter& painter) {
    const int s = art::kGlyphSize;
    const int r = s / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("Open Sans"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(std::lround(1.2 * r)));
    painter.setFont(font);
    const StepIndicatorState st = StepIndicatorSteps();
    const int x0 = PaintBoxCurrentStep->width() / 2 - ((st.last + 1) * s) / 2;
    static const QPixmap step = art::Glyph(6);
    static const QPixmap current = art::Glyph(7);
    for (int i = 0; i <= st.last; ++i) {
        painter.drawPixmap(x0 + i * s, 1, i == st.current ? current : step);
        if (i == st.current)
            painter.drawText(QRect(x0 + i * s, 0, 2 * r, 2 * r + 2), Qt::AlignCenter, QString::number(i + 1));
    }
}

void TMainForm::ButtonNextClick() {
    ScrollPosY = static_cast<quint32>(ScrollBoxDrives->verticalScrollBar()->value());
    Execution = true;
    const int page = PageControlMain->currentIndex();
    switch (page) {
        case kPageSelectDrive:
            if (TempDriveLetter() == SelectedDisk &&
                AskUser(text::tr(text::kTempOnDrive), kMbQuestionYesNo) == kIdNo)
                Execution = false;
            break;
        case kPageOptions:
            if (!AnyTypeChecked()) {
                AskUser(text::tr(text::kNoFormats), kMbQuestionOk);
                Execution = false;
            }
            break;
        case kPageProgress:
            if (AskUser(text::tr(text::kCancelSearch), kMbQuestionYesNo) != kIdYes)
                return;
            CancelSearch();
            ShowPage(kPageOptions);
            UpdateWizardButtons();
            QApplication::restoreOverrideCursor();
            Execution = false;
            break;
        case kPageResults:
            if (catalogue.CountChecked() == 0) {
                AskUser(text::tr(text::kNoFilesChecked), kMbInformation);
                Execution = false;
            }
            break;
        case kPageSaving:
            if (AskUser(text::tr(text::kCancelRestore), kMbQuestionYesNo) == kIdYes) {
                CancelRestore();
                ShowPage(kPageSelectPath);
                UpdateWizardButtons();
            }
            Execution = false;
            break;
        case kPageFTPDVD: {
            const int exportPage = PageControlFTPDVD->currentIndex();
            if (exportPage == kPageFilesFTP || exportPage == kPageFTP)
                StartOrCancelUpload();
            else if (exportPage == kPageFilesDVD)
                BurnFiles();
            Execution = false;
            break;
        }
        case kPageFinal:
            close();
            break;
        default:
            break;
    }

    if (Execution) {
        if (page == kPageSelectDrive) {
            const int kind = VolumeFsType(SelectedDisk);
            if (kind >= 1 && kind <= 4) {
                ShowPage(kPageMode);
            } else if (kind == 5) {
                // A deep search is offered only on the FAT family: NTFS goes straight to the options.
                RadioButtonFastScan->setChecked(true);
                RadioButtonFullScan->setChecked(false);
                SetModeChoice(false);
                ShowPage(kPageOptions);
            }
        } else {
            ShowPage((page + 1) % PAGE_COUNT);
        }
    }

    UpdateWizardButtons();
    switch (PageControlMain->currentIndex()) {
        case kPageSelectDrive:
            CloseSearchSession();
            FillDriveList(SelectedDisk);
            break;
        case kPageOptions:
            if (ComboBoxFileSize->currentIndex() != 4)
                FitSizeGroup();
            {
                const QSignalBlocker blockStart(SpinEditStart);
                const QSignalBlocker blockEnd(SpinEditEnd);
                SpinEditStart->setValue(1);
                SpinEditEnd->setValue(2);
            }
            break;
        case kPageProgress:
            PanelWaitSorting->hide();
            GaugeSearchFiles->setValue(0);
            NeedRestoring = true;
            LabelProgress->clear();
            LabelOrientSearch->clear();
            WriteLog(text::tr(text::kLogStartScan));
            if (RunSearch(SelectedDisk, false)) {
                PanelWaitSorting->show();
                QApplication::processEvents();
                WriteLog(text::tr(text::kLogScanDone));
                SortingItems();
                WriteLog(text::tr(text::kLogSortDone));
                FlushLog();
                ShowPage(kPageResults);
                UpdateWizardButtons();
            }
            break;
        default:
            break;
    }
}

void TMainForm::ButtonBackClick() {
    const int page = PageControlMain->currentIndex();
    if (page == kPageOptions) {
        ScrollBoxDrives->verticalScrollBar()->setValue(static_cast<int>(ScrollPosY));
        const int kind = VolumeFsType(SelectedDisk);
        if (kind >= 1 && kind <= 4) {
            ShowPage(kPageMode);
            UpdateWizardButtons();
        } else if (kind == 5) {
            ShowPage(kPageSelectDrive);
            UpdateWizardButtons();
        } else {
            // The volume no longer reads as any file system (the card was pulled out): back to the
            // drives, listed afresh.
            ShowPage(kPageSelectDrive);
            UpdateWizardButtons();
            FillDriveList(SelectedDisk);
        }
    } else if (page == kPageResults) {
        if (AskUser(text::tr(text::kRepeatSearch), kMbQuestionYesNo) == kIdYes) {
            ShowPage(kPageOptions);
            NeedRestoring = true;
            UpdateWizardButtons();
        }
    } else {
        ShowPage((page - 1 + PAGE_COUNT) % PAGE_COUNT);
        switch (PageControlMain->currentIndex()) {
            case kPageSelectDrive:
                FillDriveList(SelectedDisk);
                break;
            case kPageResults:
                NeedRestoring = true;
                break;
            case kPageSaving: {
                LeaveExportPage(PageControlFTPDVD->currentIndex());
                ShowPage(kPageSelectPath);
                int count = 0;
                qint64 bytes = 0;
                // The working copies, not the folder: it may hold photos the user restored there.
                upload.Copies.Totals(count, bytes);
                if (count >= 1)
                    NeedRestoring = false;
                break;
            }
            default:
                break;
        }
        UpdateWizardButtons();
    }
    PanelDown->repaint();
}

void TMainForm::ButtonPath1Click() {
    auto* sender = qobject_cast<QToolButton*>(QObject::sender());
    if (!sender)
        sender = ButtonPath1;
    for (QToolButton* b : {ButtonPath1, ButtonPath2, ButtonPath3})
        b->setChecked(b == sender);
    const QChar digit = sender->objectName().back();
    SelectedPath = digit.isDigit() ? digit.digitValue() : 1;

    if (SelectedPath == 1) {
        const QString folder = ChooseRestoreFolder(this);
        if (folder.isEmpty())
            return;
        // Writing onto the card being searched would overwrite the very files still to be recovered.
        if (DestinationOnSource(folder)) {
            AskUser(text::tr(text::kFolderOnSource), kMbInformation);
            return;
        }
        if (!PrepareFolder(folder)) {
            AskUser(text::tr(text::kFolderNotWritable), kMbInformation);
            return;
        }
        RestFolder = DatedRestoreFolder(folder);
    } else if (NeedRestoring || RestFolder.isEmpty()) {
        if (DestinationOnSource(AppFolder)) {
            AskUser(text::tr(text::kWorkFolderOnSource).arg(QDir::toNativeSeparators(AppFolder)),
                    kMbInformation);
            return;
        }
        RestFolder = AppFolder;
        // The copies of an earlier run go; what the folder holds now is the user's and stays.
        upload.Copies.BeginRun(RestFolder);
        RestoreFailures.clear();
        upload.CopiesKept = false;
    }
    if (!PrepareFolder(RestFolder)) {
        AskUser(text::tr(text::kFolderCreateError) + RestFolder, kMbInformation);
        return;
    }
    if (NeedRestoring || SelectedPath == 1) {
        ShowPage(kPageSaving);
        UpdateWizardButtons();
        GaugeRestoreFiles->setValue(0);
        if (!RunRestore())
            return;
    }
    // The account comes from what the run did, not from what the folder holds now: a folder that went
    // away must not turn three written files into none. What could not be restored completely is
    // counted apart: a user who reads "restored" must be able to rely on it.
    FilesSize = LastRestore.wholeBytes;
    const QString result = RestoreOutcomeText(LastRestore);
    // The last page's heading, whichever way it is reached, says whether the restore ran to its end.
    LabelFinalTitle->setText(text::tr(LastRestore.stopped ? text::kFinalTitleStopped : text::kFinalTitle));
    switch (SelectedPath) {
        case 1:
            ShowPage(kPageFinal);
            UpdateWizardButtons();
            LabelResult->setText(result);
            ImageFinal->setPixmap(art::FinalPicture(RestoreFailures.isEmpty()));
            ButtonOpenFolder->setText(text::tr(text::kOpenFolder));
            break;
        case 2:
            LabelDVDFileSize->setText(result);
            ShowPage(kPageFTPDVD);
            PageControlFTPDVD->setCurrentIndex(kPageFilesDVD);
            UpdateWizardButtons();
            OpenDiscPage();
            ButtonOpenFolder->setText(text::tr(text::kOpenFolder));
            break;
        default:
            LabelFTPFilesSize->setText(result);
            ShowPage(kPageFTPDVD);
            PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
            UpdateWizardButtons();
            OpenFtpPage();
            ButtonOpenFolder->setText(text::tr(text::kOpenFtp));
            break;
    }
}

bool TMainForm::DestinationOnSource(const QString& folder) {
    const platform::Volume* volume = volumes.byLetter(static_cast<char>(SelectedDisk.toLatin1()));
    if (!volume)
        return false;
    return platform::FolderOnSearchedDisk(QFile::encodeName(folder).toStdString(), *volume);
}

void TMainForm::ButtonFullScanClick() {
    if (AskUser(text::tr(text::kOfferFullScan), kMbQuestionYesNo) != kIdYes)
        return;
    ShowPage(kPageProgress);
    UpdateWizardButtons();
    SetModeChoice(true);
    GaugeSearchFiles->setValue(0);
    NeedRestoring = true;
    LabelProgress->clear();
    LabelOrientSearch->clear();
    if (RunSearch(SelectedDisk, false)) {
        SortingItems();
        ShowPage((PageControlMain->currentIndex() + 1) % PAGE_COUNT);
        UpdateWizardButtons();
    }
}

void TMainForm::ButtonPreviewClick() {
    const int page = PageControlMain->currentIndex();
    if (page == kPageFinal) {
        ShowPage(kPageWelcome);
        UpdateWizardButtons();
        return;
    }
    if (page != kPageResults || !search.SessionHandle || catalogue.FileItems.isEmpty())
        return;
    // One preview at a time, made afresh for each opening and gone when it closes.
    if (FormPreview)
        return;
    TFormPreview preview(*this);
    FormPreview = &preview;
    // Modal before it fills itself: the copy is made beside the GUI thread, and meanwhile the wizard
    // behind must not take clicks.
    preview.setWindowModality(Qt::ApplicationModal);
    preview.show();
    preview.ShowSelectedImage();
    preview.PlacePanelRestore();
    preview.exec();
    FormPreview = nullptr;
}

void TMainForm::ButtonOpenFolderClick() {
    const QUrl url =
        RestFolder.contains(QStringLiteral("://")) ? QUrl(RestFolder) : QUrl::fromLocalFile(RestFolder);
    OpenInShell(url);
    TimerCheckSizeAndCount->start();
}

void TMainForm::TimerCheckSizeAndCountTimer() {
    const bool exportPage = PageControlMain->currentIndex() == kPageFTPDVD;
    const int tab = PageControlFTPDVD->currentIndex();
    if (!exportPage || (tab != kPageFilesFTP && tab != kPageFilesDVD)) {
        TimerCheckSizeAndCount->stop();
        return;
    }
    const RestoreOutcome outcome = ExportOutcomeNow();
    FilesSize = outcome.wholeBytes;
    (tab == kPageFilesFTP ? LabelFTPFilesSize : LabelDVDFileSize)->setText(RestoreOutcomeText(outcome));
}

RestoreOutcome TMainForm::ExportOutcomeNow() const {
    // The user may have removed copies from the folder meanwhile: the whole ones still there are
    // counted again. Only the run's copies count, never other files of the folder.
    RestoreOutcome outcome = LastRestore;
    QSet<QString> unfinished;
    for (const RestoreFailure& f : RestoreFailures)
        unfinished.insert(RestFolder + f.name);
    outcome.whole = 0;
    outcome.wholeBytes = 0;
    for (const QString& path : upload.Copies.Paths()) {
        const QFileInfo file(path);
        if (file.isFile() && !unfinished.contains(path)) {
            ++outcome.whole;
            outcome.wholeBytes += file.size();
        }
    }
    return outcome;
}

void TMainForm::ButtonCloseHintPanelClick() {
    PanelFullScanBack->hide();
    ShowHintPanel = false;
}

}  // namespace quorvel

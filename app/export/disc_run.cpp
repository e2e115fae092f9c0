// The disc export: the recorder and speed lists, the label and folder of the settings page, the
// checks before a burn, the recording's progress and its end. Device calls that may wait on hardware
// run beside the GUI thread; the end of a recording arrives as a queued call.
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <optional>
#include <utility>

#include "app/export/beside_gui.h"
#include "app/export/disc_burner.h"
#include "app/export/recorder_guard.h"
#include "app/resources/texts.h"
#include "app/search/catalogue.h"
#include "app/search/restore_folder.h"
#include "app/search/search_state.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"

namespace quorvel {

namespace {

QSettings openSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velnor Software"),
                     QStringLiteral("Quorvel"));
}

// The longest label the user may type (a default of ours may be longer).
constexpr int kVolumeTyped = 11;

// What the selected device says of itself and its medium, read beside the GUI thread.
struct DiscProbe {
    bool selected = false;
    bool burner = false;
    bool writable = false;
    qint64 blocks = 0;
    QStringList speeds;
};

// The speed items from the fastest multiple of 1x down to 1x, each as the speed the device adopts
// for it; two multiples that end at the same speed give one item.
QStringList speedItems(DiscBurner& burner) {
    QStringList items;
    const double f = DiscSpeedFactor(burner.DiscCode());
    const int n = static_cast<int>(std::lround(burner.MaxWriteSpeed() / f));
    for (int e = n; e >= 1; --e) {
        burner.SetDeviceSpeed(0, static_cast<int>(std::lround(e * f)));
        const int a = burner.WriteSpeed();
        const QString item = DiscSpeedItemText(static_cast<int>(std::lround(a / f)), a);
        if (!items.contains(item))
            items << item;
    }
    return items;
}

DiscProbe probe(DiscBurner& burner, int index) {
    DiscProbe p;
    p.selected = burner.SelectDevice(index);
    p.burner = burner.DeviceIsBurner();
    if (p.burner)
        p.speeds = speedItems(burner);
    p.blocks = burner.TotalBlocks();
    p.writable = burner.Writable();
    return p;
}

}  // namespace

QString DiscSpeedItemText(int multiple, int kilobytesPerSecond) {
    // Digits grouped as a Russian reader expects them, whatever the system's language.
    return text::tr(text::kDiscSpeedItemText)
        .arg(multiple)
        .arg(QLocale(QLocale::Russian, QLocale::Russia).toString(kilobytesPerSecond));
}

void TMainForm::JoinThread::operator()(QThread* thread) const {
    thread->wait();
    delete thread;
}

QString TMainForm::DefaultDiscVolume() {
    return text::tr(text::kDiscDefaultVolume) + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

QString TMainForm::DefaultDiscFolder() {
    return text::tr(text::kDiscDefaultFolder) + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

DiscBurner& TMainForm::Burner() {
    if (!MCDBurner)
        MCDBurner = MakeDiscBurner();
    // The end of a recording is raised on the burner's thread and handled on the window's.
    MCDBurner->OnWriteDone = [this](int device, bool failed) {
        QMetaObject::invokeMethod(
            this, [this, device, failed] { MCDBurnerWriteDone(device, failed); }, Qt::QueuedConnection);
    };
    connect(ProgressTimer, &QTimer::timeout, this, &TMainForm::ProgressTimerTimer, Qt::UniqueConnection);
    return *MCDBurner;
}

void TMainForm::SetDiscControlsEnabled(bool enabled) {
    for (QWidget* w : DiscControls)
        w->setEnabled(enabled);
    ButtonNext->setEnabled(enabled);
}

void TMainForm::OpenDiscPage() {
    // The page follows the restore run of the copies, if one was made for it.
    upload.Copies.EndRun();
    hourglass();
    Burner();
    ComboBoxDrives->clear();
    ComboBoxSpeeds->clear();
    LabelFreeSize->hide();
    SetDiscControlsEnabled(false);
    // A scan still running from an earlier visit ends first: the burner serves one call at a time.
    if (discScan_)
        WaitFinished(discScan_.get());
    const int scan = ++discScanGeneration_;
    const QString imageFile = openSettings().value(QStringLiteral("DVDImageFile")).toString().trimmed();
    std::optional<platform::Volume> searched;
    if (const platform::Volume* v = volumes.byLetter(static_cast<char>(SelectedDisk.toLatin1())))
        searched = *v;
    std::shared_ptr<DiscBurner> burner = MCDBurner;
    // burn_drive_scan can take seconds: the page shows the list once it is there.
    discScan_.reset(QThread::create([burner, imageFile, searched] {
        try {
            burner->InitializeDeviceAccess(imageFile, [&searched](const QString& path) {
                return RecorderForbidden(path, searched ? &*searched : nullptr);
            });
        } catch (...) {
            // A scan that fails lists no recorder.
        }
    }));
    connect(
        discScan_.get(), &QThread::finished, this, [this, scan] { DiscDevicesFound(scan); },
        Qt::QueuedConnection);
    discScan_->start();
}

void TMainForm::DiscDevicesFound(int scan) {
    // The user left the page, or opened it again, while this scan ran.
    if (scan != discScanGeneration_ || PageControlMain->currentIndex() != kPageFTPDVD ||
        PageControlFTPDVD->currentIndex() != kPageFilesDVD) {
        defaultCursor();
        return;
    }
    ComboBoxDrives->clear();
    for (int i = 0; i < MCDBurner->DeviceCount(); ++i)
        ComboBoxDrives->addItem(MCDBurner->Device(i).description);
    LoadDiscSettings();
    defaultCursor();
}

void TMainForm::LoadDiscSettings() {
    QSettings s = openSettings();
    const int count = Burner().DeviceCount();
    if (count > 0) {
        const int stored = s.value(QStringLiteral("DVDDevice"), 0).toInt();
        ComboBoxDrives->setCurrentIndex(qBound(0, stored, count - 1));
    }
    ComboBoxDrivesChange();
    EditVolumeCD->setText(s.value(QStringLiteral("DVDVolume")).toString());
    if (EditVolumeCD->text().trimmed().isEmpty())
        EditVolumeCD->setText(DefaultDiscVolume());
    EditVolumeCDChange();
    EditFolderName->setText(s.value(QStringLiteral("DVDFolder")).toString());
    if (EditFolderName->text().trimmed().isEmpty())
        EditFolderName->setText(DefaultDiscFolder());
}

void TMainForm::SaveDiscSettings() {
    QSettings s = openSettings();
    s.setValue(QStringLiteral("DVDDevice"), ComboBoxDrives->currentIndex());
    // Today's proposals are not kept, in the form typed or as the burner records it: another day
    // proposes its own date.
    const QString volume = EditVolumeCD->text();
    const bool defaultVolume =
        volume == DefaultDiscVolume() || volume == RecordedVolumeIdentifier(DefaultDiscVolume());
    s.setValue(QStringLiteral("DVDVolume"), defaultVolume ? QString() : volume);
    const QString folder = EditFolderName->text();
    s.setValue(QStringLiteral("DVDFolder"), folder == DefaultDiscFolder() ? QString() : folder);
}

void TMainForm::ComboBoxDrivesChange() {
    // A probe still under way answers for the recorder chosen before: no second one runs beside it.
    if (DiscBusy.load())
        return;
    DiscBurner& burner = Burner();
    if (burner.DeviceCount() == 0) {
        ComboBoxDrives->clear();
        ComboBoxDrives->addItem(text::tr(text::kDiscNoDevices));
        ComboBoxDrives->setCurrentIndex(0);
        ComboBoxSpeeds->clear();
        LabelFreeSize->hide();
        DiscSize = 0;
        SetDiscControlsEnabled(false);
        return;
    }
    hourglass();
    const int index = ComboBoxDrives->currentIndex();
    ComboBoxDrives->setEnabled(false);
    const DiscProbe p = besideGui(*this, DiscBusy, [&burner, index] { return probe(burner, index); });
    ComboBoxDrives->setEnabled(true);
    if (p.burner)
        FillSpeedList(p.speeds);
    DiscSize = p.blocks * 2048;
    QString reason = text::tr(text::kDiscCannotWrite);
    if (!p.writable) {
        DiscSize = 0;
        reason = text::tr(text::kDiscNoMedium);
    }
    if (!p.burner) {
        DiscSize = 0;
        reason = text::tr(text::kDiscNotBurner);
    }
    if (DiscSize > 0) {
        LabelFreeSize->setText(text::tr(text::kDiscFreeSize).arg(FormatFileSize(DiscSize)));
        LabelFreeSize->show();
        SetDiscControlsEnabled(true);
    } else {
        ComboBoxSpeeds->clear();
        ComboBoxSpeeds->addItem(reason);
        ComboBoxSpeeds->setCurrentIndex(0);
        LabelFreeSize->hide();
        SetDiscControlsEnabled(false);
    }
    defaultCursor();
}

void TMainForm::FillSpeedList(const QStringList& items) {
    const int remembered = ComboBoxSpeeds->currentIndex();
    ComboBoxSpeeds->clear();
    ComboBoxSpeeds->addItems(items);
    ComboBoxSpeeds->setCurrentIndex(remembered == -1 || remembered >= items.size() ? 0 : remembered);
}

void TMainForm::ApplySelectedSpeed() {
    const QString item = ComboBoxSpeeds->currentText();
    const int x = item.indexOf(QLatin1Char('x'));
    const int n = x > 0 ? item.left(x).toInt() : 0;
    DiscBurner& burner = Burner();
    besideGui(*this, DiscBusy, [&burner, n] {
        const int speed = static_cast<int>(std::lround(n * DiscSpeedFactor(burner.DiscCode())));
        burner.SetDeviceSpeed(speed, speed);
        return true;
    });
}

void TMainForm::EditVolumeCDChange(bool typed) {
    DiscBurner& burner = Burner();
    QString label = EditVolumeCD->text();
    // Typing stops at 11 characters; a longer label set by the program (today's default) stays.
    if (typed && label.size() > kVolumeTyped && label.size() > burner.VolumeIdentifier().size()) {
        EditVolumeCD->setText(burner.VolumeIdentifier());
        return;
    }
    burner.SetVolumeIdentifier(label);
    const QString recorded = burner.VolumeIdentifier();
    if (recorded != label) {
        const int cursor = EditVolumeCD->cursorPosition();
        EditVolumeCD->setText(recorded);
        EditVolumeCD->setCursorPosition(qMin(cursor, static_cast<int>(recorded.size())));
    }
}

void TMainForm::BurnFiles() {
    // A press while a device call is still running, or while the list is being made, waits its turn.
    if (DiscBusy.load() || (discScan_ && discScan_->isRunning()))
        return;
    DiscBurner& burner = Burner();
    // A device lost since it was chosen is opened again by these questions, which may take a while.
    const auto [isBurner, writable] = besideGui(*this, DiscBusy, [&burner] {
        return std::pair{burner.DeviceIsBurner(), burner.Writable()};
    });
    if (!isBurner) {
        AskUser(text::tr(text::kDiscNotBurner), kMbInformation);
        return;
    }
    if (!writable) {
        AskUser(text::tr(text::kDiscCannotWrite), kMbInformation);
        return;
    }
    int count = 0;
    qint64 bytes = 0;
    upload.Copies.Totals(count, bytes);
    burner.SetFinalizeDisc(false);
    if (DiscSize < bytes) {
        AskUser(text::tr(text::kDiscNoSpace), kMbInformation);
        return;
    }
    // The working copies, not the folder: it may hold photos the user restored there before. A copy
    // the user has deleted since is not wanted.
    FilesForBurn.clear();
    for (const QString& path : upload.Copies.Paths())
        if (QFileInfo(path).isFile())
            FilesForBurn << path;
    // What is said at the end counts only what was restored in full, as the other pages do.
    LabelResult->setText(RestoreOutcomeText(ExportOutcomeNow()));
    if (FilesForBurn.isEmpty()) {
        AskUser(text::tr(text::kDiscNoFiles), kMbInformation);
        return;
    }

    hourglass();
    ApplySelectedSpeed();
    const QString name = EditFolderName->text();
    const QStringList files = FilesForBurn;
    const bool started = besideGui(*this, DiscBusy, [&burner, &name, &files] {
        burner.ClearAll();
        burner.CreateDirectory(name);
        const QString target = QLatin1Char('/') + name + QLatin1Char('/');
        for (const QString& path : files)
            burner.InsertFile(target, path);
        return burner.Prepare() && burner.Burn();
    });
    defaultCursor();
    if (!started) {
        AskUser(text::tr(text::kDiscBurnNotStarted) + text::tr(text::kLineBreak) + burner.ErrorText(),
                kMbInformation);
        return;
    }
    // Until the recording is known to be whole, the working copies outlive the program.
    upload.CopiesKept = true;
    BurnStartTicks = TickCount();
    PageControlFTPDVD->setCurrentIndex(kPageBurn);
    UpdateWizardButtons();
    ProgressTimer->start(700);
    ProgressBurn->setValue(1);
}

void TMainForm::ProgressTimerTimer() {
    ProgressTimer->stop();
    if (!MCDBurner)
        return;
    const qint64 size = MCDBurner->ImageSize();
    if (size != 0) {
        const double written = static_cast<double>(qBound<qint64>(0, MCDBurner->BlocksWritten(), size));
        ProgressBurn->setValue(static_cast<int>(std::lround(written / static_cast<double>(size) * 98)) + 1);
    }
    UpdateTimeLabels(BurnStartTicks, LabelTime, LabelOrientBurn, ProgressBurn->value() / 100.0);
    ProgressTimer->start(700);
}

void TMainForm::MCDBurnerWriteDone(int device, bool writeFailed) {
    ProgressBurn->setValue(100);
    ProgressTimer->stop();
    if (writeFailed) {
        AskUser(text::tr(text::kDiscWriteFailed) + text::tr(text::kLineBreak) + Burner().ErrorText(),
                kMbInformation);
        ShowPage(kPageFTPDVD);
        PageControlFTPDVD->setCurrentIndex(kPageFilesDVD);
    } else {
        upload.CopiesKept = false;
        AskUser(text::tr(text::kDiscDone), kMbInformation);
        // There are no drive letters here: the final page's button opens what was written.
        const QString where = Burner().Device(device).location;
        RestFolder = QFileInfo(where).isDir() ? QDir(where).filePath(EditFolderName->text()) : where;
        ImageFinal->setPixmap(art::FinalPicture(RestoreFailures.isEmpty()));
        ShowPage(kPageFinal);
    }
    UpdateWizardButtons();
}

void TMainForm::LeaveDiscPage() {
    // A scan still running is let finish unheard.
    ++discScanGeneration_;
    SaveDiscSettings();
    // The copies handed to the burner are the working copies: they go, and nothing else.
    if (!FilesForBurn.isEmpty())
        upload.Copies.Remove();
    FilesForBurn.clear();
    ComboBoxDrives->clear();
    defaultCursor();
}

}  // namespace quorvel

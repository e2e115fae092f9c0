// The FTP upload of the working folder: connection, folder and name checks on the GUI thread, the
// files sent by TThreadUploadFiles while the transfer page shows the log, the gauge and the time labels.
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <cmath>
#include <memory>

#include "app/export/beside_gui.h"
#include "app/export/ftp_client.h"
#include "app/export/upload_thread.h"
#include "app/resources/texts.h"
#include "app/search/restore_folder.h"
#include "app/shell/artwork.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"
#include "app/shell/program_log.h"

namespace quorvel {

// The client's calls of the connect and folder steps may wait on the network for as long as the system
// lets a connection try: they run beside the GUI thread (besideGui). A cancel cuts the sockets, so the
// call returns at once.

namespace {

// A reply that says the folder is the current one now.
bool entered(int reply) {
    return reply == 200 || reply == 250;
}

}  // namespace

FtpClient& TMainForm::Ftp() {
    if (!IdFTP) {
        IdFTP = MakeFtpClient();
        // Statuses raised on the worker's thread are queued to the window's; on the GUI thread they
        // are handled at once, in their place among the log lines.
        IdFTP->OnStatus = [this](FtpStatus status, const QString& line) {
            QMetaObject::invokeMethod(
                this, [this, status, line] { IdFTPStatus(status, line); }, Qt::AutoConnection);
        };
    }
    return *IdFTP;
}

QString TMainForm::DefaultFtpFolder() {
    return text::tr(text::kFtpDefaultFolder) + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

void TMainForm::OpenFtpPage() {
    // The page follows the restore run of the copies, if one was made for it.
    upload.Copies.EndRun();
    LoadFtpSettings();
    PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
    upload.Copies.Totals(upload.FileCount, upload.TotalBytes);
}

void TMainForm::LeaveExportPage(int exportPage) {
    if (exportPage == kPageFilesFTP || exportPage == kPageFTP)
        SaveFtpSettings();
    else if (exportPage == kPageFilesDVD || exportPage == kPageBurn)
        LeaveDiscPage();
}

void TMainForm::AddUploadLog(const QString& line) {
    DebugListBox->addItem(line);
    DebugListBox->setCurrentRow(DebugListBox->count() - 1);
    DebugListBox->scrollToItem(DebugListBox->currentItem());
}

void TMainForm::ApplyProxySettings() {
    FtpProxySettings& proxy = Ftp().ProxySettings;
    if (CheckBoxProxy->isChecked()) {
        proxy.host = EditProxyHost->text();
        bool ok = false;
        const int port = EditProxyPort->text().toInt(&ok);
        proxy.port = ok ? port : 0;
        proxy.user = EditProxyUser->text();
        proxy.password = EditProxyPassword->text();
    } else {
        proxy = FtpProxySettings{};
    }
}

bool TMainForm::AnyRemoteNameExists() {
    for (const QString& path : upload.Copies.Paths()) {
        const QString name = QFileInfo(path).fileName();
        if (besideGui(*this, upload.ClientBusy,
                      [this, &name] { return Ftp().ListCount(QStringLiteral("-la ") + name); }) > 0)
            return true;
    }
    return false;
}

void TMainForm::IdFTPStatus(FtpStatus status, const QString& line) {
    AddUploadLog(line);
    const bool transferShown =
        PageControlMain->currentIndex() == kPageFTPDVD && PageControlFTPDVD->currentIndex() == kPageFTP;
    if (status == FtpStatus::TransferAborted ||
        (status == FtpStatus::Disconnected && GaugeUploadFiles->value() < 100 && transferShown)) {
        AskUser(text::tr(text::kFtpConnectionLost), kMbInformation);
        CancelUpload();
    }
    defaultCursor();
}

void TMainForm::CancelUpload() {
    PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
    UpdateWizardButtons();
    hourglass();
    upload.Cancelled.store(true);
    if (uploadThread_)
        uploadThread_->Terminate();
    GaugeUploadFiles->setValue(0);
    LabelUploading->clear();
    LabelOrientUploading->clear();
    if (!IdFTP)
        return;
    // While the worker sends, the client is its own: cutting the sockets makes its call return, and the
    // waiting loop disconnects once the worker has ended.
    if (uploadThread_ || upload.ClientBusy.load())
        IdFTP->Interrupt();
    else
        IdFTP->Disconnect();
}

void TMainForm::StartOrCancelUpload() {
    // A cancelled transfer whose worker is still winding down, or a connection still being made, is not
    // started again under it.
    if ((uploadThread_ || upload.ClientBusy.load()) && PageControlFTPDVD->currentIndex() != kPageFTP)
        return;
    if (PageControlFTPDVD->currentIndex() == kPageFTP) {
        if (AskUser(text::tr(text::kCancelUpload), kMbQuestionYesNo) == kIdYes) {
            hourglass();
            CancelUpload();
            PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
            UpdateWizardButtons();
            defaultCursor();
        }
        return;
    }
    upload.Cancelled.store(false);
    FtpClient& ftp = Ftp();

    DebugListBox->clear();
    if (ftp.Connected())
        besideGui(*this, upload.ClientBusy, [&ftp] {
            ftp.AbortAndQuit();
            return true;
        });
    AddUploadLog(text::tr(text::kFtpLogConnecting) + EditFTPHost->text());
    ApplyProxySettings();
    ftp.Host = EditFTPHost->text();
    if (!EditFTPPort->text().isEmpty()) {
        bool ok = false;
        const uint port = EditFTPPort->text().toUInt(&ok);
        ftp.Port = ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : 21;
    }
    ftp.Username = EditFTPName->text();
    ftp.Password = EditFTPPassword->text();
    QString why;
    const bool connected =
        besideGui(*this, upload.ClientBusy, [&ftp, &why] { return ftp.Connect(&why) && ftp.Connected(); });
    if (upload.Cancelled.load())
        return;
    if (!connected) {
        // The server's own words go to the day log, for whoever helps the user later.
        WriteLog(text::tr(text::kFtpLogConnectFailed).arg(why));
        AskUser(text::tr(text::kFtpConnectFailed), kMbInformation);
        return;
    }

    upload.StartTicks = TickCount();
    AddUploadLog(text::tr(text::kFtpLogConnected));
    GaugeUploadFiles->setValue(0);
    PageControlFTPDVD->setCurrentIndex(kPageFTP);
    UpdateWizardButtons();
    AddUploadLog(text::tr(text::kFtpLogChangeDir));

    const QString folder = EditFTPFolder->text();
    auto changeDir = [&] {
        return besideGui(*this, upload.ClientBusy, [&ftp, &folder] { return ftp.ChangeDir(folder); });
    };
    const bool enteredAtOnce = entered(changeDir());
    bool created = true;
    if (!enteredAtOnce) {
        AddUploadLog(text::tr(text::kFtpLogCreateDir));
        const int made = besideGui(*this, upload.ClientBusy, [&ftp, &folder] { return ftp.MakeDir(folder); });
        created = made >= 200 && made < 300 && entered(changeDir());
    }
    // A connection lost on the way has cancelled the upload already.
    if (upload.Cancelled.load())
        return;
    if (created) {
        AddUploadLog(text::tr(text::kFtpLogDirEntered));
    } else if (AskUser(text::tr(text::kFtpAskRootFolder), kMbQuestionYesNo) == kIdNo) {
        return;
    }

    if (enteredAtOnce) {
        AddUploadLog(text::tr(text::kFtpLogCheckNames));
        if (AnyRemoteNameExists() && !upload.Cancelled.load() &&
            AskUser(text::tr(text::kFtpAskOverwrite), kMbQuestionYesNo) == kIdNo) {
            defaultCursor();
            PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
            UpdateWizardButtons();
            AddUploadLog(text::tr(text::kFtpLogNamesDiffer));
            return;
        }
    }
    if (upload.Cancelled.load())
        return;

    upload.Copies.Totals(upload.FileCount, upload.TotalBytes);
    AddUploadLog(text::tr(text::kFtpLogPrepare) + QString::number(upload.FileCount) + QStringLiteral(" (") +
                 QString::number(upload.TotalBytes) + QStringLiteral(")"));

    upload.Connected.store(ftp.Connected());
    TransferedCurrentFile.store(0);
    // Log lines reach the window in the order the worker wrote them, after anything it wrote before.
    auto worker = std::make_unique<TThreadUploadFiles>(
        upload, ftp, TransferedCurrentFile, upload.Copies.Paths(), [this](const QString& line) {
            QMetaObject::invokeMethod(
                this, [this, line] { AddUploadLog(line); }, Qt::QueuedConnection);
        });
    uploadThread_ = worker.get();
    worker->start(QThread::NormalPriority);

    while (!worker->Terminated() && !upload.Cancelled.load()) {
        QApplication::processEvents();
        // A cancel handled just now has cleared the gauge and the labels: they stay so.
        if (upload.Cancelled.load())
            break;
        if (upload.TotalBytes > 0) {
            const double f = static_cast<double>(upload.DoneBytes.load() + TransferedCurrentFile.load()) /
                             static_cast<double>(upload.TotalBytes);
            GaugeUploadFiles->setValue(static_cast<int>(std::lround(100 * qBound(0.0, f, 1.0))));
            UpdateTimeLabels(upload.StartTicks, LabelUploading, LabelOrientUploading, f);
        }
        WaitPoll(worker.get());
    }
    WaitFinished(worker.get());
    // What the worker said before it ended (its last log lines, a lost connection) is heard before the
    // end is judged.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    uploadThread_ = nullptr;
    const bool allSent = worker->AllSent;
    worker.reset();

    const bool cancelled = upload.Cancelled.load();
    if (!cancelled)
        GaugeUploadFiles->setValue(100);
    besideGui(*this, upload.ClientBusy, [&ftp] {
        ftp.Disconnect();
        return true;
    });

    const QString& where = RestFolder;
    if (cancelled || !allSent) {
        // The copies stay for another try or another destination, and the user knows where they are.
        upload.CopiesKept = true;
        if (!cancelled) {
            GaugeUploadFiles->setValue(0);
            PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
            UpdateWizardButtons();
        }
        AskUser(text::tr(cancelled ? text::kFtpCopiesKept : text::kFtpIncomplete).arg(where), kMbInformation);
        defaultCursor();
        return;
    }

    SaveFtpSettings();
    // Only the copies go: the folder may hold photos the user restored there.
    upload.Copies.Remove();
    upload.CopiesKept = false;
    LabelResult->setText(LabelFTPFilesSize->text());
    ImageFinal->setPixmap(art::FinalPicture(RestoreFailures.isEmpty()));
    RestFolder = text::tr(text::kFtpUrlScheme) + EditFTPHost->text();
    AskUser(text::tr(text::kFtpDone), kMbInformation);
    ShowPage(PAGE_COUNT - 1);
    UpdateWizardButtons();
}

}  // namespace quorvel

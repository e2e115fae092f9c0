// The wizard's FTP upload, timed: a copy of SOURCE_DIR becomes the working folder and goes to the
// server through "ЗАГРУЗИТЬ", as a user would send it. While it runs, the transfer page is sampled
// every 100 ms: the gauge and the elapsed and remaining time labels must move.
//   quorvel_ftp_upload_bench SOURCE_DIR PORT USER PASSWORD REMOTE_FOLDER
// Prints one line: "wizard_upload ms=… bytes=… files=… gauge_steps=… elapsed_labels=… remaining_labels=…
// ok=0|1".
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/export/password_store.h"
#include "app/resources/texts.h"
#include "app/shell/ask_user.h"
#include "app/shell/main_form.h"

using namespace quorvel;

namespace {

class NoKeyring : public PasswordStore {
public:
    Answer Read(const QString&, QString&) override { return Answer::Absent; }
    bool Write(const QString&, const QString&) override { return true; }
    void Remove(const QString&) override {}
};

class BenchForm : public TMainForm {
public:
    BenchForm() {
        volumes.setDeviceFilter([](const std::string&) { return false; });
    }
    int VolumeFsType(QChar) override { return 2; }
    QChar TempDriveLetter() override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    // Settings of its own, gone with the run: the upload saves what it was given.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR PORT USER PASSWORD REMOTE_FOLDER\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir scratch;
    const QString work = scratch.path() + QStringLiteral("/work/");
    QDir().mkpath(work);
    QStringList asked;
    SetAskUserHook([&asked](const QString& text, int flags) {
        asked << text;
        return flags == kMbQuestionYesNo ? kIdYes : kIdOk;
    });
    BenchForm form;
    // The photos stand for a restore run's working copies: only those are uploaded.
    form.upload.Copies.BeginRun(work);
    qint64 bytes = 0;
    int files = 0;
    for (const QFileInfo& f : QDir(source).entryInfoList(QDir::Files)) {
        if (!QFile::copy(f.absoluteFilePath(), work + f.fileName()))
            return 3;
        bytes += f.size();
        ++files;
    }

    form.Passwords = std::make_shared<NoKeyring>();
    form.AppFolder = work;
    form.RestFolder = work;
    form.ShowPage(kPageFTPDVD);
    form.OpenFtpPage();
    form.UpdateWizardButtons();
    form.EditFTPHost->setText(QStringLiteral("127.0.0.1"));
    form.EditFTPPort->setText(QString::fromLocal8Bit(argv[2]));
    form.EditFTPName->setText(QString::fromLocal8Bit(argv[3]));
    form.EditFTPPassword->setText(QString::fromLocal8Bit(argv[4]));
    form.EditFTPFolder->setText(QString::fromLocal8Bit(argv[5]));
    form.CheckBoxPass->setChecked(false);

    QSet<int> gauge;
    QSet<QString> elapsed;
    QSet<QString> remaining;
    QTimer sample;
    sample.setInterval(100);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (form.PageControlFTPDVD->currentIndex() != kPageFTP)
            return;
        const int v = form.GaugeUploadFiles->value();
        if (v > 0 && v < 100)
            gauge << v;
        if (!form.LabelUploading->text().isEmpty())
            elapsed << form.LabelUploading->text();
        if (!form.LabelOrientUploading->text().isEmpty())
            remaining << form.LabelOrientUploading->text();
    });
    sample.start();

    QElapsedTimer clock;
    clock.start();
    form.ButtonNextClick();
    const qint64 ms = clock.elapsed();
    sample.stop();

    const bool ok = asked.contains(text::tr(text::kFtpDone)) && !QDir(work).exists();
    std::printf(
        "wizard_upload ms=%lld bytes=%lld files=%d gauge_steps=%lld elapsed_labels=%lld "
        "remaining_labels=%lld ok=%d\n",
        static_cast<long long>(ms), static_cast<long long>(bytes), files,
        static_cast<long long>(gauge.size()), static_cast<long long>(elapsed.size()),
        static_cast<long long>(remaining.size()), ok ? 1 : 0);
    SetAskUserHook({});
    return ok ? 0 : 1;
}

// The FTP upload against a real FTP server on 127.0.0.1 that each test starts (tests/support/
// ftp_server.py, pyftpdlib): the transfer page's steps, questions and log lines, the files as they
// arrive, what happens to the working folder, the settings and the passwords.
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/export/ftp_client.h"
#include "app/export/password_store.h"
#include "app/resources/texts.h"
#include "app/shell/program_log.h"
#include "tests/app/app_test_support.h"
#include "tests/app/system_support.h"

using namespace quorvel;
using quorvel::test::ScriptedAnswers;
using Files = QMap<QString, QByteArray>;

namespace {

// Shorthand that turns a text key into the shown text through text::tr, so the expected messages
// follow the same translation as the program.
QString T(const char16_t* s) {
    return text::tr(s);
}

// Given to the server script as its only account and typed into the form by prepare, so a login
// succeeds unless a test types another password.
const QString kUser = QStringLiteral("photos");
const QString kPassword = QStringLiteral("pa55-Word!");

// The server of one test: started on a port of the system's choosing, killed when the test ends.
class FtpServer {
public:
    // Starts the server script with its root, the account and any extra options, then waits up to
    // 10 s for a first line of output. Only a line beginning "PORT " sets `port`; any failure
    // leaves it at 0, which each test checks.
    explicit FtpServer(const QString& root, const QStringList& options = {}) {
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(QUORVEL_SUPPORT_DIR "/ftp_server.py"), root,
                                   QStringLiteral("--user"), kUser, QStringLiteral("--password"), kPassword} +
                           options);
        if (!process_.waitForStarted(10000))
            return;
        QByteArray out;
        // Output may arrive in pieces, so it is gathered until a newline or until 10 s pass with
        // nothing new.
        while (!out.contains('\n') && process_.waitForReadyRead(10000))
            out += process_.readAllStandardOutput();
        if (out.startsWith("PORT "))
            port = out.mid(5).trimmed().toInt();
    }
    ~FtpServer() { stop(); }
    // This only acts while the process runs, so a test may stop the server itself and the
    // destructor then does nothing.
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // Zero means the server did not start or did not report its port.
    int port = 0;

private:
    QProcess process_;
};

// A keyring that always answers.
class MemoryPasswords : public PasswordStore {
public:
    // Answers only from `stored`: a name that was never written is Absent, and the password
    // argument is then left untouched.
    Answer Read(const QString& name, QString& password) override {
        if (!stored.contains(name))
            return Answer::Absent;
        password = stored.value(name);
        return Answer::Found;
    }
    // Every write succeeds, so these tests never reach the path where the keyring refuses.
    bool Write(const QString& name, const QString& password) override {
        stored.insert(name, password);
        return true;
    }
    void Remove(const QString& name) override { stored.remove(name); }
    // Public so that tests can preload a password and inspect what the form kept.
    QMap<QString, QString> stored;
};

// The main window without devices: only the export pages are driven.
class FtpForm : public TMainForm {
public:
    FtpForm() {
        // The filter rejects every device name, so the form lists no volumes.
        volumes.setDeviceFilter([](const std::string&) { return false; });
    }
    // Fixed answers, so the form never asks the system about volumes.
    int VolumeFsType(QChar) override { return 2; }
    QChar TempDriveLetter() override { return {}; }
};

// The seed fixes the content, so each test sends the same bytes on every run. Only the low byte of
// each generated value is kept.
QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>(random.generate() & 0xFF);
    // Line ends of every kind, as a text-mode transfer would rewrite them.
    if (size >= 8)
        data.replace(0, 8, QByteArray("\r\n\n\r\x1a\x00\xff\n", 8));
    return data;
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // A failing check here ends only this helper; the calling test goes on.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Returns the form's log list from top to bottom.
QStringList logLines(const TMainForm& form) {
    QStringList lines;
    for (int i = 0; i < form.DebugListBox->count(); ++i)
        lines << form.DebugListBox->item(i)->text();
    return lines;
}

// The log line expected for one file: its name and its size in bytes, as decimal text.
QString sendingLine(const QString& name, qint64 size) {
    return T(text::kFtpLogSending).arg(name, QString::number(size));
}

// The program's own user settings. init checks that they lie under HOME, which main points at a
// temporary folder.
QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velnor Software"),
                     QStringLiteral("Quorvel"));
}

}  // namespace

class FtpUploadTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void safeArguments_data();
    void safeArguments();
    void uploadIntoNewFolder_data();
    void uploadIntoNewFolder();
    void existingFolderAsksBeforeOverwriting_data();
    void existingFolderAsksBeforeOverwriting();
    void folderThatCannotBeMade_data();
    void folderThatCannotBeMade();
    void wrongPasswordKeepsTheSettingsPage();
    void serverStoppedDuringTheTransfer();
    void cancelDuringTheTransfer_data();
    void cancelDuringTheTransfer();
    void namesWithControlCharactersNeverReachTheServer();
    void encryptedWhenTheServerOffersTls();
    void emptyPortKeepsTheClientsPort();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void withoutKeyringNoPasswordIsKept();
    void replyCodesInOurWords_data();
    void replyCodesInOurWords();
    void connectionErrorsInOurWords_data();
    void connectionErrorsInOurWords();
    void onlyTheWorkingCopiesAreSentAndDeleted();

private:
    // A working folder with the given files, the window on the FTP settings page pointing at `port`.
    void prepare(const QMap<QString, QByteArray>& files, int port, const QString& folder);
    // Each remote file is the working file of the same name, byte for byte.
    void compareArrived(const QString& remoteFolder);

    // Created anew in init and removed in cleanup, so no test sees another's files.
    std::unique_ptr<QTemporaryDir> dir_;
    // Ends in a slash, so names are appended directly, as in work_ + name.
    QString work_;
    QString root_;
    // Maps a working file's name to its SHA-256. prepare fills it, and compareArrived uses it to
    // check what the server received.
    QMap<QString, QString> hashes_;
    // Released first in cleanup, before the folders it points into are removed.
    std::unique_ptr<FtpForm> form_;
    // Shared between the test and the form, so the test sees what the form stored or removed.
    std::shared_ptr<MemoryPasswords> passwords_;
};

void FtpUploadTest::init() {
    QVERIFY(settings().fileName().startsWith(QDir::homePath()));
    // Clearing first means no host, folder or checkbox from an earlier test reaches OpenFtpPage.
    settings().clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    work_ = dir_->path() + QStringLiteral("/work/13122026/");
    root_ = dir_->path() + QStringLiteral("/server");
    QVERIFY(QDir().mkpath(work_));
    QVERIFY(QDir().mkpath(root_));
    hashes_.clear();
    passwords_ = std::make_shared<MemoryPasswords>();
}

void FtpUploadTest::cleanup() {
    form_.reset();
    // A read-only test left its server root as it was; the folder must go all the same.
    QFile(root_).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir_.reset();
}

// The files are written after BeginRun so that they count as the run's working copies. The hashes
// are taken from the written files.
void FtpUploadTest::prepare(const QMap<QString, QByteArray>& files, int port, const QString& folder) {
    form_ = std::make_unique<FtpForm>();
    // The files are the working copies of a restore run, as the wizard has them made before this page.
    form_->upload.Copies.BeginRun(work_);
    for (auto it = files.begin(); it != files.end(); ++it) {
        writeFile(work_ + it.key(), it.value());
        hashes_.insert(it.key(), test::sha256(work_ + it.key()));
    }
    form_->Passwords = passwords_;
    form_->AppFolder = work_;
    form_->RestFolder = work_;
    form_->ShowPage(kPageFTPDVD);
    form_->PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
    form_->LabelFTPFilesSize->setText(QStringLiteral("summary of the restore"));
    // OpenFtpPage runs before the boxes are filled, so whatever it loads from settings is
    // overwritten by the test's values.
    form_->OpenFtpPage();
    form_->UpdateWizardButtons();
    form_->EditFTPHost->setText(QStringLiteral("127.0.0.1"));
    form_->EditFTPPort->setText(QString::number(port));
    form_->EditFTPName->setText(kUser);
    form_->EditFTPPassword->setText(kPassword);
    form_->EditFTPFolder->setText(folder);
    // Remember-password is on, so a successful run stores the password in passwords_, which
    // uploadIntoNewFolder checks.
    form_->CheckBoxPass->setChecked(true);
}

void FtpUploadTest::compareArrived(const QString& remoteFolder) {
    // Each expected file must match its hash, and the folder may hold no other files. An extra or
    // missing file fails the count.
    for (auto it = hashes_.begin(); it != hashes_.end(); ++it)
        QCOMPARE(test::sha256(remoteFolder + QLatin1Char('/') + it.key()), it.value());
    QCOMPARE(QDir(remoteFolder).entryList(QDir::Files).size(), hashes_.size());
}

void FtpUploadTest::safeArguments_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("IMG_0001.JPG") << true;
    // Non-ASCII letters and spaces must pass; every other row holds a control character, including
    // DEL and the C1 control U+0085.
    QTest::newRow("Cyrillic and spaces") << QStringLiteral("Снимок 1 (копия).jpg") << true;
    QTest::newRow("CR") << QStringLiteral("a\rb.jpg") << false;
    QTest::newRow("LF") << QStringLiteral("a\nDELE b.jpg") << false;
    QTest::newRow("tab") << QStringLiteral("a\tb.jpg") << false;
    QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("a.jpg") << false;
    QTest::newRow("DEL") << QStringLiteral("a\x7f.jpg") << false;
    QTest::newRow("C1 next line") << QStringLiteral("a") + QChar(0x85) + QStringLiteral("b.jpg") << false;
}

void FtpUploadTest::safeArguments() {
    QFETCH(QString, argument);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeFtpArgument(argument), safe);
}

void FtpUploadTest::uploadIntoNewFolder_data() {
    QTest::addColumn<Files>("files");
    QMap<QString, QByteArray> photos;
    photos.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(700 * 1024 + 13, 1));
    photos.insert(QStringLiteral("Снимок 2.png"), randomBytes(65536, 2));
    photos.insert(QStringLiteral("empty.gif"), QByteArray());
    QTest::newRow("three files") << photos;
    // With no files, the run still connects and makes the folder; its prepare line reads "0 (0)".
    QTest::newRow("no files") << Files();
}

void FtpUploadTest::uploadIntoNewFolder() {
    QFETCH(Files, files);
    ScriptedAnswers script;
    FtpServer server(root_);
    QVERIFY2(server.port > 0,
             "the FTP server did not start: python3-pyftpdlib is needed (make test installs it)");
    prepare(files, server.port, QStringLiteral("Photos"));
    qint64 total = 0;
    for (const QByteArray& data : files)
        total += data.size();

    // The call returns only when the whole transfer has ended, so everything below sees the
    // finished state.
    form_->ButtonNextClick();

    QCOMPARE(script.asked, QStringList{T(text::kFtpDone)});
    compareArrived(root_ + QStringLiteral("/Photos"));
    // Sent whole: the copies are gone, the final page points at the server.
    QVERIFY(!QDir(work_).exists());
    QCOMPARE(form_->PageControlMain->currentIndex(), int(kPageFinal));
    QCOMPARE(form_->RestFolder, QStringLiteral("ftp://127.0.0.1"));
    QCOMPARE(form_->LabelResult->text(), QStringLiteral("summary of the restore"));
    QCOMPARE(form_->GaugeUploadFiles->value(), 100);
    QVERIFY(!form_->upload.CopiesKept);
    const QStringList log = logLines(*form_);
    QStringList expected{T(text::kFtpLogConnecting) + QStringLiteral("127.0.0.1"),
                         T(text::kFtpStatusConnected),
                         T(text::kFtpLogConnected),
                         T(text::kFtpLogChangeDir),
                         T(text::kFtpLogCreateDir),
                         T(text::kFtpLogDirEntered),
                         T(text::kFtpLogPrepare) + QStringLiteral("%1 (%2)").arg(files.size()).arg(total)};
    // A new folder has nothing to overwrite: no names are checked. The files go in directory order.
    QCOMPARE(log.mid(0, expected.size()), expected);
    // The sending lines follow directory order, which is not fixed, so both lists are sorted
    // before comparing.
    QStringList sending = log.mid(expected.size(), files.size());
    QStringList expectedSending;
    for (auto it = files.begin(); it != files.end(); ++it)
        expectedSending << sendingLine(it.key(), it.value().size());
    sending.sort();
    expectedSending.sort();
    QCOMPARE(sending, expectedSending);
    // After the last file, only the disconnect line follows.
    QCOMPARE(log.mid(expected.size() + files.size()), QStringList{T(text::kFtpStatusDisconnected)});
    // A successful transfer keeps the settings, the password in the keyring only.
    QCOMPARE(settings().value(QStringLiteral("FTPHost")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(settings().value(QStringLiteral("FTPDir")).toString(), QStringLiteral("Photos"));
    // The password ends up in the keyring and not in the settings, as the comment above says.
    QCOMPARE(passwords_->stored.value(QStringLiteral("FTPPassword")), kPassword);
}

void FtpUploadTest::existingFolderAsksBeforeOverwriting_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << int(kIdNo);
    QTest::newRow("Yes") << int(kIdYes);
}

// A folder that already holds one of the names triggers the overwrite question. With No, nothing
// is sent and the test then presses again with Yes. With Yes, both files replace what was there,
// while the unrelated file stays.
void FtpUploadTest::existingFolderAsksBeforeOverwriting() {
    QFETCH(int, answer);
    QVERIFY(QDir().mkpath(root_ + QStringLiteral("/Photos")));
    const QByteArray old("an older picture of the same name");
    writeFile(root_ + QStringLiteral("/Photos/IMG_0002.JPG"), old);
    // A file whose name is not among the uploads must survive either answer.
    writeFile(root_ + QStringLiteral("/Photos/unrelated.txt"), "kept");
    ScriptedAnswers script;
    script.answers = {answer};
    FtpServer server(root_);
    QVERIFY(server.port > 0);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(200000, 3));
    files.insert(QStringLiteral("IMG_0002.JPG"), randomBytes(150000, 4));
    prepare(files, server.port, QStringLiteral("Photos"));

    form_->ButtonNextClick();

    const QStringList log = logLines(*form_);
    QVERIFY(log.contains(T(text::kFtpLogCheckNames)));
    // The folder already exists, so it is entered, not made.
    QVERIFY(!log.contains(T(text::kFtpLogCreateDir)));
    QCOMPARE(test::readAll(root_ + QStringLiteral("/Photos/unrelated.txt")), QByteArray("kept"));
    if (answer == kIdNo) {
        QCOMPARE(script.asked, QStringList{T(text::kFtpAskOverwrite)});
        QCOMPARE(log.last(), T(text::kFtpLogNamesDiffer));
        QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
        QCOMPARE(test::readAll(root_ + QStringLiteral("/Photos/IMG_0002.JPG")), old);
        QVERIFY(!QFile::exists(root_ + QStringLiteral("/Photos/IMG_0001.JPG")));
        QCOMPARE(QDir(work_).entryList(QDir::Files).size(), 2);
        // The connection stays open; the next press closes it before connecting again.
        QVERIFY(form_->IdFTP->Connected());
        script.answers = {kIdYes};
        form_->ButtonNextClick();
        // The log list starts anew at each press, so its first line shows the kept connection
        // being closed.
        QCOMPARE(logLines(*form_).first(), T(text::kFtpStatusDisconnected));
        QCOMPARE(script.asked,
                 (QStringList{T(text::kFtpAskOverwrite), T(text::kFtpAskOverwrite), T(text::kFtpDone)}));
    } else {
        QCOMPARE(script.asked, (QStringList{T(text::kFtpAskOverwrite), T(text::kFtpDone)}));
    }
    QCOMPARE(test::sha256(root_ + QStringLiteral("/Photos/IMG_0001.JPG")),
             hashes_.value(QStringLiteral("IMG_0001.JPG")));
    QCOMPARE(test::sha256(root_ + QStringLiteral("/Photos/IMG_0002.JPG")),
             hashes_.value(QStringLiteral("IMG_0002.JPG")));
    QVERIFY(!QDir(work_).exists());
    QCOMPARE(form_->PageControlMain->currentIndex(), int(kPageFinal));
}

void FtpUploadTest::folderThatCannotBeMade_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("No stops") << int(kIdNo);
    QTest::newRow("Yes tries the root") << int(kIdYes);
}

// The server lets the user read but not write. No stops at the question about using the root; Yes
// tries the root and the file is refused.
void FtpUploadTest::folderThatCannotBeMade() {
    QFETCH(int, answer);
    ScriptedAnswers script;
    script.answers = {answer};
    // A user who may read but not write: no folder can be made, no file stored.
    FtpServer server(root_, {QStringLiteral("--perm"), QStringLiteral("elr")});
    QVERIFY(server.port > 0);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(100000, 5));
    prepare(files, server.port, QStringLiteral("Photos"));

    form_->ButtonNextClick();

    const QStringList log = logLines(*form_);
    QVERIFY(log.contains(T(text::kFtpLogCreateDir)));
    QVERIFY(!log.contains(T(text::kFtpLogDirEntered)));
    QVERIFY(!log.contains(T(text::kFtpLogCheckNames)));
    // The server root stays empty in both cases: no folder and no file was made.
    QVERIFY(QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(QDir(work_).entryList(QDir::Files), QStringList{QStringLiteral("IMG_0001.JPG")});
    if (answer == kIdNo) {
        QCOMPARE(script.asked, QStringList{T(text::kFtpAskRootFolder)});
        // The transfer page stays; its cancel button leads back to the settings.
        QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFTP));
        QCOMPARE(log.last(), T(text::kFtpLogCreateDir));
        script.answers = {kIdYes};
        form_->ButtonNextClick();
        // The second press acts as the transfer page's cancel, asking before it closes the
        // connection and returns to the settings.
        QCOMPARE(script.asked, (QStringList{T(text::kFtpAskRootFolder), T(text::kCancelUpload)}));
        QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
        QVERIFY(!form_->IdFTP->Connected());
    } else {
        // The server refuses the file: the walk ends, nothing is reported as sent, the copies stay.
        const QString where = work_;
        // The incomplete notice names the working folder, where the copies remain.
        QCOMPARE(script.asked, (QStringList{T(text::kFtpAskRootFolder), T(text::kFtpIncomplete).arg(where)}));
        QVERIFY(log.contains(sendingLine(QStringLiteral("IMG_0001.JPG"), 100000)));
        // The server's refusal in our words, its own after them.
        QVERIFY(log.contains(
            T(text::kFtpLogFileFailed)
                .arg(QStringLiteral("IMG_0001.JPG"),
                     T(text::kFtpErrNoAccess) + QStringLiteral(" (550 Not enough privileges.)"))));
        QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
        QCOMPARE(form_->PageControlMain->currentIndex(), int(kPageFTPDVD));
        QVERIFY(form_->upload.CopiesKept);
    }
}

void FtpUploadTest::wrongPasswordKeepsTheSettingsPage() {
    ScriptedAnswers script;
    FtpServer server(root_);
    QVERIFY(server.port > 0);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(1000, 6));
    prepare(files, server.port, QStringLiteral("Photos"));
    form_->EditFTPPassword->setText(QStringLiteral("not the password"));

    form_->ButtonNextClick();

    QCOMPARE(script.asked, QStringList{QStringLiteral(
                               "Соединение не установлено. \r\nПроверьте корректность введенных данных.")});
    QCOMPARE(script.flagsSeen, QList<int>{kMbInformation});
    QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
    // The only log line is the connection attempt: a failed login logs nothing further.
    QCOMPARE(logLines(*form_), QStringList{T(text::kFtpLogConnecting) + QStringLiteral("127.0.0.1")});
    QVERIFY(QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(QDir(work_).entryList(QDir::Files).size(), 1);
    // Nothing was saved: a failed attempt does not keep its settings.
    QVERIFY(!settings().contains(QStringLiteral("FTPHost")));
}

void FtpUploadTest::serverStoppedDuringTheTransfer() {
    ScriptedAnswers script;
    // A slow server, so that it can be stopped while it takes the first file.
    FtpServer server(root_, {QStringLiteral("--throttle"), QStringLiteral("262144")});
    QVERIFY(server.port > 0);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(4 * 1024 * 1024, 7));
    files.insert(QStringLiteral("IMG_0002.JPG"), randomBytes(1000, 8));
    prepare(files, server.port, QStringLiteral("Photos"));
    bool stopped = false;
    QTimer watch;
    watch.setInterval(20);
    // Polled every 20 ms. The timer fires during ButtonNextClick, so that call keeps processing
    // events while it waits. The server is stopped once, as soon as any byte of the current file
    // has gone.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!stopped && form_->TransferedCurrentFile.load() > 0) {
            stopped = true;
            server.stop();
        }
    });
    watch.start();

    form_->ButtonNextClick();

    QVERIFY(stopped);
    const QString where = work_;
    // First the connection loss is reported, then where the copies were kept.
    QCOMPARE(script.asked, (QStringList{T(text::kFtpConnectionLost), T(text::kFtpCopiesKept).arg(where)}));
    QVERIFY(logLines(*form_).contains(T(text::kFtpStatusLost)));
    QCOMPARE(form_->PageControlMain->currentIndex(), int(kPageFTPDVD));
    QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
    // The gauge goes back to 0 and the run counts as cancelled, so both working files stay and no
    // settings are saved.
    QCOMPARE(form_->GaugeUploadFiles->value(), 0);
    QVERIFY(form_->upload.Cancelled.load());
    QCOMPARE(QDir(work_).entryList(QDir::Files).size(), 2);
    QVERIFY(form_->upload.CopiesKept);
    QVERIFY(!settings().contains(QStringLiteral("FTPHost")));
}

void FtpUploadTest::cancelDuringTheTransfer_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("No goes on") << int(kIdNo);
    QTest::newRow("Yes cancels") << int(kIdYes);
}

void FtpUploadTest::cancelDuringTheTransfer() {
    QFETCH(int, answer);
    ScriptedAnswers script;
    FtpServer server(root_, {QStringLiteral("--throttle"), QStringLiteral("1048576")});
    QVERIFY(server.port > 0);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(2 * 1024 * 1024, 9));
    prepare(files, server.port, QStringLiteral("Photos"));
    bool pressed = false;
    int pageWhenPressed = -1;
    QTimer watch;
    watch.setInterval(20);
    // Once bytes are flowing, the timer presses the same button again with the row's answer queued
    // for the cancel question.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!pressed && form_->TransferedCurrentFile.load() > 0) {
            pressed = true;
            pageWhenPressed = form_->PageControlFTPDVD->currentIndex();
            script.answers = {answer};
            // "ОТМЕНА" is the same button: it re-enters the handler that is waiting for the worker.
            form_->ButtonNext->click();
        }
    });
    watch.start();

    form_->ButtonNextClick();

    QVERIFY(pressed);
    // The press must happen while the transfer page is showing, not the settings page.
    QCOMPARE(pageWhenPressed, int(kPageFTP));
    if (answer == kIdNo) {
        // No lets the transfer finish: the file arrives whole and the working folder is removed.
        QCOMPARE(script.asked, (QStringList{T(text::kCancelUpload), T(text::kFtpDone)}));
        compareArrived(root_ + QStringLiteral("/Photos"));
        QVERIFY(!QDir(work_).exists());
    } else {
        const QString where = work_;
        QCOMPARE(script.asked, (QStringList{T(text::kCancelUpload), T(text::kFtpCopiesKept).arg(where)}));
        QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
        QCOMPARE(form_->GaugeUploadFiles->value(), 0);
        // A cancel resets the whole page: empty upload label, no connection and no override cursor
        // left behind.
        QVERIFY(form_->LabelUploading->text().isEmpty());
        QCOMPARE(test::sha256(work_ + QStringLiteral("IMG_0001.JPG")),
                 hashes_.value(QStringLiteral("IMG_0001.JPG")));
        QVERIFY(form_->upload.CopiesKept);
        QVERIFY(!form_->IdFTP->Connected());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
}

void FtpUploadTest::namesWithControlCharactersNeverReachTheServer() {
    ScriptedAnswers script;
    script.answers = {kIdNo};
    FtpServer server(root_);
    QVERIFY(server.port > 0);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("ok.jpg"), randomBytes(5000, 10));
    // A name a crafted card could carry: after the CR LF the server would read a command of its own.
    files.insert(QStringLiteral("x\r\nDELE ok.jpg"), randomBytes(100, 11));
    prepare(files, server.port, QStringLiteral("Photos"));
    // The folder also carries CR LF, so the folder is refused before anything is made.
    form_->EditFTPFolder->setText(QStringLiteral("Photos\r\nMKD evil"));

    // The folder box cannot make a command either: the folder is refused, and No stops here.
    form_->ButtonNextClick();
    QCOMPARE(script.asked, QStringList{T(text::kFtpAskRootFolder)});
    QVERIFY(QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // "ОТМЕНА" on the transfer page leads back to the settings; then a proper folder.
    script.answers = {kIdYes};
    // Yes here answers the cancel question on the transfer page and leads back to the settings.
    form_->ButtonNextClick();
    QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
    form_->EditFTPFolder->setText(QStringLiteral("Photos"));
    // Only the third press's questions are checked below, so the earlier ones are cleared.
    script.asked.clear();
    form_->ButtonNextClick();

    QCOMPARE(QDir(root_ + QStringLiteral("/Photos")).entryList(QDir::Files),
             QStringList{QStringLiteral("ok.jpg")});
    QCOMPARE(test::sha256(root_ + QStringLiteral("/Photos/ok.jpg")), hashes_.value(QStringLiteral("ok.jpg")));
    const QStringList log = logLines(*form_);
    // The log shows the unsafe name with each control character as '?', and never a sending line
    // for it.
    QVERIFY(log.contains(T(text::kFtpLogUnsafeName).arg(QStringLiteral("x??DELE ok.jpg"))));
    QVERIFY(!log.contains(sendingLine(QStringLiteral("x\r\nDELE ok.jpg"), 100)));
    // Not everything went: the copies stay and the user is told where.
    QCOMPARE(script.asked, QStringList{T(text::kFtpIncomplete).arg(work_)});
    QCOMPARE(QDir(work_).entryList(QDir::Files).size(), 2);
}

void FtpUploadTest::encryptedWhenTheServerOffersTls() {
    const QString pem = dir_->path() + QStringLiteral("/server.pem");
    QString output;
    // Makes a throwaway self-signed key and certificate with no passphrase, valid for one day, and
    // fails with openssl's output if that does not work.
    QVERIFY2(test::run(QStringLiteral("openssl"),
                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                        QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                        QStringLiteral("-keyout"), pem, QStringLiteral("-out"),
                        dir_->path() + QStringLiteral("/cert.pem")},
                       &output),
             qPrintable(output));
    // The certificate is appended to the key file so that the server gets both in the one file
    // passed with --tls.
    QFile key(pem);
    QVERIFY(key.open(QIODevice::Append));
    key.write(test::readAll(dir_->path() + QStringLiteral("/cert.pem")));
    key.close();
    ScriptedAnswers script;
    // This server refuses plain connections: a transfer that arrives went encrypted.
    FtpServer server(root_, {QStringLiteral("--tls"), pem});
    QVERIFY2(server.port > 0,
             "the TLS server did not start: python3-openssl is needed (make test installs it)");
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(300000, 12));
    prepare(files, server.port, QStringLiteral("Photos"));

    form_->ButtonNextClick();

    QCOMPARE(script.asked, QStringList{T(text::kFtpDone)});
    // Only the TLS status line proves that encryption was used; the file check alone would pass
    // either way.
    QVERIFY(logLines(*form_).contains(T(text::kFtpStatusConnectedTls)));
    compareArrived(root_ + QStringLiteral("/Photos"));
}

void FtpUploadTest::emptyPortKeepsTheClientsPort() {
    ScriptedAnswers script;
    FtpServer server(root_);
    QVERIFY(server.port > 0);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("IMG_0001.JPG"), randomBytes(1000, 13));
    prepare(files, server.port, QStringLiteral("Photos"));
    // An empty port box on the first connection of this form leaves the client at 21.
    form_->EditFTPPort->clear();
    // Nothing listens on 21 here: the first connection of a run goes there and fails.
    form_->ButtonNextClick();
    // The connection went to 21 and failed there with kFtpConnectFailed.
    QCOMPARE(form_->IdFTP->Port, quint16(21));
    QCOMPARE(script.asked, QStringList{T(text::kFtpConnectFailed)});

    // Once a port was given, an empty box keeps it.
    form_->EditFTPPort->setText(QString::number(server.port));
    script.answers = {kIdNo};
    form_->EditFTPFolder->setText(QStringLiteral("Photos"));
    QVERIFY(QDir().mkpath(root_ + QStringLiteral("/Photos")));
    writeFile(root_ + QStringLiteral("/Photos/IMG_0001.JPG"), "old");
    // This time the server holds the same name, so the overwrite question comes up; No returns to
    // the settings page.
    form_->ButtonNextClick();  // connects, finds the name, answered No: back on the settings page
    QCOMPARE(form_->PageControlFTPDVD->currentIndex(), int(kPageFilesFTP));
    form_->EditFTPPort->clear();
    script.asked.clear();
    script.answers = {kIdYes};
    // The port box is empty again, but the client keeps the server's port from the previous press,
    // and Yes then sends the file.
    form_->ButtonNextClick();
    QCOMPARE(form_->IdFTP->Port, quint16(server.port));
    QCOMPARE(script.asked, (QStringList{T(text::kFtpAskOverwrite), T(text::kFtpDone)}));
    QCOMPARE(test::sha256(root_ + QStringLiteral("/Photos/IMG_0001.JPG")),
             hashes_.value(QStringLiteral("IMG_0001.JPG")));
}

void FtpUploadTest::settingsRoundTrip_data() {
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("storedFolder");
    QTest::addColumn<QString>("folderNextTime");
    // Today's default folder, checked at the start of settingsRoundTrip as "RestoredFiles"
    // followed by the date as ddMMyyyy.
    const QString today = TMainForm::DefaultFtpFolder();
    QTest::newRow("remembered, own folder")
        << true << QStringLiteral("Archive") << QStringLiteral("Archive") << QStringLiteral("Archive");
    // Whether remembered or empty, the stored folder is empty, and the next opening falls back to
    // today's default.
    QTest::newRow("not remembered, today's folder") << false << today << QString() << today;
    QTest::newRow("remembered, empty folder") << true << QString() << QString() << today;
}

void FtpUploadTest::settingsRoundTrip() {
    QFETCH(bool, remember);
    QFETCH(QString, folder);
    QFETCH(QString, storedFolder);
    QFETCH(QString, folderNextTime);
    QCOMPARE(TMainForm::DefaultFtpFolder(),
             QStringLiteral("RestoredFiles") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy")));
    ScriptedAnswers script;
    // A password remembered before: unchecking the box must take it away.
    passwords_->stored.insert(QStringLiteral("FTPPassword"), QStringLiteral("old one"));
    {
        FtpForm form;
        form.Passwords = passwords_;
        form.RestFolder = work_;
        form.OpenFtpPage();
        form.EditFTPHost->setText(QStringLiteral("ftp.example.org"));
        form.EditFTPPort->setText(QStringLiteral("2121"));
        form.EditFTPName->setText(kUser);
        form.EditFTPPassword->setText(kPassword);
        form.EditFTPFolder->setText(folder);
        form.CheckBoxPass->setChecked(remember);
        form.CheckBoxProxy->setChecked(true);
        form.EditProxyHost->setText(QStringLiteral("proxy.example.org"));
        form.EditProxyPort->setText(QStringLiteral("3128"));
        form.EditProxyUser->setText(QStringLiteral("proxyuser"));
        form.EditProxyPassword->setText(QStringLiteral("proxy-Secret"));
        // Back from the FTP pages keeps what was typed.
        form.LeaveExportPage(kPageFilesFTP);
    }
    QSettings s = settings();
    QCOMPARE(s.value(QStringLiteral("FTPHost")).toString(), QStringLiteral("ftp.example.org"));
    QCOMPARE(s.value(QStringLiteral("FTPPort")).toString(), QStringLiteral("2121"));
    QCOMPARE(s.value(QStringLiteral("FTPDir")).toString(), storedFolder);
    QCOMPARE(s.value(QStringLiteral("FTPSavePass")).toBool(), remember);
    QCOMPARE(s.value(QStringLiteral("FTPProxyPort")).toInt(), 3128);
    // Neither password may be in the settings, either as a key or as raw bytes in the written
    // file.
    QVERIFY(!s.contains(QStringLiteral("FTPPassword")));
    QVERIFY(!s.contains(QStringLiteral("FTPProxyPas")));
    s.sync();
    const QByteArray file = test::readAll(s.fileName());
    QVERIFY(!file.contains(kPassword.toUtf8()));
    QVERIFY(!file.contains("proxy-Secret"));
    // Both passwords go to the keyring only when remembering is on.
    QCOMPARE(passwords_->stored.contains(QStringLiteral("FTPPassword")), remember);
    QCOMPARE(passwords_->stored.contains(QStringLiteral("FTPProxyPas")), remember);

    FtpForm again;
    again.Passwords = passwords_;
    again.RestFolder = work_;
    // A new form reads everything back from settings and the keyring.
    again.OpenFtpPage();
    QCOMPARE(again.EditFTPHost->text(), QStringLiteral("ftp.example.org"));
    QCOMPARE(again.EditFTPPort->text(), QStringLiteral("2121"));
    QCOMPARE(again.EditFTPName->text(), kUser);
    QCOMPARE(again.EditFTPFolder->text(), folderNextTime);
    QCOMPARE(again.EditFTPPassword->text(), remember ? kPassword : QString());
    QCOMPARE(again.CheckBoxPass->isChecked(), remember);
    QVERIFY(again.CheckBoxProxy->isChecked());
    QVERIFY(again.EditProxyHost->isEnabled());
    // The proxy's box follows the FTP one as the boxes are checked in turn.
    QCOMPARE(again.CheckBoxProxyPas->isChecked(), remember);
    QCOMPARE(again.EditProxyPassword->text(), remember ? QStringLiteral("proxy-Secret") : QString());
    QCOMPARE(again.EditProxyPort->text(), QStringLiteral("3128"));
    QVERIFY(script.asked.isEmpty());

    // A proxy port that is no number stops the writing there: the proxy user keeps its stored value.
    again.EditProxyPort->clear();
    // These two changes tell the writes before and after the proxy port apart: the host is saved,
    // the proxy user is not.
    again.EditProxyUser->setText(QStringLiteral("someone else"));
    again.EditFTPHost->setText(QStringLiteral("other.example.org"));
    again.SaveFtpSettings();
    QSettings t = settings();
    QCOMPARE(t.value(QStringLiteral("FTPHost")).toString(), QStringLiteral("other.example.org"));
    QCOMPARE(t.value(QStringLiteral("FTPProxyUser")).toString(), QStringLiteral("proxyuser"));
    QCOMPARE(t.value(QStringLiteral("FTPProxyPort")).toInt(), 3128);
}

void FtpUploadTest::withoutKeyringNoPasswordIsKept() {
    // main() left this process without a session bus: the system's keyring cannot answer.
    ScriptedAnswers script;
    {
        // No Passwords is set here, so the form uses the system keyring, which main has made
        // unreachable.
        FtpForm form;
        form.RestFolder = work_;
        form.OpenFtpPage();
        form.EditFTPHost->setText(QStringLiteral("ftp.example.org"));
        form.EditFTPPassword->setText(kPassword);
        form.CheckBoxPass->setChecked(true);
        form.SaveFtpSettings();
        // The second save shows that the keyring notice is given only once.
        form.SaveFtpSettings();
        // Said once, not at every save.
        QCOMPARE(script.asked, QStringList{T(text::kFtpNoKeyring)});
    }
    QSettings s = settings();
    s.sync();
    QVERIFY(!test::readAll(s.fileName()).contains(kPassword.toUtf8()));
    QCOMPARE(s.value(QStringLiteral("FTPHost")).toString(), QStringLiteral("ftp.example.org"));
    FtpForm again;
    again.RestFolder = work_;
    again.OpenFtpPage();
    // Nothing was kept, so the reopened form has no password, while non-secret settings like the
    // host survive.
    QVERIFY(again.EditFTPPassword->text().isEmpty());
    QCOMPARE(again.EditFTPHost->text(), QStringLiteral("ftp.example.org"));
}

void FtpUploadTest::replyCodesInOurWords_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    // Each row expects our wording for the code, followed by the server's reply in parentheses.
    const auto row = [](int code, const char16_t* ours, const QString& reply) {
        QTest::addRow("%d", code) << code << reply
                                  << T(ours) + QStringLiteral(" (") + reply + QLatin1Char(')');
    };
    row(421, text::kFtpErrClosing, QStringLiteral("421 Too many connections."));
    row(425, text::kFtpErrDataConnection, QStringLiteral("425 Can't open data connection."));
    row(426, text::kFtpErrAborted, QStringLiteral("426 Transfer aborted."));
    row(450, text::kFtpErrNoAccess, QStringLiteral("450 File busy."));
    row(451, text::kFtpErrServerFault, QStringLiteral("451 Local error."));
    row(452, text::kFtpErrNoSpace, QStringLiteral("452 Insufficient storage."));
    row(500, text::kFtpErrRefusedCommand, QStringLiteral("500 Syntax error."));
    row(530, text::kFtpErrLogin, QStringLiteral("530 Authentication failed."));
    row(550, text::kFtpErrNoAccess, QStringLiteral("550 Not enough privileges."));
    row(552, text::kFtpErrNoSpace, QStringLiteral("552 Quota exceeded."));
    row(553, text::kFtpErrBadName, QStringLiteral("553 File name not allowed."));
    // A 4xx code without its own row here, such as 499, expects the try-later wording.
    row(499, text::kFtpErrTryLater, QStringLiteral("499 Later."));
    // With no reply text, only our wording is shown, with no empty parentheses.
    QTest::newRow("no reply text") << 550 << QString() << T(text::kFtpErrNoAccess);
}

void FtpUploadTest::replyCodesInOurWords() {
    QFETCH(int, code);
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    QCOMPARE(FtpReplyErrorText(code, reply), shown);
}

void FtpUploadTest::connectionErrorsInOurWords_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("why");
    // The server's own reply follows ours in parentheses; pyftpdlib answers a wrong password so.
    QTest::newRow("wrong password") << true
                                    << T(text::kFtpErrLogin) +
                                           QStringLiteral(" (530 Authentication failed.)");
    QTest::newRow("nothing listens") << false << T(text::kFtpErrRefused);
}

// What the day log keeps of a failed connection is said in our words, not in the FTP library's.
void FtpUploadTest::connectionErrorsInOurWords() {
    // In the "nothing listens" row the server is stopped, so its reported port has no listener. In
    // the other row the wrong password is refused at login.
    QFETCH(bool, listening);
    QFETCH(QString, why);
    ScriptedAnswers script;
    FtpServer server(root_);
    QVERIFY(server.port > 0);
    if (!listening)
        server.stop();
    prepare({{QStringLiteral("IMG_0001.JPG"), randomBytes(1000, 14)}}, server.port, QStringLiteral("Photos"));
    form_->EditFTPPassword->setText(QStringLiteral("not the password"));

    form_->ButtonNextClick();

    QCOMPARE(script.asked, QStringList{T(text::kFtpConnectFailed)});
    // The log is flushed before reading so the day's file holds the latest line.
    FlushLog();
    const QStringList log = QString::fromUtf8(test::readAll(LogFolder() + LogFileName(QDate::currentDate())))
                                .split(QLatin1Char('\n'));
    const QString said = T(text::kFtpLogConnectFailed).arg(why);
    // The reason must show in the day log followed by " -"; on failure the whole log is printed.
    QVERIFY2(std::any_of(log.begin(), log.end(),
                         [&](const QString& line) { return line.contains(said + QStringLiteral(" -")); }),
             qPrintable(log.join(QLatin1Char('\n'))));
}

// The working folder also holds a photo the user restored there: it is neither sent nor deleted; the
// copy the restore run made for the upload is both.
void FtpUploadTest::onlyTheWorkingCopiesAreSentAndDeleted() {
    // Written before prepare, so it is not one of the run's copies.
    writeFile(work_ + QStringLiteral("IMG_0001.JPG"), "the user's photo");
    ScriptedAnswers script;
    FtpServer server(root_);
    QVERIFY(server.port > 0);
    prepare({{QStringLiteral("IMG_0001(1).JPG"), randomBytes(5000, 15)}}, server.port,
            QStringLiteral("Photos"));
    // Only the copy made inside the run is counted, not the user's photo.
    QCOMPARE(form_->upload.FileCount, 1);

    form_->ButtonNextClick();

    QCOMPARE(script.asked, QStringList{T(text::kFtpDone)});
    compareArrived(root_ + QStringLiteral("/Photos"));
    QCOMPARE(QDir(work_).entryList(QDir::Files), QStringList{QStringLiteral("IMG_0001.JPG")});
    QCOMPARE(test::readAll(work_ + QStringLiteral("IMG_0001.JPG")), QByteArray("the user's photo"));
    // The sent copy is removed and no longer listed among the run's copies, while the user's photo
    // stays untouched.
    QVERIFY(form_->upload.Copies.Paths().isEmpty());
}

int main(int argc, char** argv) {
    // A home of its own: ctest runs other wizard tests at the same time, and they read and write the
    // same test-mode settings file under the real home.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    // Qt's test mode moves the standard locations to test folders, on top of the temporary HOME.
    QStandardPaths::setTestModeEnabled(true);
    // No session bus and no display to start one: the keyring is out of reach, as on a build server.
    QTemporaryDir runtime;
    // The runtime folder is an empty temporary one, so no bus socket from the real session can be
    // found in it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // Created only after the environment is changed, so the application and the keyring code see
    // the altered variables.
    QApplication app(argc, argv);
    FtpUploadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ftp_upload_test.moc"

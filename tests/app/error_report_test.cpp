// The error report: an exception escaping any handler or a worker reaches it and the program goes on;
// its lines follow the page the error happened on; passwords never appear; the system's description.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <stdexcept>

#include "app/resources/texts.h"
#include "app/search/search_threads.h"
#include "app/shell/about_form.h"
#include "app/shell/application.h"
#include "app/shell/exception_form.h"
#include "app/shell/program_log.h"
#include "app/shell/system_info.h"
#include "app_test_support.h"

using namespace quorvel;

namespace {

// The reports the program would have shown, in order.
struct Reports {
    // Installing the hook in the constructor and clearing it in the destructor keeps each test's
    // reports in its own list; without the reset, a later report would append to a destroyed
    // object. Each report is appended whole, as one list of lines.
    Reports() {
        SetReportHook([this](const QStringList& lines) { seen << lines; });
    }
    ~Reports() { SetReportHook({}); }
    QList<QStringList> seen;
};

// A prefix match is needed for lines that end in a value that varies, such as the count of
// restored files, where an exact contains() cannot work.
bool hasLineStarting(const QStringList& lines, const QString& start) {
    for (const QString& l : lines)
        if (l.startsWith(start))
            return true;
    return false;
}

// The test expects Guarded to catch and report the exception, so run() still reaches Terminate()
// and Terminated() is true afterwards.
class ThrowingWorker : public WorkerThread {
protected:
    void run() override {
        Guarded([] { throw std::runtime_error("worker failed"); });
        Terminate();
    }
};

}  // namespace

class ErrorReportTest : public QObject {
    Q_OBJECT
private slots:
    void handlerErrorIsReportedAndTheProgramGoesOn_data();
    void handlerErrorIsReportedAndTheProgramGoesOn();
    void passwordsAreMasked();
    void workerErrorReachesTheReport();
    void windowsClassification_data();
    void windowsClassification();
    void thisSystemsDescription();
    void unwritableDayLogIsToldOnce();
};

// Each row gives the page to show, the FTP/DVD sub-page (0 when that page is not shown) and which
// optional groups of lines the report must hold. For example, "FTP transfer" expects restore and
// FTP lines but no DVD line.
void ErrorReportTest::handlerErrorIsReportedAndTheProgramGoesOn_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("exportPage");
    QTest::addColumn<bool>("restoreLines");
    QTest::addColumn<bool>("ftpLines");
    QTest::addColumn<bool>("discLines");
    QTest::newRow("results") << int(kPageResults) << 0 << false << false << false;
    QTest::newRow("destination") << int(kPageSelectPath) << 0 << false << false << false;
    QTest::newRow("saving") << int(kPageSaving) << 0 << true << false << false;
    QTest::newRow("FTP settings") << int(kPageFTPDVD) << int(kPageFilesFTP) << true << true << false;
    QTest::newRow("FTP transfer") << int(kPageFTPDVD) << int(kPageFTP) << true << true << false;
    QTest::newRow("disc settings") << int(kPageFTPDVD) << int(kPageFilesDVD) << true << false << true;
    QTest::newRow("final") << int(kPageFinal) << 0 << true << false << false;
}

// The form must be exposed before clicking, or the synthetic click may not be delivered. Each
// click raises one exception from a slot, and each must give exactly one report.
void ErrorReportTest::handlerErrorIsReportedAndTheProgramGoesOn() {
    QFETCH(int, page);
    QFETCH(int, exportPage);
    QFETCH(bool, restoreLines);
    QFETCH(bool, ftpLines);
    QFETCH(bool, discLines);
    Reports reports;
    test::ScriptedForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ShowPage(page);
    form.PageControlFTPDVD->setCurrentIndex(exportPage);
    form.RestFolder = QDir::tempPath() + QLatin1Char('/');
    // A handler that fails the way an unforeseen error would.
    auto* trap = new QPushButton(&form);
    // The button needs a size and must be shown: mouseClick aims at its centre, here (5,5).
    trap->setGeometry(0, 0, 10, 10);
    trap->show();
    int clicks = 0;
    // The form is the connection's context, so the slot runs only while the form lives; clicks
    // counts how often the handler really ran.
    QObject::connect(trap, &QPushButton::clicked, &form, [&clicks] {
        ++clicks;
        throw std::runtime_error("disk vanished");
    });
    QTest::mouseClick(trap, Qt::LeftButton);
    // Exactly one report per escaped exception: none would mean it was lost, and two would mean it
    // was reported twice.
    QCOMPARE(reports.seen.size(), 1);
    const QStringList& lines = reports.seen.first();
    // The first three lines have fixed positions: program name with version, the message, then the
    // resolution.
    QCOMPARE(lines.value(0), QStringLiteral("Quorvel ") + ProgramVersion());
    QCOMPARE(lines.value(1), QStringLiteral("Message: disk vanished"));
    QVERIFY(lines.value(2).startsWith(QStringLiteral("Resolution: ")));
    QVERIFY(lines.contains(QStringLiteral("Step:") + QString::number(page)));
    QVERIFY(lines.contains(QStringLiteral("Selected Disk Information:")));
    // "Restored Files: " is matched exactly, with its trailing space, while the count line ends in
    // a number and needs a prefix match.
    QCOMPARE(lines.contains(QStringLiteral("Restored Files: ")), restoreLines);
    QCOMPARE(hasLineStarting(lines, QStringLiteral("Count of Restored Files: ")), restoreLines);
    QCOMPARE(lines.contains(QStringLiteral("FTP: ")), ftpLines);
    QCOMPARE(lines.contains(QStringLiteral("Proxy Settings: ")), ftpLines);
    QCOMPARE(lines.contains(QStringLiteral("DVD : ")), discLines);
    // The lines keep the report's order.
    QVERIFY(lines.indexOf(QStringLiteral("System information: ")) <
            lines.indexOf(QStringLiteral("Step:") + QString::number(page)));
    // The order is checked only when the restore lines exist. Otherwise indexOf gives -1 and the
    // comparison would prove nothing.
    if (restoreLines)
        QVERIFY(lines.indexOf(QStringLiteral("Selected Disk Information:")) <
                lines.indexOf(QStringLiteral("Restored Files: ")));
    // The program goes on: the same handler runs, and fails, again.
    QTest::mouseClick(trap, Qt::LeftButton);
    // A second click that still runs the slot, adds a second report and leaves the form visible
    // shows that the program carried on after the first failure.
    QCOMPARE(clicks, 2);
    QCOMPARE(reports.seen.size(), 2);
    QVERIFY(form.isVisible());
}

// ApplicationEventsException is called directly, without showing the form, so only the content of
// the report is tested. Both passwords must become the mask, while the host and debug lines,
// including non-ASCII text, pass through unchanged.
void ErrorReportTest::passwordsAreMasked() {
    Reports reports;
    test::ScriptedForm form;
    form.ShowPage(kPageFTPDVD);
    form.PageControlFTPDVD->setCurrentIndex(kPageFilesFTP);
    form.EditFTPHost->setText(QStringLiteral("ftp.example.org"));
    form.EditFTPPassword->setText(QStringLiteral("s3cret-ftp"));
    form.EditProxyPassword->setText(QStringLiteral("s3cret-proxy"));
    form.DebugListBox->addItem(QStringLiteral("Подключение к серверу ftp.example.org"));
    ApplicationEventsException(QStringLiteral("boom"));
    QCOMPARE(reports.seen.size(), 1);
    const QString all = reports.seen.first().join(QLatin1Char('\n'));
    // The common substring "s3cret" covers both passwords in one check, anywhere in the joined
    // text.
    QVERIFY(!all.contains(QStringLiteral("s3cret")));
    QCOMPARE(reports.seen.first().count(QStringLiteral("Password: ********")), 2);
    QVERIFY(reports.seen.first().contains(QStringLiteral("Host: ftp.example.org")));
    QVERIFY(reports.seen.first().contains(QStringLiteral("Подключение к серверу ftp.example.org")));
}

// QTRY_COMPARE keeps processing events while it retries, so a report that arrives after the worker
// thread has finished is still counted.
void ErrorReportTest::workerErrorReachesTheReport() {
    Reports reports;
    test::ScriptedForm form;
    ThrowingWorker worker;
    worker.start();
    QVERIFY(worker.wait(10000));
    QVERIFY(worker.Terminated());
    QTRY_COMPARE(reports.seen.size(), 1);
    QCOMPARE(reports.seen.first().value(1), QStringLiteral("Message: worker failed"));
}

// Each column is one field of WindowsVersionFacts, and platform is fixed at 2 for every row. In
// "unknown product type", productInfo 200 is shown as the 8-digit hex "000000C8"; likewise 48
// becomes "00000030". In "7 under 32-bit emulation", architecture is 0 but wow64 is set, and the
// result is still "64-bit".
void ErrorReportTest::windowsClassification_data() {
    QTest::addColumn<quint32>("major");
    QTest::addColumn<quint32>("minor");
    QTest::addColumn<int>("productType");
    QTest::addColumn<quint32>("productInfo");
    QTest::addColumn<int>("suite");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<bool>("wow64");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("bit");
    // clang-format off
    QTest::newRow("7 workstation x64")        << 6u << 1u << 1 << 1u   << 0      << 9 << false << "Windows 7"             << "Ultimate Edition"     << "64-bit";
    QTest::newRow("7 under 32-bit emulation") << 6u << 1u << 1 << 3u   << 0      << 0 << true  << "Windows 7"             << "Home Premium Edition" << "64-bit";
    QTest::newRow("Vista x86")                << 6u << 0u << 1 << 6u   << 0      << 0 << false << "Windows Vista"         << "Business Edition"     << "32-bit";
    QTest::newRow("2008 R2 server")           << 6u << 1u << 3 << 8u   << 0      << 9 << false << "Windows Server 2008 R2" << "Datacenter Edition"  << "64-bit";
    QTest::newRow("6.2 is 10")                << 6u << 2u << 1 << 101u << 0      << 9 << false << "Windows 10"            << "Home"                 << "64-bit";
    QTest::newRow("unknown product type")     << 6u << 2u << 1 << 200u << 0      << 9 << false << "Windows 10"            << "Version ID=000000C8"  << "64-bit";
    QTest::newRow("6.3 has no name")          << 6u << 3u << 1 << 48u  << 0      << 9 << false << ""                      << "Version ID=00000030"  << "64-bit";
    QTest::newRow("XP home")                  << 5u << 1u << 1 << 0u   << 0x200  << 0 << false << "Windows XP "           << "Home Edition"         << "32-bit";
    QTest::newRow("XP x64")                   << 5u << 2u << 1 << 0u   << 0      << 9 << false << "Windows XP Professional x64 Edition" << "" << "64-bit";
    QTest::newRow("2003 web")                 << 5u << 2u << 3 << 0u   << 0x400  << 0 << false << "Windows Server 2003,"  << "Web Edition"          << "32-bit";
    QTest::newRow("2003 Itanium datacenter")  << 5u << 2u << 3 << 0u   << 0x80   << 6 << false << "Windows Server 2003,"  << "Datacenter Edition for Itanium-based Systems" << "";
    QTest::newRow("2003 storage server")      << 5u << 2u << 3 << 0u   << 0x2000 << 0 << false << "Windows Storage Server 2003" << "Standard Edition" << "32-bit";
    QTest::newRow("2000 advanced server")     << 5u << 0u << 3 << 0u   << 0x2    << 0 << false << "Windows 2000 "         << "Advanced Server"      << "32-bit";
    // clang-format on
}

// The casts narrow the fetched ints to the widths of the struct fields.
void ErrorReportTest::windowsClassification() {
    WindowsVersionFacts f;
    QFETCH(quint32, major);
    QFETCH(quint32, minor);
    QFETCH(int, productType);
    QFETCH(quint32, productInfo);
    QFETCH(int, suite);
    QFETCH(int, architecture);
    QFETCH(bool, wow64);
    f.major = major;
    f.minor = minor;
    f.platform = 2;
    f.productType = static_cast<std::uint8_t>(productType);
    f.productInfo = productInfo;
    f.suiteMask = static_cast<std::uint16_t>(suite);
    f.architecture = static_cast<std::uint16_t>(architecture);
    f.wow64 = wow64;
    const SystemInfoText t = ClassifyWindows(f);
    QCOMPARE(t.company, QStringLiteral("Microsoft"));
    QTEST(t.os, "os");
    QTEST(t.edition, "edition");
    QTEST(t.bit, "bit");

    // For every row, a major version of 4 must give the unsupported message in company and an
    // empty os, whatever the other fields hold.
    WindowsVersionFacts old = f;
    old.major = 4;
    QCOMPARE(ClassifyWindows(old).company,
             QStringLiteral("This sample does not support this version of Windows."));
    QVERIFY(ClassifyWindows(old).os.isEmpty());
}

// Company comes from NAME, os from PRETTY_NAME, edition from VERSION, and the bit width from the
// machine string: x86_64 gives 64-bit and i686 gives 32-bit.
void ErrorReportTest::thisSystemsDescription() {
    const QString osRelease = QStringLiteral(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
        "VERSION=\"12 (bookworm)\"\nID=debian\n");
    const SystemInfoText t = SystemInfoFromOsRelease(osRelease, QStringLiteral("x86_64"));
    QCOMPARE(t.company, QStringLiteral("Debian GNU/Linux"));
    QCOMPARE(t.os, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    QCOMPARE(t.edition, QStringLiteral("12 (bookworm)"));
    QCOMPARE(t.bit, QStringLiteral("64-bit"));
    QCOMPARE(SystemInfoFromOsRelease(osRelease, QStringLiteral("i686")).bit, QStringLiteral("32-bit"));
    // The release "6.1.0-28-amd64" is split on dots into 6, 1 and a build of "0"; the part from
    // the dash on is left out.
    const SystemVersion v = SystemVersionFromUname(QStringLiteral("Linux"), QStringLiteral("6.1.0-28-amd64"));
    QCOMPARE(v.platform, QStringLiteral("Linux"));
    QCOMPARE(v.major, QStringLiteral("6"));
    QCOMPARE(v.minor, QStringLiteral("1"));
    QCOMPARE(v.build, QStringLiteral("0"));
    // The running system answers something for each.
    QVERIFY(!GetSystemVersion().platform.isEmpty());
    QVERIFY(!GetSystemInfoText().bit.isEmpty());
}

// Root may write anywhere, so the day's log file is made a folder: no one can open that for writing.
void ErrorReportTest::unwritableDayLogIsToldOnce() {
    // The path is formed by appending the file name directly to the folder, with no separator
    // added.
    const QString folder = LogFolder();
    QVERIFY(!folder.isEmpty());
    const QString blocked = folder + LogFileName(QDate::currentDate());
    // Any real log file for today is removed first, so that mkpath can create a folder at that
    // path.
    QFile::remove(blocked);
    QVERIFY(QDir().mkpath(blocked));
    QStringList told;
    // The handler records each error as "where|reason", so the test can check both parts.
    SetLogErrorHandler(
        [&](const QString& where, const QString& reason) { told << where + QLatin1Char('|') + reason; });
    // Two writes and a flush must give exactly one notice: the error is told once, not once per
    // write.
    WriteLog(QStringLiteral("first"));
    WriteLog(QStringLiteral("second"));
    FlushLog();
    // The handler captures told by reference, so it is cleared before told goes out of scope. The
    // folder is then removed so that today's log can be written again.
    SetLogErrorHandler({});
    QDir(blocked).removeRecursively();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(folder + QLatin1Char('|')), qPrintable(told.first()));
    // Anything after "folder|" is the reason, so its length shows that a reason was given.
    QVERIFY(told.first().size() > folder.size() + 1);  // the system's reason comes with it
}

// Test mode is enabled before the application is constructed, so any location taken from
// QStandardPaths points to test folders instead of the user's own.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    TApplication app(argc, argv);
    ErrorReportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "error_report_test.moc"

// Read access through udisks2, against a real udisksd on a bus of the test's own (tests/app/
// udisks_bus.sh starts both and two read-only loop devices over a FAT16 card image, and tears them
// down). Root is granted there; an unprivileged user is refused, since no polkit runs to ask anyone.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/loop.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "app/platform/device_grant.h"
#include "app/resources/texts.h"
#include "app/shell/widgets.h"
#include "engine/include/norvex.h"
#include "tests/app/app_test_support.h"
#include "tests/app/system_support.h"

using namespace quorvel;
using quorvel::platform::DeviceGrant;
using quorvel::platform::GrantStatus;
using quorvel::platform::RequestDeviceRead;

namespace {

QStringList devices() {
    return qEnvironmentVariable("QUORVEL_UDISKS_DEVICES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QSet<QString> ourDevices;

bool onlyOurDevices(const std::string& name) {
    return ourDevices.contains(QStringLiteral("/dev/") + QString::fromStdString(name));
}

std::u16string wide(const std::string& s) {
    const QString q = QString::fromStdString(s);
    return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<std::size_t>(q.size()));
}

QByteArray readAt(int fd, qint64 offset, int size) {
    QByteArray bytes(size, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), static_cast<std::size_t>(size), offset);
    bytes.resize(got < 0 ? 0 : static_cast<int>(got));
    return bytes;
}

dev_t deviceNumber(const QString& device) {
    struct stat st {};
    return ::stat(QFile::encodeName(device).constData(), &st) == 0 ? st.st_rdev : 0;
}

// The long names of a session's files; `deleted` gets the index of the one named `name`.
QStringList sessionNames(NorvexSession session, const QString& name, int& deleted) {
    QStringList names;
    deleted = -1;
    for (int i = 0; i < GetFoundFilesCount(session); ++i) {
        FoundFileInfo info{};
        info.RecordSize = sizeof(FoundFileInfo);
        info.Request = NORVEX_REQUEST_NAMES;
        GetFileInfo(session, static_cast<std::uint32_t>(i), &info);
        names << (info.LongName ? QString::fromUtf16(info.LongName) : QString());
        if (names.last() == name)
            deleted = i;
    }
    return names;
}

// Root without the right to pass over file permissions, on this thread and the threads it starts from
// now on, and the loop devices' nodes readable by nobody: the process meets EACCES on the nodes as a
// desktop user does, while udisksd still takes it for root. Both are put back at the end.
class LikeAUser {
public:
    explicit LikeAUser(const QStringList& nodes) : nodes_(nodes) {
        for (const QString& node : nodes_)
            QFile::setPermissions(node, QFileDevice::Permissions());
        ok_ = setOverride(false);
    }
    ~LikeAUser() {
        setOverride(true);
        for (const QString& node : nodes_)
            QFile::setPermissions(node, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    LikeAUser(const LikeAUser&) = delete;
    LikeAUser& operator=(const LikeAUser&) = delete;
    bool ok() const { return ok_; }

    static bool setOverride(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            const unsigned bit = 1u << (cap % 32);
            data[cap / 32].effective = on ? data[cap / 32].effective | bit : data[cap / 32].effective & ~bit;
        }
        return ::syscall(SYS_capset, &header, data) == 0;
    }

private:
    QStringList nodes_;
    bool ok_ = false;
};

// Puts `file` (of the same size) behind the read-only loop device, as a card reader gets a new card.
bool changeMedium(const QString& device, const QString& file) {
    const int loop = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_CLOEXEC);
    const int backing = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const bool changed = loop >= 0 && backing >= 0 && ::ioctl(loop, LOOP_CHANGE_FD, backing) == 0;
    if (!changed)
        qWarning("LOOP_CHANGE_FD on %s: %s", qPrintable(device), std::strerror(errno));
    for (int fd : {loop, backing})
        if (fd >= 0)
            ::close(fd);
    return changed;
}

void toDrivePage(TMainForm& form) {
    form.ShowPage(kPageWelcome);
    form.ButtonNextClick();
    QCOMPARE(form.PageControlMain->currentIndex(), int(kPageSelectDrive));
}

ClickFrame* panelFor(TMainForm& form, const QString& hint) {
    for (ClickFrame* p : form.DrivePanels())
        if (p->toolTip() == hint)
            return p;
    return nullptr;
}

const platform::Volume* volumeOf(TMainForm& form, const QString& device) {
    for (const platform::Volume& v : form.volumes.volumes())
        if (QString::fromStdString(v.sourcePath) == device)
            return &v;
    return nullptr;
}

bool isDevice(const QString& fdPath, const QString& device) {
    return QFileInfo(fdPath).symLinkTarget() == device;
}

}  // namespace

class UdisksAccessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void grantIsReadOnlyAndReadsTheCard();
    void busyDeviceIsGrantedAnyway();
    void noServiceIsNoGrant_data();
    void noServiceIsNoGrant();
    void engineSearchesThroughTheDescriptor();
    void drivePageListsGrantedDevices();
    void refusalIsRememberedWithItsAdvice();

private:
    QStringList devices_;
    QString image_;
    QString deleted_;
    QByteArray bootSector_;
    QTemporaryDir dir_;
};

void UdisksAccessTest::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    devices_ = devices();
    image_ = qEnvironmentVariable("QUORVEL_UDISKS_IMAGE");
    deleted_ = qEnvironmentVariable("QUORVEL_UDISKS_DELETED");
    if (devices_.size() != 2 || image_.isEmpty())
        QSKIP("started by tests/app/udisks_bus.sh, which provides the bus, udisksd and the loop devices");
    for (const QString& d : devices_)
        ourDevices.insert(d);
    bootSector_ = test::readAll(image_).left(512);
    QCOMPARE(bootSector_.size(), 512);
    QVERIFY(dir_.isValid());
}

void UdisksAccessTest::grantIsReadOnlyAndReadsTheCard() {
    if (qEnvironmentVariableIsSet("QUORVEL_UDISKS_AS_USER"))
        QSKIP("unprivileged helper run");
    const DeviceGrant g = RequestDeviceRead(devices_.first().toStdString());
    QVERIFY2(g.status == GrantStatus::Granted, g.detail.c_str());
    QVERIFY(g.descriptor);
    const int fd = g.descriptor->fd();
    QCOMPARE(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    QVERIFY(::pwrite(fd, "x", 1, 0) < 0);
    struct stat st {};
    QCOMPARE(::fstat(fd, &st), 0);
    QVERIFY(S_ISBLK(st.st_mode));
    QCOMPARE(st.st_rdev, deviceNumber(devices_.first()));
    QCOMPARE(readAt(fd, 0, 512), bootSector_);
    QCOMPARE(QString::fromStdString(g.descriptor->enginePath()), QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// A mounted card is held exclusively by its file system, which OpenForBackup will not share.
void UdisksAccessTest::busyDeviceIsGrantedAnyway() {
    if (qEnvironmentVariableIsSet("QUORVEL_UDISKS_AS_USER"))
        QSKIP("unprivileged helper run");
    const QByteArray node = QFile::encodeName(devices_.last());
    const int exclusive = ::open(node.constData(), O_RDONLY | O_EXCL | O_CLOEXEC);
    QVERIFY(exclusive >= 0);
    const int second = ::open(node.constData(), O_RDONLY | O_EXCL | O_CLOEXEC);
    const int error = errno;
    QCOMPARE(second, -1);
    QCOMPARE(error, EBUSY);
    const DeviceGrant g = RequestDeviceRead(node.toStdString());
    ::close(exclusive);
    QVERIFY2(g.status == GrantStatus::Granted, g.detail.c_str());
    QCOMPARE(::fcntl(g.descriptor->fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
    QCOMPARE(readAt(g.descriptor->fd(), 0, 512), bootSector_);
}

void UdisksAccessTest::noServiceIsNoGrant_data() {
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QString>("device");
    QTest::newRow("no bus at the address") << QStringLiteral("none") << devices_.value(0);
    QTest::newRow("a bus without udisks") << QStringLiteral("session") << devices_.value(0);
    QTest::newRow("a device udisks does not know") << QString() << QStringLiteral("/dev/quorvel-none");
}

void UdisksAccessTest::noServiceIsNoGrant() {
    if (qEnvironmentVariableIsSet("QUORVEL_UDISKS_AS_USER"))
        QSKIP("unprivileged helper run");
    QFETCH(QString, bus);
    QFETCH(QString, device);
    const QByteArray system = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    QProcess other;
    if (bus == QLatin1String("none")) {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir_.filePath("no-socket")));
    } else if (bus == QLatin1String("session")) {
        other.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1")});
        QVERIFY(other.waitForReadyRead(10000));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", other.readLine().trimmed());
    }
    const DeviceGrant g = RequestDeviceRead(device.toStdString(), 20000);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system);
    if (other.state() != QProcess::NotRunning) {
        other.terminate();
        other.waitForFinished(5000);
    }
    QVERIFY2(g.status == GrantStatus::Unavailable, g.detail.c_str());
    QVERIFY(!g.descriptor);
}

// The engine opens the card by "/proc/self/fd/N", keeps its own copy, and finds the deleted file there
// as on the image file itself.
void UdisksAccessTest::engineSearchesThroughTheDescriptor() {
    if (qEnvironmentVariableIsSet("QUORVEL_UDISKS_AS_USER"))
        QSKIP("unprivileged helper run");
    DeviceGrant g = RequestDeviceRead(devices_.first().toStdString());
    QVERIFY2(g.status == GrantStatus::Granted, g.detail.c_str());
    const QString name = QFileInfo(deleted_).fileName();
    NorvexSession onImage = FindErasedFiles(wide(image_.toStdString()).c_str(), 7);
    QVERIFY(onImage);
    int deletedOnImage = -1;
    const QStringList expected = sessionNames(onImage, name, deletedOnImage);
    CloseErasedFiles(onImage);
    QVERIFY2(deletedOnImage >= 0, qPrintable(expected.join(QLatin1Char(','))));

    NorvexSession session = FindErasedFiles(wide(g.descriptor->enginePath()).c_str(), 7);
    QVERIFY(session);
    g.descriptor.reset();  // the program's copy is closed; the engine's stays
    int index = -1;
    QCOMPARE(sessionNames(session, name, index), expected);
    QCOMPARE(index, deletedOnImage);
    const QString restored = dir_.filePath(QStringLiteral("restored.jpg"));
    const bool written =
        RestoreErasedFile(session, static_cast<std::uint32_t>(index), wide(restored.toStdString()).c_str());
    CloseErasedFiles(session);
    QVERIFY(written);
    QCOMPARE(test::readAll(restored), test::readAll(deleted_));
}

// A desktop user's wizard: the nodes refuse it, udisks gives the descriptors, the drive page lists the
// cards by their device paths, and the descriptors live exactly as long as the devices are there.
void UdisksAccessTest::drivePageListsGrantedDevices() {
    if (qEnvironmentVariableIsSet("QUORVEL_UDISKS_AS_USER"))
        QSKIP("unprivileged helper run");
    test::ScriptedAnswers script;
    TMainForm form;
    form.volumes.setDeviceFilter(onlyOurDevices);
    form.show();
    LikeAUser user(devices_);
    QVERIFY(user.ok());
    errno = 0;
    QCOMPARE(::open(QFile::encodeName(devices_.first()).constData(), O_RDONLY | O_CLOEXEC), -1);
    QCOMPARE(errno, EACCES);

    toDrivePage(form);
    QCOMPARE(form.volumes.accessRequests(), 2u);
    QVERIFY(form.volumes.unreadableDevices().empty());
    QVERIFY(form.LabelNoAccess->isHidden());
    QCOMPARE(form.DrivePanels().size(), 2);
    QStringList enginePaths;
    for (const QString& device : devices_) {
        ClickFrame* panel = panelFor(form, device);
        QVERIFY2(panel, qPrintable(device + QStringLiteral(" is listed by its device path")));
        const platform::Volume* v = volumeOf(form, device);
        QVERIFY(v && v->grant);
        QCOMPARE(v->fsName, std::string("FAT16"));
        QCOMPARE(v->label, std::string("UDISKSCARD"));
        const int fd = v->grant->fd();
        QCOMPARE(QString::fromStdString(v->path), QStringLiteral("/proc/self/fd/%1").arg(fd));
        QCOMPARE(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
        QVERIFY(isDevice(QString::fromStdString(v->path), device));
        // The file system is read again through the same descriptor.
        QCOMPARE(form.VolumeFsType(panel->objectName().at(0)), 1);
        enginePaths << QString::fromStdString(v->path);
    }

    // Nothing is asked again while the devices stay.
    form.ButtonRefreshDisk->click();
    QCOMPARE(form.volumes.accessRequests(), 2u);
    QCOMPARE(form.DrivePanels().size(), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(QString::fromStdString(volumeOf(form, devices_[i])->path), enginePaths[i]);

    // A device that is gone takes its descriptor with it.
    ourDevices.remove(devices_.last());
    form.ButtonRefreshDisk->click();
    ourDevices.insert(devices_.last());
    QCOMPARE(form.DrivePanels().size(), 1);
    QVERIFY(!isDevice(enginePaths.last(), devices_.last()));
    QVERIFY(isDevice(enginePaths.first(), devices_.first()));

    // Another card in the same reader (the loop device's file swapped, which the kernel counts as a
    // change of medium): asked for anew.
    QByteArray swapped = test::readAll(image_);
    swapped.replace(39, 4, "\x5a\xa5\x0f\xf0");  // another volume serial number
    const QString swappedImage = dir_.filePath(QStringLiteral("swapped.img"));
    {
        QFile out(swappedImage);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(swapped) == swapped.size());
    }
    QVERIFY(LikeAUser::setOverride(true));
    QVERIFY(changeMedium(devices_.first(), swappedImage));
    QVERIFY(LikeAUser::setOverride(false));
    form.ButtonRefreshDisk->click();
    QCOMPARE(form.volumes.accessRequests(), 4u);  // the swapped card, and the second one back
    QCOMPARE(form.DrivePanels().size(), 2);
    const platform::Volume* again = volumeOf(form, devices_.first());
    QVERIFY(again && again->grant);
    QCOMPARE(readAt(again->grant->fd(), 0, 512), swapped.left(512));
    QVERIFY(script.asked.isEmpty());
}

// Run as root, this starts itself again as nobody, whom udisksd refuses: the devices stay listed as
// unreadable, are not asked for again, and the advice leads with plugging the card in again to be asked
// anew; where no udisks answers, it leads with installing it instead.
void UdisksAccessTest::refusalIsRememberedWithItsAdvice() {
    if (qEnvironmentVariableIsSet("QUORVEL_UDISKS_AS_USER")) {
        const QByteArray system = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        const DeviceGrant direct = RequestDeviceRead(devices_.first().toStdString());
        QVERIFY2(direct.status == GrantStatus::Refused, direct.detail.c_str());
        QVERIFY(!direct.descriptor);
        test::ScriptedAnswers script;
        TMainForm form;
        form.volumes.setDeviceFilter(onlyOurDevices);
        form.show();
        toDrivePage(form);
        QCOMPARE(form.volumes.accessRequests(), 2u);
        QVERIFY(form.DrivePanels().isEmpty());
        QVERIFY(!form.LabelNoAccess->isHidden());
        const QString advice = form.LabelNoAccess->text();
        for (const QString& device : devices_)
            QVERIFY2(advice.contains(device), qPrintable(advice));
        QVERIFY2(advice.contains(text::tr(text::kAccessAskAgain)), qPrintable(advice));
        QVERIFY2(!advice.contains(text::tr(text::kAccessNoService)), qPrintable(advice));
        for (const platform::UnreadableDevice& d : form.volumes.unreadableDevices())
            QVERIFY(d.systemRefused);
        form.ButtonRefreshDisk->click();
        form.ButtonRefreshDisk->click();
        QCOMPARE(form.volumes.accessRequests(), 2u);
        QCOMPARE(form.LabelNoAccess->text(), advice);

        // Where no udisks answers, the same advice but for its first step, which cannot be "confirm the
        // request" as nothing asks; the scan stops looking for it after the first device.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir_.filePath("no-socket")));
        TMainForm alone;
        alone.volumes.setDeviceFilter(onlyOurDevices);
        alone.show();
        toDrivePage(alone);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", system);
        QCOMPARE(alone.volumes.accessRequests(), 1u);
        QVERIFY(alone.DrivePanels().isEmpty());
        QString expected = advice;
        expected.replace(text::tr(text::kAccessAskAgain), text::tr(text::kAccessNoService));
        QCOMPARE(alone.LabelNoAccess->text(), expected);
        QVERIFY(script.asked.isEmpty());
        return;
    }
    const QStringList asNobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                               QStringLiteral("--clear-groups")};
    if (QProcess::execute(QStringLiteral("setpriv"),
                          asNobody + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                 QCoreApplication::applicationFilePath()}) != 0)
        QSKIP("this build folder cannot be reached by an unprivileged user, who must run the check");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const struct passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVEL_UDISKS_AS_USER"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                asNobody + QStringList{QCoreApplication::applicationFilePath(),
                                       QStringLiteral("refusalIsRememberedWithItsAdvice")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : UdisksAccessTest::refusalIsRememberedWithItsAdvice()"),
             output.constData());
}

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    UdisksAccessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "udisks_access_test.moc"

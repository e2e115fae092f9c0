// Read access through udisks2 on the system bus: Block.OpenForBackup, which lets polkit ask the user.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "app/platform/device_grant.h"

namespace quorvel::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");

// The user said no, or nobody could be asked and the policy wants someone to say yes. A request that
// timed out is taken as such too: the user walked away from the question.
const QStringList kRefusals = {
    QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized"),
    QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"),
    QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"),
    QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
    QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
    QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
};

// Nobody on the bus to ask, or nobody there who knows the device.
const QStringList kAbsences = {
    QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
    QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
    QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
    QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
    QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
    QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
    QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
};

std::string text(const QString& s) {
    return s.toStdString();
}

DeviceGrant answer(GrantStatus status, const std::string& detail) {
    DeviceGrant g;
    g.status = status;
    g.detail = detail;
    return g;
}

DeviceGrant fromError(const QDBusMessage& reply) {
    const std::string detail = text(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    if (kRefusals.contains(reply.errorName()))
        return answer(GrantStatus::Refused, detail);
    if (kAbsences.contains(reply.errorName()))
        return answer(GrantStatus::Unavailable, detail);
    return answer(GrantStatus::Failed, detail);
}

// The bus of its own for each request: nothing is shared between the threads that may ask, and a bus
// that was missing at one request is looked for again at the next.
class PrivateBus {
public:
    explicit PrivateBus(const QString& address)
        : name_(QStringLiteral("quorvel-device-access-%1").arg(++counter_)),
          bus_(QDBusConnection::connectToBus(address, name_)) {}
    ~PrivateBus() { QDBusConnection::disconnectFromBus(name_); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    QDBusConnection& bus() { return bus_; }

private:
    static inline std::atomic<unsigned> counter_{0};
    QString name_;
    QDBusConnection bus_;
};

QString systemBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
}

int remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
}

// The block device's object as udisks names it when it cannot resolve paths itself (before 2.7.3):
// its kernel name with every character but letters and digits written as _hh.
QString objectPathByName(const std::string& device) {
    const std::string name = device.substr(device.rfind('/') + 1);
    QString escaped;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            escaped += QLatin1Char(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", c);
            escaped += QLatin1String(hex);
        }
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

// The object of the block device `device`, or a grant that says why there is none.
bool resolveObject(QDBusConnection& bus, const std::string& device, const QDeadlineTimer& deadline,
                   QString& object, DeviceGrant& failure) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
        QStringLiteral("org.freedesktop.UDisks2.Manager"), QStringLiteral("ResolveDevice"));
    QVariantMap wanted;
    wanted.insert(QStringLiteral("path"), QString::fromStdString(device));
    call << wanted << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, remaining(deadline));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            object = objectPathByName(device);
            return true;
        }
        failure = fromError(reply);
        return false;
    }
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0));
    if (paths.isEmpty()) {
        failure = answer(GrantStatus::Unavailable, "the disk service does not know " + device);
        return false;
    }
    object = paths.first().path();
    return true;
}

QDBusMessage openCall(const QString& object, const QString& method, const QVariantList& head) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, kBlockInterface, method);
    QVariantMap options;
    // The service may have polkit ask the user for a password or a confirmation.
    options.insert(QStringLiteral("auth.no_user_interaction"), false);
    QVariantList arguments = head;
    arguments << options;
    call.setArguments(arguments);
    return call;
}

// Takes the descriptor out of a reply, as long as it is the device asked for and can only read.
DeviceGrant takeDescriptor(const QDBusMessage& reply, const std::string& device) {
    const auto held = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
    if (!held.isValid())
        return answer(GrantStatus::Failed, "the disk service sent no descriptor");
    auto descriptor =
        std::make_shared<const DeviceDescriptor>(::fcntl(held.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
    const int fd = descriptor->fd();
    if (fd < 0)
        return answer(GrantStatus::Failed, "the descriptor could not be kept");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY)
        return answer(GrantStatus::Failed, "the descriptor is not open for reading only");
    struct stat asked {};
    struct stat got {};
    if (::stat(device.c_str(), &asked) != 0 || ::fstat(fd, &got) != 0 || !S_ISBLK(got.st_mode) ||
        got.st_rdev != asked.st_rdev)
        return answer(GrantStatus::Failed, "the descriptor is not " + device);
    DeviceGrant g;
    g.status = GrantStatus::Granted;
    g.descriptor = std::move(descriptor);
    return g;
}

DeviceGrant request(const std::string& device, int timeoutMs) {
    const QDeadlineTimer deadline(std::max(1, timeoutMs));
    PrivateBus connection(systemBusAddress());
    QDBusConnection& bus = connection.bus();
    if (!bus.isConnected())
        return answer(GrantStatus::Unavailable, text(bus.lastError().message()));
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return answer(GrantStatus::Unavailable, "the system bus cannot pass descriptors");
    QString object;
    DeviceGrant failure;
    if (!resolveObject(bus, device, deadline, object, failure))
        return failure;
    QDBusMessage reply =
        bus.call(openCall(object, QStringLiteral("OpenForBackup"), {}), QDBus::Block, remaining(deadline));
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.UDisks2.Error.Failed")) {
        // OpenForBackup wants the device to itself, so a mounted card fails with EBUSY. The plain open
        // for reading is asked under the same permission (already given, or refused, just now).
        const QDBusMessage first = reply;
        reply = bus.call(openCall(object, QStringLiteral("OpenDevice"), {QStringLiteral("r")}), QDBus::Block,
                         remaining(deadline));
        if (reply.type() == QDBusMessage::ErrorMessage && kAbsences.contains(reply.errorName()))
            return fromError(first);  // a service too old for OpenDevice: the first answer stands
    }
    if (reply.type() == QDBusMessage::ErrorMessage)
        return fromError(reply);
    return takeDescriptor(reply, device);
}

}  // namespace

DeviceGrant RequestDeviceRead(const std::string& device, int timeoutMs) noexcept {
    try {
        return request(device, timeoutMs);
    } catch (...) {
        try {
            return answer(GrantStatus::Failed, "the request failed");
        } catch (...) {
            return {};
        }
    }
}

}  // namespace quorvel::platform

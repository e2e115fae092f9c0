// This system's description for the error report: os-release and uname.
#include <sys/utsname.h>

#include <QFile>

#include "app/shell/system_info.h"

namespace quorvel {

namespace {

QString osRelease() {
    // The first file that opens wins, even if it is empty, so /usr/lib is read only when /etc
    // cannot be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll());
    }
    return {};
}

}  // namespace

SystemInfoText GetSystemInfoText() {
    struct utsname u {};
    // If uname fails, the machine is empty, which leaves the bitness text empty.
    const QString machine = ::uname(&u) == 0 ? QString::fromLocal8Bit(u.machine) : QString();
    return SystemInfoFromOsRelease(osRelease(), machine);
}

SystemVersion GetSystemVersion() {
    struct utsname u {};
    // A failed uname gives all four version fields empty, platform included.
    if (::uname(&u) != 0)
        return {};
    return SystemVersionFromUname(QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release));
}

}  // namespace quorvel

#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace quorvel {

// The four texts the error report gives about the system: maker, name, edition and bitness.
struct SystemInfoText {
    QString company;
    QString os;
    QString edition;
    QString bit;
};

// What a Windows system says of itself: the extended version record, the processor architecture, the
// product type of the product-information query and whether the process runs under 32-bit emulation.
struct WindowsVersionFacts {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t platform = 0;  // 2 for NT
    std::uint16_t suiteMask = 0;
    std::uint8_t productType = 0;    // 1 workstation
    std::uint32_t productInfo = 0;   // the product-information query's type, 0 when it is missing
    std::uint16_t architecture = 0;  // 0 x86, 6 Itanium, 9 x64
    bool serverR2 = false;
    bool wow64 = false;
};

// The Windows classification of the report, kept as a pure function so that a Windows build only has
// to gather the facts.
SystemInfoText ClassifyWindows(const WindowsVersionFacts& facts);

// The version numbers the report lists after the four texts.
struct SystemVersion {
    QString platform;
    QString build;
    QString major;
    QString minor;
};

// This system's texts and version numbers (os-release and uname here).
SystemInfoText GetSystemInfoText();
SystemVersion GetSystemVersion();

// The same from the texts of os-release and the fields of uname, apart so that they can be checked.
SystemInfoText SystemInfoFromOsRelease(const QString& osRelease, const QString& machine);
SystemVersion SystemVersionFromUname(const QString& sysname, const QString& release);

}  // namespace quorvel

/*
 * Builds the system description of the error report from facts handed in, without reading the
 * system itself. ClassifyWindows maps a Windows version record, suite bits, product type and
 * architecture to maker, name, edition and bitness, with editionOfProduct looking up the
 * product-information type. SystemInfoFromOsRelease does the same from os-release text and a
 * machine name, and SystemVersionFromUname splits a release string into numbers. Any field a
 * function cannot work out stays empty.
 */
#include "app/shell/system_info.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

constexpr std::uint16_t kArchItanium = 6;
constexpr std::uint16_t kArchX64 = 9;
constexpr std::uint16_t kArchX86 = 0;
constexpr std::uint8_t kWorkstation = 1;
// Suite-mask bits, each tested alone with &, so a mask can carry several and the order of the
// tests below decides which one names the edition.
constexpr std::uint16_t kSuiteEnterprise = 0x2;
constexpr std::uint16_t kSuiteDatacenter = 0x80;
constexpr std::uint16_t kSuitePersonal = 0x200;
constexpr std::uint16_t kSuiteBlade = 0x400;
constexpr std::uint16_t kSuiteStorageServer = 0x2000;
constexpr std::uint16_t kSuiteComputeServer = 0x4000;

// Linear search of the table by product type; the first row with that type wins. An unknown type
// such as 200 gives "Version ID=000000C8", eight upper-case hex digits padded with zeros, and type
// 0 gives "Version ID=00000000".
QString editionOfProduct(std::uint32_t type) {
    struct Row {
        std::uint32_t type;
        const char* edition;
    };
    // clang-format off
    static const Row kRows[] = {
        {1, "Ultimate Edition"}, {2, "Home Basic Edition"}, {3, "Home Premium Edition"},
        {4, "Enterprise Edition"}, {6, "Business Edition"}, {7, "Standard Edition"},
        {8, "Datacenter Edition"}, {9, "Small Business Server"}, {10, "Enterprise Edition"},
        {11, "Starter Edition"}, {12, "Datacenter Edition (core installation)"},
        {13, "Standard Edition (core installation)"}, {14, "Enterprise Edition (core installation)"},
        {15, "Enterprise Edition for Itanium-based Systems"}, {17, "Web Server Edition"},
        {18, "Cluster Server Edition"}, {25, "Small Business Server Premium Edition"},
        {27, "Enterprise N"}, {34, "Home Server 2011"}, {70, "Enterprise E"},
        {84, "Enterprise N Evaluation"}, {98, "Home N"}, {99, "Home China"},
        {100, "Home Single Language"}, {101, "Home"}, {104, "Mobile"}, {121, "Education"},
        {122, "Education N"}, {125, "Enterprise 2015 LTSB"}, {126, "Enterprise 2015 LTSB N"},
        {129, "Enterprise 2015 LTSB Evaluation"}, {130, "Enterprise 2015 LTSB N Evaluation"},
        {133, "Mobile Enterprise"},
    };
    // clang-format on
    for (const Row& r : kRows)
        if (r.type == type)
            return QString::fromLatin1(r.edition);
    return QStringLiteral("Version ID=") + QStringLiteral("%1").arg(type, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

SystemInfoText ClassifyWindows(const WindowsVersionFacts& f) {
    SystemInfoText t;
    // Any platform but 2, or any major version up to 4, gets only this message in company; os,
    // edition and bit stay empty.
    if (f.platform != 2 || f.major <= 4) {
        t.company = QStringLiteral("This sample does not support this version of Windows.");
        return t;
    }
    t.company = QStringLiteral("Microsoft");
    const bool workstation = f.productType == kWorkstation;
    // For major 6 and up only 6.0, 6.1 and 6.2 get a name; any other pair leaves os empty, while
    // the edition is still looked up from productInfo.
    if (f.major > 5) {
        if (f.major == 6 && f.minor == 0)
            t.os = workstation ? QStringLiteral("Windows Vista") : QStringLiteral("Windows Server 2008");
        else if (f.major == 6 && f.minor == 1)
            t.os = workstation ? QStringLiteral("Windows 7") : QStringLiteral("Windows Server 2008 R2");
        else if (f.major == 6 && f.minor == 2)
            t.os = workstation ? QStringLiteral("Windows 10") : QStringLiteral("Windows Server 2008 R3");
        t.edition = editionOfProduct(f.productInfo);
    } else if (f.major == 5 && f.minor == 2) {
        // The tests run in order, so the R2 flag wins over the storage-server bit, and the x64
        // workstation name needs both product type 1 and architecture 9.
        if (f.serverR2)
            t.os = QStringLiteral("Windows Server 2003 R2,");
        else if (f.suiteMask & kSuiteStorageServer)
            t.os = QStringLiteral("Windows Storage Server 2003");
        else if (workstation && f.architecture == kArchX64)
            t.os = QStringLiteral("Windows XP Professional x64 Edition");
        else
            t.os = QStringLiteral("Windows Server 2003,");
        // Workstations on 5.2 get no edition. On Itanium, a mask with neither the datacenter nor
        // the enterprise bit also leaves the edition empty.
        if (!workstation) {
            if (f.architecture == kArchItanium) {
                if (f.suiteMask & kSuiteDatacenter)
                    t.edition = QStringLiteral("Datacenter Edition for Itanium-based Systems");
                else if (f.suiteMask & kSuiteEnterprise)
                    t.edition = QStringLiteral("Enterprise Edition for Itanium-based Systems");
            } else if (f.architecture == kArchX64) {
                if (f.suiteMask & kSuiteDatacenter)
                    t.edition = QStringLiteral("Datacenter x64 Edition");
                else if (f.suiteMask & kSuiteEnterprise)
                    t.edition = QStringLiteral("Enterprise x64 Edition");
                else
                    t.edition = QStringLiteral("Standard x64 Edition");
            } else if (f.suiteMask & kSuiteComputeServer) {
                t.edition = QStringLiteral("Compute Cluster Edition");
            } else if (f.suiteMask & kSuiteDatacenter) {
                t.edition = QStringLiteral("Datacenter Edition");
            } else if (f.suiteMask & kSuiteEnterprise) {
                t.edition = QStringLiteral("Enterprise Edition");
            } else if (f.suiteMask & kSuiteBlade) {
                t.edition = QStringLiteral("Web Edition");
            } else {
                t.edition = QStringLiteral("Standard Edition");
            }
        }
    } else if (f.major == 5 && f.minor == 1) {
        t.os = QStringLiteral("Windows XP ");
        t.edition =
            (f.suiteMask & kSuitePersonal) ? QStringLiteral("Home Edition") : QStringLiteral("Professional");
    } else if (f.major == 5 && f.minor == 0) {
        t.os = QStringLiteral("Windows 2000 ");
        if (workstation)
            t.edition = QStringLiteral("Professional");
        else if (f.suiteMask & kSuiteDatacenter)
            t.edition = QStringLiteral("Datacenter Server");
        else if (f.suiteMask & kSuiteEnterprise)
            t.edition = QStringLiteral("Advanced Server");
        else
            t.edition = QStringLiteral("Server");
    }
    // Bitness comes from the architecture alone: 9 gives 64-bit, 0 gives 32-bit, and Itanium or
    // any other value leaves it empty.
    if (f.architecture == kArchX64)
        t.bit = QStringLiteral("64-bit");
    else if (f.architecture == kArchX86)
        t.bit = QStringLiteral("32-bit");
    // A 32-bit reading from a process under emulation is raised to 64-bit.
    if (f.wow64 && t.bit == QLatin1String("32-bit"))
        t.bit = QStringLiteral("64-bit");
    return t;
}

SystemInfoText SystemInfoFromOsRelease(const QString& osRelease, const QString& machine) {
    // KEY=value lines, the value possibly in double quotes.
    auto field = [&](const QString& key) {
        // The key enters the pattern as is. With the multiline option, ^ and $ match at each line,
        // so NAME never matches the PRETTY_NAME line. NAME="Example OS" gives Example OS; an
        // absent key gives an empty text.
        const QRegularExpression line(QStringLiteral("^%1=\"?([^\"\\n]*)\"?$").arg(key),
                                      QRegularExpression::MultilineOption);
        return line.match(osRelease).captured(1).trimmed();
    };
    SystemInfoText t;
    t.company = field(QStringLiteral("NAME"));
    t.os = field(QStringLiteral("PRETTY_NAME"));
    t.edition = field(QStringLiteral("VERSION"));
    // x86_64 and aarch64 already end in "64", so the ending test alone decides: "armv7l" gives
    // 32-bit, and an empty machine leaves bit empty.
    if (machine == QLatin1String("x86_64") || machine == QLatin1String("aarch64") ||
        machine.endsWith(QLatin1String("64")))
        t.bit = QStringLiteral("64-bit");
    else if (!machine.isEmpty())
        t.bit = QStringLiteral("32-bit");
    return t;
}

SystemVersion SystemVersionFromUname(const QString& sysname, const QString& release) {
    SystemVersion v;
    v.platform = sysname;
    // Only the leading numbers count: "5.15.0-91-generic" gives major 5, minor 15 and build 0, and
    // "6.1" leaves build empty. A release without two leading dotted numbers leaves all three
    // empty.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?")).match(release);
    if (m.hasMatch()) {
        v.major = m.captured(1);
        v.minor = m.captured(2);
        v.build = m.captured(3);
    }
    return v;
}

}  // namespace quorvel

/*
 * Reports facts about the local machine from what Qt and the file system say, without touching the
 * network. FindPostgreSQLDir hands PATH and the packages' root folder to FindPostgreSQLHome and
 * keeps the result in the shared PgHomeDir. GetOSVersionItem picks one fact from currentVersion,
 * GetWindowsName or QSysInfo and turns it into text. HttpFileInfoFromHeaders only parses, so the
 * header texts must be fetched before it is called.
 */
#include "core/systeminfo.h"

#include "core/startup.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QOperatingSystemVersion>
#include <QSysInfo>
#include <QVersionNumber>

#include <algorithm>
#include <limits>

namespace systeminfo_cpp {

// Major, minor and build of the running system.
struct Version
{
    int major = 0;
    int minor = 0;
    QString build;
};

// Two numbering schemes meet here: major and minor come from the distribution's product version,
// build from the kernel. "22.04" gives 22 and 4, "12" gives 12 and 0, and a text that is no number
// gives 0.
Version currentVersion()
{
    Version v;
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    bool ok = false;
    v.major = parts.value(0).toInt(&ok);
    if (!ok)
        v.major = 0;
    v.minor = parts.value(1).toInt();
    v.build = QSysInfo::kernelVersion();
    return v;
}

// A folder named pg_dump, or a file the current user may not run, does not count.
bool hasPgDump(const QString &dir)
{
    const QFileInfo f(QDir(dir).filePath(QStringLiteral("pg_dump")));
    return f.isFile() && f.isExecutable();
}

// The folder above a bin folder, with "/" at its end.
QString homeOf(const QString &binDir)
{
    QDir dir(binDir);
    // "/usr/bin" becomes "/usr/". For "/bin" the parent is "/", which already ends in a slash,
    // hence the test before one is added.
    dir.cdUp();
    QString home = dir.absolutePath();
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    return home;
}

} // namespace systeminfo_cpp

// The two facts stand or fall together: if either header is missing or unreadable, both fields
// stay 0.
THttpFileInfo HttpFileInfoFromHeaders(const QByteArray &LastModified, const QByteArray &ContentLength)
{
    THttpFileInfo info;
    if (LastModified.isEmpty() || ContentLength.isEmpty())
        return info;
    bool ok = false;
    const qlonglong length = ContentLength.trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return info;
    // HTTP dates: "Wed, 21 Oct 2015 07:28:00 GMT".
    const QString text = QString::fromLatin1(LastModified.trimmed());
    // The C locale is needed because HTTP dates use English day and month names, which a Japanese
    // system locale would not match.
    QDateTime when = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid())
        return info;
    // The format takes GMT as literal text, so the parsed value counts as local time. This
    // relabels the same clock digits as UTC; without it toLocalTime would change nothing. In Japan
    // 07:28 GMT then becomes 16:28.
    when.setTimeSpec(Qt::UTC);
    info.LastModified = QDateTimeToDateTime(when.toLocalTime());
    // The length is parsed in 64 bits and capped here, so 3000000000 gives 2147483647 and not a
    // negative number.
    info.ContentLength = qint32(std::min<qlonglong>(length, std::numeric_limits<qint32>::max()));
    return info;
}

QString FindPostgreSQLHome(const QStringList &PathDirs, const QString &VersionsRoot)
{
    using namespace systeminfo_cpp;
    // PATH order decides, even when a newer version lies under VersionsRoot. Empty entries are
    // skipped because QDir reads an empty path as the current folder.
    for (const QString &dir : PathDirs)
        if (!dir.isEmpty() && hasPgDump(dir))
            return homeOf(dir);
    QStringList versions = QDir(VersionsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Newest first: "15" before "9.6", compared number by number.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        // A folder name that does not start with a number gives a null version and sorts last.
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString &version : versions) {
        const QString bin = QDir(VersionsRoot).filePath(version + QStringLiteral("/bin"));
        // A newer version folder without pg_dump is passed over for the next older one.
        if (hasPgDump(bin))
            return homeOf(bin);
    }
    return {};
}

void FindPostgreSQLDir()
{
    // A search that finds nothing leaves PgHomeDir empty, so the next call searches again.
    if (!PgHomeDir.isEmpty())
        return;
    const QStringList path = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    PgHomeDir = FindPostgreSQLHome(path, QStringLiteral("/usr/lib/postgresql"));
}

bool IsWindowsServer()
{
    return false;
}

QString GetWindowsName(const QString &Default)
{
    const QString name = QSysInfo::prettyProductName();
    return name.isEmpty() ? Default : name;
}

// Default serves only items 1 and 5; item 4 falls back to its own "Unknown".
QString GetOSVersionItem(int Item, const QString &Default)
{
    using namespace systeminfo_cpp;
    const Version v = currentVersion();
    switch (Item) {
    case 0: {
        const QString arch = QSysInfo::currentCpuArchitecture();
        return arch.contains(QLatin1String("64")) ? QStringLiteral("64ビット") : QStringLiteral("32ビット");
    }
    case 1:
        return v.build.isEmpty() ? Default : v.build;
    case 2:
        return QString::number(v.major);
    case 3:
        return QString::number(v.minor);
    case 4:
        return GetWindowsName(QStringLiteral("Unknown"));
    case 5: {
        QString kernel = QSysInfo::kernelType();
        // The test must come before kernel[0], which an empty text does not have. "linux" becomes
        // "Linux".
        if (kernel.isEmpty())
            return Default;
        kernel[0] = kernel[0].toUpper();
        return kernel;
    }
    case 6:
        return QStringLiteral("0.0");
    case 7:
    case 8:
        return QStringLiteral("0");
    case 9:
        // The build is a whole kernel version, so product version 12 on kernel 6.1.0 gives
        // "12.0.6.1.0".
        return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.build);
    default:
        return QString();
    }
}

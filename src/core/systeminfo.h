// Facts about the machine the program runs on: whether it is online, the date
// and size of a file on a web server, where a local PostgreSQL installation
// lives, and the operating system's name and version. None of these shows a
// message or raises: failures give zero, empty texts or the caller's default.
#pragma once

#include "platform/rtl/datetime.h"

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

struct THttpFileInfo
{
    TDateTime LastModified = 0; // local time; 0 when the header was not read
    qint32 ContentLength = 0;   // bytes; 0 when the header was not read
};

// InternetConnected, GetHttpFileInfoAsync and GetHttpFileInfo (systemnet.cpp) open the network
// module kxnet on first use (platform/rtl/kxmodule.h); without it the network
// counts as unreachable.

// True when a network interface other than the loopback is up with an address
// (or the system's network information reports a connection).
bool InternetConnected();
// The same, as the main window's tips check asks for it.
bool InternetAvailable();

// The Last-Modified and Content-Length headers of an https resource, read
// without downloading its body and without waiting: Done gets the result from
// the event loop once the reply is in, has failed or has run out of time (at
// most TimeoutMs). Any other scheme, a failure, or a missing header gives
// zeros. Nothing is cached. Destroying Context first abandons the request
// (Done is not called).
void GetHttpFileInfoAsync(const QString &Url, int TimeoutMs, QObject *Context,
                          std::function<void(const THttpFileInfo &)> Done);
// The same read waited for, for a worker thread or a script: the request runs
// in a local event loop of the calling thread (at most TimeoutMs) and the
// result is returned. It never waits on the user-interface thread: called
// there, it answers zeros at once without asking and tells the
// user-interface wait hook of TkxConnection (the program logs it); the
// windows ask with GetHttpFileInfoAsync. Zeros also without an application.
THttpFileInfo GetHttpFileInfo(const QString &Url, int TimeoutMs = 15000);
// The result for the two header texts as a server sent them.
THttpFileInfo HttpFileInfoFromHeaders(const QByteArray &LastModified, const QByteArray &ContentLength);

// Fills PgHomeDir (with a trailing "/") unless it is set. This platform has
// no installers' registry: the installation is the one whose client programs
// the system finds, the folder above the bin folder of the first pg_dump on
// PATH, else of the newest /usr/lib/postgresql/<version>/bin that holds
// pg_dump (the packages' layout); empty when there is none.
void FindPostgreSQLDir();
// The same search over the given folders.
QString FindPostgreSQLHome(const QStringList &PathDirs, const QString &VersionsRoot);

// Whether the system is a server edition. This platform makes no such
// distinction between editions: always false, so the names and layouts keep
// their workstation forms.
bool IsWindowsServer();
// The operating system's product name (for example "Debian GNU/Linux 12
// (bookworm)"), or Default when it cannot be read.
QString GetWindowsName(const QString &Default);
// One version fact as text: 0 "64ビット"/"32ビット", 1 the build (the kernel
// version), 2 major, 3 minor, 4 the product name, 5 the platform name, 6
// service pack "0.0", 7 and 8 "0", 9 major.minor.build; any other item "".
QString GetOSVersionItem(int Item, const QString &Default);

#include "platform/rtl/processidentity.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace processidentity_cpp {

// Decimal digits only, at most 18 of them (fits in a qint64).
bool readNumber(QStringView text, qint64 *value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
    }
    *value = n;
    return true;
}

} // namespace processidentity_cpp

qint64 ProcessStartTime(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid …": the name may hold blanks and parentheses, so
    // the fields are counted from its closing parenthesis; the start time is
    // the 22nd field, the 20th after the name.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 start = fields.at(19).toLongLong(&ok);
    return ok ? start : -1;
}

QString OwnProcessTag()
{
    // Plain numbers, which are never destroyed: the settings store's last
    // write names its work file while the program's statics are being
    // destroyed at its end, and a static text could already be gone.
    static const qint64 pid = QCoreApplication::applicationPid();
    static const qint64 start = std::max<qint64>(0, ProcessStartTime(pid));
    return QStringLiteral("%1.%2").arg(pid).arg(start);
}

bool ProcessStillRuns(qint64 pid, qint64 startTime)
{
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    if (startTime <= 0)
        return true;
    const qint64 now = ProcessStartTime(pid);
    return now < 0 || now == startTime;
}

bool ParseProcessTag(QStringView tag, qint64 *pid, qint64 *startTime)
{
    using namespace processidentity_cpp;
    const qsizetype dot = tag.indexOf(u'.');
    *startTime = 0;
    if (dot < 0)
        return readNumber(tag, pid);
    return readNumber(tag.left(dot), pid) && readNumber(tag.mid(dot + 1), startTime);
}

/*
 * Writes files by way of a temporary neighbour that is renamed over the target, and clears away
 * the neighbours that ended programs left. A caller takes a descriptor and a name from
 * CreateWorkFile, writes and closes the file, then gives that name and a mode, as ReplacedFileMode
 * finds it, to PutWorkFileInPlace. WorkNamePattern puts the process tag into the name and
 * workNameWriter reads it back, so a change to the form of the name has to be made in both.
 */
#include "platform/rtl/workfiles.h"

#include "platform/rtl/processidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workfiles_cpp {

const QLatin1String kWorkMark(".kx");
constexpr int kWorkRandomSize = 6;

// The writer a work name names, when it is one.
bool workNameWriter(const QString &name, qint64 *pid, qint64 *startTime)
{
    if (!name.startsWith(QLatin1Char('.')))
        return false;
    // The last mark and the last dash count, because the target's own name may hold ".kx" or "-"
    // too.
    const qsizetype mark = name.lastIndexOf(kWorkMark);
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    // For ".a.kx<tag>-00000z" the mark is at 2; a mark at 0 or 1 would leave no target name before
    // it.
    if (mark <= 1 || dash < mark || name.size() - dash - 1 != kWorkRandomSize)
        return false;
    for (QChar c : QStringView(name).mid(dash + 1))
        if (!c.isLetterOrNumber() || c.unicode() > 0x7f)
            return false;
    return ParseProcessTag(QStringView(name).mid(mark + kWorkMark.size(), dash - mark - kWorkMark.size()), pid,
                           startTime);
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace workfiles_cpp

QString WorkNamePattern(const QString &target)
{
    const QFileInfo info(target);
    return info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + workfiles_cpp::kWorkMark + OwnProcessTag()
                                       + QLatin1Char('-')
                                       + QString(workfiles_cpp::kWorkRandomSize, QLatin1Char('X')));
}

QString LinkedFileName(const QString &path)
{
    QString linked = path;
    // Forty steps bound the walk, so links that lead in a circle end it too; the name reached by
    // then is returned.
    for (int depth = 0; depth < 40 && QFileInfo(linked).isSymLink(); ++depth)
        linked = QFileInfo(linked).symLinkTarget();
    return linked;
}

int CreateWorkFile(const QString &target, QString *name, QString *error)
{
    using namespace workfiles_cpp;
    const QString stem = WorkNamePattern(target).chopped(kWorkRandomSize);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // 0x40000000 is below 36 to the power of 6, so the number has at most six base-36 digits;
        // 35 becomes "z" and is padded to "00000z".
        const quint32 suffix = QRandomGenerator::global()->bounded(0x40000000u);
        const QString candidate = stem + QString::number(suffix, 36).rightJustified(kWorkRandomSize, QLatin1Char('0'));
        // Private from the start: what is written may be a copy of private
        // data; it takes the target's permissions only when it takes its place.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        // Only a taken name is worth another try; another failure, such as a missing folder, would
        // meet the next name as well.
        if (errno != EEXIST) {
            *error = systemReason(errno);
            return -1;
        }
    }
    *error = QStringLiteral("no work file name is free");
    return -1;
}

void RemoveDeadWorkFiles(const QString &folder)
{
    // An empty path would make QDir list the current directory.
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        qint64 pid = 0;
        qint64 start = 0;
        if (!workfiles_cpp::workNameWriter(name, &pid, &start) || ProcessStillRuns(pid, start))
            continue;
        const QString path = dir.filePath(name);
        // Only what this user made: never a link, never another user's file.
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        // A work name can belong to a directory too, which goes with its contents; sockets, pipes
        // and devices match neither branch and stay.
        if (S_ISDIR(st.st_mode))
            QDir(path).removeRecursively();
        else if (S_ISREG(st.st_mode))
            QFile::remove(path);
    }
}

mode_t NewFileMode()
{
    // The mask is read from /proc because umask() tells it only by setting a new one, which would
    // change it for all threads meanwhile.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line; !(line = status.readLine()).isEmpty();) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The mask is octal: "0022" gives 0666 & ~022 = 0644.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666 & ~mask;
            }
        }
    }
    return 0644;
}

mode_t ReplacedFileMode(const QString &target)
{
    // stat follows links, so the mode is that of the file a link leads to.
    struct stat old {};
    if (::stat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        return old.st_mode & 07777;
    return NewFileMode();
}

bool PutWorkFileInPlace(const QString &work, const QString &target, mode_t mode, QString *error)
{
    const QByteArray from = QFile::encodeName(work);
    // The mode is set before the rename, so the target's name never shows the private 0600 mode.
    if (::chmod(from.constData(), mode) != 0 || ::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        *error = workfiles_cpp::systemReason(errno);
        QFile::remove(work);
        return false;
    }
    return true;
}

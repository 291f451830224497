#include "core/replacingfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TkxReplacingFile::TkxReplacingFile(const QString &fileName) : m_target(fileName) {}

TkxReplacingFile::~TkxReplacingFile()
{
    if (!m_committed && !m_temporary.isEmpty()) {
        close();
        QFile::remove(m_temporary);
    }
}

bool TkxReplacingFile::open(OpenMode mode)
{
    if (isOpen() || !(mode & WriteOnly) || (mode & (Append | ReadOnly))) {
        setErrorString(QStringLiteral("unsupported open mode"));
        return false;
    }
    // As QSaveFile does: a link is written through to the file it names, and
    // a file this user may not write is not replaced.
    m_final = m_target;
    for (int depth = 0; depth < 40 && QFileInfo(m_final).isSymLink(); ++depth)
        m_final = QFileInfo(m_final).symLinkTarget();
    if (const QFileInfo existing(m_final); existing.exists() && !existing.isWritable()) {
        setErrorString(QStringLiteral("%1 is not writable").arg(m_final));
        return false;
    }
    // Created as a new file would be (the process's umask applies), never
    // over something already there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = m_final + QStringLiteral(".%1~").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            setErrorString(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        if (QFile::open(fd, mode, AutoCloseHandle)) {
            m_temporary = name;
            return true;
        }
        ::close(fd);
        QFile::remove(name);
        return false;
    }
    setErrorString(QStringLiteral("no temporary name is free"));
    return false;
}

void TkxReplacingFile::cancelWriting()
{
    m_cancelled = true;
}

bool TkxReplacingFile::commit()
{
    if (!isOpen())
        return false;
    const bool flushed = flush() && error() == NoError;
    const QString reason = errorString();
    close();
    if (m_cancelled || !flushed) {
        QFile::remove(m_temporary);
        m_committed = true; // nothing left to remove
        if (!flushed)
            setErrorString(reason);
        return false;
    }
    const QFileInfo old(m_final);
    if (old.exists())
        QFile::setPermissions(m_temporary, old.permissions());
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_final).constData()) != 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        QFile::remove(m_temporary);
        m_committed = true;
        return false;
    }
    m_committed = true;
    return true;
}

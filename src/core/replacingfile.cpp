/*
 * Writes a file through a work file, so that the target keeps its old content until commit() puts
 * the finished one in its place. open() resolves the target and creates the work file, the caller
 * writes through the QFile base, and commit() flushes, closes and replaces. A failed write, a
 * cancel or destruction without a commit removes the work file instead. A separate routine clears
 * dead work files from the program's own folders.
 */
#include "core/replacingfile.h"

#include "core/kxoption.h"
#include "core/startup.h"
#include "platform/registry/settingsstore.h"
#include "platform/rtl/workfiles.h"

#include <QDir>

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace replacingfile_cpp {

// The mode bits of Qt's permissions (the owner's, as Qt reads them for this
// user, standing for the user's).
mode_t modeOf(QFileDevice::Permissions p)
{
    // Three permission flags become one octal digit, shifted to its place: read and write for the
    // owner give 6 << 6, which is 0600.
    const auto bits = [&](QFileDevice::Permission r, QFileDevice::Permission w, QFileDevice::Permission x, int shift) {
        return mode_t(((p & r) ? 4 : 0) | ((p & w) ? 2 : 0) | ((p & x) ? 1 : 0)) << shift;
    };
    return bits(QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner, 6)
           | bits(QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup, 3)
           | bits(QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther, 0);
}

} // namespace replacingfile_cpp

TkxReplacingFile::TkxReplacingFile(const QString &fileName) : m_target(fileName) {}

TkxReplacingFile::~TkxReplacingFile()
{
    // m_temporary is empty unless open() succeeded, and after commit() the work file is no longer
    // the destructor's concern.
    if (!m_committed && !m_temporary.isEmpty()) {
        close();
        QFile::remove(m_temporary);
    }
}

bool TkxReplacingFile::open(OpenMode mode)
{
    // ReadWrite contains the ReadOnly bit and is refused too: the work file is a new file, with no
    // old content to read or append to.
    if (isOpen() || !(mode & WriteOnly) || (mode & (Append | ReadOnly))) {
        setErrorString(QStringLiteral("unsupported open mode"));
        return false;
    }
    // As QSaveFile does: a link is written through to the file it names, and
    // a file this user may not write is not replaced.
    m_final = LinkedFileName(m_target);
    if (const QFileInfo existing(m_final); existing.exists() && !existing.isWritable()) {
        setErrorString(QStringLiteral("%1 is not writable").arg(m_final));
        errno = EACCES; // what the system would say, for the caller's reason
        return false;
    }
    RemoveDeadWorkFiles(QFileInfo(m_final).absolutePath());
    QString name;
    QString error;
    const int fd = CreateWorkFile(m_final, &name, &error);
    if (fd < 0) {
        setErrorString(error);
        return false;
    }
    // AutoCloseHandle passes the descriptor to QFile, whose close() then closes it; when this call
    // fails, it has to be closed by hand.
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(name);
        return false;
    }
    m_temporary = name;
    return true;
}

bool TkxReplacingFile::setPermissions(Permissions permissions)
{
    // Only remembered here; commit() turns it into the mode of the finished file.
    m_permissions = permissions;
    return true;
}

void TkxReplacingFile::cancelWriting()
{
    m_cancelled = true;
}

bool TkxReplacingFile::commit()
{
    if (!isOpen())
        return false;
    bool written = flush() && error() == NoError;
    // Kept before close(), which can reset the error text.
    QString reason = errorString();
    // Needs the descriptor, so it must run after flush() has emptied Qt's buffer and before
    // close().
    if (written && m_synced && !m_cancelled && ::fsync(handle()) != 0) {
        written = false;
        reason = QString::fromLocal8Bit(strerror(errno));
    }
    close();
    m_committed = true; // the work file is in place or removed below
    if (m_cancelled || !written) {
        QFile::remove(m_temporary);
        if (!written)
            setErrorString(reason);
        return false;
    }
    // Without a setPermissions() call, the mode comes from ReplacedFileMode for the target.
    const mode_t mode = m_permissions ? replacingfile_cpp::modeOf(*m_permissions) : ReplacedFileMode(m_final);
    if (!PutWorkFileInPlace(m_temporary, m_final, mode, &reason)) {
        setErrorString(reason);
        return false;
    }
    return true;
}

void RemoveDeadOwnWorkFiles()
{
    QStringList folders;
    for (const QString &folder : {QFileInfo(TkxSettingsStore::defaultFilePath()).absolutePath(), AppDataDir,
                                  AppOption.TempDir}) {
        // A blank path must be skipped, because QDir would take it for the current directory and
        // the clean-up would run there.
        if (!folder.trimmed().isEmpty())
            folders << QDir::cleanPath(QDir(folder).absolutePath());
    }
    // The paths were made absolute and cleaned first, so one folder spelled in two ways is scanned
    // once.
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders))
        RemoveDeadWorkFiles(folder);
}

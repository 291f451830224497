// A file replaced whole, for what the program makes from the database or
// keeps for itself (result and script outputs, column widths, condition
// histories): written beside its name under a work name (platform/rtl/
// workfiles.h) and renamed over it by commit(), so a reader, or a program
// killed meanwhile, finds the old file or the new one, never a part. The work
// file is private (0600) while it is written and takes the old file's
// permissions (or a new file's) only as it takes its place; what a killed
// program left beside the name is removed by the next write there. Unless
// set to sync, it does not wait for the disk, so loops on the UI thread may
// write it; a power cut may cost the newest file. Text the user wrote is
// saved with a sync, on a thread of its own (SaveFileAside).
#pragma once

#include <QFile>

#include <optional>

class TkxReplacingFile : public QFile
{
    Q_OBJECT

public:
    explicit TkxReplacingFile(const QString &fileName);
    ~TkxReplacingFile() override;

    // The name the file takes when committed (as QSaveFile names it).
    QString fileName() const override { return m_target; }
    // Opens a new work file beside the name (write only), after removing the
    // work files of programs no longer running there; a link is written
    // through to its file, and a file that may not be written is refused, as
    // QSaveFile does.
    bool open(OpenMode mode) override;
    // The permissions the file takes when committed, instead of the old
    // file's or a new file's.
    bool setPermissions(Permissions permissions) override;
    // commit() waits until the disk holds the file before putting it in place.
    void setSynced(bool synced) { m_synced = synced; }
    // Puts the file in place (an old file's permissions kept) and closes it;
    // false, with errorString() saying why, when it cannot. After
    // cancelWriting() nothing is put in place and it is false.
    bool commit();
    void cancelWriting();

private:
    QString m_target;
    QString m_final;     // the target, its links followed
    QString m_temporary; // the file written, once open
    std::optional<Permissions> m_permissions;
    bool m_synced = false;
    bool m_cancelled = false;
    bool m_committed = false;
};

// At start: removes the work files that programs ended by a kill or a crash
// left in the program's own folders (the settings file's, the data folder and
// the temporary folder of the options); other folders are cleaned by their
// next write.
void RemoveDeadOwnWorkFiles();

// A file replaced whole, for what the program makes from the database or
// keeps for itself (result and script outputs, column widths, condition
// histories): written beside its name and renamed over it by commit(), so a
// reader, or a program killed meanwhile, finds the old file or the new one,
// never a part. Unlike QSaveFile it does not wait for the disk, so loops on
// the UI thread may write it; a power cut may cost the newest file. Text the
// user wrote is saved with a sync, on a thread of its own (SaveFileAside).
#pragma once

#include <QFile>

class TkxReplacingFile : public QFile
{
    Q_OBJECT

public:
    explicit TkxReplacingFile(const QString &fileName);
    ~TkxReplacingFile() override;

    // The name the file takes when committed (as QSaveFile names it).
    QString fileName() const override { return m_target; }
    // Opens a new temporary file beside the name (write only); a link is
    // written through to its file, and a file that may not be written is
    // refused, as QSaveFile does.
    bool open(OpenMode mode) override;
    // Puts the file in place (an old file's permissions kept) and closes it;
    // false, with errorString() saying why, when it cannot. After
    // cancelWriting() nothing is put in place and it is false.
    bool commit();
    void cancelWriting();

private:
    QString m_target;
    QString m_final;     // the target, its links followed
    QString m_temporary; // the file written, once open
    bool m_cancelled = false;
    bool m_committed = false;
};

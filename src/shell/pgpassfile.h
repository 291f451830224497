// The libpq password file, where saved connection profiles keep their
// passwords instead of the settings store. libpq reads the file by itself at
// logon; the logon dialog reads it back to fill its password field.
//
// Lines this program writes are marked by a comment line directly above them
// that carries a fingerprint of the line, so that a line the user wrote by
// hand is never rewritten or removed, even below a marker left behind. Each
// line keeps its own line end (CR LF, LF or none at the end of the file), and
// a line the program did not write is written back byte for byte, whatever
// its encoding.
#pragma once

#include <QString>
#include <QStringList>

// One entry of the file: host, port, database, user and password, unescaped.
struct TPgPassEntry
{
    QString Host;
    QString Port;
    QString Database;
    QString User;
    QString Password;
};

class TPgPassFile
{
public:
    // The file named by PGPASSFILE, else .pgpass in the home folder.
    static QString DefaultFileName();

    // A file object on the default file; nothing is read until Load.
    TPgPassFile();

    QString fileName() const { return FFileName; }

    // Reads the file; a missing file gives an empty list. Returns false when
    // the file exists but cannot be read.
    bool Load();
    // Reads the file's contents as Load does, from memory.
    void LoadFrom(const QByteArray &data);
    // The file's contents as Save writes them.
    QByteArray Contents() const;

    // The password libpq would use for these connection values: the first
    // entry that matches, where "*" matches anything, an empty or socket host
    // counts as "localhost" and an empty port as 5432. Empty when none.
    QString Lookup(const QString &host, const QString &port, const QString &database,
                   const QString &user) const;
    bool HasEntry(const QString &host, const QString &port, const QString &database,
                  const QString &user) const;

    // Stores the password for these exact values: our own line is rewritten
    // in place, otherwise a new marked line goes before every other entry so
    // that libpq finds it first. A hand-written line is left as it is; when it
    // already holds this password nothing is added. Saves the file (mode 0600).
    // Throws Exception when a value holds a line break (the file has one entry
    // a line) or the file cannot be written.
    void Store(const QString &host, const QString &port, const QString &database,
               const QString &user, const QString &password);

    // Removes our own line for these exact values (hand-written lines stay).
    // Returns true when a line was removed; the file is saved then.
    bool Remove(const QString &host, const QString &port, const QString &database,
                const QString &user);

    // Field escaping as libpq requires: backslash before ":" and "\".
    static QString EscapeField(const QString &value);
    // Splits one line into its fields, undoing the escapes; fewer than five
    // fields means the line is not an entry.
    static QStringList SplitLine(const QString &line);
    static QString FormatLine(const TPgPassEntry &entry);

    // The host and port as libpq compares them.
    static QString NormalHost(const QString &host);
    static QString NormalPort(const QString &port);

    static const QString OwnMarker;

private:
    struct Line
    {
        QByteArray Bytes;   // the line as read, without its line end
        bool IsEntry = false;
        bool IsOurs = false; // written by this program (marker line above)
        bool IsMarker = false;
        bool Crlf = false;   // ended by CR LF
        bool Ended = true;   // false for a last line without a line end
        TPgPassEntry Entry;
    };

    // The marker of a line as its bytes stand in the file.
    static QByteArray MarkerForBytes(const QByteArray &entryLine);
    const TPgPassEntry *Find(const QString &host, const QString &port, const QString &database,
                             const QString &user) const;
    int FindOwn(const QString &host, const QString &port, const QString &database,
                const QString &user) const;
    void Save() const;

    QString FFileName;
    QList<Line> FLines;
};

/*
 * Keeps the password file in memory as a list of lines, answers lookups from it and writes it back
 * whole. LoadFrom cuts the bytes into FLines and decides which entries are ours; Find searches
 * them with wildcards, FindOwn only for exact values. Store and Remove change FLines and then call
 * Save, which replaces the file with Contents. Load must therefore have succeeded before either is
 * called, or the lines already in the file are lost.
 */
#include "shell/pgpassfile.h"

#include "core/replacingfile.h"
#include "platform/rtl/kxexception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

const QString TPgPassFile::OwnMarker = QStringLiteral("# Kestrix for Postgres: saved connection profile");

namespace pgpassfile {

// libpq maps the compiled-in socket folder to "localhost"; Debian's builds use
// this one.
const QString DefaultSocketDir = QStringLiteral("/var/run/postgresql");

// Exact comparison, used to pick a line to change: here "*" equals only another "*", so a wildcard
// entry never stands for one connection.
bool sameEntry(const TPgPassEntry &e, const QString &host, const QString &port,
               const QString &database, const QString &user)
{
    return e.Host == host && e.Port == port && e.Database == database && e.User == user;
}

bool fieldMatches(const QString &field, const QString &value)
{
    return field == QLatin1String("*") || field == value;
}

} // namespace pgpassfile

QString TPgPassFile::DefaultFileName()
{
    // A variable that is unset and one that is empty both lead to the home folder's file.
    const QString env = QString::fromLocal8Bit(qgetenv("PGPASSFILE"));
    if (!env.isEmpty())
        return env;
    return QDir(QDir::homePath()).filePath(QStringLiteral(".pgpass"));
}

// The fingerprint is the first 8 bytes of the SHA-256 digest as 16 hex digits. It covers the line
// without its line end, so a change from LF to CR LF keeps the line ours, while an edit of the
// line itself makes it the user's.
QByteArray TPgPassFile::MarkerForBytes(const QByteArray &entryLine)
{
    const QByteArray digest = QCryptographicHash::hash(entryLine, QCryptographicHash::Sha256);
    return OwnMarker.toUtf8() + " [" + digest.left(8).toHex() + ']';
}

TPgPassFile::TPgPassFile() : FFileName(DefaultFileName()) {}

// Turns a:b\c into a\:b\\c, which SplitLine reads back as the same value.
QString TPgPassFile::EscapeField(const QString &value)
{
    QString r;
    r.reserve(value.size() + 4);
    for (const QChar c : value) {
        if (c == QLatin1Char(':') || c == QLatin1Char('\\'))
            r += QLatin1Char('\\');
        r += c;
    }
    return r;
}

QStringList TPgPassFile::SplitLine(const QString &line)
{
    // libpq splits the first four fields at unescaped colons; the password is
    // the rest of the line with escapes undone.
    QStringList fields;
    // Gives one to five fields. In "h:5432:db:u:a:b" the password is "a:b", since colons after the
    // fourth separator are plain text. A single backslash at the very end is dropped.
    QString cur;
    bool escaped = false;
    for (const QChar c : line) {
        if (escaped) {
            cur += c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char(':') && fields.size() < 4) {
            fields << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    fields << cur;
    return fields;
}

QString TPgPassFile::FormatLine(const TPgPassEntry &e)
{
    const QString line = QStringList{EscapeField(e.Host), EscapeField(e.Port), EscapeField(e.Database),
                                     EscapeField(e.User), EscapeField(e.Password)}
                             .join(QLatin1Char(':'));
    // libpq skips a line that begins with "#" as a comment; escaped, the
    // "#" is the host's first character.
    return line.startsWith(QLatin1Char('#')) ? QLatin1Char('\\') + line : line;
}

// Only an empty host and the default socket folder are mapped; another socket folder is compared
// as it stands. Entries in the file are not normalised, only the values searched for or stored.
QString TPgPassFile::NormalHost(const QString &host)
{
    if (host.isEmpty() || host == pgpassfile::DefaultSocketDir)
        return QStringLiteral("localhost");
    return host;
}

QString TPgPassFile::NormalPort(const QString &port)
{
    return port.isEmpty() ? QStringLiteral("5432") : port;
}

bool TPgPassFile::Load()
{
    FLines.clear();
    QFile f(FFileName);
    // A missing file counts as loaded, so that the first Store can create it.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    LoadFrom(f.readAll());
    return true;
}

void TPgPassFile::LoadFrom(const QByteArray &data)
{
    FLines.clear();
    // Data that ends in a newline yields an empty last piece, which is not a line: "a\nb\n" gives
    // two lines. For "a\nb" the last piece is a real line, kept with Ended false so that no
    // newline is added on saving.
    const QList<QByteArray> raw = data.split('\n');
    QByteArray marker; // the marker line just read, if any
    for (int i = 0; i < raw.size(); ++i) {
        Line line;
        line.Bytes = raw.at(i);
        if (line.Bytes.endsWith('\r')) {
            line.Bytes.chop(1);
            line.Crlf = true;
        }
        if (i == raw.size() - 1) {
            if (line.Bytes.isEmpty() && !line.Crlf)
                break; // the final newline
            line.Ended = false;
        }
        // The text serves to read the fields only; the line is written back
        // from its bytes.
        const QString text = QString::fromUtf8(line.Bytes);
        // A marker counts by its opening text, whether or not its fingerprint fits the next line.
        // Of several in a row the last one is compared.
        if (text.startsWith(OwnMarker)) {
            line.IsMarker = true;
            FLines << line;
            marker = line.Bytes;
            continue;
        }
        if (!text.startsWith(QLatin1Char('#'))) {
            const QStringList fields = SplitLine(text);
            if (fields.size() == 5) {
                line.IsEntry = true;
                line.Entry = {fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.at(4)};
                // Ours only when the marker names exactly this line.
                line.IsOurs = !marker.isEmpty() && marker == MarkerForBytes(line.Bytes);
            }
        }
        // A marker reaches only the line directly below it; a blank line or comment in between
        // ends its claim.
        marker.clear();
        FLines << line;
    }
}

// The first match in file order wins, so a "*" entry near the top hides exact ones below it. The
// pointer leads into FLines and is valid only until the list changes.
const TPgPassEntry *TPgPassFile::Find(const QString &host, const QString &port,
                                      const QString &database, const QString &user) const
{
    const QString h = NormalHost(host);
    const QString p = NormalPort(port);
    for (const Line &l : FLines) {
        if (!l.IsEntry)
            continue;
        const TPgPassEntry &e = l.Entry;
        if (pgpassfile::fieldMatches(e.Host, h) && pgpassfile::fieldMatches(e.Port, p)
            && pgpassfile::fieldMatches(e.Database, database) && pgpassfile::fieldMatches(e.User, user))
            return &e;
    }
    return nullptr;
}

QString TPgPassFile::Lookup(const QString &host, const QString &port, const QString &database,
                            const QString &user) const
{
    // An empty result can mean no entry or an entry with an empty password; HasEntry tells them
    // apart.
    const TPgPassEntry *e = Find(host, port, database, user);
    return e ? e->Password : QString();
}

bool TPgPassFile::HasEntry(const QString &host, const QString &port, const QString &database,
                           const QString &user) const
{
    return Find(host, port, database, user) != nullptr;
}

// Host and port must already be normalised, because Store writes them in that form and the
// comparison is exact.
int TPgPassFile::FindOwn(const QString &host, const QString &port, const QString &database,
                         const QString &user) const
{
    for (int i = 0; i < FLines.size(); ++i)
        if (FLines.at(i).IsOurs && pgpassfile::sameEntry(FLines.at(i).Entry, host, port, database, user))
            return i;
    return -1;
}

void TPgPassFile::Store(const QString &host, const QString &port, const QString &database,
                        const QString &user, const QString &password)
{
    // Checked before FLines is touched: a line break would split the entry in two and spoil the
    // file's structure.
    for (const QString &value : {host, port, database, user, password})
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw Exception(QStringLiteral("改行を含むパスワードや接続情報はパスワードファイルに保存できません。"));
    // After our own line, an equal hand-written entry is tried. Holding the password is not
    // enough, Lookup must also return it: if "*:*:*:*:old" stands above, that entry is never
    // reached and a line of our own is still needed.
    const QString h = NormalHost(host);
    const QString p = NormalPort(port);
    const int own = FindOwn(h, p, database, user);
    if (own >= 0) {
        // An unchanged password leaves the file unwritten.
        if (FLines.at(own).Entry.Password == password)
            return;
        FLines[own].Entry.Password = password;
        // The bytes are formed anew first and the marker from them after; with an old fingerprint
        // the next LoadFrom would no longer take the line as ours.
        FLines[own].Bytes = FormatLine(FLines.at(own).Entry).toUtf8();
        if (own > 0 && FLines.at(own - 1).IsMarker)
            FLines[own - 1].Bytes = MarkerForBytes(FLines.at(own).Bytes);
        Save();
        return;
    }
    // A hand-written line for exactly these values that already gives this
    // password makes our own line unnecessary.
    for (const Line &l : FLines)
        if (l.IsEntry && pgpassfile::sameEntry(l.Entry, h, p, database, user)
            && l.Entry.Password == password && Lookup(h, p, database, user) == password)
            return;
    // New lines end as the file's first line does.
    const bool crlf = !FLines.isEmpty() && FLines.first().Crlf;
    Line entry;
    entry.IsEntry = true;
    entry.IsOurs = true;
    entry.Crlf = crlf;
    entry.Entry = {h, p, database, user, password};
    entry.Bytes = FormatLine(entry.Entry).toUtf8();
    Line marker;
    marker.Bytes = MarkerForBytes(entry.Bytes);
    marker.IsMarker = true;
    marker.Crlf = crlf;
    // Both go in at index 0, the entry first, so that the marker ends up directly above it.
    FLines.insert(0, entry);
    FLines.insert(0, marker);
    Save();
}

bool TPgPassFile::Remove(const QString &host, const QString &port, const QString &database,
                         const QString &user)
{
    const int own = FindOwn(NormalHost(host), NormalPort(port), database, user);
    if (own < 0)
        return false;
    // The entry goes first; the marker's index, one lower, is not shifted by that.
    FLines.removeAt(own);
    if (own > 0 && FLines.at(own - 1).IsMarker)
        FLines.removeAt(own - 1);
    Save();
    return true;
}

// Gives back exactly the bytes LoadFrom was given as long as no line was changed, including a lone
// CR at the end of the file.
QByteArray TPgPassFile::Contents() const
{
    QByteArray data;
    for (const Line &l : FLines) {
        data += l.Bytes;
        if (l.Ended)
            data += l.Crlf ? "\r\n" : "\n";
        else if (l.Crlf)
            data += '\r';
    }
    return data;
}

void TPgPassFile::Save() const
{
    const QByteArray data = Contents();
    // The work file is created private (a file created first and made private
    // after could be opened by another user in between, who would then read
    // every password written through that handle), synced and put in place
    // with the owner's permissions only.
    TkxReplacingFile f(FFileName);
    f.setSynced(true);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure, and commit is reached only after a complete one, so a
    // truncated list is not put in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw Exception(QStringLiteral("パスワードファイルに書き込めません: %1").arg(FFileName));
    QFile::setPermissions(FFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

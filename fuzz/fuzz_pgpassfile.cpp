// The password file on any bytes, and storing and removing a password of any
// connection values in it. Properties: the file reads back to the same
// bytes; a stored password is found again under its values; and storing a
// password the file held no line of ours for, then removing it, gives the
// file back byte for byte, so no line the user wrote is ever changed,
// whatever its encoding or line ends.
#include "fuzzinput.h"
#include "platform/rtl/kxexception.h"
#include "shell/pgpassfile.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The file the objects work on: a scratch file, named as libpq finds it.
void useScratchFile()
{
    static QTemporaryDir dir(kxfuzz::scratchFolder());
    qputenv("PGPASSFILE", QFile::encodeName(dir.filePath(QStringLiteral("pgpass"))));
}

// Whether the file's contents hold an entry of exactly these values.
bool holdsEntry(const QByteArray &contents, const QStringList &v)
{
    for (QByteArray line : contents.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = TPgPassFile::SplitLine(text);
        if (f.size() == 5 && f.at(0) == TPgPassFile::NormalHost(v[0]) && f.at(1) == TPgPassFile::NormalPort(v[1])
            && f.at(2) == v[2] && f.at(3) == v[3] && f.at(4) == v[4])
            return true;
    }
    return false;
}

bool hasLineBreak(const QStringList &values)
{
    for (const QString &v : values)
        if (v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')))
            return true;
    return false;
}

} // namespace

// Input: five parts (host, port, database, user, password; UTF-8, each ended
// by a 0xFF byte), then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    QStringList v;
    for (int i = 0; i < 5; ++i)
        v << in.part();
    size_t used = 0;
    for (int parts = 0; parts < 5 && used < size; ++used)
        if (data[used] == 0xFF)
            ++parts;
    const QByteArray file(reinterpret_cast<const char *>(data) + used, qsizetype(size - used));
    useScratchFile();

    TPgPassFile f;
    f.LoadFrom(file);
    kxfuzz::check(f.Contents() == file, "pgpass: the file does not read back to its bytes",
                  QString::fromLatin1(file.toPercentEncoding()), QString::fromLatin1(f.Contents().toPercentEncoding()));

    TPgPassFile probe;
    probe.LoadFrom(file);
    const bool hadOwn = probe.Remove(v[0], v[1], v[2], v[3]);

    try {
        f.Store(v[0], v[1], v[2], v[3], v[4]);
    } catch (const Exception &) {
        kxfuzz::check(hasLineBreak(v), "pgpass: a store was refused", v.join(QLatin1Char('|')));
        kxfuzz::check(f.Contents() == file, "pgpass: a refused store changed the file");
        return 0;
    }
    kxfuzz::check(!hasLineBreak(v), "pgpass: a line break was stored", v.join(QLatin1Char('|')));

    TPgPassFile g;
    g.LoadFrom(f.Contents());
    const bool found = holdsEntry(g.Contents(), v);
    kxfuzz::check(found, "pgpass: the stored password is not in the file", v.join(QLatin1Char('|')),
                  QString::fromUtf8(f.Contents()));
    if (!hadOwn) {
        g.Remove(v[0], v[1], v[2], v[3]);
        kxfuzz::check(g.Contents() == file, "pgpass: store and remove changed other lines",
                      QString::fromLatin1(file.toPercentEncoding()),
                      QString::fromLatin1(g.Contents().toPercentEncoding()));
    }
    return 0;
}

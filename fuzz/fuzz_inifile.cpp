// The ini reader on any file, in each encoding. Property: a file written back
// from what was read reads back to the same sections, keys and values.
#include "core/kxinifile.h"
#include "fuzzinput.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

struct Contents
{
    QStringList sections;
    QList<QStringList> keys;
    QList<QStringList> values;
    bool operator==(const Contents &) const = default;
};

Contents contents(const TkxIniFile &ini)
{
    Contents c;
    c.sections = ini.ReadSections();
    for (const QString &s : c.sections) {
        c.keys << ini.ReadSection(s);
        QStringList v;
        for (const QString &k : c.keys.last())
            v << ini.ReadString(s, k);
        c.values << v;
    }
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(kxfuzz::scratchFolder());
    const QString file = dir.filePath(QStringLiteral("fuzz.ini"));
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    static const TkxEncodingKind kinds[] = {TkxEncodingKind::Utf8, TkxEncodingKind::Utf16LE,
                                            TkxEncodingKind::Utf16BE, TkxEncodingKind::Ansi};
    const TkxEncodingKind kind = kinds[mode % 4];
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data) + 1, qint64(size > 0 ? size - 1 : 0));
    }
    TkxIniFile ini(file, TkxEncoding(kind));
    const Contents read = contents(ini);
    for (const QString &s : read.sections)
        (void)ini.ReadInteger(s, QStringLiteral("x"), 0);
    // The system code page may lack characters: only the Unicode encodings
    // must carry everything back.
    if (kind == TkxEncodingKind::Ansi)
        return 0;
    ini.UpdateFile();
    const TkxIniFile again(file, TkxEncoding(kind));
    const Contents reread = contents(again);
    if (!(reread == read))
        kxfuzz::fail("ini file does not read back what was written", read.sections.join(QLatin1Char('|')),
                     reread.sections.join(QLatin1Char('|')));
    return 0;
}

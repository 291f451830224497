// The ini reader on any file, in each encoding. Property: what is read and
// written back reads back to the same file (no section, key or value is lost
// or changed on the way).
#include "core/kxinifile.h"
#include "fuzzinput.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray bytesOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    (void)ini.ReadInteger(QStringLiteral("x"), QStringLiteral("x"), 0);
    // The system code page may lack characters: only the Unicode encodings
    // must carry everything back.
    if (kind == TkxEncodingKind::Ansi)
        return 0;
    ini.UpdateFile();
    const QByteArray written = bytesOf(file);
    TkxIniFile(file, TkxEncoding(kind)).UpdateFile();
    const QByteArray rewritten = bytesOf(file);
    if (rewritten != written)
        kxfuzz::fail("ini file does not read back what was written", QString::fromLatin1(written.toHex()),
                     QString::fromLatin1(rewritten.toHex()));
    return 0;
}

// The settings file reader on any file, and the writer on any names and
// values. Properties: what the store writes, the next start reads without
// setting the file aside, and reads back the same keys and values.
#include "fuzzinput.h"
#include "platform/registry/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

int problems = 0;

void snapshot(const TkxSettingsStore &s, const QString &path, QStringList &out, int depth = 0)
{
    if (depth > TkxSettingsStore::MaxKeyDepth)
        kxfuzz::fail("key deeper than the limit", path);
    for (const QString &v : s.valueNames(path)) {
        const auto value = s.value(path, v);
        if (!value)
            kxfuzz::fail("listed value cannot be read", path, v);
        out << path + QLatin1Char('|') + v + QLatin1Char('|') + QString::number(int(value->type))
                   + QLatin1Char('|') + value->text + QLatin1Char('|') + QString::number(value->dword)
                   + QLatin1Char('|') + QString::fromLatin1(value->binary.toHex());
    }
    for (const QString &k : s.keyNames(path)) {
        const QString child = path + QLatin1Char('\\') + k;
        out << child;
        snapshot(s, child, out, depth + 1);
    }
}

// Builds keys and values from the input: each part is a key path or a value
// name, its first character choosing what it becomes.
void build(TkxSettingsStore &s, kxfuzz::Input &in)
{
    QString key;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        const QString text = in.part(op & 0x80);
        switch (op % 4) {
        case 0:
            if (s.createKey(text))
                key = text;
            break;
        case 1: {
            TkxRegValue v;
            v.name = text;
            v.type = TRegDataType::rdString;
            v.text = text;
            s.setValue(key, v);
            break;
        }
        case 2: {
            TkxRegValue v;
            v.name = text;
            v.type = TRegDataType::rdBinary;
            v.binary = text.toUtf8();
            s.setValue(key, v);
            break;
        }
        default:
            s.deleteKey(text);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(kxfuzz::scratchFolder());
    static bool once = [] {
        TkxSettingsStore::setProblemHandler([](const QString &) { ++problems; });
        return true;
    }();
    (void)once;
    const QString file = dir.filePath(QStringLiteral("fuzz.kxreg"));
    QFile::remove(file);
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    if (mode & 1) {
        // Any bytes as a settings file.
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                return 0;
            f.write(reinterpret_cast<const char *>(data) + 1, qint64(size - 1));
        }
        TkxSettingsStore store(file);
        QStringList seen;
        snapshot(store, QString(), seen);
    } else {
        // Keys and values made from the input, written and read again.
        problems = 0;
        QStringList written;
        {
            TkxSettingsStore store(file);
            build(store, in);
            snapshot(store, QString(), written);
            try {
                store.Flush();
            } catch (const Exception &e) {
                kxfuzz::fail("flush failed", e.message());
            }
        }
        TkxSettingsStore again(file);
        QStringList read;
        snapshot(again, QString(), read);
        if (problems != 0)
            kxfuzz::fail("the file just written was set aside");
        if (read != written)
            kxfuzz::fail("the file reads back other keys or values", written.join(QLatin1Char('\n')),
                         read.join(QLatin1Char('\n')));
    }
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("fuzz.kxreg.damaged-*")});
    for (const QString &a : aside)
        QFile::remove(dir.filePath(a));
    return 0;
}

/*
 * Reads and writes single typed values, opening the key for each access and closing it again
 * afterwards. The type of the setting picks a get or put overload, which maps it to a registry
 * type. Reads go through fromKey, which opens the key read-only and gives the fallback when the
 * key is missing.
 */
#include "platform/registry/setting.h"

#include "platform/registry/registry.h"

namespace setting_cpp {

int get(const TRegistry &reg, const QString &name, int fallback)
{
    return ReadOrFallback(reg, name, [&] { return reg.ReadInteger(name); }, fallback);
}

bool get(const TRegistry &reg, const QString &name, bool fallback)
{
    return ReadOrFallback(reg, name, [&] { return reg.ReadBool(name); }, fallback);
}

QString get(const TRegistry &reg, const QString &name, const QString &fallback)
{
    // An empty fallback brings a missing value, one of another type and a stored empty text to the
    // same result, which the next line turns into the default.
    const QString s = ReadOrFallback(reg, name, [&] { return reg.ReadString(name); }, QString());
    return s.isEmpty() ? fallback : s;
}

QStringList get(const TRegistry &reg, const QString &name, const QStringList &fallback)
{
    // Tested apart from the text, because an empty list is stored as empty text and must read back
    // as an empty list, not as the default.
    if (!reg.ValueExists(name))
        return fallback;
    QStringList lines;
    // "a\r\nb\r\n" splits into "a\r", "b\r" and an empty rest; the loop removes the carriage
    // returns.
    for (QString line : get(reg, name, QString()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines << line;
    }
    // Drops only the rest after the last line end, so an empty last line that was stored survives.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray get(const TRegistry &reg, const QString &name, const QByteArray &fallback)
{
    // A missing value reports rdUnknown and takes the fallback too, while stored binary data of no
    // bytes is returned as it is.
    if (reg.GetDataType(name) != TRegDataType::rdBinary)
        return fallback;
    return reg.ReadBinaryData(name);
}

void put(TRegistry &reg, const QString &name, int value)
{
    reg.WriteInteger(name, value);
}

void put(TRegistry &reg, const QString &name, bool value)
{
    reg.WriteBool(name, value);
}

void put(TRegistry &reg, const QString &name, const QString &value)
{
    reg.WriteString(name, value);
}

void put(TRegistry &reg, const QString &name, const QStringList &lines)
{
    QString text;
    // Each line must be free of line feeds, or it reads back as several lines.
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    reg.WriteString(name, text);
}

void put(TRegistry &reg, const QString &name, const QByteArray &value)
{
    reg.WriteBinaryData(name, value);
}

// What `read` gives from the key opened for reading, or `fallback` when the
// key is not there.
template <typename R, typename F>
R fromKey(const QString &key, R fallback, F read)
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key))
        return fallback;
    const TRegistryKeyCloser closer{reg};
    return read(reg);
}

} // namespace setting_cpp

template <typename T>
T TkxSetting<T>::Read() const
{
    return setting_cpp::fromKey(Key, Default, [this](TRegistry &reg) { return setting_cpp::get(reg, Name, Default); });
}

template <typename T>
bool TkxSetting<T>::Write(const T &value) const
{
    TRegistry reg;
    if (!reg.OpenKey(Key, true))
        return false;
    const TRegistryKeyCloser closer{reg};
    // An error while storing passes to the caller as ERegistryException. True means that the store
    // holds the value; the file is written later, after the key closes.
    setting_cpp::put(reg, Name, value);
    return true;
}

bool TkxSettingPlace::Exists() const
{
    return setting_cpp::fromKey(Key, false, [this](TRegistry &reg) { return reg.ValueExists(Name); });
}

// The template bodies are visible only here, so a further type needs its get and put overloads, a
// line here and its extern line in the header.
template struct TkxSetting<int>;
template struct TkxSetting<bool>;
template struct TkxSetting<QString>;
template struct TkxSetting<QStringList>;
template struct TkxSetting<QByteArray>;

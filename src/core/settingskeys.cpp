#include "core/settingskeys.h"

#include "core/kxregistry.h"
#include "platform/registry/settingsstore.h"

namespace settingskeys_cpp {

int get(const TkxRegistry &reg, const QString &name, int fallback)
{
    return reg.GetInteger(name, fallback);
}

bool get(const TkxRegistry &reg, const QString &name, bool fallback)
{
    return reg.GetBool(name, fallback);
}

QString get(const TkxRegistry &reg, const QString &name, const QString &fallback)
{
    return reg.GetString(name, fallback);
}

QStringList get(const TkxRegistry &reg, const QString &name, const QStringList &fallback)
{
    if (!reg.ValueExists(name))
        return fallback;
    QStringList lines;
    for (QString line : reg.GetString(name, QString()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines << line;
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray get(const TkxRegistry &reg, const QString &name, const QByteArray &fallback)
{
    if (reg.GetDataType(name) != TRegDataType::rdBinary)
        return fallback;
    return reg.ReadBinaryData(name);
}

void put(TkxRegistry &reg, const QString &name, int value)
{
    reg.WriteInteger(name, value);
}

void put(TkxRegistry &reg, const QString &name, bool value)
{
    reg.WriteBool(name, value);
}

void put(TkxRegistry &reg, const QString &name, const QString &value)
{
    reg.WriteString(name, value);
}

void put(TkxRegistry &reg, const QString &name, const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    reg.WriteString(name, text);
}

void put(TkxRegistry &reg, const QString &name, const QByteArray &value)
{
    reg.WriteBinaryData(name, value);
}

// What `read` gives from the key opened for reading, or `fallback` when the
// key is not there.
template <typename R, typename F>
R fromKey(const QString &key, R fallback, F read)
{
    TkxRegistry reg;
    if (!reg.OpenKeyReadOnly(key))
        return fallback;
    const TkxKeyCloser closer{reg};
    return read(reg);
}

} // namespace settingskeys_cpp

template <typename T>
T TkxSetting<T>::Read() const
{
    return settingskeys_cpp::fromKey(Key, Default,
                                     [this](TkxRegistry &reg) { return settingskeys_cpp::get(reg, Name, Default); });
}

template <typename T>
bool TkxSetting<T>::Write(const T &value) const
{
    TkxRegistry reg;
    if (!reg.OpenKey(Key, true))
        return false;
    const TkxKeyCloser closer{reg};
    settingskeys_cpp::put(reg, Name, value);
    return true;
}

template <typename T>
bool TkxSetting<T>::Exists() const
{
    return settingskeys_cpp::fromKey(Key, false, [this](TkxRegistry &reg) { return reg.ValueExists(Name); });
}

template struct TkxSetting<int>;
template struct TkxSetting<bool>;
template struct TkxSetting<QString>;
template struct TkxSetting<QStringList>;
template struct TkxSetting<QByteArray>;

struct TkxSettingsWriting::Bracket
{
    TkxStoreUpdate update{TkxSettingsStore::userStore()};
};

TkxSettingsWriting::TkxSettingsWriting() : m_bracket(std::make_unique<Bracket>()) {}

TkxSettingsWriting::~TkxSettingsWriting() = default;

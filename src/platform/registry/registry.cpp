/*
 * Works on one open key at a time, remembered as a store and a backslash path; the store looks
 * that path up anew for each read or write. Typed reads go through readTyped, which checks that
 * the value exists and has the right type. Typed writers fill a TkxRegValue and hand it to write,
 * which checks that the key is open for writing. Doubles, currencies and date-times travel as
 * eight bytes of binary data. Writes and deletions only set m_changed; closing the open key then
 * asks the store to save.
 */
#include "registry.h"

#include <cstring>
#include <utility>

namespace registry_cpp {

QString join(const QStringList &segs)
{
    return segs.join(QLatin1Char('\\'));
}

// A value of a name and a type, its data still to be set.
TkxRegValue namedValue(const QString &name, TRegDataType type)
{
    TkxRegValue v;
    v.name = name;
    v.type = type;
    return v;
}

// A double as its eight bytes, and back.
QByteArray eightBytes(double value)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &value, 8);  // little-endian hosts only, as the file format
    return b;
}

// A double (or a currency's 64-bit integer) from its eight bytes.
template <class T>
T fromEightBytes(const QByteArray &b, const QString &name)
{
    static_assert(sizeof(T) == 8);
    // Checked before the copy, which would read past the end of a shorter value. A binary value of
    // 4 bytes raises the same error as a value of another type.
    if (b.size() != 8)
        throw ERegistryException(QStringLiteral("'%1' のデータ型が不正です").arg(name));
    T value = 0;
    std::memcpy(&value, b.constData(), 8);
    return value;
}

} // namespace registry_cpp

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
    CloseKey();
}

std::shared_ptr<TkxSettingsStore> TRegistry::Store()
{
    // An open key stays with the store it was opened on. A changed settings path is therefore
    // noticed only when no key is open.
    if (m_open && m_store)
        return m_store;
    return TkxSettingsStore::userStore();
}

QString TRegistry::resolve(const QString &key) const
{
    // With "A\B" open, "C" gives "A\B\C" and "\C" gives "C". An empty key gives the open key
    // itself, or the root when none is open.
    QStringList segs;
    if (!key.startsWith(QLatin1Char('\\')) && m_open)
        segs = TkxSettingsStore::splitPath(m_path);
    segs += TkxSettingsStore::splitPath(key);
    return registry_cpp::join(segs);
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    auto store = Store();
    if (!store)
        return false;
    // Resolved against the key open so far, and before any member changes, so that a failure below
    // leaves that key open.
    const QString path = resolve(key);
    if (!store->keyExists(path)) {
        if (!canCreate || !store->createKey(path))
            return false;
    }
    const auto previous = m_store;
    m_open = false;
    if (previous && previous != store && std::exchange(m_changed, false))
        previous->flushIfIdle();
    m_store = store;
    m_path = path;
    m_open = true;
    // Each successful open starts out writable; OpenKeyReadOnly sets the flag again afterwards.
    m_readOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    if (!OpenKey(key, false))
        return false;
    m_readOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    if (!m_open)
        return;
    // The members are cleared before the store is asked to write, and a second close, such as the
    // destructor's, returns above without effect.
    m_open = false;
    m_readOnly = false;
    m_path.clear();
    auto store = std::move(m_store);
    m_store.reset();
    // A read asks for no write.
    if (store && std::exchange(m_changed, false))
        store->flushIfIdle();
}

bool TRegistry::DeleteKey(const QString &key)
{
    auto store = Store();
    // A key opened read-only blocks every deletion, also one given by a path from the root.
    if (!store || (m_open && m_readOnly))
        return false;
    const QString path = resolve(key);
    // The root itself cannot be deleted. Deleting the open key leaves its path open: reads then
    // find no value and writes raise until the key is created again.
    if (TkxSettingsStore::splitPath(path).isEmpty() || !store->deleteKey(path))
        return false;
    m_changed = true;
    return true;
}

bool TRegistry::ValueExists(const QString &name) const
{
    return m_open && m_store->value(m_path, name).has_value();
}

QStringList TRegistry::GetKeyNames() const
{
    return m_open ? m_store->keyNames(m_path) : QStringList();
}

QStringList TRegistry::GetValueNames() const
{
    return m_open ? m_store->valueNames(m_path) : QStringList();
}

bool TRegistry::HasSubKeys() const
{
    return !GetKeyNames().isEmpty();
}

TRegDataType TRegistry::GetDataType(const QString &name) const
{
    // rdUnknown is the answer for a missing value as well as for one stored with that type.
    if (!m_open)
        return TRegDataType::rdUnknown;
    const auto v = m_store->value(m_path, name);
    return v ? v->type : TRegDataType::rdUnknown;
}

TkxRegValue TRegistry::readTyped(const QString &name, TRegDataType type) const
{
    const auto v = m_open ? m_store->value(m_path, name) : std::nullopt;
    if (!v)
        throw ERegistryException(QStringLiteral("'%1' の値を読み込めません").arg(name));
    // An expandable string passes as a string, and its text is returned as stored, with nothing
    // expanded. No other type stands in for another.
    const bool ok = v->type == type
                    || (type == TRegDataType::rdString && v->type == TRegDataType::rdExpandString);
    if (!ok)
        throw ERegistryException(QStringLiteral("'%1' のデータ型が不正です").arg(name));
    return *v;
}

QString TRegistry::ReadString(const QString &name) const
{
    // Only a missing value is let through as empty text; one of another type still raises in
    // readTyped.
    if (!ValueExists(name))
        return {};
    return readTyped(name, TRegDataType::rdString).text;
}

int TRegistry::ReadInteger(const QString &name) const
{
    // The stored number is unsigned: 4294967295 comes back as -1, which WriteInteger had stored
    // that way.
    return int(readTyped(name, TRegDataType::rdInteger).dword);
}

bool TRegistry::ReadBool(const QString &name) const
{
    return ReadInteger(name) != 0;
}

double TRegistry::readDouble(const QString &name) const
{
    return registry_cpp::fromEightBytes<double>(readTyped(name, TRegDataType::rdBinary).binary, name);
}

double TRegistry::ReadFloat(const QString &name) const
{
    return readDouble(name);
}

TCurrency TRegistry::ReadCurrency(const QString &name) const
{
    // The eight bytes are an integer here, not a double: 12.5 is stored as 125000. The type check
    // cannot tell the two apart, since both are binary data of the same size.
    return registry_cpp::fromEightBytes<TCurrency>(readTyped(name, TRegDataType::rdBinary).binary, name);
}

TDateTime TRegistry::ReadDateTime(const QString &name) const
{
    return readDouble(name);
}

TDateTime TRegistry::ReadDate(const QString &name) const
{
    // Returns the stored number whole; no time part is cut off, nor a date part in ReadTime.
    return readDouble(name);
}

TDateTime TRegistry::ReadTime(const QString &name) const
{
    return readDouble(name);
}

QByteArray TRegistry::ReadBinaryData(const QString &name) const
{
    return readTyped(name, TRegDataType::rdBinary).binary;
}

void TRegistry::write(const TkxRegValue &v)
{
    if (!m_open || m_readOnly)
        throw ERegistryException(QStringLiteral("'%1' の値を書き込めません").arg(v.name));
    // Fails when the key has been deleted since it was opened.
    if (!m_store->setValue(m_path, v))
        throw ERegistryException(QStringLiteral("'%1' の値を書き込めません").arg(v.name));
    // Set even when the stored value was already the same; the store then has no change to write
    // and ignores the request.
    m_changed = true;
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    TkxRegValue v = registry_cpp::namedValue(name, TRegDataType::rdString);
    v.text = value;
    write(v);
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    TkxRegValue v = registry_cpp::namedValue(name, TRegDataType::rdInteger);
    v.dword = quint32(value);
    write(v);
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    WriteBinaryData(name, registry_cpp::eightBytes(value));
}

void TRegistry::WriteDateTime(const QString &name, TDateTime value)
{
    WriteFloat(name, value);
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    TkxRegValue v = registry_cpp::namedValue(name, TRegDataType::rdBinary);
    v.binary = value;
    write(v);
}

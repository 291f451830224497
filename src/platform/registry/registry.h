// The registry class of this platform: keys of the per-user settings store,
// opened one at a time, with typed reads that raise on a value of another type
// and writes that land in the store.
#pragma once

#include "platform/rtl/datetime.h"
#include "settingsstore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// Currency: 64-bit fixed point with four decimals (value × 10000), stored as
// its eight bytes.
using TCurrency = qint64;

class TRegistry
{
public:
    // On the store of the current user's file, looked up when a key is opened
    // (so a changed KX_SETTINGS_FILE takes effect).
    TRegistry();
    virtual ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    // A key beginning with "\" is taken from the root, any other from the open
    // key. On success the key becomes the open key; on failure the open key
    // stays as it was.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    // Closes the open key; when values or keys were written or deleted through
    // this registry, asks the store to write its pending changes (unless a
    // BeginUpdate bracket of the store is open). A key that OpenKey only made
    // goes with the next write. Never raises, never waits for the disk.
    void CloseKey();
    bool HasOpenKey() const { return m_open; }

    bool DeleteKey(const QString &key);  // with all its subkeys
    bool ValueExists(const QString &name) const;
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;
    bool HasSubKeys() const;
    TRegDataType GetDataType(const QString &name) const;

    // A missing value gives "" from ReadString and raises ERegistryException
    // from the other reads, as does a value of another type; the binary reads
    // (float, currency, date-time) need exactly 8 bytes.
    QString ReadString(const QString &name) const;
    int ReadInteger(const QString &name) const;
    bool ReadBool(const QString &name) const;
    double ReadFloat(const QString &name) const;
    TCurrency ReadCurrency(const QString &name) const;
    TDateTime ReadDateTime(const QString &name) const;
    // A date or a time alone: the same eight bytes as a date-time.
    TDateTime ReadDate(const QString &name) const;
    TDateTime ReadTime(const QString &name) const;
    QByteArray ReadBinaryData(const QString &name) const;

    // Raise ERegistryException when no key is open or it was opened read-only.
    void WriteString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, int value);
    void WriteBool(const QString &name, bool value);
    void WriteFloat(const QString &name, double value);
    void WriteDateTime(const QString &name, TDateTime value);
    void WriteBinaryData(const QString &name, const QByteArray &value);

    // The store this registry works on.
    std::shared_ptr<TkxSettingsStore> Store();

private:
    QString resolve(const QString &key) const;
    TkxRegValue readTyped(const QString &name, TRegDataType type) const;
    double readDouble(const QString &name) const;
    void write(const TkxRegValue &v);

    std::shared_ptr<TkxSettingsStore> m_store;  // the store of the open key
    QString m_path;
    bool m_open = false;
    bool m_readOnly = false;
    bool m_changed = false;  // written through since the store was last asked to write
};

// Closes whatever key is open on reg when it goes out of scope, also when a
// reader or writer raises.
struct TRegistryKeyCloser
{
    TRegistry &reg;
    ~TRegistryKeyCloser() { reg.CloseKey(); }
};

// What read gives of the open key's value name, or fallback when the value is
// missing or unreadable (of another type). A missing value costs no
// exception: most reads at start find nothing (a first start reads an empty
// file), and a throw per value cost more than the rest of the settings read.
template <typename T, typename F>
T ReadOrFallback(const TRegistry &reg, const QString &name, F read, T fallback)
{
    if (!reg.ValueExists(name))
        return fallback;
    try {
        return read();
    } catch (...) {
        return fallback;
    }
}

// The settings reader of the program: the platform registry with typed getters
// that never fail and fall back to the caller's default.
#pragma once

#include "core/settingskeys.h"
#include "platform/registry/registry.h"

// Root of every key of the program's settings (the key paths are in settingskeys.h).
inline const QString RegistryRoot = kxkeys::Root();

class TkxRegistry : public TRegistry
{
public:
    using TRegistry::TRegistry;

    // Each returns the value of the open key, or Default when it is missing, of
    // another type or unreadable. GetString also returns Default for an empty
    // stored text, so an empty text never overrides a non-empty default.
    bool GetBool(const QString &name, bool Default) const;
    int GetInteger(const QString &name, int Default) const;
    QString GetString(const QString &name, const QString &Default) const;
    double GetFloat(const QString &name, double Default) const;
    TCurrency GetCurrency(const QString &name, TCurrency Default) const;
    TDateTime GetDate(const QString &name, TDateTime Default) const;
    TDateTime GetTime(const QString &name, TDateTime Default) const;
    TDateTime GetDateTime(const QString &name, TDateTime Default) const;
};

// The settings code's reader: ReadSettings,
// WriteSettings and the workspace list. It has one open key, so a nested use
// would redirect an outer caller's writes: windows use a TkxRegistry of their own.
extern TkxRegistry AppRegistry;

// The settings code's name for the platform's key closer.
using TkxKeyCloser = TRegistryKeyCloser;

// Writes the store once for a whole pass of reads and writes instead of at
// every CloseKey.
struct TkxStoreUpdate
{
    std::shared_ptr<TkxSettingsStore> store;
    // flush false: what the bracket changed goes with the next flush.
    explicit TkxStoreUpdate(std::shared_ptr<TkxSettingsStore> s, bool flush = true)
        : store(std::move(s)), flush(flush)
    {
        if (store)
            store->beginUpdate();
    }
    ~TkxStoreUpdate()
    {
        if (store)
            store->endUpdate(flush);
    }
    bool flush = true;
    TkxStoreUpdate(const TkxStoreUpdate &) = delete;
    TkxStoreUpdate &operator=(const TkxStoreUpdate &) = delete;
};

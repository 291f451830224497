#include "kxregistry.h"

TkxRegistry AppRegistry;

namespace kxregistry_cpp {

template <typename T, typename F>
T guarded(F read, T Default)
{
    try {
        return read();
    } catch (...) {
        return Default;
    }
}

} // namespace kxregistry_cpp

bool TkxRegistry::GetBool(const QString &name, bool Default) const
{
    return kxregistry_cpp::guarded([&] { return ReadBool(name); }, Default);
}

int TkxRegistry::GetInteger(const QString &name, int Default) const
{
    return kxregistry_cpp::guarded([&] { return ReadInteger(name); }, Default);
}

QString TkxRegistry::GetString(const QString &name, const QString &Default) const
{
    const QString s = kxregistry_cpp::guarded([&] { return ReadString(name); }, QString());
    return s.isEmpty() ? Default : s;
}

double TkxRegistry::GetFloat(const QString &name, double Default) const
{
    return kxregistry_cpp::guarded([&] { return ReadFloat(name); }, Default);
}

TCurrency TkxRegistry::GetCurrency(const QString &name, TCurrency Default) const
{
    return kxregistry_cpp::guarded([&] { return ReadCurrency(name); }, Default);
}

TDateTime TkxRegistry::GetDate(const QString &name, TDateTime Default) const
{
    return kxregistry_cpp::guarded([&] { return ReadDate(name); }, Default);
}

TDateTime TkxRegistry::GetTime(const QString &name, TDateTime Default) const
{
    return kxregistry_cpp::guarded([&] { return ReadTime(name); }, Default);
}

TDateTime TkxRegistry::GetDateTime(const QString &name, TDateTime Default) const
{
    return kxregistry_cpp::guarded([&] { return ReadDateTime(name); }, Default);
}

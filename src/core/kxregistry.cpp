#include "kxregistry.h"

TkxRegistry AppRegistry;

namespace kxregistry_cpp {

// A missing value gives the default without an exception: most reads at start
// find nothing (a first start reads an empty file), and a throw per value cost
// more than the rest of the settings read.
template <typename T, typename F>
T guarded(const TkxRegistry &reg, const QString &name, F read, T Default)
{
    if (!reg.ValueExists(name))
        return Default;
    try {
        return read();
    } catch (...) {
        return Default;
    }
}

} // namespace kxregistry_cpp

bool TkxRegistry::GetBool(const QString &name, bool Default) const
{
    return kxregistry_cpp::guarded(*this, name, [&] { return ReadBool(name); }, Default);
}

int TkxRegistry::GetInteger(const QString &name, int Default) const
{
    return kxregistry_cpp::guarded(*this, name, [&] { return ReadInteger(name); }, Default);
}

QString TkxRegistry::GetString(const QString &name, const QString &Default) const
{
    const QString s = kxregistry_cpp::guarded(*this, name, [&] { return ReadString(name); }, QString());
    return s.isEmpty() ? Default : s;
}

TDateTime TkxRegistry::GetDateTime(const QString &name, TDateTime Default) const
{
    return kxregistry_cpp::guarded(*this, name, [&] { return ReadDateTime(name); }, Default);
}

/*
 * Gives the typed getters one shape: the platform's read for the type is wrapped in a lambda and
 * handed to ReadOrFallback together with the value to return when the read yields nothing usable.
 */
#include "kxregistry.h"

TkxRegistry AppRegistry;

bool TkxRegistry::GetBool(const QString &name, bool Default) const
{
    return ReadOrFallback(*this, name, [&] { return ReadBool(name); }, Default);
}

int TkxRegistry::GetInteger(const QString &name, int Default) const
{
    return ReadOrFallback(*this, name, [&] { return ReadInteger(name); }, Default);
}

QString TkxRegistry::GetString(const QString &name, const QString &Default) const
{
    // The fallback is an empty string rather than Default, so a missing value and a stored empty
    // text meet in the same test below; with Default "Arial" both give "Arial".
    const QString s = ReadOrFallback(*this, name, [&] { return ReadString(name); }, QString());
    return s.isEmpty() ? Default : s;
}

double TkxRegistry::GetFloat(const QString &name, double Default) const
{
    return ReadOrFallback(*this, name, [&] { return ReadFloat(name); }, Default);
}

TCurrency TkxRegistry::GetCurrency(const QString &name, TCurrency Default) const
{
    return ReadOrFallback(*this, name, [&] { return ReadCurrency(name); }, Default);
}

TDateTime TkxRegistry::GetDate(const QString &name, TDateTime Default) const
{
    return ReadOrFallback(*this, name, [&] { return ReadDate(name); }, Default);
}

TDateTime TkxRegistry::GetTime(const QString &name, TDateTime Default) const
{
    return ReadOrFallback(*this, name, [&] { return ReadTime(name); }, Default);
}

TDateTime TkxRegistry::GetDateTime(const QString &name, TDateTime Default) const
{
    return ReadOrFallback(*this, name, [&] { return ReadDateTime(name); }, Default);
}

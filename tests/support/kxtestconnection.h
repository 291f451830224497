#pragma once

// Opened connections of the test cluster (its superuser, or the ordinary
// login role). Header only: the support library sits below the data layer,
// the tests that use this link it.

#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"

#include <memory>

namespace kxtest {

inline std::unique_ptr<TkxConnection> openConnectionAs(const QString &user, const QString &password)
{
    const DbParams p = dbParams();
    auto c = std::make_unique<TkxConnection>();
    c->Params().setValue(QStringLiteral("Server"), p.host);
    c->Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    c->Params().setValue(QStringLiteral("Database"), p.database);
    c->Params().setValue(QStringLiteral("User_Name"), user);
    c->Params().setValue(QStringLiteral("Password"), password);
    c->Open();
    return c;
}

inline std::unique_ptr<TkxConnection> openSuperConnection()
{
    const DbParams p = dbParams();
    return openConnectionAs(p.superUser, p.superPassword);
}

inline std::unique_ptr<TkxConnection> openUserConnection()
{
    const DbParams p = dbParams();
    return openConnectionAs(p.user, p.password);
}

} // namespace kxtest

#pragma once

// A connection of the test cluster's superuser, opened. Header only: the
// support library sits below the data layer, the tests that use this link it.

#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"

#include <memory>

namespace kxtest {

inline std::unique_ptr<TkxConnection> openSuperConnection()
{
    const DbParams p = dbParams();
    auto c = std::make_unique<TkxConnection>();
    c->Params().setValue(QStringLiteral("Server"), p.host);
    c->Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    c->Params().setValue(QStringLiteral("Database"), p.database);
    c->Params().setValue(QStringLiteral("User_Name"), p.superUser);
    c->Params().setValue(QStringLiteral("Password"), p.superPassword);
    c->Open();
    return c;
}

} // namespace kxtest

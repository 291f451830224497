#pragma once

// Opened connections of the test cluster (its superuser, or the ordinary
// login role). Header only: the support library sits below the data layer,
// the tests that use this link it.

#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"

#include <memory>

namespace kxtest {

// Points `c` at the test cluster with the given login; at `port` instead of
// the cluster's own where given (a relay's, or a listener that never answers).
inline void setLogon(TkxConnection &c, const QString &user, const QString &password, int port = 0)
{
    const DbParams p = dbParams();
    c.Params().setValue(QStringLiteral("Server"), p.host);
    c.Params().setValue(QStringLiteral("Port"), QString::number(port ? port : p.port));
    c.Params().setValue(QStringLiteral("Database"), p.database);
    c.Params().setValue(QStringLiteral("User_Name"), user);
    c.Params().setValue(QStringLiteral("Password"), password);
}

inline std::unique_ptr<TkxConnection> openConnectionAs(const QString &user, const QString &password, int port = 0)
{
    auto c = std::make_unique<TkxConnection>();
    setLogon(*c, user, password, port);
    c->Open();
    return c;
}

inline std::unique_ptr<TkxConnection> openSuperConnection(int port = 0)
{
    const DbParams p = dbParams();
    return openConnectionAs(p.superUser, p.superPassword, port);
}

// Opens `c` on the test cluster as its superuser.
inline void openAsSuper(TkxConnection &c)
{
    const DbParams p = dbParams();
    setLogon(c, p.superUser, p.superPassword);
    c.Open();
}

// The server process of `c`'s session, as the server tells it. Read it while
// the session is free: before it waits on a lock, runs a long statement or is
// held at a gate.
inline int backendPid(TkxConnection &c)
{
    return c.ExecSQLScalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
}

inline std::unique_ptr<TkxConnection> openUserConnection()
{
    const DbParams p = dbParams();
    return openConnectionAs(p.user, p.password);
}

} // namespace kxtest

// The value a statement reads on a connection window's own session, for the
// tests that check the server's state through the window. Header only: the
// tests that use it link the window layers.
#pragma once

#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "platform/db/kxquery.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kxtest {

// The first column of the first row (empty without rows).
inline QString scalar(IKxConnectionWindow *window, const QString &sql)
{
    std::unique_ptr<TkxQuery> query = window->Session().OpenSQL(sql);
    const QString value = query->Eof() ? QString() : query->Fields(0).AsString();
    query->Close();
    return value;
}

// The same with the statement's parameters.
inline QString scalar(IKxConnectionWindow *window, const QString &sql, const QStringList &params)
{
    std::unique_ptr<TkxQuery> query = window->Session().OpenSQL(sql, params);
    const QString value = query->Eof() ? QString() : query->Fields(0).AsString();
    query->Close();
    return value;
}

} // namespace kxtest

// Two more ways of TkxConnection::sendAsync: the same rules of the session's
// queue, the callback from the event loop, Cancel(context) ending it early.
#pragma once

#include "platform/db/kxconnection.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

// sendAsync of exactly one statement, also without values (as ExecSQLScalar:
// a text holding a second statement is refused by the server).
void KxSendOneAsync(TkxConnection &connection, const QString &sql, const QVariantList &values, QObject *context,
                    std::function<void(const TkxAsyncResult &)> callback);

// DescribeColumns without a local wait: the callback gets the result's
// column names in `columns` (the statement is parsed, never run), or the
// server's refusal in `error`.
void KxDescribeAsync(TkxConnection &connection, const QString &sql, QObject *context,
                     std::function<void(const TkxAsyncResult &)> callback);

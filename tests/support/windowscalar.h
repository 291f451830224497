// The values a statement reads on a connection window's own session, for the
// tests that check the server's state through the window. Header only: the
// tests that use it link the session's layers.
#pragma once

#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/sessionsql.h"
#include "support/windowwait.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

namespace kxtest {

// The first column of the first row (empty without rows).
inline QString scalar(TkxSession &session, const QString &sql)
{
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(session, sql);
    const QString value = query->Eof() ? QString() : query->Fields(0).AsString();
    query->Close();
    return value;
}

// The same with the statement's parameters.
inline QString scalar(TkxSession &session, const QString &sql, const QStringList &params)
{
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(session, sql, params);
    const QString value = query->Eof() ? QString() : query->Fields(0).AsString();
    query->Close();
    return value;
}

// ... on a connection window's session.
inline QString scalar(IKxConnectionWindow *window, const QString &sql)
{
    return scalar(window->Session(), sql);
}

inline QString scalar(IKxConnectionWindow *window, const QString &sql, const QStringList &params)
{
    return scalar(window->Session(), sql, params);
}

// The first column of the first row as a whole number (an OID, a count); -1
// without rows.
inline qint64 wholeNumber(IKxConnectionWindow *window, const QString &sql, const QStringList &params = {})
{
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(window->Session(), sql, params);
    const qint64 value = query->Eof() ? -1 : query->Fields(0).AsLargeInt();
    query->Close();
    return value;
}

// The first column of every row as the windows read their lists: sent
// without a local wait; a failure, or no answer in time, is raised.
inline QStringList column(TkxSession &session, const QString &sql)
{
    QObject context;
    std::optional<TkxAsyncResult> answer;
    session.Connection()->sendAsync(sql, {}, &context, [&answer](const TkxAsyncResult &r) { answer = r; });
    if (!waitFor([&answer] { return answer.has_value(); }, WaitLimitMs))
        throw Exception(QStringLiteral("no answer"));
    answer->rethrow();
    QStringList values;
    for (const QVariantList &row : answer->rows)
        values << row.value(0).toString();
    return values;
}

} // namespace kxtest

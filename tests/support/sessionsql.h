// Statements a test runs on a session to set up or read the server's state.
// They go as the windows send theirs, without a local wait, on the session's
// queue behind whatever the windows still run; the test waits for the answer
// with events running, and a failure (or no answer in time) is raised. Header
// only: the tests that use it link the session's layers.
#pragma once

#include "core/kxsession.h"
#include "core/sessionqueries.h"
#include "platform/db/kxasyncsend.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/windowwait.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kxtest {

// Sends through `send` with a context of its own and waits for the answer.
inline TkxAsyncResult awaitAnswer(
    const std::function<void(QObject *context, std::function<void(const TkxAsyncResult &)> done)> &send)
{
    QObject context;
    std::optional<TkxAsyncResult> answer;
    send(&context, [&answer](const TkxAsyncResult &r) { answer = r; });
    if (!waitFor([&answer] { return answer.has_value(); }, WaitLimitMs))
        throw Exception(QStringLiteral("no answer"));
    answer->rethrow();
    return *answer;
}

// Waits for `start`'s done, which it hands on; its failure is raised.
inline void awaitDone(const std::function<void(std::function<void(std::exception_ptr)> done)> &start)
{
    std::optional<std::exception_ptr> ended;
    start([&ended](std::exception_ptr error) { ended = error; });
    if (!waitFor([&ended] { return ended.has_value(); }, WaitLimitMs))
        throw Exception(QStringLiteral("no answer"));
    if (*ended)
        std::rethrow_exception(*ended);
}

// A query opened and read to its end without a local wait; the caller owns
// it. paramData (its ":NAME" markers take the values in order as text)
// switches parameter creation on.
inline std::unique_ptr<TkxQuery> openQuery(TkxSession &session, const QString &sql, const QStringList *paramData)
{
    auto query = std::make_unique<TkxQuery>();
    query->setConnection(session.Connection());
    query->ResourceOptions().EscapeExpand = false;
    query->ResourceOptions().ParamCreate = paramData != nullptr;
    query->setSQL(sql);
    if (paramData)
        for (int i = 0; i < paramData->size() && i < query->ParamCount(); ++i)
            query->Params()[i].setAsWideString(paramData->at(i));
    awaitDone([&query](auto done) { query->OpenAsync(done); });
    QObject context;
    awaitDone([&query, &context](auto done) { query->FetchAllAsync(&context, {}, done); });
    return query;
}

// One statement without values (the text may hold several).
inline void executeSQL(TkxSession &session, const QString &sql)
{
    awaitAnswer([&](QObject *context, auto done) { session.Connection()->sendAsync(sql, {}, context, done); });
}

// One statement whose ":NAME" markers take the values in order, as text.
inline void executeSQL(TkxSession &session, const QString &sql, const QStringList &params)
{
    TkxQuery query;
    query.setConnection(session.Connection());
    query.ResourceOptions().ParamCreate = true;
    query.setSQL(sql);
    for (int i = 0; i < params.size() && i < query.ParamCount(); ++i)
        query.Params()[i].setAsWideString(params.at(i));
    awaitDone([&query](auto done) { query.ExecSQLAsync(done); });
}

// One statement by the extended protocol: a text holding several is refused
// by the server and runs none of them.
inline void executeSingleSQL(TkxSession &session, const QString &sql)
{
    awaitAnswer([&](QObject *context, auto done) { KxSendOneAsync(*session.Connection(), sql, {}, context, done); });
}

// A script split at lines holding only ";" (TkxSession::ScriptBlocks); a
// failing block raises unless ignoreError, which goes on with the next.
inline void executeSQL(TkxSession &session, const QStringList &lines, bool ignoreError)
{
    for (const QString &block : TkxSession::ScriptBlocks(lines)) {
        try {
            executeSQL(session, block);
        } catch (const Exception &) {
            if (!ignoreError)
                throw;
        }
    }
}

inline std::unique_ptr<TkxQuery> openSQL(TkxSession &session, const QString &sql)
{
    return openQuery(session, sql, nullptr);
}

inline std::unique_ptr<TkxQuery> openSQL(TkxSession &session, const QString &sql, const QStringList &params)
{
    return openQuery(session, sql, &params);
}

// The names of a schema's objects of a kind ("TABLE", ...), in name order;
// none for a kind without a list.
inline void getObject(TkxSession &session, QStringList &names, const QString &schema, const QString &objectType)
{
    names.clear();
    const QString sql = KxObjectListSQL(session.DBVer(), session.IsAdvancedServer(), objectType);
    if (sql.isEmpty())
        return;
    const std::unique_ptr<TkxQuery> query = openSQL(session, sql, {KxObjectListSchema(schema)});
    for (; !query->Eof(); query->Next())
        names.append(query->Fields(0).AsString());
}

} // namespace kxtest

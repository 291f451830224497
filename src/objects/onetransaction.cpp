#include "objects/onetransaction.h"

#include "controls/exectransaction.h"
#include "platform/db/kxasyncsend.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QPointer>

namespace onetransaction_cpp {

// Sends the statements of a savepoint from `next` on, one at a time, each
// from the answer of the one before; the first failure rolls the savepoint
// back, else it is released. `done` gets the failure, or the last result.
void sendNext(TkxTransactionKeeper *keeper, const QStringList &statements, qsizetype next, TkxAsyncResult last,
              const std::function<void(const TkxAsyncResult &)> &done)
{
    const QPointer<QObject> context(keeper->parent());
    const auto end = [keeper, context, done](TkxAsyncResult result) {
        keeper->End(!result.error, [context, done, result](std::exception_ptr failure) mutable {
            if (!context)
                return;
            if (!result.error && failure)
                result.error = failure;
            done(result);
        });
    };
    if (next >= statements.size()) {
        end(last);
        return;
    }
    TkxConnection *connection = keeper->Connection();
    if (!connection) {
        last.error = std::make_exception_ptr(EAbort());
        end(last);
        return;
    }
    KxSendOneAsync(*connection, statements.at(next), {}, keeper,
                   [keeper, statements, next, end, done](const TkxAsyncResult &result) {
                       if (result.error) {
                           end(result);
                           return;
                       }
                       sendNext(keeper, statements, next + 1, result, done);
                   });
}

} // namespace onetransaction_cpp

void SendInOneTransaction(TkxConnection &connection, QObject *context, const QStringList &statements,
                          std::function<void(const TkxAsyncResult &)> done)
{
    QStringList kept;
    for (const QString &statement : statements)
        if (!statement.trimmed().isEmpty())
            kept << statement;
    // Whether the session is inside a transaction block shows only once what
    // is queued before this has run: the server is asked first, in the same
    // queue (a block's start lies before its statement's).
    connection.sendAsync(
        QStringLiteral("SELECT CASE WHEN pg_catalog.now() <> pg_catalog.statement_timestamp() THEN 1 ELSE 0 END"),
        {}, context,
        [connection = QPointer<TkxConnection>(&connection), context = QPointer<QObject>(context), kept,
         done = std::move(done)](const TkxAsyncResult &probe) mutable {
            if (probe.error || !connection || !context) {
                done(probe);
                return;
            }
            if (probe.rows.value(0).value(0).toInt() == 0) {
                // A line of its own ends each statement, so that a trailing
                // line comment does not swallow the separator.
                connection->sendAsync(kept.join(QStringLiteral("\n;\n")), {}, context, std::move(done));
                return;
            }
            // Inside a transaction the user keeps open (manual commit): a
            // failure must undo these statements only, under a savepoint, and
            // never abort the user's own work, as one text would. Other
            // windows' statements wait until the savepoint has been ended.
            auto *keeper = new TkxTransactionKeeper(*connection, context);
            const QPointer<TkxTransactionKeeper> begun(keeper);
            connection->StartTransactionAsync(keeper, [begun, kept, done = std::move(done)](std::exception_ptr failure) {
                if (!begun)
                    return;
                if (failure) {
                    delete begun.data();
                    TkxAsyncResult result;
                    result.error = failure;
                    done(result);
                    return;
                }
                onetransaction_cpp::sendNext(begun.data(), kept, 0, TkxAsyncResult(), done);
            });
        });
}

void SendEach(TkxConnection &connection, QObject *context, const QStringList &statements,
              std::function<void(const TkxAsyncResult &)> done)
{
    if (statements.isEmpty()) {
        done(TkxAsyncResult());
        return;
    }
    connection.sendAsync(statements.first(), {}, context,
                         [connection = QPointer<TkxConnection>(&connection), context, rest = statements.mid(1),
                          done = std::move(done)](const TkxAsyncResult &result) {
                             if (result.error || rest.isEmpty() || !connection) {
                                 done(result);
                                 return;
                             }
                             SendEach(*connection, context, rest, done);
                         });
}

#include "objects/onetransaction.h"

#include "platform/db/kxconnection.h"
#include "platform/db/sendhold.h"

#include <QPointer>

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
            // never abort the user's own work, as one text would. They are
            // awaited here, the other windows' statements held back meanwhile.
            TkxAsyncResult result;
            {
                const TkxSendHold hold(*connection);
                try {
                    TkxTransaction transaction(*connection);
                    for (const QString &statement : std::as_const(kept))
                        result.rowsAffected = connection->ExecSingleSQL(statement);
                    transaction.Commit();
                } catch (...) {
                    result.error = std::current_exception();
                }
            }
            done(result);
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

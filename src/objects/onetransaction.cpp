#include "objects/onetransaction.h"

#include "platform/db/kxconnection.h"

#include <QPointer>

void SendInOneTransaction(TkxConnection &connection, QObject *context, const QStringList &statements,
                          std::function<void(const TkxAsyncResult &)> done)
{
    QStringList kept;
    for (const QString &statement : statements)
        if (!statement.trimmed().isEmpty())
            kept << statement;
    // A line of its own ends each statement, so that a trailing line comment
    // does not swallow the separator.
    connection.sendAsync(kept.join(QStringLiteral("\n;\n")), {}, context, std::move(done));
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

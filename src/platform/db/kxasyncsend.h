// More ways of TkxConnection::sendAsync: the same rules of the session's
// queue, the callback from the event loop, Cancel(context) ending it early.
#pragma once

#include "platform/db/kxconnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace kxdb {
struct WireParams;
}

// sendAsync of exactly one statement, also without values (as ExecSQLScalar:
// a text holding a second statement is refused by the server).
void KxSendOneAsync(TkxConnection &connection, const QString &sql, const QVariantList &values, QObject *context,
                    std::function<void(const TkxAsyncResult &)> callback);

// The rows of an answer as the server sent them, each converted only when
// a reader asks for it (KxSendRowsLaterAsync).
class TkxAnswerRows
{
public:
    virtual ~TkxAnswerRows() = default;
    virtual qsizetype Count() const = 0;
    // The row's values as sendAsync converts them into TkxAsyncResult::rows.
    virtual QVariantList Row(qsizetype row) const = 0;
};

// sendAsync whose answer keeps its rows as the server sent them: the
// callback gets them in `later` (the result's `rows` empty), for a reader of
// a long answer that hands the event loop turns as it goes and so converts
// the rows in those turns, not all in the one step that takes the answer.
// An answer whose text needs the session's codec (a session whose encoding
// is not UTF-8) comes converted in `rows` as from sendAsync, `later` null.
void KxSendRowsLaterAsync(
    TkxConnection &connection, const QString &sql, const QVariantList &values, QObject *context,
    std::function<void(const TkxAsyncResult &, std::shared_ptr<const TkxAnswerRows> later)> callback);

// A statement without values sent as sendAsync sends (the simple protocol,
// so the text may hold several statements), its rows read and dropped: the
// callback gets its command tag and affected rows. `copyIn` is the data of a
// COPY ... FROM STDIN in the client encoding; without it such a COPY fails
// cleanly.
void KxSendCommandAsync(TkxConnection &connection, const QString &sql, std::shared_ptr<const QByteArray> copyIn,
                        QObject *context, std::function<void(const TkxAsyncResult &)> callback);

// DescribeColumns without a local wait: the callback gets the result's
// column names in `columns` (the statement is parsed, never run), or the
// server's refusal in `error`.
void KxDescribeAsync(TkxConnection &connection, const QString &sql, QObject *context,
                     std::function<void(const TkxAsyncResult &)> callback);

// A statement whose values are already in the server's text form (a data
// set's own UPDATE, INSERT or DELETE), sent as sendAsync sends: `callback`
// gets its last result (holding null when it gave none, or when the error
// filter dropped its failure) or its failure.
void KxSendWireAsync(TkxConnection &connection, const QByteArray &text, std::shared_ptr<const kxdb::WireParams> params,
                     QObject *context,
                     std::function<void(std::shared_ptr<kxdb::Result> result, std::exception_ptr error)> callback);

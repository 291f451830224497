/*
 * Sends a widget's statements over a connection without blocking and keeps the widget's load state
 * in step with the answers. Begin gives each load a rising number, the answer's callback captures
 * it, and Current compares the two, so an answer to a superseded load falls away. Part loads are
 * only counted; the busy cursor goes when neither a load nor a part is left. Escape marks the
 * state cancelled, which keeps the failure that follows from being shown.
 */
#include "core/asyncload.h"

#include "core/exceptiondisplay.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxsqlscan.h"

#include <QKeyEvent>
#include <QWidget>

#include <memory>

QVariantList KxValuesByName(const QString &sql, const QStringList &names, const QStringList &values)
{
    // With names A, B and values 1, 2, the markers b, A give 2, 1. A name without a value at its
    // index binds a null string.
    QVariantList out;
    for (const QString &marker : KxSQLParamNames(sql)) {
        QVariant value;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names.at(i).compare(marker, Qt::CaseInsensitive) == 0) {
                value = values.value(i);
                break;
            }
        out << value;
    }
    return out;
}

void KxSendAll(TkxConnection &connection, QObject *context, const QList<TkxLoadStatement> &statements,
               std::function<void(const QList<TkxAsyncResult> &)> done)
{
    // No answer would ever come to call done, so it is queued here and still runs only after the
    // caller has returned.
    if (statements.isEmpty()) {
        QMetaObject::invokeMethod(context, [done] { done({}); }, Qt::QueuedConnection);
        return;
    }
    auto results = std::make_shared<QList<TkxAsyncResult>>();
    const qsizetype count = statements.size();
    // The session's queue keeps the order: each answer arrives after the
    // one before it.
    for (const TkxLoadStatement &statement : statements)
        connection.sendAsync(statement.Sql, statement.Values, context, [results, count, done](const TkxAsyncResult &r) {
            results->append(r);
            // Failed answers are appended too, so the count is reached even when a statement
            // fails.
            if (results->size() == count)
                done(*results);
        });
}

void KxRethrowFirst(const QList<TkxAsyncResult> &results)
{
    for (const TkxAsyncResult &r : results)
        r.rethrow();
}

TkxLoadState::TkxLoadState(QWidget *owner) : QObject(owner), m_owner(owner)
{
    owner->installEventFilter(this);
}

void TkxLoadState::showBusy(bool busy)
{
    if (busy)
        m_owner->setCursor(Qt::BusyCursor);
    else
        m_owner->unsetCursor();
}

quint64 TkxLoadState::Begin(TkxConnection *connection)
{
    if (!Running())
        showBusy(true);
    m_connection = connection;
    m_running = true;
    m_cancelled = false;
    return ++m_load;
}

void TkxLoadState::End(quint64 load)
{
    if (!Current(load))
        return;
    // Cleared first, so that Running() now tells only of parts: with one still open the cursor
    // stays, yet Finished is emitted.
    m_running = false;
    if (!Running())
        showBusy(false);
    emit Finished();
}

void TkxLoadState::Drop()
{
    if (m_running)
        End(m_load);
}

void TkxLoadState::BeginPart(TkxConnection *connection)
{
    // A part that joins running work keeps the cancelled mark; only the first one clears it.
    if (!Running()) {
        showBusy(true);
        m_cancelled = false;
    }
    m_connection = connection;
    ++m_parts;
}

void TkxLoadState::EndPart()
{
    if (m_parts == 0)
        return;
    --m_parts;
    if (!Running()) {
        showBusy(false);
        emit Finished();
    }
}

void TkxLoadState::Cancel()
{
    if (Running() && m_connection) {
        m_cancelled = true;
        m_connection->Cancel(m_owner);
    }
}

bool TkxLoadState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner && Running() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        Cancel();
        // Swallowed, so the Escape that cancels does nothing else in the widget; with nothing
        // running it passes on.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void KxSendLoad(TkxLoadState &state, TkxConnection &connection, const QString &sql, const QVariantList &values,
                QObject *context, std::function<void(const TkxAsyncResult &)> done)
{
    const quint64 load = state.Begin(&connection);
    connection.sendAsync(sql, values, context,
                         [state = &state, load, done = std::move(done)](const TkxAsyncResult &result) {
                             if (result.error) {
                                 KxLoadFailure(state, load)(result.error);
                                 return;
                             }
                             if (!state->Current(load))
                                 return;
                             // Ended before done runs, so done finds the load over and may begin
                             // the next one.
                             state->End(load);
                             done(result);
                         });
}

std::function<void(std::exception_ptr)> KxLoadFailure(TkxLoadState *state, quint64 load)
{
    return [state, load](std::exception_ptr error) {
        if (!state->Current(load))
            return;
        // Read before End, whose Finished may lead a receiver to begin a new load and so clear the
        // mark.
        const bool cancelled = state->Cancelled();
        state->End(load);
        if (!cancelled)
            ShowFailure(error);
    };
}

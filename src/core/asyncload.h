// Loads of a widget that run their statements without a local wait
// (TkxConnection::sendAsync): the statements of one load are sent in order
// on the session's queue and answered together, a late answer to a load
// that was followed by another is dropped, the widget shows the busy cursor
// while a load runs and Escape there cancels only its own statements.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>

class QWidget;
class TkxConnection;
struct TkxAsyncResult;

// One statement of a load (":NAME" markers bound to the values in order).
struct TkxLoadStatement
{
    QString Sql;
    QVariantList Values;
};

// The values of a statement whose ":NAME" markers are bound by name, in the
// order sendAsync binds them (the markers' first appearance); a name is
// matched without regard to case, an unknown one binds null.
QVariantList KxValuesByName(const QString &sql, const QStringList &names, const QStringList &values);

// Sends the statements one after the other without a local wait; `done`
// runs once from the event loop with every result, in order, unless
// `context` is destroyed first. A statement's failure does not stop the
// ones after it (they only read); KxFirstError tells it.
void KxSendAll(TkxConnection &connection, QObject *context, const QList<TkxLoadStatement> &statements,
               std::function<void(const QList<TkxAsyncResult> &)> done);
// Rethrows the first failure among the results.
void KxRethrowFirst(const QList<TkxAsyncResult> &results);

// The load state of one widget. The widget is the context of its loads'
// statements, so an answer never reaches a destroyed widget.
class TkxLoadState : public QObject
{
    Q_OBJECT

public:
    // Watches `owner`'s keys for Escape while a load runs.
    explicit TkxLoadState(QWidget *owner);

    // Starts a load on `connection` and returns its number; a load still
    // running is superseded (its answer is dropped).
    quint64 Begin(TkxConnection *connection);
    // Whether `load` is the latest load and still running.
    bool Current(quint64 load) const { return m_running && load == m_load; }
    // Ends `load` when it is the current one: the busy cursor goes and
    // Finished is emitted.
    void End(quint64 load);
    bool Running() const { return m_running || m_parts > 0; }
    // A part load that runs beside others (a tree node's children): the
    // busy cursor stays while one runs, and Escape cancels them all.
    void BeginPart(TkxConnection *connection);
    void EndPart();
    // Drops the running load: its answer is not shown.
    void Drop();
    // Cancels the running load's statements (Escape does this).
    void Cancel();
    // The running load was cancelled by the user, who needs no message.
    bool Cancelled() const { return m_cancelled; }

signals:
    void Finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_owner;
    QPointer<TkxConnection> m_connection;
    quint64 m_load = 0;
    bool m_running = false;
    bool m_cancelled = false;
    int m_parts = 0;
    void showBusy(bool busy);
};

// Sends one statement as a load of `state`, superseding a load still
// running. The answer to the current load ends it; then a failure is shown
// (nothing when Escape cancelled the load), or `done` gets the rows. No
// answer arrives once `context` is destroyed.
void KxSendLoad(TkxLoadState &state, TkxConnection &connection, const QString &sql, const QVariantList &values,
                QObject *context, std::function<void(const TkxAsyncResult &)> done);
// The failure handler of `load` of `state` read some other way (a catalog
// load): the failure of the current load ends it and is shown (nothing when
// Escape cancelled the load); a late answer is dropped.
std::function<void(std::exception_ptr)> KxLoadFailure(TkxLoadState *state, quint64 load);

// One catalog read on a query of its own, for the relation windows' widget-free
// loaders; values are bound by name in order, never written into the text.
//
// A loader whose statements all go through CatalogRead can also run without a
// local wait (RunCatalogLoad): its body runs once, on a stack of its own on
// the user-interface thread, and each read sends its statement with
// TkxConnection::sendAsync and lets the thread's event loop go on until the
// answer is in; the body then goes on from there. Outside a load the same
// reader waits locally (worker threads, scripts).
#pragma once

#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class TkxAnswerRows;

class CatalogRead
{
public:
    CatalogRead(TkxConnection *connection, const QString &sql, const QStringList &names, const QStringList &values);
    ~CatalogRead() { m_query.Close(); }
    CatalogRead(const CatalogRead &) = delete;
    CatalogRead &operator=(const CatalogRead &) = delete;

    bool Eof() const;
    void Next();
    QString Text(int field) const;
    bool IsNull(int field) const;
    bool Bool(int field) const;
    quint32 Oid(int field) const { return IsNull(field) ? 0 : quint32(largeInt(field)); }
    int Int(int field) const { return IsNull(field) ? 0 : int(largeInt(field)); }
    // The field of the column of that name (any letter case); -1 when none.
    int Field(const QString &name) const;

private:
    qint64 largeInt(int field) const;
    // The answer's current row, converted once it is first asked for.
    const QVariantList &row() const;

    TkxQuery m_query;
    std::optional<TkxAsyncResult> m_answer; // the answer to a load's read
    std::shared_ptr<const TkxAnswerRows> m_rowsLater; // its rows, when they came unconverted
    qsizetype m_row = 0;
    mutable QVariantList m_rowValues;
    mutable qsizetype m_convertedRow = -1;
};

// Runs `load` (a loader reading through CatalogRead only) on `connection`
// without a local wait: `ended` runs from the event loop with the load's
// failure (null when it gave its value), a statement cancelled with
// Cancel(context) ending it with the server's cancel error. Nothing is
// called once `context` is destroyed.
//
// The body runs once, up to its first read before this returns. A read's
// failure other than a refusal its reader keeps ends the load: the body is
// then unwound from that read by an exception no std::exception handler
// sees, and every read it still makes throws it again at once, so even a
// catch (...) cannot make the load go on. The same unwinds a body waiting
// when `context` is destroyed.
void RunCatalogLoad(TkxConnection *connection, QObject *context, std::function<void()> load,
                    std::function<void(std::exception_ptr)> ended);

// Global state a load's body sets only for the stretches it runs: `enter`
// now and each time the body goes on after a read, `leave` each time it
// waits and when the scope ends. Outside a load, plain enter and leave.
class CatalogLoadScope
{
public:
    CatalogLoadScope(std::function<void()> enter, std::function<void()> leave);
    ~CatalogLoadScope();
    CatalogLoadScope(const CatalogLoadScope &) = delete;
    CatalogLoadScope &operator=(const CatalogLoadScope &) = delete;

    void Enter() { m_enter(); }
    void Leave() { m_leave(); }

private:
    std::function<void()> m_enter;
    std::function<void()> m_leave;
    void *m_load;
};

// QScopedValueRollback for a load's body: `variable` holds `value` while the
// body runs (and what the body made of it while it waits), its own value
// while the body waits for a read and once the scope ends.
template <class T>
class CatalogLoadValue
{
public:
    CatalogLoadValue(T &variable, std::type_identity_t<T> value)
        : m_variable(variable), m_value(std::move(value)), m_scope(
                                                              [this] {
                                                                  m_saved = m_variable;
                                                                  m_variable = m_value;
                                                              },
                                                              [this] {
                                                                  m_value = m_variable;
                                                                  m_variable = m_saved;
                                                              })
    {
    }

private:
    T &m_variable;
    T m_value;
    T m_saved{};
    CatalogLoadScope m_scope; // last: it enters at once
};

// The same for a loader that gives a value: `done` gets it, `failed` the failure.
template <class T>
void LoadCatalogAsync(TkxConnection *connection, QObject *context, std::function<T()> load,
                      std::function<void(T &)> done, std::function<void(std::exception_ptr)> failed)
{
    auto value = std::make_shared<std::optional<T>>();
    RunCatalogLoad(connection, context, [value, load] { value->emplace(load()); },
                   [value, done, failed](std::exception_ptr error) {
                       if (error)
                           failed(error);
                       else
                           done(**value);
                   });
}

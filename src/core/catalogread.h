// One catalog read on a query of its own, for the relation windows' widget-free
// loaders; values are bound by name in order, never written into the text.
//
// A loader whose statements all go through CatalogRead can also run without a
// local wait (RunCatalogLoad): each statement it asks for is sent with
// TkxConnection::sendAsync, and once its answer is in, the loader runs again
// from the start, the reads already answered taking their rows from the
// answers kept, until it asks for nothing more. A loader only reads, and the
// same answers make it ask for the same statements, so the last run gives
// what a run with local waits would have given.
#pragma once

#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CatalogRead
{
public:
    CatalogRead(TkxConnection *connection, const QString &sql, const QStringList &names, const QStringList &values);
    ~CatalogRead() { m_query.Close(); }
    CatalogRead(const CatalogRead &) = delete;
    CatalogRead &operator=(const CatalogRead &) = delete;

    bool Eof() const { return m_answer ? m_row >= m_answer->rows.size() : m_query.Eof(); }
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

    TkxQuery m_query;
    const TkxAsyncResult *m_answer = nullptr; // the kept answer while a load runs again
    qsizetype m_row = 0;
};

// Runs `load` (a loader reading through CatalogRead only) on `connection`
// without a local wait: `ended` runs from the event loop with the load's
// failure (null when it gave its value), a statement cancelled with
// Cancel(context) ending it with the server's cancel error. Nothing runs
// once `context` is destroyed.
void RunCatalogLoad(TkxConnection *connection, QObject *context, std::function<void()> load,
                    std::function<void(std::exception_ptr)> ended);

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

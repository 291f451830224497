// The table and column browser's reads and texts without a widget: the
// relations of a schema, the columns of the chosen ones with their key mark,
// and the names and SELECT, INSERT and UPDATE skeletons it copies. Names
// read from the catalogs reach the texts through the raw-name rule.
#pragma once

#include "analysis/dependencylookups.h"

#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>

class QObject;
class TkxConnection;

namespace kxanalysis {

// Which kinds the table list shows.
struct TBrowserKinds
{
    bool tables = true;
    bool views = true;
    bool materializedViews = true;
    bool synonyms = false;
};

struct TBrowserTable
{
    QString name;
    int code = -1; // 45, 47, 61 or 60
    bool operator==(const TBrowserTable &) const = default;
};

// One column row: the table and the column kept apart, so a name holding a
// point is never split out of a caption.
struct TBrowserColumn
{
    QString table;
    QString column;
    QString type;
    QString comment;
    bool key = false;
};

QString BrowserTableListSql(const TBrowserKinds &kinds, int serverVersion);
QString BrowserColumnsSql(int serverVersion);
QString BrowserKeyColumnsSql();
QString BrowserSynonymSql(int serverVersion);

// The reads run without a local wait (TkxConnection::sendAsync): `done`
// runs from the event loop with what was read, `failed` with a failure;
// nothing runs once `context` is destroyed, and Cancel(context) stops them.
template <class T>
struct TBrowserRead
{
    std::function<void(const T &)> done;
    std::function<void(std::exception_ptr)> failed;
};
// The relations of the schema whose names hold `find` (ignoring case; blank:
// all), sorted by name.
void ReadBrowserTables(TkxConnection &conn, QObject *context, const TServerFlavour &server,
                       const TBrowserKinds &kinds, const QString &schema, const QString &find,
                       TBrowserRead<QList<TBrowserTable>> read);
// The columns of one listed relation (a synonym's target on Advanced Server)
// whose names hold `find`, in column order.
void ReadBrowserColumns(TkxConnection &conn, QObject *context, const TServerFlavour &server, const QString &schema,
                        const TBrowserTable &table, const QString &find, TBrowserRead<QList<TBrowserColumn>> read);

// The caption of a column row: with several tables "table.column".
QString BrowserColumnCaption(const TBrowserColumn &column, bool severalTables);

// Copied texts. `aliases` holds a table's alias when several tables are
// chosen (an empty alias writes the bare column).
QString CopyTableNames(const QStringList &tables);
QString CopyColumnNames(const QList<TBrowserColumn> &columns, const QHash<QString, QString> &aliases);
// `schema` is empty for the login schema (no prefix), else every table is prefixed with it.
QString SelectSkeleton(const QString &schema, const QStringList &tables, const QHash<QString, QString> &aliases,
                       const QList<TBrowserColumn> &columns);
QString InsertSkeleton(const QString &schema, const QString &table, const QList<TBrowserColumn> &columns);
QString UpdateSkeleton(const QString &schema, const QString &table, const QList<TBrowserColumn> &columns);

} // namespace kxanalysis

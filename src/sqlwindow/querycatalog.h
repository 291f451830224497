// What the query builder reads of a connection: a relation's columns with
// their primary-key flags, a query's result columns (described, never run),
// and the relations of a schema for the table picker.
#pragma once

#include "sqlwindow/querydesign.h"

#include <QString>
#include <QStringList>

class TkxConnection;
class TkxSession;

namespace querycatalog {

// The columns of a relation of the kinds the builder shows, with the
// primary-key flag, in column order; :SCHEMANM, :NAME.
extern const char *const ColumnsSql;
// The target of a synonym of the server variant; :AOWNER, :ANAME.
extern const char *const SynonymSql;

// The picker's kinds.
struct TTableKinds
{
    bool Tables = true; // tables, partitioned and foreign tables
    bool Views = true;
    bool MViews = true;
    bool Synonyms = false;
};
// The names and kind texts of a schema's relations (:OWNER) of the kinds
// asked for, by name; empty when no kind is asked for.
QString TableListSql(const TTableKinds &kinds);
// The picker's search: an empty search text takes every name, any other the
// names that hold it, case ignored.
bool MatchesSearch(const QString &name, const QString &search);

} // namespace querycatalog

// The builder's catalog on a session. The relations' columns and the
// sub-queries' descriptions are read through CatalogRead, so a design step can run as a catalog load without a
// local wait (RunCatalogLoad).
class TSessionQueryCatalog : public qdesign::IQueryCatalog
{
public:
    explicit TSessionQueryCatalog(TkxSession &session);
    TkxConnection *Connection() const;

    // Synonyms are followed (the server variant has them); set from the
    // session's flag.
    bool Synonyms = false;

    QList<qdesign::TRelationColumn> RelationColumns(const QString &schema, const QString &name) override;
    QStringList ResultColumns(const QString &query) override;

private:
    QList<qdesign::TRelationColumn> columns(const QString &schema, const QString &name);
    TkxSession &m_session;
};

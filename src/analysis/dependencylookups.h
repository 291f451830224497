// The dependency matrix's catalog reads without a widget: the OID of an
// object of the list, the dependency rows of pg_depend in either direction,
// and the turning of those rows into named objects. Names are bound as
// parameters; OIDs are unsigned 32-bit values throughout.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class TkxConnection;

namespace kxanalysis {

// What the statements depend on of the server.
struct TServerFlavour
{
    int version = 0;        // major * 10000 + minor * 100 + patch
    bool advanced = false;  // Advanced Server (packages, procedure kinds)
};

// One dependency row; sCatalog and nOid come from pg_depend, the rest from
// the resolution (sType stays empty for a row that names nothing listed).
struct TRefObj
{
    QString sCatalog;
    quint32 nOid = 0;
    QString sType;
    QString sName;
    QString sSchema;
    QString sParent;  // the table of a trigger or rule, the package of a package body
    QString sFncArg;  // argument type names joined by ","
};

// The OID of the object an object-list row stands for: routines by their
// list OID when the row has one, else by name and argument text; triggers and
// rules by their table. nullopt when there is none.
std::optional<quint32> GetObjectOid(TkxConnection &conn, const TServerFlavour &server, int objectType,
                                    const QString &schema, const QString &objectName,
                                    const QString &tableName, const QString &argText,
                                    std::optional<quint32> routineOid = std::nullopt);
// The OID of a relation, sequence or index (":nspname", ":relname").
QString RelationOidSql();
// A routine by name: the single routine of that name, else the overload whose
// argument type names (all arguments, OUT ones included) equal argText.
std::optional<quint32> GetFunctionOid(TkxConnection &conn, const QString &schema, const QString &name,
                                      const QString &argText);
// Type names of the OIDs in order, joined by ","; unknown OIDs add nothing.
QString GetTypeNames(TkxConnection &conn, const QList<quint32> &typeOids);
// The argument type names of a routine, joined by ",".
QString GetFunctionArgTypes(TkxConnection &conn, quint32 functionOid);
// The "_RETURN" rule of a view (what a view depends on hangs on its rule).
std::optional<quint32> ViewReturnRuleOid(TkxConnection &conn, quint32 viewOid);

// Which way the dependencies are read.
enum class TDependencyDirection {
    ReferencedBy, // objects that depend on the object
    References    // objects the object depends on
};
QString DependencyRowsSql(TDependencyDirection direction);
// The dependency rows of an object (column defaults count as the table's).
QList<TRefObj> ReadDependencies(TkxConnection &conn, quint32 oid, TDependencyDirection direction);

// The one statement that resolves the records; empty when no record's catalog
// is one that names objects.
QString ResolveRefObjectsSql(const QList<TRefObj> &records, const TServerFlavour &server);
// Fills type, name, schema, parent and argument text of every record a
// catalog row names; a column default's record takes its table's OID.
void ResolveRefObjects(TkxConnection &conn, const TServerFlavour &server, QList<TRefObj> &records);
// The object-type name of a relkind ("" for kinds never listed).
QString RelKindTypeName(const QString &relkind);

// How the matrix names a resolved related object, and the key it sorts by.
QString RefObjDisplayName(const TRefObj &obj);

} // namespace kxanalysis

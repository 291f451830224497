// Statements of the connection window's object list: which objects a tree
// node stands for, the name filter, and the catalog statement of every
// layout (detail per kind, short per kind, and the union of all kinds).
// Values (filter, schema names) travel as named parameters, never in the text.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// A statement with its named parameters (":NAME" in the text).
struct TObjectListStatement
{
    QString SQL;
    QList<QPair<QString, QVariant>> Params;

    bool isEmpty() const { return SQL.isEmpty(); }
};

// The kind texts of the tree with their object-type codes, in tree order.
const QList<QPair<QString, int>> &ObjectListKinds();
// The object-type code of one of those kind texts, -1 for any other text.
int ObjectListKindCode(const QString &Kind);
// FUNCTION, PROCEDURE and AGGREGATE: kinds listed with their arguments.
bool IsRoutineKind(const QString &Kind);

// What a selected tree node lists: the kind text ("%" for all kinds) and the
// schema pattern ("%" for every displayed schema).
struct TObjectListScope
{
    QString Kind;
    QString Schema;
};

// The scope of the tree node at Level (0 database, 1, 2; -1 for no node), or
// nothing when the options say that this level shows no list.
std::optional<TObjectListScope> ObjectListScope(int Level, const QString &NodeText,
                                                const QString &ParentText, bool SchemaFirst,
                                                int Disp, const QString &LoginSchema,
                                                bool ShowLevel0, bool ShowLevel1);

// The name filter: "%" when the filter is off, empty or ignored; otherwise the
// trimmed text, wrapped in "%" when FindAuto is on and it holds none.
QString ObjectListNameFilter(const QString &Text, bool Find, bool FindAuto, bool IsGrep);

// The filter history after Text was used: Text moved (exact match) or
// inserted at the top.
QStringList ObjectListFilterHistory(const QStringList &Items, const QString &Text);

struct TObjectListRequest
{
    QString Kind = QStringLiteral("%"); // a kind text of the tree, or "%"
    QString Schema = QStringLiteral("%");
    QStringList ConfiguredSchemas; // the Schema value of OBJECTTREE\<database>
    int Disp = 0;
    QString Filter = QStringLiteral("%");
    bool TreeData = false;
    int ServerVersion = 0;
    bool AdvancedServer = false;
};

// The list statement: the detail statement of the kind when TreeData is on,
// else its short statement, or the all-kinds union when Kind is "%". Empty for
// a kind without a statement (PACKAGE and SYNONYM on a plain server).
TObjectListStatement BuildObjectListStatement(const TObjectListRequest &Request);

// The value statement of one sequence (six columns: current value, minimum,
// maximum, increment, "YES"/"NO", cache).
TObjectListStatement ObjectListSequenceStatement(int ServerVersion, const QString &Schema,
                                                 const QString &Name);

// The type catalogue that turns argument type oids into names.
QString ObjectListTypeCatalogSQL();

// Whether a list of this kind text needs the type catalogue.
bool ObjectListNeedsTypeCatalog(const QString &Kind);

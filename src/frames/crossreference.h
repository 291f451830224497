// The cross-reference trees of one object without a widget: the objects it
// refers to and the objects that refer to it, read from the server's
// dependency catalog, each followed to a depth and filtered by kind. The
// cross-reference page shows them and the definition documents write them,
// both read here, so the two never differ.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

class QObject;
class TkxConnection;

// What a tree node stands for; kept with the node, so that names holding "."
// or "(" never have to be split back out of the node's text.
struct TkxCrossNode
{
    int Kind = -1;
    QString Schema;
    QString Name;
    QString Parent;    // the table of a trigger or rule, the package of a member
    QString Arguments; // the argument type list of a routine
    qint64 Oid = -1;
    qint64 RuleOid = -1; // a view's _RETURN rule, which carries its references
};
Q_DECLARE_METATYPE(TkxCrossNode)

// The node text of an object: schema.name(arguments) for routines,
// schema.package.name(arguments) for package members, schema.table.name for
// triggers and rules, schema.name otherwise (names as the catalog gives them).
QString CrossNodeText(int kind, const QString &schema, const QString &name, const QString &parent,
                      const QString &arguments);
// An argument type list: each type name through QuoteIdentifier, joined by ",".
QString CrossArgumentList(const QStringList &typeNames);

namespace kxcross {

// A node and the nodes below it, in the order read.
struct TCrossTree
{
    TkxCrossNode Node;
    std::vector<TCrossTree> Children;
};

// The trees of one object, each root standing for the object itself.
struct TCrossTrees
{
    TCrossTree References;   // what the object refers to
    TCrossTree ReferencedBy; // what refers to it
};

// What is read. Object: Kind, Schema and Name, Parent for a trigger or rule,
// Arguments for a routine (as CrossArgumentList writes them); a package body
// is read as its package. Depth: the levels below the root that are
// followed. Shown: the kinds the trees list (null: all of ListedKinds); a
// node left out takes what lies below it along.
struct TCrossRequest
{
    TkxCrossNode Object;
    int Depth = 0;
    std::function<bool(int kind)> Shown;
    // Sees each statement before it is sent (a benchmark counts them).
    std::function<void(const QString &sql, const QStringList &names, const QStringList &values)> OnStatement;
};

// The kinds a tree can list.
const QList<int> &ListedKinds();

// The statement texts (parameters bound by name).
QString RefQuerySQL();
QString DepQuerySQL();
QString ResolveSQL(const QStringList &catalogs, int serverVersion, bool advancedServer);
QString FunctionOidSQL();
QString ObjectOidSQL(int kind, int serverVersion);

// Reads both trees, each statement through CatalogRead: with local waits, or
// inside a catalog load (RunCatalogLoad) without one. Database errors raise.
TCrossTrees ReadCrossTrees(TkxConnection *connection, int serverVersion, bool advancedServer,
                           const TCrossRequest &request);

// Reads both trees without a local wait: each statement goes on the
// session's queue with `context` as its context (Cancel(context) stops it)
// as soon as the answer it follows has come, so the nodes of a level are read
// side by side. `done` runs once, from the event loop, with the trees or the
// first failure; never once `context` has gone, nor after `wanted` (asked at
// each answer) has said the read is no longer wanted.
void ReadCrossTreesAsync(TkxConnection *connection, int serverVersion, bool advancedServer,
                         const TCrossRequest &request, QObject *context, std::function<bool()> wanted,
                         std::function<void(TCrossTrees &trees, std::exception_ptr error)> done);

// The descendants of a tree's root, in tree order, one a line (joined by
// LF), each indented by two ideographic spaces for every level below the
// first.
QString CrossTreeText(const TCrossTree &root);

} // namespace kxcross

// Tablespace statements without a widget: the tablespace read with bound
// names, its CREATE, ALTER, DROP, GRANT and REVOKE texts, the relations it
// stores with their sizes, and the statements that drop or move them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TkxSession;

// CREATE on the tablespace held by one role.
struct TkxTablespaceGrant
{
    QString Role;
    bool Create = false;
    bool Option = false; // WITH GRANT OPTION
    bool operator==(const TkxTablespaceGrant &) const = default;
};

// The planner options the window edits, in the grid's order.
inline const QStringList TablespaceOptionNames{QStringLiteral("random_page_cost"), QStringLiteral("seq_page_cost")};

// A tablespace as the window shows it.
struct TkxTablespaceDefinition
{
    QString Name;
    QString Owner;
    QString Location;
    QStringList Options{QString(), QString()}; // by TablespaceOptionNames; empty: not set
    QString Comment;
    QList<TkxTablespaceGrant> Grants;          // the roles named in the ACL
};

// False when the tablespace is not found; errors reach the caller.
bool ReadTablespace(TkxSession &session, const QString &name, TkxTablespaceDefinition &def);
// Every role, by name (owners may be group roles).
QStringList TablespaceOwners(TkxSession &session);
// The roles that cannot log in, by name.
QStringList TablespaceGroupRoles(TkxSession &session);
// The grant of a role in an ACL's grants (none held when not named).
TkxTablespaceGrant TablespaceGrantOf(const QList<TkxTablespaceGrant> &grants, const QString &role);
// The grants of ACL items (CREATE and its grant option per grantee).
QList<TkxTablespaceGrant> TablespaceGrantsOfAcl(const QStringList &aclItems);

// The location a new tablespace proposes for a server's data directory: "/"
// for a path from the root, a drive root for a Windows path, else empty.
QString TablespaceDefaultLocation(const QString &dataDirectory, int serverVersion);
// The same read from the server; empty when the setting cannot be read.
QString ReadTablespaceDefaultLocation(TkxSession &session);

// An option value as SET writes it: a plain decimal number bare, anything
// else as a literal.
QString TablespaceOptionValue(const QString &value);

// The CREATE lines: name, OWNER (when given), LOCATION, then ";".
QStringList TablespaceCreateStatement(const TkxTablespaceDefinition &def);
// ALTER TABLESPACE ... SET (...) for the set options and RESET (...) for the
// empty ones, each followed by ";". onlySet leaves out the RESET.
QStringList TablespaceOptionStatements(const QString &name, const QStringList &options, bool onlySet);
// The grant statements of roles (each followed by ";"): in create mode a
// GRANT for every role holding CREATE; otherwise, for the roles whose marks
// differ from loaded, a REVOKE (and a GRANT when CREATE is kept, so taking
// the grant option away).
QStringList TablespaceGrantStatements(const QString &name, const QList<TkxTablespaceGrant> &loaded,
                                      const QList<TkxTablespaceGrant> &edited, bool createMode);
// The change of an existing tablespace without re-creating it: the owner, the
// options (when they changed) and the grants.
QStringList TablespaceAlterStatements(const TkxTablespaceDefinition &loaded, const TkxTablespaceDefinition &edited);
// A re-creation (a new location): DROP, CREATE, every set option, every
// ticked grant and the comment.
QStringList TablespaceRecreateStatements(const TkxTablespaceDefinition &loaded,
                                         const TkxTablespaceDefinition &edited);
// A new tablespace: CREATE, then the set options and the ticked grants.
QStringList TablespaceNewStatements(const TkxTablespaceDefinition &edited);
// The script of a stored tablespace: CREATE and the SET of its options.
QStringList TablespaceScript(const TkxTablespaceDefinition &def);
// DROP TABLESPACE <name> without ";".
QString TablespaceDropText(const QString &name);
// Whether a statement must run outside a transaction (CREATE and DROP
// TABLESPACE: the server refuses them inside one).
bool TablespaceRunsAlone(const QString &statement);

// The size of the tablespace over all databases in bytes: one row when the
// tablespace :TBS_NAME exists.
QString TablespaceTotalSizeSQL();

// One relation stored in the tablespace.
struct TkxStoredObject
{
    QString Name;
    QString TypeName; // TABLE, INDEX ... or the relkind letter
    int Code = -1;    // the object-type code of TypeName
    QString Schema;
    QString Owner;
    qint64 Bytes = 0; // relpages times the server's block size
};
// The relations of the connected database stored in the tablespace
// (:DB_NAME, :TBL_SPACE), those without one of their own under the
// database's default tablespace.
QString TablespaceContentsSQL();
// A row of that statement.
TkxStoredObject StoredObjectOf(const QString &name, const QString &typeName, const QString &schema,
                               const QString &owner, const QString &bytes);
// Kilobytes as the page shows them: 12 wide, thousands separators.
QString TablespaceKBText(qint64 kilobytes);
// The statement that drops a stored object; empty for a kind without one.
QString StoredObjectDropStatement(const TkxStoredObject &object, bool cascade);

// What the tablespace window shows, each part in a load whose reads all go
// through CatalogRead (so it can run without a local wait): the group roles
// of the grant list (when asked for), every role for the owner's list and
// the tablespace (a new one: the session's user and the default location);
// its stored-objects page's own load reads the stored objects and whether
// the user is a superuser.
struct TkxTablespaceWindowRead
{
    QStringList GroupRoles;
    QStringList Owners;
    bool Found = true; // false: no tablespace of that name
    TkxTablespaceDefinition Definition;
    bool SuperUser = false;
    QList<TkxStoredObject> Objects;
};
TkxTablespaceWindowRead ReadTablespaceWindow(TkxSession &session, const QString &name, bool isNew, bool lists);
// The stored objects of a tablespace (Objects).
void ReadTablespaceContents(TkxSession &session, const QString &name, TkxTablespaceWindowRead &read);

// What the move dialog asks.
struct TkxTablespaceMove
{
    QString Target;
    bool Tables = false;
    bool Indexes = false;
    bool MViews = false;
    QString Owners; // names typed, separated by commas
};
// The ALTER ... ALL IN TABLESPACE statements of a move, tables, indexes and
// materialized views in that order; typed owner names pass QuoteTypedName
// one by one.
QStringList TablespaceMoveStatements(const QString &source, const TkxTablespaceMove &move);

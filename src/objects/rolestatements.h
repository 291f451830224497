// Group role, login user and schema statements without a widget: the
// catalog reads with bound names, the marks of the membership and privilege
// lists, the object-privilege lines, and the CREATE, ALTER and DROP texts the
// role, user and schema windows run.
#pragma once

#include <QDateTime>
#include <functional>
#include <QList>
#include <QString>
#include <QStringList>

class TkxSession;

// What the texts depend on besides the window's fields.
struct TkxRoleServer
{
    int Version = 150000;
    bool Edb = false;
};

struct TkxRoleAttributes
{
    bool Super = false;
    bool CreateDB = false;
    bool CreateRole = false;
    bool Inherit = true;
    bool Catupdate = false;   // servers below 9.5
    bool Replication = false; // servers 9.1 and later
    bool BypassRls = false;   // written only when set
    bool CreateDbLink = false, CreatePublicDbLink = false, DropPublicDbLink = false; // EDB
};

// One item of a check list: the left mark (granted, member of) and the
// right mark (WITH GRANT OPTION, WITH ADMIN OPTION).
struct TkxRoleMark
{
    QString Text;
    bool Granted = false;
    bool Option = false;
    bool operator==(const TkxRoleMark &) const = default;
};

// The schema list holds two items per schema: these suffixes are both nine
// characters long, so an item's schema is its text less the last nine.
inline const QString SchemaCreateSuffix = QStringLiteral(" [CREATE]");
inline const QString SchemaUsageSuffix = QStringLiteral(" [USAGE] ");
QString SchemaOfItem(const QString &itemText);

struct TkxRoleDefinition
{
    QString Name;
    bool Login = false; // a login user: CREATE USER with its own clauses
    TkxRoleAttributes Attributes;
    QList<TkxRoleMark> Roles;   // memberships, one item per group role
    QList<TkxRoleMark> Schemas; // CREATE then USAGE per schema
    // Login users only. Password: the text to write (a verifier), empty: none.
    QString Password;
    bool HasExpiry = false;
    QDateTime Expiry;
    QString ConnLimit = QStringLiteral("-1");
};

// The list items in the windows' order: group roles by name (leaving out
// `except`), and the schema items of the schemas listed.
QStringList ReadGroupRoles(TkxSession &session, const QString &except);
QList<TkxRoleMark> ReadSchemaItems(TkxSession &session);
QString SchemaListSQL(const TkxRoleServer &server);

// Reads the role's attributes, expiry and connection limit into def; false
// when no role of that name and login kind exists.
bool ReadRoleAttributes(TkxSession &session, const QString &name, bool login, TkxRoleDefinition &def);
// The logon user's rights (current_user, so that a connection without a
// user name finds itself): false when it is not a login role.
struct TkxLogonRights
{
    bool Super = false, CreateRole = false, Catupdate = false;
    QString Name; // current_user
};
bool ReadLogonRights(TkxSession &session, TkxLogonRights &rights);

// Sets the membership marks from pg_auth_members (an item matches only by
// its exact text); the marks of every other item are cleared.
void ReadMemberships(TkxSession &session, const QString &name, QList<TkxRoleMark> &roles);

// One schema's privileges as the catalog holds them.
struct TkxSchemaAcl
{
    QString Schema;
    QString Owner;
    QStringList Items; // aclitem texts; empty with NoAcl
    bool NoAcl = false;
};
QList<TkxSchemaAcl> ReadSchemaAcls(TkxSession &session);
// Sets the schema marks for `role`: an owner without ACL holds both, an ACL
// item counts only when its dequoted grantee equals the role exactly, and a
// later item of that grantee replaces an earlier one's marks.
void ApplySchemaAcls(const QList<TkxSchemaAcl> &acls, const QString &role, QList<TkxRoleMark> &schemas);

// One row of the object-privilege statement.
struct TkxObjectAcl
{
    QString Kind; // TABLE, FUNCTION, PROCEDURE, SEQUENCE, TYPE, PACKAGE
    QString Schema;
    QString Name;
    QString Owner;
    QStringList Items;
    bool NoAcl = false;
    QString Arguments; // routines: the signature's argument types (style 5)
};
struct TkxObjectPrivilege
{
    QString Text; // "SELECT ON TABLE s.t": what REVOKE names
    bool GrantOption = false;
};
QString ObjectPrivilegeSQL(const TkxRoleServer &server);
// The object-privilege rows of `role`, routine arguments read from the same
// statement and resolved by one read of pg_type.
QList<TkxObjectAcl> ReadObjectAcls(TkxSession &session, const TkxRoleServer &server, const QString &role);
// The lines of one row: the owner's implicit privileges when there is no
// ACL, else one per privilege letter of the items granted to `role`.
QList<TkxObjectPrivilege> ObjectPrivileges(const TkxObjectAcl &object, const QString &role);
QString RevokeObjectPrivilegeStatement(const QString &privilegeText, const QString &role, bool cascade);

// The expiry as VALID UNTIL writes it: 'yyyy-MM-dd HH:mm:ss'.
QString ExpiryLiteral(const QDateTime &expiry);
// An expiry read as the fixed texts the catalog read writes; 'infinity',
// none and 9999/12/31 23:59:59 give an invalid date-time (no expiry).
QDateTime ExpiryFromCatalog(const QString &dateText, const QString &timeText);

// The complete DDL, each statement ending in a line ";".
QStringList RoleCreateStatements(const TkxRoleDefinition &def, const TkxRoleServer &server);
// What differs between the loaded and the edited fields. The password is
// written when edited.Password is not empty.
QStringList RoleAlterStatements(const TkxRoleDefinition &loaded, const TkxRoleDefinition &edited,
                                const TkxRoleServer &server);
QStringList RoleDropStatement(const QString &name, bool login);
// What DROP ROLE removes and a source-page re-creation cannot hold: the
// role's members, its per-database settings and its comment.
QStringList RoleKeepStatements(TkxSession &session, const QString &name);
// The whole role as the catalog holds it: attributes, memberships among
// def.Roles and schema marks among def.Schemas (both filled with every item
// when empty). False when no role of that name and login kind exists.
bool ReadRoleDefinition(TkxSession &session, const QString &name, bool login, TkxRoleDefinition &def);

// What the role and user windows show, in one load: the list items (when
// asked for), the role with its object privileges (unless new) and the logon
// user's rights. Every read goes through CatalogRead, so the load can run
// without a local wait (RunCatalogLoad).
struct TkxRoleWindowRead
{
    QStringList GroupRoles;          // with the lists only
    QList<TkxRoleMark> SchemaItems;  // with the lists only
    bool Found = true;               // false: no role of that name and login kind
    TkxRoleDefinition Definition;    // marks among the list items
    QList<TkxObjectAcl> Objects;
    bool RightsFound = false;
    TkxLogonRights Rights;
};
// `roles` and `schemas`: the items the window lists; with `lists` they are
// read first (group roles leaving out `except`) and given back.
TkxRoleWindowRead ReadRoleWindow(TkxSession &session, const QString &name, bool login, bool isNew, bool lists,
                                 const QString &except, const QList<TkxRoleMark> &roles,
                                 const QList<TkxRoleMark> &schemas);

// The checks of the user window's definition page, in order; the message,
// or empty when the input passes. connLimit "-" becomes "-1".
QString ValidateUserInput(bool isNew, const QString &password1, bool changed1, const QString &password2,
                          bool changed2, QString &connLimit);

// The verifier of `password` for `role`, by the server's password_encryption.
QString PasswordVerifier(TkxSession &session, const QString &password, const QString &role);

// What the preview and the log show in place of the n-th password (from 0)
// of a run; the literal is replaced by the verifier's only as it is sent.
QString PasswordMask(int n = 0);

// The PASSWORD clauses of a source text: the keyword followed by a string
// literal or NULL (comments and line breaks between them allowed). A literal
// is read as the server reads it: plain, E'' with its escapes, U&'' with its
// UESCAPE, dollar-quoted, and continued by further '...' on the next lines.
// False also when a clause's literal cannot be read so (a bit string, N'',
// an unclosed literal, a refused escape): its clear text could not be kept
// from the preview and the logs.
bool HasPasswordClause(const QString &text);
// True for a text the server stores as it is: a SCRAM or MD5 verifier.
bool IsPasswordVerifier(const QString &text);
// The text with every PASSWORD literal that is not already a verifier
// replaced, as a whole, by the literal of encrypt(clear text), so that the
// clear text reaches neither the preview nor the logs.
QString EncryptPasswordClauses(const QString &text, const std::function<QString(const QString &)> &encrypt);

// A schema as the schema window shows it: its owner, PUBLIC's CREATE and
// USAGE, and two items (role + SchemaCreateSuffix / SchemaUsageSuffix) per
// group role and per login user.
struct TkxSchemaDefinition
{
    QString Name;
    QString Owner;
    bool PublicCreate = false;
    bool PublicUsage = false;
    QList<TkxRoleMark> Roles;
    QList<TkxRoleMark> Users;
};
// The grantee items of every group role (login false) or login user.
QList<TkxRoleMark> ReadSchemaGrantees(TkxSession &session, bool login);
// A new schema's owner: the user the session works as.
QString CurrentRoleName(TkxSession &session);
// What the schema window shows, in one load like TkxRoleWindowRead: the
// grantee items (when asked for), the session's user (a new schema's owner)
// and, unless new, the schema's owner and privileges.
struct TkxSchemaWindowRead
{
    QList<TkxRoleMark> RoleItems, UserItems; // with the lists only
    bool Found = true;
    TkxSchemaDefinition Definition;
};
TkxSchemaWindowRead ReadSchemaWindow(TkxSession &session, const QString &name, bool isNew, bool lists,
                                     const QList<TkxRoleMark> &roles, const QList<TkxRoleMark> &users);
// Reads owner and privileges into def, whose lists are already filled;
// false when the schema is not found.
bool ReadSchemaDefinition(TkxSession &session, const QString &name, TkxSchemaDefinition &def);
QStringList SchemaCreateStatements(const TkxSchemaDefinition &def);
QStringList SchemaAlterStatements(const TkxSchemaDefinition &loaded, const TkxSchemaDefinition &edited);
QStringList SchemaDropStatement(const QString &name);

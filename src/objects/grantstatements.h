// The privilege window's rules without a widget: the nine privileges it
// offers, which of them apply to each kind of selected object, the ACLs of
// all selected objects read with one statement per kind, the rows and the
// check marks they give for a grantee, and the GRANT and REVOKE statements of
// a change, run together in one transaction.
#pragma once

#include "frames/fragrant.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class TkxSession;
struct TObjectItem;

// One of the nine privileges, in the check list's order.
struct TGrantPrivilege
{
    QString Item;    // the check list's text
    QString Keyword; // the word GRANT and REVOKE take
    QChar Letter;    // its letter in an ACL item
};
inline constexpr int GrantPrivilegeCount = 9;
const std::array<TGrantPrivilege, GrantPrivilegeCount> &GrantWindowPrivileges();

// One object selected in the object list, as the catalogs name it.
struct TGrantObject
{
    int Code = -1;
    QString Schema;
    QString Name;
    qint64 Oid = -1;  // procedures, functions, aggregates
    QString TypeKind; // types: the typtype letter

    static TGrantObject FromItem(const TObjectItem &item);
};

// The privileges that apply to the object as bits (1 << index); 0 for a kind
// whose privileges the window neither reads nor changes (index, trigger,
// constraint, rule, a pseudo-type or a type before 9.2).
unsigned GrantApplicable(const TGrantObject &object, int serverVersion);
// The privileges a null ACL gives the owner and PUBLIC.
unsigned GrantOwnerDefaults(const TGrantObject &object, int serverVersion);
unsigned GrantPublicDefaults(const TGrantObject &object, int serverVersion);

// What the catalogs hold of one object.
struct TGrantAcl
{
    bool Found = false;
    QString Owner;
    bool NullAcl = false;   // the object has its default privileges
    QStringList Items;      // the ACL's items as the server writes them
    QString Arguments;      // routines: the identity arguments
};

// Reads the ACLs of all objects, one statement per kind (names and OIDs bound
// as arrays); the result is index-aligned with objects. Objects of kinds
// without privileges, and objects no longer there, stay not Found.
QList<TGrantAcl> ReadGrantAcls(TkxSession &session, const QList<TGrantObject> &objects);

// What the privilege window shows, in one load whose reads all go through
// CatalogRead (so it can run without a local wait): the grantees when asked
// for (login users, then PUBLIC; group roles) and the objects' ACLs.
struct TGrantWindowRead
{
    bool Grantees = false;
    QStringList Users, Roles;
    QList<TGrantAcl> Acls;
};
TGrantWindowRead ReadGrantWindow(TkxSession &session, const QList<TGrantObject> &objects, bool grantees);

// One row of the granted-privileges list.
struct TGrantRow
{
    QString Grantee;   // "public" for PUBLIC
    int Privilege = 0; // index into GrantWindowPrivileges
    bool Option = false;
};
// The rows one object's ACL gives: the owner's (and PUBLIC's) defaults for a
// null ACL, else one row per grantee and privilege letter in the ACL. A
// cache serves the objects of one list.
QList<TGrantRow> GrantRowsOf(const TGrantObject &object, const TGrantAcl &acl, int serverVersion,
                             TkxAclCache *cache = nullptr);

enum class TGrantMark { Unchecked, Checked, Grayed };
struct TGrantMarks
{
    std::array<TGrantMark, GrantPrivilegeCount> Left{};
    std::array<TGrantMark, GrantPrivilegeCount> Right{};
    bool operator==(const TGrantMarks &) const = default;
};
// The marks of a grantee: checked when held on every selected object (the
// kinds without privileges count as objects), grayed when on some.
TGrantMarks GrantMarksFor(const QList<TGrantObject> &objects, const QList<TGrantAcl> &acls, const QString &grantee,
                          int serverVersion);
// The privileges enabled for a selection: the union over its objects.
unsigned GrantEnabled(const QList<TGrantObject> &objects, int serverVersion);

// GRANT and REVOKE name the object so: "TABLE s.n", "FUNCTION s.n(args)" ...
QString GrantObjectClause(const TGrantObject &object, const TGrantAcl &acl);
// The grantee as the statements write it: PUBLIC, else the quoted name.
QString GrantGranteeText(const QString &grantee);

// The statements of one object for the edited marks against the loaded ones:
// for each applicable, enabled privilege whose marks changed, a REVOKE then a
// GRANT (WITH GRANT OPTION when the right mark is checked) when the left mark
// is checked, the REVOKE alone when it is not, and REVOKE GRANT OPTION FOR
// alone when only the right mark was cleared.
QStringList GrantChangeStatements(const TGrantObject &object, const TGrantAcl &acl, const QString &grantee,
                                  const TGrantMarks &loaded, const TGrantMarks &edited, unsigned enabled,
                                  int serverVersion);
// REVOKE <keyword> ON <object> FROM <grantee> [CASCADE].
QString GrantRevokeStatement(const TGrantObject &object, const TGrantAcl &acl, const QString &keyword,
                             const QString &grantee, bool cascade);


/*
 * Turns selected database objects into privilege bits and edited check marks back into SQL.
 * ReadGrantAcls sorts the objects by grant class and queries the server once per class in use;
 * rows, marks and statements are then worked out from its result without further reads, so that
 * read comes first. A privilege's index in GrantWindowPrivileges is also its bit number and its
 * place in the mark arrays, which ties the steps together. An object whose ACL was not found gives
 * no rows, holds nothing and gets no change statements.
 */
#include "objects/grantstatements.h"

#include "browser/objectlistcommands.h"
#include "core/catalogquery.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/fragrant.h"
#include "frames/memoqueries.h"
#include "objects/sessionread.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

namespace {

// Each shift count must equal the privilege's index in GrantWindowPrivileges, because bitOf turns
// an index into a bit with no table between them. TRUNCATE, for example, is entry 6 and so 1 << 6
// = 64. Inserting or reordering a privilege means changing both places together.
enum Bit : unsigned {
    bDelete = 1u << 0,
    bExecute = 1u << 1,
    bInsert = 1u << 2,
    bReferences = 1u << 3,
    bSelect = 1u << 4,
    bTrigger = 1u << 5,
    bTruncate = 1u << 6,
    bUpdate = 1u << 7,
    bUsage = 1u << 8,
};
// The seven table privileges; EXECUTE and USAGE are the two left out. Sequences have their own set
// in GrantApplicable although they share pg_class.
constexpr unsigned relationBits = bDelete | bInsert | bReferences | bSelect | bTrigger | bTruncate | bUpdate;

// Where the ACLs of an object are read: its kind's grant class; a pseudo-type,
// and any type before server 9.2, has none.
TGrantClass aclKindOf(const TGrantObject &object, int serverVersion)
{
    const TGrantClass grant = ObjectKindSql(object.Code).Grant;
    // "p" is the typtype of a pseudo-type. Answering None here takes such a type out of the whole
    // process at once: it is not queried, has no applicable bits and gets no statement.
    if (grant == TGrantClass::Type && (serverVersion < 90200 || object.TypeKind == QLatin1String("p")))
        return TGrantClass::None;
    return grant;
}

// The statement reading the ACLs of one kind by schema and name (:SCHEMAS,
// :NAMES, text arrays of equal length). Columns: the position in the arrays
// (from 1), the owner, whether the ACL is null, one ACL item a row (null
// when there is none), and the routine's identity arguments.
QString byNameSQL(TGrantClass kind, int serverVersion)
{
    // Where the kind keeps its rows: the catalog, the columns of its ACL,
    // owner, schema and name, and the condition that keeps the kind's rows.
    struct TAclColumns
    {
        // These are SQL fragments pasted into the statement, not values, and they refer to the
        // catalog row by the alias x that the query below gives it.
        QString catalog, acl, owner, space, name, filter;
    };
    TAclColumns c;
    // Tables and sequences both live in pg_class, so only the relkind filter tells them apart.
    // Without it a name could be read under the wrong class and judged by the wrong set of
    // privileges.
    switch (kind) {
    case TGrantClass::Relation:
    case TGrantClass::Sequence:
        c = {QStringLiteral("pg_class"), QStringLiteral("x.relacl"), QStringLiteral("x.relowner"),
             QStringLiteral("x.relnamespace"), QStringLiteral("x.relname"),
             kind == TGrantClass::Sequence ? QStringLiteral("x.relkind = 'S'")
                                           : QStringLiteral("x.relkind IN ('r', 'v', 'm', 'p', 'f')")};
        break;
    case TGrantClass::Type:
        // Keeps enums, ranges, composite types made on their own and base types outside the listed
        // categories. A table's row type also has typtype "c", but its pg_class row is not of
        // relkind "c", so the EXISTS test leaves it out.
        c = {QStringLiteral("pg_type"), QStringLiteral("x.typacl"), QStringLiteral("x.typowner"),
             QStringLiteral("x.typnamespace"), QStringLiteral("x.typname"),
             QStringLiteral("(x.typtype IN ('e', 'r') OR (x.typtype = 'c' AND EXISTS (SELECT 1 FROM pg_class c "
                            "WHERE c.oid = x.typrelid AND c.relkind = 'c')) OR (x.typtype = 'b' AND "
                            "x.typcategory NOT IN ('A','B','C','D','E','G','I','N','P','R','S','T','V','X')))")};
        break;
    case TGrantClass::Package:
        c = {GetEdbPackageSQL(serverVersion), QStringLiteral("x.pkgacl"), QStringLiteral("x.pkgowner"),
             QStringLiteral("x.pkgnamespace"), QStringLiteral("x.pkgname"), QStringLiteral("true")};
        break;
    case TGrantClass::Synonym:
        // A synonym has no ACL of its own: found, never null, no item.
        c = {QStringLiteral("pg_synonym"), QStringLiteral("CAST('{}' AS aclitem[])"), QStringLiteral("x.synowner"),
             QStringLiteral("x.synnamespace"), QStringLiteral("x.synname"), QStringLiteral("true")};
        break;
    case TGrantClass::Routine:
    case TGrantClass::None:
        // Routines are read by OID through routineSQL, since overloads share one schema and name.
        // None is not among the kinds ReadGrantAcls loops over.
        return QString();
    }
    // The LEFT JOIN on unnest keeps an object whose ACL is null or empty: it still returns one
    // row, with a null item, and so counts as found. The fifth column is a constant null so that
    // this query has the same layout as routineSQL and one loop can read both. The arguments go in
    // by number: %1 is the ACL, used twice, and %6 the owner.
    return QStringLiteral("SELECT s.ord, ro.rolname, %1 IS NULL, a.item::text, NULL::text\n"
                          "FROM   unnest(CAST(:SCHEMAS AS text[]), CAST(:NAMES AS text[])) WITH ORDINALITY "
                          "AS s(nsp, nam, ord)\n"
                          "JOIN   pg_namespace na ON na.nspname = s.nsp\n"
                          "JOIN   %2 x ON %3 = na.oid AND %4 = s.nam AND %5\n"
                          "LEFT JOIN pg_roles ro ON ro.oid = %6\n"
                          "LEFT JOIN LATERAL unnest(%1) AS a(item) ON true\n"
                          "ORDER BY s.ord")
        .arg(c.acl, c.catalog, c.space, c.name, c.filter, c.owner);
}

// The routines by OID (:OIDS, an oid array). An ordered-set aggregate's
// identity names its aggregated arguments after ORDER BY, which GRANT and
// REVOKE do not take: such a one is named by its argument types.
const QString routineSQL = QStringLiteral(
    "SELECT s.ord, ro.rolname, x.proacl IS NULL, a.item::text,\n"
    "       CASE WHEN pg_get_function_identity_arguments(x.oid) LIKE '% ORDER BY %'\n"
    "            THEN oidvectortypes(x.proargtypes) ELSE pg_get_function_identity_arguments(x.oid) END\n"
    "FROM   unnest(CAST(:OIDS AS oid[])) WITH ORDINALITY AS s(id, ord)\n"
    "JOIN   pg_proc x ON x.oid = s.id\n"
    "LEFT JOIN pg_roles ro ON ro.oid = x.proowner\n"
    "LEFT JOIN LATERAL unnest(x.proacl) AS a(item) ON true\n"
    "ORDER BY s.ord");

unsigned bitOf(int index)
{
    // The index must lie in 0 to GrantPrivilegeCount - 1; callers weed out the -1 of
    // privilegeOfLetter first, as a shift by a negative count is undefined.
    return 1u << index;
}

// The index of a privilege letter (the comparison is case-sensitive: "d"
// DELETE, "D" TRUNCATE); -1 for a letter the window does not offer.
int privilegeOfLetter(QChar letter)
{
    // Letters outside the nine do occur in ACLs, such as "C" for CREATE on a schema, so callers
    // have to handle -1.
    const auto &privileges = GrantWindowPrivileges();
    for (int i = 0; i < GrantPrivilegeCount; ++i)
        if (privileges[i].Letter == letter)
            return i;
    return -1;
}

// The privileges a grantee holds on one object (held, and with grant option).
void heldBy(const TGrantObject &object, const TGrantAcl &acl, const QString &grantee, int serverVersion,
            unsigned &held, unsigned &option)
{
    // Both results are cleared before the early return, so an object that was not found reads as
    // holding nothing, whatever the caller passed in.
    held = option = 0;
    if (!acl.Found)
        return;
    // A null ACL means the built-in defaults apply and there are no items to decode. The two tests
    // are separate because the owner and PUBLIC each have their own defaults. Defaults set no
    // option bit.
    if (acl.NullAcl) {
        if (grantee == acl.Owner)
            held |= GrantOwnerDefaults(object, serverVersion);
        if (grantee == QLatin1String("public"))
            held |= GrantPublicDefaults(object, serverVersion);
    }
    // Only entries that name the grantee itself count; what a role gets through PUBLIC or through
    // membership is not added. The same privilege may come from several grantors, and OR-ing the
    // bits merges those entries.
    for (const TkxAclEntry &entry : DecodeAcl(acl.Items, acl.Owner)) {
        const int i = privilegeOfLetter(entry.Letter);
        if (entry.Grantee != grantee || i < 0)
            continue;
        held |= bitOf(i);
        if (entry.Option)
            option |= bitOf(i);
    }
}

// Zero is tested first so that an empty selection, 0 of 0, comes out unchecked rather than
// checked. With three objects, a count of 3 is checked and 1 or 2 is grayed.
TGrantMark markOf(int count, int total)
{
    if (count == 0)
        return TGrantMark::Unchecked;
    return count == total ? TGrantMark::Checked : TGrantMark::Grayed;
}

} // namespace

// The order here fixes the numbering used by Bit, TGrantRow::Privilege and the Left and Right
// arrays. The table is built on the first call and shared afterwards, so the returned reference
// stays valid.
const std::array<TGrantPrivilege, GrantPrivilegeCount> &GrantWindowPrivileges()
{
    static const std::array<TGrantPrivilege, GrantPrivilegeCount> privileges{{
        {QStringLiteral("DELETE(データ削除権)"), QStringLiteral("DELETE"), QLatin1Char('d')},
        {QStringLiteral("EXECUTE(プログラム実行権)"), QStringLiteral("EXECUTE"), QLatin1Char('X')},
        {QStringLiteral("INSERT(データ追加権)"), QStringLiteral("INSERT"), QLatin1Char('a')},
        {QStringLiteral("REFERENCES(制約作成権)"), QStringLiteral("REFERENCES"), QLatin1Char('x')},
        {QStringLiteral("SELECT(データ問合せ権)"), QStringLiteral("SELECT"), QLatin1Char('r')},
        {QStringLiteral("TRIGGER(トリガ作成権)"), QStringLiteral("TRIGGER"), QLatin1Char('t')},
        {QStringLiteral("TRUNCATE(データ消去権)"), QStringLiteral("TRUNCATE"), QLatin1Char('D')},
        {QStringLiteral("UPDATE(データ更新権)"), QStringLiteral("UPDATE"), QLatin1Char('w')},
        {QStringLiteral("USAGE(関数作成権)"), QStringLiteral("USAGE"), QLatin1Char('U')},
    }};
    return privileges;
}

TGrantObject TGrantObject::FromItem(const TObjectItem &item)
{
    TGrantObject object;
    object.Code = item.Code;
    object.Schema = item.Schema;
    object.Name = item.Name;
    object.Oid = item.RoutineOid();
    object.TypeKind = item.TypeKind;
    return object;
}

// Works by grant class, not by object code, so the version and pseudo-type rules of aclKindOf hold
// here too. A synonym takes everything but EXECUTE.
unsigned GrantApplicable(const TGrantObject &object, int serverVersion)
{
    switch (aclKindOf(object, serverVersion)) {
    case TGrantClass::Relation:
        return relationBits;
    case TGrantClass::Sequence:
        return bSelect | bUpdate | bUsage;
    case TGrantClass::Routine:
    case TGrantClass::Package:
        return bExecute;
    case TGrantClass::Type:
        return bUsage;
    case TGrantClass::Synonym:
        return relationBits | bUsage;
    case TGrantClass::None:
        break;
    }
    return 0;
}

// An owner starts with every privilege that applies to the object, hence the reuse of
// GrantApplicable. Synonyms are the exception because they hold no privileges of their own.
unsigned GrantOwnerDefaults(const TGrantObject &object, int serverVersion)
{
    return aclKindOf(object, serverVersion) == TGrantClass::Synonym ? 0 : GrantApplicable(object, serverVersion);
}

// PostgreSQL lets PUBLIC execute new functions and use new types, while tables and sequences start
// closed to it. The default branch covers those along with synonyms and objects without a class.
unsigned GrantPublicDefaults(const TGrantObject &object, int serverVersion)
{
    switch (aclKindOf(object, serverVersion)) {
    case TGrantClass::Routine:
    case TGrantClass::Package:
        return bExecute;
    case TGrantClass::Type:
        return bUsage;
    default:
        return 0;
    }
}

QList<TGrantAcl> ReadGrantAcls(TkxSession &session, const QList<TGrantObject> &objects)
{
    // One default entry per object, with Found false. Entries that no query row reaches stay that
    // way, which is how dropped objects and kinds without ACLs are reported.
    QList<TGrantAcl> acls(objects.size());
    const int version = session.DBVer();
    using G = TGrantClass;
    for (TGrantClass kind : {G::Relation, G::Sequence, G::Routine, G::Package, G::Type, G::Synonym}) {
        // positions maps a place in this kind's arrays back to the caller's list. For a table, a
        // function and a table it is {0, 2} in the Relation pass, so a row with ord 2 fills
        // acls[2].
        QList<int> positions;
        QStringList schemas, names, oids;
        for (int i = 0; i < objects.size(); ++i) {
            if (aclKindOf(objects[i], version) != kind)
                continue;
            positions << i;
            schemas << objects[i].Schema;
            names << objects[i].Name;
            oids << QString::number(objects[i].Oid);
        }
        // Skipping unused kinds saves a round trip, and also keeps catalogs that not every server
        // has, such as pg_synonym, out of the queries until an object of that kind is selected.
        if (positions.isEmpty())
            continue;
        const QString sql = kind == TGrantClass::Routine ? routineSQL : byNameSQL(kind, version);
        // OIDs are plain digits and can be joined into an array literal as they are, such as
        // {16400,16412}. Schemas and names may contain commas or quotes and therefore go through
        // TextArrayLiteral. The values stand in the order of the statement's parameters.
        const QStringList values = kind == TGrantClass::Routine
                                       ? QStringList{QLatin1Char('{') + oids.join(QLatin1Char(',')) + QLatin1Char('}')}
                                       : QStringList{TextArrayLiteral(schemas), TextArrayLiteral(names)};
        for (TkxSessionRead query(session, sql, values); !query.Eof(); query.Next()) {
            const int ord = query.Int(0);
            if (ord < 1 || ord > positions.size())
                continue;
            // An object with several ACL items comes back as several rows. The owner, null flag
            // and arguments repeat and are simply written again; only the item is appended.
            TGrantAcl &acl = acls[positions[ord - 1]];
            acl.Found = true;
            acl.Owner = query.Text(1);
            acl.NullAcl = query.Bool(2);
            if (!query.IsNull(3))
                acl.Items << query.Text(3);
            acl.Arguments = query.Text(4);
        }
    }
    return acls;
}

QList<TGrantRow> GrantRowsOf(const TGrantObject &object, const TGrantAcl &acl, int serverVersion, TkxAclCache *cache)
{
    QList<TGrantRow> rows;
    if (!acl.Found)
        return rows;
    // Without this a never-granted object would show an empty list although its owner has full
    // access. A function owned by bob with a null ACL gives two rows: bob with EXECUTE and public
    // with EXECUTE.
    if (acl.NullAcl) {
        const unsigned owner = GrantOwnerDefaults(object, serverVersion);
        const unsigned pub = GrantPublicDefaults(object, serverVersion);
        for (int i = 0; i < GrantPrivilegeCount; ++i) {
            if (owner & bitOf(i))
                rows << TGrantRow{acl.Owner, i, false};
            if (pub & bitOf(i))
                rows << TGrantRow{QStringLiteral("public"), i, false};
        }
    }
    for (const TkxAclEntry &entry : DecodeAcl(acl.Items, acl.Owner, cache)) {
        const int i = privilegeOfLetter(entry.Letter);
        if (i >= 0)
            rows << TGrantRow{entry.Grantee, i, entry.Option};
    }
    return rows;
}

TGrantMarks GrantMarksFor(const QList<TGrantObject> &objects, const QList<TGrantAcl> &acls, const QString &grantee,
                          int serverVersion)
{
    std::array<int, GrantPrivilegeCount> held{};
    std::array<int, GrantPrivilegeCount> option{};
    for (int k = 0; k < objects.size() && k < acls.size(); ++k) {
        unsigned h = 0, o = 0;
        heldBy(objects[k], acls[k], grantee, serverVersion, h, o);
        for (int i = 0; i < GrantPrivilegeCount; ++i) {
            held[i] += (h & bitOf(i)) ? 1 : 0;
            option[i] += (o & bitOf(i)) ? 1 : 0;
        }
    }
    TGrantMarks marks;
    // The total counts the whole selection, including objects that were not found or have no
    // privileges. With two tables and an index selected, SELECT held on both tables is 2 of 3 and
    // so grayed.
    const int total = int(objects.size());
    for (int i = 0; i < GrantPrivilegeCount; ++i) {
        marks.Left[i] = markOf(held[i], total);
        marks.Right[i] = markOf(option[i], total);
    }
    return marks;
}

unsigned GrantEnabled(const QList<TGrantObject> &objects, int serverVersion)
{
    // A table and a function together enable eight privileges, though neither takes them all.
    // GrantChangeStatements therefore masks this set again with each object's own applicable bits.
    unsigned enabled = 0;
    for (const TGrantObject &object : objects)
        enabled |= GrantApplicable(object, serverVersion);
    return enabled;
}

QString GrantObjectClause(const TGrantObject &object, const TGrantAcl &acl)
{
    // A routine's arguments come from the ACL read, so acl must be the entry read for this same
    // object; an overloaded function cannot be named without them.
    return GrantObjectReference(object.Code, object.Schema, object.Name, acl.Arguments);
}

QString GrantGranteeText(const QString &grantee)
{
    // PUBLIC is a keyword in GRANT and REVOKE and must stay unquoted. PostgreSQL reserves the role
    // name public, so the lower-case marker cannot collide with a real role.
    return grantee == QLatin1String("public") ? QStringLiteral("PUBLIC") : QuoteRawName(grantee);
}

QStringList GrantChangeStatements(const TGrantObject &object, const TGrantAcl &acl, const QString &grantee,
                                  const TGrantMarks &loaded, const TGrantMarks &edited, unsigned enabled,
                                  int serverVersion)
{
    QStringList statements;
    const unsigned applicable = GrantApplicable(object, serverVersion) & enabled;
    if (!applicable || !acl.Found)
        return statements;
    const QString on = QStringLiteral(" ON ") + GrantObjectClause(object, acl);
    const QString who = GrantGranteeText(grantee);
    const auto &privileges = GrantWindowPrivileges();
    // A grant option mark left grayed keeps the option on the objects that
    // hold it: the revoke before the grant would otherwise take it away.
    unsigned held = 0, option = 0;
    heldBy(object, acl, grantee, serverVersion, held, option);
    for (int i = 0; i < GrantPrivilegeCount; ++i) {
        if (!(applicable & bitOf(i)))
            continue;
        // Compares the marks of the whole selection, not what this object holds. If one of two
        // tables has SELECT and the mark goes from grayed to checked, both tables get the REVOKE
        // and the GRANT.
        const bool leftChanged = loaded.Left[i] != edited.Left[i];
        if (!leftChanged && loaded.Right[i] == edited.Right[i])
            continue;
        const QString &keyword = privileges[i].Keyword;
        if (!leftChanged && edited.Right[i] == TGrantMark::Unchecked) {
            // Only the grant option was taken away: the privilege stays.
            statements << QStringLiteral("REVOKE GRANT OPTION FOR ") + keyword + on + QStringLiteral(" FROM ") + who;
            continue;
        }
        // The REVOKE has to come first: a plain GRANT does not remove a grant option already held,
        // and a REVOKE after the GRANT would undo it.
        statements << QStringLiteral("REVOKE ") + keyword + on + QStringLiteral(" FROM ") + who;
        if (edited.Left[i] == TGrantMark::Checked)
            statements << QStringLiteral("GRANT ") + keyword + on + QStringLiteral(" TO ") + who
                              + (edited.Right[i] == TGrantMark::Checked
                                         || (edited.Right[i] == TGrantMark::Grayed && (option & bitOf(i)))
                                     ? QStringLiteral(" WITH GRANT OPTION")
                                     : QString());
    }
    return statements;
}

QString GrantRevokeStatement(const TGrantObject &object, const TGrantAcl &acl, const QString &keyword,
                             const QString &grantee, bool cascade)
{
    // The keyword is written as given apart from outer blanks, so it must be a privilege word, not
    // a name in need of quoting. CASCADE also withdraws what the grantee passed on to others.
    return QStringLiteral("REVOKE ") + keyword.trimmed() + QStringLiteral(" ON ") + GrantObjectClause(object, acl)
           + QStringLiteral(" FROM ") + GrantGranteeText(grantee) + (cascade ? QStringLiteral(" CASCADE") : QString());
}

TGrantWindowRead ReadGrantWindow(TkxSession &session, const QList<TGrantObject> &objects, bool grantees)
{
    TGrantWindowRead r;
    if (grantees) {
        r.Grantees = true;
        // PUBLIC is no role and the user query cannot supply it, so it is appended last, in the
        // lower-case spelling that heldBy and GrantGranteeText compare with.
        r.Users = SessionReadColumn(session, TkxSession::UserListSQL()) << QStringLiteral("public");
        r.Roles = SessionReadColumn(session, TkxSession::RoleListSQL());
    }
    r.Acls = ReadGrantAcls(session, objects);
    return r;
}

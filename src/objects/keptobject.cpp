/*
 * Reads an object's owner, comment and privileges from the catalogs and turns them into the
 * statements that restore them on a newly created object. The sequence and routine readers each
 * build a head query and a grant query over the same parameters and pass both to one shared
 * reader. The statement builder needs only the filled structure, no session. Each grant travels
 * between the two halves as tab-separated text, so the field order must match on both sides.
 */
#include "objects/keptobject.h"

#include "core/kxsession.h"
#include "core/quoting.h"
#include "objects/sessionread.h"

namespace keptobject {

// owner, comment, whether the ACL is set, then the exploded ACL rows. The
// reads go through CatalogRead: a catalog load may run this without a local
// wait.
bool read(TkxSession &session, const QString &headSQL, const QString &grantSQL, const QStringList &params,
          TkxKeptObject &keep)
{
    // Cleared first, so a reused structure carries no grants over from an earlier object and stays
    // empty when nothing is found.
    keep = TkxKeptObject();
    {
        TkxSessionRead query(session, headSQL, params);
        if (query.Eof())
            return false;
        keep.Owner = query.Text(0);
        keep.Comment = query.Text(1);
        keep.HasAcl = query.Bool(2);
    }
    // A default (null) ACL explodes to no rows, which leaves the list empty. SELECT granted to
    // PUBLIC without grant option is stored as an empty field, "SELECT" and another empty field.
    for (TkxSessionRead query(session, grantSQL, params); !query.Eof(); query.Next())
        keep.Grants << QStringList{query.Text(0), query.Text(1), query.Bool(2) ? QStringLiteral("1") : QString()}
                           .join(QLatin1Char('\t'));
    return true;
}

const QString SequenceFrom = QStringLiteral(
    "FROM   pg_class S JOIN pg_namespace N ON N.oid = S.relnamespace\n");
const QString SequenceWhere = QStringLiteral(
    "WHERE  S.relkind = 'S' AND N.nspname = :SCHEMA AND S.relname = :NAME\n");

// PUBLIC has grantee oid 0, which matches no role: the left join keeps its row and COALESCE makes
// the name empty. An inner join would lose these grants.
const QString GrantColumns = QStringLiteral(
    "SELECT COALESCE(R.rolname, '') AS grantee, A.privilege_type, A.is_grantable\n");
const QString GrantJoin = QStringLiteral("LEFT JOIN pg_roles R ON R.oid = A.grantee\n");

} // namespace keptobject


bool ReadKeptSequence(TkxSession &session, const QString &schema, const QString &name, TkxKeptObject &keep)
{
    // The line break is trimmed off the FROM text so that aclexplode continues the same FROM list,
    // where it may refer to S.
    return keptobject::read(session,
                QStringLiteral("SELECT pg_get_userbyid(S.relowner), obj_description(S.oid, 'pg_class'),\n"
                               "       S.relacl IS NOT NULL\n")
                    + keptobject::SequenceFrom + keptobject::SequenceWhere,
                keptobject::GrantColumns + keptobject::SequenceFrom.trimmed() + QStringLiteral(", aclexplode(S.relacl) A\n") + keptobject::GrantJoin
                    + keptobject::SequenceWhere + QStringLiteral("ORDER  BY 1, 2"),
                {schema, name}, keep);
}

bool ReadKeptRoutine(TkxSession &session, qint64 oid, TkxKeptObject &keep)
{
    return keptobject::read(session,
                QStringLiteral("SELECT pg_get_userbyid(P.proowner), obj_description(P.oid, 'pg_proc'),\n"
                               "       P.proacl IS NOT NULL\n"
                               "FROM   pg_proc P WHERE P.oid = CAST(:OID AS oid)"),
                keptobject::GrantColumns + QStringLiteral("FROM   pg_proc P, aclexplode(P.proacl) A\n") + keptobject::GrantJoin
                    + QStringLiteral("WHERE  P.oid = CAST(:OID AS oid)\nORDER  BY 1, 2"),
                {QString::number(oid)}, keep);
}

// Statement and ";" are separate entries of the list. The owner comes first, so the REVOKE and
// GRANT lines meet an object that already belongs to its stored owner.
QStringList KeptObjectStatements(const QString &alterTarget, const QString &grantTarget, const TkxKeptObject &keep)
{
    const QString end = QStringLiteral(";");
    QStringList lines;
    if (!keep.Owner.isEmpty())
        lines << QStringLiteral("ALTER %1 OWNER TO %2").arg(alterTarget, QuoteRawName(keep.Owner)) << end;
    // Both values go into one arg() call, so a "%1" inside the comment text is not taken for a
    // placeholder.
    if (!keep.Comment.isEmpty())
        lines << QStringLiteral("COMMENT ON %1 IS %2").arg(alterTarget, QuoteLiteral(keep.Comment)) << end;
    // With a default ACL the new object's implicit privileges are already right. A set ACL without
    // entries goes on and yields the REVOKE lines alone, so nobody gains a privilege.
    if (!keep.HasAcl)
        return lines;
    // The implicit privileges of a new object give way to the stored list.
    lines << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(grantTarget) << end;
    if (!keep.Owner.isEmpty())
        lines << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(grantTarget, QuoteRawName(keep.Owner)) << end;
    for (const QString &grant : keep.Grants) {
        // An empty first field becomes the bare keyword PUBLIC, since quoting it would name a
        // role. Empty, "EXECUTE", empty gives GRANT EXECUTE ON the target TO PUBLIC; a "1" in the
        // last field adds WITH GRANT OPTION.
        const QStringList parts = grant.split(QLatin1Char('\t'));
        const QString grantee = parts.value(0).isEmpty() ? QStringLiteral("PUBLIC") : QuoteRawName(parts.value(0));
        lines << QStringLiteral("GRANT %1 ON %2 TO %3%4")
                     .arg(parts.value(1), grantTarget, grantee,
                          parts.value(2).isEmpty() ? QString() : QStringLiteral(" WITH GRANT OPTION"))
              << end;
    }
    return lines;
}

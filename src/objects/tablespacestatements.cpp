/*
 * Reads a tablespace's definition, grants, options and contents from the catalogs and writes the
 * SQL that creates, changes, recreates or drops it. The window read fills a definition from the
 * catalogs, or with defaults for a new tablespace; the builders then compare a loaded with an
 * edited definition, or write the edited one in full, out of shared parts for creation, options
 * and grants. In the lists that carry ";" entries a statement may span several entries, so it ends
 * at its ";" and not at the end of an entry. Options go by position: entry i belongs to
 * TablespaceOptionNames[i] when read, compared and written.
 */
#include "objects/tablespacestatements.h"

#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "objects/sessionread.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

QString end()
{
    return QStringLiteral(";");
}

QString named(const QString &name)
{
    return QStringLiteral("ALTER TABLESPACE ") + QuoteRawName(name);
}

QStringList grantOf(const QString &name, const TkxTablespaceGrant &grant)
{
    return {QStringLiteral("GRANT CREATE ON TABLESPACE ") + QuoteRawName(name) + QStringLiteral(" TO ")
                + QuoteRawName(grant.Role) + (grant.Option ? QStringLiteral(" WITH GRANT OPTION") : QString()),
            end()};
}

// Revoking CREATE takes its grant option away too. There is no CASCADE, so the server refuses
// while other roles hold the privilege through this one.
QStringList revokeOf(const QString &name, const QString &role)
{
    return {QStringLiteral("REVOKE CREATE ON TABLESPACE ") + QuoteRawName(name) + QStringLiteral(" FROM ")
                + QuoteRawName(role),
            end()};
}

} // namespace

bool ReadTablespace(TkxSession &session, const QString &name, TkxTablespaceDefinition &def)
{
    // From 9.2 on pg_tablespace has no spclocation column and the function takes its place; older
    // servers have only the column.
    const QString location = session.VerStr(90200, QStringLiteral("pg_tablespace_location(t.oid)"),
                                            QStringLiteral("t.spclocation"));
    {
        // The enclosing block ends this read before the grants and options are read on the same
        // session. The LEFT JOIN keeps the tablespace even when no role matches its owner.
        TkxSessionRead query(session,
                   QStringLiteral("SELECT a.rolname, %1, shobj_description(t.oid, 'pg_tablespace')\n"
                                  "FROM   pg_tablespace t LEFT JOIN pg_roles a ON a.oid = t.spcowner\n"
                                  "WHERE  t.spcname = :SPCNAME")
                       .arg(location),
                   {name});
        if (query.Eof())
            return false;
        // Replaced only after a row was found, so a false result leaves def as the caller passed
        // it.
        def = TkxTablespaceDefinition();
        def.Name = name;
        def.Owner = query.Text(0);
        def.Location = query.Text(1);
        def.Comment = query.Text(2);
    }
    // A tablespace with default privileges has a NULL spcacl, which unnest turns into no rows and
    // so into an empty grant list.
    def.Grants = TablespaceGrantsOfAcl(SessionReadColumn(
        session,
        QStringLiteral("SELECT a.item::text FROM pg_tablespace t, unnest(t.spcacl) AS a(item) WHERE t.spcname = :SPCNAME"),
        {name}));
    for (TkxSessionRead query(session,
                    QStringLiteral("SELECT o.option_name, o.option_value FROM pg_tablespace t, "
                                   "pg_options_to_table(t.spcoptions) AS o WHERE t.spcname = :SPCNAME"),
                    {name});
         !query.Eof(); query.Next()) {
        // An option the name list does not know is skipped. Writing by index relies on a fresh
        // definition having one entry for each name in that list.
        const qsizetype at = TablespaceOptionNames.indexOf(query.Text(0));
        if (at >= 0)
            def.Options[at] = query.Text(1).trimmed();
    }
    return true;
}

TkxTablespaceWindowRead ReadTablespaceWindow(TkxSession &session, const QString &name, bool isNew, bool lists)
{
    TkxTablespaceWindowRead r;
    if (lists)
        r.GroupRoles = TablespaceGroupRoles(session);
    // A new tablespace reads no definition: it starts with the connected user as owner and a
    // location guessed from the data directory. Found is not set on this path, so the caller has
    // to go by isNew.
    if (isNew) {
        r.Definition.Name = name;
        r.Owners = TablespaceOwners(session);
        r.Definition.Owner = session.Connection()->CurrentUser();
        r.Definition.Location = ReadTablespaceDefaultLocation(session);
        return r;
    }
    r.Found = ReadTablespace(session, name, r.Definition);
    if (!r.Found)
        return r;
    r.Owners = TablespaceOwners(session);
    return r;
}

void ReadTablespaceContents(TkxSession &session, const QString &name, TkxTablespaceWindowRead &read)
{
    // Cleared first, so that loading again replaces the list instead of doubling it. The database
    // name is bound before the tablespace name, in the order the query uses them.
    read.Objects.clear();
    for (TkxSessionRead query(session, TablespaceContentsSQL(), {session.Database(), name}); !query.Eof(); query.Next())
        read.Objects << StoredObjectOf(query.Text(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4));
}

QStringList TablespaceOwners(TkxSession &session)
{
    return SessionReadColumn(session, QStringLiteral("SELECT rolname FROM pg_roles ORDER BY 1"));
}

QStringList TablespaceGroupRoles(TkxSession &session)
{
    return SessionReadColumn(session, QStringLiteral("SELECT rolname FROM pg_roles WHERE NOT rolcanlogin ORDER BY 1"));
}

// Turns ACL items into one grant per role, keeping only items that hold the letter C (CREATE). An
// item with the letters C* becomes a grant with Option set, one with C alone a grant without it.
QList<TkxTablespaceGrant> TablespaceGrantsOfAcl(const QStringList &aclItems)
{
    QList<TkxTablespaceGrant> grants;
    for (const QString &item : aclItems) {
        QString grantee, letters;
        ParseAclItem(item, QString(), grantee, letters);
        const qsizetype at = letters.indexOf(QLatin1Char('C'));
        if (at < 0)
            continue;
        TkxTablespaceGrant grant{grantee, true, at + 1 < letters.size() && letters[at + 1] == QLatin1Char('*')};
        bool merged = false;
        for (TkxTablespaceGrant &known : grants)
            if (known.Role == grantee) {
                // The ACL can hold several items for one role, one per grantor. They merge into
                // one grant, which has the grant option as soon as one of them has it.
                known.Option = known.Option || grant.Option;
                merged = true;
            }
        if (!merged)
            grants << grant;
    }
    return grants;
}

TkxTablespaceGrant TablespaceGrantOf(const QList<TkxTablespaceGrant> &grants, const QString &role)
{
    for (const TkxTablespaceGrant &grant : grants)
        if (grant.Role == role)
            return grant;
    // A role without an entry counts as having neither privilege nor grant option, so comparing
    // needs no special case for new roles.
    return TkxTablespaceGrant{role, false, false};
}

QString TablespaceDefaultLocation(const QString &dataDirectory, int serverVersion)
{
    const QString setting = dataDirectory.trimmed();
    const qsizetype colon = setting.indexOf(QLatin1Char(':'));
    const qsizetype slash = setting.indexOf(QLatin1Char('/'));
    // A colon before the first slash marks a Windows path: C:/data has its colon at 1 and its
    // slash at 2. In /srv/a:b the slash comes first, so the root is offered. Other text, including
    // an empty setting, gives an empty location.
    if (colon >= 0 && (slash < 0 || colon < slash))
        return serverVersion < 90100 ? QStringLiteral("C:/") : QStringLiteral("C:\\");
    if (setting.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    return QString();
}

QString ReadTablespaceDefaultLocation(TkxSession &session)
{
    try {
        const QStringList setting =
            SessionReadColumn(session, QStringLiteral("SELECT setting FROM pg_settings WHERE name = 'data_directory'"));
        // value(0) is empty when the query returns no row, which then gives an empty location just
        // as an error does.
        return TablespaceDefaultLocation(setting.value(0), session.DBVer());
    } catch (const std::exception &) {
        return QString(); // reading the setting takes a privilege the user may lack
    }
}

QString TablespaceOptionValue(const QString &value)
{
    // Accepts unsigned decimals such as 4, 1.5, 2. and .5, which are written bare. Anything else,
    // such as -1 or 1e3, becomes a quoted literal of the untrimmed text.
    static const QRegularExpression plain(QStringLiteral("^([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    const QString trimmed = value.trimmed();
    return plain.match(trimmed).hasMatch() ? trimmed : QuoteLiteral(value);
}

QStringList TablespaceCreateStatement(const TkxTablespaceDefinition &def)
{
    QStringList lines{QStringLiteral("CREATE TABLESPACE ") + QuoteRawName(def.Name)};
    // Without an OWNER clause the server makes the creating user the owner.
    if (!def.Owner.isEmpty())
        lines << QStringLiteral("  OWNER ") + QuoteRawName(def.Owner);
    lines << QStringLiteral("  LOCATION ") + QuoteLiteral(def.Location) << end();
    return lines;
}

// Splits the options into one SET and one RESET statement, a blank value meaning back to the
// default. With the first of two options at 2 and the second blank, SET names the first and RESET
// the second. onlySet leaves RESET out, as a tablespace just created has nothing to reset.
QStringList TablespaceOptionStatements(const QString &name, const QStringList &options, bool onlySet)
{
    QStringList set, reset;
    for (int i = 0; i < TablespaceOptionNames.size(); ++i) {
        // value(i) gives an empty string past the end, so a list that is too short counts its
        // missing options as blank.
        const QString value = options.value(i);
        if (!value.trimmed().isEmpty())
            set << TablespaceOptionNames[i] + QStringLiteral(" = ") + TablespaceOptionValue(value);
        else
            reset << TablespaceOptionNames[i];
    }
    QStringList lines;
    if (!set.isEmpty())
        lines << named(name) << QStringLiteral(" SET (") + set.join(QStringLiteral(" , ")) + QLatin1Char(')') << end();
    if (!reset.isEmpty() && !onlySet)
        lines << named(name) << QStringLiteral(" RESET (") + reset.join(QStringLiteral(" , ")) + QLatin1Char(')')
              << end();
    return lines;
}

// Only the edited roles are walked: a privilege is withdrawn by an entry with Create false, not by
// leaving the role out. createMode ignores the loaded grants and writes each one that has Create.
QStringList TablespaceGrantStatements(const QString &name, const QList<TkxTablespaceGrant> &loaded,
                                      const QList<TkxTablespaceGrant> &edited, bool createMode)
{
    QStringList lines;
    for (const TkxTablespaceGrant &grant : edited) {
        if (createMode) {
            if (grant.Create)
                lines << grantOf(name, grant);
            continue;
        }
        const TkxTablespaceGrant before = TablespaceGrantOf(loaded, grant.Role);
        if (before.Create == grant.Create && before.Option == grant.Option)
            continue;
        if (!grant.Create) {
            lines << revokeOf(name, grant.Role);
            continue;
        }
        // A plain GRANT does not remove an existing grant option. Going from C* to C therefore
        // takes a REVOKE first and then a GRANT without the option; in the other order the role
        // would end up with nothing.
        if (!grant.Option && before.Option)
            lines << revokeOf(name, grant.Role); // the grant option is being taken away
        lines << grantOf(name, grant);
    }
    return lines;
}

// Covers owner, options and grants, and addresses the tablespace by its loaded name. A changed
// name, location or comment produces no statement here.
QStringList TablespaceAlterStatements(const TkxTablespaceDefinition &loaded, const TkxTablespaceDefinition &edited)
{
    QStringList lines;
    if (edited.Owner != loaded.Owner && !edited.Owner.isEmpty())
        lines << named(loaded.Name) + QStringLiteral(" OWNER TO ") + QuoteRawName(edited.Owner) << end();
    // The options are compared as a whole, so one changed entry writes all of them again.
    if (edited.Options != loaded.Options)
        lines << TablespaceOptionStatements(loaded.Name, edited.Options, false);
    lines << TablespaceGrantStatements(loaded.Name, loaded.Grants, edited.Grants, false);
    return lines;
}

QStringList TablespaceNewStatements(const TkxTablespaceDefinition &edited)
{
    // CREATE has to come first, since the option and grant statements name the new tablespace.
    QStringList lines = TablespaceCreateStatement(edited);
    lines << TablespaceOptionStatements(edited.Name, edited.Options, true);
    lines << TablespaceGrantStatements(edited.Name, {}, edited.Grants, true);
    return lines;
}

// Drops under the loaded name and creates under the edited one, so a new name or location takes
// effect. The server drops only an empty tablespace, so the first statement fails while objects
// remain in it.
QStringList TablespaceRecreateStatements(const TkxTablespaceDefinition &loaded,
                                         const TkxTablespaceDefinition &edited)
{
    QStringList lines{TablespaceDropText(loaded.Name), end()};
    lines << TablespaceNewStatements(edited);
    // The drop loses the stored comment, so it has to be written again even if it was not edited.
    if (!edited.Comment.isEmpty())
        lines << QStringLiteral("COMMENT ON TABLESPACE ") + QuoteRawName(edited.Name) + QStringLiteral(" IS ")
                     + QuoteLiteral(edited.Comment)
              << end();
    return lines;
}

// Holds the creation and the options that are set; grants and the comment are not part of it.
QStringList TablespaceScript(const TkxTablespaceDefinition &def)
{
    return TablespaceCreateStatement(def) + TablespaceOptionStatements(def.Name, def.Options, true);
}

QString TablespaceDropText(const QString &name)
{
    return QStringLiteral("DROP TABLESPACE ") + QuoteRawName(name);
}

// The server refuses CREATE and DROP TABLESPACE inside a transaction block, while the ALTER, GRANT
// and COMMENT statements built here may run in one. Leading blanks and letter case do not matter,
// but the words must open the text.
bool TablespaceRunsAlone(const QString &statement)
{
    static const QRegularExpression alone(QStringLiteral("^\\s*(CREATE|DROP)\\s+TABLESPACE\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return alone.match(statement).hasMatch();
}

QString TablespaceTotalSizeSQL()
{
    return QStringLiteral("SELECT pg_tablespace_size(t.oid) FROM pg_tablespace t WHERE t.spcname = :TBS_NAME");
}

// Relations in the database's default tablespace store 0 in reltablespace and find no row in t, so
// COALESCE takes that default from pg_database. The size is relpages times the block size, 10
// pages of 8192 giving 81920 bytes; relpages is an estimate that VACUUM and ANALYZE refresh. An
// unlisted relkind passes through as its single letter.
QString TablespaceContentsSQL()
{
    return QStringLiteral(
        "SELECT x.relname, x.type_name, x.nspname, x.rolname, x.use_size::text FROM (\n"
        "SELECT COALESCE(t.spcname, (SELECT dt.spcname FROM pg_database d JOIN pg_tablespace dt "
        "ON dt.oid = d.dattablespace WHERE d.datname = :DB_NAME)) AS tblsp_name,\n"
        "       c.relname,\n"
        "       CASE c.relkind WHEN 'r' THEN 'TABLE' WHEN 'i' THEN 'INDEX' WHEN 'S' THEN 'SEQUENCE' "
        "WHEN 'v' THEN 'VIEW' WHEN 'c' THEN 'TYPE' WHEN 't' THEN 'TABLE' WHEN 'f' THEN 'TABLE' "
        "WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE c.relkind::text END AS type_name,\n"
        "       n.nspname, a.rolname,\n"
        "       CAST(c.relpages AS numeric) * CAST(current_setting('block_size') AS numeric) AS use_size\n"
        "FROM   pg_class c\n"
        "LEFT OUTER JOIN pg_namespace n ON n.oid = c.relnamespace\n"
        "LEFT OUTER JOIN pg_roles a ON a.oid = c.relowner\n"
        "LEFT OUTER JOIN pg_tablespace t ON t.oid = c.reltablespace) x\n"
        "WHERE  x.tblsp_name = :TBL_SPACE");
}

TkxStoredObject StoredObjectOf(const QString &name, const QString &typeName, const QString &schema,
                               const QString &owner, const QString &bytes)
{
    TkxStoredObject object;
    object.Name = name;
    object.TypeName = typeName;
    // A name of one character is a relkind the contents query did not translate, so it is not
    // looked up as a type name.
    object.Code = typeName.size() == 1 ? otUnknown : GetObjectTypeCode(typeName);
    object.Schema = schema;
    object.Owner = owner;
    bool ok = false;
    object.Bytes = bytes.trimmed().toLongLong(&ok);
    // Empty or non-integer text counts as size 0.
    if (!ok)
        object.Bytes = 0;
    return object;
}

QString TablespaceKBText(qint64 kilobytes)
{
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        // The C locale leaves out group separators unless its options are reset. 1234567 becomes
        // 1,234,567, padded on the left with three blanks to 12 characters; longer numbers are not
        // cut.
        c.setNumberOptions(QLocale::DefaultNumberOptions); // with thousands separators
        return c;
    }();
    return QStringLiteral("%1").arg(locale.toString(kilobytes), 12);
}

QString StoredObjectDropStatement(const TkxStoredObject &object, bool cascade)
{
    const TObjectKindSql &kind = ObjectKindSql(object.Code);
    // A kind that is not Stored gives an empty text, which the caller has to skip rather than run.
    if (!kind.Stored)
        return QString();
    const QString word = QLatin1String(kind.DropWord);
    // IF EXISTS lets a list of drops go on when an earlier CASCADE has already removed this
    // object.
    return QStringLiteral("DROP ") + word + QStringLiteral(" IF EXISTS ") + QuoteRawName(object.Schema)
           + QLatin1Char('.') + QuoteRawName(object.Name) + (cascade ? QStringLiteral(" CASCADE") : QString());
}

// Writes one bulk move for each chosen kind. Each entry is a complete statement and no ";" entries
// follow, unlike in the other lists.
QStringList TablespaceMoveStatements(const QString &source, const TkxTablespaceMove &move)
{
    // Split the typed owners at the commas outside double quotes.
    QStringList owners;
    QString current;
    bool quoted = false;
    for (const QChar c : move.Owners.trimmed()) {
        // The quotes stay in the text for QuoteTypedName. A doubled quote inside a name flips the
        // state twice and so leaves it unchanged: a,"b,c" splits into a and "b,c".
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            owners << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // A blank field adds no owner, and the OWNED BY clause is then left out, which moves the
    // objects of all owners. After a comma the last piece is kept even when empty.
    if (!current.isEmpty() || !owners.isEmpty())
        owners << current;
    QStringList quotedOwners;
    for (const QString &owner : std::as_const(owners))
        quotedOwners << QuoteTypedName(owner.trimmed());

    QString tail;
    if (!quotedOwners.isEmpty())
        tail = QStringLiteral(" OWNED BY ") + quotedOwners.join(QLatin1Char(','));
    tail += QStringLiteral(" SET TABLESPACE ") + QuoteRawName(move.Target);
    QStringList statements;
    const QString from = QStringLiteral(" ALL IN TABLESPACE ") + QuoteRawName(source);
    if (move.Tables)
        statements << QStringLiteral("ALTER TABLE") + from + tail;
    if (move.Indexes)
        statements << QStringLiteral("ALTER INDEX") + from + tail;
    if (move.MViews)
        statements << QStringLiteral("ALTER MATERIALIZED VIEW") + from + tail;
    return statements;
}

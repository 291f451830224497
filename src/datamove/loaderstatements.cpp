/*
 * Builds COPY statements as lists of text lines, plus two catalog queries whose values are left to
 * be bound. Each COPY builder writes its head and its TO or FROM line, takes the option lines from
 * OptionLines and passes both to finish, which closes the statement. Nothing is kept between
 * calls. The server version is compared as one number, 90100 for 9.1 and 120000 for 12.
 * UnloadTables and UnloadColumns join folder and file name as they are, so the folder has to go
 * through NormaliseFolder first.
 */
#include "datamove/loaderstatements.h"

#include "core/quoting.h"
#include "datamove/dumparguments.h"

namespace kxloader {

// Counts UTF-16 units first, then checks for ASCII: "é" is one unit but two bytes in UTF-8, so it
// fails, as does an empty text.
bool IsOneByte(const QString &text)
{
    return text.size() == 1 && text.at(0).unicode() < 0x80;
}

namespace {

// White space alone counts as not given: the option line is then left out and the server's default
// applies.
bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString qualified(const QString &schema, const QString &table)
{
    return QuoteName(schema) + QLatin1Char('.') + QuoteName(table);
}

// An empty list gives an empty text, which is why LoadTable adds the parentheses only when there
// are columns.
QString columnList(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << QuoteName(column);
    return quoted.join(QLatin1Char(','));
}

// Takes the lines by value, so the caller's list stays as it was.
QStringList finish(QStringList lines, const QStringList &options)
{
    lines << options << QStringLiteral(";");
    return lines;
}

} // namespace

// Writes the options in the form without parentheses, one per line. A CSV load with encoding UTF8
// and a header gives CSV, ENCODING 'UTF8', HEADER.
QStringList OptionLines(const TCopyOptions &o, qint32 serverVersion, bool unload, bool query,
                        const QStringList &forceNotNull)
{
    QStringList lines;
    // Format 0 adds no line, as text is COPY's default.
    if (o.Format == 1)
        lines << QStringLiteral("CSV");
    else if (o.Format == 2)
        lines << QStringLiteral("BINARY");
    // COPY knows ENCODING from 9.1 on; an older server would reject the statement.
    if (serverVersion >= 90100 && !o.Encoding.isEmpty())
        lines << QStringLiteral("ENCODING ") + QuoteLiteral(o.Encoding);
    // Binary data has no delimiter, and COPY refuses the option there.
    if (!blank(o.Delimiter) && o.Format != 2)
        lines << QStringLiteral("DELIMITER ") + QuoteLiteral(o.Delimiter);
    if (!blank(o.Null))
        lines << QStringLiteral("NULL ") + QuoteLiteral(o.Null);
    // Version 12 dropped OIDS, and the rows of a query have no OIDs to write.
    if (serverVersion < 120000 && o.Oid && !(unload && query))
        lines << QStringLiteral("OIDS");
    if (o.Format == 1) {
        if (o.Header)
            lines << QStringLiteral("HEADER");
        if (!blank(o.Quote))
            lines << QStringLiteral("QUOTE ") + QuoteLiteral(o.Quote);
        if (!blank(o.Escape))
            lines << QStringLiteral("ESCAPE ") + QuoteLiteral(o.Escape);
        // Force stands for a different option in each direction; forceNotNull is read only for a
        // load.
        if (unload && o.Force)
            lines << QStringLiteral("FORCE QUOTE *");
        if (!unload && o.Force)
            lines << QStringLiteral("FORCE NOT NULL ") + columnList(forceNotNull);
    }
    return lines;
}

// On Linux "/tmp/out" becomes "/tmp/out/". On Windows "C:\out" becomes "C:\out\" from 9.1 on and
// "C:/out/" before. White space is trimmed only when the separator is missing.
QString NormaliseFolder(const QString &folder, bool linuxServer, qint32 serverVersion)
{
    QString text = folder;
    if (linuxServer) {
        if (!text.endsWith(QLatin1Char('/')))
            text = text.trimmed() + QLatin1Char('/');
    } else if (serverVersion >= 90100) {
        // Only a backslash counts as the ending here, as no later step changes the separators for
        // these versions.
        if (!text.endsWith(QLatin1Char('\\')))
            text = text.trimmed() + QLatin1Char('\\');
    } else if (!text.endsWith(QLatin1Char('\\')) && !text.endsWith(QLatin1Char('/'))) {
        // Either separator will do as the ending here, since the replacement below turns both into
        // "/".
        text = text.trimmed() + QLatin1Char('\\');
    }
    // Before 9.1 a backslash in a plain string literal is an escape by default, so the path must
    // not hold one.
    if (serverVersion < 90100)
        text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

QString UnloadFileName(const QString &schema, const QString &table)
{
    QString name = schema + QLatin1Char('.') + table + QStringLiteral(".dat");
    // Works on the joined name, so schema "a/b" and table "t" give "a_b.t.dat".
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    return name;
}

QStringList UnloadTables(const QList<TDumpObject> &tables, const QString &folder, const TCopyOptions &options,
                         qint32 serverVersion)
{
    // The options are the same for each table, so they are built once. An empty table list gives
    // no lines at all.
    const QStringList optionLines = OptionLines(options, serverVersion, true, false);
    QStringList lines;
    for (const TDumpObject &t : tables)
        lines << finish({QStringLiteral("COPY ") + qualified(t.Schema, t.Table),
                         QStringLiteral("TO ") + QuoteLiteral(folder + UnloadFileName(t.Schema, t.Table))},
                        optionLines);
    return lines;
}

QStringList UnloadColumns(const QString &schema, const QString &table, const QStringList &columns,
                          const QString &folder, const TCopyOptions &options, qint32 serverVersion)
{
    return finish({QStringLiteral("COPY ") + qualified(schema, table) + QLatin1Char('(') + columnList(columns)
                       + QLatin1Char(')'),
                   QStringLiteral("TO ") + QuoteLiteral(folder + UnloadFileName(schema, table))},
                  OptionLines(options, serverVersion, true, false));
}

// The query goes in as it stands, so it must come without a closing ";". The file is a complete
// path here, with no name added.
QStringList UnloadQuery(const QString &query, const QString &file, const TCopyOptions &options, qint32 serverVersion)
{
    QStringList lines{QStringLiteral("COPY (")};
    lines << query.split(QLatin1Char('\n'));
    // The closing parenthesis has its own line, so a "--" comment at the end of the query cannot
    // swallow it.
    lines << QStringLiteral(")") << QStringLiteral("TO ") + QuoteLiteral(file);
    return finish(lines, OptionLines(options, serverVersion, true, true));
}

QStringList LoadTable(const QString &schema, const QString &table, const QStringList &columns,
                      const QString &dataFile, const TCopyOptions &options, qint32 serverVersion,
                      const QStringList &forceNotNull)
{
    QString head = QStringLiteral("COPY ") + qualified(schema, table);
    if (!columns.isEmpty())
        head += QLatin1Char('(') + columnList(columns) + QLatin1Char(')');
    QString file = dataFile;
    // The same rule for old servers as in NormaliseFolder.
    if (serverVersion < 90100)
        file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return finish({head, QStringLiteral("FROM ") + QuoteLiteral(file)},
                  OptionLines(options, serverVersion, false, false, forceNotNull));
}

// attnum > 0 leaves out the system columns, and attisdropped those that were dropped but still
// have a catalog row. relkind 'r' means ordinary tables only, so a view or a partitioned table
// gives no rows. The attgenerated column itself exists only from 12 on, so naming it earlier would
// make the query fail.
QString ColumnListSql(qint32 serverVersion)
{
    // COPY takes no generated column (from version 12).
    return QStringLiteral("SELECT A.attname, T.typname "
                          "FROM pg_class C LEFT JOIN pg_namespace N ON C.relnamespace = N.oid "
                          "LEFT JOIN pg_attribute A   ON C.oid = A.attrelid "
                          "LEFT JOIN pg_type T        ON A.atttypid = T.oid "
                          "WHERE  C.relkind = 'r' "
                          "AND    N.nspname = :SCHEMA "
                          "AND    C.relname = :TABLE "
                          "AND    A.attnum > 0 "
                          "AND    A.attisdropped = False ")
           + (serverVersion >= 120000 ? QStringLiteral("AND    A.attgenerated = '' ") : QString())
           + QStringLiteral("ORDER BY A.attnum");
}

// The chain starts with the roles granted directly to the user and adds the roles granted to
// those, step by step. If the user is in g1 and g1 is in pg_write_server_files, the chain holds
// both and the answer is True. UNION drops roles already found, which also ends the recursion.
// COALESCE turns a user missing from pg_user into False instead of NULL.
QString ServerFileRightSql()
{
    return QStringLiteral(
        "WITH RECURSIVE chain(rolename) AS ("
        " SELECT PR1.rolname FROM pg_auth_members PAM"
        " JOIN pg_roles PR1 ON PAM.roleid = PR1.oid AND PR1.rolcanlogin = False"
        " JOIN pg_roles PR2 ON PAM.member = PR2.oid AND PR2.rolcanlogin = True"
        " WHERE PR2.rolname = :USER_NAME"
        " UNION"
        " SELECT PR1.rolname FROM chain"
        " JOIN pg_roles PR2 ON PR2.rolname = chain.rolename AND PR2.rolcanlogin = False"
        " JOIN pg_auth_members PAM ON PAM.member = PR2.oid"
        " JOIN pg_roles PR1 ON PAM.roleid = PR1.oid AND PR1.rolcanlogin = False)"
        " SELECT COALESCE((SELECT usesuper FROM pg_user WHERE usename = :USER_NAME), False)"
        " OR EXISTS (SELECT 1 FROM chain WHERE rolename = 'pg_write_server_files')");
}

} // namespace kxloader

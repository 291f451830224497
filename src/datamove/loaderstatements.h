// The COPY statements of the loader window, built as lines without a widget:
// every statement ends with a line holding only ";". Names go through
// QuoteName, paths and option texts through QuoteLiteral, so no text reaches
// past its place in the statement; the server judges each statement.
#pragma once

#include <QString>
#include <QStringList>

struct TDumpObject;

// One page's COPY options.
struct TCopyOptions
{
    int Format = 0; // 0 TEXT, 1 CSV, 2 BINARY
    QString Encoding;
    QString Delimiter;
    QString Null;
    bool Oid = false;
    bool Header = false;
    bool Force = false; // unload: FORCE QUOTE *; load: FORCE NOT NULL
    QString Quote;
    QString Escape;
};

namespace kxloader {

// Whether a text is one character of one byte (ASCII): what COPY takes as a
// delimiter, quote or escape character in a UTF-8 database.
bool IsOneByte(const QString &text);

// The option lines of a statement. forceNotNull: the columns of the load's
// FORCE NOT NULL list (unload: unused). query: an unload of a query (no OIDS).
QStringList OptionLines(const TCopyOptions &options, qint32 serverVersion, bool unload, bool query,
                        const QStringList &forceNotNull = {});

// The unload folder as the server's path rules want it (ends in the
// separator; before 9.1 forward slashes only).
QString NormaliseFolder(const QString &folder, bool linuxServer, qint32 serverVersion);
// The file name of a table's unload: "<schema>.<table>.dat", with "/", "\"
// and control characters turned into "_" so that it stays in the folder.
QString UnloadFileName(const QString &schema, const QString &table);

// COPY of whole tables, one statement each.
QStringList UnloadTables(const QList<TDumpObject> &tables, const QString &folder, const TCopyOptions &options,
                         qint32 serverVersion);
// COPY of chosen columns of one table.
QStringList UnloadColumns(const QString &schema, const QString &table, const QStringList &columns,
                          const QString &folder, const TCopyOptions &options, qint32 serverVersion);
// COPY of a query's result into file.
QStringList UnloadQuery(const QString &query, const QString &file, const TCopyOptions &options, qint32 serverVersion);
// COPY of a server file into a table, or into its chosen columns when
// columns is not empty.
QStringList LoadTable(const QString &schema, const QString &table, const QStringList &columns,
                      const QString &dataFile, const TCopyOptions &options, qint32 serverVersion,
                      const QStringList &forceNotNull);

// Catalog statements with bound values: the columns of a table (:SCHEMA,
// :TABLE) that COPY can take, in column order; whether :USER_NAME is a superuser; the roles
// granted to :USERNAME that cannot log in, for a member that can log in
// (loginMember) or cannot.
QString ColumnListSql(qint32 serverVersion);
// One row, one Boolean: whether the user :USER_NAME may have the server write files:
// a superuser, or a user that reaches pg_write_server_files through roles
// granted to it that cannot log in, each in the next (a role that can log
// in ends the chain).
QString ServerFileRightSql();

} // namespace kxloader

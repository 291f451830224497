#include "admin/dblinkstatements.h"

#include "core/catalogread.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "platform/db/kxquery.h"

namespace dblinkstatements {

const QString End = QStringLiteral(";");
const QString IdentifiedBy = QStringLiteral("IDENTIFIED BY");

} // namespace dblinkstatements

QString DbLinkPasswordPlaceholder()
{
    return QString(10, QLatin1Char(' '));
}

QString DbLinkPasswordMask()
{
    return QStringLiteral("********");
}

bool DbLinkPasswordBlank(const QString &password)
{
    return password.trimmed().isEmpty();
}

QString DbLinkUsingPlaceholder(TDbLinkKind kind)
{
    return kind == TDbLinkKind::ptOci ? QStringLiteral("//ホスト名:ポート/データベース名")
                                      : QStringLiteral("host=ホスト名 port=ポート dbname=データベース名");
}

QString DbLinkUsingForKind(const QString &current, TDbLinkKind kind)
{
    const TDbLinkKind other = kind == TDbLinkKind::ptOci ? TDbLinkKind::ptLibpq : TDbLinkKind::ptOci;
    if (current.isEmpty() || current == DbLinkUsingPlaceholder(other))
        return DbLinkUsingPlaceholder(kind);
    return current;
}

QString DbLinkReadSQL()
{
    return QStringLiteral("SELECT Lnk.lnkispublic, CAST(Lnk.lnktype AS int8), Lnk.lnkuser, Lnk.lnkconnstr "
                          "FROM edb_dblink AS Lnk LEFT JOIN pg_roles AS Rol ON Rol.oid = Lnk.lnkowner "
                          "WHERE Rol.rolname = :OWNER AND Lnk.lnkname = :NAME AND Lnk.lnkispublic = :PUBLIC ");
}

std::optional<TkxDbLinkDefinition> ReadDbLink(TkxConnection *connection, const QString &owner, const QString &name,
                                              bool isPublic)
{
    CatalogRead row(connection, DbLinkReadSQL(),
                    {QStringLiteral("OWNER"), QStringLiteral("NAME"), QStringLiteral("PUBLIC")},
                    {owner, name, isPublic ? QStringLiteral("true") : QStringLiteral("false")});
    if (row.Eof())
        return std::nullopt;
    TkxDbLinkDefinition def;
    def.Owner = owner;
    def.Name = name;
    def.Public = row.Bool(0);
    def.Kind = row.Text(1).trimmed() == QLatin1String("1") ? TDbLinkKind::ptLibpq : TDbLinkKind::ptOci;
    def.User = row.Text(2);
    def.Password = DbLinkPasswordPlaceholder();
    def.Using = row.Text(3);
    return def;
}

bool ReadDbLink(TkxSession &session, const QString &owner, const QString &name, bool isPublic,
                TkxDbLinkDefinition &def)
{
    const std::optional<TkxDbLinkDefinition> read = ReadDbLink(session.Connection(), owner, name, isPublic);
    if (read)
        def = *read;
    return read.has_value();
}

QString DbLinkListSQL(TDbLinkKind kind)
{
    return QStringLiteral("SELECT Lnk.lnkname AS \"DBLINK_NAME\", Rol.rolname AS \"DBLINK_NAME\", "
                          "Lnk.lnkispublic AS \"PUBLIC\", Lnk.lnkuser AS \"CONNECT_USER\", "
                          "Lnk.lnkconnstr AS \"CONNECT\", CAST(Lnk.oid AS int8) AS \"DBLINK_OID\", "
                          "CAST(Lnk.lnktype AS int8) AS \"DBLINK_TYPE\" "
                          "FROM edb_dblink AS Lnk LEFT JOIN pg_roles AS Rol ON Rol.oid = Lnk.lnkowner "
                          "WHERE Lnk.lnktype = %1 ORDER BY 1, 3 DESC, 2, 6")
        .arg(kind == TDbLinkKind::ptOci ? 0 : 1);
}

QStringList DbLinkCreateStatement(const TkxDbLinkDefinition &def, const QString &password)
{
    QStringList lines;
    lines << (def.Public ? QStringLiteral("CREATE PUBLIC DATABASE LINK ") : QStringLiteral("CREATE DATABASE LINK "))
                 + QuoteRawName(def.Name);
    if (!def.User.trimmed().isEmpty())
        lines << QStringLiteral("CONNECT TO ") + QuoteRawName(def.User) + QStringLiteral("\r\n")
                     + dblinkstatements::IdentifiedBy + QLatin1Char(' ') + QuoteLiteral(password);
    if (!def.Using.trimmed().isEmpty())
        lines << (def.Kind == TDbLinkKind::ptOci ? QStringLiteral("USING OCI") : QStringLiteral("USING LIBPQ"))
                     + QuoteLiteral(def.Using);
    lines << dblinkstatements::End;
    return lines;
}

QString DbLinkDropText(const QString &name, bool isPublic)
{
    return (isPublic ? QStringLiteral("DROP PUBLIC DATABASE LINK ") : QStringLiteral("DROP DATABASE LINK "))
           + QuoteRawName(name);
}

QStringList DbLinkDropStatement(const QString &name, bool isPublic)
{
    return {DbLinkDropText(name, isPublic), dblinkstatements::End};
}

bool DbLinkSourceLacksPassword(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (!line.contains(dblinkstatements::IdentifiedBy))
            continue;
        const QString rest = QString(line).remove(dblinkstatements::IdentifiedBy).trimmed();
        if (rest.isEmpty() || rest == QLatin1String("''") || rest == QuoteLiteral(DbLinkPasswordPlaceholder()))
            return true;
    }
    return false;
}

QString DbLinkTestSQL(TDbLinkKind kind, const QString &name)
{
    if (kind == TDbLinkKind::ptOci)
        return QStringLiteral("SELECT * FROM dual@") + QuoteRawName(name);
    return QStringLiteral("SELECT * FROM pg_tables@") + QuoteRawName(name) + QStringLiteral(" WHERE 0 = 1");
}

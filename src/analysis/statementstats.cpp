/*
 * Checks for, reads and resets the server's statement statistics over whatever connection the
 * caller passes, which lets a background run use its own. The functions share no state but the
 * constant texts. CheckStatStatements is the test to make first, because the read and the reset
 * name their objects in the public schema and raise a database error when those are absent.
 */
#include "analysis/statementstats.h"
#include "analysis/queryrows.h"

#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

namespace kxanalysis {

const QString kStatsMissingMessage =
    QStringLiteral("pg_stat_statementsがpublicスキーマに存在しない為、\n表示する事が出来ません。");
const QString kStatsResetQuestion = QStringLiteral("pg_stat_statementsの情報をクリアしますか？");
const QString kStatsResetDone = QStringLiteral("クリアしました。");
const QString kStatsResetFailed = QStringLiteral("エラーが発生しました。\n");
const QString kAllUsers = QStringLiteral("(全て)");

bool CheckStatStatements(TkxConnection &conn)
{
    // The query gives a row only for a view in public, so the extension installed in another
    // schema counts as missing. No row makes the scalar null.
    return !conn.ExecSQLScalar(QStringLiteral(
                                   "SELECT c.relname FROM pg_class c LEFT JOIN pg_namespace ns ON ns.oid = "
                                   "c.relnamespace WHERE 0 = 0 AND ns.nspname = 'public' AND c.relkind = 'v' AND "
                                   "c.relname = 'pg_stat_statements'"))
                .isNull();
}

QStringList StatUserList(TkxConnection &conn)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(QStringLiteral("SELECT usename FROM pg_user ORDER BY usename"));
    // kAllUsers leads the list and doubles as the value ReadStatementStats takes for no user
    // filter.
    return QStringList{kAllUsers} + ReadFirstColumn(q);
}

QString StatementStatsSql(int serverVersion)
{
    // PostgreSQL 13 renamed the column: 120005 selects total_time, 130000 selects total_exec_time.
    // The name is used in both the select list and the search condition.
    const QString time = serverVersion < 130000 ? QStringLiteral("total_time") : QStringLiteral("total_exec_time");
    return QStringLiteral(" SELECT r.rolname,       d.datname,       s.calls,       s.") + time
        + QStringLiteral(",       s.rows,       s.query FROM   public.pg_stat_statements s LEFT OUTER JOIN  pg_roles r  "
                         "ON  r.oid = s.userid LEFT OUTER JOIN  pg_database d  ON  d.oid = s.dbid WHERE  datname = "
                         ":datname AND    (        UPPER(rolname) LIKE UPPER(:kensaku)    OR  UPPER(datname) LIKE "
                         "UPPER(:kensaku)    OR  UPPER(to_char(calls, '999999999999')) LIKE UPPER(:kensaku)    OR  "
                         "UPPER(to_char(")
        + time
        + QStringLiteral(", '999999D999999')) LIKE UPPER(:kensaku)    OR  UPPER(to_char(rows, '999999999999')) LIKE "
                         "UPPER(:kensaku)    OR  UPPER(query) LIKE UPPER(:kensaku) ) AND    UPPER(rolname) LIKE "
                         "UPPER(:rolname)");
}

QList<StatementStat> ReadStatementStats(TkxConnection &conn, int serverVersion, const QString &database,
                                        const QString &find, const QString &user)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(StatementStatsSql(serverVersion));
    q.ParamByName(QStringLiteral("datname")).setAsString(database);
    // The find text matches anywhere in a column: "sel" becomes "%sel%", and an empty text becomes
    // "%%", which matches every non-null value.
    q.ParamByName(QStringLiteral("kensaku"))
        .setAsString(find.isEmpty() ? QStringLiteral("%%") : QLatin1Char('%') + find + QLatin1Char('%'));
    q.ParamByName(QStringLiteral("rolname"))
        .setAsString(user == kAllUsers || user.isEmpty() ? QStringLiteral("%%") : QLatin1Char('%') + user + QLatin1Char('%'));
    QList<StatementStat> out;
    q.Open();
    while (!q.Eof()) {
        // Fields are read by position, so this order must follow the select list of
        // StatementStatsSql. The time is rewritten with six decimals, "12.5" becoming "12.500000";
        // text that is not a number gives "0.000000".
        out.append({q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                    QString::number(q.Fields(3).AsString().toDouble(), 'f', 6), q.Fields(4).AsString(),
                    q.Fields(5).AsString()});
        q.Next();
    }
    q.Close();
    return out;
}

void ResetStatementStats(TkxConnection &conn)
{
    // Called without arguments, the function discards the statistics of all users and databases,
    // not just those listed.
    conn.ExecSQL(QStringLiteral("SELECT public.pg_stat_statements_reset()"));
}

} // namespace kxanalysis

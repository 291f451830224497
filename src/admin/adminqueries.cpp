/*
 * Builds the SQL text of the administration windows and turns their answers into display text, row
 * colours and snapshot files. Nothing here runs a statement: a builder returns text, often with
 * named placeholders, and the matching value helper (ParameterFindValue, StatFindValue,
 * PeriodValues) shapes what the caller binds. The server version arrives as a number such as 90200
 * for 9.2 or 150000 for 15 and decides which columns may be named, since one unknown column fails
 * the whole statement. Statistics also go to disk: SnapshotBaseName names a file, SnapshotFile
 * makes its bytes, and SnapshotFiles, ReadSnapshot and PlaceSnapshotValues bring it back. The
 * functions share no changing state.
 */
#include "admin/adminqueries.h"

#include "core/encodings.h"
#include "core/filehelpers.h"
#include "core/quoting.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kxadmin {

namespace {

// Version 9.2 of the server renamed both columns of pg_stat_activity, procpid to pid and
// current_query to query, so each statement on that view takes the names from this pair.
QString pidColumn(int v) { return v < 90200 ? QStringLiteral("procpid") : QStringLiteral("pid"); }
QString queryColumn(int v) { return v < 90200 ? QStringLiteral("current_query") : QStringLiteral("query"); }
// Both %1 markers take the column name, so the formatted text keeps the column's own name in the
// answer: last_vacuum gives TO_CHAR( last_vacuum , ...) last_vacuum.
QString timeText(const QString &column)
{
    return QStringLiteral("TO_CHAR( %1 , 'yyyy/mm/dd hh24:mi:ss') %1").arg(column);
}

} // namespace

QString SuperUserSql()
{
    // current_user: the logon's user name is empty under operating-system
    // authentication.
    return QStringLiteral("SELECT usesuper FROM pg_user WHERE usename = current_user");
}

// ---- Session monitor

QString SessionListSql(int v)
{
    // The process id must stay first: a monitor's list shows the first column as the caption, and
    // ParseProcessId reads the id back from it. The ninth column is waiting before 9.2 and state
    // from then on, so the answer has ten columns in the same places either way.
    return QStringLiteral("SELECT  ") + pidColumn(v)
        + QStringLiteral(",  usesysid,   usename,   datid,   datname,   host(client_addr) AS client_ip,   "
                         "application_name,   TO_CHAR( backend_start , 'yyyy/mm/dd hh24:mi:ss') backend_start, ")
        + (v < 90200 ? QStringLiteral("  waiting, ") : QStringLiteral("  state, ")) + QLatin1Char(' ')
        + queryColumn(v) + QStringLiteral(" FROM   pg_stat_activity WHERE 0 = 0   AND datname = :datname ORDER BY  ")
        + pidColumn(v);
}

// From version 14 the function takes a timeout in milliseconds, so the answer comes once the
// session has ended or after 5 seconds at the latest. Older servers reject the second argument.
QString TerminateSql(int v)
{
    // Without the wait the session is only told to end: it is still listed
    // for a moment after the answer.
    if (v >= 140000)
        return QStringLiteral("SELECT pg_terminate_backend(CAST(:pid AS integer), 5000)");
    return QStringLiteral("SELECT pg_terminate_backend(CAST(:pid AS integer))");
}

// Gives no value for a caption that is empty, is not a whole decimal number or does not fit 32
// bits, so a caller can tell "no id" from an id. Blanks around the number are accepted.
std::optional<qint32> ParseProcessId(const QString &caption)
{
    bool ok = false;
    const qint32 pid = caption.trimmed().toInt(&ok);
    return ok ? std::optional<qint32>(pid) : std::nullopt;
}

// ---- Lock monitor

QString LockListSql(int v)
{
    // The outer joins keep locks that have no relation or no session row, with empty columns
    // there. The condition on d.datname still drops locks without a database of their own, such as
    // those on transaction ids. The duration is the age of the holder's transaction, not of the
    // lock.
    return QStringLiteral("SELECT   l.pid,   l.locktype,   a.usename,   d.datname,   c.relname,   l.mode,   l.granted,   "
                          "to_char((current_timestamp - xact_start)::interval(3),'HH24:MI:SS.MS') AS duration,   a.")
        + queryColumn(v)
        + QStringLiteral(" FROM   pg_locks l   LEFT OUTER JOIN pg_database d  ON l.database = d.oid   "
                         "LEFT OUTER JOIN pg_stat_activity a   ON l.pid = a.")
        + pidColumn(v)
        + QStringLiteral("   LEFT OUTER JOIN pg_class c   ON l.relation = c.oid WHERE   d.datname = :db_name "
                         "ORDER BY   l.pid ");
}

// Takes the granted column as text, in the short or the long spelling of true. Any other text, the
// empty one included, reads as waiting.
QString LockHoldText(const QString &granted)
{
    const QString g = granted.trimmed().toLower();
    return g == QLatin1String("t") || g == QLatin1String("true") ? QStringLiteral("保持") : QStringLiteral("待ち");
}

// Compares with the exact word LockHoldText returns, so the two must change together. Waiting is
// tested first: a lock the window's own session waits for is shown as waiting, not as own.
TRowTone LockRowTone(const QString &pidCaption, const QString &holdText, qint32 ownPid)
{
    if (holdText == QStringLiteral("待ち"))
        return TRowTone::Waiting;
    return SessionRowTone(pidCaption, ownPid);
}

// A caption without a number counts as 0, which is neither a server process id nor the -1 a window
// holds before it has read its own id, so such a row stays normal.
TRowTone SessionRowTone(const QString &pidCaption, qint32 ownPid)
{
    return ParseProcessId(pidCaption).value_or(0) == ownPid ? TRowTone::Own : TRowTone::Normal;
}

// ---- Server information

QString DatabaseListSql()
{
    // Template databases are left out, but databases that refuse connections are still listed. The
    // order is whatever the server returns, as the statement does not sort.
    return QStringLiteral("SELECT datname FROM pg_database WHERE datistemplate = false");
}

// Version 15 dropped datlastsysoid, so it is named just below that version. The outer joins keep
// the database's row even if its owner or tablespace finds no match.
QString DatabasePropertiesSql(int v)
{
    return QStringLiteral("SELECT d.datname, d.oid, d.datdba, r.rolname, pg_encoding_to_char(d.encoding) AS encode_name, "
                          "d.datcollate, d.datctype, d.datistemplate, d.datallowconn, d.datconnlimit, ")
        + (v < 150000 ? QStringLiteral("d.datlastsysoid, ") : QString())
        + QStringLiteral("d.datfrozenxid, d.dattablespace, t.spcname FROM pg_database d "
                         "LEFT JOIN pg_roles r ON r.oid = d.datdba "
                         "LEFT JOIN pg_tablespace t ON t.oid = d.dattablespace WHERE d.datname = :datname");
}

// Pairs a caption with the column of DatabasePropertiesSql that fills it. The version limit for
// datlastsysoid must be the same in both, or a row would ask for a column the answer lacks.
QList<TPropertyRow> DatabasePropertyRows(int v)
{
    QList<TPropertyRow> rows = {
        {QStringLiteral("データベース名"), QStringLiteral("datname")},
        {QStringLiteral("OID"), QStringLiteral("oid")},
        {QStringLiteral("所有者"), QStringLiteral("rolname")},
        {QStringLiteral("デフォルトテーブル空間"), QStringLiteral("spcname")},
        {QStringLiteral("エンコーディング"), QStringLiteral("encode_name")},
        {QStringLiteral("コーレーション"), QStringLiteral("datcollate")},
        {QStringLiteral("文字型"), QStringLiteral("datctype")},
        {QStringLiteral("接続制限数"), QStringLiteral("datconnlimit")},
    };
    if (v < 150000)
        rows.append({QStringLiteral("データベース最終のシステムOID"), QStringLiteral("datlastsysoid")});
    return rows;
}

// Looks for one search text in six columns. The OR chain stands in brackets because AND binds
// tighter; without them the category would restrict just the last alternative. A NULL unit does
// not match and leaves the decision to the other columns.
QString ParameterListSql()
{
    QString match;
    for (const char *c : {"name", "vartype", "setting", "unit", "context", "category"}) {
        if (!match.isEmpty())
            match += QStringLiteral(" OR ");
        match += QStringLiteral("UPPER(%1) LIKE UPPER(:kensaku)").arg(QLatin1String(c));
    }
    return QStringLiteral("SELECT name, vartype, setting, unit, context, category FROM pg_settings WHERE (")
        + match + QStringLiteral(") AND UPPER(category) LIKE UPPER(:category) ORDER BY name");
}

// Makes a "contains" pattern. An empty search text gives %%, which matches every non-null value; a
// % or _ typed by the user works as a wildcard.
QString ParameterFindValue(const QString &findText)
{
    return QLatin1Char('%') + findText + QLatin1Char('%');
}

// The entry for all categories must be spelled as FoldCategories puts it in the list. Other
// entries match as part of the text, so the folded "Query Tuning" still finds "Query Tuning /
// Planner Cost Constants".
QString ParameterCategoryValue(const QString &category)
{
    return category == QStringLiteral("(全て)") ? QStringLiteral("%%") : QLatin1Char('%') + category + QLatin1Char('%');
}

QString CategoryListSql()
{
    return QStringLiteral("SELECT DISTINCT category FROM pg_settings ORDER BY category");
}

// Reduces each category to the part before its first slash and keeps one of each, in order of
// first appearance: "Query Tuning / Planner Cost Constants" and "Query Tuning / Other Planner
// Options" both become "Query Tuning". The entry for all categories comes first, even when the
// input is empty.
QStringList FoldCategories(const QStringList &categories)
{
    QStringList out{QStringLiteral("(全て)")};
    for (const QString &c : categories) {
        const QString main = c.section(QLatin1Char('/'), 0, 0).trimmed();
        if (!out.contains(main))
            out.append(main);
    }
    return out;
}

// The relative name is resolved against the server's data directory. Reading bytes and converting
// them from UTF8 keeps the result independent of the encoding of the connected database.
QString AutoConfSql()
{
    return QStringLiteral("SELECT convert_from(pg_read_binary_file('postgresql.auto.conf'), 'UTF8')");
}

// Each setting is a subquery of its own, so the answer is one row even if the user may not see
// some of them; those come back as NULL. VersionLines takes the columns by position, so a column
// added or moved here must be followed there.
QString VersionSql()
{
    auto setting = [](const char *name) {
        return QStringLiteral("(SELECT setting FROM pg_settings WHERE name = '%1') AS %1").arg(QLatin1String(name));
    };
    return QStringLiteral("SELECT version(), TO_CHAR(pg_conf_load_time(), 'yyyy/mm/dd hh24:mi:ss') AS conf_load_time, "
                          "TO_CHAR(pg_postmaster_start_time(), 'yyyy/mm/dd hh24:mi:ss') AS start_time, ")
        + setting("config_file") + QStringLiteral(", ") + setting("data_directory") + QStringLiteral(", ")
        + setting("external_pid_file") + QStringLiteral(", ") + setting("hba_file") + QStringLiteral(", ")
        + setting("ident_file");
}

QStringList VersionLines(const QStringList &row)
{
    // Indexes follow the select list of VersionSql, not the order of the lines: the start time is
    // column 2 and is shown before the load time, column 1. A row that is too short gives empty
    // text instead of failing.
    const auto at = [&](int i) { return row.value(i); };
    return {QStringLiteral("バージョン      ：") + at(0),
            QString(),
            QStringLiteral("サーバの起動時刻：") + at(2),
            QStringLiteral("設定の読込時刻　：") + at(1),
            QString(),
            QStringLiteral("Dataディレクトリ：") + at(4),
            QStringLiteral("構成設定ファイル：") + at(3),
            QStringLiteral("接続設定ファイル：") + at(6),
            QStringLiteral("UserMapファイル ：") + at(7),
            QStringLiteral("拡張設定ファイル：") + at(5)};
}

QString SetConfigSql()
{
    // The last argument, false, makes the value hold for the session; true would end it with the
    // transaction. Name and value are bound, so neither needs quoting.
    return QStringLiteral("SELECT set_config(:name, :value, false)");
}

// The other contexts, such as postmaster or sighup, cannot be set by a statement in a running
// session. A superuser parameter passes here whatever the role; the server decides on the right to
// set it.
bool SessionChangeable(const QString &context)
{
    return context == QLatin1String("user") || context == QLatin1String("superuser");
}

// Quotes each part of an extension's parameter by itself: in auto_explain.log_analyze the dot must
// stay outside the quotes, or the whole text would be a single name.
QString QuotedParameterName(const QString &name)
{
    QStringList parts = name.split(QLatin1Char('.'));
    for (QString &p : parts)
        p = QuoteRawName(p, false);
    return parts.join(QLatin1Char('.'));
}

namespace {

// Parameters whose value is a list the server quotes element by element.
// ALTER SYSTEM takes such a value as a list of literals, one per element: a
// single literal holding the whole list would be stored as one element.
// Identifier lists fold unquoted elements to lower case as the server does
// when it reads the list; lists of libraries and folders keep the case.
enum class TListKind { None, Identifiers, Paths };

// The name is compared in lower case because the server ignores case in parameter names. A
// parameter not listed here is sent as one literal, even if its value contains commas, as in "ISO,
// MDY" for DateStyle.
TListKind listKind(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("search_path") || n == QLatin1String("temp_tablespaces"))
        return TListKind::Identifiers;
    if (n == QLatin1String("shared_preload_libraries") || n == QLatin1String("session_preload_libraries")
        || n == QLatin1String("local_preload_libraries") || n == QLatin1String("unix_socket_directories"))
        return TListKind::Paths;
    return TListKind::None;
}

// Splits a list as written in a setting: elements separated by commas, blanks
// around them dropped, an element in double quotes taken as written with ""
// standing for one quote. False when the text is not a well-formed list.
bool splitSettingList(const QString &text, TListKind kind, QStringList &elements)
{
    // Besides the space, codes 9 to 13 count as blank: tab, line feed, vertical tab, form feed and
    // carriage return.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || (c >= QChar(9) && c <= QChar(13)); };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && blank(text[i]))
        ++i;
    // An empty or all-blank text is no list; AlterSystemSetSql then sends it unchanged as one
    // literal.
    if (i == n)
        return false;
    // At the top of each round i is below n and stands on the first character of an element: the
    // check above and the one after a comma both see to that, so text[i] is in range.
    for (;;) {
        QString element;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            for (;;) {
                // The text ended inside the quotes.
                if (i == n)
                    return false;
                if (text[i] == QLatin1Char('"')) {
                    // Two quotes in a row stand for one in the element, and reading goes on; a
                    // single quote ends it. So "a""b" gives a"b.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        element += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                element += text[i++];
            }
            if (element.isEmpty())
                return false;
        } else {
            const qsizetype start = i;
            // An unquoted element runs to the next comma, so blanks inside it stay and just the
            // trailing ones are cut. A doubled comma leaves an empty element here, which the check
            // below rejects, as it does a quote in the middle.
            while (i < n && text[i] != QLatin1Char(','))
                ++i;
            element = text.mid(start, i - start);
            while (!element.isEmpty() && blank(element.back()))
                element.chop(1);
            if (element.isEmpty() || element.contains(QLatin1Char('"')))
                return false;
            if (kind == TListKind::Identifiers) {
                // Folds just the letters A to Z and leaves other characters as typed. Quoted
                // elements do not come through here and keep their case.
                for (QChar &c : element)
                    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        c = c.toLower();
            }
        }
        elements << element;
        while (i < n && blank(text[i]))
            ++i;
        // The one successful way out: the text ends right after a complete element. Anything but a
        // comma here, as in "a" b, makes the list malformed.
        if (i == n)
            return true;
        if (text[i] != QLatin1Char(','))
            return false;
        ++i;
        while (i < n && blank(text[i]))
            ++i;
        // A comma at the end promises an element that does not follow, so "a," is rejected. On
        // such a failure the elements found so far stay in the output, and the caller must not use
        // them.
        if (i == n)
            return false;
    }
}

} // namespace

// ALTER SYSTEM takes no bound parameters, so name and value are quoted into the text. For
// search_path the value "$user", Public becomes two literals, $user and public. A value that is
// not a well-formed list keeps the single literal prepared first, which leaves the verdict to the
// server.
QString AlterSystemSetSql(const QString &name, const QString &value)
{
    QString literals = QuoteLiteral(value);
    const TListKind kind = listKind(name);
    QStringList elements;
    if (kind != TListKind::None && splitSettingList(value, kind, elements)) {
        for (QString &e : elements)
            e = QuoteLiteral(e);
        literals = elements.join(QStringLiteral(", "));
    }
    return QStringLiteral("ALTER SYSTEM SET ") + QuotedParameterName(name) + QStringLiteral(" = ") + literals;
}

// Setting DEFAULT removes the parameter's entry from postgresql.auto.conf, so the value from the
// other configuration sources counts again after a reload or restart.
QString AlterSystemResetSql(const QString &name)
{
    return QStringLiteral("ALTER SYSTEM SET ") + QuotedParameterName(name) + QStringLiteral(" = DEFAULT");
}

// Removes all entries from postgresql.auto.conf, not just those set through this program.
QString AlterSystemResetAllSql() { return QStringLiteral("ALTER SYSTEM RESET ALL"); }
// ALTER SYSTEM just writes the file; running sessions see the change after this reload, and
// parameters of the postmaster context not before a restart.
QString ReloadConfSql() { return QStringLiteral("SELECT pg_reload_conf()"); }

// ---- Performance statistics

QString StatKindWord(TStatTab tab)
{
    switch (tab) {
    case TStatTab::Database: return QStringLiteral("DBSTAT");
    case TStatTab::TableIo: return QStringLiteral("TBLIOSTAT");
    case TStatTab::TableAccess: return QStringLiteral("TBLACSTAT");
    case TStatTab::IndexIo: return QStringLiteral("IDXIOSTAT");
    case TStatTab::IndexAccess: return QStringLiteral("IDXACSTAT");
    }
    return {};
}

// The name goes into TableStatSql's text as it stands, so it must remain a plain view name.
QString StatViewName(TStatTab tab)
{
    switch (tab) {
    case TStatTab::Database: return QStringLiteral("pg_stat_database");
    case TStatTab::TableIo: return QStringLiteral("pg_statio_user_tables");
    case TStatTab::TableAccess: return QStringLiteral("pg_stat_user_tables");
    case TStatTab::IndexIo: return QStringLiteral("pg_statio_user_indexes");
    case TStatTab::IndexAccess: return QStringLiteral("pg_stat_user_indexes");
    }
    return {};
}

// Looks in pg_catalog alone, so a user's relation of the same name does not count. Positive
// attribute numbers leave out system columns, and sorting by them gives the order of the view's
// definition.
QString ViewColumnsSql()
{
    return QStringLiteral("SELECT a.attname AS col_name FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                          "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'pg_catalog' "
                          "AND c.relname = :relname AND c.relkind IN ('r', 'v') AND a.attnum > 0 "
                          "AND NOT a.attisdropped ORDER BY a.attnum");
}

// Names the columns one by one because the view grew with the versions: below 9.1 the list ends at
// tup_deleted, 9.1 adds conflicts and stats_reset, 9.2 the temporary file, deadlock and block time
// columns, and 12 the checksum columns in between. The instruction cache column is asked for on
// Advanced Server before 11.
QString DatabaseStatSql(int v, bool advancedServer)
{
    QStringList cols = {QStringLiteral("datid"), QStringLiteral("datname"), QStringLiteral("numbackends"),
                        QStringLiteral("xact_commit"), QStringLiteral("xact_rollback"), QStringLiteral("blks_read"),
                        QStringLiteral("blks_hit")};
    if (advancedServer && v < 110000)
        cols << QStringLiteral("blks_icache_hit");
    cols << QStringLiteral("tup_returned") << QStringLiteral("tup_fetched") << QStringLiteral("tup_inserted")
         << QStringLiteral("tup_updated") << QStringLiteral("tup_deleted");
    if (v >= 90200) {
        cols << QStringLiteral("conflicts") << QStringLiteral("temp_files") << QStringLiteral("temp_bytes")
             << QStringLiteral("deadlocks");
        if (v >= 120000)
            cols << QStringLiteral("checksum_failures") << QStringLiteral("checksum_last_failure");
        cols << QStringLiteral("blk_read_time") << QStringLiteral("blk_write_time") << timeText(QStringLiteral("stats_reset"));
    } else if (v >= 90100) {
        cols << QStringLiteral("conflicts") << timeText(QStringLiteral("stats_reset"));
    }
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", "))
        + QStringLiteral(" FROM pg_stat_database WHERE datname = :datname");
}

// Just the table access statistics name their columns, so that the four maintenance times can be
// formatted; the other views are read with * and follow the server's version. The search part
// needs relid, schemaname and relname, which pg_stat_database lacks; DatabaseStatSql serves that
// tab.
QString TableStatSql(TStatTab tab, int v, bool withFind)
{
    QString sql;
    if (tab == TStatTab::TableAccess) {
        QStringList cols = {QStringLiteral("relid"), QStringLiteral("schemaname"), QStringLiteral("relname"),
                            QStringLiteral("seq_scan")};
        if (v >= 160000)
            cols << QStringLiteral("last_seq_scan");
        cols << QStringLiteral("seq_tup_read") << QStringLiteral("idx_scan");
        if (v >= 160000)
            cols << QStringLiteral("last_idx_scan");
        cols << QStringLiteral("idx_tup_fetch") << QStringLiteral("n_tup_ins") << QStringLiteral("n_tup_upd")
             << QStringLiteral("n_tup_del") << QStringLiteral("n_tup_hot_upd");
        if (v >= 160000)
            cols << QStringLiteral("n_tup_newpage_upd");
        cols << QStringLiteral("n_live_tup") << QStringLiteral("n_dead_tup");
        if (v >= 90400)
            cols << QStringLiteral("n_mod_since_analyze");
        if (v >= 130000)
            cols << QStringLiteral("n_ins_since_vacuum");
        for (const char *t : {"last_vacuum", "last_autovacuum", "last_analyze", "last_autoanalyze"})
            cols << timeText(QLatin1String(t));
        if (v >= 90100)
            cols << QStringLiteral("vacuum_count") << QStringLiteral("autovacuum_count")
                 << QStringLiteral("analyze_count") << QStringLiteral("autoanalyze_count");
        sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", "))
            + QStringLiteral(" FROM pg_stat_user_tables  WHERE 0 = 0");
    } else {
        // The condition that is always true lets the search part below start with "and" in both
        // branches.
        sql = QStringLiteral("SELECT * FROM ") + StatViewName(tab) + QStringLiteral(" WHERE 0 = 0");
    }
    // Without a search the text has no :kensaku placeholder, so there is no value to bind. The
    // object id is cast because LIKE compares text.
    if (withFind) {
        sql += QStringLiteral(" and ( ( cast(relid as varchar) like :kensaku ) or ( UPPER(schemaname) like UPPER(:kensaku) )"
                              " or ( UPPER(relname) like UPPER(:kensaku) )");
        // The index columns exist in the two index views alone; naming them for a table view would
        // fail the statement.
        if (tab == TStatTab::IndexIo || tab == TStatTab::IndexAccess)
            sql += QStringLiteral(" or ( cast(indexrelid as varchar) like :kensaku ) or ( UPPER(indexrelname) like UPPER(:kensaku) )");
        sql += QStringLiteral("  )");
    }
    return sql;
}

QString StatFindValue(const QString &findText)
{
    return QLatin1Char('%') + findText + QLatin1Char('%');
}

// Translates the identifying columns; a counter keeps the server's column name as its caption.
QString StatColumnCaption(const QString &column)
{
    if (column == QLatin1String("relid")) return QStringLiteral("ﾃｰﾌﾞﾙOID");
    if (column == QLatin1String("schemaname")) return QStringLiteral("ｽｷｰﾏ名");
    if (column == QLatin1String("relname")) return QStringLiteral("ﾃｰﾌﾞﾙ名");
    if (column == QLatin1String("indexrelid")) return QStringLiteral("ｲﾝﾃﾞｯｸｽOID");
    if (column == QLatin1String("indexrelname")) return QStringLiteral("ｲﾝﾃﾞｯｸｽ名");
    return column;
}

// Zero-based. The index views begin with five identifying columns (relid, indexrelid, schemaname,
// relname, indexrelname), so numbers start at 5; the table views begin with three.
int StatFirstNumberColumn(TStatTab tab)
{
    return tab == TStatTab::IndexIo || tab == TStatTab::IndexAccess ? 5 : 3;
}

namespace {

// One statistics item with its help text, held as separate lines that GetItemDesc joins.
struct ItemDescription
{
    // Kept as a bare pointer, so it must point to text that lives as long as the table, as the
    // string literals below do.
    const char *item;
    QStringList lines;
};

// The statistics items that have a description, with it, in list order.
const QList<ItemDescription> &GetItemDescTable()
{
    // Built at the first call and shared by later ones, so the reference returned stays valid.
    static const QList<ItemDescription> table = {
        {"datid", {QStringLiteral("データベースのOIDです。")}},
        {"datname", {QStringLiteral("データベースの名前です。")}},
        {"numbackends",
         {QStringLiteral("現在データベースに接続しているバックエンドの個数です。"),
          QStringLiteral("これは、このビューの中で、現在の状態を反映した値を返す唯一の列です。"),
          QStringLiteral(" 他の列はすべて、最後にリセットされてから累積された値を返します。")}},
        {"xact_commit", {QStringLiteral("このデータベースの中でコミットされたトランザクション数です。")}},
        {"xact_rollback", {QStringLiteral("このデータベースの中でロールバックされたトランザクション数です。 ")}},
        {"blks_read", {QStringLiteral("データベース内で読み取られたディスクブロック数です。")}},
        {"blks_hit",
         {QStringLiteral("読み取りが不要だったディスクブロック数です。"),
          QStringLiteral("バッファキャッシュに既にあることが分かっているために"),
          QStringLiteral("読み取りが不要だったディスクブロック数です。"),
          QStringLiteral("（これにはPostgreSQLのバッファキャッシュにおけるヒットのみが含まれ、"),
          QStringLiteral("オペレーティングシステムのファイルシステムキャッシュは含まれません）")}},
        {"tup_returned", {QStringLiteral("データベース内の問い合わせで返された行数です。")}},
        {"tup_fetched", {QStringLiteral("データベース内の問い合わせで取り出された行数です。")}},
        {"tup_inserted", {QStringLiteral("データベース内の問い合わせで挿入された行数です。")}},
        {"tup_updated", {QStringLiteral("データベース内の問い合わせで更新された行数です。")}},
        {"tup_deleted", {QStringLiteral("データベース内の問い合わせで削除された行数です。")}},
        {"conflicts",
         {QStringLiteral("データベース内のリカバリで競合したためキャンセルされた問い合わせ数です。"),
          QStringLiteral("（競合はスタンバイサーバ上でのみ起こります。）")}},
        {"temp_files",
         {QStringLiteral("データベース内の問い合わせによって書き出された一時ファイルの個数です。"),
          QStringLiteral("一時ファイルが作成された理由（ソート処理やハッシュ処理）や"),
          QStringLiteral("log_temp_filesの設定に関わらず、すべての一時ファイルが計上されます。")}},
        {"temp_bytes",
         {QStringLiteral("データベース内の問い合わせによって一時ファイルに書き出されたデータ量です。"),
          QStringLiteral("一時ファイルが作成された理由やlog_temp_filesの設定に関わらず、"),
          QStringLiteral("すべての一時ファイルが計上されます。")}},
        {"deadlocks", {QStringLiteral("データベース内で検知されたデッドロック数です。")}},
        {"checksum_failures",
         {QStringLiteral("データベース（あるいは共有オブジェクト）内で検出されたデータページチェックサムの検査失敗数、"
                         "あるいはデータチェックサムが無効の場合にはNULLです。 ")}},
        {"checksum_last_failure",
         {QStringLiteral("データベース（または共有オブジェクト）内で最後にデータページチェックサムの検査失敗が検知された時刻、"
                         "あるいはデータチェックサムが無効の場合にはNULLです。 ")}},
        {"blk_read_time",
         {QStringLiteral("データベース内でバックエンドによりデータファイルブロックの読み取りに費やされた、ミリ秒単位の時間です。")}},
        {"blk_write_time",
         {QStringLiteral("データベース内でバックエンドによりデータファイルブロックの書き出しに費やされた、ミリ秒単位の時間です。")}},
        {"stats_reset", {QStringLiteral("統計情報がリセットされた最終時刻です。")}},
    };
    return table;
}

} // namespace

// The name must match exactly, case included. An item without an entry, blks_icache_hit for
// example, gives an empty text; HasStatItemDescription answers the same question without building
// the text.
QString GetItemDesc(const QString &item)
{
    for (const ItemDescription &d : GetItemDescTable())
        if (item == QLatin1String(d.item))
            return d.lines.join(QStringLiteral("\r\n"));
    return {};
}

bool HasStatItemDescription(const QString &item)
{
    for (const ItemDescription &d : GetItemDescTable())
        if (item == QLatin1String(d.item))
            return true;
    return false;
}

// ---- Statistics snapshots

QString SnapshotDatabaseName(const QString &database)
{
    return ValidFileName(database);
}

// For a database sales saved on 15 January 2024 at 09:30 the name is DBSTATsales202401150930.log.
// The stamp stops at the minute, so two saves within one minute get the same base name.
QString SnapshotBaseName(const QString &database, const QDateTime &time)
{
    return QStringLiteral("DBSTAT") + SnapshotDatabaseName(database) + time.toString(QStringLiteral("yyyyMMddHHmm"))
        + QStringLiteral(".log");
}

// Accepts the base name and the same name with two more digits before the extension, ignoring
// case. The database name is escaped, since a dot or bracket in it would otherwise act as a
// pattern.
bool IsSnapshotOf(const QString &fileName, const QString &database)
{
    const QRegularExpression re(QStringLiteral("^DBSTAT") + QRegularExpression::escape(SnapshotDatabaseName(database))
                                    + QStringLiteral("(\\d{12})(\\d{2})?\\.log$"),
                                QRegularExpression::CaseInsensitiveOption);
    // For sales, the file DBSTATsales20202401150930.log of a database sales20 fits the pattern,
    // with 202024011509 as the stamp and 30 as the number. Its month would be 24, so the date
    // check turns it away.
    const QRegularExpressionMatch m = re.match(fileName);
    // The save time must be one: a database named like this one followed by
    // two digits would otherwise lend its snapshots, numbered ones, here.
    return m.hasMatch() && QDate::fromString(m.captured(1).left(8), QStringLiteral("yyyyMMdd")).isValid()
        && QTime::fromString(m.captured(1).mid(8), QStringLiteral("HHmm")).isValid();
}

QStringList SnapshotFiles(const QString &folder, const QString &database)
{
    QStringList out;
    // A missing or unreadable folder gives an empty list, not an error.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &n : names)
        if (IsSnapshotOf(n, database))
            out.append(n);
    // The names share their prefix and a stamp of fixed width, so sorting by name sorts by time,
    // oldest first. A numbered file follows the plain one of its minute, because the dot sorts
    // before digits.
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return out;
}

// Expects a name IsSnapshotOf has accepted. The stamp starts after the 6 letters of DBSTAT and the
// database name; 202401150930 becomes 24/01/15 09:30, without the century.
QString SnapshotDateText(const QString &fileName, const QString &database)
{
    const QString d = fileName.mid(6 + SnapshotDatabaseName(database).size(), 12);
    return d.mid(2, 2) + QLatin1Char('/') + d.mid(4, 2) + QLatin1Char('/') + d.mid(6, 2) + QLatin1Char(' ')
        + d.mid(8, 2) + QLatin1Char(':') + d.mid(10, 2);
}

// Returns item and value pairs in file order and throws when the file cannot be opened. An empty
// file gives an empty list.
QList<QPair<QString, QString>> ReadSnapshot(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(f.errorString());
    const QByteArray bytes = f.readAll();
    QString text;
    // A byte order mark decides the encoding. Without one the bytes are tried as UTF-8, which is
    // what SnapshotFile writes, and the ANSI code page is used just when that decoding reports an
    // error.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder dec(*bom);
        text = dec(bytes);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8);
        text = utf8(bytes);
        if (utf8.hasError()) // a file of an older version, in the program's ANSI code page
            text = TkxEncoding(TkxEncodingKind::Ansi).decode(bytes);
    }
    // A mark left in the text would become part of the first item's name, and the lookup by name
    // would miss it.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QPair<QString, QString>> out;
    QStringList lines = text.split(QLatin1Char('\n'));
    // The line break after the last line leaves one empty piece, which is not an entry.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Just the first tab separates, so a value may contain tabs itself. A line without a tab
        // is an item with an empty value.
        out.append(tab < 0 ? qMakePair(line, QString()) : qMakePair(line.left(tab), line.mid(tab + 1)));
    }
    return out;
}

// Creates the target folder but does not write the file: the path and the finished bytes go back
// to the caller. The layout, item, tab, value and CRLF in UTF-8, is the one ReadSnapshot takes
// apart.
TkxFileSave SnapshotFile(const QString &path, const QList<QPair<QString, QString>> &lines)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes;
    for (const auto &l : lines)
        bytes += (l.first + QLatin1Char('\t') + l.second + QStringLiteral("\r\n")).toUtf8();
    return {path, bytes, {}};
}

// Returns one value per item, in the order of items. With equal counts the values are taken by
// position and the names are not compared. Otherwise they are looked up by name: for datid,
// datname, numbackends and a file holding datid 5 and numbackends 3 the result is 5, empty, 3.
QStringList PlaceSnapshotValues(const QStringList &items, const QList<QPair<QString, QString>> &lines)
{
    QStringList out;
    if (lines.size() == items.size()) {
        for (const auto &l : lines)
            out.append(l.second);
        return out;
    }
    for (const QString &item : items) {
        QString value;
        for (const auto &l : lines)
            if (l.first == item) {
                value = l.second;
                break;
            }
        out.append(value);
    }
    return out;
}

// Turns each column into its difference from the column to its right; the last one has no
// neighbour and keeps its values. A row of 100, 70, 50 becomes 30, 20, 50.
void ApplyIncrements(QList<QStringList> &columns)
{
    // Going left to right matters: the right neighbour still holds its original values when it is
    // subtracted. From the other end, 100 would be reduced by 20 instead of 70.
    for (qsizetype c = 0; c + 1 < columns.size(); ++c) {
        QStringList &col = columns[c];
        const QStringList &next = columns[c + 1];
        for (qsizetype r = 0; r < col.size(); ++r) {
            bool ok = false;
            const qint64 a = col[r].trimmed().toLongLong(&ok);
            const qint64 av = ok ? a : 0;
            // The flag is set anew here, so each side is judged by itself. Text that is not a
            // whole number, or a row the neighbour lacks, counts as 0.
            const qint64 b = next.value(r).trimmed().toLongLong(&ok);
            col[r] = QString::number(av - (ok ? b : 0));
        }
    }
}

// ---- Wait events

QString WaitStatesCheckSql()
{
    return QStringLiteral("SELECT c.proname FROM pg_proc c LEFT JOIN pg_namespace ns ON ns.oid = c.pronamespace "
                          "WHERE 0 = 0 AND ns.nspname = 'public' AND c.proname = 'edb_wait_states_data'");
}

namespace {

// The three sources are listed with commas, so they need the conditions of waitJoins; without them
// every sample would pair with every session and query. For all time the text has no :DateSta and
// :DateEnd, and no period may be bound.
QString waitSources(bool allTime)
{
    if (allTime)
        return QStringLiteral("public.edb_wait_states_samples() s, public.edb_wait_states_sessions() ss, "
                              "public.edb_wait_states_queries() q ");
    const QString period = QStringLiteral("(CAST(:DateSta AS timestamptz), CAST(:DateEnd AS timestamptz))");
    return QStringLiteral("public.edb_wait_states_samples") + period + QStringLiteral(" s, public.edb_wait_states_sessions")
        + period + QStringLiteral(" ss, public.edb_wait_states_queries") + period + QStringLiteral(" q ");
}

QString waitJoins()
{
    // The time ranges include their start and exclude their end, so a sample taken exactly where
    // one range ends and the next begins is counted once. Samples without a wait event type are
    // left out.
    return QStringLiteral("  s.session_id = ss.session_id   and s.sample_time >= ss.ref_start_ts "
                          "  and s.sample_time < ss.ref_end_ts   and s.query_id = q.query_id "
                          "  and s.sample_time >= q.ref_start_ts   and s.sample_time < q.ref_end_ts "
                          "  and s.wait_event_type IS NOT NULL ");
}

} // namespace

// The required_time column is a number of samples, not a measured duration; it compares waits as
// far as the samples are evenly spaced.
QString WaitEventListSql(bool allTime)
{
    return QStringLiteral("SELECT   ss.dbname,   s.wait_event_type,   s.wait_event,   count(*) AS required_time FROM ")
        + waitSources(allTime) + QStringLiteral("WHERE ") + waitJoins()
        + QStringLiteral("GROUP BY   ss.dbname,   s.wait_event_type,   s.wait_event ORDER BY   required_time DESC ");
}

// Breaks one row of WaitEventListSql down by query, with the same sources and joins, so for the
// same period the counts add up to that row's. The placeholders for database, type and event come
// after those of the period.
QString WaitQueryListSql(bool allTime)
{
    return QStringLiteral("SELECT   q.query,   count(*) AS required_time FROM ") + waitSources(allTime)
        + QStringLiteral("WHERE ") + waitJoins()
        + QStringLiteral("  and ss.dbname = :db_name   and s.wait_event_type = :wait_event_type "
                         "  and s.wait_event = :wait_event GROUP BY   q.query ORDER BY   required_time DESC ");
}

// Start first, then end, as :DateSta and :DateEnd appear in the text. UTC with its Z suffix makes
// the cast to timestamptz independent of the session's time zone: 09:30 at UTC+9 is sent as
// 00:30:00.000Z of the same day.
QVariantList PeriodValues(const QDateTime &start, const QDateTime &end)
{
    return {start.toUTC().toString(Qt::ISODateWithMs), end.toUTC().toString(Qt::ISODateWithMs)};
}

} // namespace kxadmin

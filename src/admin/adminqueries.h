// What the administration windows send to the server and how they read the
// answers, without a widget: the catalog and statistics statements by server
// version, the change statements of server parameters with quoted names and
// literal values, the terminate statement with a bound process id, and the
// text rules of the lists (category folding, version lines, colours).
#pragma once

#include "core/backgroundrun.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace kxadmin {

// A field of a result as list text (null gives an empty text).
inline QString CellText(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// ---- Connection facts

// Whether the connection's user is a superuser (":" markers none).
QString SuperUserSql();

// ---- Session monitor

// The sessions of one database (":datname"), ordered by process id; the
// columns are pid, state, usesysid, usename, datid, datname, client_ip,
// application_name, backend_start and the statement.
QString SessionListSql(int serverVersion);
// The terminate statement of one session (":pid" bound as an integer). From
// version 14 on it answers once the session has ended (false when it has not
// within a few seconds), so that a list read next no longer shows it.
QString TerminateSql(int serverVersion);
// The process id of a list row's caption; nullopt when it is no integer.
std::optional<qint32> ParseProcessId(const QString &caption);

// ---- Lock monitor

// The locks of one database (":db_name"), ordered by process id: pid,
// locktype, usename, datname, relname, mode, granted, duration, statement.
QString LockListSql(int serverVersion);
// The "ﾛｯｸ保持" text of a lock's granted flag ("t"/"true" or anything else).
QString LockHoldText(const QString &granted);

// How a monitor row is drawn.
enum class TRowTone { Normal, Own, Waiting };
// A lock row: waiting locks red, granted locks of the own session blue.
TRowTone LockRowTone(const QString &pidCaption, const QString &holdText, qint32 ownPid);
// A session row: the own session blue.
TRowTone SessionRowTone(const QString &pidCaption, qint32 ownPid);

// ---- Server information

QString DatabaseListSql();
// The properties of one database (":datname").
QString DatabasePropertiesSql(int serverVersion);
// Labels of the property rows, in order, and the columns they show.
struct TPropertyRow
{
    QString label;
    QString column;
};
QList<TPropertyRow> DatabasePropertyRows(int serverVersion);
// The parameters of pg_settings matching ":kensaku" and ":category".
QString ParameterListSql();
QString ParameterFindValue(const QString &findText);
QString ParameterCategoryValue(const QString &category);
// The distinct categories (ascending).
QString CategoryListSql();
// "(全て)" and then each category's main name once, in first-seen order.
QStringList FoldCategories(const QStringList &categories);
QString AutoConfSql();
QString VersionSql();
// The ten lines of the version page from the row of VersionSql (version,
// conf_load_time, start_time, config_file, data_directory,
// external_pid_file, hba_file, ident_file).
QStringList VersionLines(const QStringList &row);
// The session change (":name", ":value").
QString SetConfigSql();
// Whether a parameter of this context may be changed for the session.
bool SessionChangeable(const QString &context);
// ALTER SYSTEM statements. Utility statements take no parameters, so the
// name's dotted parts are quoted as names and the value as a literal; the
// value of a list parameter becomes one literal per element.
QString QuotedParameterName(const QString &name);
QString AlterSystemSetSql(const QString &name, const QString &value);
QString AlterSystemResetSql(const QString &name);
QString AlterSystemResetAllSql();
QString ReloadConfSql();

// ---- Performance statistics

// The five tabs, in page order.
enum class TStatTab { Database, TableIo, TableAccess, IndexIo, IndexAccess };
// DBSTAT, TBLIOSTAT, TBLACSTAT, IDXIOSTAT, IDXACSTAT.
QString StatKindWord(TStatTab tab);
// The view a tab reads.
QString StatViewName(TStatTab tab);
// The columns of a catalog view (":relname"), in column order, as col_name.
QString ViewColumnsSql();
// The database row (":datname") with the columns this server version has.
QString DatabaseStatSql(int serverVersion, bool advancedServer);
// A table or index tab; with a find text the ":kensaku" filter is added.
QString TableStatSql(TStatTab tab, int serverVersion, bool withFind);
QString StatFindValue(const QString &findText);
// The caption of a table or index tab's column.
QString StatColumnCaption(const QString &column);
// From which column on the tab's cells are right-aligned.
int StatFirstNumberColumn(TStatTab tab);
// The description of a database statistics item (empty for none).
QString GetItemDesc(const QString &item);
bool HasStatItemDescription(const QString &item);

// ---- Statistics snapshots

// The database name as it stands in snapshot file names.
QString SnapshotDatabaseName(const QString &database);
// "DBSTAT" + name + yyyyMMddHHmm + ".log" (without uniqueness).
QString SnapshotBaseName(const QString &database, const QDateTime &time);
// Whether a file name is a snapshot of this database: the name followed by
// twelve digits, an optional two-digit number and ".log".
bool IsSnapshotOf(const QString &fileName, const QString &database);
// The snapshot files of a database in the folder, oldest first.
QStringList SnapshotFiles(const QString &folder, const QString &database);
// "yy/MM/dd HH:mm" from a snapshot file name of the database.
QString SnapshotDateText(const QString &fileName, const QString &database);
// A snapshot's lines (item, value), read with a byte-order mark deciding the
// encoding, else UTF-8, else the program's ANSI code page. Throws on a read error.
QList<QPair<QString, QString>> ReadSnapshot(const QString &path);
// The snapshot file to save at path: the lines "item TAB value" with CR LF in
// UTF-8 without a byte-order mark. Makes the file's folder.
TkxFileSave SnapshotFile(const QString &path, const QList<QPair<QString, QString>> &lines);
// Places a snapshot's values on the rows' items: by position when the counts
// agree, else by item name (an item the file lacks stays empty).
QStringList PlaceSnapshotValues(const QStringList &items, const QList<QPair<QString, QString>> &lines);
// Replaces each column but the last by its difference to the next one
// (non-integers count as 0); columns[c][row].
void ApplyIncrements(QList<QStringList> &columns);

// ---- Wait events

// Whether the sampling function edb_wait_states_data exists in public.
QString WaitStatesCheckSql();
// The event list; with a period the markers :DateSta and :DateEnd.
QString WaitEventListSql(bool allTime);
// The statements of one event (":db_name", ":wait_event_type", ":wait_event").
QString WaitQueryListSql(bool allTime);
// A period bound as two timestamps.
QVariantList PeriodValues(const QDateTime &start, const QDateTime &end);

} // namespace kxadmin

// What the statement statistics window reads and sends, without a widget:
// the statements pg_stat_statements recorded for a database, filtered by a
// search text and a user (both bound), the user list and the reset.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TkxConnection;

namespace kxanalysis {

extern const QString kStatsMissingMessage;
extern const QString kStatsResetQuestion;
extern const QString kStatsResetDone;
extern const QString kStatsResetFailed; // followed by the error message
extern const QString kAllUsers;         // "(全て)"

// The view public.pg_stat_statements exists: each window's read asks first,
// and a window without it says so and closes.
bool CheckStatStatements(TkxConnection &conn);

// "(全て)" followed by every user name.
QStringList StatUserList(TkxConnection &conn);

struct StatementStat
{
    QString user;
    QString database;
    QString calls;
    QString seconds; // six decimals
    QString rows;
    QString query;
};

// total_time before 13, total_exec_time from 13 on.
QString StatementStatsSql(int serverVersion);
// `find` matches any column as a case-blind substring; `user` the role name,
// unless it is "(全て)" or empty.
QList<StatementStat> ReadStatementStats(TkxConnection &conn, int serverVersion, const QString &database,
                                        const QString &find, const QString &user);

void ResetStatementStats(TkxConnection &conn);

} // namespace kxanalysis

// TfrmSQLCatch: the statements pg_stat_statements recorded for the
// connection's database, filtered by a search text and a user; from a row
// the user opens its plan in an SQL window, sends it to the index adviser or
// copies it, and a superuser resets the statistics. Reads and the reset run
// on a thread of their own; Escape stops them.
#pragma once

#include "analysis/statementstats.h"
#include "browser/kxforms.h"

#include "core/backgroundrun.h"

#include <functional>

class QTreeWidget;
class TfrmObject;
namespace Ui { class TfrmSQLCatch; }

// The reset both statistics windows offer: asks, resets on `run`, reports
// and calls `reload` after a reset that succeeded.
void AskAndResetStatementStats(QObject *context, TkxBackgroundRun *run, const TkxConnectionParams &params,
                               std::function<void()> reload);
// A listed statement's row actions: its plan in a new SQL window (explained,
// not run), and the clipboard.
void OpenStatementPlan(TfrmObject *owner, const QString &query);
void CopyStatement(const QString &query);

class TfrmSQLCatch : public TkxForm
{
    Q_OBJECT

public:
    explicit TfrmSQLCatch(TfrmObject *owner);
    ~TfrmSQLCatch() override;

    // The window's caption for a connection window: one window per connection.
    static QString CaptionFor(TfrmObject *owner);

    void Reload() override;
    void SetFilter(const QString &find, const QString &user);
    void actSQLClearExecute();
    void actExplanExecute();
    void actIndexAdviserExecute();
    void actSQLCopyExecute();
    // The list to a workbook or to the clipboard.
    void actExcelExecute();
    void actCopyExecute();
    bool Running() const;
    QTreeWidget *List() const;

signals:
    void Finished();

private:
    QString selectedQuery() const;
    void updateActions();
    void showRows(const QList<kxanalysis::StatementStat> &rows);

    std::unique_ptr<Ui::TfrmSQLCatch> ui;
    TkxBackgroundRun *m_run = nullptr;
    bool m_usersRead = false;
};

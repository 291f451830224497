// TfrmSQLCatch: the statements pg_stat_statements recorded for the
// connection's database, filtered by a search text and a user; from a row
// the user opens its plan in an SQL window, sends it to the index adviser or
// copies it, and a superuser resets the statistics. Reads and the reset run
// on a thread of their own; Escape stops them.
#pragma once

#include "analysis/statementlistform.h"
#include "analysis/statementstats.h"

class IKxConnectionWindow;
namespace Ui { class TfrmSQLCatch; }

class TfrmSQLCatch : public TkxStatementListForm
{
    Q_OBJECT

public:
    explicit TfrmSQLCatch(IKxConnectionWindow *owner);
    ~TfrmSQLCatch() override;

    // The window's caption for a connection window: one window per connection.
    static QString CaptionFor(IKxConnectionWindow *owner);

    void Reload() override;
    void actIndexAdviserExecute();

protected:
    // The list is read again; the user filter stays as it is.
    void connectionChanged() override { Reload(); }

private:
    // Reads the statements matching the search text and the user on the
    // window's thread (the user list first, once); the list shows them when
    // the read ends.
    void ShowStatements(const QString &find, const QString &user);
    void showRows(const QList<kxanalysis::StatementStat> &rows);

    std::unique_ptr<Ui::TfrmSQLCatch> ui;
    bool m_usersRead = false;
};

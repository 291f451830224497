// TfrmSQLCRUD: the recorded statements against the tables they insert into,
// read, update and delete from, for the tables chosen in a check list ("*"
// for all of a schema) and optionally one user. Reads run on a thread of
// their own; Escape stops them.
#pragma once

#include "analysis/statementlistform.h"
#include "analysis/tableaccess.h"

class QListWidget;
class IKxConnectionWindow;
namespace Ui { class TfrmSQLCRUD; }

class TfrmSQLCRUD : public TkxStatementListForm
{
    Q_OBJECT

public:
    explicit TfrmSQLCRUD(IKxConnectionWindow *owner);
    ~TfrmSQLCRUD() override;

    static QString CaptionFor(IKxConnectionWindow *owner);

    void Reload() override;
    // Shows the schema's tables with only "*" checked.
    void SelectSchema(const QString &schema);

protected:
    // The schema, table and user lists are read again and the result emptied.
    void connectionChanged() override;

private:
    // Reads the recorded statements on the window's thread and, when the
    // read ends, lists each checked table against the statements that
    // insert into, read, update or delete from it.
    void ShowAccessTable();
    // Reads the user, schema and table lists of the window's connection.
    void readLists();
    void fillTables(const QStringList &names);

    std::unique_ptr<Ui::TfrmSQLCRUD> ui;
};

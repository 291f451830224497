// TfrmSQLCRUD: the recorded statements against the tables they insert into,
// read, update and delete from, for the tables chosen in a check list ("*"
// for all of a schema) and optionally one user. Reads run on a thread of
// their own; Escape stops them.
#pragma once

#include "analysis/tableaccess.h"
#include "browser/kxforms.h"

class TkxBackgroundRun;
class QListWidget;
class QTreeWidget;
class TfrmObject;
namespace Ui { class TfrmSQLCRUD; }

class TfrmSQLCRUD : public TkxForm
{
    Q_OBJECT

public:
    explicit TfrmSQLCRUD(TfrmObject *owner);
    ~TfrmSQLCRUD() override;

    static QString CaptionFor(TfrmObject *owner);

    void Reload() override;
    // Shows the schema's tables with only "*" checked.
    void SelectSchema(const QString &schema);
    void SelectUser(const QString &user);
    void actSQLClearExecute();
    void actExplanExecute();
    void actSQLCopyExecute();
    // The list to a workbook or to the clipboard.
    void actExcelExecute();
    void actCopyExecute();
    bool Running() const;
    QListWidget *Tables() const;
    QTreeWidget *List() const;

signals:
    void Finished();

private:
    QString selectedQuery() const;
    void fillTables(const QStringList &names);
    void updateActions();

    std::unique_ptr<Ui::TfrmSQLCRUD> ui;
    TkxBackgroundRun *m_run = nullptr;
};

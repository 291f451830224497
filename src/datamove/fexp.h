// TfrmExp: the backup window. It runs the dump client on the database of one
// connection, whole or limited to chosen schemas or tables, shows the
// client's output as it comes and keeps it in a log file. The run can be
// stopped from the window; only a client that exits with 0 is a success, and
// only then does the archive take the place of one already there.
#pragma once

#include "datamove/clientform.h"

#include <memory>

struct TToolWindowArgs;
namespace Ui { class TfrmExp; }

class TfrmExp : public TkxClientForm
{
    Q_OBJECT

public:
    // mode: 0 the database, 1 schemas, 2 tables; schemas and tables one name a
    // line, line n of both the same object.
    TfrmExp(IKxConnectionWindow *owner, int mode, const QString &schemas, const QString &tables);
    ~TfrmExp() override;
    static const TAdminKind &AdminKind();
    // Opens the window, or brings the open one of the connection to the front
    // and ends with a silent abort.
    static TfrmExp *Open(IKxConnectionWindow *owner, const TToolWindowArgs &args);

    void Reload() override;
    void btnExecClick();

    // The chosen objects, in list order.
    QList<TDumpObject> SelectedObjects() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmExp> ui;

    void setServerOptions();
    void fillLists();
    void setMode(int mode);
    void rdoFormatClick();
    void loadOptions();
    // The program field's default: the dump client found on this machine.
    void FindExpPgm();
    void storeOptions();
    bool checkInput();
    void runExport();
    void exportEnded(const TkxConsoleResult &result, const QString &program, const QList<TDumpObject> &objects,
                     int mode);
    void setListColumns();

    bool m_firstLoad = true;
    QList<TDumpObject> m_preselect; // applied when the first lists arrive
    bool m_preselectPending = false;
    kxdatamove::TDumpTarget m_target; // the run's work name, removed unless the run put it in place
};

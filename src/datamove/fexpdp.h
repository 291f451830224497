// TfrmExpdp: the data pump export window. It exports the whole database,
// chosen users, tables or tablespaces of another server's dictionary through
// its export program.
#pragma once

#include "datamove/datapumpform.h"

#include <functional>
#include <memory>

struct TToolWindowArgs;
namespace Ui { class TfrmExpdp; }

class TfrmExpdp : public TkxDataPumpForm
{
    Q_OBJECT

public:
    // mode: 0 the database, 1 users, 2 tables, 3 tablespaces; items: names to
    // preselect, one a line.
    TfrmExpdp(IKxConnectionWindow *owner, int mode, const QString &items);
    ~TfrmExpdp() override;
    static const TAdminKind &AdminKind();
    static TfrmExpdp *Open(IKxConnectionWindow *owner, const TToolWindowArgs &args);

    void Reload() override;
    void btnExecClick();
    QStringList SelectedObjects() const;

private:
    std::unique_ptr<Ui::TfrmExpdp> ui;

    void fillLists();
    void loadOptions();
    void storeOptions();
    bool checkInput();
    // Writes the parameter file and starts the export program.
    void RunExpdp();
    // The program field's default: the export program found on this machine.
    void FindExpdpPgm();
    // Refills the directory lists from the server's directory objects; `done`
    // runs from the event loop once they are in (not after a failed read).
    void GetExpdpDirectoryObject(std::function<void()> done);

    bool m_firstLoad = true;
    QStringList m_preselect;
};

// TfrmImp: the restore window. It runs the restore client for an archive
// into the database of one connection: whole, or one run per schema or table
// the user names. Every run's output is shown as it comes; the runs go on
// after a failing one, and only when all exit with 0 is the restore a success.
#pragma once

#include "datamove/clientform.h"

#include <memory>

struct TToolWindowArgs;
namespace Ui { class TfrmImp; }

class TfrmImp : public TkxClientForm
{
    Q_OBJECT

public:
    explicit TfrmImp(IKxConnectionWindow *owner);
    ~TfrmImp() override;
    static const TAdminKind &AdminKind();
    static TfrmImp *Open(IKxConnectionWindow *owner, const TToolWindowArgs &args);

    void Reload() override;
    void btnExecClick();
    void btnAddSchemaClick();
    void btnDelSchemaClick();
    // The names to restore, in list order.
    QList<TDumpObject> Names() const;

private:
    std::unique_ptr<Ui::TfrmImp> ui;

    void setServerOptions();
    void rdoFormatClick();
    void rdoModeClick();
    void txtJobNoChange();
    void chkTransactionClick();
    void loadOptions();
    // The program field's default: the restore client found on this machine.
    void FindImpPgm();
    void storeOptions();
    bool checkInput();
    // The runs of one Execute, one started from the end of the other.
    struct TRestoreRuns
    {
        QString program;
        TImpOption option;
        TDumpConnection connection;
        qint32 version = 0;
        int mode = 0;
        QList<TDumpObject> names;
        int next = 0;
        QStringList failed;
        int failedCode = 0;
        bool stopped = false; // the user stopped a run
    };
    void runImport();
    void runNext(const std::shared_ptr<TRestoreRuns> &runs);
    void importEnded(const TRestoreRuns &runs);

    bool m_firstLoad = true;
};

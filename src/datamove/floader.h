// TfrmLoader: moves table data between the database and files on the
// database server with server-side COPY: whole tables, chosen columns or a
// query's result into files of a server folder, and a server file into a
// table or its chosen columns. The statements run in the DDL execution
// dialog. Only a user who may have the server write files keeps the window.
#pragma once

#include "admin/adminform.h"
#include "datamove/loaderstatements.h"

#include <memory>

class QButtonGroup;
class QComboBox;
struct TToolWindowArgs;
namespace Ui { class TfrmLoader; }

class TfrmLoader : public TkxAdminForm
{
    Q_OBJECT

public:
    TfrmLoader(IKxConnectionWindow *owner, const QString &schemas, const QString &tables);
    ~TfrmLoader() override;
    static const TAdminKind &AdminKind();
    static TfrmLoader *Open(IKxConnectionWindow *owner, const TToolWindowArgs &args);

    void Reload() override;
    void btnExecClick();
    // The statements the active page would run now (no check, no question).
    QStringList UnloadStatements();
    QStringList LoadStatements();
    // Whether the right test has run and refused the user.
    bool Refused() const { return m_refused; }
    // A list of the window is still being read.
    bool Busy() const { return Loading() || m_tableListPending; }

protected:
    // The query editor's code assist follows the window to the new connection.
    void ConnectionSwitched() override;

private:
    std::unique_ptr<Ui::TfrmLoader> ui;
    void loadOptions();
    void resetForConnection();
    void fillTableLists();
    void fillTables(QComboBox *schema, QComboBox *table);
    void fillColumns(bool load);
    void rdoOutputClick();
    void rdoInputClick();
    TCopyOptions unloadOptions() const;
    TCopyOptions loadOptions_() const;
    bool checkUnload();
    bool checkLoad();
    bool refuse(const QString &message, QWidget *field);
    void execute(QStringList lines);

    QButtonGroup *m_output = nullptr;
    QButtonGroup *m_formatTo = nullptr;
    QButtonGroup *m_input = nullptr;
    QButtonGroup *m_formatFrom = nullptr;
    QList<TDumpObject> m_preselect;
    bool m_firstLoad = true;
    bool m_refused = false;
    QStringList m_loadTableColumns; // every column of the load page's table
    bool m_preselectPending = false;
    quint64 m_listGeneration = 0;
    bool m_tableListPending = false;
};

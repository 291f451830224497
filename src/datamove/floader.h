// TfrmLoader: moves table data between the database and files on the
// database server with server-side COPY: whole tables, chosen columns or a
// query's result into files of a server folder, and a server file into a
// table or its chosen columns. The statements run in the DDL execution
// dialog. Only a user who may have the server write files keeps the window.
#pragma once

#include "admin/adminform.h"
#include "datamove/loaderstatements.h"

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
struct TLoadOption;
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
    bool Busy() const
    {
        return Loading() || m_tableListPending || m_columnRead[0].Pending || m_columnRead[1].Pending;
    }

protected:
    // The query editor's code assist follows the window to the new connection.
    void ConnectionSwitched() override;

private:
    std::unique_ptr<Ui::TfrmLoader> ui;
    void loadOptions();
    void resetForConnection();
    void fillTableLists();
    void fillTables(QComboBox *schema, QComboBox *table);
    // Whether the user may have the server write files: a superuser, or a
    // member of pg_write_server_files through roles that cannot log in. The
    // answer lands in `answered` from the event loop.
    void HasServerFileRole(const QString &userName, std::function<void(bool right)> answered);
    // The available columns of one page's table (load: the load page's).
    void FillColumnLists(bool load);
    // Drops the column read of one page still on its way (load: the load page's).
    void forgetColumnRead(bool load);
    void rdoOutputClick();
    void rdoInputClick();
    // The controls of one direction's COPY options: the unload page's "To"
    // ones and the load page's "From" ones.
    struct TCopyControls
    {
        QButtonGroup *Format = nullptr;
        QWidget *Csv = nullptr; // the CSV options, shown for the CSV format
        QComboBox *Encoding = nullptr;
        QLineEdit *Delimiter = nullptr;
        QLineEdit *Null = nullptr;
        QCheckBox *Oid = nullptr;
        QCheckBox *Header = nullptr;
        QCheckBox *Force = nullptr; // unload: FORCE QUOTE; load: FORCE NOT NULL
        QLineEdit *Quote = nullptr;
        QLineEdit *Escape = nullptr;
    };
    // One direction's fields of the stored load options.
    struct TCopyFields;
    static TCopyFields unloadFields(TLoadOption &o);
    static TCopyFields loadFields(TLoadOption &o);
    static void showCopyOptions(const TCopyControls &c, const TCopyOptions &o);
    // What the controls hold, and what the statements take from them (no
    // encoding where the server offers none).
    static TCopyOptions controlOptions(const TCopyControls &c);
    TCopyOptions copyOptions(const TCopyControls &c) const;
    // The delimiter, and with the CSV format the quote and escape
    // characters, are one byte each; false after refusing one that is not.
    bool checkCopyCharacters(const TCopyControls &c);
    bool checkUnload();
    bool checkLoad();
    bool refuse(const QString &message, QWidget *field);
    // The active page's statements run in the execution dialog.
    void ExecuteUnload();
    void ExecuteLoad();
    void execute(QStringList lines);

    QButtonGroup *m_output = nullptr;
    QButtonGroup *m_input = nullptr;
    TCopyControls m_to;
    TCopyControls m_from;
    QList<TDumpObject> m_preselect;
    bool m_firstLoad = true;
    bool m_refused = false;
    QStringList m_loadTableColumns; // every column of the load page's table
    bool m_preselectPending = false;
    quint64 m_listGeneration = 0;
    bool m_tableListPending = false;
    // The column read of each page (0 unload, 1 load): the one sent last, and
    // whether it is still on its way.
    struct TColumnRead
    {
        quint64 Generation = 0;
        bool Pending = false;
    };
    TColumnRead m_columnRead[2];
};

// TfrmImpdp: the data pump import window. It imports a dump of another
// server's export program, whole, for chosen users (each under a new owner
// when wished) or for chosen tables, picked by hand or from the dump's
// contents.
#pragma once

#include "datamove/datapumpform.h"

#include <functional>
#include <memory>

class QButtonGroup;
class TkxBackgroundRun;
struct TToolWindowArgs;
namespace Ui { class TfrmImpdp; }

class TfrmImpdp : public TkxDataPumpForm
{
    Q_OBJECT

public:
    explicit TfrmImpdp(IKxConnectionWindow *owner);
    ~TfrmImpdp() override;
    static const TAdminKind &AdminKind();
    static TfrmImpdp *Open(IKxConnectionWindow *owner, const TToolWindowArgs &args);

    void Reload() override;
    void btnExecClick();
    // 一覧: reads the dump's contents (once per dump, after a question) and
    // shows them for a choice.
    void btnListClick();
    // Runs the import program for the dump's SQL file and reads it; done
    // learns false when the program could not start or failed, or the file
    // is unreadable.
    void ReadData(std::function<void(bool)> done);
    // Refreshes ImpdpFilePath with the folder of the chosen directory object
    // (kept when the server names none); `done` runs from the event loop
    // once it is read, also after a failed read.
    void GetImportFilePath(std::function<void()> done);
    QStringList UserLines() const;
    QStringList TableLines() const;
    void SetUserLines(const QStringList &lines);
    void SetTableLines(const QStringList &lines);
    void btnAddUserClick();
    void btnAddTableClick();

    // The dump's contents as last read.
    QStringList FUserList;
    QStringList FTableList;
    QString FImpdpBack;
    QString ImpdpFilePath;

private:
    std::unique_ptr<Ui::TfrmImpdp> ui;

    void rdoModeClick();
    void loadOptions();
    // Writes the parameter file and starts the import program.
    void RunImpdp();
    // The program field's default: the import program found on this machine.
    void FindImpdpPgm();
    // Refills the directory lists from the server's directory objects; `done`
    // runs from the event loop once they are in (not after a failed read).
    void GetImpdpDirectoryObject(std::function<void()> done);
    void storeOptions();
    bool checkInput();
    void readData(const QString &folder, const std::function<void(bool)> &done);
    // Starts reading the SQL file the program wrote, once it ended well;
    // `done` follows the reading. False when nothing was started.
    bool sqlFileRead(const TkxConsoleResult &result, const QString &program, const QString &path,
                     const QString &dump, const std::function<void(bool)> &done);

    QButtonGroup *m_ignore = nullptr;
    bool m_firstLoad = true;
    TkxBackgroundRun *m_scan = nullptr;
};

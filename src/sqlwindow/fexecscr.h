// TfrmExecScript: the script runner. A list of SQL files, run one after
// another on the chosen connection with a progress window and a Stop button;
// a preview of the selected file and the log of the last run. Files come from
// the add dialog or are dropped on the window; any number of runners may be
// open.
#pragma once

#include "browser/kxforms.h"
#include "sqlwindow/fexecscrprogress.h"

#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class TfrmExecScrProgress;
class IKxConnectionWindow;
class TkxScriptFileRun;
namespace Ui {
class TfrmExecScript;
}

class TfrmExecScript : public TkxForm
{
    Q_OBJECT

public:
    // Opens a runner bound to the connection selected in the main window.
    static TfrmExecScript *ShowWindow(IKxConnectionWindow *AOwner);

    explicit TfrmExecScript(QWidget *AOwner);
    ~TfrmExecScript() override;

    // Appends a file (not yet numbered; RenumberFiles does that).
    void AddFile(const QString &fileName);
    // Adds files as a drop does: sorted without case, after the existing ones.
    void AddDroppedFiles(QStringList fileNames);
    void RenumberFiles();
    QStringList FilePaths() const;

    void actAddExecute();
    void actRemoveExecute();
    void actUpExecute();
    void actDownExecute();
    void actOpenFileExecute();
    void actExecExecute();
    // Stops the run after the current statement (cancelling it).
    void AbortExec();
    bool Running() const { return m_running; }

    void DBChange() override;
    void LoadWindowSize() override;
    void SaveWindowSize() override;

    // The progress window while a run goes on.
    TfrmExecScrProgress *Progress() const { return m_progress; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool CanClose() override;

private:
    // The add dialog's last file type, kept in the settings between runners.
    void LoadFilterIndex();
    void SaveFilterIndex();
    void buildActions();
    void updateActions();
    void fillConnectionSelector();
    void cmbDBNameChange();
    void lstFileSelectionChanged();
    void moveSelected(int step);
    void showLog(const TkxScriptFileRun &run);
    // The run has ended: statuses, log and list, the windows given back.
    void runEnded();
    // Disables (or enables again) the main window and every window of the
    // work area for a run.
    void enableWindows(bool enable);

    std::unique_ptr<Ui::TfrmExecScript> ui;
    // The commands, made in code and named like the form's controls.
    QAction *actExec = nullptr, *actExit = nullptr, *actAdd = nullptr, *actRemove = nullptr, *actUp = nullptr,
            *actDown = nullptr, *actOpenFile = nullptr;
    QMenu *m_menu = nullptr;
    QPointer<TfrmExecScrProgress> m_progress;
    QPointer<TkxScriptFileRun> m_run;
    QList<QPointer<QWidget>> m_disabled;
    int FLastDialogFilterIndex = 0;
    bool m_running = false;
    bool m_closeAfterRun = false; // the connection went during the run
};

// TkxClientForm: the frame of the windows that run a client program of the
// server (backup, restore). A run shows its command line and then the
// program's output, in batches, in the window's log. The program runs while
// the window and every other window stay usable; while it runs Execute reads
// 中止 and stops it, Escape does the same, and closing the window asks first,
// stops the program and closes once it has ended.
#pragma once

#include "admin/adminform.h"
#include "core/consoleprogram.h"
#include "datamove/dumparguments.h"

#include <QCheckBox>
#include <QLineEdit>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QTimer;
class QToolBar;

class TkxClientForm : public TkxAdminForm
{
    Q_OBJECT

public:
    ~TkxClientForm() override;
    // A run (or a sequence of runs started one from the end of the other) is going on.
    bool Running() const;
    // Everything in the log, what is still waiting to be shown included.
    QStringList LogLines() const;
    // The number of the checked mode button (m_mode) and of the checked
    // format button (m_format, 0 when none is checked or the window has none).
    int Mode() const;
    int Format() const;

    // A connection was opened or closed. When the window's own has gone, a
    // run stops and the window closes at its end without a question: there
    // is no connection left for the window to stay with.
    void DBChange() override;

protected:
    // The option controls both windows have: the user choice, the log box
    // with its file, the program, and the log page, which shows the last log
    // file when the user turns to it.
    struct TOptionControls
    {
        QAbstractButton *currentUser = nullptr;
        QAbstractButton *specifiedUser = nullptr;
        QLabel *userLabel = nullptr;
        QLineEdit *userID = nullptr;
        QCheckBox *log = nullptr;
        QLineEdit *logFile = nullptr;
        QToolButton *logButton = nullptr; // none for a log file on the server
        QLineEdit *program = nullptr;
        QToolButton *programButton = nullptr;
        QTabWidget *pages = nullptr;
        QWidget *logPage = nullptr;
        QWidget *optionPage = nullptr;
    };

    TkxClientForm(IKxConnectionWindow *owner, const TAdminKind &kind);

    void BindOptionControls(const TOptionControls &controls);
    // Sets the controls from the stored user, log file and program.
    void LoadOptionControls(const QString &user, const QString &logFile, const QString &program);
    // When the program field names no file, the program of that name found
    // on this machine takes its place.
    virtual void FindProgram(const QString &programName);
    // Stores the user, the log file and the program (the record's field
    // `program`) in an option record of any of the windows.
    template <class TOption> void StoreOptionControls(TOption &o, QString TOption::*program) const
    {
        o.UserID = m_options.userID->text();
        o.LogFile = m_options.logFile->text().trimmed();
        o.*program = m_options.program->text();
    }
    bool UserSpecified() const;
    // The program field and the log box of the option page.
    QString Program() const;
    void SetProgram(const QString &program);
    bool LogKept() const;
    // The user choice was turned to the connection's own user (current) or
    // to one typed; also when the stored options are set.
    virtual void UserChoiceToggled(bool current) { static_cast<void>(current); }
    // A refused input: the warning, then the page and the field concerned.
    bool Refuse(const QString &message, QWidget *page, QWidget *field);
    // A directory-format path typed in `field` on `page`: refused when blank
    // (with emptyText) or when it names a file or its last part holds a
    // point; `folder` is the path without one trailing "/".
    bool CheckFolderPath(QLineEdit *field, QWidget *page, const QString &emptyText, QString *folder);
    // The option page's checks: a user when one is to be specified; a log
    // file when the log is kept, and a program, blank (noProgram) or not a
    // file (notFound).
    bool CheckUserGiven();
    bool CheckLogAndProgram(const QString &noProgram, const QString &notFound);
    // Execute of a window that starts at once: a running program is
    // stopped; otherwise start runs once check has passed.
    void StopOrStart(const std::function<bool()> &check, const std::function<void()> &start);
    // A box the server offers or not: one not offered is hidden and cleared.
    static void OfferChoice(QCheckBox *box, bool offered);
    // The user typed in the window, empty for the connection's own.
    QString TypedUser() const;

    // A group of the radio buttons, numbered from 0 in the order given.
    QButtonGroup *NumberedButtons(std::initializer_list<QAbstractButton *> buttons);
    // The window's mode and format choices, made with NumberedButtons.
    QButtonGroup *m_mode = nullptr;
    QButtonGroup *m_format = nullptr;
    // No program found (an empty program field): the options page shows with
    // the field focused and the warning naming the program and the utility
    // ("pg_dump", "バックアップ").
    void WarnIfNoProgram(const QString &program, const QString &utility);

    // What a run covers: data only, schema only, or some of the three
    // sections, each choice shutting the others; the trigger box goes with
    // data only. wholeChoice tells whether data only and schema only may be
    // chosen now (the backup offers them for the plain format alone).
    struct TSectionControls
    {
        QCheckBox *data = nullptr;
        QCheckBox *schema = nullptr;
        QCheckBox *trigger = nullptr;
        QCheckBox *preData = nullptr;
        QCheckBox *secData = nullptr;
        QCheckBox *postData = nullptr;
    };
    void BindSectionControls(const TSectionControls &controls, std::function<bool()> wholeChoice);
    // What a click on the boxes does (also after the stored options are set).
    void DataChoiceClick();
    void SchemaChoiceClick();
    void SectionChoiceClick();
    // Sets the stored choices on the boxes that are enabled, each change
    // followed by its click rule; the controls are bound first.
    void LoadSectionChoices(bool preData, bool secData, bool postData, bool data, bool schema);
    // Stores the boxes' states in an option record of either window.
    template <class TOption> void StoreSectionChoices(TOption &o) const
    {
        o.PreData = m_sections.preData->isChecked();
        o.SecData = m_sections.secData->isChecked();
        o.PostData = m_sections.postData->isChecked();
        o.Data = m_sections.data->isChecked();
        o.Schema = m_sections.schema->isChecked();
        o.Trigger = m_sections.trigger->isChecked();
    }

    // The window's Execute and Exit commands, its tool bar and its log:
    // Execute runs `execute` (its errors shown), Exit closes the window when
    // no run is going on.
    void BindClientControls(QAction *exec, QAction *exit, QToolBar *toolBar, QPlainTextEdit *log,
                            std::function<void()> execute);
    // Stops the running program; false when none runs.
    bool StopRun();
    // The connection of the window, with the user typed in the window when
    // `user` is not empty.
    TDumpConnection ClientConnection(const QString &user) const;
    // Adds lines to the log (shown at the next batch).
    void AppendLog(const QString &line);
    // Turns to the log page for a run's output: the last log file is shown
    // only when the user turns to the page.
    void ShowRunLog();
    // Adds the command line and an empty line, then starts the program; done
    // runs with the result when it has ended (or could not start), unless the
    // window went first. The environment is the program's own when empty.
    using TRunDone = std::function<void(const TkxConsoleResult &)>;
    void RunClient(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                   TRunDone done);
    // Writes the log to the file when one is given; raises when it fails.
    void WriteLog(const QString &path) const;
    // The window closes once its run has ended: a run's end says nothing.
    bool ClosingAfterRun() const { return m_closeAfterRun; }
    // A message at a run's end, left out when the window is closing.
    void Report(const QString &text, int flags);
    bool CanClose() override;
    bool ClosesLater() const override { return m_closeAfterRun || TkxForm::ClosesLater(); }
    void keyPressEvent(QKeyEvent *event) override;

private:
    void flushLog();
    void runEnded(const TkxConsoleResult &result);
    void userChoiceChanged();
    void logChoiceChanged();

    TOptionControls m_options;
    TSectionControls m_sections;
    std::function<bool()> m_wholeChoice;
    QButtonGroup *m_user = nullptr;
    QAction *m_exec = nullptr;
    QAction *m_exit = nullptr;
    QToolBar *m_toolBar = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QTimer *m_logTimer = nullptr;
    QStringList m_pendingLog;
    TkxConsoleRun *m_run = nullptr;
    TRunDone m_done;
    QString m_execText;
    bool m_closeAfterRun = false;
    bool m_showingRunLog = false;
};

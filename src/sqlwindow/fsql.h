// TfrmSQL: the SQL window. The user types or loads SQL text, runs it on one
// of the open connections (switched in the window's own selector) and sees
// each SELECT in a result tab of its own, the row count of every other
// statement, the elapsed time and the errors; bind variables are entered in
// the grid beside the editor. Any number of SQL windows may be open.
//
// A run never blocks the window: each statement is awaited with events
// running, the Execute button becomes Cancel and Escape cancels too; a
// cancelled statement ends through the ordinary error path. actExecExecute
// still returns only when the run has ended. Closing the window or switching
// its connection during a run cancels the run first.
#pragma once

#include "browser/kxforms.h"
#include "platform/db/kxquery.h"

#include <QPointer>
#include <QStringList>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class TfraData;
class TfraExplan;
class TfraMemo;
class TkxLoadState;
class TkxMemo;
class TkxParams;
class IKxConnectionWindow;
class TkxConnection;
struct TSqlParameterName;
struct TSqlStatement;

namespace Ui {
class TfrmSQL;
}

class TfrmSQL : public TkxForm
{
    Q_OBJECT

public:
    // Builds and shows the window bound to the connection window AOwner (or,
    // when AOwner is no connection window, to the main window's selected
    // connection).
    explicit TfrmSQL(QWidget *AOwner);
    ~TfrmSQL() override;

    // Commands.
    void actExecExecute();
    void actPrevExecute();
    void actNextExecute();
    void actLogExecute();
    void actOpenExecute();
    void actSaveExecute();
    void actExitExecute();
    void actHideResultExecute();
    void actOutputExecute();
    void actPrintExecute();
    void btnExplanClick();
    void btnShowDesignClick();
    void cmbDBNameSelect();
    void cmbDBNameMouseEnter();

    // The query builder pane.
    void ShowBuildPanel(bool AShow);
    void btnSQLTypeClick();
    void popSQLTypePopup();
    // A kind chosen in the statement-kind menu.
    void mnuSQLSelectClick(int kind);
    void actInsTableExecute();
    void actDelTableExecute();
    void SQLDesignConnectDblClick(int join);
    // Items dropped from an object list or the work-space list onto the
    // designer: the selected tables and views become boxes. Returns how many.
    int SQLDesignDragDrop(QObject *source);
    bool SQLDesignDragOver(QObject *source) const;
    void btnInsColumnClick();
    void btnDelColumnClick();
    void btnUpColumnClick();
    void btnDownColumnClick();

    // Layout.
    void ShowResultPanel(bool AShow);
    void ShowParamGrid(bool AShow);

    // TkxForm.
    void DBChange() override;
    void LoadWindowSize() override;
    void SaveWindowSize() override;

    // A run is going on (the Execute button is the Cancel button meanwhile).
    bool Running() const { return m_running; }
    // Cancels the statement being awaited; between statements, stops the run.
    void CancelRun();

    // Replaces the editor's text; the commands follow it as they follow
    // typing.
    void SetSQLText(const QString &text);
    // Appends the files to the editor in case-insensitive name order (Open
    // and dropped files).
    void LoadFiles(const QStringList &fileNames);
    // Replaces the editor's text by the dropped files in name order; a file
    // that cannot be read leaves the editor empty (and raises).
    void DropFiles(const QStringList &fileNames);
    // Puts history entry i into the editor (an unreadable entry empties it).
    void LoadHistoryEntry(int i);
    // Stores the history entries of ended runs that still wait for their
    // first page to be painted (every window's, in the order of their runs).
    // Whatever reads the history calls it first, then reads once the entries
    // are written (AfterSqlLogWrites).
    static void WritePendingHistory();

    // Fields.
    int FLog = -1;
    int FSQLCount = 0;
    bool FIsSelect = false;
    int FTab = 0;
    QStringList L_tstrTypLst;
    int L_nResultTabHeight = 0;
    int L_nDefaultpnlBuildHeight = 0;
    bool m_designSplitPending = false; // the builder pane waits for its first size
    void SplitDesignInHalf();
    int L_nDefaultpnlDesignHeight = 0;
    // The editor's lines are written without a byte-order mark (after a Save).
    bool WriteBOM = true;

    // Hooks of the panes other parts of the program fill: storing the text of
    // a run of changed text as a history entry (the lines as they were when
    // the run started; called once the run's first page has been painted;
    // the entry is written afterwards, off the user-interface thread),
    // the history list dialog (returns the chosen entry or -1), and the
    // explain pane (explains one statement with the given parameters; raises
    // on error).
    std::function<void(const QStringList &lines, bool byteOrderMark)> StoreHistory;
    std::function<int(TfrmSQL *)> ShowHistoryList;
    std::function<void(TfrmSQL *, const QString &statement, const TkxParams &params)> ExplainStatement;

    // The result frames of the last run's statements in their order (null
    // where a frame was freed).
    const QVector<QPointer<TfraData>> &StatementFrames() const { return fraDatas; }
    // Turns the plan button on and shows the explain pane, as a click on it.
    void ShowExplain();
    // A close during a run cancels it; the window closes once the run has ended.
    bool ClosesLater() const override { return m_closeAfterRun || TkxForm::ClosesLater(); }

protected:
    bool CanClose() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmSQL> ui;
    // Built in code: the editor frame (and its memo), the first result tab's
    // frame, the explain frame, the window's own query and its menus.
    TfraMemo *fraMemo = nullptr;
    TkxMemo *txtSQL = nullptr; // fraMemo's memo
    TfraData *fraData = nullptr;
    TfraExplan *fraExplan = nullptr;
    TkxQuery *qrySQL = nullptr;
    QMenu *popSQLType = nullptr;
    QMenu *popSQLDesign = nullptr;
    QMenu *popOutput = nullptr;
    QMenu *mnuTool = nullptr;
    // The result frame of each statement of the last run.
    QVector<QPointer<TfraData>> fraDatas;

    void buildActions();
    void buildDesignPane();
    void updateActions();
    // Grows a window too low for the editor and the result pane `pane`.
    void makeRoomForResult(int pane);
    bool m_preparingResultPane = false;
    void fillConnectionSelector();
    void bindConnection(IKxConnectionWindow *form);
    void afterTextLoaded();
    // Replaces the editor's text through its own loading (every line ends
    // with a line break, as lines added one by one would).
    void loadText(QString text);
    void clearEditor();
    void removePreviousResults();
    // A run goes statement by statement. A statement is sent without a local
    // wait (other windows stay free while it runs) and its end continues the
    // run from the event loop (also the run again of a result's output).
    struct Run;
    enum class StatementStart { Empty, Sent, Ended };
    void runStatements();
    // Runs the run's next statement: sent without a local wait, its end
    // lands in statementEnded (Sent); Ended when it has run or failed
    // already, Empty when there was nothing to run.
    StatementStart ExecuteStatement();
    // The end of the current statement; true when the run goes on.
    bool statementEnded(std::exception_ptr error);
    void finishRun();
    // Ends the run: the cursor, the Cancel button, then what was asked for
    // meanwhile (closing, another connection).
    void endRun();
    // Runs like the Execute command for an output of `frame`'s result;
    // `then` runs once the run has ended (dropped when the frame has gone).
    void rerunForOutput(TfraData *frame, std::function<void()> then);
    void ExplainFirstStatement(const QStringList &workingLines);
    // Fills the grid with the run's names; false when values must be entered.
    bool PrepareBindGrid(const QList<TSqlParameterName> &names);
    void SetBindParams(TkxParams &params);
    void showElapsed(double milliseconds);
    // An explained statement failed: the statement marked, the error shown.
    void explainFailed(std::exception_ptr error);
    void setRunning(bool running);
    // The look of a run (Cancel button, commands off) is shown only once the
    // run has lasted RunningLookDelay: a run that ends at once does not
    // repaint the tool bar twice before its first page.
    void showRunningLook(bool on);
    static constexpr int RunningLookDelay = 100;
    // The result pane is laid out once the window has been shown and is
    // idle, so that the first run that shows it does not do it.
    void prepareResultPane();
    static constexpr int PrepareResultPaneDelay = 50;
    // Hands the run's history entry to the writer (once per run).
    void queueHistory();
    void grdParamSelectCell(int ACol, int ARow, bool &CanSelect);
    void grdParamGetPickListitems(int ACol, int ARow, QStringList &Items);
    // Reads the type pick list without a local wait (the grid shows the busy
    // look, Escape there cancels); the list drops down once it is in, if
    // the type cell is still being edited.
    void readTypeList();
    TkxLoadState *m_typeLoad = nullptr;

    // What the sub-window frame's size limits depend on, as last passed to it.
    struct FrameLimits
    {
        QSize minimumHint, minimum, maximum;
        QString title;
        Qt::WindowStates state;
        bool operator==(const FrameLimits &) const = default;
    };
    FrameLimits frameLimits() const;
    std::optional<FrameLimits> m_frameLimits;
    bool m_running = false;
    bool m_runningLook = false;
    int m_runSerial = 0;
    std::function<void()> m_runHistory;
    bool m_cancelRequested = false;
    bool m_closeAfterRun = false;
    bool m_firstShow = true;
    int m_pendingSelect = -1;
    QPointer<TkxConnection> m_runConnection;
    std::unique_ptr<Run> m_run;
    std::function<void()> m_afterRun; // what waits for the run's end
};

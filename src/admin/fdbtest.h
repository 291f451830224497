// TfrmDBTest: the database load test. The user lists commands (typed, read
// from a script or trace file), sets the number of sessions, the interval
// between their starts and the logon user, and runs them: every session runs
// every command once on a connection of its own to the window's server, the
// log shows the progress, the result page charts finished sessions over the
// elapsed seconds, and Cancel stops every session at once.
#pragma once

#include "admin/adminform.h"
#include "admin/loadtestrun.h"
#include "platform/db/kxconnection.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
namespace Ui { class TfrmDBTest; }
namespace kxloadtest { class TkxLoadSession; struct TLoadCommand; }
namespace kxmodule { class IKxPointChart; }

class TfrmDBTest : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmDBTest(IKxConnectionWindow *owner);
    ~TfrmDBTest() override;
    static const TAdminKind &AdminKind();
    // "DB負荷テスト - <User_Name> @ <Database>" of the connection window.
    static QString CaptionOn(IKxConnectionWindow *owner);
    // Opens the window, or brings the one with the same caption to the front
    // and aborts silently.
    static TfrmDBTest *Open(IKxConnectionWindow *owner);

    void DBChange() override;

    void actExecExecute();
    void actExecUpdate();
    void btnCancelClick();
    void TimerSessionTimer();
    void TimerStatTimer();
    void rdoUserIDClick();
    void btnInsertClick();
    void btnDeleteClick();
    void btnClearClick();
    void btnTraceClick();
    void grdCommandEditButtonClick();
    void grdCommandSetEditText(int row, const QString &value);
    void mnuOutputScriptClick();
    void mnuOutputExcelClick();
    // Writes the curve to a workbook; the full name written.
    QString WriteWorkbook(const QString &fileName) const;

    // A run has started and not ended.
    bool Running() const { return m_started && !m_progress.TestFinished; }
    // A run has ended (completed or cancelled) since the window opened.
    bool RunEnded() const { return m_runEnded; }
    const kxloadtest::TRunProgress &Progress() const { return m_progress; }
    // Closing waits for the sessions asked to stop; the window then closes by itself.
    bool ClosesLater() const override { return m_closeWhenEnded || TkxAdminForm::ClosesLater(); }
    // The sessions the current or last run has created.
    int SessionsCreated() const { return int(TestThreads.size()); }
    // The milliseconds clock of the run (replaceable, for tests).
    std::function<qint64()> Clock;

protected:
    QString CaptionText() const override;
    QString TaskText() const override;
    bool CanClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void fitCommandColumn();

private:
    QList<kxloadtest::TLoadCommand> commands() const;
    void commitEdit();
    void renumber();
    void startRun();
    void startSession();
    void sessionError(quint64 run);
    void sessionDone(quint64 run, const kxloadtest::TSessionEnd &end);
    void startMeasuring();
    void showStatus();
    void setAllEnabled(bool enabled);
    void addPoint(double x, double y);
    void recancel();
    // Asks every session to stop (the cancel sent again while they run); a
    // run in progress ends as cancelled.
    void stopSessions();
    // Every session of this and earlier runs has ended.
    bool sessionsEnded() const;
    // The window asked to close while sessions ran closes once the last has
    // ended.
    void closeOnceEnded();
    // Stops every session and leaves them to end by themselves (the window
    // destroyed without closing, as the program goes).
    void stopAndLeave();

    std::unique_ptr<Ui::TfrmDBTest> ui;
    kxmodule::IKxPointChart *m_chart = nullptr; // chtPerform's chart; null without the chart module
    QList<QPointF> m_points;
    QTimer *m_recancel = nullptr;
    QWidget *chtPerform = nullptr; // the chart's widget, or a stand-in without the chart module
    QTimer *TimerSession = nullptr;
    QTimer *TimerStat = nullptr;

    kxloadtest::TRunProgress m_progress;
    bool m_started = false;
    bool m_runEnded = false;
    bool m_checking = false; // the free connection slots are being read
    bool m_ignoreErrors = true;
    bool m_closeWhenEnded = false; // closing waits for the sessions' ends
    bool m_closePosted = false;
    qint64 StartTick = 0; // the clock when measuring started (0 before)
    qint64 NowTick = 0;   // the clock at the latest sample
    quint64 m_run = 0;
    std::shared_ptr<kxloadtest::TFirstError> FirstErrorText; // the run's first failed command, claimed by one session
    std::shared_ptr<const QList<kxloadtest::TLoadCommand>> m_commands;
    TkxConnectionParams m_sessionParams;
    std::vector<std::unique_ptr<kxloadtest::TkxLoadSession>> TestThreads; // this run's sessions, in creation order
    std::vector<std::unique_ptr<kxloadtest::TkxLoadSession>> m_ended;    // of earlier runs, maybe still running
};

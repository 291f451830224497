// The test-data generator window for one table: its columns with their
// rules, the three generation modes and the parent table of the child mode.
// The model, the values and the catalog reads live in datagenmodel and
// datagenvalues; the window keeps the controls in step with them.
#pragma once

#include "browser/kxforms.h"
#include "core/backgroundrun.h"
#include "datamove/datagenmodel.h"
#include "datamove/datagenrun.h"

#include "platform/db/sendhold.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <condition_variable>
#include <memory>
#include <mutex>

class QLabel;
class QThread;
class TfraData;
class QLineEdit;
class QTreeWidgetItem;
class IKxConnectionWindow;
class TkxConnection;
class TkxConnectionParams;
class TkxLoadState;
namespace Ui { class TfrmDataGenerate; }

class TfrmDataGenerate : public TkxForm
{
    Q_OBJECT

public:
    // Opens the generator for table schema.objectName of the owner's
    // connection as a window modal to the application; it frees itself when
    // closed. The table is read once the window is shown (Loading()); a
    // catalog error is shown and the window closes.
    static TfrmDataGenerate *ShowWindow(IKxConnectionWindow *owner, const QString &schema, const QString &objectName);
    ~TfrmDataGenerate() override;

    const datagen::TGenTable &Table() const { return m_table; }
    datagen::TGenMode Mode() const;
    bool IsSJIS() const { return m_isSJIS; }
    // The parent table's columns, the choices of the parent-value rule.
    QStringList ParentColumns() const { return m_parentColumns; }
    // The table or the parent table's columns are being read (the window
    // opens before its columns are in).
    bool Loading() const;

    // The mode handler: enabling, then the rules the mode allows.
    void ModeChanged();
    // Fills the rule editor from the selected row's column.
    void ShowColParams();
    // Stores the editor into the selected row's column and its row.
    void SetColParams();

    // Offers the table's saved settings and reads them when the user agrees.
    void LoadParams();

    // Refills the parent columns from the two parent combos.
    void MasterTableSelected();

    // The checks every run and test passes first: `passed` runs once they
    // have, else `refused` after the message with the offending field
    // focused. A fixed value is tested on the server without a local wait
    // (the window busy, Escape ending the check), so `passed` may run later.
    void InputCheck(std::function<void()> passed, std::function<void()> refused = {});
    // Runs: the check, the question, the settings saved, then the run of the
    // mode on a connection of its own; returns once the run has started.
    void btnExecClick();
    // The test: the rows of the mode in a temporary copy of the table, shown
    // in the result page's frame; the copy never outlives the test.
    void btnTestClick();
    void btnReloadClick();
    void ExecTest();
    // A run started by btnExecClick is still going.
    // A run is starting (its search path read) or running.
    bool Running() const { return m_run != nullptr; }
    // A test (its input check included) is running.
    bool Testing() const { return m_testing; }
    // Asks the running run (or the test) to stop, as Escape does.
    void StopRun();
    // Writes the window's settings and rules to the table's settings file.
    void SaveParams();
    // A close during a run stops it; the window closes once the run has ended.
    bool ClosesLater() const override { return m_closeAfterRun || TkxForm::ClosesLater(); }

signals:
    // A run started by btnExecClick has ended.
    void runEnded();

protected:
    void LoadWindowSize() override;
    void SaveWindowSize() override;
    void keyPressEvent(QKeyEvent *event) override;
    bool CanClose() override;

private:
    TfrmDataGenerate(IKxConnectionWindow *owner, const QString &schema, const QString &objectName);
    // The test's result frame, made in code on the log page.
    TfraData *fraData = nullptr;
    void loadColumns();
    // Empties the column elements and the rows that index them.
    void FreeColParams();
    void showColumns(const datagen::TGenTable &table, const QStringList &parentColumns);
    void refreshRows();
    void refreshRow(QTreeWidgetItem *item);
    void ruleChosen();
    TSetType chosenRule() const;
    // The rule editor: its controls emptied, filled from a column, the page
    // of the chosen rule with what it shows, and an edit stored.
    void resetEditors();
    void loadEditors(const TColParams &c);
    void showRulePage();
    void strVisibility();
    void editorChanged();
    void wireRuleEditor();
    void updateNullEnabling();
    TColParams *selectedColumn();
    void readEncoding();
    void absoluteCount(QLineEdit *edit);
    // The element of a row, reached through the row's item data.
    int elementOf(const QTreeWidgetItem *item) const;

    void failInput(const QString &message, QWidget *focus);
    void checkRules(std::shared_ptr<QHash<QString, bool>> answered, std::function<void()> passed,
                    std::function<void()> refused);
    void startAfterCheck();
    void startTest();
    void appendLog(const QStringList &lines);
    // Shows the log lines not yet shown: a slice, the rest queued, or all.
    void showLog(bool all);
    void setCommandsEnabled(bool enabled);
    // Shows the status line's Escape hint while a run, a test or a check runs.
    void showEscapeHint();
    void runFinished();
    void startRun(const datagen::TGenTable &table, const datagen::TGenRunSettings &settings,
                  const TkxConnectionParams &params, const QString &searchPath);
    datagen::TGenRunSettings runSettings() const;
    QVector<int> listOrder() const;
    QString targetFullName() const;

    std::unique_ptr<Ui::TfrmDataGenerate> ui;
    // The running run: its stop flag, the log lines and the error question
    // it hands to this window, and the answer given here. Shared with the
    // run's job, which reaches nothing else of the window.
    struct TRunShared
    {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable answered;
        QString question;
        bool hasAnswer = false;
        int answer = 0;
        // Log lines not yet shown; one report at a time shows them all.
        QStringList log;
        bool logPosted = false;
        datagen::TGenRunResult result;
    };
    // What the run's job reports to the window.
    enum class TRunNews { Log, Question };
    void runReported(const QVariant &news);
    std::shared_ptr<TRunShared> m_run;
    TkxBackgroundRun *m_runner = nullptr;
    bool m_closeAfterRun = false;
    bool m_testing = false;
    bool m_checking = false; // a fixed value is being tested on the server
    // Other windows' statements wait while the test runs.
    std::optional<TkxSendHold> m_testHold;
    std::atomic<bool> m_testStop{false};
    IKxConnectionWindow *m_owner = nullptr;
    datagen::TGenTable m_table;
    QStringList m_parentColumns;
    bool m_isSJIS = false;
    bool m_encodingPending = false;
    QStringList m_logBacklog;
    bool m_logSliceQueued = false;
    TkxLoadState *m_load = nullptr;
    QLabel *m_escapeHint = nullptr;
    bool FChanging = false;
};

// TfrmIndexAdviser: the index adviser. The statement in the editor (or its
// selection) is analysed on a thread of its own with its own connection; the
// window shows the indexes the plan used and the proposals, creates a
// proposal through the DDL preview and tests one with timings. Escape stops
// a running analysis or test.
#pragma once

#include "core/backgroundrun.h"
#include "analysis/indexadvice.h"
#include "browser/kxforms.h"

#include <functional>
#include <memory>

class QTableWidget;
class TkxConnectionSelector;
class QTreeWidget;
class IKxConnectionWindow;
namespace Ui { class TfrmIndexAdviser; }

class TfrmIndexAdviser : public TkxForm
{
    Q_OBJECT

public:
    explicit TfrmIndexAdviser(IKxConnectionWindow *owner);
    ~TfrmIndexAdviser() override;

    void SetStatement(const QString &text);
    // Starts the analysis of the editor's statement (its selection when there is one).
    void actExecExecute();
    void actCreateExecute();
    void actTestExecute();
    void actNameChangeExecute();
    void mnuIndexOpenClick();
    void mnuIndexDeleteClick();
    // The statement history shared with the SQL window: older, newer, the list.
    void actPrevExecute();
    void actNextExecute();
    void actLogExecute();
    bool Running() const;
    // Moves the window to the connection of the selector's current entry; a
    // running analysis or test of the previous connection is dropped.
    void cmbDBNameChange();
    // Refills the selector; closes the window when its connection has gone.
    void DBChange() override;

signals:
    // A background run has ended (finished, stopped or failed).
    void Finished();

private:
    QString statementText() const;
    const kxanalysis::AdviserProposal *selectedProposal() const;
    void run(std::function<void(TkxConnection &)> job, std::function<void()> done);
    void showAnalysis(const kxanalysis::AdviserAnalysis &analysis);
    void updateActions();
    void updateCaption();
    void loadHistory(int index);
    // False (with the status-line prompt) when the grid had to change.
    bool checkBind(const QString &statement, QList<kxanalysis::AdviserBind> &binds);

    std::unique_ptr<Ui::TfrmIndexAdviser> ui;
    kxanalysis::AdviserAnalysis m_analysis;
    TkxBackgroundRun *m_run = nullptr;
    TkxConnectionSelector *m_connections = nullptr;
    int m_log = -1; // the history entry in the editor, -1 for none
};

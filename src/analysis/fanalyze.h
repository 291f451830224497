// TfrmAnalyze: the statistics dialog. For one table (or materialized view),
// optionally limited to ticked columns, it stays open after each run; for the
// objects selected in the connection window it analyses every table and
// materialized view among them in list order, deselecting each item done,
// and closes. Each ANALYZE, and each read of the table and column lists and of
// the typed table's name, is sent without a local wait: the dialog's
// commands are off meanwhile, and Escape or キャンセル stops it.
#pragma once

#include "browser/kxforms.h"
#include "browser/objectlistcommands.h"

#include <functional>
#include <memory>
#include <optional>

class IKxConnectionWindow;
struct TkxAsyncResult;
namespace Ui { class TfrmAnalyze; }

class TfrmAnalyze : public TkxForm
{
    Q_OBJECT

public:
    // Shows the modal dialog for the one selected object (its schema, name
    // and kind), or, with an empty schema and name, for the whole selection.
    static TfrmAnalyze *ShowWindow(IKxConnectionWindow *owner, const QString &schema, const QString &table, int objectType);
    ~TfrmAnalyze() override;

    void btnOkClick();
    // Stops a running ANALYZE; closes the dialog when none runs.
    void btnCancelClick();
    bool Running() const { return m_running; }

signals:
    // A run has ended (finished, failed or stopped).
    void RunEnded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TfrmAnalyze(IKxConnectionWindow *owner, const QString &schema, bool only);
    // Fills the table list, then selects `selected` (none when nullopt).
    void SetTableList(const std::optional<QString> &selected);
    void SetColumnList(const QString &table);
    void chkColumnClick();
    void runSingle();
    // Looks the typed name up among the schema's tables and materialized
    // views (case ignored) without a local wait; `answered` gets the name as
    // the catalog holds it, or nothing, once the read has ended.
    void TableExists(const QString &typed, std::function<void(const std::optional<QString> &)> answered);
    void runOnTable(const std::optional<QString> &table);
    // Runs a catalog read, then `done`, as a run of the dialog.
    void read(std::function<void()> load, std::function<void()> done);
    void runNextItem();
    void endListRun();
    void send(const QString &sql, std::function<void(const TkxAsyncResult &)> done);
    void setRunning(bool running);
    // Shows a failed ANALYZE; false when the failure was the stop the user asked for.
    bool reportFailure(const TkxAsyncResult &result);

    std::unique_ptr<Ui::TfrmAnalyze> ui;
    QString L_sSchema;
    bool L_bOnly = false;
    bool m_running = false;
    bool m_stop = false;
    // The list selection's walk: the items in list order, the next one, the
    // items seen and the tables analysed.
    QList<TObjectItem> m_items;
    int m_next = 0;
    int m_seen = 0;
    int m_done = 0;
};

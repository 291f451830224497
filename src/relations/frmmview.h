// TfrmMView: the window of one materialized view. It shows the columns and
// comments, the CREATE script, the rows, the storage settings, privileges
// and cross references; it compiles comment and storage changes, privileges
// or the whole source text (DROP and CREATE in one transaction, with the
// view's indexes, privileges and owner brought back before the commit),
// refreshes and drops the view. What it reads and writes goes through
// viewdefinition; the script output builds no window (viewscript).
#pragma once

#include "relations/viewformbase.h"
#include "frames/definitionrun.h"
#include "relations/windowcommand.h"

#include <memory>

class TfraStorage;
namespace Ui {
class TfrmMView;
}

class TfrmMView : public TkxViewFormBase
{
    Q_OBJECT

public:
    // Opens the window of schema.objectName (an empty name: a new one) on the
    // page of openMode. A silent abort when a window of the view is open
    // already (it comes to the front) or the view cannot be read.
    TfrmMView(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
              int defTopRecord);
    ~TfrmMView() override;

    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;
    // The full script (script mode or the source page) or the statements of
    // the definition and storage pages' changes, appended to s.
    void GetSource(QStringList &s) override;

    QString GetDropSQL() const;
    // REFRESH MATERIALIZED VIEW, after the question with its WITH NO DATA box,
    // sent without a local wait (CommandRunning() meanwhile; Escape in the
    // window cancels it).
    void actSendCommandExecute();
    bool CommandRunning() const { return m_command.Running(); }
    void actDeleteExecute();

protected:
    // The storage page: tablespace, TOAST target and autovacuum settings.
    void loadExtras() override;

private:
    // The form, its controls and handlers, as both constructors need them.
    void setupForm();
    // The compile's statements, once the "before" copy of the source
    // history has been read.
    void compileStatements(const QStringList &sql, bool sourcePage, const QString &schema, const QString &name,
                           const TkxCompileEnd &end);
    // After a compile that ran: the message, the source history, the lists
    // and the window read again.
    void compiled(const QString &schema, const QString &name, const TkxCompileEnd &end);

    std::unique_ptr<Ui::TfrmMView> ui;
    TfraStorage *fraStorage = nullptr; // the storage page's frame
    TkxWindowCommand m_command{this};
    TkxCompileRun m_compileRun{this};
};

// The materialized view window's factory.
void RegisterMViewWindow();

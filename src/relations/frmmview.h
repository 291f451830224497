// TfrmMView: the window of one materialized view. It shows the columns and
// comments, the CREATE script, the rows, the storage settings, privileges
// and cross references; it compiles comment and storage changes, privileges
// or the whole source text (DROP and CREATE in one transaction, with the
// view's indexes, privileges and owner brought back before the commit),
// refreshes and drops the view. What it reads and writes goes through
// viewdefinition; the script output builds no window (viewscript).
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "relations/viewdefinition.h"

#include <QStringList>
#include <memory>

class QAction;
class QMenu;
class QTabWidget;
class QToolBar;
class TfraCross;
class TfraGrant;
class TfraMemo;
class TfraStorage;
class TfrmObject;
class TkxComboBox;
class TkxRelationDataPage;
class TkxSession;
class TkxStrEdit;
class TkxStringGrid;
namespace Ui {
class TfrmMView;
}

class TfrmMView : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // Opens the window of schema.objectName (an empty name: a new one) on the
    // page of openMode. A silent abort when a window of the view is open
    // already (it comes to the front) or the view cannot be read.
    TfrmMView(TfrmObject *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
              int defTopRecord);
    ~TfrmMView() override;

    void ChangedIsNew() override;
    void Compile() override;
    void Reload() override;
    void UpdateActions() override;

    void LoadDefinition();
    void pagObjectChange();
    // The full script (script mode or the source page) or the statements of
    // the definition and storage pages' changes, appended to s.
    void GetSource(QStringList &s);
    QString GetDropSQL() const;
    void txtNameExit(bool schemaBox);
    void grdColumnEditButtonClick();
    // REFRESH MATERIALIZED VIEW, after the question with its WITH NO DATA box.
    void actSendCommandExecute();
    void actDeleteExecute();
    void actPrintExecute();
    void actSaveExecute();

    QString Schema() const;
    QString ViewName() const;

    // Controls.
    QToolBar *tolCmd = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QWidget *pnlName = nullptr;
    TkxComboBox *cmbSchema = nullptr;
    TkxStrEdit *txtName = nullptr;
    QTabWidget *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabData = nullptr;
    QWidget *tabStorage = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *tabCross = nullptr;
    TkxStrEdit *txtComment = nullptr;
    TkxStringGrid *grdColumn = nullptr;
    TfraMemo *fraMemo = nullptr;
    TkxRelationDataPage *fraDataPage = nullptr;
    TfraStorage *fraStorage = nullptr;
    TfraGrant *fraGrant = nullptr;
    TfraCross *fraCross = nullptr;
    QAction *actCompile = nullptr;
    QAction *actOutput = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actSendCommand = nullptr;
    QAction *actExit = nullptr;
    QMenu *mnuObject = nullptr;
    QMenu *popOutput = nullptr;

protected:
    QString identityText() const override;
    QString definedName() const override;
    QToolBar *commandBar() const override { return tolCmd; }
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupForm();
    void wireControls();
    TkxSession &session() const;
    TViewScriptState scriptState() const;
    QString target() const;
    QStringList fullScriptLines();
    // Runs the compile's statements in one transaction; false when they
    // failed (rolled back, the error shown).
    bool runStatements(const QStringList &statements);

    std::unique_ptr<Ui::TfrmMView> ui;
    TViewRecord m_view;
    QList<TViewColumn> m_columns;
    int m_page = -1;
};

// The materialized view window's factory and its script builder.
void RegisterMViewWindow();

// TfrmTrigger: the definition window of one trigger of a table or view. The
// definition page shows the firing conditions, the constraint settings and
// the trigger function; the source page the CREATE statement, which the user
// may edit and compile as it stands; the cross-reference page the objects the
// trigger refers to and those that refer to it. An existing trigger is
// changed by dropping and creating it again in one transaction, which keeps
// its transition tables and its enabled state.
#pragma once

#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "core/kxoption.h"
#include "objects/triggerdef.h"

#include <QChar>
#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>

class IKxConnectionWindow;
class TkxComboBox;
class TkxLoadState;
class TkxQuery;
class TkxSession;
namespace Ui {
class TfrmTrigger;
}

// Registers the trigger window and its script builder (kind Trigger, code 57).
void RegisterTriggerWindow();

class TfrmTrigger : public TkxDefinitionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 11200;

    // Opens the window of a trigger (an empty name: a new trigger on the
    // table). Ends with a silent abort when the window is open already. The
    // trigger is read without a local wait; a window whose trigger is not
    // found says so and closes.
    TfrmTrigger(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                const QString &tableName);
    ~TfrmTrigger() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void Reload() override;

    // Commands.
    void actDeleteExecute();
    void btnFieldClick();

    // Loads the trigger into the controls (and the active page).
    void ShowDefine();
    // The statements of the definition page: CREATE, then the enabled state.
    QStringList GetSourceCreate();
    QString GetSourceDrop() const;
    // Applies the control rules to the controls.
    void SetControlState();
    // Runs `then` with the relation's kind ("TABLE", "VIEW", "MATERIALIZED
    // VIEW" or empty): at once when it is the kind last read, else once it
    // has been read without a local wait (not at all when that read is
    // superseded, cancelled or fails).
    void GetRelationKind(const QString &tableName, const QString &schema,
                         std::function<void(const QString &kind)> then);
    // The tables ("TABLE"), views ("VIEW") or both (any other kind) of a
    // schema, materialized views on request; reads through CatalogRead only.
    static QStringList FillTableList(TkxSession &db, const QString &schema, const QString &kind, bool withMViews);
    void FillFunctionList();

    // The drop-down handlers: each list is read without a local wait.
    void cmbSchemaDropDown(TkxComboBox *combo);
    void cmbTableNameDropDown();
    void cmbRefTblNmDropDown();
    void cmbFncNmDropDown();

    // True from construction until the end of the first load.
    bool L_blnIsLoad = true;

    // A drop-down list's read is running.
    bool PickListLoading() const;

protected:
    QString identityText() const override;

private:
    void buildControls();
    void connectHandlers();
    void putNames(const QString &schema, const QString &objectName, const QString &tableName);
    bool versionControlsShown() const;
    void showVersionControls();
    kxtrigger::TTriggerControls readControls() const;
    void writeControls(const kxtrigger::TTriggerControls &controls);
    void OnChange();
    void OnChangeSetVisible();
    void OnChangeVaChk(TkxComboBox *sender);
    // Page changes: the question before, the load after.
    bool pagObjectChanging();
    void pagObjectChange() override;
    bool validate();
    void runCompile(const TkxCompileEnd &end);
    void updateActions();
    // Runs the statements between the lines holding only ";" as one
    // transaction without a local wait (busy cursor, Escape cancels it
    // quietly); `committed` runs once they have. A failure shows the
    // server's message and leaves the window as it was.
    void runStatements(const QStringList &lines, std::function<void()> committed, const TkxCompileEnd &end);
    void keyPressEvent(QKeyEvent *event) override;

    // What the load read: the stored trigger (none for a new one) and the
    // kind of its table. Widget-free (CatalogRead).
    struct TTriggerRead
    {
        std::optional<kxtrigger::TStoredTrigger> Trigger;
        QString Kind;
    };
    static TTriggerRead readTrigger(TkxConnection *connection, int serverVersion, bool advancedServer, bool existing,
                                    const QString &schema, const QString &table, const QString &name);
    void showDefinition(const TTriggerRead &read);

    std::unique_ptr<Ui::TfrmTrigger> ui;
    TkxQuery *qryAny = nullptr;
    // The last relation kind read: schema, table, kind.
    QStringList m_knownKind;
    // The checks of a typed name, named for the tests that wait for them.
    TkxLoadState *m_kindLoad = nullptr;      // the relation kind's read
    TkxLoadState *m_functionCheck = nullptr; // the function's presence in its schema
    TkxLoadState *m_compileRun = nullptr; // the compile's statements
    TkxLoadState *m_functionLoad = nullptr;
    QHash<TkxComboBox *, TkxLoadState *> m_pickLoads; // the other lists' reads
    TkxLoadState *pickListState(TkxComboBox *box); // the function list's read, made at the first
    int m_page = 0;
    bool m_applying = false;
    // Kept from the load for every CREATE: transition tables and the enabled
    // state; the comment comes back after the DROP and CREATE of a compile.
    QString m_oldTable;
    QString m_newTable;
    QChar m_enabled = QLatin1Char('O');
    QString m_comment;
};

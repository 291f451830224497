/*
 * Edits one schema: its owner, its public rights and the rights of roles and users. Loading runs
 * in the background and ends in showRead, which fills the controls and keeps their state in
 * m_loaded as the baseline. Compiling compares that baseline with the controls, or takes the text
 * of the source page, and then loads again. Page changes also reload, so the controls show the
 * stored schema after each one.
 */
#include "objects/frmschema.h"
#include "ui_frmschema.h"

#include "objects/rolewindow.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectopener.h"
#include "controls/kxcheckbox.h"
#include "controls/kxchecklistbox.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/scriptrules.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>

TfrmSchema::TfrmSchema(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode)
    : TkxDefinitionForm(AOwner, QStringLiteral("SCHEMA"))
{
    AbortIfOpen<TfrmSchema>(ObjectName,
                            QStringLiteral("SCHEMA - ") + ObjectIdentityText(AOwner->Session(), 7, QString(), ObjectName));
    // Raised before the controls are built and given their first values, so that filling them does
    // not count as editing.
    m_loading = true;
    buildStandardForm(ui, QStringLiteral("SCHEMA"), [this] { actDeleteExecute(); });
    SetObjType(otSchema);

    txtName->setText(ObjectName);
    m_ownerLoad = new TkxLoadState(ui->cmbOwner);
    wireControls();
    finishOpening(ObjectName, m_page, OpenMode, tabDefine, true);
}

TfrmSchema::~TfrmSchema() = default;

void TfrmSchema::wireControls()
{
    const auto changed = [this] { setModifiedByUser(); };
    connect(txtName, &QLineEdit::textEdited, this, changed);
    // Unlike textEdited on the name, this signal and toggled also fire when code sets a value.
    // That is why showRead fills the controls inside a TLoading scope.
    connect(ui->cmbOwner, &QComboBox::editTextChanged, this, changed);
    connect(ui->chkCreate, &QCheckBox::toggled, this, changed);
    connect(ui->chkUsage, &QCheckBox::toggled, this, changed);
    for (TkxCheckListBox *list : {ui->chkRole, ui->chkUser})
        WireCheckListMarks(list, [this] { setModifiedByUser(); });
    connect(ui->chkRole, &QListWidget::itemDoubleClicked, this, ShowingErrors([this] { chkRoleDblClick(); }));
    connect(ui->chkUser, &QListWidget::itemDoubleClicked, this, ShowingErrors([this] { chkUserDblClick(); }));
    ui->cmbOwner->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { ShowOwnerList(); }); };
    wireSourceEditor(fraMemo);
    // The question about compiling is tied to the page change because pagObjectChange reloads and
    // replaces what the controls hold.
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }});
}

QString TfrmSchema::identityText() const
{
    return ObjectIdentityText(session(), 7, QString(), txtName->text());
}

void TfrmSchema::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    ShowNewState(pnlName, pagObject, {tabSource}, txtName);
}

// Compile needs a change on the definition page but not on the source page, where the text can be
// run as it stands. Delete needs a stored schema.
void TfrmSchema::UpdateActions()
{
    // The statements would be built from a schema not (yet) read.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && !m_defineLoad.Running());
    actDelete->setEnabled(!IsNew() && !m_defineLoad.Running());
    actRefresh->setEnabled(true);
}

void TfrmSchema::ShowOwnerList()
{
    TkxSession &db = session();
    kxframes::RefillPickList(m_ownerLoad, ui->cmbOwner, db.Connection(), [&db] {
        QStringList roles;
        // An owner may be a group role or a login user, so both lists are joined. Only items
        // ending in SchemaCreateSuffix are kept, so a role that also has items with other suffixes
        // is offered once.
        for (const TkxRoleMark &item : ReadSchemaGrantees(db, false) + ReadSchemaGrantees(db, true))
            if (item.Text.endsWith(SchemaCreateSuffix))
                roles << SchemaOfItem(item.Text);
        roles.sort();
        return roles;
    });
}

// Takes a snapshot of the controls. The owner is trimmed, so " app " becomes "app", while the name
// is taken as typed.
TkxSchemaDefinition TfrmSchema::Edited() const
{
    TkxSchemaDefinition def;
    def.Name = txtName->text();
    def.Owner = ui->cmbOwner->currentText().trimmed();
    def.PublicCreate = ui->chkCreate->isChecked();
    def.PublicUsage = ui->chkUsage->isChecked();
    def.Roles = CheckListMarks(ui->chkRole);
    def.Users = CheckListMarks(ui->chkUser);
    return def;
}

void TfrmSchema::LoadObject()
{
    // The grantee lists are read once per window, with its first load: roles
    // made later appear in a window opened afterwards.
    TkxSession &db = session();
    // Name, flags and marks are copied before the load starts, so the reader works on values and
    // the session and touches no widget.
    const QString name = txtName->text();
    // m_listsRead is set only in showRead, so a first load that does not get that far leaves the
    // lists to be read by the next one.
    const bool isNew = IsNew(), lists = !m_listsRead;
    const QList<TkxRoleMark> roles = CheckListMarks(ui->chkRole), users = CheckListMarks(ui->chkUser);
    m_defineLoad.StartShowing<TkxSchemaWindowRead>(
        db.Connection(), [&db, name, isNew, lists, roles, users] { return ReadSchemaWindow(db, name, isNew, lists, roles, users); },
        [](const TkxSchemaWindowRead &read) { return read.Found; },
        [this](TkxSchemaWindowRead &read) { showRead(read); });
}

void TfrmSchema::showRead(TkxSchemaWindowRead &read)
{
    {
        TLoading loading(*this);
        // Items are added once, before the marks are shown below; adding them on each load would
        // duplicate every entry.
        if (!m_listsRead) {
            for (const TkxRoleMark &item : std::as_const(read.RoleItems))
                ui->chkRole->addItem(item.Text);
            for (const TkxRoleMark &item : std::as_const(read.UserItems))
                ui->chkUser->addItem(item.Text);
            m_listsRead = true;
        }
        const TkxSchemaDefinition &def = read.Definition;
        ui->cmbOwner->setText(def.Owner);
        ui->chkCreate->setChecked(def.PublicCreate);
        ui->chkUsage->setChecked(def.PublicUsage);
        ShowCheckListMarks(ui->chkRole, def.Roles);
        ShowCheckListMarks(ui->chkUser, def.Users);
        // The baseline is taken back from the filled controls rather than from def. Both sides of
        // a later comparison then pass through Edited(), and trimming alone cannot appear as a
        // change.
        m_loaded = Edited();
        // The source text is rebuilt only while its page is in front; switching to that page loads
        // again and builds it then.
        if (pagObject->currentWidget() == tabSource) {
            fraMemo->Memo()->SetLines(EditorLines(SchemaCreateStatements(m_loaded)));
            fraMemo->Memo()->EditorUndoObj()->Clear();
            fraMemo->Memo()->SetRowCol(0, 0);
        }
    }
    showSourceInFront();
}

void TfrmSchema::pagObjectChange()
{
    LoadObject();
}

// Chooses the statements by page and state. An existing schema on the source page is dropped and
// created from the text; a new one is created from the controls; an existing one on the definition
// page is altered from m_loaded to Edited().
void TfrmSchema::StartCompile(const TkxCompileEnd &end)
{
    if (!beginNamedCompile())
        return;
    const bool onSource = pagObject->currentWidget() == tabSource;
    // The owner is demanded only here, since on the source page the text itself names what is
    // created.
    if (!onSource)
        refuseIfBlank(ui->cmbOwner->currentText(), ui->cmbOwner, QStringLiteral("オーナーを入力して下さい。"));
    const QStringList sourceText = fraMemo->Memo()->Lines()->ToStringList();
    QStringList sql;
    // The drop uses the loaded name and adds no CASCADE, so PostgreSQL refuses it while the schema
    // still contains objects.
    if (onSource && !IsNew())
        sql = SchemaDropStatement(m_loaded.Name) + sourceText;
    else
        sql = IsNew() ? SchemaCreateStatements(Edited()) : SchemaAlterStatements(m_loaded, Edited());
    TkxCompileTarget target;
    target.Name = txtName->text();
    target.ObjectType = otSchema;
    target.Existing = !IsNew();
    runDefinitionCompile(
        sql, target,
        [this] {
            // Must precede the reload, because LoadObject passes IsNew() to the reader and the
            // schema just created would otherwise be read as a new one.
            SetIsNew(false);
            pagObjectChange();
        },
        [this] { pagObjectChange(); }, end, onSource ? &sourceText : nullptr);
}

void TfrmSchema::openGrantee(TkxCheckListBox *list, int objectType)
{
    // currentRow is -1 when no item is current, and then nothing opens. SchemaOfItem reduces the
    // item's text to the role name.
    if (const int row = list->currentRow(); row >= 0)
        OpenListedObject(ownerWindow(), objectType, SchemaOfItem(list->item(row)->text()));
}

void TfrmSchema::chkRoleDblClick()
{
    openGrantee(ui->chkRole, otRole);
}

void TfrmSchema::chkUserDblClick()
{
    openGrantee(ui->chkUser, otUser2);
}

void TfrmSchema::actDeleteExecute()
{
    const auto drop = [this](bool cascade) {
        // Uses the loaded name, not the name box, so a name typed but not compiled does not
        // redirect the drop. The cascade choice only appends a word to the same statement.
        return SchemaDropStatement(m_loaded.Name).first() + (cascade ? QStringLiteral(" CASCADE") : QString());
    };
    if (!IsNew())
        deleteObject(true, drop, false);
}

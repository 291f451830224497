/*
 * Shows, creates and changes one row-level security policy of a table. ShowDefine copies the names
 * from the controls, readPolicy fetches policy and roles without touching widgets, and
 * showDefinition fills the controls. Going the other way, Statement gathers the controls into one
 * value from which the CREATE, ALTER and DROP texts are made. The read-only state of the two
 * expression memos is shared state: the checked command sets it, and Statement reads it to tell
 * which clauses apply. Restrictiveness and comment have no control and are carried in members from
 * load to compile.
 */
#include "objects/frmpolicy.h"
#include "ui_frmpolicy.h"

#include "browser/codeassistrequest.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/framesupport.h"
#include "frames/definitionrun.h"
#include "objects/sessionread.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>

// ---- construction ------------------------------------------------------------

TfrmPolicy::TfrmPolicy(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode,
                       const QString &TableName)
    : TkxDefinitionForm(AOwner, QStringLiteral("POLICY"))
{
    // A policy's name is unique only within its table, so the identity includes the table name.
    AbortIfOpen<TfrmPolicy>(ObjectName,
                            QStringLiteral("POLICY - ") + ObjectIdentityText(session(), 6, Schema, ObjectName, TableName));
    // Loading until the object is shown: the controls' signals mark nothing.
    m_loading = true;
    setupForm();
    setObject(otPolicy, Schema, ObjectName);
    // Table name, object and IsNew all have to be set before ShowDefine, which takes the policy's
    // key from these controls.
    ui->cmbTableName->setText(TableName);
    // The open mode isn't used here: the window starts on the definition page.
    pagObject->setCurrentWidget(tabDefine);
    m_page = pagObject->currentIndex();
    SetIsNew(ObjectName.isEmpty());
    ShowDefine();
    CreateTaskButton();
    ShowWindow();
    // The program-wide editor settings reach the memos when the window is
    // finished; the expression memos keep their own look.
    hideLineNumbers();
    const TkxPolicyCommand command = CheckedCommand();
    // Set again because setMemoState may clear a memo, and its OnChange would otherwise mark the
    // window modified.
    m_loading = true;
    setMemoState(ui->txtSecurity, PolicyCommandHasUsing(command));
    setMemoState(ui->txtWithCheck, PolicyCommandHasWithCheck(command));
    m_loading = false;
}

TfrmPolicy::~TfrmPolicy() = default;

void TfrmPolicy::setupForm()
{
    buildStandardForm(ui, QStringLiteral("POLUCY"), [this] { actDeleteExecute(); }, false);

    const TkxImageList *images = TkxImageList::Main();
    const QList<QPair<QAction *, const char *>> buttons{
        {actCompile, "btnCompile"}, {actDelete, "btnDelete"}, {actRefresh, "btnRollback"}, {actExit, "btnExit"}};
    for (const auto &b : buttons)
        if (QWidget *button = tolCmd->widgetForAction(b.first))
            button->setObjectName(QString::fromLatin1(b.second));

    for (TkxListView *list : {ui->lstUser, ui->lstRole}) {
        list->setViewStyle(vsReport);
        list->setCheckboxes(true);
        // toggleSelectedChecks depends on this: with several rows selected, one key press changes
        // all their checks.
        list->setMultiSelect(true);
        list->setRowSelect(true);
        list->setSmallImages(images);
        list->AddColumn(QString(), 200);
        list->header()->setStretchLastSection(true);
        list->setHeaderHidden(true);
    }
    ui->splBottom->setStretchFactor(0, 1);
    ui->splBottom->setSizes({300, 150});
    for (TkxMemo *memo : {ui->txtSecurity, ui->txtWithCheck, ui->txtSource})
        memo->SetWordWrap(false);
    hideLineNumbers();
    // Code assist serves the source page only.
    AttachCodeAssist(ui->txtSource, connection(), this);
    wireControls();
}

void TfrmPolicy::hideLineNumbers()
{
    ui->txtSecurity->Leftbar()->SetVisible(false);
    ui->txtWithCheck->Leftbar()->SetVisible(false);
}

void TfrmPolicy::wireControls()
{
    connect(txtName, &QLineEdit::textEdited, this, [this] { OnChange(); });
    connect(cmbSchema, &QComboBox::editTextChanged, this, [this] { OnChange(); });
    connect(ui->cmbTableName, &QComboBox::editTextChanged, this, [this] { OnChange(); });
    for (TkxMemo *memo : {ui->txtSecurity, ui->txtWithCheck, ui->txtSource})
        memo->OnChange = [this](TEditor *) { OnChange(); };
    for (TkxRadioButton *radio : {ui->rdoAll, ui->rdoSelect, ui->rdoInsert, ui->rdoUpdate, ui->rdoDelete})
        connect(radio, &QAbstractButton::toggled, this, [this, radio](bool checked) {
            // A switch toggles two buttons, one off and one on. Only the one going on is handled,
            // so the rule runs once per change.
            if (checked)
                OnRadioChange(radio);
        });
    for (TkxListView *list : {ui->lstUser, ui->lstRole}) {
        connect(list, &QAbstractItemView::clicked, this, [this] { OnChange(); });
        connect(list->Items(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                    // Filling in texts or icons also changes the model's data; only check marks
                    // matter here. In Qt an empty role list means that anything may have changed,
                    // so it counts as well.
                    if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                        OnChange();
                });
        list->installEventFilter(this);
    }

    wireSchemaPicker(cmbSchema);
    WireObjectPicker(ui->cmbTableName, session(), [this] { return cmbSchema->currentText(); },
                     [] { return QStringList{QStringLiteral("TABLE")}; });

    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return pagObjectChanging(); }, [this] { pagObjectChange(); }});
}

bool TfrmPolicy::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on afterwards instead of being consumed, because the list's own handling
    // of the space key is still needed for the focused row.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        if (auto *list = qobject_cast<TkxListView *>(watched); list == ui->lstUser || list == ui->lstRole)
            toggleSelectedChecks(list);
    }
    return TkxDefinitionForm::eventFilter(watched, event);
}

// Flips the selected rows except the focused one, which the list flips itself when it gets the
// key; doing it here too would cancel that out. With rows 1 to 3 selected and the focus on 2, this
// changes 1 and 3. Each row is inverted on its own, so mixed checks stay mixed.
void TfrmPolicy::toggleSelectedChecks(TkxListView *list)
{
    const int focused = list->ItemFocused();
    list->BeginUpdate();
    // Ends the update on every way out, exceptions included, so the list can't stay frozen.
    const auto end = qScopeGuard([list] { list->EndUpdate(); });
    for (int row : list->SelectedRows())
        if (row != focused)
            list->setChecked(row, !list->Checked(row));
}

void TfrmPolicy::firstShown()
{
    if (!txtName->text().isEmpty() && pagObject->currentWidget() == tabSource)
        ui->txtSource->setFocus();
}

QString TfrmPolicy::identityText() const
{
    return ObjectIdentityText(session(), 6, cmbSchema->currentText(), txtName->text(),
                              ui->cmbTableName->currentText());
}

// ---- state -------------------------------------------------------------------

void TfrmPolicy::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    ShowNewState(pnlName, pagObject, {tabSource}, txtName);
}

void TfrmPolicy::OnChange()
{
    setModifiedByUser();
}

// Locks or opens an expression memo. The read-only flag is more than a display matter: Statement
// takes it as the sign that the clause doesn't apply, so it mustn't be set for other reasons.
// Locking also discards the text, while opening leaves it alone.
void TfrmPolicy::setMemoState(TkxMemo *memo, bool editable)
{
    memo->SetReadOnly(!editable);
    memo->SetColor(editable ? clWindow : clBtnFace);
    if (!editable)
        memo->Clear();
}

void TfrmPolicy::OnRadioChange(QObject *Sender)
{
    auto *radio = qobject_cast<TkxRadioButton *>(Sender);
    if (!radio)
        return;
    const QString name = radio->objectName();
    // The command is derived from the button's object name, so renaming a button in the form
    // without changing this chain makes its click do nothing.
    TkxPolicyCommand command = TkxPolicyCommand::None;
    if (name == QLatin1String("rdoAll"))
        command = TkxPolicyCommand::All;
    else if (name == QLatin1String("rdoSelect"))
        command = TkxPolicyCommand::Select;
    else if (name == QLatin1String("rdoInsert"))
        command = TkxPolicyCommand::Insert;
    else if (name == QLatin1String("rdoUpdate"))
        command = TkxPolicyCommand::Update;
    else if (name == QLatin1String("rdoDelete"))
        command = TkxPolicyCommand::Delete;
    else
        return;
    // The command decides which clauses exist. In PostgreSQL INSERT takes only WITH CHECK, and
    // SELECT and DELETE take only USING, so a switch may lock a memo and lose its text.
    setMemoState(ui->txtSecurity, PolicyCommandHasUsing(command));
    setMemoState(ui->txtWithCheck, PolicyCommandHasWithCheck(command));
    OnChange();
}

TkxPolicyCommand TfrmPolicy::CheckedCommand() const
{
    if (ui->rdoAll->isChecked())
        return TkxPolicyCommand::All;
    if (ui->rdoSelect->isChecked())
        return TkxPolicyCommand::Select;
    if (ui->rdoInsert->isChecked())
        return TkxPolicyCommand::Insert;
    if (ui->rdoUpdate->isChecked())
        return TkxPolicyCommand::Update;
    if (ui->rdoDelete->isChecked())
        return TkxPolicyCommand::Delete;
    return TkxPolicyCommand::None;
}

void TfrmPolicy::UpdateActions()
{
    // Nothing is built from a definition not (yet) read.
    const bool read = !m_defineLoad.Running() && (IsNew() || m_defineRead);
    // The source page may be compiled unedited, as its text is a complete statement.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && read);
    // Doesn't wait for the read, since deleting needs only the names of policy, schema and table.
    actDelete->setEnabled(!IsNew());
    actRefresh->setEnabled(true);
}

// ---- loading -----------------------------------------------------------------

void TfrmPolicy::ShowRoleList(const QList<TkxPolicyRole> &rows)
{
    // The connection's user name serves only to give that user's row an icon of its own.
    const QString user = session().Connection()->Params().Values(QStringLiteral("User_Name"));
    ui->lstUser->BeginUpdate();
    ui->lstRole->BeginUpdate();
    const auto end = qScopeGuard([this] {
        ui->lstRole->EndUpdate();
        ui->lstUser->EndUpdate();
    });
    ui->lstUser->Clear();
    ui->lstRole->Clear();
    for (const TkxPolicyRole &row : rows) {
        // PostgreSQL has one kind of role; the login right decides which of the two lists a row
        // goes to. A role without it appears under lstRole even if it has members.
        TkxListView *list = row.Login ? ui->lstUser : ui->lstRole;
        const int image = row.Login ? (row.Name == user ? kximg::CurrentUser : kximg::User) : kximg::Role;
        const int added = list->AddItem(row.Name, {}, image);
        list->setChecked(added, row.Checked);
    }
}

// Works from its arguments alone, so it can run apart from the widgets. A missing policy returns
// early without the roles, and the check in ShowDefine then rejects the answer.
TfrmPolicy::TPolicyRead TfrmPolicy::readPolicy(TkxConnection *connection, int serverVersion, bool existing,
                                               const QString &schema, const QString &table, const QString &name)
{
    TPolicyRead read;
    if (existing) {
        read.Policy = ReadStoredPolicy(connection, serverVersion, schema, table, name);
        if (!read.Policy)
            return read;
    }
    // For a new policy there are no role OIDs to hand over, so an empty list goes in.
    read.Roles = ReadPolicyRoles(connection, read.Policy ? read.Policy->RoleOids : QStringList());
    return read;
}

void TfrmPolicy::ShowDefine()
{
    TkxConnection *connection = session().Connection();
    const int version = session().DBVer();
    const bool existing = !IsNew();
    // Taken from the controls before the read starts; the function below holds copies of them.
    const QString schema = cmbSchema->currentText();
    const QString table = ui->cmbTableName->currentText();
    const QString name = txtName->text();
    readDefinition<TPolicyRead>(
        connection,
        [connection, version, existing, schema, table, name] {
            return readPolicy(connection, version, existing, schema, table, name);
        },
        [existing](const TPolicyRead &read) { return !existing || read.Policy.has_value(); },
        [this](TPolicyRead &read) { showDefinition(read); });
}

void TfrmPolicy::showDefinition(const TPolicyRead &read)
{
    // While this guard lives, the changes made below aren't taken for the user's own.
    const TLoading loading(*this);
    ui->txtSecurity->Clear();
    ui->txtWithCheck->Clear();
    // Reset on each load, so that a value from the previous read can't slip into the next
    // statement.
    FRestrictive = false;
    FRolesWereSet = false;
    FComment.clear();

    if (!read.Policy) {
        ui->grpCommandType->setEnabled(true);
        ui->rdoAll->setChecked(true);
        // setChecked emits toggled only when the state really changes. If the button was checked
        // already, the memos would keep their old state, so the rule is called directly; a second
        // run does no harm.
        OnRadioChange(ui->rdoAll);
        ShowRoleList(read.Roles);
    } else {
        // ALTER POLICY can't change the command a policy applies to, so the choice is open for new
        // policies only.
        ui->grpCommandType->setEnabled(false);
        const TkxStoredPolicy &stored = *read.Policy;
        const TkxPolicyCommand command = stored.Command;
        const QString &qual = stored.Using;
        const QString &withCheck = stored.WithCheck;
        FRestrictive = stored.Restrictive;
        FComment = stored.Comment;

        TkxRadioButton *radio = nullptr;
        switch (command) {
        case TkxPolicyCommand::All: radio = ui->rdoAll; break;
        case TkxPolicyCommand::Select: radio = ui->rdoSelect; break;
        case TkxPolicyCommand::Insert: radio = ui->rdoInsert; break;
        case TkxPolicyCommand::Update: radio = ui->rdoUpdate; break;
        case TkxPolicyCommand::Delete: radio = ui->rdoDelete; break;
        case TkxPolicyCommand::None: break;
        }
        if (radio) {
            radio->setChecked(true);
            OnRadioChange(radio);
        }
        // Notes whether the stored policy names particular roles. OIDs such as 16384 and 16390 set
        // the flag; a list with "0", or an empty one, leaves it false.
        const QStringList &oids = stored.RoleOids;
        // PUBLIC (OID 0) stands alone and matches no role.
        FRolesWereSet = !oids.isEmpty() && !oids.contains(QStringLiteral("0"));
        ShowRoleList(read.Roles);
        // Has to follow OnRadioChange, which clears a memo the command doesn't use and would wipe
        // text set earlier.
        if (!qual.isEmpty())
            ui->txtSecurity->SetLines(qual.split(QLatin1Char('\n')));
        if (!withCheck.isEmpty())
            ui->txtWithCheck->SetLines(withCheck.split(QLatin1Char('\n')));
    }

    // Built through Statement from the controls filled above, so it stays last.
    if (pagObject->currentWidget() == tabSource || SourceMode == smText) {
        QStringList lines;
        GetSourceCreate(lines);
        ui->txtSource->SetLines(lines);
        // Without this, undo could bring back the text from before the load.
        ui->txtSource->EditorUndoObj()->Clear();
        ui->txtSource->SetRowCol(0, 0);
    }
}

// ---- statements --------------------------------------------------------------

TkxPolicyStatement TfrmPolicy::Statement() const
{
    // One snapshot of the controls for all statement builders, so CREATE, ALTER and DROP name the
    // policy alike.
    TkxPolicyStatement s;
    s.Name = txtName->text();
    s.Schema = cmbSchema->currentText();
    s.Table = ui->cmbTableName->currentText();
    s.Restrictive = FRestrictive;
    s.Command = CheckedCommand();
    // Checked users come first, then checked roles, each in list order: alice in the one list and
    // app_role in the other give alice, app_role.
    for (TkxListView *list : {ui->lstUser, ui->lstRole})
        for (int row = 0; row < list->ItemCount(); ++row)
            if (list->Checked(row))
                s.Roles << list->Caption(row);
    s.RolesWereSet = FRolesWereSet;
    // Read from the memo's state rather than from its text, so an empty but open memo is told
    // apart from a clause the command doesn't have.
    s.UsingApplies = !ui->txtSecurity->ReadOnly();
    s.Using = ui->txtSecurity->Lines()->ToStringList();
    s.WithCheckApplies = !ui->txtWithCheck->ReadOnly();
    s.WithCheck = ui->txtWithCheck->Lines()->ToStringList();
    return s;
}

void TfrmPolicy::GetSourceCreate(QStringList &S)
{
    S << PolicyCreateStatement(Statement());
}

void TfrmPolicy::GetSourceAlter(QStringList &S)
{
    S << PolicyAlterStatement(Statement());
}

void TfrmPolicy::GetSourceDrop(QStringList &S)
{
    S << PolicyDropStatement(Statement());
}

void TfrmPolicy::StartCompile(const TkxCompileEnd &end)
{
    if (!readyToCompile())
        return;
    refuseBlankIdentity(cmbSchema, txtName, false);
    const bool sourcePage = pagObject->currentWidget() == tabSource;
    // On the source page the table is named in the text itself, so the box may stay empty there.
    if (!sourcePage && ui->cmbTableName->currentText().isEmpty())
        refuse(QStringLiteral("テーブル名を入力して下さい。"), ui->cmbTableName);

    // The list is built in the order it has to run: DROP to free the name, then the CREATE or the
    // source text, then the comment. Without a rebuild it holds only the ALTER.
    QStringList sql;
    if (!IsNew() && IsCreateMode())
        GetSourceDrop(sql);
    if (sourcePage)
        sql << ui->txtSource->Lines()->ToStringList();
    else if (IsCreateMode())
        GetSourceCreate(sql);
    else
        GetSourceAlter(sql);
    // The DROP takes the comment with it. A source text that no longer names
    // the policy renames it: the comment stays behind with the old name.
    if (!IsNew() && IsCreateMode() && !FComment.isEmpty()
        && (!sourcePage || TextNamesIdentifier(ui->txtSource->Lines()->ToStringList().join(QLatin1Char('\n')),
                                               Statement().Name)))
        sql << QStringLiteral(";") << PolicyCommentStatement(Statement(), FComment);

    // The table name goes along with the target because schema and policy name alone don't
    // identify a policy.
    RunCompileStatements(*this, sql, standardTarget(otPolicy, ui->cmbTableName->currentText()),
                         [this] { refreshAfterCompile(); }, end);
}

// ---- commands ----------------------------------------------------------------

void TfrmPolicy::actDeleteExecute()
{
    // Relies on the rule in UpdateActions, so a direct call for a new policy does nothing.
    if (actDelete->isEnabled())
        deleteObject(false, [this](bool) {
            return PolicyDeleteStatement(txtName->text(), cmbSchema->currentText(), ui->cmbTableName->currentText());
        });
}

bool TfrmPolicy::pagObjectChanging()
{
    return AskCompileBeforePageChange();
}

void TfrmPolicy::pagObjectChange()
{
    // Each page change reads the policy again and replaces what the controls hold;
    // pagObjectChanging therefore asks first.
    ShowDefine();
}

// ---- registration ------------------------------------------------------------

void RegisterPolicyWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Policy, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmPolicy(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.TableName);
    });
    // Scripts are made without a window. The keys include the table, since two tables may each
    // have a policy of the same name.
    RegisterBulkScriptBuilder(otPolicy, [](IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests) {
        return PolicyScripts(owner.Session(), TableObjectKeys(requests));
    });
}

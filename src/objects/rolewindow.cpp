/*
 * Drives the form that shows one role and turns the edits made there into SQL. openRole sets up
 * the controls and the first load; LoadObject sends one catalog read, and showRead copies the
 * answer into the controls and then takes m_loaded from them as the baseline. StartCompile
 * compares Edited() with that baseline, or drops and re-creates the role when the source page of
 * an existing role is in front. UpdateActions keeps compile, delete and revoke from being started
 * while a load or a revoke runs. Revokes go their own way, one statement after another through
 * revokeEach.
 */
#include "objects/rolewindow.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectopener.h"
#include "controls/kxcheckbox.h"
#include "controls/kxchecklistbox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/scriptrules.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "objects/frmgrant.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QBoxLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>

namespace rolewindow {

const QColor GrantOptionColor(Qt::red);

// An item's grant option, kept in the privilege list's items.
constexpr int OptionRole = Qt::UserRole;

} // namespace rolewindow

using namespace rolewindow;

// The text doubles as a marker: LoadObject adds the line, and UpdateActions and popRevokeClick
// recognise it by comparing texts, so it must stay different from every real privilege line.
QString TkxRoleFormBase::NotLoadedLine()
{
    return QStringLiteral("(データが読み込まれていません)");
}

TkxRoleFormBase::TkxRoleFormBase(IKxConnectionWindow *owner, const QString &kind, bool login)
    : TkxDefinitionForm(owner, kind), m_login(login)
{
}

TkxRoleServer TkxRoleFormBase::server() const
{
    // The two values fill TkxRoleServer by position, Version and then Edb, so a change in the
    // order of its members must be followed here.
    return {session().DBVer(), session().IsAdvancedServer()};
}

void TkxRoleFormBase::openRole(const QString &name, const QString &except, int openMode)
{
    m_loading = true;
    SetObjType(m_login ? otUser2 : otRole);
    m_except = except;
    txtName->setText(name);
    const TkxSession &db = session();
    // The two version limits overlap: 90400 shows both boxes, 90000 only chkCatupdate and 150000
    // only chkReplication. A hidden box is still filled by showRead and read by Edited(), so it
    // yields the same value on both sides of the comparison and causes no ALTER.
    chkReplication->setVisible(db.DBVer() >= 90100);
    chkCatupdate->setVisible(db.DBVer() < 90500);
    grpPpasPrivilege->setVisible(db.IsAdvancedServer());
    wireControls();
    finishOpening(name, m_page, openMode, tabDefine, true);
}

// Line edits use textEdited, which Qt emits for typing but not for setText. Check boxes use
// toggled, which also fires on setChecked, so code that fills them does so under TLoading. A
// control of another type is passed over without a connection.
void TkxRoleFormBase::wireChange(QObject *control)
{
    if (auto *box = qobject_cast<QCheckBox *>(control))
        connect(box, &QCheckBox::toggled, this, [this] { setModifiedByUser(); });
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        connect(edit, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
}

void TkxRoleFormBase::wireControls()
{
    for (QObject *control : std::initializer_list<QObject *>{txtName, chkCreateDB, chkCreateRole, chkSucParRole,
                                                             chkCatupdate, chkReplication, chkCreateDbLink,
                                                             chkCreatePublicDbLink, chkDeletePublicDbLink})
        wireChange(control);
    // clicked is emitted for the user's click but not for setChecked, so filling the box from the
    // catalog does not run chkSuperUserClick and overwrite the loaded chkCatupdate.
    connect(chkSuperUser, &QCheckBox::clicked, this, [this] { chkSuperUserClick(); });
    for (TkxCheckListBox *list : {chkRole, chkSchema})
        WireCheckListMarks(list, [this] { setModifiedByUser(); });
    connect(chkRole, &QListWidget::itemDoubleClicked, this, ShowingErrors([this] { chkRoleDblClick(); }));
    connect(chkSchema, &QListWidget::itemDoubleClicked, this, ShowingErrors([this] { chkSchemaDblClick(); }));
    wireSourceEditor(fraMemo);

    lstObj->setContextMenuPolicy(Qt::ActionsContextMenu);
    lstObj->addAction(popRevoke);
    lstObj->installEventFilter(this);
    connect(popRevoke, &QAction::triggered, this, ShowingErrors([this] { popRevokeClick(); }));
    connect(lstObj, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // The question about compiling comes before the page change because pagObjectChange loads
    // again, and showRead then writes the catalog's state over the fields. The page asked for is
    // left in m_askedPage, where StartCompile picks it up.
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }, {},
                                &m_askedPage});
}

QString TkxRoleFormBase::identityText() const
{
    return ObjectIdentityText(session(), 7, QString(), txtName->text());
}

void TkxRoleFormBase::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    ShowNewState(pnlName, pagObject, {tabSource}, txtName);
}

void TkxRoleFormBase::UpdateActions()
{
    // The statements would be built from a role not (yet) read.
    const bool loading = m_defineLoad.Running() || m_revoking;
    // The source page can be compiled without a change, since its text re-creates the whole role;
    // the definition page needs an edit.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && !loading && !Compiling());
    actDelete->setEnabled(!IsNew() && !loading);
    actRefresh->setEnabled(true);
    // The placeholder line alone is nothing to revoke.
    popRevoke->setEnabled(!loading && !(lstObj->count() == 1 && lstObj->item(0)->text() == NotLoadedLine()));
}

QList<TkxRoleMark> CheckListMarks(const TkxCheckListBox *list)
{
    QList<TkxRoleMark> result;
    for (int i = 0; i < list->count(); ++i)
        result << TkxRoleMark{list->item(i)->text(), list->CheckedL(i), list->CheckedR(i)};
    return result;
}

// Marks are matched to items by row, not by text, so they must come in the list's own order, as
// CheckListMarks returns them. The shorter of the two sets the end: with three items and two marks
// the third item keeps its state. An empty brush puts an item without the option back to the
// default colour.
void ShowCheckListMarks(TkxCheckListBox *list, const QList<TkxRoleMark> &marks)
{
    for (int i = 0; i < list->count() && i < marks.size(); ++i) {
        list->setCheckedL(i, marks.at(i).Granted);
        list->setCheckedR(i, marks.at(i).Option);
        list->item(i)->setForeground(marks.at(i).Option ? QBrush(GrantOptionColor) : QBrush());
    }
}

void WireCheckListMarks(TkxCheckListBox *list, const std::function<void()> &changed)
{
    // changed is captured by value because the list keeps the handler long after this call has
    // returned. Reading the marks and showing them again recolours the rows before changed runs.
    const auto marked = [changed](TkxCheckListBox *sender) {
        ShowCheckListMarks(sender, CheckListMarks(sender));
        changed();
    };
    list->OnClickCheckL = marked;
    list->OnClickCheckR = marked;
}

void OpenListedObject(IKxConnectionWindow &owner, int objectType, const QString &name)
{
    TObjectWindowArgs args;
    args.ObjectType = objectType;
    args.ObjectName = name;
    args.OpenMode = AppOption.OpenMode;
    OpenObjectWindow(&owner, args);
}

// Serves both sides of the comparison: showRead stores its result as m_loaded, and StartCompile
// calls it again for the edited state. A field added here must therefore also be filled in
// showRead, or the baseline would hold the control's old value instead of the catalog's.
TkxRoleDefinition TkxRoleFormBase::Edited() const
{
    TkxRoleDefinition def;
    def.Name = txtName->text();
    def.Login = m_login;
    TkxRoleAttributes &a = def.Attributes;
    a.Super = chkSuperUser->isChecked();
    a.CreateDB = chkCreateDB->isChecked();
    a.CreateRole = chkCreateRole->isChecked();
    a.Inherit = chkSucParRole->isChecked();
    a.Catupdate = chkCatupdate->isChecked();
    a.Replication = chkReplication->isChecked();
    // No box of its own: kept as loaded, so that a re-creation keeps it.
    a.BypassRls = m_loaded.Attributes.BypassRls;
    a.CreateDbLink = chkCreateDbLink->isChecked();
    a.CreatePublicDbLink = chkCreatePublicDbLink->isChecked();
    a.DropPublicDbLink = chkDeletePublicDbLink->isChecked();
    def.Roles = CheckListMarks(chkRole);
    def.Schemas = CheckListMarks(chkSchema);
    editedLogin(def);
    return def;
}

void TkxRoleFormBase::LoadObject()
{
    // Until the first answer the privilege list says it has nothing read;
    // a read again keeps what it shows until its answer.
    if (!IsNew() && lstObj->count() == 0)
        lstObj->addItem(NotLoadedLine());
    // The lists are read once per window, with its first load: roles and
    // schemas made later appear in a window opened afterwards.
    TkxSession &db = session();
    const QString name = txtName->text();
    // With the first load the check lists are still empty and lists is true, so the read supplies
    // the items itself. Later loads pass the items now listed, which keeps the returned marks in
    // row order for ShowCheckListMarks.
    const bool login = m_login, isNew = IsNew(), lists = !m_listsRead;
    const QString except = m_except;
    const QList<TkxRoleMark> roles = CheckListMarks(chkRole), schemas = CheckListMarks(chkSchema);
    // The body gets copies of the field values, so it touches no widget while it reads.
    m_defineLoad.StartShowing<TkxRoleWindowRead>(
        db.Connection(),
        [&db, name, login, isNew, lists, except, roles, schemas] {
            return ReadRoleWindow(db, name, login, isNew, lists, except, roles, schemas);
        },
        [](const TkxRoleWindowRead &read) { return read.Found; },
        [this](TkxRoleWindowRead &read) { showRead(read); });
}

void TkxRoleFormBase::showRead(TkxRoleWindowRead &read)
{
    {
        TLoading loading(*this);
        // Only a load that asked for the lists brings them. Without this test a later answer,
        // whose GroupRoles and SchemaItems are empty, would clear both lists.
        if (!m_listsRead) {
            chkRole->clear();
            chkRole->addItems(read.GroupRoles);
            chkSchema->clear();
            for (const TkxRoleMark &item : std::as_const(read.SchemaItems))
                chkSchema->addItem(item.Text);
            m_listsRead = true;
        }
        if (!IsNew()) {
            const TkxRoleDefinition &def = read.Definition;
            const TkxRoleAttributes &a = def.Attributes;
            chkSuperUser->setChecked(a.Super);
            chkCreateDB->setChecked(a.CreateDB);
            chkCreateRole->setChecked(a.CreateRole);
            chkSucParRole->setChecked(a.Inherit);
            chkCatupdate->setChecked(a.Catupdate);
            chkReplication->setChecked(a.Replication);
            chkCreateDbLink->setChecked(a.CreateDbLink);
            chkCreatePublicDbLink->setChecked(a.CreatePublicDbLink);
            chkDeletePublicDbLink->setChecked(a.DropPublicDbLink);
            ShowCheckListMarks(chkRole, def.Roles);
            ShowCheckListMarks(chkSchema, def.Schemas);
            // Must come before m_loaded is replaced below: Edited() has no box for BypassRls and
            // takes it from m_loaded.
            m_loaded.Attributes.BypassRls = a.BypassRls;
            loadLogin(def);
            showObjectGrant(read.Objects);
        }
        // Taken from the controls rather than from read.Definition, so that an untouched form
        // compares equal to its baseline. For a new role this records the form's initial state.
        m_loaded = Edited();
        CheckLoginUser(read.RightsFound, read.Rights);
        if (pagObject->currentWidget() == tabSource) {
            // Clearing the undo after the lines are set keeps an undo from going back to the text
            // of an earlier load.
            fraMemo->Memo()->SetLines(EditorLines(RoleCreateStatements(m_loaded, server())));
            fraMemo->Memo()->EditorUndoObj()->Clear();
            fraMemo->Memo()->SetRowCol(0, 0);
        }
    }
    showSourceInFront();
}

void TkxRoleFormBase::CheckLoginUser(bool found, const TkxLogonRights &rights)
{
    // current_user: a connection made without a user name finds itself too.
    m_rights = rights;
    if (!found) {
        AppMessageBox(QStringLiteral("ログインユーザーの権限を読み込めませんでした。"), MB_OK | MB_ICONERROR);
        Abort();
    }
    // A logon user with CREATEROLE but without superuser may change the three general boxes, while
    // the superuser and replication boxes stay disabled. The same flag goes to the user window
    // through enableLogin.
    const bool p = m_rights.CreateRole || m_rights.Super;
    chkSuperUser->setEnabled(m_rights.Super);
    chkReplication->setEnabled(m_rights.Super);
    for (TkxCheckBox *box : {chkCreateDB, chkCreateRole, chkSucParRole})
        box->setEnabled(p);
    chkCatupdate->setEnabled(m_rights.Catupdate && m_rights.Super && chkSuperUser->isChecked());
    enableLogin(m_rights, p);
}

// Catupdate follows the superuser box in both directions: a click that sets or clears one does the
// same to the other. The user can then change chkCatupdate separately only while superuser is
// checked and the logon user holds both rights.
void TkxRoleFormBase::chkSuperUserClick()
{
    setModifiedByUser();
    chkCatupdate->setChecked(chkSuperUser->isChecked());
    if (m_rights.Catupdate && m_rights.Super)
        chkCatupdate->setEnabled(chkSuperUser->isChecked());
}

// Reads the privileges alone and leaves the other fields and m_loaded as they are, so unsaved
// edits survive a revoke. It shares m_defineLoad with LoadObject, so compile, delete and revoke
// are held back until the answer is in.
void TkxRoleFormBase::ShowObjectGrant()
{
    TkxSession &db = session();
    const QString role = txtName->text();
    const TkxRoleServer on = server();
    m_defineLoad.Start<QList<TkxObjectAcl>>(
        db.Connection(), [&db, on, role] { return ReadObjectAcls(db, on, role); },
        [this](QList<TkxObjectAcl> &objects) { RunShowingErrors([&] { showObjectGrant(objects); }); });
}

void TkxRoleFormBase::showObjectGrant(const QList<TkxObjectAcl> &objects)
{
    // Cleared before the texts are made, so a stopped fill leaves the list empty and not half
    // filled; the next LoadObject then puts the placeholder line in.
    lstObj->clear();
    const QString role = txtName->text();
    // Tens of thousands of lines: their texts are made in turns of about
    // 8 ms, with the events between them (this window's input held, the
    // other windows free), and go into the list in one insertion. Escape
    // here, or the window's close, which waits for this, stops the fill.
    QStringList texts;
    QList<int> withOption;
    TkxEscapeWatch watch(this);
    QElapsedTimer turn;
    turn.start();
    for (const TkxObjectAcl &object : objects) {
        // The clock is read once per object, so a turn can run over by the lines of one object.
        if (turn.elapsed() >= 8) {
            if (watch.Pressed())
                return;
            turn.restart();
        }
        for (const TkxObjectPrivilege &privilege : ObjectPrivileges(object, role)) {
            // The size before the append is the row the text will get: with two texts collected,
            // the third is row 2. This holds because the list was cleared and takes the texts in
            // one insertion, in this order.
            if (privilege.GrantOption)
                withOption << int(texts.size());
            texts << privilege.Text;
        }
    }
    if (watch.Pressed())
        return;
    lstObj->addItems(texts);
    for (int row : std::as_const(withOption)) {
        lstObj->item(row)->setData(OptionRole, true);
        lstObj->item(row)->setForeground(GrantOptionColor);
    }
    UpdateActions();
}

void TkxRoleFormBase::popRevokeClick()
{
    // Tested here as well as in UpdateActions, because the Delete key reaches this method through
    // eventFilter without passing the popRevoke action and its enabled state. For the same reason
    // the loop below leaves out the placeholder line.
    if (m_revoking || m_defineLoad.Running())
        return;
    QStringList selected;
    for (int i = 0; i < lstObj->count(); ++i)
        if (lstObj->item(i)->isSelected() && lstObj->item(i)->text() != NotLoadedLine())
            selected << lstObj->item(i)->text();
    if (selected.isEmpty())
        return;
    bool cascade = false;
    if (!AskRevokeObjectPrivileges(cascade))
        return;
    // Each on its own, outside a transaction of the window's: what ran stays
    // revoked; the first failure stops the rest.
    QStringList statements;
    for (const QString &text : std::as_const(selected))
        statements << RevokeObjectPrivilegeStatement(text, txtName->text(), cascade);
    setRevoking(true);
    revokeEach(statements);
}

void TkxRoleFormBase::setRevoking(bool revoking)
{
    m_revoking = revoking;
    if (revoking)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    UpdateActions();
}

// Works through the list by calling itself from each answer with the first statement taken off: A,
// B, C sends A and keeps B, C, and the empty list at the end reports success. If B fails, C is not
// sent.
void TkxRoleFormBase::revokeEach(const QStringList &statements)
{
    if (statements.isEmpty()) {
        setRevoking(false);
        AppMessageBox(QStringLiteral("権限を取り消しました。"), MB_OK | MB_ICONINFORMATION);
        ShowObjectGrant();
        return;
    }
    session().Connection()->sendAsync(statements.first(), {}, this, [this, rest = statements.mid(1)](const TkxAsyncResult &r) {
        if (!r.error) {
            revokeEach(rest);
            return;
        }
        // The state is reset and the list read again before the rethrow, so the window is usable
        // and shows what was in fact revoked when the error message appears.
        setRevoking(false);
        ShowObjectGrant();
        RunShowingErrors([&] { r.rethrow(); });
    });
}

// The key is consumed, so the list does not handle Delete itself. Errors are shown here because
// the call does not come through the ShowingErrors wrapper of the action.
bool TkxRoleFormBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lstObj && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        RunShowingErrors([this] { popRevokeClick(); });
        return true;
    }
    return TkxDefinitionForm::eventFilter(watched, event);
}

void TkxRoleFormBase::chkRoleDblClick()
{
    if (const int row = chkRole->currentRow(); row >= 0)
        OpenListedObject(ownerWindow(), otRole, chkRole->item(row)->text());
}

// Both items of a schema open the same window: "public [USAGE] " has 15 characters, and without
// the last nine "public" remains.
void TkxRoleFormBase::chkSchemaDblClick()
{
    if (const int row = chkSchema->currentRow(); row >= 0)
        OpenListedObject(ownerWindow(), otSchema, SchemaOfItem(chkSchema->item(row)->text()));
}

void TkxRoleFormBase::pagObjectChange()
{
    LoadObject();
}

void TkxRoleFormBase::keyPressEvent(QKeyEvent *event)
{
    // Cancels the statement now running. If it ends with an error, revokeEach sends no more; what
    // finished before stays revoked.
    if (event->key() == Qt::Key_Escape && m_revoking) {
        session().Connection()->Cancel(this);
        event->accept();
        return;
    }
    TkxDefinitionForm::keyPressEvent(event);
}

// Collects everything from the window first, then builds the statements and runs them, either at
// once or after an asynchronous read. Edits made while the read is under way do not change the
// copies taken here.
void TkxRoleFormBase::StartCompile(const TkxCompileEnd &end)
{
    if (!beginNamedCompile())
        return;
    const bool onSource = pagObject->currentWidget() == tabSource;
    if (!onSource)
        validateDefinition();

    const bool isNew = IsNew();
    const QString name = txtName->text();
    const QString loadedName = m_loaded.Name;
    const QStringList sourceText = fraMemo->Memo()->Lines()->ToStringList();
    // True only for an existing role with text on its source page. Blank text passes no source
    // check and adds nothing after the DROP.
    const bool sourceRuns = onSource && !isNew && !TrimBlanks(sourceText.join(QLatin1Char('\n'))).isEmpty();
    // Refused here, with its message: the statements are built in a catalog
    // load, whose body shows nothing.
    if (sourceRuns)
        validateSource(sourceText);
    const TkxRoleDefinition loaded = m_loaded;
    const TkxRoleDefinition editedNow = Edited();
    // A compile asked for by a page change shows that page once it has run.
    const int pageAfter = m_askedPage;
    // The statements; what they read (a re-creation's kept members, settings
    // and comment, a password's verifier) goes through CatalogRead.
    const auto build = [this, onSource, isNew, sourceRuns, name, loadedName, sourceText, loaded, editedNow](
                           QStringList &sql, TkxCompileTarget &target) {
        // The target starts afresh and sql is assigned before anything is appended, so the result
        // does not depend on what the caller passed in.
        target = TkxCompileTarget();
        target.Name = name;
        target.ObjectType = m_login ? otUser2 : otRole;
        target.Existing = !isNew;
        if (onSource && !isNew) {
            // What DROP takes and the text cannot hold comes back after it, in
            // the same transaction.
            sql = RoleDropStatement(loadedName, m_login);
            if (sourceRuns)
                sql << sourceStatements(sourceText, target) << RoleKeepStatements(session(), loadedName);
        } else {
            // A copy, since passwordOfDefinition writes the password's mask into it. loaded has no
            // password, and RoleAlterStatements goes by edited.Password alone.
            TkxRoleDefinition edited = editedNow;
            passwordOfDefinition(edited, target);
            sql = isNew ? RoleCreateStatements(edited, server()) : RoleAlterStatements(loaded, edited, server());
        }
    };
    const auto run = [this, onSource, sourceText, pageAfter, end](QStringList sql, const TkxCompileTarget &target) {
        runDefinitionCompile(
            sql, target,
            [this, pageAfter] {
                // The window must count as existing before the page is shown, as a load for a new
                // role fills none of the role's fields.
                SetIsNew(false);
                showPageAfterCompile(pageAfter);
            },
            [this] { pagObjectChange(); }, end, onSource ? &sourceText : nullptr);
    };
    // A definition-page compile without a password to encrypt needs no read and is built directly.
    // The source page of an existing role always takes the asynchronous way, because
    // RoleKeepStatements reads the catalog.
    if (!(onSource && !isNew) && !compileReads()) {
        QStringList sql;
        TkxCompileTarget target;
        build(sql, target);
        run(sql, target);
        return;
    }
    // The reads are sent without a local wait; Escape in the window stops
    // them, and the preview follows once they are in.
    struct TBuilt
    {
        QStringList Sql;
        TkxCompileTarget Target;
    };
    TkxConnection *connection = session().Connection();
    // Begin is matched on both outcomes below: End when the statements are built, StepOk with the
    // exception when the read fails. Each is followed by UpdateActions, so the actions follow the
    // new state.
    m_compileRun.Begin(connection);
    UpdateActions();
    LoadCatalogAsync<TBuilt>(
        connection, this,
        [build] {
            TBuilt built;
            build(built.Sql, built.Target);
            return built;
        },
        [this, run, end](TBuilt &built) {
            m_compileRun.End();
            UpdateActions();
            end.Run([&] { run(built.Sql, built.Target); });
        },
        [this, end](std::exception_ptr error) {
            m_compileRun.StepOk(error);
            UpdateActions();
            // The caller has to learn of the failure here, because run, which otherwise passes end
            // on, is not reached.
            end(TkxCompileResult::Failed);
        });
}

void TkxRoleFormBase::actDeleteExecute()
{
    if (IsNew() || !askDelete())
        return;
    // Uses the loaded name, so after an unsaved edit of the name from app to app2 the statement
    // still drops app.
    deleteObject(RoleDropStatement(m_loaded.Name, m_login).first(), false);
}

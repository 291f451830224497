/*
 * Shows a tablespace's definition, source text and stored objects, and compiles a change as a
 * create, a set of alters or a drop and create. m_loaded keeps the definition as last read; Edited
 * lays the fields over a copy of it, and StartCompile compares the two. Each page change reads the
 * definition again, and the contents page reads its objects only after that, as both loads use
 * m_defineLoad. Deleting and moving stored objects go through m_command, one at a time.
 * m_totalRequest marks the current contents load, so that a total arriving late for an earlier one
 * is ignored.
 */
#include "objects/frmtbs.h"
#include "ui_frmtbs.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/frmddlpreview.h"
#include "controls/kxchecklistbox.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/adminloops.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "objects/frmmovetbs.h"
#include "objects/onetransaction.h"
#include "objects/sessionread.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace {

// Option i sits in grid row 1 + i, so the second option is in row 2. Edited and showRead use the
// same count as an index into the definition's options and TablespaceOptionNames, so all of them
// must grow together.
constexpr int optionRows = 2; // below the header row

} // namespace

TfrmTBS::TfrmTBS(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode)
    : TkxDefinitionForm(AOwner, QStringLiteral("TABLESPACE"))
{
    AbortIfOpen<TfrmTBS>(ObjectName,
                         QStringLiteral("TABLESPACE - ") + ObjectIdentityText(AOwner->Session(), 7, QString(), ObjectName));
    m_loading = true;
    setupForm();
    SetObjType(otTablespace);
    txtName->setText(ObjectName);
    // Both load states must exist before finishOpening, which opens the page. setupForm has run
    // without them, and this is why CommandRunning accepts a null m_command.
    m_ownerLoad = new TkxLoadState(ui->cmbOwner);
    m_command = new TkxLoadState(this);
    finishOpening(ObjectName, m_page, OpenMode, tabDefine, true);
}

TfrmTBS::~TfrmTBS() = default;

void TfrmTBS::setupForm()
{
    buildStandardForm(ui, QStringLiteral("TBS"), [this] { actDeleteExecute(); });
    setProperty("HelpContext", HelpContext);

    ui->actOpenObject->setIcon(KxImage(17));
    ui->actDelObject->setIcon(KxImage(41));
    ui->btnMoveTBS->setDefaultAction(ui->actMoveTBS);

    ui->grdTbsOption->setColCount(2);
    ui->grdTbsOption->setRowCount(1 + optionRows);
    ui->grdTbsOption->setFixedCols(1);
    ui->grdTbsOption->setHeader({QStringLiteral("パラメータ名"), QStringLiteral("値")});
    ui->grdTbsOption->setColumnWidth(0, 140);
    ui->grdTbsOption->setColumnWidth(1, 112);
    ui->grdTbsOption->setOptions(goEditing);

    ui->lstObject->setViewStyle(vsReport);
    ui->lstObject->setMultiSelect(true);
    ui->lstObject->setRowSelect(true);
    ui->lstObject->setReadOnly(true);
    ui->lstObject->setSmallImages(TkxImageList::Main());
    ui->lstObject->setSortID(1);
    // The first column is the row's caption, and SubItem counts from the second: 0 type, 1 schema,
    // 2 owner, 3 size. showContents fills the rows in this order and the open and delete commands
    // read them by number, so moving a column means changing those too.
    ui->lstObject->AddColumn(QStringLiteral("オブジェクト名"), 200);
    ui->lstObject->AddColumn(QStringLiteral("タイプ"), 120);
    ui->lstObject->AddColumn(QStringLiteral("スキーマ"), 100);
    ui->lstObject->AddColumn(QStringLiteral("所有者"), 100);
    ui->lstObject->AddColumn(QStringLiteral("サイズ(KB)"), 120, Qt::AlignRight);
    auto *mnuContents = new QMenu(this);
    mnuContents->addActions({ui->actOpenObject, ui->actDelObject});
    connect(ui->lstObject, &QWidget::customContextMenuRequested, this,
            [this, mnuContents](const QPoint &pos) { mnuContents->popup(ui->lstObject->viewport()->mapToGlobal(pos)); });
    ui->lstObject->installEventFilter(this);

    wireControls();
}

void TfrmTBS::wireControls()
{
    connect(ui->actOpenObject, &QAction::triggered, this, ShowingErrors([this] { actOpenObjectExecute(); }));
    connect(ui->actDelObject, &QAction::triggered, this, ShowingErrors([this] { actDelObjectExecute(); }));
    connect(ui->actMoveTBS, &QAction::triggered, this, ShowingErrors([this] { actMoveTBSExecute(); }));
    connect(ui->lstObject, &QAbstractItemView::doubleClicked, this, ShowingErrors([this] { actOpenObjectExecute(); }));
    connect(ui->lstObject->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    connect(ui->btnDir, &QToolButton::clicked, this, ShowingErrors([this] { btnDirClick(); }));

    const auto changed = [this] { setModifiedByUser(); };
    connect(txtName, &QLineEdit::textEdited, this, changed);
    connect(ui->txtDir, &QLineEdit::textEdited, this, changed);
    // activated and textEdited fire for the user's input only, so a load that fills these fields
    // does not reach the changed handler through them.
    connect(ui->cmbOwner, &QComboBox::activated, this, changed);
    ui->chkRole->OnClickCheckL = [this](TkxCheckListBox *) { setModifiedByUser(); };
    ui->chkRole->OnClickCheckR = [this](TkxCheckListBox *) { setModifiedByUser(); };
    ui->grdTbsOption->OnSetEditText = [this](TkxStringGrid *, int, int, const QString &) { setModifiedByUser(); };
    fraMemo->Memo()->OnChange = [this](TEditor *) { setModifiedByUser(); };
    ui->cmbOwner->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { fillOwners(); }); };
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }});
}

QString TfrmTBS::identityText() const
{
    return ObjectIdentityText(session(), 7, QString(), txtName->text());
}

void TfrmTBS::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    pnlName->setEnabled(IsNew());
    // A new tablespace has no stored text and no objects, so these pages appear only once it
    // exists.
    for (QWidget *page : {tabSource, ui->tabContents})
        pagObject->setTabVisible(pagObject->indexOf(page), !IsNew());
    if (IsNew() && SourceMode == smShow)
        txtName->setFocus();
}

void TfrmTBS::UpdateActions()
{
    // The statements would be built from a tablespace not (yet) read.
    const bool loading = m_defineLoad.Running();
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && !loading);
    actDelete->setEnabled(!IsNew() && !loading);
    actRefresh->setEnabled(true);
    const bool selected = ui->lstObject->SelCount() > 0 && !loading;
    ui->actOpenObject->setEnabled(selected);
    // A delete has to wait for a running command because both would use m_command. Opening an
    // object does not use it and stays available.
    ui->actDelObject->setEnabled(selected && !CommandRunning());
    // Below this version the move is hidden as well as disabled; actMoveTBSExecute tests the same
    // bound again before it sends anything.
    const bool canMove = session().DBVer() >= 90400;
    ui->actMoveTBS->setEnabled(canMove && !CommandRunning());
    ui->actMoveTBS->setVisible(canMove);
}

// Uses a load state of its own, so dropping the list down does not count as a definition load and
// leaves Compile and Delete enabled.
void TfrmTBS::fillOwners()
{
    TkxSession &db = session();
    kxframes::RefillPickList(m_ownerLoad, ui->cmbOwner, db.Connection(), [&db] { return TablespaceOwners(db); });
}

TkxTablespaceDefinition TfrmTBS::Edited() const
{
    // Starts from the loaded definition so that whatever the form has no field for is carried over
    // unchanged.
    TkxTablespaceDefinition def = m_loaded;
    def.Name = txtName->text();
    def.Owner = ui->cmbOwner->currentText();
    def.Location = ui->txtDir->text();
    for (int i = 0; i < optionRows; ++i)
        def.Options[i] = ui->grdTbsOption->Cells(1, 1 + i).trimmed();
    // The loaded grants are cleared before the check list is read, or each listed role would
    // appear twice. With "staff" listed and "app" not, staff comes from its two ticks and app is
    // taken from m_loaded below; without that, a comparison with m_loaded would find app's grant
    // missing.
    def.Grants.clear();
    for (int i = 0; i < ui->chkRole->count(); ++i)
        def.Grants << TkxTablespaceGrant{ui->chkRole->item(i)->text(), ui->chkRole->CheckedL(i), ui->chkRole->CheckedR(i)};
    // Grants of roles the check list does not show (login roles) go on as they were.
    for (const TkxTablespaceGrant &grant : m_loaded.Grants)
        if (!m_roles.contains(grant.Role))
            def.Grants << grant;
    return def;
}

// The optional callback runs after showRead has filled the window, which lets a second load be
// chained to this one. The group roles and owners are asked for only until the first answer has
// been shown.
void TfrmTBS::LoadObject(std::function<void()> shown)
{
    TkxSession &db = session();
    const QString name = txtName->text();
    const bool isNew = IsNew(), lists = !m_listsRead;
    m_defineLoad.StartShowing<TkxTablespaceWindowRead>(
        db.Connection(), [&db, name, isNew, lists] { return ReadTablespaceWindow(db, name, isNew, lists); },
        [](const TkxTablespaceWindowRead &read) { return read.Found; },
        [this, shown = std::move(shown)](TkxTablespaceWindowRead &read) {
            showRead(read);
            if (shown)
                shown();
        });
}

bool TfrmTBS::IsSuperUser(TkxSession &session)
{
    // The cast to text gives "true" or "false", not the "t" or "f" of a plain boolean. An empty
    // answer yields an empty string and so counts as no superuser.
    const QStringList value =
        SessionReadColumn(session, QStringLiteral("SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user"));
    return value.value(0) == QLatin1String("true");
}

void TfrmTBS::LoadContents()
{
    TkxSession &db = session();
    const QString name = txtName->text();
    ++m_totalRequest; // a total still to come for an earlier load is dropped
    m_defineLoad.StartShowing<TkxTablespaceWindowRead>(
        db.Connection(),
        [&db, name] {
            TkxTablespaceWindowRead read;
            read.SuperUser = IsSuperUser(db);
            ReadTablespaceContents(db, name, read);
            // The superuser flag travels with the objects, so showContents can decide about the
            // total without another wait. The check that follows accepts any answer, because a
            // tablespace without objects is a valid one.
            return read;
        },
        [](const TkxTablespaceWindowRead &) { return true; }, [this](TkxTablespaceWindowRead &read) { showContents(read); });
}

void TfrmTBS::showRead(TkxTablespaceWindowRead &read)
{
    {
        // The guard lives in a block of its own, so loading is over before showSourceInFront runs.
        TLoading loading(*this);
        if (!m_listsRead) {
            // Read once per window: roles made later appear in a window opened afterwards.
            m_roles = read.GroupRoles;
            ui->chkRole->clear();
            ui->chkRole->addItems(m_roles);
            m_listsRead = true;
        }
        for (int i = 0; i < optionRows; ++i) {
            ui->grdTbsOption->setCells(0, 1 + i, TablespaceOptionNames[i]);
            ui->grdTbsOption->setCells(1, 1 + i, QString());
        }
        m_loaded = read.Definition;
        kxframes::RefillKeepingText(ui->cmbOwner, read.Owners);
        SelectComboItem(ui->cmbOwner, m_loaded.Owner);
        ui->txtDir->setText(m_loaded.Location);
        for (int i = 0; i < optionRows; ++i)
            ui->grdTbsOption->setCells(1, 1 + i, m_loaded.Options.value(i));
        // Each listed role is written, ticked or not, so that ticks of an earlier load do not
        // remain.
        for (int i = 0; i < ui->chkRole->count(); ++i) {
            const TkxTablespaceGrant grant = TablespaceGrantOf(m_loaded.Grants, ui->chkRole->item(i)->text());
            ui->chkRole->setCheckedL(i, grant.Create);
            ui->chkRole->setCheckedR(i, grant.Option);
        }
        // Called once the cells and ticks hold the values read, so that the state kept is the
        // loaded one and not the blanks set above.
        ui->grdTbsOption->Save();
        ui->chkRole->Save();
        if (pagObject->currentWidget() == tabSource || SourceMode == smText) {
            // Built from m_loaded and not from the fields. The text holds no drop; StartCompile
            // puts one in front when this page is compiled.
            fraMemo->Memo()->SetLines(TablespaceNewStatements(m_loaded));
            fraMemo->Memo()->EditorUndoObj()->Clear();
            fraMemo->Memo()->SetRowCol(0, 0);
        }
    }
    showSourceInFront();
}

void TfrmTBS::pagObjectChange()
{
    if (pagObject->currentWidget() != ui->tabContents) {
        LoadObject();
        return;
    }
    // The stored objects follow the definition (whose load leaves the
    // window unmodified); a total still to come for an earlier load is
    // dropped from now on.
    ++m_totalRequest;
    // LoadContents must not start beside LoadObject, as the two share m_defineLoad; passing it as
    // the callback makes it wait until the definition is shown.
    LoadObject([this] { LoadContents(); });
}

bool TfrmTBS::IsCreateMode() const
{
    // PostgreSQL cannot alter a tablespace's location, so a different directory means a drop and a
    // new create. The texts are compared as they stand: "/data/a" and "/data/a/" count as
    // different.
    return TkxDefinitionForm::IsCreateMode() || ui->txtDir->text() != m_loaded.Location;
}

void TfrmTBS::btnDirClick()
{
    // The location lies on the server: the folder picked here only proposes a path.
    TkxFileRequest request;
    request.mode = TkxFileRequest::Folder;
    request.title = QStringLiteral("出力先を選択して下さい。");
    // The dialog starts in the entered directory only when that path also exists on this machine,
    // which need not be the server.
    if (QDir(ui->txtDir->text()).exists())
        request.fileName = ui->txtDir->text();
    if (!PromptForFile(request))
        return;
    QString path = request.fileName;
    // For these servers a picked path such as C:\data\ts goes into the field as C:/data/ts.
    if (session().DBVer() < 90100)
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    ui->txtDir->setText(path);
    // setText does not fire textEdited, so the change has to be marked here.
    setModifiedByUser();
}

void TfrmTBS::StartCompile(const TkxCompileEnd &end)
{
    if (!beginNamedCompile())
        return;
    refuseIfBlank(ui->txtDir->text(), ui->txtDir, QStringLiteral("ディレクトリを入力して下さい。"));

    QWidget *page = pagObject->currentWidget();
    const TkxTablespaceDefinition edited = Edited();
    QStringList sql;
    bool recreates = false;
    // The order of the cases matters. A new tablespace has nothing to drop, so it comes first; the
    // source page comes before the location test because there the editor's text counts and not
    // the fields.
    if (IsNew()) {
        sql = TablespaceNewStatements(edited);
    } else if (page == tabSource) {
        // The drop names the tablespace as it was loaded. The separator is a line of its own,
        // since the editor's text follows directly.
        sql = QStringList{TablespaceDropText(m_loaded.Name), QStringLiteral(";")}
              + fraMemo->Memo()->Lines()->ToStringList();
        recreates = true;
    } else if (IsCreateMode()) {
        sql = TablespaceRecreateStatements(m_loaded, edited);
        recreates = true;
    } else {
        sql = TablespaceAlterStatements(m_loaded, edited);
    }
    // Alters come out empty when a value was changed and then typed back. The window is reloaded
    // and the end is reported as stored, so a caller waiting for the compile can go on.
    if (sql.join(QString()).trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_ICONWARNING);
        pagObjectChange();
        end(TkxCompileResult::Stored);
        return;
    }
    TkxCompileTarget target;
    target.Name = edited.Name;
    target.ObjectType = otTablespace;
    target.Existing = !IsNew();
    // A re-creation drops the tablespace first: it is always shown before it runs.
    target.AlwaysPreview = recreates;
    // PostgreSQL refuses CREATE TABLESPACE and DROP TABLESPACE inside a transaction block, so the
    // run has to know which statements must be sent alone.
    target.RunsAlone = TablespaceRunsAlone;
    RunCompileStatements(
        *this, sql, target,
        [this] {
            // Must precede the reload, which passes IsNew to the read.
            SetIsNew(false);
            pagObjectChange();
        },
        end);
}

void TfrmTBS::actDeleteExecute()
{
    if (IsNew() || !askDelete())
        return;
    deleteObject(TablespaceDropText(m_loaded.Name), false);
}

void TfrmTBS::showContents(const TkxTablespaceWindowRead &read)
{
    ui->lstObject->BeginUpdate();
    ui->lstObject->Clear();
    ui->lstObject->EndUpdate();
    ui->lblAllUseSize->clear();
    if (!read.SuperUser)
        ui->lblAllUseSize->setText(QStringLiteral("(非表示)"));
    // With progress on, rows appear while they are added. Otherwise the list is held back until
    // the guard below releases it.
    const bool progress = AppOption.Progress;
    if (!progress)
        ui->lstObject->BeginUpdate();
    if (IKxMainWindow *main = MainWindow())
        main->SetStatusText(QStringLiteral(" [ESC]キーを押すと処理を中断"));
    qint64 total = 0;
    // A guard, so that the list is released and the status text restored after Escape or an
    // exception as well as at the normal end.
    const auto restore = qScopeGuard([this, progress] {
        if (!progress)
            ui->lstObject->EndUpdate();
        if (IKxMainWindow *main = MainWindow())
            main->SetDefMessage();
    });
    // Escape is polled every few rows: a poll runs the event loop once.
    int shown = 0;
    const TkxEscapeWatch escape(this);
    for (const TkxStoredObject &object : read.Objects) {
        // Polls before rows 0, 64, 128 and so on. After Escape the list stays partly filled, and
        // the sum below covers only the rows added so far.
        if (shown++ % 64 == 0 && IsEscKeyDown())
            break;
        // Rounded down for each object, so the sum agrees with the column: two objects of 1900
        // bytes show 1 KB each and add up to 2, although 3800 bytes would give 3.
        const qint64 kilobytes = object.Bytes / 1024;
        // The object's type code is stored as the image index; the open and delete commands read
        // it back from there.
        ui->lstObject->AddItem(object.Name,
                           {object.TypeName, object.Schema, object.Owner, TablespaceKBText(kilobytes)}, object.Code);
        total += kilobytes;
    }
    ui->lstObject->CustomSort();
    ui->lblSelfUseSize->setText(TablespaceKBText(total));
    if (read.SuperUser)
        showTotalSize();
}

void TfrmTBS::showTotalSize()
{
    // The server reads every file of the tablespace for it: the list does not
    // wait, the total follows. An answer to an earlier load is dropped.
    const int request = m_totalRequest;
    session().Connection()->sendAsync(TablespaceTotalSizeSQL(), {txtName->text()}, this,
                                 [this, request](const TkxAsyncResult &result) {
                                     // If a load numbered 3 asked and the page was loaded again,
                                     // m_totalRequest is higher by now and the answer is dropped.
                                     // A failed query is not reported and leaves the label as it
                                     // was.
                                     if (request != m_totalRequest || result.error || result.rows.isEmpty())
                                         return;
                                     const qint64 size = result.rows.first().value(0).toLongLong();
                                     ui->lblAllUseSize->setText(TablespaceKBText(size / 1024));
                                 });
}

void TfrmTBS::actOpenObjectExecute()
{
    kxadmin::RunOpenLoop(ui->lstObject, [this](int row) {
        connectionWindow().OpenObject(ui->lstObject->ImageIndex(row), ui->lstObject->SubItem(row, 1), ui->lstObject->Caption(row),
                                      AppOption.OpenMode);
    });
}

void TfrmTBS::actDelObjectExecute()
{
    const QList<int> rows = ui->lstObject->SelectedRows();
    if (rows.isEmpty() || CommandRunning())
        return;
    bool cascadeOffered = false;
    for (int row : rows) {
        const int code = ui->lstObject->ImageIndex(row);
        // One selected row of a stored kind is enough to offer CASCADE for the whole selection.
        cascadeOffered = cascadeOffered || ObjectKindSql(code).Stored;
    }
    bool cascade = false;
    // This tick writes straight into the application's option and so outlives the dialog, while
    // the CASCADE tick lives only for this call.
    TkxCheckList checks{{QStringLiteral("削除時のエラーを無視する"), &AppOption.DelErr}};
    if (cascadeOffered)
        checks << TkxCheckItem{QStringLiteral("CASCADE オプション"), &cascade};
    if (AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                           checks)
        != IDYES)
        return;
    const auto objectAt = [this](int row) {
        return StoredObjectOf(ui->lstObject->Caption(row), ui->lstObject->SubItem(row, 0), ui->lstObject->SubItem(row, 1),
                              ui->lstObject->SubItem(row, 2), QString());
    };
    // One DROP after another, each sent without a local wait once the one
    // before has run; Escape stops the loop between them.
    TkxConnection *connection = session().Connection();
    // The run number identifies this command and is handed back to End when the loop ends, which
    // makes the commands available again.
    const quint64 run = m_command->Begin(connection);
    UpdateActions();
    kxadmin::TDeleteLoopAsync loop;
    loop.IgnoreErrors = AppOption.DelErr;
    loop.CanDrop = [objectAt, cascade](int row) { return !StoredObjectDropStatement(objectAt(row), cascade).isEmpty(); };
    // The method has returned by the time later drops run, so the callbacks hold copies of the
    // cascade choice and of objectAt. The loop goes on only when done is called, with a null error
    // for success.
    loop.Drop = [this, connection, objectAt, cascade](int row, std::function<void(std::exception_ptr)> done) {
        connection->sendAsync(StoredObjectDropStatement(objectAt(row), cascade), {}, this,
                              [done = std::move(done)](const TkxAsyncResult &result) { done(result.error); });
    };
    loop.Stopped = [this] { return m_command->Cancelled(); };
    loop.Ended = [this, run](bool) {
        m_command->End(run);
        UpdateActions();
    };
    kxadmin::RunDeleteLoopAsync(ui->lstObject, std::move(loop));
}

bool TfrmTBS::CommandRunning() const
{
    return m_command && m_command->Running();
}

// The command counts as running from this call on, not from the sending, so the returned callback
// must be given to a request at once; its answer is what ends the command.
std::function<void(const TkxAsyncResult &)> TfrmTBS::beginCommand(std::function<void(const TkxAsyncResult &)> then)
{
    const quint64 run = m_command->Begin(session().Connection());
    UpdateActions();
    return [this, run, then = std::move(then)](const TkxAsyncResult &result) {
        // Read before End closes the run. A cancelled command that failed stays silent, as the
        // user asked for it; one that finished in spite of the cancel is still handled as a
        // success.
        const bool cancelled = m_command->Cancelled();
        // Ends the run before the follow-up, which may begin another command: the list of
        // tablespaces leads to moveObjects, and that starts the move with beginCommand again.
        m_command->End(run);
        UpdateActions();
        if (cancelled && result.error)
            return;
        RunShowingErrors([&] {
            // An error becomes an exception here, so it is shown to the user and the follow-up is
            // skipped.
            result.rethrow();
            then(result);
        });
    };
}

void TfrmTBS::actMoveTBSExecute()
{
    if (session().DBVer() < 90400 || CommandRunning())
        return;
    // The tablespaces for the dialog, read without a local wait.
    session().Connection()->sendAsync(QStringLiteral("SELECT spcname FROM pg_tablespace ORDER BY 1"), {}, this,
                                 beginCommand([this](const TkxAsyncResult &result) {
                                     QStringList spaces;
                                     for (const QVariantList &row : result.rows)
                                         spaces << row.value(0).toString();
                                     moveObjects(spaces);
                                 }));
}

void TfrmTBS::moveObjects(const QStringList &spaces)
{
    TkxTablespaceMove move;
    if (!TfrmMoveTBS::ShowMoveDialog(this, spaces, move))
        return;
    // A confirmed dialog without a target or without a kind of object to move ends quietly, before
    // any statement is built.
    if (move.Target.isEmpty() || !(move.Tables || move.Indexes || move.MViews))
        return;
    if (move.Target == txtName->text()) {
        AppMessageBox(QStringLiteral("移動元と移動先が同じです。\n別のテーブルスペースを選択してください。"), MB_ICONWARNING);
        return;
    }
    // All kinds move together or not at all; Escape cancels them.
    SendInOneTransaction(*session().Connection(), this, TablespaceMoveStatements(txtName->text(), move),
                         beginCommand([this](const TkxAsyncResult &) {
                             AppMessageBox(QStringLiteral("オブジェクトを移動しました。"), MB_ICONINFORMATION);
                             // The moved objects no longer belong to this tablespace, so the
                             // current page is read again.
                             pagObjectChange();
                         }));
}

// Takes Enter and Delete from the object list, except while a caption is being edited, where the
// keys belong to the editor. Errors are shown inside the filter because an exception must not pass
// through Qt's event delivery.
bool TfrmTBS::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lstObject && event->type() == QEvent::KeyPress && !ui->lstObject->IsEditingCaption()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunShowingErrors([this] { actOpenObjectExecute(); });
            return true;
        }
        if (key == Qt::Key_Delete) {
            RunShowingErrors([this] { actDelObjectExecute(); });
            return true;
        }
    }
    return TkxDefinitionForm::eventFilter(watched, event);
}

void RegisterTablespaceWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Tablespace, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmTBS(owner, args.ObjectName, TOpenMode(args.OpenMode));
    });
    // Builds the script without a window, from its own read by name alone, since a tablespace has
    // no schema. A failed read throws, so no script of an empty definition is returned.
    RegisterScriptBuilder(otTablespace, [](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
        TkxTablespaceDefinition def;
        if (!ReadTablespace(owner.Session(), request.ObjectName, def))
            throw EScriptNotBuilt(QStringLiteral("定義情報を読み込めませんでした。"));
        return TablespaceScript(def);
    });
}

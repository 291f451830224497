/*
 * Shows users, roles and schemas in one list widget that moves to whichever tab is active. The
 * active tab is the shared state: Page and PageCode derive from it the query, the columns, the
 * icons and the object type that the actions use. A tab change moves the list and calls Reload,
 * which rebuilds the columns, runs the query and passes the rows to fill, where the load ends. The
 * actions then work from the captions of the selected rows. Renames and drops run asynchronously,
 * so their callbacks carry copies of what they need.
 */
#include "admin/fuserlist.h"
#include "ui_fuserlist.h"

#include "admin/adminloops.h"
#include "browser/kxmainwindow.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"

#include <QKeyEvent>
#include <QTimer>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>

using namespace kxadmin;

namespace fuserlist {

// The list's texts of a catalog value: booleans as "True" or "False".
QString cell(const QVariant &v)
{
    // Decided by the stored type, not by whether the value converts to a boolean: a number 1 stays
    // the text that CellText makes of it and doesn't become True.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return CellText(v);
}

} // namespace fuserlist

const TAdminKind &TfrmUserList::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("ユーザー情報"), QStringLiteral("USERLIST"), 3, false};
    return kind;
}

TfrmUserList::TfrmUserList(IKxConnectionWindow *owner)
    : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmUserList>())
{
    ui->setupUi(this);
    ui->actNew->setIcon(KxImage(3));
    ui->actOpen->setIcon(KxImage(17));
    ui->actScript->setIcon(KxImage(18));
    ui->actDelete->setIcon(KxImage(41));
    ui->actExport->setIcon(KxImage(7));
    BindRefreshAndExit(ui->actRefresh, ui->actExit);
    // The tab order is fixed: 0 users, 1 roles, 2 schemas. Page translates the index back, so
    // moving a tab means changing both places.
    ui->pagUsrList->setTabIcon(0, KxImage(kximg::CurrentUser));
    ui->pagUsrList->setTabIcon(1, KxImage(kximg::Role));
    ui->pagUsrList->setTabIcon(2, KxImage(kximg::Schema));

    ui->lstObject->setMultiSelect(true);
    ui->lstObject->setRowSelect(true);
    ui->lstObject->setSmallImages(TkxImageList::Main());
    ui->lstObject->OnEdited = [this](TkxListView *, int row, QString &S) { lstObjectEdited(row, S); };
    ui->lstObject->installEventFilter(this);
    connect(ui->lstObject, &QAbstractItemView::doubleClicked, this, [this] { RunShowingErrors([this] { actOpenExecute(); }); });
    connect(ui->lstObject->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });

    auto *menu = new QMenu(QStringLiteral("ユーザー情報(&O)"), this);
    menu->addActions({ui->actNew, ui->actOpen, ui->actScript, ui->actDelete});
    menu->addSeparator();
    menu->addAction(ui->actExport);
    SetWindowMenu(this, menu);
    ui->lstObject->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->lstObject, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &at) { menu->popup(ui->lstObject->viewport()->mapToGlobal(at)); });

    connect(ui->actNew, &QAction::triggered, this, [this] { RunShowingErrors([this] { actNewExecute(); }); });
    connect(ui->actOpen, &QAction::triggered, this, [this] { RunShowingErrors([this] { actOpenExecute(); }); });
    connect(ui->actScript, &QAction::triggered, this, [this] { RunShowingErrors([this] { actScriptExecute(); }); });
    connect(ui->actDelete, &QAction::triggered, this, [this] { RunShowingErrors([this] { actDeleteExecute(); }); });
    connect(ui->actExport, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExportExecute(); }); });
    connect(ui->pagUsrList, &QTabWidget::currentChanged, this, [this] { pagUsrListChange(); });
    connect(this, &TkxAdminForm::Loaded, this, [this] { UpdateActions(); });
    UpdateActions();
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmUserList::~TfrmUserList() = default;

TUserListPage TfrmUserList::Page() const
{
    // An index other than 1 or 2 counts as users, including the -1 that QTabWidget gives when it
    // has no current tab.
    switch (ui->pagUsrList->currentIndex()) {
    case 1: return TUserListPage::Roles;
    case 2: return TUserListPage::Schemas;
    default: return TUserListPage::Users;
    }
}

// The code serves twice: as the object type for opening and creating, and as an image index for
// the New action and for role and schema rows. A new page needs a code that fits both uses.
int TfrmUserList::PageCode() const
{
    switch (Page()) {
    case TUserListPage::Roles: return otRole;
    case TUserListPage::Schemas: return otSchema;
    case TUserListPage::Users: break;
    }
    return otUser2;
}

void TfrmUserList::UpdateActions()
{
    const bool selected = ui->lstObject->SelCount() > 0;
    ui->actNew->setIcon(KxImage(PageCode()));
    ui->actOpen->setEnabled(selected);
    ui->actScript->setEnabled(selected);
    ui->actDelete->setEnabled(selected);
    ui->actExport->setEnabled(selected && Page() == TUserListPage::Schemas);
}

// Adding the list to the page's layout also makes it a child of that page, so the one widget keeps
// its connections and event filter across tabs. Each page must have a layout of its own. The
// Reload is needed because columns and rows still belong to the page just left.
void TfrmUserList::pagUsrListChange()
{
    // One list, shown on the active page.
    ui->pagUsrList->currentWidget()->layout()->addWidget(ui->lstObject);
    Reload();
}

// The columns must match, in number and order, what UserListSql returns for the same page, version
// and server kind, as fill places values by position alone. Roles have 7 columns and users 8, with
// the password expiry; version 90100 or later adds 1 and an Advanced Server 3 more. Users on such
// a server at 90100 thus get 8 + 1 + 3 = 12, roles 11, and schemas 2 on every server.
void TfrmUserList::buildColumns()
{
    const int v = Session()->DBVer();
    const bool edb = Session()->IsAdvancedServer();
    ui->lstObject->ClearColumns();
    if (Page() == TUserListPage::Schemas) {
        ui->lstObject->AddColumn(QStringLiteral("スキーマ名"), 200);
        ui->lstObject->AddColumn(QStringLiteral("所有者"), 160);
        return;
    }
    const bool users = Page() == TUserListPage::Users;
    ui->lstObject->AddColumn(users ? QStringLiteral("ユーザー名") : QStringLiteral("ロール名"), 160);
    ui->lstObject->AddColumn(users ? QStringLiteral("ユーザーID") : QStringLiteral("ロールID"), users ? 90 : 80);
    ui->lstObject->AddColumn(QStringLiteral("スーパーユーザ"), 120);
    ui->lstObject->AddColumn(QStringLiteral("DB作成権限"), users ? 90 : 100);
    ui->lstObject->AddColumn(QStringLiteral("ロール作成"), 100);
    ui->lstObject->AddColumn(QStringLiteral("権限継承"), 80);
    ui->lstObject->AddColumn(QStringLiteral("システムカタログ更新"), 160);
    if (users)
        ui->lstObject->AddColumn(QStringLiteral("パスワードの有効期限"), 160);
    if (v >= 90100)
        ui->lstObject->AddColumn(QStringLiteral("ストリーミングレプリケーション"), 230);
    if (edb) {
        ui->lstObject->AddColumn(QStringLiteral("DBリンク作成"), 100);
        ui->lstObject->AddColumn(QStringLiteral("パブリックDBリンク作成"), 100);
        ui->lstObject->AddColumn(QStringLiteral("パブリックDBリンク削除"), 100);
    }
}

void TfrmUserList::Reload()
{
    if (!BeginLoad())
        return;
    UpdateCaption();
    ui->lstObject->Clear();
    buildColumns();
    const TUserListPage page = Page();
    Query(UserListSql(page, Session()->DBVer(), Session()->IsAdvancedServer()), {}, [this, page](const TkxAsyncResult &rows) {
        // Roles and schemas have no entry of the connection's own to mark, so they are filled at
        // once, without the second query.
        if (page != TUserListPage::Users)
            return fill(rows, QString());
        // The own user by current_user: a logon without a user name finds itself too.
        Query(QStringLiteral("SELECT current_user"), {}, [this, rows](const TkxAsyncResult &me) {
            fill(rows, me.rows.isEmpty() ? QString() : CellText(me.rows.first().value(0)));
        });
    });
}

void TfrmUserList::fill(const TkxAsyncResult &rows, const QString &currentUser)
{
    const int code = PageCode();
    QStringList names;
    // The names are gathered before a row is added, because OwnUserName picks the own user from
    // the whole list.
    for (const QVariantList &row : rows.rows)
        names << CellText(row.value(0));
    const QString own = Page() == TUserListPage::Users ? OwnUserName(names, currentUser) : QString();
    ui->lstObject->BeginUpdate();
    for (const QVariantList &row : rows.rows) {
        QStringList sub;
        for (int c = 1; c < row.size(); ++c)
            sub << fuserlist::cell(row.at(c));
        const QString name = CellText(row.value(0));
        // On the users page the own user gets a different image; an empty own name marks nobody.
        // On the other pages the image is the page's code. actScriptExecute reads this image index
        // back as the row's object type, so changing an image here also changes what is scripted.
        const int image = code == otUser2 ? (!own.isEmpty() && name == own ? kximg::CurrentUser : kximg::User) : code;
        ui->lstObject->AddItem(name, sub, image);
    }
    ui->lstObject->CustomSort();
    ui->lstObject->EndUpdate();
    // Ends the load that Reload began. Both ways through Reload come here, with or without the
    // second query.
    EndLoad();
}

QStringList TfrmUserList::selectedCaptions() const
{
    QStringList captions;
    for (int row : ui->lstObject->SelectedRows())
        captions << ui->lstObject->Caption(row);
    return captions;
}

void TfrmUserList::actNewExecute()
{
    TObjectWindowArgs args;
    args.ObjectType = PageCode();
    args.OpenMode = omDefine;
    OpenObjectWindow(ConnectionWindow(), args);
}

void TfrmUserList::actOpenExecute()
{
    const int code = PageCode();
    RunOpenLoop(ui->lstObject, [this, code](int row) {
        TObjectWindowArgs args;
        args.ObjectType = code;
        args.ObjectName = ui->lstObject->Caption(row);
        args.OpenMode = AppOption.OpenMode;
        OpenObjectWindow(ConnectionWindow(), args);
    });
}

void TfrmUserList::actScriptExecute()
{
    IKxConnectionWindow *owner = ConnectionWindow();
    if (!owner || ui->lstObject->SelCount() == 0 || ListLoopRunning(ui->lstObject))
        return;
    TScriptLoop loop;
    if (!AskScriptLoop(owner, loop))
        return;
    // A schema's privileges are part of its own script.
    loop.Grant = loop.Grant && Page() != TUserListPage::Schemas;
    // The items are made while the loop runs: the connection window may be gone.
    loop.Item = [this, owner, alive = QPointer<QWidget>(owner->Widget())](int row) {
        if (!alive)
            throw EAbort();
        const int code = ui->lstObject->ImageIndex(row);
        const QString name = ui->lstObject->Caption(row);
        return TScriptItem{name, GetObjectTypeName(code), ObjectScriptReader(owner, code, name),
                           GrantReader(owner, name, QString(), 2)};
    };
    RunScriptLoop(ui->lstObject, Session()->Connection(), loop);
}

void TfrmUserList::actDeleteExecute()
{
    if (ui->lstObject->SelCount() == 0 || ListLoopRunning(ui->lstObject))
        return;
    bool cascade = false;
    TkxCheckList checks{{QStringLiteral("削除時のエラーを無視する"), &AppOption.DelErr}};
    const TUserListPage page = Page();
    if (page == TUserListPage::Schemas)
        checks.append({QStringLiteral("CASCADE オプション"), &cascade});
    if (AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, checks)
        != IDYES)
        return;
    TDeleteStatements loop;
    // Must follow the message box: the box was given the address of AppOption.DelErr, so the
    // user's choice is in the option by now, and it stays there for later deletions too.
    loop.IgnoreErrors = AppOption.DelErr;
    // page and cascade are captured by value, since the loop may ask for statements after this
    // method has returned. cascade stays false for users and roles, whose box doesn't offer it.
    loop.Statement = [this, page, cascade](int row) { return DropStatement(page, ui->lstObject->Caption(row), cascade); };
    RunDeleteLoopAsync(ui->lstObject, Session()->Connection(), loop, [this](bool) {
        // The connection window is asked for again when the loop has ended, as there may be none
        // by then. The loop's result isn't looked at.
        if (IKxConnectionWindow *owner = ConnectionWindow())
            owner->ShowTree();
    });
}

void TfrmUserList::actExportExecute()
{
    // Repeats the condition of UpdateActions, because this public method can also be called
    // without the action.
    if (Page() != TUserListPage::Schemas || ui->lstObject->SelCount() == 0)
        return;
    TToolWindowArgs args;
    args.Mode = 1;
    args.SchemaText = SchemaBackupList(selectedCaptions());
    OpenToolWindow(ConnectionWindow(), TToolWindow::Export, args);
}

void TfrmUserList::renameSelected()
{
    const int row = ui->lstObject->Selected();
    if (row < 0 || ui->lstObject->IsEditingCaption())
        return;
    ui->lstObject->EditCaption(row);
}

void TfrmUserList::lstObjectEdited(int row, QString &S)
{
    const QString old = ui->lstObject->Caption(row);
    const bool keepCase = AppOption.UseLowerName;
    const QString sql = RenameStatement(Page(), old, S, keepCase);
    if (sql.isEmpty()) {
        S = old;
        return;
    }
    // Must come before S is put back, since S holds both the typed name and the text the item will
    // show. With app renamed to app2, the row keeps showing app until the command has succeeded.
    const QString renamed = ApplyNameCase(S, keepCase);
    S = old;
    // The statement runs once the editor has closed; the caption changes
    // only when it succeeded.
    QTimer::singleShot(0, this, ShowingErrors([this, sql, old, renamed] {
        Command(sql, {}, [this, old, renamed](const TkxAsyncResult &r) {
            // Raises the error of a failed command, so the captions below are left alone. After
            // success the row is found by its old name, as a Reload may have moved it.
            r.rethrow();
            for (int row = 0; row < ui->lstObject->ItemCount(); ++row)
                if (ui->lstObject->Caption(row) == old)
                    ui->lstObject->setCaption(row, renamed);
        });
    }));
}

bool TfrmUserList::eventFilter(QObject *watched, QEvent *event)
{
    // While the caption editor is open, the keys pass on to the base class, so that Enter or
    // Delete there doesn't open or drop an item.
    if (watched == ui->lstObject && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && !ui->lstObject->IsEditingCaption()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Delete || key == Qt::Key_F2) {
            event->accept();
            // Qt sends ShortcutOverride before it looks for a matching shortcut; accepting it
            // makes the key arrive as an ordinary KeyPress instead. The work is therefore left to
            // that second event. Without this return one Delete would ask its question at both
            // events.
            if (event->type() == QEvent::ShortcutOverride)
                return true;
            if (key == Qt::Key_Delete)
                RunShowingErrors([this] { actDeleteExecute(); });
            else if (key == Qt::Key_F2)
                renameSelected();
            else
                RunShowingErrors([this] { actOpenExecute(); });
            return true;
        }
    }
    return TkxAdminForm::eventFilter(watched, event);
}

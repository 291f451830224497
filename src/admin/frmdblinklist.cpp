/*
 * Lists the database links of one kind per page and runs commands on the selected rows. A single
 * list widget moves between the two pages, and every page change sends a new query through Reload,
 * whose answer refills the rows. The rows themselves are the data store: name, owner and public
 * flag are read back from their text when a link is opened, scripted or dropped. The caption is
 * column 0, so a column's sub-item index is its Column value less one. Opening, scripting and
 * deleting go through shared loops over the selection.
 */
#include "admin/frmdblinklist.h"
#include "ui_frmdblinklist.h"

#include "admin/adminloops.h"
#include "admin/frmdblink.h"
#include "browser/kxmainwindow.h"
#include "browser/objectscript.h"
#include "controls/kxlistview.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>

using namespace kxadmin;

namespace {

// Reload writes this text and rowPublic compares with it. Sharing the constant keeps the two in
// step.
const QString PublicTrue = QStringLiteral("True");

} // namespace

const TAdminKind &TfrmDBLinkList::AdminKind()
{
    // Built on the first call and kept, so the returned reference stays valid for the base class
    // and for Open.
    static const TAdminKind kind{QStringLiteral("データベースリンク情報"), QStringLiteral("DBLINKLIST"),
                                 otDatabaseLink, true};
    return kind;
}

TfrmDBLinkList *TfrmDBLinkList::Open(IKxConnectionWindow *owner)
{
    // The menus offer the list on the variant only; an opener called for
    // another server sends nothing.
    if (!Lists(AdminKind(), owner)) {
        AppMessageBox(QStringLiteral("接続中のサーバではデータベースリンクを使用できません。"), MB_OK | MB_ICONWARNING);
        Abort();
    }
    return OpenAdminWindow<TfrmDBLinkList>(owner);
}

TfrmDBLinkList::TfrmDBLinkList(IKxConnectionWindow *owner)
    : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmDBLinkList>())
{
    ui->setupUi(this);
    ui->actNew->setIcon(KxImage(otDatabaseLink));
    ui->actOpen->setIcon(KxImage(17));
    ui->actScript->setIcon(KxImage(18));
    ui->actDelete->setIcon(KxImage(41));
    BindRefreshAndExit(ui->actRefresh, ui->actExit);
    ui->pagDBLinkList->setTabIcon(0, KxImage(otDatabaseLink));
    ui->pagDBLinkList->setTabIcon(1, KxImage(otDatabaseLink));

    ui->lstObject->setReadOnly(true);
    ui->lstObject->setRowSelect(true);
    ui->lstObject->setMultiSelect(true);
    // Lets fitLastColumn shrink the last column down to one pixel; the header's default minimum
    // would stop it earlier.
    ui->lstObject->header()->setMinimumSectionSize(1);
    // The filter brings resizing, Enter and Delete on the list to eventFilter.
    ui->lstObject->installEventFilter(this);
    rebuildColumns();

    mnuObject = new QMenu(QStringLiteral("データベースリンク情報(&L)"), this);
    mnuObject->addActions({ui->actNew, ui->actOpen, ui->actScript, ui->actDelete});
    SetWindowMenu(this, mnuObject);
    ui->lstObject->setContextMenuPolicy(Qt::ActionsContextMenu);
    // ActionsContextMenu builds the context menu from the widget's own actions, so the four are
    // added here as well as to the window's menu.
    ui->lstObject->addActions({ui->actNew, ui->actOpen, ui->actScript, ui->actDelete});

    connect(ui->actNew, &QAction::triggered, this, ShowingErrors([this] { actNewExecute(); }));
    connect(ui->actOpen, &QAction::triggered, this, ShowingErrors([this] { actOpenExecute(); }));
    connect(ui->actScript, &QAction::triggered, this, ShowingErrors([this] { actScriptExecute(); }));
    connect(ui->actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(ui->lstObject, &QAbstractItemView::doubleClicked, this, ShowingErrors([this] { actOpenExecute(); }));
    connect(ui->lstObject->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    connect(ui->pagDBLinkList, &QTabWidget::currentChanged, this, [this] { pagDBLinkListChange(); });
    // A load replaces the rows, so the commands are matched to the selection again once it is
    // over.
    connect(this, &TkxAdminForm::Loaded, this, [this] { updateActions(); });
    updateActions();
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmDBLinkList::~TfrmDBLinkList() = default;

TDbLinkKind TfrmDBLinkList::PageKind() const
{
    // Any page other than the libpq one counts as ptOci.
    return ui->pagDBLinkList->currentWidget() == ui->tabLibpq ? TDbLinkKind::ptLibpq : TDbLinkKind::ptOci;
}

void TfrmDBLinkList::rebuildColumns()
{
    // The order must follow the Column enum. The oid and kind number get no column here, which is
    // what keeps them hidden.
    ui->lstObject->ClearColumns();
    ui->lstObject->AddColumn(QStringLiteral("データベースリンク名"), 160);
    ui->lstObject->AddColumn(QStringLiteral("所有者"), 160);
    ui->lstObject->AddColumn(QStringLiteral("PUBLIC"), 60);
    ui->lstObject->AddColumn(QStringLiteral("接続ユーザ"), 90);
    ui->lstObject->AddColumn(QStringLiteral("接続先データベース"), 200);
    fitLastColumn();
}

void TfrmDBLinkList::fitLastColumn()
{
    // colConnect is 4, so nothing is fitted until the fifth column exists.
    if (ui->lstObject->ColumnCount() <= colConnect)
        return;
    int others = 0;
    for (int c = 0; c < colConnect; ++c)
        others += ui->lstObject->header()->sectionSize(c);
    // The connection column takes the rest of the width, less 24 pixels. With the default widths
    // the others sum to 470: a list 800 wide gives it 306, and one 480 wide would give -14, which
    // is raised to 1.
    ui->lstObject->header()->resizeSection(colConnect, std::max(1, ui->lstObject->width() - others - 24));
}

void TfrmDBLinkList::pagDBLinkListChange()
{
    // One list serves both pages: it moves onto the page shown.
    QWidget *page = ui->pagDBLinkList->currentWidget();
    // addWidget also makes the page the list's parent, which takes it off the other page. The page
    // therefore needs a layout.
    if (ui->lstObject->parentWidget() != page)
        page->layout()->addWidget(ui->lstObject);
    Reload();
}

void TfrmDBLinkList::Reload()
{
    // When BeginLoad declines, no query is sent. A load that did begin is closed by EndLoad in the
    // answer.
    if (!BeginLoad())
        return;
    Query(DbLinkListSQL(PageKind()), {}, [this](const TkxAsyncResult &r) {
        ui->lstObject->BeginUpdate();
        ui->lstObject->Clear();
        // The columns are made anew on every load, so widths the user dragged go back to the
        // defaults.
        rebuildColumns();
        for (const QVariantList &row : r.rows) {
            // owner, public flag, remote user, connection text; oid and kind hidden
            const QStringList sub{CellText(row.value(1)),
                                  row.value(2).toBool() ? PublicTrue : QStringLiteral("False"),
                                  CellText(row.value(3)), CellText(row.value(4)), CellText(row.value(5)),
                                  CellText(row.value(6))};
            // Field 0 becomes the caption and fields 1 to 6 the sub-items 0 to 5, the offset that
            // the commands reckon with.
            ui->lstObject->AddItem(CellText(row.value(0)), sub, otDatabaseLink);
        }
        // Sorting once after the last row, still inside the update, spares a sort per row.
        ui->lstObject->CustomSort();
        ui->lstObject->EndUpdate();
        EndLoad();
    });
}

bool TfrmDBLinkList::rowPublic(int row) const
{
    // colPublic is 2 and the caption is not a sub-item, so the flag is sub-item 1.
    return ui->lstObject->SubItem(row, colPublic - 1) == PublicTrue;
}

void TfrmDBLinkList::updateActions()
{
    // One selected row is enough, because the commands loop over the selection.
    const bool selected = ui->lstObject->SelCount() > 0;
    ui->actOpen->setEnabled(selected);
    ui->actScript->setEnabled(selected);
    ui->actDelete->setEnabled(selected);
}

void TfrmDBLinkList::actNewExecute()
{
    // A new link belongs to the user of the connection; the link window refuses to compile for any
    // other owner. The empty name below is what marks the link as new.
    const QString user = Session()->Connection()->Params().Values(QStringLiteral("User_Name"));
    try {
        new TfrmDBLink(ConnectionWindow(), user, QString(), PageKind(), false, omDefine);
    } catch (const EAbort &) {
        // the window has told why it did not open
    }
}

void TfrmDBLinkList::actOpenExecute()
{
    // Taken once before the loop, so a page change while rows are being opened does not alter the
    // kind for the rest.
    const TDbLinkKind kind = PageKind();
    RunOpenLoop(ui->lstObject, [this, kind](int row) {
        // The catch sits inside the loop body, so a row that aborts does not stop the remaining
        // ones.
        try {
            new TfrmDBLink(ConnectionWindow(), ui->lstObject->SubItem(row, colOwner - 1), ui->lstObject->Caption(row), kind,
                           rowPublic(row), AppOption.OpenMode);
        } catch (const EAbort &) {
            // an open window came to the front, or the link is gone and the window said so
        }
    });
}

void TfrmDBLinkList::actScriptExecute()
{
    IKxConnectionWindow *owner = ConnectionWindow();
    // A loop already running on this list works with its rows, so a second one is not started.
    if (!owner || ListLoopRunning(ui->lstObject))
        return;
    TScriptLoop loop;
    if (!AskScriptLoop(owner, loop))
        return;
    // A link has no privileges of its own: no grant text is written.
    loop.Grant = false;
    // The items are made while the loop runs: the connection window may be gone.
    loop.Item = [this, owner, alive = QPointer<QWidget>(owner->Widget())](int row) {
        // The QPointer turns null when the window is destroyed, while the plain owner pointer
        // would dangle. It is tested here and again in the script step, because the window can go
        // away between the two.
        if (!alive)
            throw EAbort();
        // Name, owner and flag are copied out of the row, so the script step no longer depends on
        // the list.
        const QString name = ui->lstObject->Caption(row);
        const QString linkOwner = ui->lstObject->SubItem(row, colOwner - 1);
        const bool isPublic = rowPublic(row);
        // A link whose definition cannot be read ends the run with the
        // reason, the link still selected and no file written for it.
        auto script = [owner, alive, name, linkOwner, isPublic] {
            if (!alive)
                throw EAbort();
            const QStringList lines = TfrmDBLink::GetScript(owner, linkOwner, name, isPublic);
            // GetScript answers with no lines when the link was not found, and that must not pass
            // for an empty script.
            if (lines.isEmpty())
                throw Exception(ScriptNotReadMessage(otDatabaseLink, name));
            return lines;
        };
        return TScriptItem{name, GetObjectTypeName(otDatabaseLink), script, {}};
    };
    RunScriptLoop(ui->lstObject, Session()->Connection(), loop);
}

void TfrmDBLinkList::actDeleteExecute()
{
    if (ui->lstObject->SelCount() == 0 || ListLoopRunning(ui->lstObject))
        return;
    bool ignoreErrors = AppOption.DelErr;
    // The second button, No, is the default, so a stray Enter does not delete.
    const int answer = AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"),
                                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                                          {{QStringLiteral("削除時のエラーを無視する"), &ignoreErrors}});
    // The checkbox choice is remembered even when the answer is No.
    AppOption.DelErr = ignoreErrors;
    if (answer != IDYES)
        return;
    TDeleteStatements loop;
    loop.IgnoreErrors = ignoreErrors;
    // The flag goes along with the name, as a public and a private link may share one name.
    loop.Statement = [this](int row) { return DbLinkDropText(ui->lstObject->Caption(row), rowPublic(row)); };
    RunDeleteLoopAsync(ui->lstObject, Session()->Connection(), loop, [this](bool ended) {
        updateActions();
        // The deletion runs on asynchronously, so the connection window is asked for anew and
        // tested before its tree is shown.
        if (ended && ConnectionWindow())
            ConnectionWindow()->ShowTree();
    });
}

bool TfrmDBLinkList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lstObject) {
        if (event->type() == QEvent::Resize) {
            // Falls through to the base filter afterwards, so the list still receives its resize.
            fitLastColumn();
        } else if (event->type() == QEvent::ShortcutOverride
                   && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            // Delete belongs to the list, before any command of the main window.
            event->accept();
            // Accepting the override makes Qt deliver Delete as an ordinary key press, which the
            // branch below turns into the command.
            return true;
        } else if (event->type() == QEvent::KeyPress && !ui->lstObject->IsEditingCaption()) {
            // While a caption is being edited this branch is skipped, so Enter and Delete reach
            // the editor.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Errors are shown here because an exception must not escape through Qt's event
                // delivery.
                RunShowingErrors([this] { actOpenExecute(); });
                return true;
            }
            if (key == Qt::Key_Delete) {
                RunShowingErrors([this] { actDeleteExecute(); });
                return true;
            }
        }
    }
    return TkxAdminForm::eventFilter(watched, event);
}

/*
 * Lists who holds which privileges on the objects picked in a connection window and turns edited
 * check boxes or selected rows into GRANT and REVOKE statements. FormActivate copies the selection
 * into m_objects, LoadGrants reads m_acls in the background, and showGrants then fills the lower
 * list and the check list. The two lists run in parallel: m_acls[k] belongs to m_objects[k], and
 * between a new selection and its answer they may not match, so clicks, Execute and revoke do
 * nothing while Loading(). StartCompile and popRevokeClick both end in runStatements, which sends
 * one transaction and reads the privileges again unless it failed.
 */
#include "objects/frmgrant.h"
#include "ui_frmgrant.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "browser/toolwindowopener.h"
#include "controls/kxchecklistbox.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "core/messagethenclose.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/uihelpers.h"
#include "frames/framesupport.h"
#include "objects/onetransaction.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QScopeGuard>
#include <QToolBar>

namespace {

// Images of the login rows. lstUserDblClick reads a row's image back to tell a role from a user,
// so neither value may equal otRole.
constexpr int imageUser = 2;
constexpr int imageCurrentUser = 3;

// The switch has no default, so a compiler can warn when a mark is added; a value without a case
// shows as unchecked.
TCheckBoxState stateOf(TGrantMark mark)
{
    switch (mark) {
    case TGrantMark::Checked:
        return cbChecked;
    case TGrantMark::Grayed:
        return cbGrayed;
    case TGrantMark::Unchecked:
        break;
    }
    return cbUnchecked;
}

// The inverse of stateOf: a box nobody touched comes back as the mark it was loaded with, so
// loaded and edited marks can be compared.
TGrantMark markOf(TCheckBoxState state)
{
    switch (state) {
    case cbChecked:
        return TGrantMark::Checked;
    case cbGrayed:
        return TGrantMark::Grayed;
    case cbUnchecked:
        break;
    }
    return TGrantMark::Unchecked;
}

// isAncestorOf is false for the window itself, hence the separate comparison, and also for a child
// that is a window of its own, so a dialog parented here counts as outside. A null widget, meaning
// no focus, is inside nothing.
bool inside(const QWidget *widget, const QWidget *window)
{
    return widget && (widget == window || window->isAncestorOf(widget));
}

} // namespace

// This text is also the key by which the constructor finds a window already open for the same
// connection, so two identities must not give the same caption.
QString TfrmGrant::CaptionFor(IKxConnectionWindow *owner)
{
    return QStringLiteral("権限付与 - ") + owner->IdentityText();
}

TfrmGrant::TfrmGrant(IKxConnectionWindow *AOwner) : TkxForm(ConnectionWidget(AOwner)), ui(std::make_unique<Ui::TfrmGrant>())
{
    // Stands before any widget is built: Abort() leaves the constructor by exception, so no second
    // window comes into being.
    if (FindWindow<TfrmGrant>(CaptionFor(AOwner), true))
        Abort();
    ui->setupUi(this);
    SetOwnerForm(AOwner);
    SetWindowSizeKind(QStringLiteral("GRANT"));
    setProperty("HelpContext", HelpContext);
    setWindowTitle(CaptionFor(AOwner));
    ui->actExec->setIcon(KxImage(28));
    ui->actExit->setIcon(KxImage(42));
    setWindowIcon(KxImage(91));
    if (ConnectionManager) {
        QPalette palette = ui->pnlPersonalColor->palette();
        const QColor colour = ColorToQColor(ConnectionManager->GetBackgroundColor(AOwner->SessionID()));
        if (colour.isValid())
            palette.setColor(QPalette::Window, colour);
        ui->pnlPersonalColor->setPalette(palette);
    }
    kxframes::WidenCommandButtons(ui->tolCmd);
    auto *mnuTool = new QMenu(QStringLiteral("権限付与(&O)"), this);
    mnuTool->addAction(ui->actExec);
    SetWindowMenu(this, mnuTool);

    ui->lstUser->setViewStyle(vsReport);
    ui->lstUser->setRowSelect(true);
    ui->lstUser->setReadOnly(true);
    ui->lstUser->setSmallImages(TkxImageList::Main());
    ui->lstUser->AddColumn(QStringLiteral("名前"), 200);
    ui->lstUser->AddColumn(QStringLiteral("タイプ"), 60);
    for (const TGrantPrivilege &privilege : GrantWindowPrivileges())
        ui->chkGrant->addItem(privilege.Item);
    ui->lstGrant->setViewStyle(vsReport);
    ui->lstGrant->setMultiSelect(true);
    ui->lstGrant->setRowSelect(true);
    ui->lstGrant->setReadOnly(true);
    ui->lstGrant->setSortID(1);
    // The order must match the AddItem call in showGrants: the grantee is the caption and the
    // privilege is sub-item 0, which popRevokeClick reads back. The first element is spelled
    // std::pair because the bare braces after it take their type from it.
    for (const auto &[caption, width] : {std::pair{"権限付与先", 140}, {"権限名", 120}, {"GRANT", 124},
                                         {"オブジェクト名", 200}, {"引数", 200}})
        ui->lstGrant->AddColumn(QString::fromUtf8(caption), width);
    auto *popObj = new QMenu(this);
    popObj->addAction(ui->popRevoke);

    connect(ui->actExec, &QAction::triggered, this, ShowingErrors([this] { Compile(); }));
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(ui->popRevoke, &QAction::triggered, this, ShowingErrors([this] { popRevokeClick(); }));
    connect(ui->lstGrant, &QWidget::customContextMenuRequested, this,
            [this, popObj](const QPoint &pos) { popObj->popup(ui->lstGrant->viewport()->mapToGlobal(pos)); });
    connect(ui->lstUser, &QAbstractItemView::clicked, this, ShowingErrors([this] { lstUserClick(); }));
    connect(ui->lstUser, &QAbstractItemView::doubleClicked, this, ShowingErrors([this] { lstUserDblClick(); }));
    connect(ui->lstUser->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { lstUserChange(); });
    ui->chkGrant->OnClickCheckL = [this](TkxCheckListBox *) { SetModified(true); };
    ui->chkGrant->OnClickCheckR = [this](TkxCheckListBox *) { SetModified(true); };
    ui->lstGrant->installEventFilter(this);
    // The selection is read again when the user comes back from another
    // window; the window's own questions and messages returning the focus
    // leave the marks being asked about alone.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // The window's own frame takes the focus for a moment when it is
        // clicked: no coming back either.
        if (!inside(now, this) || !old || inside(old, this) || old->isAncestorOf(this) || old->window()->isModal())
            return;
        RunShowingErrors([this] { FormActivate(); });
    });

    // Reads and sent statements have separate states, so Loading() and Running() can be asked
    // apart. Both must exist before ShowWindow and FormActivate below, since a focus change or the
    // first read calls m_load->Begin.
    m_load = new TkxLoadState(this);
    m_run = new TkxLoadState(this);
    CreateTaskButton();
    // Keeps everything after the first separator: "権限付与 - A - B" gives "A - B".
    SetTaskCaption(TkxForm::windowTitle().section(QStringLiteral(" - "), 1));
    SetTaskIcon(91);
    ShowWindow();
    FormActivate();
}

// Defined here because the header only declares Ui::TfrmGrant, and unique_ptr needs the complete
// type to delete it.
TfrmGrant::~TfrmGrant() = default;

int TfrmGrant::serverVersion() const
{
    return ConnectionWindow()->Session().DBVer();
}

// Rebuilds the list from empty, which drops the selected row. Setting m_granteesRead makes later
// reads leave the grantees out, so the selection survives each reload.
void TfrmGrant::LoadGrantees(const TGrantWindowRead &read)
{
    TkxSession &session = ConnectionWindow()->Session();
    const QString current = session.Connection() ? session.Connection()->CurrentUser() : QString();
    ui->lstUser->BeginUpdate();
    ui->lstUser->Clear();
    for (const QString &user : read.Users)
        ui->lstUser->AddItem(user, {QStringLiteral("USER")}, user == current ? imageCurrentUser : imageUser);
    for (const QString &role : read.Roles)
        ui->lstUser->AddItem(role, {QStringLiteral("ROLE")}, otRole);
    ui->lstUser->EndUpdate();
    m_granteesRead = true;
}

// The order matters: LoadGrants copies m_objects into its read, so the selection has to be taken
// first.
void TfrmGrant::FormActivate()
{
    LoadSelectedObjects();
    LoadGrants();
}

// m_objects changes at once, while m_acls keeps the previous answer until the read that follows
// has ended.
void TfrmGrant::LoadSelectedObjects()
{
    m_objects.clear();
    IKxConnectionWindow *owner = ConnectionWindow();
    if (!owner)
        return;
    for (const TObjectItem &item : owner->SelectedObjectItems())
        m_objects << TGrantObject::FromItem(item);
}

// The read works on copies of the object list and the grantee flag, but on the session by
// reference, so the session must outlive it. Each answer carries its load number; one that is no
// longer current is dropped without touching the window.
void TfrmGrant::LoadGrants()
{
    TkxSession &session = ConnectionWindow()->Session();
    const QList<TGrantObject> objects = m_objects;
    const bool grantees = !m_granteesRead;
    const quint64 load = m_load->Begin(session.Connection());
    LoadCatalogAsync<TGrantWindowRead>(
        session.Connection(), this, [&session, objects, grantees] { return ReadGrantWindow(session, objects, grantees); },
        [this, load](TGrantWindowRead &read) {
            if (!m_load->Current(load))
                return;
            // Must come before showGrants, whose closing lstUserClick returns early while
            // Loading() is still true and would leave the marks empty.
            m_load->End(load);
            m_firstRead = false;
            RunShowingErrors([&] {
                if (read.Grantees)
                    LoadGrantees(read);
                m_acls = read.Acls;
                showGrants();
            });
        },
        [this, load](std::exception_ptr error) {
            if (!m_load->Current(load))
                return;
            // Asked before End closes the load. A cancelled read returns without clearing
            // m_firstRead, so if the first read is stopped the window stays, and a failure of the
            // next one still closes it.
            const bool cancelled = m_load->Cancelled();
            m_load->End(load);
            if (cancelled)
                return;
            // exchange hands back the old value: true on the first failure with nothing read so
            // far, which goes on to close the window; false after that, which only shows the
            // error.
            if (!std::exchange(m_firstRead, false)) {
                RunShowingErrors([&] { std::rethrow_exception(error); });
                return;
            }
            // The privileges cannot be read: said, and the window goes.
            QString text;
            // EAbort leaves the text empty, and the window then closes without a message; other
            // standard exceptions give their text to be shown first.
            try {
                std::rethrow_exception(error);
            } catch (const EAbort &) {
            } catch (const std::exception &e) {
                text = QString::fromUtf8(e.what());
            }
            if (text.isEmpty())
                FrameWidget()->close();
            else
                AppMessageThenClose(FrameWidget(), text, MB_ICONEXCLAMATION);
        });
}

bool TfrmGrant::Loading() const
{
    return m_load->Running();
}

// Each row stores k, the index of its object, as item data. Sorting moves the rows afterwards, so
// popRevokeClick relies on that number and not on the row's position.
void TfrmGrant::showGrants()
{
    const int version = serverVersion();
    ui->lstGrant->BeginUpdate();
    ui->lstGrant->Clear();
    const auto &privileges = GrantWindowPrivileges();
    TkxAclCache cache;
    for (int k = 0; k < m_objects.size(); ++k) {
        const TGrantObject &object = m_objects[k];
        const QString text = QuoteRawName(object.Schema) + QLatin1Char('.') + QuoteRawName(object.Name);
        for (const TGrantRow &row : GrantRowsOf(object, m_acls[k], version, &cache)) {
            const bool execute = privileges[row.Privilege].Keyword == QLatin1String("EXECUTE");
            ui->lstGrant->AddItem(row.Grantee,
                              {privileges[row.Privilege].Keyword,
                               row.Option ? QStringLiteral("YES") : QStringLiteral("NO"), text,
                               execute ? m_acls[k].Arguments : QString()},
                              -1, k);
        }
    }
    ui->lstGrant->CustomSort();
    ui->lstGrant->EndUpdate();
    m_enabled = GrantEnabled(m_objects, version);
    for (int i = 0; i < GrantPrivilegeCount; ++i) {
        // Bit i of m_enabled belongs to privilege i: a mask of 5 (binary 101) enables items 0 and
        // 2 and disables the rest.
        const bool on = m_enabled & (1u << i);
        // Cleared for every item because lstUserClick sets no marks when no grantee is selected;
        // old marks would otherwise stay on show.
        ui->chkGrant->setStateL(i, cbUnchecked);
        ui->chkGrant->setStateR(i, cbUnchecked);
        ui->chkGrant->setItemEnabledL(i, on);
        ui->chkGrant->setItemEnabledR(i, on);
    }
    // PUBLIC cannot hold a grant option, also after a reload.
    lstUserChange();
    lstUserClick();
}

// An empty string means that no row is selected; callers test for it.
QString TfrmGrant::selectedGrantee() const
{
    const int row = ui->lstUser->Selected();
    return row >= 0 ? ui->lstUser->Caption(row) : QString();
}

void TfrmGrant::lstUserClick()
{
    // While a read runs the objects may be ahead of their privileges; its
    // answer shows the selected grantee's marks.
    const QString grantee = selectedGrantee();
    if (grantee.isEmpty() || Loading())
        return;
    // Kept as the state before editing; StartCompile hands it over together with the edited marks.
    m_loaded = GrantMarksFor(m_objects, m_acls, grantee, serverVersion());
    for (int i = 0; i < GrantPrivilegeCount; ++i) {
        ui->chkGrant->setStateL(i, stateOf(m_loaded.Left[i]));
        ui->chkGrant->setStateR(i, stateOf(m_loaded.Right[i]));
    }
    ui->chkGrant->Save();
    // Comes after the marks are set, so a freshly loaded grantee counts as unmodified.
    SetModified(false);
}

void TfrmGrant::lstUserChange()
{
    const QString grantee = selectedGrantee();
    if (grantee.isEmpty())
        return;
    const bool isPublic = grantee == QLatin1String("public");
    // Only items whose left box is enabled are touched, so a privilege that does not apply to the
    // selection keeps its right box disabled for every grantee.
    for (int i = 0; i < GrantPrivilegeCount; ++i)
        if (ui->chkGrant->ItemEnabledL(i))
            ui->chkGrant->setItemEnabledR(i, !isPublic);
}

TGrantMarks TfrmGrant::editedMarks() const
{
    TGrantMarks marks;
    for (int i = 0; i < GrantPrivilegeCount; ++i) {
        marks.Left[i] = markOf(ui->chkGrant->StateL(i));
        marks.Right[i] = markOf(ui->chkGrant->StateR(i));
    }
    return marks;
}

// Confirms with the user, then collects the statements of all objects before sending any. Having
// no grantee selected ends in Abort() after the message; answering No or having changed nothing
// simply returns.
void TfrmGrant::StartCompile(const TkxCompileEnd &end)
{
    // The statements would be built from privileges not (yet) read.
    if (Loading() || Running())
        return;
    ExitActiveControl();
    const QString grantee = selectedGrantee();
    if (grantee.isEmpty()) {
        AppMessageBox(QStringLiteral("ユーザーを選択して下さい。"), MB_ICONEXCLAMATION);
        Abort();
    }
    if (AppMessageBox(QStringLiteral("権限を付与しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const TGrantMarks edited = editedMarks();
    const int version = serverVersion();
    QStringList statements;
    QList<int> objectOf; // the object each statement belongs to, for the progress
    // Each object is worked out with its own m_acls[k], since one grayed mark can cover objects
    // that hold the privilege and others that do not.
    for (int k = 0; k < m_objects.size(); ++k) {
        const QStringList more = GrantChangeStatements(m_objects[k], m_acls[k], grantee, m_loaded, edited,
                                                       m_enabled, version);
        statements << more;
        for (qsizetype i = 0; i < more.size(); ++i)
            objectOf << k;
    }
    if (statements.isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_ICONWARNING);
        return;
    }
    // All the objects' statements run as one: a failure or Escape undoes them all.
    runStatements(statements, QStringLiteral("権限を付与しました。"), end);
}

// Reached from the popup menu and from the Delete key. Nothing is asked when no row is selected,
// and the CASCADE answer applies to all selected rows.
void TfrmGrant::popRevokeClick()
{
    if (Loading() || Running())
        return;
    const QList<int> rows = ui->lstGrant->SelectedRows();
    if (rows.isEmpty())
        return;
    bool cascade = false;
    if (!AskRevokeObjectPrivileges(cascade))
        return;
    QStringList statements;
    for (int row : rows) {
        const int k = ui->lstGrant->ItemData(row).toInt();
        // A row whose index no longer fits the object list is passed over.
        if (k < 0 || k >= m_objects.size())
            continue;
        statements << GrantRevokeStatement(m_objects[k], m_acls[k], ui->lstGrant->SubItem(row, 0), ui->lstGrant->Caption(row),
                                           cascade);
    }
    runStatements(statements, QStringLiteral("権限を取り消しました。"));
}

bool AskRevokeObjectPrivileges(bool &cascade)
{
    return AppMessageBoxCheck(QStringLiteral("オブジェクト権限を取り消しますか？"), MB_YESNO | MB_ICONQUESTION,
                              {{QStringLiteral("CASCADE オプション"), &cascade}})
           == IDYES;
}

bool TfrmGrant::Running() const
{
    return m_run->Running();
}

void TfrmGrant::runStatements(const QStringList &statements, const QString &done, const TkxCompileEnd &end)
{
    if (statements.isEmpty()) {
        LoadGrants();
        AppMessageBox(done, MB_ICONINFORMATION);
        return;
    }
    TkxConnection *connection = ConnectionWindow()->Session().Connection();
    const quint64 run = m_run->Begin(connection);
    SendInOneTransaction(*connection, this, statements, [this, run, done, end](const TkxAsyncResult &result) {
        const bool cancelled = m_run->Cancelled();
        m_run->End(run);
        // A real failure shows its error and returns without a new read, so the edited marks stay
        // as they were.
        if (result.error && !cancelled) {
            RunShowingErrors([&] { result.rethrow(); });
            end(TkxCompileResult::Failed);
            return;
        }
        RunShowingErrors([this] { LoadGrants(); });
        // An error that gets this far is a cancellation: the privileges have been read again, but
        // no message is shown. A cancel that came too late leaves no error and counts as success.
        if (result.error) {
            end(TkxCompileResult::Failed);
            return;
        }
        AppMessageBox(done, MB_ICONINFORMATION);
        end(TkxCompileResult::Stored);
    });
}

// The row's image doubles as its type, as LoadGrantees set it. PUBLIC is skipped because it is no
// role that could be opened.
void TfrmGrant::lstUserDblClick()
{
    const int row = ui->lstUser->Selected();
    if (row < 0 || ui->lstUser->Caption(row) == QLatin1String("public"))
        return;
    const int code = ui->lstUser->ImageIndex(row) == otRole ? otRole : otUser;
    ConnectionWindow()->OpenObject(code, QString(), ui->lstUser->Caption(row), AppOption.OpenMode);
}

// Returning true consumes the Delete key so the list does not handle it as well; other events go
// on to the base class.
bool TfrmGrant::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lstGrant && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        RunShowingErrors([this] { popRevokeClick(); });
        return true;
    }
    return TkxForm::eventFilter(watched, event);
}

void RegisterGrantWindow()
{
    RegisterToolWindow({.Kind = TToolWindow::Grant, .Name = QStringLiteral("権限"),
                        .Open = [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
                            // If the window is already open, the constructor throws and no pointer
                            // is returned; the language frees the memory.
                            return new TfrmGrant(owner);
                        }});
}

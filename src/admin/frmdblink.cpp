/*
 * Shows one database link on a define page and a source page and turns edits into SQL. The
 * constructor first refuses a server without links or brings forward the window already open for
 * the link; then it wires the controls and loads. LoadObject fills the controls from the server,
 * and showSource derives the source text from them. A compile runs in two steps: StartCompile asks
 * the server for the current user, and compileChecked validates the input and hands a drop and
 * create to runDefinitionCompile, whose callbacks load the link again. m_public holds the flag the
 * link is stored with, while chkPublic holds the edited one, and the two must not be mixed up.
 */
#include "admin/frmdblink.h"
#include "ui_frmdblink.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>

namespace {

// The same number goes to SetObjType and to the compile target, so both describe one object type.
constexpr int LinkType = 64;

// A public and a private link of one owner and name share their caption;
// the lookup tells them apart by the flag.
TfrmDBLink *openLink(const QString &caption, bool isPublic)
{
    // IsPublic() answers with the stored flag and not the checkbox, so an open window is still
    // found while its checkbox holds an uncompiled change.
    for (QWidget *child : MdiChildren())
        if (auto *w = qobject_cast<TfrmDBLink *>(child); w && w->windowTitle() == caption && w->IsPublic() == isPublic)
            return w;
    return nullptr;
}

void refuseWithoutLinks(const TkxSession &session)
{
    if (TfrmDBLink::ServerHasLinks(session))
        return;
    // The message has to come before Abort(), which leaves by EAbort: the list's commands catch
    // that without a word of their own.
    AppMessageBox(QStringLiteral("接続中のサーバではデータベースリンクを使用できません。"), MB_OK | MB_ICONWARNING);
    Abort();
}

} // namespace

bool TfrmDBLink::ServerHasLinks(const TkxSession &session)
{
    // Both conditions must hold. The number carries the major version in front: 110000 is 11.0 and
    // passes, while 100023 (10.23) is refused.
    return session.IsAdvancedServer() && session.DBVer() >= 110000;
}

TfrmDBLink::TfrmDBLink(IKxConnectionWindow *AOwner, const QString &Owner, const QString &ObjectName, TDbLinkKind kind,
                       bool isPublic, TOpenMode OpenMode)
    : TkxDefinitionForm(AOwner, QStringLiteral("DATABASE LINK"))
{
    // An abort in this constructor leaves by exception: the base and the members are destroyed and
    // the memory is freed, but ~TfrmDBLink does not run.
    refuseWithoutLinks(AOwner->Session());
    const QString title =
        QStringLiteral("DATABASE LINK - ") + ObjectIdentityText(AOwner->Session(), 4, Owner, ObjectName);
    // A new link has no name yet, so the search is skipped and several windows for new links can
    // be open side by side.
    if (!ObjectName.isEmpty()) {
        if (TfrmDBLink *open = openLink(title, isPublic)) {
            ShowMdiChild(open);
            Abort();
        }
    }
    m_loading = true;
    setupForm();
    SetObjType(LinkType);
    ui->cmbOwner->setText(Owner);
    ui->cmbOwner->setEnabled(false);
    txtName->setText(ObjectName);
    m_public = isPublic;
    m_kind = kind;
    // pagObjectChange() below reaches LoadObject, which branches on the new flag and reads the
    // name, m_public and m_kind, so these are set before it.
    SetIsNew(ObjectName.isEmpty());
    m_page = openOnPage(pagObject, OpenMode, tabDefine, tabSource, nullptr, nullptr);
    pagObjectChange(); // a link found gone is told and its window closes
    CreateTaskButton();
    ShowWindow();
}

TfrmDBLink::~TfrmDBLink() = default;

QStringList TfrmDBLink::GetScript(IKxConnectionWindow *AOwner, const QString &Owner, const QString &ObjectName, bool isPublic)
{
    TkxDbLinkDefinition def;
    // The server check stands first, so that || stops there and no read is sent where links do not
    // exist. Unlike LoadObject, this read finishes before the call returns.
    if (!ServerHasLinks(AOwner->Session()) || !ReadDbLink(AOwner->Session(), Owner, ObjectName, isPublic, def))
        return {};
    return DbLinkCreateStatement(def, DbLinkPasswordPlaceholder());
}

void TfrmDBLink::setupForm()
{
    // This has to run before wireControls, which reaches through ui for the actions and edits it
    // connects.
    buildStandardForm(ui, QStringLiteral("DBLINK"), [this] { actDeleteExecute(); });

    wireControls();
}

void TfrmDBLink::wireControls()
{
    connect(ui->actOpen, &QAction::triggered, this, ShowingErrors([this] { actOpenExecute(); }));
    const auto changed = [this] { setModifiedByUser(); };
    // textEdited fires for the user's typing and not for setText, so filling the fields from
    // LoadObject does not mark the link as changed through this path. The clicked signals below
    // differ from setChecked in the same way.
    for (QLineEdit *edit : std::initializer_list<QLineEdit *>{txtName, ui->txtUser, ui->txtPassword, ui->txtUsing})
        connect(edit, &QLineEdit::textEdited, this, changed);
    connect(ui->chkPublic, &QCheckBox::clicked, this, changed);
    connect(ui->rdoOci, &QRadioButton::clicked, this, [this] { kindClicked(TDbLinkKind::ptOci); });
    connect(ui->rdoLibpq, &QRadioButton::clicked, this, [this] { kindClicked(TDbLinkKind::ptLibpq); });
    fraMemo->Memo()->OnChange = [this](TEditor *) { setModifiedByUser(); };
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }});
}

QString TfrmDBLink::identityText() const
{
    // Made like the constructor's title, but from the current contents of the controls, so it
    // follows the name as typed.
    return ObjectIdentityText(session(), 4, ui->cmbOwner->currentText(), txtName->text());
}

void TfrmDBLink::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    ShowNewState(pnlName, pagObject, {tabSource}, txtName);
}

// Runs for a click and also from LoadObject for a new link. That second case is why both radio
// buttons are set here instead of relying on the click.
void TfrmDBLink::kindClicked(TDbLinkKind kind)
{
    ui->rdoOci->setChecked(kind == TDbLinkKind::ptOci);
    ui->rdoLibpq->setChecked(kind == TDbLinkKind::ptLibpq);
    // A new link gets its connection text adapted to the chosen kind. A stored link keeps its
    // text, so switching the kind does not overwrite what was read.
    if (IsNew())
        ui->txtUsing->setText(DbLinkUsingForKind(ui->txtUsing->text(), kind));
    setModifiedByUser();
}

void TfrmDBLink::UpdateActions()
{
    // On the source page the compile is offered even without a change, since the text there can be
    // run as it stands.
    actCompile->setEnabled(Modified() || pagObject->currentWidget() == tabSource);
    actDelete->setEnabled(!IsNew());
    actRefresh->setEnabled(true);
    // The test names the link to the server and so tries the stored definition. With unsaved edits
    // its answer would not fit what the window shows.
    ui->actOpen->setEnabled(!Modified() && !IsNew());
}

// Gathers the controls as they stand, without checks. The public flag is the edited one, and the
// password is the real typed text, so whoever builds visible SQL from this must pass a mask or
// placeholder.
TkxDbLinkDefinition TfrmDBLink::Edited() const
{
    TkxDbLinkDefinition def;
    def.Owner = ui->cmbOwner->currentText();
    def.Name = txtName->text();
    def.Public = ui->chkPublic->isChecked();
    // With neither button checked the kind falls to ptOci.
    def.Kind = ui->rdoLibpq->isChecked() ? TDbLinkKind::ptLibpq : TDbLinkKind::ptOci;
    def.User = ui->txtUser->text();
    def.Password = ui->txtPassword->text();
    def.Using = ui->txtUsing->text();
    return def;
}

bool TfrmDBLink::Loading() const
{
    // m_userCheck stays null until the first compile that has an owner. A running connection test
    // is left out on purpose of this answer: it does not hold up a compile.
    return m_defineLoad.Running() || (m_userCheck && m_userCheck->Running());
}

void TfrmDBLink::LoadObject()
{
    if (IsNew()) {
        const TLoading loading(*this, TLoading::NoCursor);
        // There is nothing to read for a new link: m_kind sets the buttons and kindClicked
        // supplies the starting connection text.
        kindClicked(m_kind);
        showSource();
        return;
    }
    // Read without a local wait (Escape here stops it); until the answer the
    // window shows what it had, unmodified.
    SetModified(false);
    UpdateActions();
    TkxConnection *connection = session().Connection();
    const QString owner = ui->cmbOwner->currentText();
    const QString name = txtName->text();
    const bool isPublic = m_public;
    // The read works on copies of owner, name and flag and touches no control. An empty optional
    // means the link was not found; the fill step dereferences def and relies on the has_value()
    // test before it.
    m_defineLoad.StartShowing<std::optional<TkxDbLinkDefinition>>(
        connection, [connection, owner, name, isPublic] { return ReadDbLink(connection, owner, name, isPublic); },
        [](const std::optional<TkxDbLinkDefinition> &def) { return def.has_value(); },
        [this](std::optional<TkxDbLinkDefinition> &def) {
            const TLoading loading(*this, TLoading::NoCursor);
            ui->chkPublic->setChecked(def->Public);
            ui->rdoOci->setChecked(def->Kind == TDbLinkKind::ptOci);
            ui->rdoLibpq->setChecked(def->Kind == TDbLinkKind::ptLibpq);
            ui->txtUser->setText(def->User);
            ui->txtPassword->setText(def->Password);
            ui->txtUsing->setText(def->Using);
            // Must follow the fills above, because the source text is built from the controls and
            // not from def.
            showSource();
            showSourceInFront();
        });
}

void TfrmDBLink::showSource()
{
    // The text is rebuilt when the source page is in front or SourceMode is smText. It carries the
    // placeholder even if a password has been typed.
    if (pagObject->currentWidget() == tabSource || SourceMode == smText) {
        fraMemo->Memo()->SetLines(DbLinkCreateStatement(Edited(), DbLinkPasswordPlaceholder()));
        // Without this, an undo could bring back text from before the load.
        fraMemo->Memo()->EditorUndoObj()->Clear();
        fraMemo->Memo()->SetRowCol(0, 0);
    }
}

void TfrmDBLink::pagObjectChange()
{
    // The constructor, a page change and a finished compile all come here, so the link is read
    // from the server again each time.
    LoadObject();
    // A stored link's source is shown once its read is in.
    if (IsNew())
        showSourceInFront();
}

void TfrmDBLink::StartCompile(const TkxCompileEnd &end)
{
    // The statements would be built from a definition not (yet) read.
    if (Loading())
        return;
    ExitActiveControl();
    const QString owner = ui->cmbOwner->currentText().trimmed();
    // A blank owner cannot be compared with the user, so the server is not asked: compileChecked
    // refuses it with its own message.
    if (owner.isEmpty()) {
        compileChecked(end);
        return;
    }
    // Only the owner changes a link: the session's user is read without a
    // local wait, and the compile goes on once it is in.
    if (!m_userCheck)
        m_userCheck = new TkxLoadState(this);
    TkxConnection *connection = session().Connection();
    // The number identifies this check. If a later Begin replaces it, the answer below is
    // recognised as outdated.
    const quint64 check = m_userCheck->Begin(connection);
    connection->sendAsync(QStringLiteral("SELECT current_user"), {}, this,
                          [this, check, owner, end](const TkxAsyncResult &user) {
                              // An outdated answer still reports Failed: whoever started that
                              // compile is waiting for end.
                              if (!m_userCheck->Current(check)) {
                                  end(TkxCompileResult::Failed);
                                  return;
                              }
                              // Read before End() closes the check. A cancelled check then stops
                              // at the || below, without an error message.
                              const bool cancelled = m_userCheck->Cancelled();
                              m_userCheck->End(check);
                              if (cancelled || !ShowFailure(user.error)) {
                                  end(TkxCompileResult::Failed);
                                  return;
                              }
                              // value(0) yields an empty value when no row came back. The owner is
                              // not blank here, so that case is refused like a foreign owner.
                              const QString current = user.rows.value(0).value(0).toString();
                              // The comparison is exact, including case: an owner Sales does not
                              // match the user sales.
                              if (owner != current) {
                                  AppMessageBox(QStringLiteral("他ユーザー所有のデータベースリンクは変更できません。"),
                                                MB_OK | MB_ICONWARNING);
                                  end(TkxCompileResult::Refused);
                                  return;
                              }
                              end.Run([&] { compileChecked(end); });
                          });
}

void TfrmDBLink::compileChecked(const TkxCompileEnd &end)
{
    const QString owner = ui->cmbOwner->currentText().trimmed();
    // The page in front decides what runs: the memo's text on the source page, otherwise a
    // statement built from the controls.
    const bool onSource = pagObject->currentWidget() == tabSource;
    refuseIfBlank(owner, ui->cmbOwner, QStringLiteral("所有者を入力して下さい。"));
    refuseIfBlank(txtName->text(), txtName, QStringLiteral("名前を入力して下さい。"));
    refuseIfBlank(ui->txtUser->text(), ui->txtUser, QStringLiteral("接続先ユーザーを入力して下さい。"));
    // On the source page the password belongs in the text itself, so the field may stay blank and
    // the text is checked further down.
    if (!onSource && DbLinkPasswordBlank(ui->txtPassword->text()))
        refuse(QStringLiteral("接続先パスワードを入力して下さい。"), ui->txtPassword);
    refuseIfBlank(ui->txtUsing->text(), ui->txtUsing, QStringLiteral("接続情報を入力して下さい。"));

    const QStringList sourceText = fraMemo->Memo()->Lines()->ToStringList();
    // The loaded source holds the placeholder: run unchanged it would set a
    // password of blanks. The typed text stays for the user to mend.
    if (onSource && DbLinkSourceLacksPassword(sourceText))
        refuse(QStringLiteral("パスワード（IDENTIFIED BY句）を入力してください。"), fraMemo->Memo());

    const TkxDbLinkDefinition edited = Edited();
    QStringList sql;
    // The drop goes by the stored flag and the create by the checkbox. A public link whose box was
    // just cleared is dropped as public and created as private.
    if (!IsNew())
        sql = DbLinkDropStatement(edited.Name, m_public);
    sql += onSource ? sourceText : DbLinkCreateStatement(edited, DbLinkPasswordMask());

    TkxCompileTarget target;
    target.Schema = edited.Owner;
    target.Name = edited.Name;
    target.ObjectType = LinkType;
    target.Existing = !IsNew();
    // Pairs the masked clause with the real one, so the visible statement shows the mask. The
    // first half must match the text DbLinkCreateStatement writes, or the replacement finds
    // nothing. Source text already holds its password and needs no pair.
    if (!onSource)
        target.Secrets = {{QStringLiteral("IDENTIFIED BY ") + QuoteLiteral(DbLinkPasswordMask()),
                           QStringLiteral("IDENTIFIED BY ") + QuoteLiteral(edited.Password)}};
    runDefinitionCompile(
        sql, target,
        [this] {
            // Both flags change before the reload: LoadObject looks the link up by m_public and
            // reads the server only when the link is no longer new.
            m_public = ui->chkPublic->isChecked();
            SetIsNew(false);
            pagObjectChange();
        },
        [this] { pagObjectChange(); }, end, onSource ? &sourceText : nullptr);
}

void TfrmDBLink::actOpenExecute()
{
    // The kind selects the test statement, so with neither button checked there is nothing to run.
    if (!ui->rdoOci->isChecked() && !ui->rdoLibpq->isChecked())
        return;
    const TDbLinkKind kind = ui->rdoOci->isChecked() ? TDbLinkKind::ptOci : TDbLinkKind::ptLibpq;
    // The test runs without a local wait: a test that hangs on an
    // unreachable server leaves the program usable, and Escape in the
    // window cancels it.
    if (!m_test)
        m_test = new TkxLoadState(this);
    TkxConnection *connection = session().Connection();
    const quint64 test = m_test->Begin(connection);
    connection->sendAsync(DbLinkTestSQL(kind, txtName->text()), {}, this, [this, test](const TkxAsyncResult &r) {
        // If the test was started again meanwhile, the older answer is dropped silently and the
        // newer one reports.
        if (!m_test->Current(test))
            return;
        m_test->End(test);
        // A failed connection is an ordinary result of the test, so its error is caught here and
        // shown as a warning with the reason.
        try {
            r.rethrow();
        } catch (const std::exception &e) {
            QString text = QString::fromUtf8(e.what());
            // Exception carries its text as a QString, which is preferred. Other exceptions have
            // just what(), decoded as UTF-8.
            if (const auto *ex = dynamic_cast<const Exception *>(&e))
                text = ex->message();
            AppMessageBox(QStringLiteral("下記エラーにより接続に失敗しました。\r\n\r\n") + text, MB_OK | MB_ICONWARNING);
            return;
        }
        AppMessageBox(QStringLiteral("接続可能です。"), MB_OK | MB_ICONINFORMATION);
    });
}

void TfrmDBLink::actDeleteExecute()
{
    // The new flag is tested first, so no question appears for a link that does not exist yet.
    if (IsNew() || !askDelete())
        return;
    // Uses the stored flag, since an edited checkbox says nothing about the link on the server.
    deleteObject(DbLinkDropText(txtName->text(), m_public), false);
}

/*
 * Carries the common life of a definition window: set-up, opening, editing, compiling, reloading
 * and dropping its object. Set-up finds the form's widgets by name and wires the commands;
 * finishOpening then settles the new state, picks a page and has pagObjectChange read it. The new
 * state, the modified mark, m_loading and m_defineRead steer the rest: they decide whether an edit
 * counts, whether a compile may start and which pages show. Derived windows supply the reading and
 * the statements through virtual methods and callbacks. Reads of the definition and the DROP
 * return before their answers come, so their results are handled in callbacks.
 */
#include "frames/definitionform.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "controls/kxcombobox.h"
#include "browser/codeassistrequest.h"
#include "browser/kxconnectionmanager.h"
#include "controls/kxmemo.h"
#include "controls/kximagelist.h"
#include "controls/kxstredit.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "core/sessionqueries.h"
#include "core/uihelpers.h"
#include "frames/definitionrun.h"
#include "frames/fracross.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QAction>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

TkxDefinitionForm::TkxDefinitionForm(IKxConnectionWindow *owner, const QString &kind)
    : TkxForm(ConnectionWidget(owner)), m_connection(owner), m_kind(kind)
{
    // UpdateActions is virtual and runs here from a signal, so its errors are shown on the spot
    // instead of leaving the handler.
    connect(this, &TkxForm::CompileEnded, this, [this] { RunShowingErrors([this] { UpdateActions(); }); });
    // An edit in any page (its frames mark the window) enables Compile at
    // once; the commands exist once the form is set up.
    connect(this, &TkxForm::ModifiedChanged, this, [this] {
        if (actCompile)
            RunShowingErrors([this] { UpdateActions(); });
    });
}

IKxConnectionWindow &TkxDefinitionForm::connectionWindow() const
{
    if (!m_connection)
        throw Exception(QStringLiteral("接続されていません。"));
    return *m_connection;
}

TkxSession &TkxDefinitionForm::session() const
{
    return connectionWindow().Session();
}

IKxConnectionWindow *TkxDefinitionForm::connection() const
{
    return m_connection;
}

IKxConnectionWindow &TkxDefinitionForm::ownerWindow() const
{
    // Called only for its check: it raises when the connection window has gone, so the dereference
    // below is valid.
    connectionWindow();
    return *m_connection;
}

QString TkxDefinitionForm::caption() const
{
    return m_kind + QStringLiteral(" - ") + identityText();
}

void TkxDefinitionForm::ShowNewState(QWidget *namePanel, QTabWidget *pages, std::initializer_list<QWidget *> storedPages,
                                     QWidget *nameEdit)
{
    namePanel->setEnabled(IsNew());
    // Hidden rather than disabled. These tabs come back when ChangedIsNew runs again after the
    // object has been stored.
    for (QWidget *page : storedPages)
        pages->setTabVisible(pages->indexOf(page), !IsNew());
    if (IsNew() && SourceMode == smShow)
        nameEdit->setFocus();
}

QString TkxDefinitionForm::definedName() const
{
    return txtName ? txtName->text() : QString();
}

void TkxDefinitionForm::ChangedIsNew()
{
    if (IsNew()) {
        setWindowTitle(m_kind + QStringLiteral(" - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(caption());
        SetTaskCaption(definedName());
    }
    TkxForm::ChangedIsNew();
}

void TkxDefinitionForm::setModifiedByUser()
{
    // Fields filled by code also raise change signals; this test keeps them from counting as
    // edits.
    if (m_loading)
        return;
    SetModified(true);
    UpdateActions();
}

TkxDefinitionForm::TLoading::TLoading(TkxDefinitionForm &form, TCursor cursor, TfraMemo *memo)
    : m_form(form), m_cursor(cursor), m_memo(memo)
{
    if (m_cursor == WaitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // A flag, not a counter: when a TLoading nested in another ends, loading is over for both.
    m_form.m_loading = true;
}

// Loading ends first, then the marks set meanwhile are cleared, and the commands are updated last
// so that they see the final state. The cursor is restored only if this object set it, which keeps
// Qt's stack of override cursors balanced.
TkxDefinitionForm::TLoading::~TLoading()
{
    m_form.m_loading = false;
    if (m_memo)
        m_memo->Memo()->SetModified(false);
    m_form.SetModified(false);
    m_form.UpdateActions();
    if (m_cursor == WaitCursor)
        QApplication::restoreOverrideCursor();
}

void TkxDefinitionForm::setObject(int objectType, const QString &schema, const QString &name)
{
    SetObjType(objectType);
    cmbSchema->setText(schema);
    txtName->setText(name);
}

void TkxDefinitionForm::refuseIfBlank(const QString &text, QWidget *box, const QString &message)
{
    if (text.trimmed().isEmpty())
        refuse(message, box);
}

bool TkxDefinitionForm::beginNamedCompile()
{
    if (m_defineLoad.Running())
        return false;
    // The active control's edit is finished before the name is read, so the check sees the text as
    // the user left it.
    ExitActiveControl();
    refuseIfBlank(txtName->text(), txtName, QStringLiteral("名前を入力して下さい。"));
    return true;
}

bool TkxDefinitionForm::IsCreateMode() const
{
    return IsNew() || SourceMode == smText || pagObject->currentWidget() == tabSource;
}

void TkxDefinitionForm::deleteObject(bool cascadeBox, const std::function<QString(bool cascade)> &statement,
                                     bool refreshLists)
{
    bool cascade = false;
    // The statement is built only after a Yes, when cascade holds the user's choice; without the
    // box it stays false.
    if (askDelete(cascadeBox ? &cascade : nullptr))
        deleteObject(statement(cascade), refreshLists);
}

// An editable box keeps the keyboard focus in its line edit, so both are watched. Choosing an item
// and then leaving the box runs the handler twice, so it must bear being repeated.
void TkxDefinitionForm::onBoxExit(TkxComboBox *box, std::function<void()> handler)
{
    connect(box, &QComboBox::activated, this, ShowingErrors(handler));
    box->installEventFilter(this);
    m_exits.append({box, handler});
    if (QLineEdit *edit = box->lineEdit()) {
        edit->installEventFilter(this);
        m_exits.append({edit, handler});
    }
}

void TkxDefinitionForm::showEvent(QShowEvent *event)
{
    TkxForm::showEvent(event);
    if (m_shown)
        return;
    // Set before the calls below, so that a further show event, even one they cause, does not
    // repeat the set-up.
    m_shown = true;
    kxframes::WidenCommandButtons(commandBar());
    firstShown();
    UpdateActions();
}

void TkxDefinitionForm::Reload()
{
    if (askReload())
        pagObjectChange();
}

// Only clears m_loading when the read stops; it never sets it. The handler must be in place before
// the read starts, or the start goes unnoticed by the commands.
void TkxDefinitionForm::keepLoadingUntilRead()
{
    m_defineLoad.OnRunningChanged = [this] {
        if (!m_defineLoad.Running())
            m_loading = false;
        UpdateActions();
    };
}

void TkxDefinitionForm::keyPressEvent(QKeyEvent *event)
{
    // Escape is used up only when Cancel reports that it stopped a read; otherwise it reaches the
    // base form with its usual meaning.
    if (event->key() == Qt::Key_Escape && m_defineLoad.Cancel()) {
        event->accept();
        return;
    }
    TkxForm::keyPressEvent(event);
}

bool TkxDefinitionForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut)
        for (const auto &exit : m_exits)
            if (exit.first == watched) {
                // The event is still passed on below, so the focus moves whatever the handler
                // does. A watched object that has been destroyed leaves a null QPointer, which
                // matches nothing.
                RunShowingErrors(exit.second);
                break;
            }
    return TkxForm::eventFilter(watched, event);
}

void TkxDefinitionForm::refuse(const QString &text, QWidget *control)
{
    AppMessageBox(text, MB_OK | MB_ICONWARNING);
    // A control on a page that is not in front is not visible and gets no focus; the message alone
    // has to do.
    if (control && control->isVisible())
        control->setFocus();
    Abort();
}

void TkxDefinitionForm::beginDefinitionRead()
{
    // Edits made before the reload no longer count. With m_defineRead false, readyToCompile
    // refuses an existing object until the new answer is in, even if the read fails or is
    // cancelled.
    SetModified(false);
    m_loading = false;
    m_defineRead = false;
    UpdateActions();
}

bool TkxDefinitionForm::readyToCompile()
{
    if (m_defineLoad.Running() || (!IsNew() && !m_defineRead))
        return false;
    ExitActiveControl();
    return true;
}

void TkxDefinitionForm::refuseBlankIdentity(TkxComboBox *schema, QLineEdit *name, bool trimmed)
{
    // With trimmed false, a name of two blanks passes; with true it is refused.
    const auto blank = [trimmed](const QString &text) { return (trimmed ? text.trimmed() : text).isEmpty(); };
    if (blank(name->text()))
        refuse(QStringLiteral("名前を入力して下さい。"), name);
    if (blank(schema->currentText()))
        refuse(QStringLiteral("スキーマ名を入力して下さい。"), schema);
}

void TkxDefinitionForm::runDefinitionCompile(QStringList &sql, const TkxCompileTarget &target,
                                             const std::function<void()> &afterCommit,
                                             const std::function<void()> &reload, const TkxCompileEnd &end,
                                             const QStringList *sourceText)
{
    // Applies to existing objects only. A new object with an empty editor is judged by its
    // statement list alone.
    const bool blankSource = sourceText && target.Existing && TrimBlanks(sourceText->join(QLatin1Char('\n'))).isEmpty();
    if (blankSource || TrimBlanks(sql.join(QLatin1Char('\n'))).isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        // Tested first because sql need not be empty in this case. The window is left as it is,
        // and end hears Refused.
        if (blankSource) {
            end(TkxCompileResult::Refused);
            return;
        }
        // Nothing had to be run, so the object counts as stored. The new state is cleared before
        // reload, which may depend on it.
        SetIsNew(false);
        reload();
        end(TkxCompileResult::Stored);
        return;
    }
    RunCompileStatements(*this, sql, target, afterCommit, end);
}

TkxCompileTarget TkxDefinitionForm::standardTarget(int objectType, const QString &table) const
{
    TkxCompileTarget target;
    target.Schema = cmbSchema->currentText();
    target.Name = txtName->text();
    target.ObjectType = objectType;
    target.Table = table;
    // Taken from the state at the time of the call, so the target has to be built before
    // SetIsNew(false).
    target.Existing = !IsNew();
    return target;
}

void TkxDefinitionForm::refreshAfterCompile()
{
    // Cleared before the page is read, so that pagObjectChange treats the object as an existing
    // one.
    SetIsNew(false);
    RefreshObjectLists();
    pagObjectChange();
}

bool TkxDefinitionForm::askReload() const
{
    // The question comes up only when there are changes to lose.
    return !Modified()
           || AppMessageBox(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool TkxDefinitionForm::askDelete(bool *cascade) const
{
    const QString text = QStringLiteral("オブジェクトを削除しますか？");
    const int flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    if (!cascade)
        return AppMessageBox(text, flags) == IDYES;
    *cascade = false;
    // The box writes straight into cascade, so its value means something only when the answer is
    // Yes.
    return AppMessageBoxCheck(text, quint16(flags), {{QStringLiteral("CASCADE オプション"), cascade}}) == IDYES;
}

bool TkxDefinitionForm::Deleting() const
{
    return m_drop && m_drop->Running();
}

void TkxDefinitionForm::deleteObject(const QString &statement, bool refreshLists)
{
    if (Deleting())
        return;
    // Raises when the connection has gone, before any run has begun, so Deleting cannot get stuck
    // on true.
    TkxConnection *connection = session().Connection();
    if (!m_drop)
        m_drop = new TkxLoadState(this);
    const quint64 drop = m_drop->Begin(connection);
    // The window is the context of the request, and the callback uses its members. The number from
    // Begin tells End which run has finished.
    connection->sendAsync(statement, {}, this, [this, drop, refreshLists](const TkxAsyncResult &result) {
        const bool cancelled = m_drop->Cancelled();
        m_drop->End(drop);
        // A cancelled DROP that failed ends quietly. If the cancel came too late and there is no
        // error, the object is gone and the window goes on to close.
        if ((cancelled && result.error) || !ShowFailure(result.error))
            return;
        AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
        SetModified(false);
        if (refreshLists)
            RefreshObjectLists();
        closeLater();
    });
}

void TkxDefinitionForm::closeLater()
{
    SetModified(false);
    // The zero timer fires from the event loop, once the calling handler has returned. With the
    // window as its context it is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { FrameWidget()->close(); });
}

void TkxDefinitionForm::paintConnectionStrip(QWidget *strip)
{
    if (!ConnectionWindow() || !ConnectionManager)
        return;
    // A connection without a colour leaves the strip as it is.
    const QColor colour =
        ColorToQColor(ColorToRGB(ConnectionManager->GetBackgroundColor(ConnectionWindow()->SessionID())));
    if (!colour.isValid())
        return;
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, colour);
    strip->setPalette(palette);
}

void TkxDefinitionForm::takeStandardWidgets()
{
    // The member's own type is part of the search: a widget with the right name but another class
    // gives null, just like a missing one.
    const auto named = [this]<typename T>(T *&member, const char *name) {
        member = findChild<T *>(QLatin1String(name));
    };
    named(mnuObject, "mnuObject");
    named(tolCmd, "tolCmd");
    named(pnlName, "pnlName");
    named(cmbSchema, "cmbSchema");
    named(txtName, "txtName");
    named(pagObject, "pagObject");
    named(tabDefine, "tabDefine");
    named(tabSource, "tabSource");
    named(tabGrant, "tabGrant");
    named(tabCross, "tabCross");
    named(actCompile, "actCompile");
    named(actDelete, "actDelete");
    named(actRefresh, "actRefresh");
    named(actExit, "actExit");
}

void TkxDefinitionForm::setupStandardControls(const std::function<void()> &deleteCommand, bool framePages)
{
    // Must come first, as everything below uses the members it fills. The menu is looked up while
    // it still belongs to the form.
    takeStandardWidgets();

    // The object menu shows in the main window's menu bar while the window
    // is active.
    if (auto *tools = findChild<QMenuBar *>(QStringLiteral("mnuTool")))
        tools->hide();
    if (mnuObject)
        SetWindowMenu(this, mnuObject);
    const TkxImageList *images = TkxImageList::Main();
    // The four actions are used without a null test, so each form set up here must have them under
    // these names. The menus, the strip and the page layouts may be absent.
    actCompile->setIcon(images->Icon(kximg::Commit));
    actDelete->setIcon(images->Icon(kximg::Delete));
    actRefresh->setIcon(images->Icon(kximg::Rollback));
    actExit->setIcon(images->Icon(kximg::Exit));
    if (auto *strip = findChild<QWidget *>(QStringLiteral("pnlPersonalColor")))
        paintConnectionStrip(strip);
    if (framePages) {
        // A form without this layout gets no editor and fraMemo stays null; the other two frames
        // follow the same rule.
        if (auto *source = findChild<QBoxLayout *>(QStringLiteral("laySource"))) {
            fraMemo = new TfraMemo(this);
            fraMemo->setObjectName(QStringLiteral("fraMemo"));
            source->addWidget(fraMemo);
            AttachCodeAssist(fraMemo->Memo(), connection(), this);
        }
        if (auto *grant = findChild<QBoxLayout *>(QStringLiteral("layGrant"))) {
            fraGrant = new TfraGrant(this, tabGrant);
            grant->addWidget(fraGrant);
        }
        if (auto *cross = findChild<QBoxLayout *>(QStringLiteral("layCross"))) {
            fraCross = new TfraCross(this, tabCross);
            cross->addWidget(fraCross);
        }
    }
    // When Compile raises, as refuse does, UpdateActions is skipped and the commands keep their
    // states.
    connect(actCompile, &QAction::triggered, this, ShowingErrors([this] {
                Compile();
                UpdateActions();
            }));
    connect(actDelete, &QAction::triggered, this, ShowingErrors(deleteCommand));
    connect(actRefresh, &QAction::triggered, this, ShowingErrors([this] { Reload(); }));
    connect(actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
}

void TkxDefinitionForm::wireSchemaPicker(TkxComboBox *box)
{
    // Owned by the box, so the pointer captured below is valid for as long as the box can drop
    // down.
    auto *state = new TkxLoadState(box);
    box->OnDropDown = [this, box, state](TkxComboBox *) {
        RunShowingErrors([this, box, state] {
            // The session is looked up at each drop-down, not once at wiring; if the connection
            // has gone, the error is shown then.
            const TkxSession &db = session();
            kxframes::RefillPickList(state, box, db.Connection(), KxSchemaListSQL(db.DBVer(), db.IsAdvancedServer(), false));
        });
    };
}

int TkxDefinitionForm::openOnPage(QTabWidget *pages, int openMode, QWidget *first, QWidget *source, QWidget *grant,
                                  QWidget *cross)
{
    // Stays the choice for a new object, for a mode not listed here and for a mode whose page is
    // null.
    QWidget *page = first;
    if (!IsNew()) {
        if (openMode == omSource && source)
            page = source;
        else if (openMode == omCross && cross)
            page = cross;
        else if (openMode == omGrant && grant)
            page = grant;
    }
    pages->setCurrentWidget(page);
    return pages->currentIndex();
}

void TkxDefinitionForm::showPageAfterCompile(int pageAfter)
{
    if (pageAfter >= 0 && pageAfter != pagObject->currentIndex()) {
        // Cleared before the switch, so that the page change finds nothing unsaved. Reading the
        // new page is left to the tab's change signal.
        SetModified(false);
        pagObject->setCurrentIndex(pageAfter);
    } else {
        // Setting the index that is already current would emit no signal, so the page is read
        // directly.
        pagObjectChange();
    }
}

void TkxDefinitionForm::showSourceInFront()
{
    if (pagObject->currentWidget() == tabSource)
        fraMemo->ShowData();
}

void TkxDefinitionForm::finishOpening(const QString &name, int &page, int openMode, QWidget *first,
                                      bool loadingUntilRead)
{
    // The order matters: openOnPage asks IsNew, and the watch on the read must be set before
    // pagObjectChange, which may start it. The window is shown last, on its chosen page.
    SetIsNew(name.isEmpty());
    page = openOnPage(pagObject, openMode, first, tabSource, tabGrant, tabCross);
    if (loadingUntilRead)
        keepLoadingUntilRead();
    pagObjectChange();
    CreateTaskButton();
    ShowWindow();
}

void TkxDefinitionForm::wireSourceEditor(TfraMemo *memo)
{
    memo->Memo()->OnChange = [this, memo](TEditor *) {
        // Tested here as well as in setModifiedByUser, because the editor's own mark is set in
        // between and must not follow text put in by code.
        if (m_loading)
            return;
        memo->Memo()->SetModified(true);
        setModifiedByUser();
    };
}

void TkxDefinitionForm::wireSourceFields(TkxComboBox *schema, QLineEdit *name, TfraMemo *memo,
                                         const std::function<void(bool)> &fieldLeft)
{
    connect(name, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
    // Unlike textEdited, this signal also fires when code sets the text, so a schema filled in
    // outside loading marks the window modified.
    connect(schema, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    wireSourceEditor(memo);
    onBoxExit(schema, [fieldLeft] { fieldLeft(true); });
    // Fires on Enter as well as on leaving the field, so fieldLeft(false) can run more than once
    // for one edit.
    connect(name, &QLineEdit::editingFinished, this, ShowingErrors([fieldLeft] { fieldLeft(false); }));
    wireSchemaPicker(schema);
}

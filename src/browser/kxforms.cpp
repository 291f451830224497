#include "browser/kxforms.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/kxopenwindows.h"
#include "controls/kxmemo.h"
#include "core/asyncload.h"
#include "core/catalogloadturns.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/messagedialogs.h"
#include "core/quoting.h"
#include "core/scriptrules.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"
#include "platform/db/kxquery.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace kxforms {
std::atomic<qint32> g_nextFormId{0};

// A child of the owner window that takes its owned window along when the owner
// is destroyed (the owner is not the window's Qt parent: MDI children belong to
// the MDI area).
class OwnerLink : public QObject
{
public:
    OwnerLink(QObject *owner, TkxForm *window) : QObject(owner), m_window(window)
    {
        setObjectName(QStringLiteral("kxOwnerLink"));
    }
    ~OwnerLink() override { destroyWindow(); }
    TkxForm *window() const { return m_window; }
    // The window goes first by itself: forget it.
    void release() { m_window = nullptr; }
    void destroyWindow()
    {
        QPointer<TkxForm> window = m_window;
        m_window = nullptr;
        if (!window)
            return;
        window->m_ownerLink = nullptr;
        if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
            delete sub;
        else
            delete window.data();
    }

private:
    QPointer<TkxForm> m_window;
};
// The connection window of a session id (the first one in the selector).
TfrmObject *sessionOf(qint32 sessionId)
{
    if (sessionId == 0)
        return nullptr;
    for (TfrmObject *form : OpenWindows().Sessions())
        if (form->SessionID() == sessionId)
            return form;
    return nullptr;
}

// The forms' key preview: one application-wide filter that hands a key press
// to the forms around the widget it is for, the innermost first, until one
// takes it. One filter serves every form, so a key press passes one filter
// however many windows are open.
class KeyPreview : public QObject
{
public:
    static void Install()
    {
        static QPointer<KeyPreview> filter;
        if (!filter && qApp) {
            filter = new KeyPreview(qApp);
            qApp->installEventFilter(filter);
        }
    }

protected:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // Within the widget's own window, as the form's key preview reaches.
        for (auto *w = qobject_cast<QWidget *>(watched); w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (auto *form = qobject_cast<TkxForm *>(w); form && form->FormKeyDown(watched, static_cast<QKeyEvent *>(event)))
                return true;
        return false;
    }
};

} // namespace kxforms

qint32 NewFormID()
{
    qint32 id = ++kxforms::g_nextFormId;
    if (id <= 0) { // wrapped after two thousand million windows
        kxforms::g_nextFormId = 1;
        id = 1;
    }
    return id;
}

TkxForm::TkxForm(QWidget *owner, TSourceMode sourceMode)
    : QWidget(nullptr), SourceMode(sourceMode), m_owner(owner), m_formId(NewFormID())
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    FUseLowerName = AppOption.UseLowerName;
    // Bind to the owner's connection: a connection window is the connection, the
    // main window gives the selected connection, another window its own.
    if (auto *frmObject = qobject_cast<TfrmObject *>(owner))
        FOwnerForm = frmObject;
    else if (auto *form = qobject_cast<TkxForm *>(owner))
        FOwnerForm = form->OwnerForm();
    else if (owner && MainWindow() && owner == MainWindow()->MainWidget())
        FOwnerForm = CurrentForm();
    if (owner)
        m_ownerLink = new kxforms::OwnerLink(owner, this);
    kxforms::KeyPreview::Install();
}

TkxForm::~TkxForm()
{
    // The window's catalog loads end here: a body waiting on a read is
    // unwound now, not once QObject tells the window is gone. The derived
    // window's destructor has run by then (its Qt children are still there),
    // so a body holds no part of the window (a load works on copies of what
    // it reads), the unwinding runs only the destructors of the body's own
    // locals, and the loads' ends, queued to the window, are never called
    // once its destruction has begun.
    StopCatalogLoads(this);
    // A compile still running ends with the window; no close waits for it.
    m_closeWhenCompiled = false;
    if (std::exchange(m_compiling, false))
        for (const auto &then : std::exchange(m_compileThen, {}))
            then(TkxCompileResult::Failed);
    if (m_hasTaskTab)
        OpenWindows().RemoveTab(m_formId);
    closeQueries(this);
    if (ConnectionManager)
        ConnectionManager->RemoveHandle(m_formId);
    if (m_ownerLink) {
        m_ownerLink->release();
        delete m_ownerLink.data();
    }
}

void TkxForm::SetOwnerForm(IKxConnectionWindow *window)
{
    auto *value = qobject_cast<TfrmObject *>(ConnectionWidget(window));
    if (value == FOwnerForm)
        return;
    FOwnerForm = value;
    bindQueries(this);
}

void TkxForm::SetModified(bool value)
{
    if (FModified == value)
        return;
    FModified = value;
    emit ModifiedChanged();
}

void TkxForm::SetObjType(int value)
{
    if (value == FObjType)
        return;
    FObjType = value;
    SetTaskIcon(value);
}

void TkxForm::SetIsNew(bool value)
{
    FIsNew = value;
    ChangedIsNew();
}

QString TkxForm::TaskCaption() const
{
    return m_hasTaskTab ? OpenWindows().TabText(m_formId) : QString();
}

void TkxForm::SetTaskCaption(const QString &value)
{
    m_taskCaption = value;
    if (m_hasTaskTab)
        OpenWindows().SetTabText(m_formId, TaskTabCaption(value));
}

void TkxForm::SetTaskIcon(int index)
{
    m_taskImage = index;
    setWindowIcon(KxImage(index));
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowIcon(windowIcon());
    OpenWindows().SetTabImage(m_formId, index);
}

void TkxForm::CreateTaskButton()
{
    if (FOwnerForm && ConnectionManager)
        ConnectionManager->AddHandle(m_formId, FOwnerForm->SessionID());
    const QString caption = m_taskCaption.isEmpty() ? QString() : TaskTabCaption(m_taskCaption);
    if (CreateTaskTab(m_formId, this, caption, windowTitle(), m_taskImage) >= 0)
        m_hasTaskTab = true;
}

TfrmObject *TkxForm::OwnerForm() const
{
    return FOwnerForm;
}

IKxConnectionWindow *TkxForm::ConnectionWindow() const
{
    return FOwnerForm.data();
}

QMdiSubWindow *TkxForm::SubWindow() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

QWidget *TkxForm::FrameWidget()
{
    if (QMdiSubWindow *sub = SubWindow())
        return sub;
    return this;
}

void TkxForm::FinishCreate()
{
    if (m_finished)
        return;
    m_finished = true;
    applyControlOptions(this);
    LoadWindowSize();
}

void TkxForm::ShowWindow()
{
    QMdiSubWindow *sub = nullptr;
    if (!SubWindow() && SourceMode == smShow && MainWindow())
        sub = MainWindow()->AddWindow(this);
    if (sub) {
        sub->setAttribute(Qt::WA_DeleteOnClose);
        connect(sub, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                    if (!(oldState & Qt::WindowActive) && (newState & Qt::WindowActive))
                        Activate();
                });
        sub->setWindowIcon(windowIcon());
        sub->show();
    }
    // The size is read once the frame exists, so that it applies to the frame.
    FinishCreate();
    FitIntoWorkArea(sub);
    ShowMdiChild(this);
}

void TkxForm::applyControlOptions(QObject *parent)
{
    for (QObject *child : parent->children()) {
        if (auto *pages = qobject_cast<QTabWidget *>(child); pages && !FPageControl)
            FPageControl = pages;
        // Every SQL memo of the window gets the shared editor settings and
        // the main window's status line.
        if (auto *memo = qobject_cast<TkxMemo *>(child)) {
            ::ApplyControlOptions(memo);
            memo->SetCaretPosBar(MainWindow() ? MainWindow()->StatusBar() : nullptr);
        }
        applyControlOptions(child);
    }
}

bool TkxForm::CloseQuery()
{
    // A long loop of the window is on the stack: it stops, and the window
    // closes once it has ended.
    QPointer<TkxForm> self(this);
    if (TkxEscapeWatch::StopLoopsIn({FrameWidget()}, [self] {
            if (self)
                self->FrameWidget()->close();
        })) {
        m_closesAfterLoop = true;
        return false;
    }
    m_closesAfterLoop = false;
    // Asked again while the compile of an earlier Yes still runs: the window
    // still closes once it has been stored.
    if (m_closeWhenCompiled)
        return false;
    bool result = CanClose();
    if (result && FModified) {
        const bool active = MainWindow() && MainWindow()->ActiveFrame() == SubWindow();
        if (!active && !IsToastObject())
            ShowMdiChild(this);
        const int answer = AppMessageBox(QStringLiteral("情報が変更されています。コンパイルしますか？"),
                                         MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            result = false;
        else if (answer == IDYES)
            result = compileBeforeClose();
    }
    if (result)
        SaveWindowSize();
    return result;
}

bool TkxForm::compileBeforeClose()
{
    // Whether the compile ended inside the call, and how.
    struct TEnd
    {
        bool waiting = false;
        std::optional<TkxCompileResult> result;
    };
    auto ended = std::make_shared<TEnd>();
    try {
        Compile([self = QPointer<TkxForm>(this), ended](TkxCompileResult result) {
            if (!ended->waiting)
                ended->result = result;
            else if (self)
                self->closeAfterCompile(result);
        });
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        ShowApplicationException(e);
        return false;
    }
    if (ended->result)
        return *ended->result == TkxCompileResult::Stored;
    // The compile goes on without a local wait.
    ended->waiting = true;
    m_closeWhenCompiled = true;
    return false;
}

void TkxForm::closeAfterCompile(TkxCompileResult result)
{
    if (!std::exchange(m_closeWhenCompiled, false))
        return;
    if (result != TkxCompileResult::Stored) {
        // The window stays with its edits.
        emit CloseGivenUp();
        return;
    }
    // Once the handler that reported the end has returned. The edits are on
    // the server, whatever the window's reload has marked meanwhile: the
    // close asks nothing.
    QTimer::singleShot(0, this, [this] {
        SetModified(false);
        if (!FrameWidget()->close() && !ClosesLater())
            emit CloseGivenUp();
    });
}

struct TkxCompileEnd::TState
{
    // Held as a plain object: the last step of a compile may be dropped
    // while its window is being destroyed, when it is no TkxForm any more
    // (qobject_cast finds none then) though its pointer is not yet cleared.
    QPointer<QObject> form;
    quint64 compile = 0;
    bool ended = false;

    ~TState()
    {
        if (ended || !form)
            return;
        QMetaObject::invokeMethod(
            form.data(),
            [form = form, compile = compile] {
                if (auto *window = qobject_cast<TkxForm *>(form.data()))
                    window->endCompile(compile, TkxCompileResult::Failed);
            },
            Qt::QueuedConnection);
    }
};

void TkxCompileEnd::operator()(TkxCompileResult result) const
{
    if (!m_state || std::exchange(m_state->ended, true))
        return;
    if (auto *window = qobject_cast<TkxForm *>(m_state->form.data()))
        window->endCompile(m_state->compile, result);
}

bool TkxCompileEnd::Run(const std::function<void()> &step) const
{
    try {
        step();
        return true;
    } catch (const EAbort &) {
        (*this)(TkxCompileResult::Refused);
    } catch (const std::exception &e) {
        ShowApplicationException(e);
        (*this)(TkxCompileResult::Failed);
    }
    return false;
}

void TkxForm::Compile(std::function<void(TkxCompileResult)> then)
{
    if (then)
        m_compileThen << std::move(then);
    if (m_compiling)
        return;
    m_compiling = true;
    auto state = std::make_shared<TkxCompileEnd::TState>();
    state->form = this;
    state->compile = ++m_compile;
    const TkxCompileEnd end(state);
    state.reset();
    try {
        StartCompile(end);
    } catch (const EAbort &) {
        end(TkxCompileResult::Refused);
        throw;
    } catch (...) {
        end(TkxCompileResult::Failed);
        throw;
    }
    // No step took a copy: nothing was sent.
    if (end.m_state.use_count() == 1)
        end(TkxCompileResult::Refused);
}

void TkxForm::StartCompile(const TkxCompileEnd &)
{
}

void TkxForm::endCompile(quint64 compile, TkxCompileResult result)
{
    if (!m_compiling || compile != m_compile)
        return;
    m_compiling = false;
    const auto then = std::exchange(m_compileThen, {});
    emit CompileEnded(result);
    for (const auto &f : then)
        f(result);
}

bool TkxForm::AskCompileBeforePageChange(bool ask)
{
    if (FModified && ask) {
        const int answer = AppMessageBox(QStringLiteral("情報が変更されています。コンパイルしますか？"),
                                         MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES) {
            try {
                Compile();
            } catch (const EAbort &) {
                // a refused validation or a No keeps the page
            } catch (const std::exception &e) {
                ShowApplicationException(e);
            }
        } else {
            FModified = false;
        }
    }
    return !FModified;
}

void TkxForm::closeEvent(QCloseEvent *event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    if (ConnectionManager)
        ConnectionManager->RemoveHandle(m_formId);
    // An MDI child is freed with its sub-window; a window outside the MDI area
    // (a dialog, a hidden instance) belongs to whoever created it.
    event->accept();
}

void TkxForm::Activate()
{
    if (FOwnerForm) {
        // The selector item of the same identity, unless that is another
        // session: then the item of this window's session.
        const QList<TfrmObject *> sessions = OpenWindows().Sessions();
        const QString identity = FOwnerForm->IdentityText();
        const auto found = std::find_if(sessions.cbegin(), sessions.cend(),
                                        [&](TfrmObject *f) { return f->IdentityText() == identity; });
        TfrmObject *select = found == sessions.cend() ? nullptr : *found;
        if (select && select->SessionID() != FOwnerForm->SessionID())
            select = kxforms::sessionOf(FOwnerForm->SessionID());
        OpenWindows().SetCurrentSession(select);
    }
    OpenWindows().SetCurrentTab(m_formId);
    OpenWindows().Repaint();
}

void TkxForm::SwitchConnectionDisplay()
{
    if (!FOwnerForm)
        return;
    try {
        if (ConnectionManager)
            ConnectionManager->ChangeSessionID(m_formId, FOwnerForm->SessionID());
        OpenWindows().SetCurrentSession(kxforms::sessionOf(FOwnerForm->SessionID()));
        OpenWindows().Repaint();
    } catch (...) {
        AppMessageBox(QStringLiteral("Databaseコネクション表示の切り替えに失敗しました。"), MB_ICONWARNING);
    }
}

QString TkxForm::GetSchemaPrefix(const QString &schema) const
{
    return GetSchemaPrefixEx(schema, schema);
}

QString TkxForm::GetSchemaPrefixEx(const QString &schema, const QString &baseSchema) const
{
    if (SourceMode == smText)
        return ScriptSchemaPrefix(schema, baseSchema);
    if (schema.trimmed().isEmpty())
        return QString();
    return QuoteRawName(schema) + QLatin1Char('.');
}

void TkxForm::LoadWindowSize()
{
    if (!m_windowSizeKind.isEmpty())
        LoadWindowSizeFrom(m_windowSizeKind);
}

void TkxForm::SaveWindowSize()
{
    if (!m_windowSizeKind.isEmpty())
        SaveWindowSizeTo(m_windowSizeKind);
}

void TkxForm::LoadWindowSizeFrom(const QString &kind)
{
    QWidget *frame = FrameWidget();
    if (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    TkxWindowLayout layout;
    if (!layout.Read(kind))
        return;
    frame->resize(layout.Width.value_or(frame->width()), layout.Height.value_or(frame->height()));
}

void TkxForm::SaveWindowSizeTo(const QString &kind)
{
    QWidget *frame = FrameWidget();
    if (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    TkxWindowLayout layout;
    layout.Width = frame->width();
    layout.Height = frame->height();
    layout.Write(kind);
}

bool TkxForm::event(QEvent *event)
{
    if (event->type() == WM_DBCHANGE) {
        DBChange();
        return true;
    }
    if (event->type() == WM_RELOADOBJECT) {
        Reload();
        return true;
    }
    return QWidget::event(event);
}

void TkxForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange && m_hasTaskTab)
        OpenWindows().SetTabHint(m_formId, windowTitle());
    QWidget::changeEvent(event);
}

bool TkxForm::FormKeyDown(QObject *target, QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt && !event->isAutoRepeat()) {
        // Alt on a memo: the next selection it starts takes the other mode
        // (box instead of lines); the key itself goes on.
        for (auto *w = qobject_cast<QWidget *>(target); w && w != this; w = w->parentWidget())
            if (auto *memo = dynamic_cast<TkxMemo *>(w)) {
                memo->KeyDownAltKey = true;
                break;
            }
        return false;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        if (FPageControl && FPageControl->count() > 1) {
            FPageControl->tabBar()->setFocus();
            const int step = event->key() == Qt::Key_PageUp ? -1 : 1;
            const int index = FPageControl->currentIndex() + step;
            if (index >= 0 && index < FPageControl->count())
                FPageControl->setCurrentIndex(index);
        }
        return true; // swallowed in every case
    }
    return false;
}

void TkxForm::bindQueries(QObject *parent)
{
    for (QObject *child : parent->children()) {
        if (auto *query = qobject_cast<TkxQuery *>(child)) {
            query->CloseWithoutWait(); // rows still coming are dropped from the event loop
            query->Unprepare();
            query->setConnection(FOwnerForm ? FOwnerForm->Session().Connection() : nullptr);
            query->ResourceOptions().EscapeExpand = false;
        }
        bindQueries(child);
    }
}

void TkxForm::closeQueries(QObject *parent)
{
    for (QObject *child : parent->children()) {
        if (auto *query = qobject_cast<TkxQuery *>(child)) {
            // The window goes: rows its query still streams are dropped
            // without a local wait.
            RunLoggingErrors("closing a window's query", [query] {
                query->CloseWithoutWait();
                query->Unprepare();
            });
        }
        closeQueries(child);
    }
}

QList<QWidget *> OwnedWindows(QObject *owner)
{
    QList<QWidget *> result;
    if (!owner)
        return result;
    const auto links = owner->findChildren<QObject *>(QStringLiteral("kxOwnerLink"), Qt::FindDirectChildrenOnly);
    QList<QWidget *> linked;
    for (QObject *link : links) {
        if (QWidget *w = static_cast<kxforms::OwnerLink *>(link)->window())
            linked.append(w);
    }
    for (QWidget *child : MdiChildren()) {
        if (linked.contains(child))
            result.append(child);
    }
    for (QWidget *w : linked) {
        if (!result.contains(w))
            result.append(w);
    }
    return result;
}

void DestroyOwnedWindows(QObject *owner)
{
    if (!owner)
        return;
    const auto links = owner->findChildren<QObject *>(QStringLiteral("kxOwnerLink"), Qt::FindDirectChildrenOnly);
    for (QObject *link : links)
        delete link; // takes its window along
}

/*
 * Base behaviour of the administration windows: binding to a connection, loading rows
 * asynchronously, running commands, and showing waits and errors. A load is bracketed by BeginLoad
 * and EndLoad, with Query carrying its statements in between; a reload requested meanwhile is held
 * back and started by EndLoad. Changing the connection raises m_generation, by which Query
 * recognises answers that belong to an earlier choice. Commands are counted separately in
 * m_commands and share only the busy cursor and the Escape key with loads. The end of the file
 * colours rows by tone and fills list views.
 */
#include "admin/adminform.h"

#include "browser/connectionselector.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "controls/kxlistview.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/recparam.h"
#include "platform/db/kxconnection.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QToolBar>

TkxAdminForm::TkxAdminForm(IKxConnectionWindow *owner, const TAdminKind &kind) : TkxForm(ToolWindowOwner(owner)), m_kind(kind)
{
    SetOwnerForm(owner);
    SetWindowSizeKind(kind.Key);
}
TkxAdminForm::~TkxAdminForm()
{
    showQueuedWait(false);
}

QString TkxAdminForm::QueuedWaitText(const TAdminKind &kind)
{
    return kind.Title + QStringLiteral("：他の処理の終了を待っています。 [ESC]キーを押すと処理を中断");
}

// Does nothing when the state is unchanged, so every path that ends a wait may call it with false.
void TkxAdminForm::showQueuedWait(bool waiting)
{
    if (waiting == m_waitShown)
        return;
    m_waitShown = waiting;
    if (waiting) {
        SetStatusText(QueuedWaitText(m_kind));
        // The count serves as a mark of ownership: if it is 7 after this text and still 7 at the
        // end, the default message returns; at 8 another text has been written and stays.
        m_waitStatus = StatusTextCount();
    } else if (StatusTextCount() == m_waitStatus && MainWindow()) {
        // Nothing else has been written there meanwhile.
        MainWindow()->SetDefMessage();
    }
    updateBusyLook();
}

void TkxAdminForm::updateBusyLook()
{
    // Two independent reasons keep the cursor busy, so the end of a load must not clear it while a
    // command is still running.
    if (m_waitShown || m_commands > 0)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

QString TkxAdminForm::ConnectionText(IKxConnectionWindow *form, bool shortForm)
{
    if (!form || !form->Session().Connection())
        return QString();
    return ConnectionIdentityText(*form->Session().Connection(), 0, shortForm);
}

QString TkxAdminForm::CaptionFor(const TAdminKind &kind, IKxConnectionWindow *form)
{
    return kind.Title + QStringLiteral(" - ") + ConnectionText(form, false);
}

bool TkxAdminForm::Lists(const TAdminKind &kind, IKxConnectionWindow *form)
{
    if (!form)
        return false;
    return !kind.AdvancedServerOnly
           || (form->Session().IsAdvancedServer() && form->Session().DBVer() >= kind.AdvancedServerFrom);
}

TkxSession *TkxAdminForm::Session() const
{
    IKxConnectionWindow *connection = ConnectionWindow();
    return connection ? &connection->Session() : nullptr;
}

void TkxAdminForm::BindRefreshAndExit(QAction *refresh, QAction *exit)
{
    refresh->setIcon(KxImage(16));
    exit->setIcon(KxImage(42));
    connect(refresh, &QAction::triggered, this, [this] { Reload(); });
    connect(exit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
}

void TkxAdminForm::FinishOpen(QComboBox *selector, QToolBar *toolBar)
{
    // The toolbar may be null; separators keep their own width.
    for (QAction *action : toolBar ? toolBar->actions() : QList<QAction *>())
        if (QWidget *button = toolBar->widgetForAction(action); button && !action->isSeparator())
            button->setMinimumWidth(78);
    m_selector = selector;
    // Must exist before the cmbDBNameChange call below, which uses it without a check and starts
    // the first load.
    m_connections = new TkxConnectionSelector(this, selector, [this] { cmbDBNameChange(); },
                                              [this](IKxConnectionWindow *form) { return Lists(m_kind, form); });
    UpdateCaption();
    CreateTaskButton();
    SetTaskIcon(m_kind.Icon);
    ShowWindow();
    cmbDBNameChange();
}

void TkxAdminForm::cmbDBNameChange()
{
    m_connections->Choose();
    // What a load of the previous connection brings is no longer shown.
    ++m_generation;
    ConnectionSwitched();
    Reload();
}

void TkxAdminForm::DBChange()
{
    // The window's connection has gone: the window goes too (the selector
    // closes it); a load still running is dropped.
    if (m_connections && !m_connections->Refill())
        ++m_generation;
}

QString TkxAdminForm::CaptionText() const
{
    return CaptionFor(m_kind, ConnectionWindow());
}

QString TkxAdminForm::TaskText() const
{
    return ConnectionText(ConnectionWindow(), true);
}

void TkxAdminForm::UpdateCaption()
{
    setWindowTitle(CaptionText());
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    SetTaskCaption(TaskText());
}

// False means a load is already running and the caller must not send its queries. However many
// requests arrive meanwhile, they collapse into one reload.
bool TkxAdminForm::BeginLoad()
{
    if (m_loading) {
        m_reloadPending = true;
        return false;
    }
    m_loading = true;
    m_reloadPending = false;
    m_cancelled = false;
    UpdateCaption();
    return true;
}

void TkxAdminForm::EndLoad()
{
    if (!m_loading)
        return;
    // Cleared before Reload is called, since BeginLoad would otherwise only queue the request
    // again.
    m_loading = false;
    showQueuedWait(false);
    if (m_reloadPending) {
        m_reloadPending = false;
        Reload();
        return;
    }
    // Reached only when no reload was pending, so listeners hear of the last load in a chain, not
    // of those it replaced.
    emit Loaded();
}

// On success the load stays open: done must call EndLoad itself or send the next query. Here
// EndLoad runs only for a missing connection, an outdated answer, an error without its own
// handler, or a handler that throws.
void TkxAdminForm::Query(const QString &sql, const QVariantList &values,
                         std::function<void(const TkxAsyncResult &)> done,
                         std::function<void(const std::exception &)> failed)
{
    TkxSession *session = Session();
    if (!session || !session->Connection()) {
        EndLoad();
        return;
    }
    const quint64 generation = m_generation;
    // Another statement holds the session: the load waits for its turn.
    if (session->Connection()->Occupied())
        showQueuedWait(true);
    session->Connection()->sendAsync(sql, values, this, [this, generation, done, failed](const TkxAsyncResult &r) {
        showQueuedWait(false);
        // Sent under generation 4, answered after a switch made it 5: the rows are dropped, but
        // EndLoad must still run, because it starts the reload queued by the switch.
        if (generation != m_generation) {
            EndLoad();
            return;
        }
        if (r.error) {
            try {
                std::rethrow_exception(r.error);
            } catch (const EAbort &) {
                // the connection went under the load; the window follows it
            } catch (const std::exception &e) {
                if (m_cancelled) {
                    // stopped by the user, who knows why
                    EndLoad();
                    return;
                }
                if (failed) {
                    // The failed handler takes over the duty to end the load, for instance by
                    // sending a simpler query; only if it throws is the load ended here.
                    if (!RunShowingErrors([&] { failed(e); }))
                        EndLoad();
                    return;
                }
                ShowApplicationException(e);
            }
            EndLoad();
            return;
        }
        if (!RunShowingErrors([&] { done(r); }))
            EndLoad();
    });
}

// Unlike Query, this ignores the generation and leaves errors in the result, so done runs even
// after a connection change and has to check r itself.
void TkxAdminForm::Command(const QString &sql, const QVariantList &values,
                           std::function<void(const TkxAsyncResult &)> done)
{
    TkxSession *session = Session();
    if (!session || !session->Connection())
        Abort(); // the connection went; the window follows it
    ++m_commands;
    updateBusyLook();
    session->Connection()->sendAsync(sql, values, this, [this, done](const TkxAsyncResult &r) {
        // Counted down before done runs, so that a follow-up command started there sets the busy
        // cursor anew.
        --m_commands;
        updateBusyLook();
        RunShowingErrors([&] { done(r); });
    });
}

// Sends the statements one at a time, each from the answer to the one before. With A, B and C, an
// error in B makes rethrow leave the handler, so C is not sent and then is not called. An empty
// list calls then at once.
void TkxAdminForm::Commands(const QStringList &statements, std::function<void()> then)
{
    if (statements.isEmpty()) {
        then();
        return;
    }
    Command(statements.first(), {}, [this, rest = statements.mid(1), then](const TkxAsyncResult &r) {
        r.rethrow();
        Commands(rest, then);
    });
}

void TkxAdminForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (m_loading || m_commands > 0) && Session() && Session()->Connection()) {
        // Set only for a load, where it silences the error that the cancelled query returns.
        // Dropping the pending reload keeps EndLoad from restarting what the user has just
        // stopped.
        m_cancelled = m_loading;
        m_reloadPending = false;
        Session()->Connection()->Cancel(this);
        event->accept();
        return;
    }
    TkxForm::keyPressEvent(event);
}

// Runs as a step of a load: if the query fails, the load ends and next is not called. An empty
// result gives -1.
void TkxAdminForm::QueryOwnPid(std::function<void()> next)
{
    Query(QStringLiteral("SELECT pg_backend_pid()"), {}, [this, next](const TkxAsyncResult &r) {
        m_ownPid = r.rows.isEmpty() ? -1 : r.rows.first().value(0).toInt();
        next();
    });
}

QColor TkxToneDelegate::ToneColor(kxadmin::TRowTone tone)
{
    switch (tone) {
    case kxadmin::TRowTone::Own: return QColor(Qt::blue);
    case kxadmin::TRowTone::Waiting: return QColor(Qt::red);
    case kxadmin::TRowTone::Normal: break;
    }
    // An invalid colour, which initStyleOption takes as leaving the palette alone.
    return {};
}

void TkxToneDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QColor color = ToneColor(m_tone(index.row()));
    if (color.isValid()) {
        option->palette.setColor(QPalette::Text, color);
        // Set as well, so that a selected row keeps its tone.
        option->palette.setColor(QPalette::HighlightedText, color);
    }
}

// The first value of a row becomes the item's caption, and subItems supplies the remaining
// columns. Sorting comes after all rows are in, inside the update bracket.
void ShowListRows(TkxListView *list, const QList<QVariantList> &rows,
                  const std::function<QStringList(const QVariantList &row)> &subItems)
{
    list->BeginUpdate();
    list->Clear();
    for (const QVariantList &row : rows)
        list->AddItem(kxadmin::CellText(row.value(0)), subItems(row));
    list->CustomSort();
    list->EndUpdate();
}

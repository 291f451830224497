/*
 * Ties a list of statements to the query text below it, the shared actions and one background run,
 * m_run, which carries the reset and is open to derived windows through run(). A derived window
 * constructs the form, calls setUpList once its controls exist, then showList; until setUpList has
 * run, the list, action and selector pointers are null and the other methods use them unchecked.
 * From then on a change of row or the end of a run leads to updateActions. A change of connection
 * drops the run in hand before the derived window is told.
 */
#include "analysis/statementlistform.h"

#include "analysis/analysisheader.h"
#include "analysis/listoutput.h"
#include "analysis/statementstats.h"
#include "browser/connectionselector.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/sqlwindowopener.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/messagethenclose.h"
#include "core/recparam.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QTreeWidget>

using namespace kxanalysis;

TkxStatementListForm::TkxStatementListForm(IKxConnectionWindow *owner, const TStatementListKind &kind)
    : TkxForm(ToolWindowOwner(owner)), m_kind(kind), m_run(new TkxBackgroundRun(this))
{
    SetOwnerForm(owner);
}

TkxStatementListForm::~TkxStatementListForm() = default;

QString TkxStatementListForm::captionFor(const TStatementListKind &kind, IKxConnectionWindow *owner)
{
    // With no connection window the identity part is empty and the caption ends after " - ".
    IKxConnectionWindow *cw = owner;
    return QString::fromUtf8(kind.Title) + QStringLiteral(" - ") + (cw ? cw->IdentityText() : QString());
}

template <class T>
T *TkxStatementListForm::control(const char *name) const
{
    // The look-up goes by object name and type, so a control renamed in the form or given another
    // class is not found. It throws instead of giving null, which lets setUpList use each result
    // unchecked.
    T *found = findChild<T *>(QString::fromLatin1(name));
    if (!found)
        throw Exception(QStringLiteral("The form has no control %1.").arg(QString::fromLatin1(name)));
    return found;
}

void TkxStatementListForm::setUpList(QTreeWidget *list, int queryColumn, const QList<int> &widths,
                                     const QList<QAction *> &rowActions)
{
    m_list = list;
    // Columns beyond the end of widths keep the width they have; widths must not name more columns
    // than the list has.
    for (int c = 0; c < widths.size(); ++c)
        m_list->setColumnWidth(c, widths.at(c));
    m_queryColumn = queryColumn;
    m_rowActions = rowActions;
    m_query = control<QPlainTextEdit>("txtQuery");
    m_refresh = control<QAction>("actRefresh");
    m_clear = control<QAction>("actSQLClear");
    m_output = control<QAction>("actOutput");
    m_excel = control<QAction>("actExcel");
    m_copy = control<QAction>("actCopy");
    auto *explan = control<QAction>("actExplan");
    auto *sqlCopy = control<QAction>("actSQLCopy");

    SetWindowSizeKind(QString::fromLatin1(m_kind.SizeKind));
    setProperty("HelpContext", m_kind.HelpContext);
    setWindowIcon(KxImage(m_kind.Icon));
    setWindowTitle(captionFor(m_kind, ConnectionWindow()));
    m_connections = new TkxConnectionSelector(this, control<QComboBox>("cmbDBName"), [this] { cmbDBNameChange(); });
    m_list->addActions(m_rowActions);
    // The actions are brought up to date before the signal goes on, so a listener finds them as
    // the list stood when the run ended.
    connect(m_run, &TkxBackgroundRun::Finished, this, [this] {
        updateActions();
        emit Finished();
    });
    connect(m_refresh, &QAction::triggered, this, [this] { Reload(); });
    connect(m_clear, &QAction::triggered, this, [this] { RunShowingErrors([this] { actSQLClearExecute(); }); });
    connect(explan, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExplanExecute(); }); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { RunShowingErrors([this] { actExplanExecute(); }); });
    connect(sqlCopy, &QAction::triggered, this, [this] { actSQLCopyExecute(); });
    connect(control<QAction>("actExit"), &QAction::triggered, this, [this] { FrameWidget()->close(); });
    SetUpOutputButton(this, control<QToolBar>("tolCmd"), m_output, m_excel, m_copy);
    kxframes::WidenCommandButtons(control<QToolBar>("tolCmd"));
    connect(m_excel, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExcelExecute(); }); });
    connect(m_copy, &QAction::triggered, this, [this] { actCopyExecute(); });
    auto *menu = new QMenu(QString::fromUtf8(m_kind.Title) + QStringLiteral("(&O)"), this);
    menu->addActions({m_refresh, m_clear});
    menu->addSeparator();
    menu->addActions({m_excel, m_copy});
    SetWindowMenu(this, menu);
    // With no current row selectedQuery gives an empty text, so the query box is emptied rather
    // than left showing the previous statement.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
        m_query->setPlainText(selectedQuery());
        updateActions();
    });
    m_run->StopOnEscape(this);
    m_run->StopOnEscape(m_list);
}

void TkxStatementListForm::showList()
{
    // The button is created first because SetTaskIcon, and SetTaskCaption inside updateCaption,
    // apply to it.
    CreateTaskButton();
    SetTaskIcon(m_kind.Icon);
    ShowWindow();
    updateCaption();
    updateActions();
}

void TkxStatementListForm::updateCaption()
{
    setWindowTitle(captionFor(m_kind, ConnectionWindow()));
    // The MDI subwindow carries a title of its own, so the form's title is copied to it. The task
    // caption below stays as it was while there is no connection to describe.
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    if (IKxConnectionWindow *cw = ConnectionWindow(); cw && cw->Session().Connection())
        SetTaskCaption(ConnectionIdentityText(*cw->Session().Connection(), 0, true));
}

void TkxStatementListForm::cmbDBNameChange()
{
    // When Choose gives false, the caption, the run in hand and the rows are all left alone.
    if (!m_connections->Choose())
        return;
    updateCaption();
    // What a read of the previous connection would bring is not shown.
    m_run->Abandon();
    // Must follow Abandon: an override may start its read on the same m_run, and abandoning
    // afterwards would drop that new read.
    connectionChanged();
    updateActions();
}

void TkxStatementListForm::DBChange()
{
    m_connections->Refill();
}

bool TkxStatementListForm::Running() const
{
    return m_run->Running();
}

QString TkxStatementListForm::selectedQuery() const
{
    const QTreeWidgetItem *item = m_list->currentItem();
    return item ? item->text(m_queryColumn) : QString();
}

void TkxStatementListForm::updateActions()
{
    // Row actions depend on the selection alone and stay usable during a run; refresh and clear
    // depend on the run alone. Output needs both an idle run and rows: idle with 0 rows leaves it
    // off, 40 rows during a read also leaves it off. Adding rows does not by itself call this, so
    // a window that fills its list has to.
    const bool row = m_list->currentItem() != nullptr;
    for (QAction *a : m_rowActions)
        a->setEnabled(row);
    m_refresh->setEnabled(!Running());
    m_clear->setEnabled(!Running());
    for (QAction *output : {m_output, m_excel, m_copy})
        output->setEnabled(!Running() && m_list->topLevelItemCount() > 0);
}

bool TkxStatementListForm::readSucceeded(const std::exception_ptr &error, bool available)
{
    if (error) {
        // The error arrives as a stored exception; rethrowing it inside RunShowingErrors shows it
        // the way a failing action's error is shown. It is tested before available, which is not
        // consulted after a failed read.
        RunShowingErrors([error] { std::rethrow_exception(error); });
        return false;
    }
    if (!available) {
        // The window is on its way to closing after this, so a caller must stop at false and not
        // fill the list.
        AppMessageThenClose(FrameWidget(), kStatsMissingMessage, MB_ICONWARNING);
        return false;
    }
    return true;
}

void TkxStatementListForm::actSQLClearExecute()
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw)
        return;
    // Running is tested before the question, so nothing is asked while a read is under way. The
    // second button, No, is the default, so pressing Enter does not clear the statistics.
    if (!m_run->Running()
        && AppMessageBox(kStatsResetQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        // The run gets the connection's parameters, and the reset works on the connection handed
        // to the lambda, not on the session's.
        m_run->Start(cw->Session().Connection()->Params(), [](TkxConnection &conn) { ResetStatementStats(conn); },
                     [this](std::exception_ptr error) {
                         if (error) {
                             // Caught here rather than through RunShowingErrors so that the
                             // message can begin with kStatsResetFailed. After a failure there is
                             // no reload.
                             try {
                                 std::rethrow_exception(error);
                             } catch (const std::exception &e) {
                                 AppMessageBox(kStatsResetFailed + QString::fromUtf8(e.what()), MB_ICONSTOP);
                             }
                             return;
                         }
                         AppMessageBox(kStatsResetDone, MB_ICONINFORMATION);
                         // Queued, so that Reload starts from the event loop once this completion
                         // callback has returned, not from inside the run that is just ending. Qt
                         // discards the call if the form is destroyed first.
                         QMetaObject::invokeMethod(this, [this] { Reload(); }, Qt::QueuedConnection);
                     });
    }
    // Turns refresh and clear off at once when a reset has started; after a No it changes nothing.
    updateActions();
}

void TkxStatementListForm::actExplanExecute()
{
    const QString query = selectedQuery();
    // A double click arrives here too, and an empty statement opens no window.
    if (!query.isEmpty())
        OpenSQLWindow(ConnectionWindow(), {query, true, true});
}

void TkxStatementListForm::actSQLCopyExecute()
{
    const QString query = selectedQuery();
    if (!query.isEmpty())
        QApplication::clipboard()->setText(query);
}

void TkxStatementListForm::actExcelExecute()
{
    ListExcelOutput(this, QString::fromLatin1(m_kind.OutputKind), TreeOutputList(m_list, m_list->columnCount()), false);
    // Not reached when the output throws, since the exception goes straight up to
    // RunShowingErrors.
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

void TkxStatementListForm::actCopyExecute()
{
    ListClipboardOutput(TreeListRows(m_list, m_list->columnCount()));
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

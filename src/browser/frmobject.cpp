#include "browser/frmobject.h"
#include "browser/workspaceview.h"

#include "browser/frmschemaselect.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/kxopenwindows.h"
#include "browser/objectlistlayout.h"
#include "browser/objectlisttree.h"
#include "browser/objectlistview.h"
#include "browser/objectopener.h"
#include "browser/objecttreeview.h"
#include "core/catalogquery.h"
#include "core/uihelpers.h"
#include "core/exceptiondisplay.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/recparam.h"
#include "core/sessionqueries.h"
#include "core/settingskeys.h"
#include "core/windowlayout.h"
#include "core/wherehistory.h"
#include "controls/kximagelist.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "ui_frmobject.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRandomGenerator>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <utility>

TfrmObject::TfrmObject(const QString &host, const QString &port, const QString &sid, const QString &schema,
                       const QString &userId, TColor colorIndex)
    : QWidget(nullptr), m_session(new TkxSession(this)), m_formId(NewFormID()),
      m_logonSchema(schema), m_sid(sid), m_host(host), m_port(port), m_user(userId), m_colorIndex(colorIndex),
      m_ui(std::make_unique<Ui::TfrmObject>())
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildControls();
    setWindowIcon(KxImage(kximg::ObjectList));
    setWindowTitle(QStringLiteral("オブジェクトリスト - ") + IdentityText());
}

TfrmObject::~TfrmObject()
{
    // Windows working on this connection go first, while it still exists.
    DestroyOwnedWindows(this);
    if (!m_closed)
        unregister();
}

QPointer<TfrmObject> TfrmObject::BeginLogon(const QString &host, const QString &port, const QString &sid,
                                            const QString &schema, const QString &userId, const QString &password,
                                            TColor colorIndex, TLogonEnded ended)
{
    auto *form = new TfrmObject(host, port, sid, schema, userId, colorIndex);
    form->m_logonEnded = ended ? std::move(ended) : TLogonEnded([](TfrmObject *, std::exception_ptr) {});
    form->m_session->ArmKeepAlive();
    SetStatusText(QStringLiteral("データベースに接続中です．．．"));
    form->m_session->ConnectAsync(host, port, sid, schema, userId, password, [form](std::exception_ptr error) {
        if (error) {
            form->endLogon(error);
            return;
        }
        form->m_session->BeginWorkAsync([form](const QStringList &schemas, std::exception_ptr error) {
            if (!error && form->m_abandoned)
                error = std::make_exception_ptr(EAbort());
            if (!error) {
                try {
                    form->placeWindow(schemas);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            form->endLogon(error);
        });
    });
    return form;
}

void TfrmObject::AbandonLogon()
{
    // The connect or the statement running ends with a silent abort, which
    // ends the logon; nothing was registered yet.
    if (!m_logonEnded)
        return;
    m_abandoned = true;
    m_session->Close();
}

void TfrmObject::endLogon(std::exception_ptr error)
{
    const TLogonEnded ended = std::exchange(m_logonEnded, {});
    // Whatever the closed session said, an abandoned logon ends silently.
    if (error && m_abandoned)
        error = std::make_exception_ptr(EAbort());
    if (error) {
        SetStatusText(QString());
        m_session->Close();
        deleteLater();
    }
    if (MainWindow())
        MainWindow()->SetDefMessage();
    if (ended)
        ended(error ? nullptr : this, error);
}

void TfrmObject::placeWindow(const QStringList &schemas)
{
    QMdiSubWindow *sub = nullptr;
    // The window that was active before, to be given back its state when a
    // step fails after this window has joined the work area.
    QPointer<QMdiSubWindow> previous;
    Qt::WindowStates previousState;
    try {
        // Only a connection that is set up takes a place in the work area: a
        // failed logon leaves the other windows as they were.
        if (MainWindow()) {
            previous = MainWindow()->ActiveFrame();
            if (previous)
                previousState = previous->windowState();
            sub = MainWindow()->AddWindow(this);
        }
        if (sub) {
            sub->setAttribute(Qt::WA_DeleteOnClose);
            connect(sub, &QMdiSubWindow::windowStateChanged, this,
                    ShowingErrors([this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                        // The area also activates a window as it is minimised
                        // (the last one of "minimise all"); selecting the
                        // connection then would restore it. It is selected
                        // when the window comes up again.
                        const auto shownActive = [](Qt::WindowStates state) {
                            return (state & Qt::WindowActive) && !(state & Qt::WindowMinimized);
                        };
                        if (!shownActive(oldState) && shownActive(newState))
                            FormActivate();
                    }));
            sub->show();
            FitIntoWorkArea(sub);
        }
        MYSID = qint32(QRandomGenerator::global()->bounded(1, 0x7FFFFFFF));

        // The identity text keeps what was typed; the registry takes the
        // schema the session works in.
        const QString workSchema = m_session->DefaultSchema();
        if (ConnectionManager) {
            ConnectionManager->AddConnection(m_formId, MYSID, m_user, m_session->Database(),
                                             workSchema.isEmpty() ? m_logonSchema : workSchema, m_colorIndex);
            m_registered = true;
        }
        const QColor background = ColorToQColor(ConnectionManager ? ConnectionManager->GetBackgroundColor(MYSID)
                                                                   : m_colorIndex);
        for (QFrame *panel : {m_ui->pnlFind, m_ui->pnlListHeader}) {
            QPalette palette = panel->palette();
            palette.setColor(QPalette::Window, background);
            panel->setPalette(palette);
            panel->setAutoFillBackground(true);
        }

        if (MainWindow()) {
            OpenWindows().AddSession(this, IdentityText());
            m_inSelector = true;
            OpenWindows().SetCurrentSession(this);
            MainWindow()->ConnectionSelectorChanged();
        }
        BroadcastToMdiChildren(WM_DBCHANGE);

        (AppOption.TreeSort == 1 ? m_ui->btnTree2 : m_ui->btnTree1)->setChecked(true);
        Disp = kxsettings::ObjectTreeDisplay(m_session->Database()).Read();
        if (Disp >= 0 && Disp < m_ui->cmbTree->count())
            m_ui->cmbTree->setCurrentIndex(Disp);
        m_ui->btnLevel0->setChecked(AppOption.ShowLevel0);
        m_ui->btnLevel1->setChecked(AppOption.ShowLevel1);
        LoadLayout();
        m_ui->pnlFind->setVisible(AppOption.Find);
        // Without row selection only the caption is painted selected; the
        // selection itself is always of whole rows, so a click on any column
        // selects its object and the commands and the drag see it.
        m_ui->lstObject->setRowSelect(AppOption.RowSelect);
        if (MainWindow())
            m_ui->lstObject->setViewStyle(MainWindow()->ObjectListReportStyle() ? vsReport : vsList);
        // The tree from the schema list the set-up read, and the list of the
        // node it selects.
        showTree(schemas);
        if (!AppOption.UseLowerName) {
            // Names are folded to lower case on this setting, so the filter is too.
            QLineEdit *edit = m_ui->cmbFind->lineEdit();
            connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
                const QString lower = text.toLower();
                if (lower != text) {
                    const int pos = edit->cursorPosition();
                    edit->setText(lower);
                    edit->setCursorPosition(pos);
                }
            });
        }
        {
            QStringList history;
            LoadWhereHistory(QStringLiteral("%"), QStringLiteral("%"), history);
            m_ui->cmbFind->addItems(history);
            m_ui->cmbFind->setCurrentIndex(-1);
        }

        const QString shortText = FormatRecParam(MakeRecParam(m_host, m_sid, m_logonSchema, m_port, m_user,
                                                              QString(), QString(), QString(), QString()),
                                                 0, true);
        if (CreateTaskTab(m_formId, this, TaskTabCaption(shortText), windowTitle(), kximg::ObjectList) >= 0)
            m_hasTaskTab = true;
        if (MainWindow())
            MainWindow()->ShowWorkSpace(nullptr);
    } catch (...) {
        unregister();
        // The list the tree started must not answer a window that goes.
        m_ui->lstObject->Abandon();
        if (sub) {
            // The sub-window must not take this half-built window along.
            sub->hide();
            sub->setWidget(nullptr);
            setParent(nullptr);
            sub->deleteLater();
            if (previous) {
                previous->setWindowState(previousState);
                if (QMdiArea *area = previous->mdiArea())
                    area->setActiveSubWindow(previous);
            }
        }
        throw;
    }
}

QString TfrmObject::DefaultSchema() const
{
    return m_session->DefaultSchema();
}

QString TfrmObject::IdentityText() const
{
    return FormatRecParam(MakeRecParam(m_host, m_sid, m_logonSchema, m_port, m_user, QString(), QString(),
                                       QString(), QString()),
                          0, false);
}

void TfrmObject::buildControls()
{
    m_ui->setupUi(this);
    m_loads = new TkxLoadState(this);
    m_loads->setObjectName(QStringLiteral("kxWindowLoad"));
    // Rows dragged to the workspace list name this window.
    m_ui->lstObject->Items()->SetDragTag(QLatin1String(ObjectListMimeType), QByteArray::number(m_formId));
    // Pictures come from the program's image list, which the form cannot name.
    m_ui->btnTree1->setIcon(KxImage(kximg::TreeSchemaFirst));
    m_ui->btnTree2->setIcon(KxImage(kximg::TreeKindFirst));
    m_ui->btnLevel0->setIcon(KxImage(kximg::ObjectList));
    m_ui->btnLevel1->setIcon(KxImage(kximg::ListLevel));
    m_ui->btnWhere->setIcon(KxImage(kximg::Find));
    m_ui->btnGrep->setIcon(KxImage(kximg::Grep));
    m_ui->spl1->setStretchFactor(1, 1);

    connect(m_ui->cmbTree, &QComboBox::activated, this, ShowingErrors([this](int) { cmbTreeChange(); }));
    connect(m_ui->lstTree, &TObjectTreeView::OnChange, this, [this] { ShowObjectReported(false); });
    connect(m_ui->btnWhere, &QToolButton::clicked, this, [this] { ShowObjectReported(false); });
    connect(m_ui->cmbFind->lineEdit(), &QLineEdit::returnPressed, this, [this] { ShowObjectReported(false); });
    connect(m_ui->btnTree1, &QToolButton::clicked, this, ShowingErrors([this](bool) { btnTreeClick(); }));
    connect(m_ui->btnTree2, &QToolButton::clicked, this, ShowingErrors([this](bool) { btnTreeClick(); }));
    connect(m_ui->btnLevel0, &QToolButton::clicked, this,
            [this] { AppOption.ShowLevel0 = m_ui->btnLevel0->isChecked(); });
    connect(m_ui->btnLevel1, &QToolButton::clicked, this,
            [this] { AppOption.ShowLevel1 = m_ui->btnLevel1->isChecked(); });
    buildActions();
}

void TfrmObject::cmbTreeChange()
{
    // "設定" asks for the schemas to show first; a cancelled dialog keeps the
    // display mode as it was.
    if (m_ui->cmbTree->currentIndex() == 2) {
        TfrmProject::Ask(this, [this](bool confirmed) {
            if (confirmed) {
                applyTreeDisplay();
            } else {
                m_ui->cmbTree->setCurrentIndex(Disp);
                m_ui->lstTree->setFocus();
            }
        });
        return;
    }
    applyTreeDisplay();
}

void TfrmObject::applyTreeDisplay()
{
    Disp = m_ui->cmbTree->currentIndex();
    ShowTree();
    m_ui->lstTree->setFocus();
}

void TfrmObject::btnTreeClick()
{
    if (m_ui->btnTree1->isChecked()) {
        AppOption.TreeSort = 0;
        m_ui->btnLevel1->setToolTip(QStringLiteral("スキーマ選択時にオブジェクト一覧を表示する"));
    } else if (m_ui->btnTree2->isChecked()) {
        AppOption.TreeSort = 1;
        m_ui->btnLevel1->setToolTip(QStringLiteral("オブジェクトタイプ選択時にオブジェクト一覧を表示する"));
    }
    ShowTree();
}

void TfrmObject::ApplyListOptions(bool treeOrderChanged)
{
    if (treeOrderChanged) {
        (AppOption.TreeSort == 1 ? m_ui->btnTree2 : m_ui->btnTree1)->setChecked(true);
        btnTreeClick();
    }
    m_ui->pnlFind->setVisible(AppOption.Find);
    m_ui->lstObject->setRowSelect(AppOption.RowSelect);
}

void TfrmObject::SetListReportStyle(bool report)
{
    m_ui->lstObject->setViewStyle(report ? vsReport : vsList);
}

void TfrmObject::unregister()
{
    if (m_registered && ConnectionManager)
        ConnectionManager->RemoveConnection(m_formId, MYSID);
    m_registered = false;
    if (m_inSelector) {
        m_inSelector = false;
        // The last connection left becomes the current one.
        OpenWindows().RemoveSession(this);
        const QList<TfrmObject *> left = OpenWindows().Sessions();
        OpenWindows().SetCurrentSession(left.isEmpty() ? nullptr : left.last());
        if (MainWindow())
            MainWindow()->ConnectionSelectorChanged();
    }
    if (m_hasTaskTab) {
        OpenWindows().RemoveTab(m_formId);
        m_hasTaskTab = false;
    }
}

// ---- Opening definition windows --------------------------------------------

QWidget *TfrmObject::OpenObject(int objectType, const QString &schema, const QString &objectName,
                                TOpenMode openMode, bool showRefObject, int defTopRecord, qint64 p_intOID,
                                const QString &p_strTblNm)
{
    Q_UNUSED(showRefObject);
    if (MainWindow())
        MainWindow()->FocusToolBarArea();
    TObjectWindowArgs args;
    args.ObjectType = objectType;
    args.Schema = schema;
    args.ObjectName = objectName;
    args.OpenMode = openMode;
    args.DefTopRecord = defTopRecord;
    args.OID = p_intOID;
    args.TableName = p_strTblNm;
    return OpenObjectWindow(this, args);
}

void TfrmObject::actNewExecute(int objectType)
{
    const QString selected = SelectedTreeSchema();
    OpenObject(objectType, selected.isEmpty() ? DefaultSchema() : selected, QString(), omDefine, false, 0, -1,
               QString());
}

// ---- Tree and list ---------------------------------------------------------

void TfrmObject::ShowTree()
{
    readTree(false);
}

void TfrmObject::Refresh()
{
    readTree(true);
}

void TfrmObject::readTree(bool keep)
{
    // An error leaves the tree as it was.
    KxSendLoad(*m_loads, *m_session->Connection(),
               KxSchemaListSQL(m_session->DBVer(), m_session->IsAdvancedServer(), true), {}, this,
               [this, keep](const TkxAsyncResult &result) {
                   QStringList schemas;
                   for (const QVariantList &row : result.rows)
                       schemas << row.value(0).toString();
                   RunShowingErrors([&] { showTree(schemas, keep); });
               });
}

TObjectTreeContext TfrmObject::treeContext() const
{
    TObjectTreeContext context;
    context.Database = m_session->Connection()->Params().Values(QStringLiteral("Database"));
    context.LoginSchema = DefaultSchema();
    context.ServerVersion = m_session->DBVer();
    context.AdvancedServer = m_session->IsAdvancedServer();
    context.Disp = Disp;
    context.SchemaFirst = m_ui->btnTree1->isChecked();
    return context;
}

void TfrmObject::showTree(const QStringList &schemas, bool keep)
{
    if (keep)
        m_ui->lstTree->RefreshTree(treeContext(), schemas);
    else
        m_ui->lstTree->ShowTree(treeContext(), schemas);
    FRSelected = nullptr; // the pop-up's node is gone with the old tree
    // The rebuild selects its node silently: the list follows it here, so it
    // never shows the objects of a node that is gone.
    ShowObjectReported(false);
}

void TfrmObject::ShowObject(bool isGrep, std::function<void()> then)
{
    // A search running over the list's objects ends with the list it searched.
    endGrep(true);
    TObjectListContext context;
    static_cast<TObjectTreeContext &>(context) = treeContext();
    context.Connection = m_session->Connection();
    context.Level = m_ui->lstTree->SelectedLevel();
    context.NodeText = m_ui->lstTree->SelectedText();
    context.ParentText = m_ui->lstTree->SelectedParentText();
    context.FindBox = m_ui->cmbFind;
    context.FViewType = &FViewType;
    context.TreeDispState = &g_TreeDispState;
    context.LoopMessage = [](int nowCount, int maxCount) { SetLoopMessage(nowCount, maxCount); };
    context.DefMessage = [] {
        if (MainWindow())
            MainWindow()->SetDefMessage();
    };
    context.InterruptedMessage = [] { SetStatusText(QStringLiteral("オブジェクト一覧の読み込みを中断しました。")); };
    // The list reads without a local wait: its error is shown as any
    // unhandled one is, and the window goes on.
    context.Ended = [then](bool completed, std::exception_ptr error) {
        if (ShowFailure(error) && completed && then)
            RunShowingErrors(then);
    };
    m_ui->lstObject->ShowObject(context, isGrep);
}

void TfrmObject::ShowObjectReported(bool isGrep, std::function<void()> then)
{
    // Reached from the tree, the find bar and the list's own request.
    RunShowingErrors([&] { ShowObject(isGrep, std::move(then)); });
}

// ---- Activation, events and closing ------------------------------------------

void TfrmObject::FormActivate()
{
    if (!MainWindow())
        return;
    if (OpenWindows().Sessions().contains(this)) {
        OpenWindows().SetCurrentSession(this);
        MainWindow()->ConnectionSelectorChanged();
    }
    OpenWindows().SetCurrentTab(m_formId);
    OpenWindows().Repaint();
    MainWindow()->ApplyServerTools(ServerTools());
    mnuObjectClick();
    SetWindowMenu(this, mnuObject);
}

bool TfrmObject::IsObjectList(const QObject *source) const
{
    return source && source == m_ui->lstObject;
}

TKxServerTools TfrmObject::ServerTools() const
{
    TKxServerTools tools;
    tools.NewMView = m_session->DBVer() >= 90300;
    tools.NewAgrg = m_session->DBVer() >= 90400;
    tools.NewProc = m_session->IsAdvancedServer() || m_session->DBVer() >= 110000;
    tools.NewPack = m_session->IsAdvancedServer();
    tools.NewSynonym = m_session->IsAdvancedServer();
    tools.NewObjWidth = 220 + 24 * (int(tools.NewMView) + int(tools.NewAgrg) + int(tools.NewProc) +
                                    int(tools.NewPack) + int(tools.NewSynonym));
    tools.AdminDBLink = m_session->IsAdvancedServer();
    tools.AdminEventList = m_session->IsAdvancedServer() && m_session->DBVer() >= 110000;
    return tools;
}

TfrmObject::TListCounts TfrmObject::ListCounts() const
{
    return {m_ui->lstObject->ItemCount(), m_ui->lstObject->SelCount(), m_ui->lstObject->Filling()};
}

bool TfrmObject::event(QEvent *event)
{
    if (event->type() == WM_RELOADOBJECT) {
        // Objects may have come or gone, schemas among them: the tree too.
        RunShowingErrors([this] { Refresh(); });
        return true;
    }
    return QWidget::event(event);
}

void TfrmObject::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange && m_hasTaskTab)
        OpenWindows().SetTabText(m_formId, windowTitle());
    QWidget::changeEvent(event);
}

bool TfrmObject::CloseQuery()
{
    const QList<QWidget *> owned = OwnedWindows(this);
    for (auto it = owned.crbegin(); it != owned.crend(); ++it) {
        if (auto *form = qobject_cast<TkxForm *>(*it); form && !form->CloseQuery())
            return false;
    }
    return true;
}

void TfrmObject::closeAfterOwnedWindows()
{
    if (m_closeAfterOwned)
        return;
    // The close is asked again once one of them has gone; one that gives its
    // close up (its compile failed) ends the wait.
    auto *wait = new QObject(this);
    for (QWidget *owned : OwnedWindows(this))
        if (auto *form = qobject_cast<TkxForm *>(owned); form && form->ClosesLater()) {
            m_closeAfterOwned = true;
            connect(form, &QObject::destroyed, wait, [this, wait] {
                wait->deleteLater();
                QTimer::singleShot(0, this, [this] {
                    m_closeAfterOwned = false;
                    close();
                });
            });
            connect(form, &TkxForm::CloseGivenUp, wait, [this, wait] {
                wait->deleteLater();
                m_closeAfterOwned = false;
            });
        }
    if (!m_closeAfterOwned)
        delete wait;
}

void TfrmObject::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    // A long loop of this window or of one it owns is on the stack: it
    // stops, and the close follows once it has ended.
    {
        QList<const QWidget *> windows{this};
        for (QWidget *owned : OwnedWindows(this))
            windows << owned;
        QPointer<TfrmObject> self(this);
        if (TkxEscapeWatch::StopLoopsIn(windows, [self] {
                if (self)
                    self->close();
            })) {
            event->ignore();
            return;
        }
    }
    // A window waiting for a statement of this session is on the stack and
    // would lose its session (and, owned by this window, itself) under it:
    // its statement is cancelled and the close follows once the wait is over.
    if (TkxConnection *connection = m_session->Connection(); connection && connection->Waiting()) {
        connection->Cancel();
        connection->RunWhenFree(this, [this] { close(); });
        event->ignore();
        return;
    }
    if (!CloseQuery()) {
        closeAfterOwnedWindows();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // The frame closes with the window, however the close began; a frame
    // already closing is not closed twice.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        deleteLater();
}

void TfrmObject::FormClose()
{
    m_closed = true;
    // Nothing this window still waits for may reach it once it is closed
    // (the rollback below goes behind such a statement).
    m_loads->Cancel();
    m_loads->Drop();
    m_ui->lstObject->Abandon();
    SetStatusText(QString());
    if (MainWindow())
        MainWindow()->ShowWorkSpace(this);
    RunLoggingErrors("saving the connection window's layout", [&] { SaveLayout(); });
    RunLoggingErrors("saving the object tree's display mode",
                     [&] { kxsettings::ObjectTreeDisplay(m_session->Database()).Write(Disp); });
    // The windows working on this connection are closed with it, while it
    // is still theirs.
    DestroyOwnedWindows(this);
    // The session ends without a local wait, behind whatever another window
    // still runs on it: the window goes now, the session once it has closed.
    m_session->EndAndClose();
    unregister();
    BroadcastToMdiChildren(WM_DBCHANGE);
}

void TfrmObject::LoadLayout()
{
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    TkxWindowLayout layout;
    if (!layout.Read(kxkeys::GuiObject))
        return;
    if (MdiChildren().size() <= 1) {
        if (layout.WindowState.value_or(0) == 2)
            frame->setWindowState(Qt::WindowMaximized);
        else
            frame->setWindowState(Qt::WindowNoState);
    }
    if (!(frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
        // Nothing stored yet: the window's designed size (a fresh MDI child is far smaller).
        frame->resize(layout.Width.value_or(std::max(frame->width(), 760)),
                      layout.Height.value_or(std::max(frame->height(), 520)));
    }
    const int treeWidth = std::max(layout.TreeWidth.value_or(m_ui->pnlTree->width()), m_ui->pnlTree->minimumWidth());
    QList<int> sizes = m_ui->spl1->sizes();
    if (sizes.size() == 2) {
        const int total = sizes.at(0) + sizes.at(1);
        m_ui->spl1->setSizes({treeWidth, std::max(total - treeWidth, 1)});
    }
}

void TfrmObject::SaveLayout()
{
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    const Qt::WindowStates state = frame->windowState();
    TkxWindowLayout layout;
    layout.WindowState = (state & Qt::WindowMaximized) ? 2 : (state & Qt::WindowMinimized) ? 1 : 0;
    if (layout.WindowState == 0) {
        layout.Width = frame->width();
        layout.Height = frame->height();
    }
    layout.TreeWidth = m_ui->pnlTree->width();
    if (!layout.Write(kxkeys::GuiObject))
        return;
    QList<int> widths;
    for (int i = 0; i < m_ui->lstObject->ColumnCount(); ++i)
        widths << m_ui->lstObject->columnWidth(i);
    WriteObjectListWidths(FViewType, widths);
}

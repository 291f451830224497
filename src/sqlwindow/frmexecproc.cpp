#include "sqlwindow/frmexecproc.h"
#include "ui_frmexecproc.h"

#include "core/kxconnectionwindow.h"
#include "sqlwindow/debugrun.h"
#include "sqlwindow/frmdebug.h"

#include "core/kxsession.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxtreeview.h"
#include "core/exceptiondisplay.h"
#include "core/settingskeys.h"
#include "core/uihelpers.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/recparam.h"
#include "frames/framesupport.h"
#include "browser/kxmessages.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScopeGuard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <utility>

using namespace execproc;

namespace {

enum { subType, subValue, subComposite, subArray };

} // namespace

void PaintPersonalColor(QWidget *panel, const QColor &colour)
{
    if (!colour.isValid())
        return;
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
}

TfrmExecProc::TfrmExecProc(QWidget *owner, const QString &schema, const QString &objectName, int objectType,
                           qint64 oid, bool plpgsql)
    : TkxForm(owner), ui(std::make_unique<Ui::TfrmExecProc>())
{
    ui->setupUi(this);
    qryExec = new TkxQuery(this);
    qryExec->setObjectName(QStringLiteral("qryExec"));
    TkxConnection *connection = kxframes::OwnerSession(this).Connection();
    qryExec->setConnection(connection);

    m_program.schema = schema;
    m_program.name = objectName;
    m_program.objType = ShownKind(objectType);
    m_program.oid = oid;

    // The same program on the same database has one window: it is found by
    // the caption without the argument types (the OID stands for them).
    m_identity = identityText(QString()) + QLatin1Char('#') + QString::number(oid);
    for (QWidget *child : MdiChildren())
        if (auto *other = qobject_cast<TfrmExecProc *>(child); other && other != this && other->m_identity == m_identity) {
            ShowMdiChild(other);
            Abort();
        }
    setWindowTitle(identityText(QString()));

    CreateTaskButton();
    SetTaskIcon(28);
    SetTaskCaption(objectName);
    const TkxImageList &images = *TkxImageList::Main();
    ui->btnExec->setIcon(images.Icon(28));
    ui->btnDebug->setIcon(images.Icon(43));
    ui->btnExit->setIcon(images.Icon(42));
    ui->cmbSchema->addItem(schema);
    ui->txtName->setText(objectName);
    m_plpgsql = plpgsql;
    if (ConnectionManager)
        m_personalColor = ColorToQColor(
            ConnectionManager->GetBackgroundColor(kxframes::OwnerConnectionWindow(this).SessionID()));
    PaintPersonalColor(ui->pnlPersonalColor, m_personalColor);
    ui->txtOutput->SetReadOnly(true);
    ui->txtOutput->Lines()->SetText(QStringLiteral("【 デバッグ情報 】"));

    ui->lstParam->setImages(&images);
    ui->lstParam->setSections({{QStringLiteral("名前"), 200},
                           {QStringLiteral("タイプ"), 110},
                           {QStringLiteral("値"), 416},
                           {QStringLiteral("タイプ型"), 0},
                           {QStringLiteral("配列型"), 0}});
    ui->lstParam->header()->hideSection(3);
    ui->lstParam->header()->hideSection(4);
    txtParam = new QLineEdit(ui->lstParam->viewport());
    txtParam->setObjectName(QStringLiteral("txtParam"));
    txtParam->hide();
    txtParam->installEventFilter(this);
    // The current item, not the selection: a click moves the current item
    // before the selection follows.
    connect(ui->lstParam, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { lstParamChange(static_cast<TkxTreeNode *>(current)); });
    connect(ui->lstParam->header(), &QHeaderView::sectionResized, this, [this] { placeEditor(); });
    connect(ui->lstParam->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEditor(); });
    connect(ui->lstParam->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEditor(); });

    connect(ui->btnExec, &QToolButton::clicked, this, ShowingErrors([this] { btnExecClick(); }));
    connect(ui->btnDebug, &QToolButton::clicked, this, ShowingErrors([this] { btnDebugClick(); }));
    connect(ui->btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });

    ui->pnlSubProgram->setVisible(m_program.isPackage());
    if (m_program.isPackage())
        connect(ui->cmbSubProgram, &QComboBox::activated, this, [this] { cmbSubProgramSelect(); });
    m_load.OnRunningChanged = [this] { updateRunButtons(); };
    updateRunButtons();
    ShowWindow();
    loadProgram();
}

QString TfrmExecProc::identityText(const QString &types) const
{
    const TkxConnectionParams &p = kxframes::OwnerSession(this).Connection()->Params();
    const TRecParam rec = MakeRecParam(p.Values(QStringLiteral("Server")), p.Values(QStringLiteral("Database")),
                                       m_program.schema, p.Values(QStringLiteral("Port")),
                                       p.Values(QStringLiteral("User_Name")), QString(), m_program.name, types,
                                       QString());
    return QStringLiteral("ストアドプログラム実行 - ") + FormatRecParam(rec, types.isEmpty() ? 4 : 5);
}

namespace {

// What the window reads of the program when it opens.
struct TProgramRead
{
    QString types;
    QList<package::TSubProgram> subPrograms;
    TProgram program;
};

} // namespace

void TfrmExecProc::loadProgram()
{
    TkxConnection *connection = kxframes::OwnerSession(this).Connection();
    m_load.Start<TProgramRead>(
        connection,
        [connection, start = m_program] {
            TProgram program = start;
            TProgramRead read;
            if (program.isPackage()) {
                read.subPrograms = package::SubPrograms(*connection, program.schema, program.name);
                if (!read.subPrograms.isEmpty()) {
                    program.subProgram = read.subPrograms.first().name;
                    program.subKey = read.subPrograms.first().key;
                    package::LoadArguments(*connection, program);
                }
            } else {
                read.types = ArgTypeList(*connection, program.oid);
                program.args = LoadArguments(*connection, program.schema, program.objType, program.oid);
            }
            read.program = program;
            return read;
        },
        [this](TProgramRead &read) {
            setWindowTitle(identityText(read.types));
            LoadSubPrograms(read.subPrograms);
            m_program = read.program;
            m_loaded = true;
            updateRunButtons();
            fillTree();
        });
}

void TfrmExecProc::LoadSubPrograms(const QList<package::TSubProgram> &subPrograms)
{
    ui->cmbSubProgram->clear();
    for (const package::TSubProgram &sub : subPrograms)
        ui->cmbSubProgram->addItem(sub.name, sub.key);
}

void TfrmExecProc::updateRunButtons()
{
    const bool ready = m_loaded && !m_load.Running();
    ui->btnExec->setEnabled(ready);
    ui->btnDebug->setEnabled(ready && m_plpgsql);
}

bool TfrmExecProc::cancelRun()
{
    if (!m_running)
        return false;
    m_stopAsked = true;
    kxframes::OwnerSession(this).Connection()->Cancel(this);
    return true;
}

void TfrmExecProc::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (m_load.Cancel() || cancelRun() || stopDebugStart())) {
        event->accept();
        return;
    }
    TkxForm::keyPressEvent(event);
}

void TfrmExecProc::cmbSubProgramSelect()
{
    if (ui->cmbSubProgram->count() == 0)
        return;
    TProgram program = m_program;
    program.subProgram = ui->cmbSubProgram->currentText();
    program.subKey = ui->cmbSubProgram->currentData().toString();
    TkxConnection *connection = kxframes::OwnerSession(this).Connection();
    m_load.Start<TProgram>(
        connection,
        [connection, program] {
            TProgram read = program;
            package::LoadArguments(*connection, read);
            return read;
        },
        [this](TProgram &read) {
            m_program = read;
            fillTree();
        });
}

TfrmExecProc::~TfrmExecProc()
{
    stopDebugRun();
}

void TfrmExecProc::fillTree()
{
    txtParam->hide();
    FPreNode = nullptr;
    QSignalBlocker block(ui->lstParam);
    ui->lstParam->Clear();
    for (int i = 0; i < m_program.args.size(); ++i) {
        const TProcArg &a = m_program.args[i];
        TkxTreeNode *node = ui->lstParam->AddChild(nullptr, a.name);
        node->setSubItems({a.typeName + (a.isArray ? QStringLiteral("[]") : QString()), a.value,
                           a.memberWise ? QStringLiteral("-1") : QStringLiteral("0"),
                           a.isArray ? QStringLiteral("-1") : QStringLiteral("0")});
        node->setImageIndex(int(a.role));
        node->setSelectedIndex(int(a.role));
        node->setData(QList<QVariant>{i, -1});
        for (int m = 0; m < a.members.size(); ++m) {
            const TArgMember &member = a.members[m];
            TkxTreeNode *child = ui->lstParam->AddChild(node, member.name);
            child->setSubItems({member.typeName + (member.isArray ? QStringLiteral("[]") : QString()), member.value,
                                QStringLiteral("0"), member.isArray ? QStringLiteral("-1") : QStringLiteral("0")});
            child->setImageIndex(int(a.role));
            child->setSelectedIndex(int(a.role));
            child->setData(QList<QVariant>{i, m});
        }
    }
    ui->lstParam->expandAll();
}

TkxTreeNode *TfrmExecProc::nodeOf(int arg, int member) const
{
    for (TkxTreeNode *node : ui->lstParam->AllNodes()) {
        const QList<QVariant> key = node->Data().toList();
        if (key.size() == 2 && key[0].toInt() == arg && key[1].toInt() == member)
            return node;
    }
    return nullptr;
}

void TfrmExecProc::SetArgValue(int arg, int member, const QString &value)
{
    if (arg < 0 || arg >= m_program.args.size() || member >= m_program.args[arg].members.size())
        return;
    if (member < 0)
        m_program.args[arg].value = value;
    else
        m_program.args[arg].members[member].value = value;
    if (TkxTreeNode *node = nodeOf(arg, member))
        node->setSubItem(subValue, value);
    if (FPreNode && FPreNode == nodeOf(arg, member))
        txtParam->setText(value);
}

void TfrmExecProc::storeEditor()
{
    if (!FPreNode)
        return;
    const QList<QVariant> key = FPreNode->Data().toList();
    if (key.size() == 2)
        SetArgValue(key[0].toInt(), key[1].toInt(), txtParam->text());
}

void TfrmExecProc::lstParamChange(TkxTreeNode *node)
{
    storeEditor();
    FPreNode = node;
    if (!FPreNode || FPreNode->SubItems().value(subComposite) == QLatin1String("-1")) {
        txtParam->hide();
        return;
    }
    txtParam->setText(FPreNode->SubItems().value(subValue));
    placeEditor();
    txtParam->setFocus();
    txtParam->selectAll();
}

void TfrmExecProc::placeEditor()
{
    if (!FPreNode || FPreNode->SubItems().value(subComposite) == QLatin1String("-1")) {
        txtParam->hide();
        return;
    }
    const QRect row = ui->lstParam->visualItemRect(FPreNode);
    QHeaderView *header = ui->lstParam->header();
    const int left = header->sectionViewportPosition(2) + 2;
    const int width = qMin(ui->lstParam->viewport()->width(), left + header->sectionSize(2)) - left;
    txtParam->setGeometry(left, row.top(), width, row.height());
    txtParam->show();
    txtParam->raise();
}

bool TfrmExecProc::eventFilter(QObject *watched, QEvent *event)
{
    // Tab or Down moves to the next node, Shift+Tab or Up to the previous one.
    if (watched == txtParam && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool back = key->key() == Qt::Key_Up || key->key() == Qt::Key_Backtab;
        const bool forward = key->key() == Qt::Key_Down || (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        if (back || forward) {
            const QList<TkxTreeNode *> nodes = ui->lstParam->AllNodes();
            const int at = int(nodes.indexOf(FPreNode)) + (forward ? 1 : -1);
            if (at >= 0 && at < nodes.size())
                ui->lstParam->setSelected(nodes[at]);
            return true;
        }
    }
    return TkxForm::eventFilter(watched, event);
}

// The statement for the program as its entries stand, or the message of a
// value that does not fit its type.
struct TBuiltStatement
{
    TStatement statement;
    QString mismatch;
};

namespace {

// Reads through CatalogRead only (a date may be read by the server).
TBuiltStatement buildFor(TkxConnection &connection, const TProgram &program)
{
    TBuiltStatement built;
    try {
        built.statement = BuildStatement(connection, program);
    } catch (const EArgTypeMismatch &e) {
        built.mismatch = e.message();
    }
    return built;
}

} // namespace

void TfrmExecProc::btnExecClick()
{
    if (m_running || !m_loaded || m_load.Running() || m_closeWhenEnded)
        return;
    TkxConnection *connection = kxframes::OwnerSession(this).Connection();
    qryExec->Close();
    qryExec->setConnection(connection);
    DebugErrorMessage.clear();
    storeEditor();
    // From here the window shows its busy look, Escape there cancels and
    // other windows stay free: the values are checked (a date perhaps by
    // the server) and the call is sent, neither with a local wait.
    m_running = true;
    m_stopAsked = false;
    ui->tolCmd->setEnabled(false);
    setCursor(Qt::BusyCursor);
    LoadCatalogAsync<TBuiltStatement>(
        connection, this, [connection, program = m_program] { return buildFor(*connection, program); },
        [this](TBuiltStatement &built) {
            if (m_stopAsked) { // nothing of the window's was running to cancel
                runEnded(std::make_exception_ptr(EkxDBError::cancelledBeforeSent()));
                return;
            }
            if (!takeStatement(built)) {
                endRunLook();
                return;
            }
            sendCall();
        },
        [this](std::exception_ptr error) { runEnded(error); });
}

bool TfrmExecProc::takeStatement(const TBuiltStatement &built)
{
    if (!built.mismatch.isEmpty()) {
        AppMessageBox(built.mismatch, MB_OK | MB_ICONERROR);
        return false;
    }
    m_statement = built.statement;
    return true;
}

void TfrmExecProc::sendCall()
{
    if (MainWindow())
        MainWindow()->SetStatusText(QStringLiteral("ストアドプログラム実行中..."));
    BindCall(*qryExec, m_statement.text(), m_statement.markers(), m_statement.values());
    const auto ended = [this](std::exception_ptr error) { runEnded(error); };
    if (m_statement.useParams)
        qryExec->OpenAsync(ended);
    else
        qryExec->ExecSQLAsync(ended);
}

void TfrmExecProc::endRunLook()
{
    m_running = false;
    unsetCursor();
    ui->tolCmd->setEnabled(true);
}

void TfrmExecProc::runEnded(std::exception_ptr error)
{
    // The rows after the first rowset come from the event loop too, the run
    // going on meanwhile (Escape in the window cancels that read).
    if (!error && m_statement.useParams && qryExec->Active() && !qryExec->FetchedAll()) {
        qryExec->FetchAllAsync(this, {}, [this](std::exception_ptr rest) { runEnded(rest); });
        return;
    }
    QPointer<TfrmExecProc> self(this);
    const auto enable = qScopeGuard([self] {
        if (self)
            self->endRunLook();
    });
    TCallResult result;
    try {
        if (error)
            std::rethrow_exception(error);
        if (m_statement.useParams)
            result = ReadCallRows(*qryExec, outputTurn());
        wExecStatus = esComplete;
    } catch (const EAbort &) {
        if (!self)
            return; // the window has gone, and its query with it
        wExecStatus = esCancel;
    } catch (const Exception &e) {
        wExecStatus = esError;
        qryExec->Close();
        EndExecSQL();
        ShowApplicationException(e);
        return;
    }
    writeOutput(result);
    EndExecSQL();
}

namespace {

// Timers, painting and the other windows go on; this window's input waits
// until the output is written. Escape there, or its close, stops the writing.
void turnEvents(TkxEscapeWatch &watch)
{
    if (watch.Pressed())
        throw EAbort();
}

} // namespace

TTurn TfrmExecProc::outputTurn()
{
    // A large result is read and turned into text in slices, with a turn of
    // the event loop every 40 ms.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [watch = std::make_shared<TkxEscapeWatch>(this), clock] {
        if (clock->elapsed() < 40)
            return;
        turnEvents(*watch);
        clock->restart();
    };
}

void TfrmExecProc::writeOutput(const TCallResult &result)
{
    if (wExecStatus != esComplete)
        return;
    TkxEscapeWatch watch(this);
    try {
        const QString text = OutputLines(m_program, m_statement, result, outputTurn()).join(QLatin1Char('\n'));
        // The memo takes a long text and then draws it, each a step of its own.
        turnEvents(watch);
        ui->txtOutput->Lines()->SetText(text);
        turnEvents(watch);
    } catch (const EAbort &) {
        wExecStatus = esCancel; // Escape, or the window's close, which waits for this
    }
}

void TfrmExecProc::EndExecSQL()
{
    if (MainWindow())
        MainWindow()->SetDefMessage();
    // The grid back at its left, the names in view: a value edited at its
    // right end scrolled it there.
    ui->lstParam->horizontalScrollBar()->setValue(0);
    if (wExecStatus == esComplete)
        AppMessageBox(QStringLiteral("プログラムを実行しました。"), MB_OK | MB_ICONINFORMATION);
    emit RunEnded();
}

// What a debug run needs to know before it starts.
struct TDebugTarget
{
    TBuiltStatement built;
    bool installed = false;
    qint64 oid = -1;
    qint64 packageOid = -1; // a package's own OID, when it had to be looked up
};

void TfrmExecProc::btnDebugClick()
{
    if (m_thread || m_running || m_load.Running() || m_closeWhenEnded)
        return;
    TkxConnection *connection = kxframes::OwnerSession(this).Connection();
    storeEditor();
    m_load.Start<TDebugTarget>(
        connection,
        [connection, program = m_program] {
            TDebugTarget target;
            target.installed = DebuggerInstalled(*connection);
            if (!target.installed)
                return target;
            target.built = buildFor(*connection, program);
            if (!target.built.mismatch.isEmpty())
                return target;
            TProgram read = program;
            target.oid = read.isPackage() ? package::TargetOid(*connection, read) : read.oid;
            target.packageOid = read.oid;
            return target;
        },
        [this](TDebugTarget &target) { RunShowingErrors([&] { startDebugRun(target); }); });
}

void TfrmExecProc::startDebugRun(const TDebugTarget &target)
{
    if (m_thread)
        return;
    TkxConnection *connection = kxframes::OwnerSession(this).Connection();
    if (!target.installed) {
        AppMessageBox(QStringLiteral("デバッグ実行に必要なパッケージが見つかりません。"), MB_OK | MB_ICONERROR);
        return;
    }
    if (!takeStatement(target.built))
        return;
    DebugErrorMessage.clear();
    m_debuggerLost = false;
    TDebugCall call;
    call.params = connection->Params();
    if (m_program.isPackage())
        m_program.oid = target.packageOid;
    call.oid = target.oid;
    call.searchPathSql = QStringLiteral("set search_path to ")
                         + QuoteRawName(connection->Params().Values(QStringLiteral("MetaDefSchema")));
    call.sql = m_statement.text();
    call.markers = m_statement.markers();
    call.values = m_statement.values();
    call.canOpen = m_statement.useParams;
    m_targetId = 0;
    wExecStatus = esNone;
    m_thread = new TtrdExec(std::move(call), this);
    connect(m_thread, &TtrdExec::CallStarting, this, [this] {
        if (wExecStatus == esNone)
            wExecStatus = esRunning;
    });
    connect(m_thread, &TtrdExec::TargetWaiting, this, [this](int backendId) { openDebugger(backendId); });
    connect(m_thread, &TtrdExec::Ended, this,
            [this](int status, const QString &error, const TCallResult &result) { debugEnded(status, error, result); });
    if (MainWindow())
        MainWindow()->SetStatusText(QStringLiteral("ストアドプログラム実行中..."));
    // Only this window waits for the run: its commands are off, and until
    // the debugger shows the first stop it has the busy look, Escape there
    // ending the run.
    setRunControlsEnabled(false);
    setCursor(Qt::BusyCursor);
    m_thread->start();
}

void TfrmExecProc::openDebugger(int backendId)
{
    if (!m_thread)
        return;
    // A target waits for a debugger again only when the one attached to it
    // has lost its session: nothing can take the run on from there, so it
    // ends. Neither that call nor one the closing window no longer wants
    // hears a cancel: it is aborted instead.
    const bool again = m_targetId > 0;
    m_targetId = backendId;
    if (again)
        m_debuggerLost = true;
    if (again || m_closeWhenEnded) {
        AbortWaitingTarget(m_thread->Params(), backendId);
        m_thread->CancelCall();
        return;
    }
    FDebug = new TfrmDebug(this, m_thread->Params(), backendId);
    connect(FDebug, &TfrmDebug::PositionShown, this, [this] { unsetCursor(); }, Qt::SingleShotConnection);
    emit DebuggerOpened(FDebug);
}

void TfrmExecProc::DebugAttachFailed()
{
    if (wExecStatus != esComplete)
        wExecStatus = esCancel;
    CancelDebugCall();
    // A call that waits for a debugger hears no cancel.
    if (m_thread && m_targetId > 0)
        AbortWaitingTarget(m_thread->Params(), m_targetId);
}

bool TfrmExecProc::stopDebugStart()
{
    if (m_closeWhenEnded)
        return true; // the run has been asked to stop already
    if (!m_thread || (FDebug && FDebug->Attached()))
        return false;
    if (FDebug)
        FDebug->StopAttaching(); // says DebugAttachFailed once it has stopped
    else
        DebugAttachFailed();
    return true;
}

void TfrmExecProc::setRunControlsEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->tolCmd), static_cast<QWidget *>(ui->pnlSubProgram),
                       static_cast<QWidget *>(ui->pnlParam)})
        w->setEnabled(enabled);
}

void TfrmExecProc::CancelDebugCall()
{
    if (m_thread)
        m_thread->CancelCall();
}

void TfrmExecProc::debugEnded(int status, const QString &error, const TCallResult &result)
{
    if (m_closeWhenEnded) {
        // The thread has made its last report and only returns: joined at
        // once. The window closes now, as it was asked to.
        delete std::exchange(m_thread, nullptr);
        unsetCursor();
        QMetaObject::invokeMethod(this, [this] { FrameWidget()->close(); }, Qt::QueuedConnection);
        return;
    }
    // The thread ends right after its report; it goes by itself then.
    if (TtrdExec *thread = std::exchange(m_thread, nullptr))
        thread->Abandon();
    wExecStatus = TExecStatus(status);
    unsetCursor();
    const auto finish = [this, status, error, result] {
        setRunControlsEnabled(true);
        if (status == esError && !error.isEmpty())
            AppMessageBox(error, MB_OK | MB_ICONWARNING);
        // A run its debugger could no longer follow ends without the user
        // asking: it says why.
        else if (m_debuggerLost && status != esComplete)
            AppMessageBox(TtrdExec::DebuggerLostText(), MB_OK | MB_ICONWARNING);
        writeOutput(result);
        EndExecSQL();
    };
    // The messages wait until the debugger window has gone: a message box
    // takes the active window as its parent and would go with it.
    if (FDebug) {
        TfrmDebug *debugger = FDebug;
        FDebug = nullptr;
        connect(debugger, &QObject::destroyed, this, finish);
        debugger->EndRun();
        return;
    }
    finish();
}

void TfrmExecProc::askDebugRunToStop()
{
    // Only a debugger whose own session still works can abort the target.
    bool aborting = false;
    if (FDebug) {
        aborting = FDebug->Detach();
        FDebug = nullptr;
    }
    // A call that waits for a debugger hears no cancel: it is attached to
    // under the id its own session was told, and aborted. So is one whose
    // debugger session broke at a stop: it waits for a debugger again.
    if (m_thread && !aborting && m_targetId > 0)
        AbortWaitingTarget(m_thread->Params(), m_targetId);
    // Should none of that reach the server, the call is released after a
    // while: the run ends in any case.
    if (m_thread)
        m_thread->Stop();
}

void TfrmExecProc::stopDebugRun()
{
    if (!m_thread && !FDebug)
        return;
    // Nothing here waits: the window may go at once, and the run ends by
    // itself once its call has been let go (a closing window asked already).
    if (!m_closeWhenEnded)
        askDebugRunToStop();
    if (TtrdExec *thread = std::exchange(m_thread, nullptr))
        thread->Abandon();
}

void TfrmExecProc::btnExitClick()
{
    close();
}

bool TfrmExecProc::CanClose()
{
    if (!m_thread)
        return true;
    // Closing mid-run asks the run to stop and refuses for now: the window
    // closes by itself from the thread's end, which nothing waits for here.
    if (!m_closeWhenEnded) {
        m_closeWhenEnded = true;
        askDebugRunToStop();
        setRunControlsEnabled(false);
        setCursor(Qt::BusyCursor);
    }
    return false;
}

void TfrmExecProc::LoadWindowSize()
{
    LoadWindowSizeFrom(kxsettings::GuiExecProc);
    const int height = kxsettings::ExecProcOutputHeight().Read();
    const QList<int> sizes = ui->splOutput->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (height > 0 && height < total)
        ui->splOutput->setSizes({total - height, height});
}

void TfrmExecProc::SaveWindowSize()
{
    const TkxSettingsWriting writing;
    kxsettings::ExecProcOutputHeight().Write(ui->txtOutput->height());
    SaveWindowSizeTo(kxsettings::GuiExecProc);
}

/*
 * Turns the editor's statement into an analysis made on a background run and shows it as two
 * trees, the existing indexes and the proposed ones. The slots check their input on the window's
 * thread, then give run() a job that works on copied values and a finishing step that works on the
 * widgets; a shared result object carries the data from one to the other. Tree rows lead back into
 * m_analysis by position or by a stored number, so trees and m_analysis are replaced together. The
 * buttons follow from Running(), the text and the selected proposal, which is why updateActions is
 * called after a change to these.
 */
#include "analysis/fadviser.h"
#include "ui_fadviser.h"

#include "browser/connectionselector.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxflowlayout.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/sqlhistory.h"
#include "core/startup.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/recparam.h"
#include "core/uihelpers.h"
#include "frames/framesupport.h"
#include "sqlwindow/frmsqllog.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QDateTime>
#include <QMdiSubWindow>
#include <QThread>


using namespace kxanalysis;

namespace {
// Holds a proposal row's position in m_analysis.proposals. The rows are grouped under table nodes,
// so their place in the tree does not give that position.
constexpr int kProposalRole = Qt::UserRole + 1;
} // namespace

// The signals are connected before m_run exists; Running() answers false for a null m_run, so
// updateActions can already be called in between.
TfrmIndexAdviser::TfrmIndexAdviser(IKxConnectionWindow *owner) : TkxForm(ToolWindowOwner(owner)), ui(std::make_unique<Ui::TfrmIndexAdviser>())
{
    ui->setupUi(this);
    SetOwnerForm(owner);
    SetWindowSizeKind(QStringLiteral("INDEXADVISER"));
    setProperty("HelpContext", 51600);
    setWindowIcon(KxImage(120));
    // Being hidden at the start is what makes checkBind treat the first statement with parameters
    // as a change and ask for values.
    ui->grdParam->hide();
    ui->lstIndex->setColumnWidth(0, 220);
    ui->lstIndex->setColumnWidth(1, 120);
    ui->lstNewIndex->setColumnWidth(0, 220);
    ui->lstNewIndex->setColumnWidth(1, 120);
    kxframes::WidenCommandButtons(ui->tolCmd);
    // A narrow window puts the column limit and the connection box on a
    // further row rather than cutting them off.
    MakeStripWrap(ui->pnlTool);
    // An exception must not escape from a slot into Qt's event loop, so the body runs inside
    // RunShowingErrors.
    connect(ui->actExec, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExecExecute(); }); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(ui->btnCreate, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { actCreateExecute(); }); });
    connect(ui->btnTest, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { actTestExecute(); }); });
    connect(ui->actPrev, &QAction::triggered, this, [this] { actPrevExecute(); });
    connect(ui->actNext, &QAction::triggered, this, [this] { actNextExecute(); });
    connect(ui->actLog, &QAction::triggered, this, [this] { actLogExecute(); });
    ui->lstNewIndex->addActions({ui->actNameChange});
    ui->lstIndex->addActions({ui->mnuIndexOpen, ui->mnuIndexDelete});
    // Enter opens and Delete drops the index row, as the pop-up's entries do.
    ui->mnuIndexOpen->setShortcut(Qt::Key_Return);
    ui->mnuIndexDelete->setShortcut(Qt::Key_Delete);
    // With the default window-wide context, Return and Delete could act on the index list while
    // the focus is elsewhere in the window.
    for (QAction *a : {ui->mnuIndexOpen, ui->mnuIndexDelete})
        a->setShortcutContext(Qt::WidgetShortcut);
    connect(ui->mnuIndexOpen, &QAction::triggered, this, [this] { RunShowingErrors([this] { mnuIndexOpenClick(); }); });
    connect(ui->lstIndex, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunShowingErrors([this] { mnuIndexOpenClick(); }); });
    connect(ui->actNameChange, &QAction::triggered, this, [this] { actNameChangeExecute(); });
    connect(ui->lstNewIndex, &QTreeWidget::itemDoubleClicked, this, [this] { actNameChangeExecute(); });
    connect(ui->mnuIndexDelete, &QAction::triggered, this, [this] { RunShowingErrors([this] { mnuIndexDeleteClick(); }); });
    connect(ui->txtSQL, &QPlainTextEdit::textChanged, this, [this] { updateActions(); });
    connect(ui->lstNewIndex, &QTreeWidget::currentItemChanged, this, [this] { updateActions(); });
    m_run = new TkxBackgroundRun(this);
    connect(m_run, &TkxBackgroundRun::Finished, this, [this] {
        updateActions(); // also after a stopped run, which calls no finishing step
        emit Finished();
    });
    m_run->StopOnEscape(this);
    m_run->StopOnEscape(ui->txtSQL);
    // The selector names each connection in the long form (style 2).
    m_connections = new TkxConnectionSelector(
        this, ui->cmbDBName, [this] { cmbDBNameChange(); }, {}, [](IKxConnectionWindow *form) {
            return form->Session().Connection() ? ConnectionIdentityText(*form->Session().Connection(), 2)
                                                : form->IdentityText();
        });
    updateCaption();
    CreateTaskButton();
    SetTaskIcon(120);
    ShowWindow();
    // Repeated after ShowWindow, because updateCaption passes over a sub-window that is not there
    // yet.
    updateCaption();
    updateActions();
}

// The connection's name goes to the form's title, to the sub-window's title when there is one, and
// to the task caption when the session has a connection. Without a connection window the old texts
// stay.
void TfrmIndexAdviser::updateCaption()
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw)
        return;
    setWindowTitle(QStringLiteral("インデックスアドバイザ - ") + cw->IdentityText());
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    if (cw->Session().Connection())
        SetTaskCaption(ConnectionIdentityText(*cw->Session().Connection(), 0, true));
}

// Choose() comes first, so that a choice that is not carried out leaves the current run going.
// Once it succeeds the run is abandoned before the caption and buttons are brought up to date.
void TfrmIndexAdviser::cmbDBNameChange()
{
    if (!m_connections->Choose())
        return;
    // What the previous connection's run would bring is not shown.
    m_run->Abandon();
    updateCaption();
    updateActions();
}

void TfrmIndexAdviser::DBChange()
{
    m_connections->Refill();
}

// Defined here and not in the header, where Ui::TfrmIndexAdviser is only declared; unique_ptr
// needs the complete type to delete it.
TfrmIndexAdviser::~TfrmIndexAdviser() = default;

bool TfrmIndexAdviser::Running() const
{
    return m_run && m_run->Running();
}

// Fits the grid to the statement's parameter names and reads the binds from it. A new or changed
// set of names returns false so that the user can fill in values; the next call with the same
// names finds nothing changed and goes on. For two parameters and a hidden grid, the first call
// shows two rows and returns false, the second appends two binds and returns true. Without
// parameters the grid is hidden and the answer is true at once. binds is only written on the path
// that found names and no change.
bool TfrmIndexAdviser::checkBind(const QString &statement, QList<AdviserBind> &binds)
{
    const QStringList names = AdviserParameterNames(statement);
    QTableWidget *g = ui->grdParam;
    if (names.isEmpty()) {
        g->hide();
        return true;
    }
    // isHidden() looks at the grid's own flag. isVisible() would also be false while a parent is
    // not shown, and would ask for the values again.
    bool changed = g->isHidden() || g->rowCount() != names.size();
    g->setRowCount(int(names.size()));
    for (int r = 0; r < names.size(); ++r) {
        QTableWidgetItem *name = g->item(r, 0);
        // Names are compared by row. Going from parameters a, b to a, c keeps the value of row 0
        // and empties that of row 1.
        if (!name || name->text() != names.at(r)) {
            changed = true;
            g->setItem(r, 0, new QTableWidgetItem(names.at(r)));
            g->item(r, 0)->setFlags(Qt::ItemIsEnabled); // the name column is read-only
            g->setItem(r, 1, new QTableWidgetItem());
        }
        // Only a row without a type box gets one, so a type chosen earlier survives the next call.
        if (!g->cellWidget(r, 2)) {
            auto *type = new QComboBox(g);
            type->addItems(AdviserBindTypeNames());
            type->setCurrentText(QStringLiteral("text"));
            g->setCellWidget(r, 2, type);
        }
    }
    g->show();
    if (changed) {
        g->setCurrentCell(0, 1);
        SetStatusText(QStringLiteral("バインド変数値を入力して下さい。"));
        return false;
    }
    binds.clear();
    // A missing value cell is read as empty text.
    for (int r = 0; r < names.size(); ++r)
        binds.append({names.at(r), g->item(r, 1) ? g->item(r, 1)->text() : QString(),
                      static_cast<QComboBox *>(g->cellWidget(r, 2))->currentText()});
    return true;
}

void TfrmIndexAdviser::SetStatement(const QString &text)
{
    // setPlainText resets the modified flag, so the mark below has to come after it.
    ui->txtSQL->setPlainText(text);
    ui->txtSQL->document()->setModified(true); // a statement put in from outside is new to the history
}

QString TfrmIndexAdviser::statementText() const
{
    // selectedText() separates lines with U+2029 instead of a line feed. Left as it is, a "--"
    // comment in a selection of several lines would not end where its line ends.
    const QString selected = ui->txtSQL->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
    return selected.isEmpty() ? ui->txtSQL->toPlainText() : selected;
}

// The pointer leads into m_analysis and is stale after the next showAnalysis; a caller that goes
// on in the background must copy the proposal. Null means that no proposal row is current.
const AdviserProposal *TfrmIndexAdviser::selectedProposal() const
{
    const QTreeWidgetItem *item = ui->lstNewIndex->currentItem();
    // Table rows have no parent and carry no kProposalRole. toInt() would turn the missing value
    // into 0, the first proposal, so they have to be turned away here.
    if (!item || !item->parent())
        return nullptr;
    const int at = item->data(0, kProposalRole).toInt();
    return at >= 0 && at < m_analysis.proposals.size() ? &m_analysis.proposals.at(at) : nullptr;
}

// An editor that is empty or holds a single line feed counts as having no statement. Creating and
// testing need a selected proposal that is not yet created, and all three commands are off during
// a run.
void TfrmIndexAdviser::updateActions()
{
    const QString text = ui->txtSQL->toPlainText();
    ui->actExec->setEnabled(!Running() && !text.isEmpty() && text != QLatin1String("\n"));
    const AdviserProposal *p = selectedProposal();
    const bool canCreate = !Running() && p && !p->created;
    ui->btnCreate->setEnabled(canCreate);
    ui->btnTest->setEnabled(canCreate);
}

// Runs job in the background and then, on the window's side, done if there was no error or a
// message box if there was. A call without a connection window or during another run is dropped
// without calling done, so callers must not count on done. job must keep away from the widgets.
void TfrmIndexAdviser::run(std::function<void(TkxConnection &)> job, std::function<void()> done)
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running())
        return;
    // Read before the start, so that the job carries a plain value and does not reach for the
    // connection window from its thread.
    const QString schema = cw->DefaultSchema();
    const auto inSessionPath = [schema, job](TkxConnection &conn) {
        // The run has a connection of its own, made from the session's parameters. Its search path
        // has to be set before the job, or unqualified names could resolve differently than in the
        // session.
        UseSessionSearchPath(conn, schema);
        job(conn);
    };
    m_run->Start(cw->Session().Connection()->Params(), inSessionPath, [this, done](std::exception_ptr error) {
        updateActions();
        if (!error) {
            RunShowingErrors(done);
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            ui->txtSQL->setFocus();
            AppMessageBox(QString::fromUtf8(e.what()), MB_ICONSTOP);
        }
    });
    // Running() has changed with the start, and the buttons have to follow.
    updateActions();
}

// The checks go from cheap to costly: limit, parse, bind values, and only then the server. The
// history entry is written before the parse, so a statement that is refused is kept too. It holds
// the whole editor text, even when only a selection is analysed.
void TfrmIndexAdviser::actExecExecute()
{
    if (Running())
        return;
    const int limit = ui->txtColCount->value();
    if (limit < 1) {
        AppMessageBox(kAdviserLimitMessage, MB_ICONWARNING);
        ui->txtColCount->setFocus();
        return;
    }
    // A changed statement becomes the newest history entry (once written;
    // a failure is told then).
    if (ui->txtSQL->document()->isModified() && AppOption.SQLBuf > 0
        && StoreSqlLog(ui->txtSQL->toPlainText().split(QLatin1Char('\n'))))
        m_log = 0;
    // From here on only a further edit or SetStatement makes the text a candidate for a new
    // history entry.
    ui->txtSQL->document()->setModified(false);
    const QString statement = statementText();
    // The statement is judged before anything is sent.
    try {
        if (!AdviserAccepts(ParseAdviserStatement(statement))) {
            AppMessageBox(kAdviserRefusedMessage, MB_ICONWARNING);
            return;
        }
    } catch (const ESQLParseError &) {
        AppMessageBox(kAdviserParseMessage, MB_ICONWARNING | MB_OK);
        return;
    }
    QList<AdviserBind> binds;
    if (!checkBind(statement, binds))
        return;
    const QString schema = ConnectionWindow() ? ConnectionWindow()->DefaultSchema() : QString();
    // Both closures share ownership: the job fills the object, the finishing step reads it after
    // the job has ended. A local variable held by reference would be gone by then, since this
    // method returns once the run has started.
    auto result = std::make_shared<AdviserAnalysis>();
    run([statement, schema, limit, binds, result](TkxConnection &conn) {
            *result = AnalyseForIndexes(conn, statement, schema, limit, binds);
        },
        [this, result] {
            // Shown for every outcome, so that the trees do not keep the rows of an earlier
            // statement beside the message.
            showAnalysis(*result);
            if (result->outcome == AdviserOutcome::NoTable)
                AppMessageBox(kAdviserNoTableMessage, MB_ICONSTOP);
            else if (result->outcome == AdviserOutcome::Refused)
                AppMessageBox(kAdviserRefusedMessage, MB_ICONWARNING);
        });
}

// Index rows are found again by position: top-level row i is analysis.tables[i] and its child k is
// indexes[k]. The rows must therefore be added in the order of the lists and stay unsorted.
void TfrmIndexAdviser::showAnalysis(const AdviserAnalysis &analysis)
{
    m_analysis = analysis;
    ui->lstIndex->clear();
    ui->lstNewIndex->clear();
    const QColor red(Qt::red);
    for (const AdviserTable &t : analysis.tables) {
        auto *top = new QTreeWidgetItem(ui->lstIndex, {t.text});
        top->setIcon(0, KxImage(45));
        if (t.indexes.isEmpty()) {
            // This row has a parent just as an index row has, so opening and deleting must
            // recognise it by its text.
            auto *none = new QTreeWidgetItem(top, {kAdviserNoIndexRow});
            none->setForeground(0, red);
        }
        for (const AdviserIndex &ix : t.indexes) {
            auto *row = new QTreeWidgetItem(
                top, {ix.name, ix.type, ix.parameters, ix.used ? QStringLiteral("使用") : QStringLiteral("未使用")});
            row->setIcon(0, KxImage(46));
            if (!ix.used)
                for (int c = 0; c < 4; ++c)
                    row->setForeground(c, red);
        }
    }
    ui->lstIndex->expandAll();
    for (int i = 0; i < analysis.proposals.size(); ++i) {
        const AdviserProposal &p = analysis.proposals.at(i);
        // Proposals of one table share a node, found by the table text. Proposals on t1, t2, t1
        // give two nodes, and the rows under t1 carry the numbers 0 and 2.
        QTreeWidgetItem *top = nullptr;
        for (int k = 0; k < ui->lstNewIndex->topLevelItemCount() && !top; ++k)
            if (ui->lstNewIndex->topLevelItem(k)->text(0) == p.tableText)
                top = ui->lstNewIndex->topLevelItem(k);
        if (!top) {
            top = new QTreeWidgetItem(ui->lstNewIndex, {p.tableText});
            top->setIcon(0, KxImage(45));
        }
        auto *row = new QTreeWidgetItem(
            top, {p.name, p.type, p.ColumnText(), p.created ? QStringLiteral("作成済") : QStringLiteral("未作成")});
        row->setIcon(0, KxImage(46));
        row->setData(0, kProposalRole, i);
        if (p.created)
            for (int c = 0; c < 4; ++c)
                row->setForeground(c, QColor(Qt::gray));
    }
    ui->lstNewIndex->expandAll();
    updateActions();
}

// Shows the script in the preview and executes it when the preview returns true. The analysis is
// started again in either case, so the trees are rebuilt from the server.
void TfrmIndexAdviser::actCreateExecute()
{
    const AdviserProposal *p = selectedProposal();
    if (!p || p->created || Running())
        return;
    // Taken from the row and not from the proposal, because a rename changes only the row's text.
    const QString name = ui->lstNewIndex->currentItem()->text(0);
    QStringList lines = CreateIndexScript(*p, name).split(QLatin1Char('\n'));
    if (TfrmDDLPreview::ShowWindow(lines, p->schema, name)) {
        try {
            TfrmDDLExec::ShowWindow(&ConnectionWindow()->Session(), &lines);
        } catch (const EAbort &) {
            // a stopped run: the execution dialog shows what happened
        }
        TfrmDDLExec::WaitProc();
    }
    actExecExecute();
}

// Asks first, then checks the bind values, and only then starts the test. Since checkBind may stop
// to ask for values, the user may have to start the test a second time.
void TfrmIndexAdviser::actTestExecute()
{
    const AdviserProposal *p = selectedProposal();
    if (!p || p->created || Running())
        return;
    if (AppMessageBox(kAdviserTestQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // A copy, because p points into m_analysis, which another analysis may replace before the
    // finishing step uses the proposal.
    const AdviserProposal proposal = *p;
    const QString name = ui->lstNewIndex->currentItem()->text(0);
    const QString statement = statementText();
    QList<AdviserBind> binds;
    if (!checkBind(statement, binds))
        return;
    auto test = std::make_shared<IndexTestRun>();
    run([statement, proposal, name, binds, test](TkxConnection &conn) {
            *test = RunIndexTest(conn, statement, proposal, name, binds);
        },
        [this, proposal, name, test] {
            // The connection window is looked up again, as this step runs later than the start of
            // the test; without one the version is passed as 0.
            const int version = ConnectionWindow() ? ConnectionWindow()->Session().Connection()->ServerVersionNo() : 0;
            const std::optional<QString> text = IndexTestResultText(*test, version);
            if (!text) {
                AppMessageBox(kAdviserTestFailedMessage, MB_ICONWARNING);
                return;
            }
            // Stays false unless the box is ticked; the report is written only when the message is
            // closed with OK and the tick is set.
            bool save = false;
            if (AppMessageBoxCheck(*text, MB_ICONINFORMATION | MB_OK, {{QStringLiteral("詳細情報を保存する。"), &save}})
                    != IDOK
                || !save)
                return;
            TkxFileRequest request;
            // The time in the suggested name, down to the second, keeps the reports of successive
            // tests apart.
            request.mode = TkxFileRequest::Save;
            request.fileName = QStringLiteral("Index_Adviser_")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".txt");
            request.filter = QStringLiteral("テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*");
            request.overwritePrompt = true;
            if (!PromptForFile(request))
                return;
            const QStringList report = IndexTestReport(ui->txtSQL->toPlainText(), proposal, name, *test, version);
            SaveFileInBackground(this, {request.fileName, (report.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), {}},
                                 [](const TkxFileSaved &saved) {
                                     if (!saved.Saved)
                                         throw Exception(saved.Error);
                                     AppMessageBox(kAdviserReportSavedMessage, MB_ICONINFORMATION);
                                 });
        });
}

// Puts a history entry into the editor; a negative index empties it. At most one line break is
// cut, two characters for "\r\n" and one for "\n", so blank lines before it stay. Clearing the
// modified flag keeps a recalled statement from being stored again when it is executed unchanged.
void TfrmIndexAdviser::loadHistory(int index)
{
    QString text = index >= 0 ? ReadSqlLog(index) : QString();
    // The file's last line break is no part of the statement.
    text.chop(text.endsWith(QLatin1String("\r\n")) ? 2 : text.endsWith(QLatin1Char('\n')) ? 1 : 0);
    ui->txtSQL->setPlainText(text); // also empties the undo list
    ui->txtSQL->document()->setModified(false);
    ui->txtSQL->moveCursor(QTextCursor::Start);
}

// Entry 0 is the newest and higher numbers are older. From -1 the first step loads entry 0, and at
// Count() - 1 the steps end.
void TfrmIndexAdviser::actPrevExecute()
{
    // A statement just stored counts once it is written.
    AfterSqlLogWrites(this, [this] {
        if (m_log < SQLLogList.Count() - 1)
            loadHistory(++m_log);
    });
}

// Going on from entry 0 sets m_log to -1, which empties the editor; at -1 nothing more happens.
void TfrmIndexAdviser::actNextExecute()
{
    AfterSqlLogWrites(this, [this] {
        if (m_log >= 0)
            loadHistory(--m_log);
    });
}

// A negative answer leaves the editor and m_log alone. After a choice, the older and newer steps
// go on from the chosen entry.
void TfrmIndexAdviser::actLogExecute()
{
    AfterSqlLogWrites(this, [this] {
        const int index = TfrmSQLLog::ShowWindow(this);
        if (index >= 0) {
            m_log = index;
            loadHistory(index);
        }
    });
}

// The new name lives only in the tree row, where creating and testing read it. The next
// showAnalysis puts the proposal's own name back. A blank name brings the question up again, and
// cancelling keeps the old one.
void TfrmIndexAdviser::actNameChangeExecute()
{
    QTreeWidgetItem *item = ui->lstNewIndex->currentItem();
    const AdviserProposal *p = selectedProposal();
    if (!item || !p || p->created)
        return;
    QString name = item->text(0);
    do {
        if (!AppInputQuery(QStringLiteral("インデックス名の変更"), QStringLiteral("新しいインデックス名を入力して下さい。"), name))
            return;
    } while (name.trimmed().isEmpty());
    item->setText(0, name); // as typed: the name is data and is quoted when used
}

// The row shows no schema, so its position is used to find the index in m_analysis, and the bounds
// are checked before the lists are read.
void TfrmIndexAdviser::mnuIndexOpenClick()
{
    const QTreeWidgetItem *item = ui->lstIndex->currentItem();
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || !item || !item->parent() || item->text(0) == kAdviserNoIndexRow)
        return;
    const int table = ui->lstIndex->indexOfTopLevelItem(item->parent());
    // indexOfChild takes a non-const pointer although it does not change the item.
    const int row = item->parent()->indexOfChild(const_cast<QTreeWidgetItem *>(item));
    if (table >= 0 && table < m_analysis.tables.size() && row < m_analysis.tables.at(table).indexes.size())
        cw->OpenObject(otIndex, m_analysis.tables.at(table).indexes.at(row).schema, item->text(0), AppOption.OpenMode);
}

void TfrmIndexAdviser::mnuIndexDeleteClick()
{
    QTreeWidgetItem *item = ui->lstIndex->currentItem();
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running() || !item || !item->parent() || item->text(0) == kAdviserNoIndexRow)
        return;
    const int table = ui->lstIndex->indexOfTopLevelItem(item->parent());
    const int row = item->parent()->indexOfChild(item);
    if (table < 0 || table >= m_analysis.tables.size() || row >= m_analysis.tables.at(table).indexes.size())
        return;
    // Copied before the question is asked, since a message box runs an event loop in which
    // m_analysis may be replaced.
    const AdviserIndex ix = m_analysis.tables.at(table).indexes.at(row);
    // An index this plan did not use may still serve other statements, so the question for it says
    // so.
    const QString question = ix.used
        ? QStringLiteral("インデックスを削除しますか？")
        : QStringLiteral("このインデックスが他のSQLで使用される場合もありますが、\nインデックスを削除しますか？");
    // The second button, No, is the default, so that a quick Return drops nothing.
    if (AppMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    const QString drop = DropIndexStatement(ix.schema, ix.name);
    run([drop](TkxConnection &conn) { conn.ExecSQL(drop); },
        [this] {
            AppMessageBox(QStringLiteral("インデックスが削除されました。"), MB_ICONINFORMATION);
            // Queued, so that the new analysis starts after this finishing step has returned and
            // not inside it; run() drops a call made while Running() is true.
            QMetaObject::invokeMethod(this, [this] { RunShowingErrors([this] { actExecExecute(); }); },
                                      Qt::QueuedConnection);
        });
}

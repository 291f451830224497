/*
 * Scans the scripts of the programs selected in a connection window for comments and lists them in
 * a grid. The constructor fixes the program list once and starts the first read; a refresh reads
 * the same programs again, not the current selection. The scripts are read one after another, each
 * answer starting the next read, and only when the last is in are the rows replaced together. Row
 * i of m_rows is grid row i + 1, which the cell painting and the opening of a source rely on. Both
 * outputs take their text from the grid.
 */
#include "analysis/fcomment.h"
#include "ui_fcomment.h"

#include "analysis/analysisheader.h"
#include "analysis/listoutput.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxmemo.h"
#include "controls/kxstringgrid.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/editorservices.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "frames/definitionform.h"
#include "editor/editorprop.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/stringlist.h"

#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>

using namespace kxanalysis;

namespace {

// The grid's column order, which the header texts and each row's values must follow. colCount
// comes last, so it is the number of columns.
enum { colOid, colName, colType, colArgs, colLine, colComment, colCount };

// Kinds addressed by OID. The other kinds are found by schema and name, and -1 goes where an OID
// is expected.
bool isRoutine(int code)
{
    return ObjectKindSql(code).ByOid;
}

// The routines and what the execution window runs (a package body as its
// package) are program text.
bool isProgram(int code)
{
    return ObjectKindSql(ShownKind(code)).Runs || isRoutine(code);
}

// Tab stops as the shared editor has them, so that painted lines are spaced alike; 8 when no
// editor services or properties exist.
int tabWidth()
{
    if (IKxEditorServices *services = EditorServices())
        if (TEditorProp *prop = services->SharedEditorProp())
            return prop->Caret()->TabSpaceCount();
    return 8;
}

} // namespace

TfrmComment::TfrmComment(IKxConnectionWindow *owner) : TkxForm(ConnectionWidget(owner)), ui(std::make_unique<Ui::TfrmComment>())
{
    ui->setupUi(this);
    SetOwnerForm(owner);
    SetWindowSizeKind(QStringLiteral("COMMENT"));
    setProperty("HelpContext", 51501);
    m_load = new TkxLoadState(this);
    SetUpAnalysisHeader(this, {ui->pnlPersonalColor, ui->tolCmd, ui->actRefresh, ui->actOutput, ui->actExcel,
                               ui->actCopy, ui->actExit});
    setWindowIcon(KxImage(88));
    if (IKxConnectionWindow *connection = ConnectionWindow())
        setWindowTitle(QStringLiteral("コメントチェック - ") + connection->IdentityText());
    auto *popComment = new QMenu(this);
    popComment->addAction(ui->mnuSource);

    ui->grdComment->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->grdComment->setOptions(goColSizing | goTabs);
    ui->grdComment->setColCount(colCount);
    // The header and one blank row, the least showRows keeps as well.
    ui->grdComment->setRowCount(2);
    ui->grdComment->setFixedRows(1);
    ui->grdComment->setFixedCols(0); // the OID is an ordinary, hidden column
    ui->grdComment->setHeader({QStringLiteral("OID"), QStringLiteral("プログラム名"), QStringLiteral("タイプ"),
                           QStringLiteral("引数"), QStringLiteral("行番号"), QStringLiteral("コメント")});
    ui->grdComment->verticalHeader()->setDefaultSectionSize(16);
    ui->grdComment->setColumnHidden(colOid, true);
    ui->grdComment->setColumnWidth(colName, 150);
    ui->grdComment->setColumnWidth(colType, 100);
    ui->grdComment->setColumnWidth(colArgs, 100);
    ui->grdComment->setColumnWidth(colLine, 50);
    // Paints the comment column only. The bound on m_rows leaves out the header and the blank row
    // shown before the first read is over.
    ui->grdComment->OnDrawCell = [this](TkxStringGrid *, int col, int row, QPainter *painter, const QRect &rect, bool) {
        if (col != colComment || row < 1 || row > m_rows.size())
            return;
        const TCommentRow &r = m_rows.at(row - 1);
        painter->save();
        int x = rect.left() + 2;
        const QRect area = rect.adjusted(0, 1, 0, 0);
        painter->fillRect(rect, palette().base());
        if (r.line == 0) {
            painter->setPen(Qt::red);
            painter->drawText(area.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, r.text);
        } else {
            // A line can mix code and comment, so it is drawn run by run, x moving on by each
            // run's width. The scan's state at the line's start is kept in the row, so one line
            // can be split without going through the source again.
            for (const TCommentRun &run : CommentLineRuns(r.text, r.startState, tabWidth())) {
                painter->setPen(run.comment ? QColor(Qt::darkGreen) : QColor(Qt::black));
                painter->drawText(QRect(x, area.top(), rect.right() - x, area.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter, run.text);
                x += painter->fontMetrics().horizontalAdvance(run.text);
            }
        }
        painter->restore();
    };
    // The view counts its rows without the fixed header: a double-click on view row 0 gives grid
    // row 1, which is m_rows.at(0).
    connect(ui->grdComment, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { OpenSource(index.row() + ui->grdComment->FixedRows()); });
    connect(ui->grdComment, &QWidget::customContextMenuRequested, this, [this, popComment](const QPoint &pos) {
        const QModelIndex index = ui->grdComment->indexAt(pos);
        // The menu command opens the grid's current row, so the clicked row has to become current
        // before the menu shows.
        if (index.isValid())
            ui->grdComment->setCurrentIndex(index);
        popComment->popup(ui->grdComment->viewport()->mapToGlobal(pos));
    });
    connect(ui->mnuSource, &QAction::triggered, this, [this] { OpenSource(ui->grdComment->Row()); });
    connect(ui->actRefresh, &QAction::triggered, this, [this] { RunShowingErrors([this] { Reload(); }); });
    connect(ui->actExcel, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExcelExecute(); }); });
    connect(ui->actCopy, &QAction::triggered, this, [this] { RunShowingErrors([this] { actCopyExecute(); }); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });

    for (const TObjectItem &item : owner->SelectedObjectItems()) {
        if (!isProgram(item.Code))
            continue;
        TKxObjectInfo program{0, item.Name, item.Schema, item.Code};
        // Overloaded routines share a name, so they need the OID to be told apart and the
        // arguments to be shown. Other programs keep OID 0 here.
        if (isRoutine(item.Code)) {
            program.oid = quint32(item.RoutineOid());
            program.arguments = item.ShownArguments;
        }
        m_programs.append(program);
    }
    CreateTaskButton();
    SetTaskIcon(88);
    if (IKxConnectionWindow *connection = ConnectionWindow())
        SetTaskCaption(connection->IdentityText());
    ShowWindow();
    Reload();
}

TfrmComment::~TfrmComment() = default;

// Gives the comment column what the other visible columns leave, but at least 100. With the
// initial widths (150 + 100 + 100 + 50 = 400), a viewport of 900 gives 900 - 400 - 6 = 494, and
// one of 450 gives 44, raised to 100.
void TfrmComment::resizeCommentColumn()
{
    int used = 0;
    for (int c = colName; c < colComment; ++c)
        used += ui->grdComment->columnWidth(c);
    ui->grdComment->setColumnWidth(colComment, qMax(100, ui->grdComment->viewport()->width() - used - 6));
}

void TfrmComment::Reload()
{
    ScanPrograms();
}

void TfrmComment::ScanPrograms()
{
    IKxConnectionWindow *owner = ConnectionWindow();
    if (m_programs.isEmpty() || !owner)
        return;
    // A read begun anew drops the one that runs.
    readProgram(m_load->Begin(owner->Session().Connection()), std::make_shared<QStringList>());
}

// One step of the chain. The number of sources held is the index of the next program: with three
// programs, sizes 0, 1 and 2 each start a read and size 3 shows the rows. Every outcome that goes
// on must therefore append exactly one entry, or texts and programs would no longer match. The
// callbacks share the list, which keeps it alive between the steps.
void TfrmComment::readProgram(quint64 load, std::shared_ptr<QStringList> sources)
{
    IKxConnectionWindow *owner = ConnectionWindow();
    // A load overtaken by a newer one stops here without ending it, since m_load now belongs to
    // the newer one.
    if (!m_load->Current(load))
        return;
    if (!owner) {
        m_load->End(load);
        return;
    }
    if (sources->size() == m_programs.size()) {
        showRows(*sources);
        m_load->End(load);
        return;
    }
    const TKxObjectInfo program = m_programs.at(sources->size());
    LoadCatalogAsync<QString>(
        owner->Session().Connection(), this,
        [owner, alive = QPointer<QWidget>(owner->Widget()), program, options = ScriptOption] {
            // The owner is a plain pointer, so its widget is checked before it is used.
            if (!alive)
                throw EAbort();
            // The script is built with the options copied when this program's read was started,
            // even if the settings change meanwhile.
            const CatalogLoadValue keep(ScriptOption, options);
            const TkxObjectScriptOutput script = BuildObjectScriptOutput(
                *owner, program.code, program.schema, program.name, isRoutine(program.code) ? qint64(program.oid) : -1);
            return script.Lines ? StringListText(*script.Lines) : QString();
        },
        [this, load, sources](QString &source) {
            // No check for an overtaken load is needed before this: the list belongs to this load
            // alone, and readProgram checks first.
            sources->append(source);
            readProgram(load, sources);
        },
        [this, load, sources](std::exception_ptr) {
            // Cancelled() takes no load number, so an overtaken load must leave before asking it.
            if (!m_load->Current(load))
                return;
            // Escape ends the read with the list as it was.
            if (m_load->Cancelled()) {
                m_load->End(load);
                return;
            }
            // A script that cannot be read gives the no-comment row.
            sources->append(QString());
            readProgram(load, sources);
        });
}

void TfrmComment::showRows(const QStringList &sources)
{
    m_rows.clear();
    for (int p = 0; p < m_programs.size(); ++p)
        m_rows += CommentRows(p, sources.value(p));
    ui->grdComment->setUpdatesEnabled(false);
    // Without any rows the grid still keeps one row below the header: 0 rows give a count of 2, 5
    // rows give 6.
    ui->grdComment->setRowCount(1 + qMax<qsizetype>(1, m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        const TCommentRow &r = m_rows.at(i);
        const TKxObjectInfo &program = m_programs.at(r.program);
        // Name, type and arguments stand only on a program's first row, so its comments read as a
        // group; the OID is on every row.
        ui->grdComment->setRows(i + 1, {QString::number(program.oid), r.first ? program.name : QString(),
                                    r.first ? GetObjectTypeName(program.code) : QString(),
                                    r.first ? program.arguments : QString(),
                                    r.line > 0 ? QString::number(r.line) : QStringLiteral("-"), r.text});
    }
    resizeCommentColumn();
    ui->grdComment->setUpdatesEnabled(true);
}

QWidget *TfrmComment::OpenSource(int row)
{
    IKxConnectionWindow *connection = ConnectionWindow();
    if (!connection || row < 1 || row > m_rows.size())
        return nullptr;
    const TCommentRow &r = m_rows.at(row - 1);
    const TKxObjectInfo &program = m_programs.at(r.program);
    // The program's source window opens, or the one open already comes to
    // the front; errors here say nothing.
    TObjectWindowArgs args;
    args.ObjectType = program.code;
    args.Schema = program.schema;
    args.ObjectName = program.name;
    args.OpenMode = omSource;
    args.OID = isRoutine(program.code) ? qint64(program.oid) : -1;
    QWidget *window = OpenOrShowObjectWindow(connection, args);
    // A row without a source line still opens the window, but leaves the caret alone.
    if (!window || r.line <= 0)
        return window;
    // The caret goes to the line while the window shows its source.
    const auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pagObject"));
    // A window that was already open may be showing another page; it comes to the front and its
    // caret stays. A window without these pages goes on to the memo.
    if (pages && pages->currentWidget() && pages->currentWidget()->objectName() != QLatin1String("tabSource"))
        return window;
    if (auto *memo = window->findChild<TkxMemo *>(QStringLiteral("txtSQL")))
        jumpOnceLoaded(qobject_cast<TkxDefinitionForm *>(window), memo, r.line);
    return window;
}

void TfrmComment::jumpOnceLoaded(TkxDefinitionForm *source, TkxMemo *memo, int line)
{
    // A definition window reads its text without a local wait: the jump
    // follows once the text is in the memo (the window's read over and its
    // text shown; a read not yet under way has shown nothing), and only to a
    // line the text has. A read that ended without a text (its error shown)
    // ends the wait.
    const auto hasText = [memo] {
        const TEditorStrings *lines = memo->Lines();
        // A single empty line counts as no text, just as no lines do.
        return lines->Count() > 1 || (lines->Count() == 1 && !lines->Get(0).isEmpty());
    };
    const auto jump = [memo, line] {
        // The source may have become shorter since the scan, so the line is checked against the
        // text now shown.
        if (line <= memo->GetLineNumberCount())
            memo->Jump(line);
    };
    const QPointer<TkxDefinitionForm> window(source);
    const auto loading = [window] { return window && window->DefinitionLoading(); };
    if (!loading() && hasText()) {
        jump();
        return;
    }
    // The timer is the memo's child and the memo is the connection's context, so no tick comes
    // after the memo is gone and the captured pointer stays valid.
    auto *poll = new QTimer(memo);
    poll->setInterval(20);
    // sawRead tells a read not yet begun from one that ended empty. No text on the first tick
    // means wait; once a tick has seen loading, a later tick with neither loading nor text stops
    // the timer without a jump.
    connect(poll, &QTimer::timeout, memo, [poll, loading, hasText, jump, sawRead = loading()]() mutable {
        if (loading()) {
            sawRead = true;
            return;
        }
        const bool in = hasText();
        if (!in && !sawRead)
            return; // the read has not begun yet
        poll->stop();
        poll->deleteLater();
        if (in)
            jump();
    });
    poll->start();
}

void TfrmComment::actExcelExecute()
{
    TOutputList list;
    list.captions = {QStringLiteral("プログラム名"), QStringLiteral("タイプ"), QStringLiteral("引数"),
                     QStringLiteral("行番号"), QStringLiteral("コメント")};
    list.columnWidths.insert(5, 100);
    // Starting at colName drops the hidden OID, so the values line up with the five captions.
    for (int r = 1; r < ui->grdComment->RowCount(); ++r)
        list.rows.append(ui->grdComment->Rows(r).mid(colName));
    ListExcelOutput(this, QStringLiteral("COMMENT"), list, true);
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

void TfrmComment::actCopyExecute()
{
    QList<QStringList> rows;
    // The rows go out whole, with the OID first and without the header row.
    for (int r = 1; r < ui->grdComment->RowCount(); ++r)
        rows.append(ui->grdComment->Rows(r));
    ListClipboardOutput(rows);
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

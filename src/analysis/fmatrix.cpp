/*
 * Shows the objects selected in a connection window as a dependency matrix. Reload copies the
 * selection and connection settings into a background run; the worker fills a table held by a
 * shared pointer, and the completion callback passes it to showTable. showTable stores it in
 * m_table, fills the grid and lets FinishGrid turn the first two rows and columns into headings.
 * The headings are painted from m_table, not from the grid's own texts, so the two must change
 * together. Both exports also read m_table and do nothing while a build runs.
 */
#include "analysis/fmatrix.h"
#include "ui_fmatrix.h"

#include "analysis/analysisheader.h"
#include "core/backgroundrun.h"
#include "analysis/listoutput.h"
#include "analysis/matrixoutput.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "controls/kxstringgrid.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/uihelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/recparam.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>


using namespace kxanalysis;

// What a build thread shares with the window: the stop request and the
// connection a stop cancels the statement on.
namespace {

constexpr int kCellSize = 18;

} // namespace

QString TfrmMatrix::GetItemParam(const TObjectItem &item)
{
    // The OID test comes first, so a kind that is looked up by OID gives its arguments even if it
    // would also pass the table test.
    if (ObjectKindSql(item.Code).ByOid)
        return item.Arguments;
    if (KindOnTable(item.Code))
        return item.Table;
    return QString();
}

QList<TMatrixItem> TfrmMatrix::matrixItems(const QList<TObjectItem> &selected)
{
    QList<TMatrixItem> items;
    for (const TObjectItem &o : selected) {
        TMatrixItem item{o.Code, o.Schema, o.Name, GetItemParam(o)};
        if (ObjectKindSql(o.Code).ByOid) {
            bool ok = false;
            // The list holds the OID as text. It is parsed as 64 bits because an OID is unsigned:
            // 3000000000 overflows a signed int but fits quint32. Text that is no number, or is
            // negative, leaves routineOid at its default.
            const qint64 oid = o.Oid.toLongLong(&ok);
            if (ok && oid >= 0)
                item.routineOid = quint32(oid);
        }
        items.append(item);
    }
    return items;
}

// The two heading rows (or columns) of the matrix, kept in view as the grid's
// header while the cells scroll: each section draws its two heading cells
// through the grid's own cell drawing.
class TMatrixHeadings : public QHeaderView
{
public:
    TMatrixHeadings(Qt::Orientation orientation, TkxStringGrid *grid) : QHeaderView(orientation, grid), m_grid(grid)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        setDefaultSectionSize(kCellSize);
        // The low minimum lets a row or column be dragged well below its 18-pixel default.
        setMinimumSectionSize(4);
    }

    // The heights of the heading rows (widths of the heading columns).
    void setHeadingSizes(int first, int second)
    {
        m_sizes[0] = first;
        m_sizes[1] = second;
        // The table view lays out its headers again on this signal; without it the header would
        // keep its old thickness until some other layout change.
        emit geometriesChanged();
    }

    // Replaces only the thickness across the header, the sum of both heading sizes: 18 and 18 give
    // 36. The length along it stays as the base class computes it.
    QSize sizeHint() const override
    {
        const QSize base = QHeaderView::sizeHint();
        const int thickness = m_sizes[0] + m_sizes[1];
        return orientation() == Qt::Horizontal ? QSize(base.width(), thickness) : QSize(thickness, base.height());
    }

protected:
    // Draws both heading cells of one section, with `at` as the offset across the header. With
    // sizes 40 and 60, a row section starting at 0 gets cells at 0 to 39 and 40 to 99. Sections
    // count from the first scrolling line, so the fixed count is added to reach the table's own
    // index: with two fixed columns, section 0 is table column 2.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        const bool columns = orientation() == Qt::Horizontal;
        int at = 0;
        for (int k = 0; k < 2; ++k) {
            const QRect cell = columns ? QRect(rect.left(), rect.top() + at, rect.width(), m_sizes[k])
                                       : QRect(rect.left() + at, rect.top(), m_sizes[k], rect.height());
            at += m_sizes[k];
            painter->save();
            if (m_grid->OnDrawCell)
                m_grid->OnDrawCell(m_grid, columns ? logicalIndex + m_grid->FixedCols() : k,
                                   columns ? k : logicalIndex + m_grid->FixedRows(), painter, cell, false);
            painter->setPen(palette().color(QPalette::Mid));
            // A one-pixel outline reaches one pixel beyond the given width and height, so the
            // rectangle is shrunk to keep the line inside the cell.
            painter->drawRect(cell.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

private:
    TkxStringGrid *m_grid;
    int m_sizes[2] = {kCellSize, kCellSize};
};

TfrmMatrix::TfrmMatrix(IKxConnectionWindow *owner) : TkxForm(ConnectionWidget(owner)), ui(std::make_unique<Ui::TfrmMatrix>())
{
    ui->setupUi(this);
    SetOwnerForm(owner);
    SetWindowSizeKind(QStringLiteral("MATRIX"));
    setProperty("HelpContext", 20700);
    SetUpAnalysisHeader(this, {ui->pnlPersonalColor, ui->tolCmd, ui->actRefresh, ui->actOutput, ui->actExcel,
                               ui->actCopy, ui->actExit});
    setWindowIcon(KxImage(1));
    auto *mnuTool = new QMenu(QStringLiteral("マトリックス表(&O)"), this);
    mnuTool->addActions({ui->actExcel, ui->actCopy});
    SetWindowMenu(this, mnuTool);

    m_columnHeadings = new TMatrixHeadings(Qt::Horizontal, ui->grdMatrix);
    m_rowHeadings = new TMatrixHeadings(Qt::Vertical, ui->grdMatrix);
    ui->grdMatrix->setHorizontalHeader(m_columnHeadings);
    ui->grdMatrix->setVerticalHeader(m_rowHeadings);
    ui->grdMatrix->setOptions(goColSizing | goRowSizing);
    ui->grdMatrix->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->grdMatrix->setCornerButtonEnabled(false);
    ui->grdMatrix->setFixedRows(0);
    ui->grdMatrix->setFixedCols(0);
    // Paints heading cells only, with col and row counted over the whole table. The bounds test
    // also covers the time before the first build, when m_table is still empty, and a cell beyond
    // the first two rows and columns returns at once.
    ui->grdMatrix->OnDrawCell = [this](TkxStringGrid *, int col, int row, QPainter *painter, const QRect &rect, bool) {
        if (row >= m_table.rowCount() || col >= m_table.colCount() || (row > 1 && col > 1))
            return;
        const TMatrixCell &cell = m_table.at(col, row);
        painter->save();
        painter->fillRect(rect, palette().button());
        QRect textRect = rect.adjusted(2, 0, -2, 0);
        if (cell.code >= 0) {
            const QIcon icon = KxImage(ObjectTypeImage(cell.code));
            // Column headings stand upright: the icon at the foot, the text above it.
            const bool upright = row == 1 && col > 1;
            const QRect iconRect = upright ? QRect(rect.left() + 1, rect.bottom() - 16, 16, 16)
                                           : QRect(rect.left() + 1, rect.top() + 1, 16, 16);
            icon.paint(painter, iconRect);
            // The text gives up 18 pixels on the icon's side: 16 for the icon and 2 for spacing.
            if (upright)
                textRect.setBottom(textRect.bottom() - 18);
            else
                textRect.setLeft(textRect.left() + 18);
        }
        painter->setPen(palette().buttonText().color());
        // With the origin at the bottom left corner and a turn of -90 degrees, x runs up the
        // screen and y to the right. Width and height therefore swap: a text area 14 wide and 100
        // high is drawn as 100 by 14. The save and restore around the cell undo the turn.
        if (row < 2 && col > 1) {
            painter->translate(textRect.bottomLeft());
            painter->rotate(-90);
            painter->drawText(QRect(0, 0, textRect.height(), textRect.width()), Qt::AlignLeft | Qt::AlignVCenter,
                              cell.text);
        } else {
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, cell.text);
        }
        painter->restore();
    };
    // The filter sits on the grid and on the window itself, so Escape stops a build whichever of
    // them has the focus.
    ui->grdMatrix->installEventFilter(this);
    installEventFilter(this);
    m_run = new TkxBackgroundRun(this);
    // Counterpart of the setBusy(true) in Reload; it also replaces the progress message that the
    // worker posted to the main window.
    connect(m_run, &TkxBackgroundRun::Finished, this, [this] {
        setBusy(false);
        if (MainWindow())
            MainWindow()->SetDefMessage();
        emit Built();
    });

    connect(ui->actRefresh, &QAction::triggered, this, [this] { RunShowingErrors([this] { Reload(); }); });
    connect(ui->actExcel, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExcelExecute(); }); });
    connect(ui->actCopy, &QAction::triggered, this, [this] { RunShowingErrors([this] { actCopyExecute(); }); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    // One grid serves all tabs. Adding it to the current page's layout moves it there, and this
    // happens before Reload, which reads the active tab to choose the kind of matrix. The
    // connection is made after setupUi, so tab changes while the form is being set up start no
    // build.
    connect(ui->pagMatrix, &QTabWidget::currentChanged, this, [this](int) {
        ui->pagMatrix->currentWidget()->layout()->addWidget(ui->grdMatrix);
        RunShowingErrors([this] { Reload(); });
    });
    CreateTaskButton();
    SetTaskIcon(1);
    ShowWindow();
    Reload();
}

TfrmMatrix::~TfrmMatrix() = default;

// Compares page widgets and not tab numbers, so the order of the tabs does not matter. A page that
// is neither of the two tested ones counts as ReferencedBy.
TMatrixTab TfrmMatrix::ActiveTab() const
{
    const QWidget *page = ui->pagMatrix->currentWidget();
    if (page == ui->tabObject1)
        return TMatrixTab::References;
    if (page == ui->tabField)
        return TMatrixTab::Fields;
    return TMatrixTab::ReferencedBy;
}

void TfrmMatrix::CancelBuild()
{
    m_run->Cancel();
}

bool TfrmMatrix::Building() const
{
    return m_run->Running();
}

void TfrmMatrix::setBusy(bool busy)
{
    // The exit action is left out, so the window can still be closed during a build.
    for (QAction *action : {ui->actRefresh, ui->actOutput, ui->actExcel, ui->actCopy})
        action->setEnabled(!busy);
}

void TfrmMatrix::Reload()
{
    IKxConnectionWindow *owner = ConnectionWindow();
    IKxConnectionWindow *connectionWindow = ConnectionWindow();
    if (!owner || !connectionWindow)
        return;
    // A build of the tab left behind gives way to the new one.
    m_run->Abandon();
    TkxSession &session = connectionWindow->Session();
    setWindowTitle(QStringLiteral("マトリックス表 - ") + connectionWindow->IdentityText());
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    SetTaskCaption(ConnectionIdentityText(*session.Connection(), 0, true));

    // All the worker needs is copied here on the window's thread. The task captures neither the
    // window nor the session, so a later change of selection or tab cannot reach a running build.
    const QList<TMatrixItem> items = matrixItems(owner->SelectedObjectItems());
    const TServerFlavour server{session.DBVer(), session.IsAdvancedServer()};
    const TkxConnectionParams params = session.Connection()->Params();
    const TMatrixTab tab = ActiveTab();
    // Each run owns its table through this pointer, shared by the task and the completion
    // callback. An abandoned run can therefore write only to its own table, never to that of the
    // run that replaced it.
    auto table = std::make_shared<TMatrixTable>();
    m_run->Start(
        params,
        [table, items, server, tab](TkxConnection &connection, const TkxBackgroundRun::TStopped &stopped) {
            TMatrixBuilder builder(tab);
            // A stop is noticed between two objects here; finish() still runs then and closes the
            // table with the objects added so far.
            for (int i = 0; i < items.size() && !stopped(); ++i) {
                // The message belongs to the user interface, so it is queued to the application's
                // thread. Number and count are captured by value because the call runs later; five
                // objects show as 1 to 5.
                QMetaObject::invokeMethod(qApp, [i, n = items.size()] { SetLoopMessage(i + 1, int(n)); },
                                          Qt::QueuedConnection);
                AddMatrixItem(connection, server, builder, items.at(i));
            }
            *table = builder.finish();
        },
        [this, table](std::exception_ptr error) {
            // The grid is touched only when ShowFailure returns true; otherwise the previous table
            // stays on show.
            if (ShowFailure(error))
                showTable(*table);
        });
    // Placed after Start, so an exception from Start leaves the actions enabled. The Finished
    // handler set up in the constructor enables them again.
    setBusy(true);
}

void TfrmMatrix::showTable(const TMatrixTable &table)
{
    // Stored before the grid changes, because FinishGrid and the heading painter both read
    // m_table.
    m_table = table;
    ui->grdMatrix->setUpdatesEnabled(false);
    // Filled over the whole grid; then the two heading rows and columns
    // become fixed and stay in view while the cells scroll.
    ui->grdMatrix->setFixedRows(0);
    ui->grdMatrix->setFixedCols(0);
    ui->grdMatrix->Clear();
    ui->grdMatrix->setColCount(table.colCount());
    ui->grdMatrix->setRowCount(table.rowCount());
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (const TMatrixCell &c : table.rows.at(r))
            cells.append(c.text);
        ui->grdMatrix->setRows(r, cells);
    }
    FinishGrid();
    ui->grdMatrix->setUpdatesEnabled(true);
}

void TfrmMatrix::FinishGrid()
{
    const TMatrixTable &table = m_table;
    // Headings sized to their longest text; object cells stay square.
    const QFontMetrics fm(ui->grdMatrix->font());
    // One height is measured over both heading rows. Row 1 adds 24 pixels for icon and margins,
    // row 0 only 6, so a text 50 wide asks for 74 or 56.
    int headHeight = kCellSize;
    for (int c = 2; c < table.colCount(); ++c)
        for (int r = 0; r < 2; ++r)
            headHeight = qMax(headHeight, fm.horizontalAdvance(table.at(c, r).text) + (r == 1 ? 24 : 6));
    int widths[2] = {40, 40};
    // The inner qMin keeps the loop inside a table with fewer than two columns. Each heading
    // column gets its own width, and the wider margin goes to cells that carry an object code and
    // so an icon.
    for (int c = 0; c < qMin(2, table.colCount()); ++c)
        for (int r = 0; r < table.rowCount(); ++r)
            widths[c] = qMax(widths[c],
                             fm.horizontalAdvance(table.at(c, r).text) + (table.at(c, r).code >= 0 ? 24 : 6));
    ui->grdMatrix->setFixedRows(2);
    ui->grdMatrix->setFixedCols(2);
    // The shared height is capped separately for each row: a measured 200 gives 120 for the first
    // and 200 for the second. The widths of the row headings are not capped.
    m_columnHeadings->setHeadingSizes(qMin(headHeight, 120), qMin(headHeight, 326));
    m_rowHeadings->setHeadingSizes(widths[0], widths[1]);
}

bool TfrmMatrix::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && Building()) {
        CancelBuild();
        // Escape is consumed only while a build runs, so it has no second effect in the grid or
        // the form. At other times it passes on to the base class.
        return true;
    }
    return TkxForm::eventFilter(watched, event);
}

void TfrmMatrix::actExcelExecute()
{
    // The actions are disabled during a build, but this method is public and can be called without
    // them.
    if (Building())
        return;
    const QString fileName = PromptForWorkbookFile(QStringLiteral("MATRIX") + AppOption.ExcelExt);
    if (fileName.isEmpty())
        return;
    const TMatrixWorkbookRequest book{fileName, AppOption.ExcelFormMatrix, AppOption.ExcelMatrixRow,
                                      AppOption.ExcelMatrixCol, MatrixTabCaption(ActiveTab())};
    // The clipboard is never used.
    const TMatrixTable table = m_table;
    WriteWorkbookInBackground(
        this, [table, book] { return WriteMatrixWorkbook(table, book); },
        [](const QString &written) {
            if (MainWindow())
                MainWindow()->SetDefMessage();
            AppMessageBox(QStringLiteral("ファイルが出力されました。"), MB_ICONINFORMATION);
            AppOption.ExcelDir = QFileInfo(written).absolutePath() + QLatin1Char('/');
        });
}

void TfrmMatrix::actCopyExecute()
{
    if (Building())
        return;
    ListClipboardOutput(MatrixRows(m_table));
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

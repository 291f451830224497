/*
 * Keeps three views of one SQL statement in step: table boxes with join lines on a canvas, a grid
 * of column rows, and the SQL text. Design holds the statement between them. Edits of the grid or
 * of a box's columns and alias go into Design and out again as text through DesignToSQL, while
 * typing in the text only marks the design as stale until the designer or the grid gets the focus
 * and SQLToDesign reads it. SQLDesign is set while one side is being written, so that the change
 * signals this causes do not start the other direction. Work that needs the catalog runs as queued
 * steps on a copy of Design, which replaces the original when the step is done.
 */
#include "sqlwindow/sqldesigner.h"

#include "controls/kxmemo.h"
#include "controls/kxstringgrid.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "core/uihelpers.h"
#include "sqlwindow/querycatalog.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSizeGrip>
#include <QVBoxLayout>

using namespace qdesign;

namespace sqldesigner_impl {

// In-process drags of a box's columns carry the designer's address and the
// box; the rows themselves are read from the source list.
const char kColumnMimeType[] = "application/x-kestrix-design-column";
constexpr int CanvasRange = 1536;

class TDesignCanvas : public QWidget
{
public:
    explicit TDesignCanvas(TkxSQLDesigner *designer) : QWidget(designer), m_designer(designer)
    {
        // Without tracking, moves arrive only with a button down, and the designer's event filter
        // could not change the cursor over a join line.
        setMouseTracking(true);
        resize(CanvasRange, CanvasRange);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_designer->paintLines(painter);
    }

private:
    TkxSQLDesigner *m_designer;
};

// Gives the list a column drag came from, or null. The format only marks the drag; the list itself
// is event->source(), which is null for drags from another application, and the ancestor test
// turns away lists of another designer.
TListBoxEx *columnSource(const QDropEvent *event, const TkxSQLDesigner *designer)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(QLatin1String(kColumnMimeType)))
        return nullptr;
    auto *list = qobject_cast<TListBoxEx *>(event->source());
    return list && list->BoxIndex() >= 0 && designer->isAncestorOf(list) ? list : nullptr;
}

QStringList selectedColumns(const QListWidget *list)
{
    // Walks the rows instead of asking for the selected items, so the columns come in list order
    // whatever order they were clicked in.
    QStringList columns;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            columns << list->item(i)->text();
    return columns;
}

} // namespace sqldesigner_impl

using namespace sqldesigner_impl;

// ---------------------------------------------------------------- column list

TListBoxEx::TListBoxEx(TkxSQLDesigner *designer, QWidget *parent) : TkxListBox(parent), m_designer(designer)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setUniformItemSizes(true);
}

int TListBoxEx::BoxIndex() const
{
    auto *box = qobject_cast<TkxSQLBuildTable *>(parentWidget());
    return box ? box->Index() : -1;
}

void TListBoxEx::scrollContentsBy(int dx, int dy)
{
    // Join lines end at the rows of the lists, so scrolling a list moves their ends and the canvas
    // has to be painted again.
    TkxListBox::scrollContentsBy(dx, dy);
    m_designer->repaintLines();
}

void TListBoxEx::startDrag(Qt::DropActions)
{
    if (!currentItem())
        return;
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kColumnMimeType), QByteArray::number(BoxIndex()));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::LinkAction | Qt::CopyAction);
}

TkxSQLBuildTable *TListBoxEx::box() const
{
    return qobject_cast<TkxSQLBuildTable *>(parentWidget());
}

void TListBoxEx::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is accepted for every column drag of this designer, whatever row it is over,
    // because Qt sends the move events, where the row is checked, only after an accepted enter.
    AnswerDrop(event, columnSource(event, m_designer) != nullptr);
}

void TListBoxEx::dragMoveEvent(QDragMoveEvent *event)
{
    const TkxSQLBuildTable *owner = box();
    AnswerDrop(event, owner && owner->ItemListDragOver(event));
}

void TListBoxEx::dropEvent(QDropEvent *event)
{
    if (TkxSQLBuildTable *owner = box())
        owner->ItemListDragDrop(event);
    else
        event->ignore();
}

void TListBoxEx::focusOutEvent(QFocusEvent *event)
{
    // Clearing the selection leaves the current item alone, and it is the current item that a join
    // drag takes its column from.
    TkxListBox::focusOutEvent(event);
    clearSelection();
}

void TListBoxEx::mousePressEvent(QMouseEvent *event)
{
    // A click on the list does not pass through the box's own mousePressEvent, so the box is
    // selected here as well.
    m_designer->setSelected(BoxIndex());
    TkxListBox::mousePressEvent(event);
}

// ---------------------------------------------------------------- box

TkxSQLBuildTable::TkxSQLBuildTable(TkxSQLDesigner *designer, int index)
    : QFrame(designer->Canvas()), m_designer(designer), m_index(index)
{
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(0);
    FHeaderPanel = new QLabel(this);
    FHeaderPanel->setObjectName(QStringLiteral("FHeaderPanel"));
    FHeaderPanel->setAutoFillBackground(true);
    FHeaderPanel->setAttribute(Qt::WA_TransparentForMouseEvents); // clicks move the box
    FHeaderPanel->setFixedHeight(QFontMetrics(font()).height() + 4);
    FAlias = new QLineEdit(this);
    FAlias->setObjectName(QStringLiteral("FAlias"));
    // A click into the alias edit never reaches the box; the designer's eventFilter sees it and
    // selects the box.
    FAlias->installEventFilter(designer);
    FItemList = new TListBoxEx(designer, this);
    FItemList->setObjectName(QStringLiteral("FItemList"));
    layout->addWidget(FHeaderPanel);
    layout->addWidget(FAlias);
    layout->addWidget(FItemList, 1);
    auto *grip = new QSizeGrip(this);
    layout->addWidget(grip, 0, Qt::AlignRight | Qt::AlignBottom);
    // textEdited reports only what the user types, so the setText in Load does not come back as an
    // alias change.
    connect(FAlias, &QLineEdit::textEdited, this, [this] { aliasChanged(); });
    connect(FItemList, &QListWidget::itemDoubleClicked, this, [this] { ItemListDblClick(); });
    setSelectedLook(false);
}

void TkxSQLBuildTable::ItemListDblClick()
{
    m_designer->AddColumnRows(m_index, selectedColumns(FItemList));
}

// A join can be dropped when the dragged current column and the row under the pointer both exist,
// neither is "*", and the two lists differ. The same test answers the moves and the drop.
bool TkxSQLBuildTable::ItemListDragOver(QDropEvent *event) const
{
    const TListBoxEx *source = columnSource(event, m_designer);
    if (!source || source == FItemList || !source->currentItem() || source->currentItem()->text() == QLatin1String("*"))
        return false;
    const QListWidgetItem *target = FItemList->itemAt(event->position().toPoint());
    return target && target->text() != QLatin1String("*");
}

void TkxSQLBuildTable::ItemListDragDrop(QDropEvent *event)
{
    if (!AnswerDrop(event, ItemListDragOver(event)))
        return;
    // The source, its current item and the target row are used unchecked from here on, because
    // ItemListDragOver has just found all three.
    const TListBoxEx *source = columnSource(event, m_designer);
    m_designer->ConnectColumns(source->BoxIndex(), source->currentItem()->text(), m_index,
                               FItemList->itemAt(event->position().toPoint())->text());
}

bool TkxSQLBuildTable::IsAliasField(const QObject *object) const
{
    return object == FAlias;
}

void TkxSQLBuildTable::Load()
{
    const TBox &box = m_designer->Design.Boxes[size_t(m_index)];
    FHeaderPanel->setText(box.Title());
    FAlias->setText(box.AliasText);
    // The alias can be typed only where the statement has one.
    FAlias->setEnabled(m_designer->Design.IsSelectKind());
    // Starts from the alias the design works with, not from the typed text, since aliasChanged
    // compares against the same function's answer after each edit.
    m_prevAlias = m_designer->Design.Alias(m_index);
    FItemList->clear();
    for (const TRelationColumn &c : box.Items) {
        auto *item = new QListWidgetItem(c.Name, FItemList);
        if (c.Key) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    // Moving and resizing the frame runs moveEvent and resizeEvent, which write the geometry back
    // into the same box of the design.
    setGeometry(box.Bounds);
}

void TkxSQLBuildTable::setSelectedLook(bool selected)
{
    QPalette p = FHeaderPanel->palette();
    p.setColor(QPalette::Window, palette().color(selected ? QPalette::Highlight : QPalette::Button));
    p.setColor(QPalette::WindowText, selected ? palette().color(QPalette::HighlightedText) : QColor(Qt::black));
    FHeaderPanel->setPalette(p);
}

void TkxSQLBuildTable::aliasChanged()
{
    // The typed text goes into the design first, because Alias() is asked right after it. Only a
    // change of its answer is passed on, together with the alias the rows still use.
    m_designer->Design.Boxes[size_t(m_index)].AliasText = FAlias->text();
    const QString alias = m_designer->Design.Alias(m_index);
    const QString old = std::exchange(m_prevAlias, alias);
    if (alias != old)
        m_designer->AliasChanged(m_index, old);
}

void TkxSQLBuildTable::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    raise();
    m_designer->setFocus();
    m_designer->setSelected(m_index);
    // Kept in global coordinates: positions relative to the box would shift with each move of the
    // box itself.
    m_dragStart = event->globalPosition().toPoint();
    m_moving = true;
    grabMouse();
}

void TkxSQLBuildTable::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_moving)
        return QFrame::mouseMoveEvent(event);
    const QPoint at = event->globalPosition().toPoint();
    const QPoint to = pos() + at - m_dragStart;
    // The box moves by the pointer's way since the last event: at (100,50), with the pointer going
    // from (300,200) to (310,195), it lands on (110,45). Coordinates below 0 become 0, so it
    // cannot leave the canvas at the top or left.
    move(qMax(0, to.x()), qMax(0, to.y()));
    // Moves on even when the box was held at an edge, so the box follows again as soon as the
    // pointer turns back.
    m_dragStart = at;
}

void TkxSQLBuildTable::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_moving) {
        m_moving = false;
        releaseMouse();
    }
    QFrame::mouseReleaseEvent(event);
}

void TkxSQLBuildTable::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    if (m_index < m_designer->BoxCount())
        m_designer->Design.Boxes[size_t(m_index)].Bounds = geometry();
    m_designer->repaintLines();
}

void TkxSQLBuildTable::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (m_index < m_designer->BoxCount())
        m_designer->Design.Boxes[size_t(m_index)].Bounds = geometry();
    m_designer->repaintLines();
}

// ---------------------------------------------------------------- designer

TkxSQLDesigner::TkxSQLDesigner(QWidget *parent) : QScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_canvas = new TDesignCanvas(this);
    m_canvas->setObjectName(QStringLiteral("SQLDesignCanvas"));
    // The canvas covers the scroll area's viewport, so hover, click and double click on join lines
    // are picked up in eventFilter.
    m_canvas->installEventFilter(this);
    setWidget(m_canvas);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setSingleStep(32);
    verticalScrollBar()->setSingleStep(32);
    const QFontMetrics fm(font());
    // Room for five list rows plus the box's other parts; the second term is the header's fixed
    // height from the box's constructor. A font height of 16 gives 90 + 20 + 24 + 8 + 16 = 158.
    Design.NewBoxHeight = 5 * (fm.height() + 2) + (fm.height() + 4) + (fm.height() + 8) + 8 + 16;
    m_load = new TkxLoadState(this);
}

TkxSQLDesigner::~TkxSQLDesigner() = default;

void TkxSQLDesigner::setGrid(TkxStringGrid *grid)
{
    m_grid = grid;
    m_gridView = nullptr;
    if (!grid)
        return;
    grid->setColCount(GridColumnCount);
    grid->setRowCount(2);
    grid->setFixedCols(0);
    grid->setFixedRows(1);
    grid->OnDrawCell = [this](TkxStringGrid *, int col, int row, QPainter *painter, const QRect &rect, bool) {
        gridDrawCell(col, row, painter, rect);
    };
    grid->OnSelectCell = [this](TkxStringGrid *g, int col, int, bool &canSelect) {
        // Every cell can be selected, but only columns the statement kind uses open an editor. The
        // show column is left out because it holds a check box, not text.
        canSelect = true;
        const bool editing = Design.CellInUse(col) && col != gcShow;
        TGridOptions options = g->Options();
        options.setFlag(goEditing, editing);
        if (!editing)
            g->HideEditor();
        g->setOptions(options);
    };
    grid->OnSetEditText = [this](TkxStringGrid *, int col, int row, const QString &) { gridSetEditText(col, row); };
    grid->OnGetPickListitems = [this](int col, int, QStringList &items) {
        if (col == gcExpression)
            items = Design.ColumnRefs();
        else if (col == gcSort)
            items = SortTypes();
        else if (col == gcGroup)
            items = GroupTypes();
    };
    // Two filters are needed: the grid itself gets the focus event that starts SQLToDesign, its
    // viewport gets the drags of columns.
    grid->installEventFilter(this);
    m_gridView = grid->viewport();
    m_gridView->installEventFilter(this);
    m_gridView->setAcceptDrops(true);
    grid->Save();
}

void TkxSQLDesigner::setSQLText(TkxMemo *memo)
{
    m_sqlText = memo;
}

void TkxSQLDesigner::setSession(TkxSession *session, const QString &defaultSchema)
{
    Design.DefaultSchema = defaultSchema;
    // Shared ownership lets a step that is still running keep the catalog it started with when the
    // session changes.
    m_catalog = session ? std::make_shared<TSessionQueryCatalog>(*session) : nullptr;
}

void TkxSQLDesigner::setSQLType(TkxSQLType kind)
{
    if (kind != Design.Kind()) {
        // While SQLDesign is set only the design's kind changes. Otherwise the user has switched
        // the kind, and the boxes, grid and text are all brought in line with it.
        if (SQLDesign) {
            Design.SetKind(kind, true);
        } else {
            // Clearing the memo would otherwise count as typing and mark the design as stale.
            SQLDesign = true;
            const auto done = qScopeGuard([this] { SQLDesign = false; });
            Design.SetKind(kind);
            setSelected(-1);
            rebuildBoxes();
            writeGrid();
            if (m_sqlText) {
                m_sqlText->Lines()->Clear();
                m_textChanged = false;
            }
        }
    }
    // Runs even when the kind is unchanged, which is how SQLToDesign, having already replaced
    // Design, gets the caption and check box style to follow.
    if (m_grid) {
        m_grid->setCells(gcAlias, 0, Design.IsSelectKind() ? QStringLiteral("別名") : QStringLiteral("値"));
        m_grid->setEditStyles(gcShow, Design.IsSelectKind() ? geCheckBox : geViewCheckBox);
    }
}

void TkxSQLDesigner::setSelected(int box)
{
    if (box == m_selected)
        return;
    m_selected = box;
    for (TkxSQLBuildTable *b : m_boxes)
        b->setSelectedLook(b->Index() == box);
    emit SelectedChanged();
}

TkxSQLBuildTable *TkxSQLDesigner::Box(int index) const
{
    return index >= 0 && index < int(m_boxes.size()) ? m_boxes[size_t(index)] : nullptr;
}

void TkxSQLDesigner::rebuildBoxes()
{
    // Boxes are made anew because each carries a fixed index into Design.Boxes, which shifts when
    // one is removed. The old ones are deleted at once, so this must not be called from a handler
    // that still uses its box.
    for (TkxSQLBuildTable *b : m_boxes)
        delete b;
    m_boxes.clear();
    if (m_selected >= int(Design.Boxes.size()))
        m_selected = -1;
    for (int i = 0; i < int(Design.Boxes.size()); ++i) {
        auto *box = new TkxSQLBuildTable(this, i);
        box->setObjectName(QStringLiteral("box%1").arg(i));
        m_boxes.push_back(box);
        box->Load();
        box->setSelectedLook(i == m_selected);
        box->setEnabled(!m_textChanged);
        box->show();
    }
    repaintLines();
}

void TkxSQLDesigner::AddTables(const QList<QPair<QString, QString>> &names, bool oneUnlessSelect,
                               std::function<void()> added)
{
    queueStep([this, names, oneUnlessSelect, added] {
        readCatalog(
            [names, oneUnlessSelect, width = viewport()->width()](TQueryDesign &design, IQueryCatalog *catalog) {
                // The width was captured by value when the step was queued, so the step itself
                // touches no widget.
                design.CanvasWidth = width;
                for (const auto &[schema, name] : names) {
                    design.AddTable(schema, name, catalog);
                    if (oneUnlessSelect && !design.IsSelectKind())
                        break; // one target table
                }
            },
            [this, added](TQueryDesign *design) {
                // Null means the read failed or was cancelled: the design stays as it was and the
                // caller's callback is not run.
                if (!design)
                    return;
                Design = std::move(*design);
                rebuildBoxes();
                if (added)
                    added();
            });
    });
}

void TkxSQLDesigner::queueStep(std::function<void()> begin)
{
    // Steps run strictly in the order queued, one at a time. Each must go through readCatalog,
    // whose end calls stepEnded; a step that did not would leave those behind it waiting.
    m_steps.push_back(std::move(begin));
    if (!m_stepRunning)
        stepEnded();
}

void TkxSQLDesigner::stepEnded()
{
    m_stepRunning = false;
    if (m_steps.empty()) {
        m_canvas->setEnabled(true);
        return;
    }
    // Taken off the queue before it runs, since the step may queue others and so change m_steps.
    std::function<void()> begin = std::move(m_steps.front());
    m_steps.pop_front();
    begin();
}

void TkxSQLDesigner::readCatalog(TDesignStep step, std::function<void(TQueryDesign *)> done)
{
    // The step runs again as each of its reads is answered (the answers
    // kept stand in for the reads made), its catalog keeping nothing.
    std::shared_ptr<IQueryCatalog> catalog = m_catalog;
    TkxConnection *connection = nullptr;
    // Stays null without a catalog or with one that is not bound to a session.
    if (const auto *session = dynamic_cast<const TSessionQueryCatalog *>(m_catalog.get()))
        connection = session->Connection();
    m_stepRunning = true;
    m_canvas->setEnabled(false); // the boxes change the design only between steps
    const quint64 load = m_load->Begin(connection);
    LoadCatalogAsync<TQueryDesign>(
        connection, this,
        [start = Design, catalog, step] {
            // Each run begins with a fresh copy of the design. Were the copy shared between runs,
            // a repeated AddTables step would add its tables twice.
            TQueryDesign design = start;
            step(design, catalog.get());
            return design;
        },
        [this, load, done](TQueryDesign &design) {
            m_load->End(load);
            // The result has to be in place before stepEnded, because the next step copies Design
            // as soon as it begins.
            done(&design);
            stepEnded();
        },
        [this, load, done](std::exception_ptr error) {
            // Asked before End() closes the load. A cancelled read shows no message, yet done
            // still runs so that its caller can reset its own state.
            const bool stopped = m_load->Cancelled();
            m_load->End(load);
            if (!stopped)
                ShowFailure(error);
            done(nullptr);
            stepEnded();
        });
}

void TkxSQLDesigner::DeleteSelected()
{
    if (m_selected < 0)
        return;
    // Takes in what the grid holds now; otherwise writeGrid below would put older rows over it.
    readGrid();
    Design.RemoveBox(m_selected);
    setSelected(-1);
    rebuildBoxes();
    writeGrid();
    DesignToSQL();
}

void TkxSQLDesigner::readGrid()
{
    if (!m_grid)
        return;
    Design.Rows.clear();
    // Row 0 is the caption, so grid row r becomes Design.Rows[r - 1].
    for (int r = 1; r < m_grid->RowCount(); ++r) {
        TDesignRow row;
        for (int c = 0; c < GridColumnCount; ++c)
            if (c != gcShow)
                row[c] = m_grid->Cells(c, r);
        row.Shown = m_grid->Checked(gcShow, r);
        Design.Rows.append(row);
    }
    // At least one row is kept, so that writeGrid leaves a line to type in under the caption.
    if (Design.Rows.isEmpty())
        Design.Rows.append(TDesignRow());
}

void TkxSQLDesigner::writeGrid()
{
    if (!m_grid)
        return;
    // Check boxes set here report as edits.
    const QScopedValueRollback writing(m_writingGrid, true);
    // One more than the design's rows for the caption: 3 rows make 4.
    m_grid->setRowCount(int(Design.Rows.size()) + 1);
    for (int r = 0; r < Design.Rows.size(); ++r) {
        const TDesignRow &row = Design.Rows[r];
        for (int c = 0; c < GridColumnCount; ++c)
            if (c != gcShow)
                m_grid->setCells(c, r + 1, row[c]);
        m_grid->setChecked(gcShow, r + 1, row.Shown);
    }
}

void TkxSQLDesigner::DesignToSQL()
{
    if (SQLDesign || !m_grid || !m_sqlText)
        return;
    SQLDesign = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard runs on an exception too; a flag left set would block both directions from then
    // on.
    const auto done = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        m_grid->Save();
        SQLDesign = false;
    });
    readGrid();
    const QString text = Design.DesignToSQL();
    // Rows go back to the grid in the state in which building the text left them.
    writeGrid();
    m_sqlText->Lines()->SetText(text);
    if (!m_sqlText->Modified() && !text.isEmpty())
        m_sqlText->SetModified(true);
    m_sqlText->SetRowCol(0, 0);
    m_textChanged = false;
    setBoxesEnabled(true);
}

void TkxSQLDesigner::SQLToDesign()
{
    if (SQLDesign || !m_grid || !m_sqlText || m_readQueued)
        return;
    // Nothing to do when the design already matches the text, except the first time, when no text
    // has been read yet.
    if (!m_textChanged && m_everRead)
        return;
    m_everRead = true;
    m_readQueued = true;
    queueStep([this] {
        // Taken when the step begins, not when it was queued, so typing done while other steps ran
        // is included.
        const QString text = m_sqlText->Lines()->Text();
        // Shared by the step and its end. The step sets it to false on each run, so a refusal from
        // an earlier run does not stick.
        auto refused = std::make_shared<bool>(false);
        readCatalog(
            [text, refused](TQueryDesign &design, IQueryCatalog *catalog) {
                *refused = false;
                try {
                    design.SQLToDesign(text, catalog);
                } catch (const ESQLParseError &) {
                    *refused = true;
                }
            },
            [this, text, refused](TQueryDesign *design) {
                // Cleared on failure as well, or no later focus change could start a read again.
                m_readQueued = false;
                if (!design)
                    return; // the boxes stay greyed; the next read tries again
                {
                    // Keeps the refresh of boxes and grid from writing the text that is just being
                    // read. The block ends before the message box, which runs its own event loop.
                    const QScopedValueRollback reading(SQLDesign, true);
                    Design = std::move(*design);
                    setSelected(-1);
                    rebuildBoxes();
                    writeGrid();
                    setSQLType(Design.Kind()); // the grid follows the kind read
                    // Typing meanwhile leaves the design behind the text.
                    m_textChanged = m_sqlText->Lines()->Text() != text;
                    setBoxesEnabled(!m_textChanged);
                    m_grid->Save();
                }
                if (*refused)
                    AppMessageBox(RefusalText(), MB_ICONWARNING | MB_OK);
            });
    });
}

void TkxSQLDesigner::TextChanged()
{
    // Only the first edit after a read has work to do; the boxes are already disabled for the next
    // ones.
    if (SQLDesign || m_textChanged)
        return;
    m_textChanged = true;
    setBoxesEnabled(false);
}

void TkxSQLDesigner::TextLoaded()
{
    TextChanged();
    // TextChanged returns early while SQLDesign is set, so the flag is set here in any case and a
    // later read will not skip the loaded text.
    m_textChanged = true;
    SQLToDesign();
}

void TkxSQLDesigner::setBoxesEnabled(bool enabled)
{
    for (TkxSQLBuildTable *b : m_boxes) {
        // A box being typed in keeps its edit.
        if (!enabled && b->isAncestorOf(QApplication::focusWidget()))
            continue;
        b->setEnabled(enabled);
    }
}

void TkxSQLDesigner::ConnectColumns(int fromBox, const QString &fromColumn, int toBox, const QString &toColumn)
{
    if (Design.Connect(fromBox, fromColumn, toBox, toColumn) >= 0)
        repaintLines();
    DesignToSQL();
}

void TkxSQLDesigner::AddColumnRows(int box, const QStringList &columns)
{
    if (SQLDesign || !m_grid)
        return;
    readGrid();
    Design.AddColumnRows(box, columns);
    // DesignToSQL starts by reading the grid, so rows that were only in the design would be lost
    // without this.
    writeGrid();
    DesignToSQL();
}

void TkxSQLDesigner::AliasChanged(int box, const QString &oldAlias)
{
    // Without an old alias there is nothing in the rows to look for.
    if (SQLDesign || !m_grid || oldAlias.isEmpty())
        return;
    readGrid();
    if (Design.RenameAlias(box, oldAlias)) {
        writeGrid();
        DesignToSQL();
    }
}

void TkxSQLDesigner::gridDrawCell(int col, int row, QPainter *painter, const QRect &rect)
{
    // The caption row and columns in use keep the grid's own drawing; only columns this statement
    // kind has no use for are painted over in grey.
    if (row < 1 || Design.CellInUse(col))
        return;
    painter->fillRect(rect, palette().color(QPalette::Button));
    if (col == gcShow) {
        // The fill has covered the check box, so it is drawn again, unchecked.
        m_grid->DrawCheck(painter, col, row, rect, false);
        return;
    }
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_grid->Cells(col, row));
}

void TkxSQLDesigner::gridSetEditText(int col, int row)
{
    // The check boxes writeGrid sets report as edits too; without the first test each write would
    // start another.
    if (m_writingGrid || SQLDesign || !m_grid->IsChanged())
        return;
    readGrid();
    // The grid counts its caption as row 0, the design does not. CellEdited may touch other cells,
    // hence the full write after it.
    Design.CellEdited(col, row - 1);
    writeGrid();
    DesignToSQL();
}

void TkxSQLDesigner::calcLines()
{
    // Gives the height at which a join meets its column's row, or nothing when the list does not
    // hold that column.
    const auto rowY = [this](int box, const QString &column) -> std::optional<int> {
        const TkxSQLBuildTable *frame = Box(box);
        const int item = Design.Boxes[size_t(box)].IndexOfItem(column);
        if (!frame || item < 0 || item >= frame->ColumnList()->count())
            return std::nullopt;
        const QListWidget *list = frame->ColumnList();
        // Bounds are relative to the canvas, the boxes' parent, so the list's position is mapped
        // to the canvas before the two are used together.
        const QPoint viewportTop = list->viewport()->mapTo(m_canvas, QPoint(0, 0));
        return RowLineY(viewportTop.y() - 4, list->visualItemRect(list->item(item)), list->viewport()->height());
    };
    for (TJoin &j : Design.Joins)
        j.Lines = CalcLines(Design.Boxes[size_t(j.From)].Bounds, Design.Boxes[size_t(j.To)].Bounds,
                            rowY(j.From, j.FromColumn), rowY(j.To, j.ToColumn), j.Lines);
}

void TkxSQLDesigner::repaintLines()
{
    m_canvas->update();
}

void TkxSQLDesigner::paintLines(QPainter &painter)
{
    painter.fillRect(m_canvas->rect(), palette().color(QPalette::Button));
    // Lines are worked out on each paint, so moving, resizing or scrolling needs no more than a
    // repaintLines call.
    calcLines();
    painter.setPen(Qt::black);
    for (const TJoin &j : Design.Joins) {
        painter.drawPolyline(j.Lines.data(), int(j.Lines.size()));
        const bool toLeft = Design.Boxes[size_t(j.To)].Bounds.left() < Design.Boxes[size_t(j.From)].Bounds.left();
        const QString label = JoinLabel(j.ConnectType, j.JoinType, toLeft);
        const QRect size = painter.fontMetrics().boundingRect(label);
        const QPoint p1 = j.Lines[1], p2 = j.Lines[2];
        // Centres the label on the middle stretch of the line. With p1 (100,40), p2 (100,120) and
        // a label of 20 by 12, its corner is x = 100 + 0 - 10 = 90 and y = 40 + 40 - 6 = 74.
        const QRect at(p1.x() + (p2.x() - p1.x()) / 2 - size.width() / 2,
                       p1.y() + (p2.y() - p1.y()) / 2 - size.height() / 2, size.width(), size.height());
        // Hides the line behind the label, so it has to come after drawPolyline.
        painter.fillRect(at, palette().color(QPalette::Button));
        painter.drawText(at, Qt::AlignCenter, label);
    }
}

int TkxSQLDesigner::JoinAt(QPoint canvasPoint)
{
    // Boxes may have moved since the last paint. Where lines cross, the join that comes first in
    // the design is the one found.
    calcLines();
    for (int j = 0; j < int(Design.Joins.size()); ++j)
        if (HitTest(Design.Joins[size_t(j)].Lines, canvasPoint))
            return j;
    return -1;
}

void TkxSQLDesigner::mouseDoubleClickEvent(QMouseEvent *event)
{
    QScrollArea::mouseDoubleClickEvent(event);
}

void TkxSQLDesigner::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    // Coming back from the text to the designer is the moment at which typed SQL is read into the
    // design.
    SQLToDesign();
}

bool TkxSQLDesigner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            m_canvas->setCursor(JoinAt(at) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
            break;
        }
        case QEvent::MouseButtonPress:
            // Gives the designer the focus, which through focusInEvent also reads a text that has
            // changed.
            setFocus();
            break;
        case QEvent::MouseButtonDblClick: {
            const int join = JoinAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (join >= 0 && OnConnectDblClick)
                OnConnectDblClick(join);
            return true;
        }
        default:
            break;
        }
        return false;
    }
    if (m_grid && watched == m_grid && event->type() == QEvent::FocusIn) {
        SQLToDesign();
        return false;
    }
    if (m_gridView && watched == m_gridView) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Enter and move events both derive from QDropEvent in Qt, so one cast serves them and
            // columnSource.
            auto *drag = static_cast<QDropEvent *>(event);
            const TListBoxEx *source = columnSource(drag, this);
            if (source && !source->selectedItems().isEmpty()) {
                drag->acceptProposedAction();
                // Column drags are consumed here, before the grid sees them; other drags fall
                // through to the grid's own handling.
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            if (const TListBoxEx *source = columnSource(drop, this)) {
                drop->acceptProposedAction();
                AddColumnRows(source->BoxIndex(), selectedColumns(source));
                return true;
            }
        }
        return false;
    }
    // What is left are the alias edits, on which each box installed this filter. The press is only
    // noted and still goes on to the edit.
    if (event->type() == QEvent::MouseButtonPress)
        for (TkxSQLBuildTable *b : m_boxes)
            if (b->IsAliasField(watched))
                setSelected(b->Index());
    return QScrollArea::eventFilter(watched, event);
}

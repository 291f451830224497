/*
 * Turns the conditions typed into a grid and a free-text box into one SELECT and has an embedded
 * result frame open it without blocking. The grid itself is the store of the condition rows;
 * WhereRows and SetWhereRows copy them to and from TWhereRow lists, on which the SQL builders
 * work. Open empties the chosen fields and RebuildWhereGrid fills them from the columns, so the
 * rebuild has to come between Open and the first GetDataSQL. RefreshData starts a read at once or,
 * while the frame is busy, parks the request until busyChanged reports the end. The execute button
 * and Enter only call OnReload and OnRefresh, which the owner supplies.
 */
#include "relations/relationdatapage.h"
#include "ui_relationdatapage.h"

#include "browser/kxforms.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxnumedit.h"
#include "controls/kxstringgrid.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/wherehistory.h"
#include "frames/framesupport.h"
#include "frames/frmfieldlist.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>

namespace {

// The condition and sort cells of a row, in grid order after the comment.
QString *conditionCell(TWhereRow &row, int index)
{
    // The index is the offset from FirstConditionColumn, so this order has to match the captions
    // in setupGrid and the sort offset of 5 in GetDataSQL. Anything outside 0 to 4 gives the sort
    // cell. The pointer leads into the row passed in and is valid only as long as that row.
    switch (index) {
    case 0: return &row.Equal;
    case 1: return &row.NotEqual;
    case 2: return &row.Lower;
    case 3: return &row.Upper;
    case 4: return &row.Like;
    default: return &row.Sort;
    }
}

} // namespace

TkxRelationDataPage::TkxRelationDataPage(TkxForm *owner, TDataOwnerKind kind, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TkxRelationDataPage>()), FOwner(owner), m_kind(kind)
{
    ui->setupUi(this);
    if (kind != dokTable)
        ui->btnExec->setText(QStringLiteral("データを表示"));

    fraData = new TfraData(owner, kind, ui->pnlData);
    fraData->setObjectName(QStringLiteral("fraData"));
    ui->layData->addWidget(fraData);
    // These callbacks read the page's state when they are called, not now. Column lookups go
    // through m_columns, which is empty until RebuildWhereGrid has run; an unknown column gives an
    // empty string.
    fraData->RecordCountText = [this] { return ui->txtRecord->text(); };
    fraData->ColumnComment = [this](const QString &column) {
        for (const TWhereColumn &c : std::as_const(m_columns))
            if (c.Name == column)
                return c.Comment;
        return QString();
    };
    fraData->ColumnTypeName = [this](const QString &column) {
        for (const TWhereColumn &c : std::as_const(m_columns))
            if (c.Name == column)
                return c.TypeName;
        return QString();
    };
    ui->splWhere->setStretchFactor(1, 1);
    ui->splWhere->setSizes({kind == dokTable ? 120 : 130, 400});

    setupGrid();
    // An editable combo box completes typed text from its items by default, which would turn a
    // half-typed condition into an older one from the history.
    ui->cmbWhere->setCompleter(nullptr);
    // The box keeps the focus and hands its keys to its line edit itself, so
    // typed keys come to the box.
    ui->cmbWhere->installEventFilter(this);
    ui->txtRecord->installEventFilter(this);

    // OnReload is looked up at each click, so the owner may set it after the page is built;
    // without one the click does nothing.
    connect(ui->btnExec, &QToolButton::clicked, this, [this] {
        RunShowingErrors([this] {
            if (OnReload)
                OnReload();
        });
    });
    connect(ui->btnField, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnFieldClick(); }); });
    connect(ui->btnWhere, &QToolButton::clicked, this, [this] { btnWhereClick(); });
    connect(ui->btnGrdWhereClear, &QToolButton::clicked, this, [this] { btnGrdWhereClearClick(); });
    connect(ui->btnExecSQL, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnExecSQLClick(); }); });
    // The page's own commands wait for the frame's statement; other windows stay free.
    connect(fraData, &TfraData::busyChanged, this, [this](bool busy) {
        for (QToolButton *b : {ui->btnExec, ui->btnField, ui->btnExecSQL})
            b->setEnabled(!busy);
        // The parked refresh is queued rather than run here, so that the other receivers of this
        // signal finish first.
        if (!busy && m_refreshPending)
            QMetaObject::invokeMethod(this, [this] {
                // The state may have changed before the queued call arrives. If the frame is
                // reading again, the flag stays set and the next end of a read picks the request
                // up.
                if (!m_refreshPending || fraData->Busy())
                    return;
                // Cleared before the call, because RefreshData sets the flag itself when it has to
                // park the request again. The exchange empties m_pendingRead, so the callback and
                // what it captured are not kept after this request.
                m_refreshPending = false;
                RunShowingErrors([this] { RefreshData(m_pendingPrimary, std::exchange(m_pendingRead, {})); });
            }, Qt::QueuedConnection);
    });
    // Connected after the handler above, so the page's buttons are already switched when the
    // page's own listeners hear of the change.
    connect(fraData, &TfraData::busyChanged, this, &TkxRelationDataPage::busyChanged);
}

void TkxRelationDataPage::SetReloadResult(std::function<void(std::function<void()>)> reload)
{
    fraData->ReloadResult = std::move(reload);
}

// Defined here because the unique_ptr can only delete the Ui class where its full definition is
// included; the header merely declares it.
TkxRelationDataPage::~TkxRelationDataPage() = default;

void TkxRelationDataPage::setupGrid()
{
    // Captions and widths are two parallel lists and must grow together. With the comment column
    // there are 8 columns, without it 7, and the conditions start at 2 or 1 to match
    // FirstConditionColumn.
    QStringList header{QStringLiteral("項目名")};
    QList<int> widths{HasCommentColumn() ? 180 : 200};
    if (HasCommentColumn()) {
        header << QStringLiteral("コメント");
        widths << 140;
    }
    header << QStringLiteral("＝(一致)") << QStringLiteral("＜＞(不一致)") << QStringLiteral("≦(下限値)")
           << QStringLiteral("≧(上限値)") << QStringLiteral("LIKE(部分一致)") << QStringLiteral("ソート順序");
    widths << 120 << 120 << 120 << 120 << 120 << 80;
    ui->grdWhere->setColCount(int(header.size()));
    // One heading row and one empty data row, the same minimum that SetWhereRows keeps.
    ui->grdWhere->setRowCount(2);
    ui->grdWhere->setFixedRows(1);
    ui->grdWhere->setFixedCols(0);
    ui->grdWhere->setHeader(header);
    for (int i = 0; i < widths.size(); ++i)
        ui->grdWhere->setColumnWidth(i, widths.at(i));
    ui->grdWhere->verticalHeader()->setDefaultSectionSize(18);
    ui->grdWhere->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->grdWhere->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->grdWhere->setOptions(goEditing | goTabs | goColSizing);
    ui->grdWhere->setGridMode(geAccess);
    ui->grdWhere->OnSelectCell = [this](TkxStringGrid *, int col, int row, bool &canSelect) {
        grdWhereSelectCell(col, row, canSelect);
    };
    ui->grdWhere->OnDrawCell = [this](TkxStringGrid *, int col, int row, QPainter *painter, const QRect &rect, bool) {
        grdWhereDrawCell(col, row, painter, rect);
    };
}

void TkxRelationDataPage::Open(const QString &schema, const QString &name, int defTopRecord)
{
    FSchema = schema;
    FName = name;
    // An empty list makes the next RebuildWhereRows choose every column, so a choice made for an
    // earlier object is not carried over.
    FShowFld.clear();
    const std::pair<QToolButton *, int> images[] = {{ui->btnExec, kximg::Execute},
                                                    {ui->btnField, kximg::TableBrowser},
                                                    {ui->btnWhere, kximg::Where},
                                                    {ui->btnGrdWhereClear, kximg::WhereClear},
                                                    {ui->btnExecSQL, kximg::Sql}};
    for (const auto &[button, image] : images)
        button->setIcon(TkxImageList::Main()->Icon(image));
    ui->txtRecord->setText(defTopRecord > 0 ? QString::number(defTopRecord) : QString());
    // setChecked does not emit clicked, so the handler is called by hand to bring the panel in
    // line with the button.
    ui->btnWhere->setChecked(AppOption.ShowWhereGrid);
    btnWhereClick();
    ui->grdWhere->setGridMode(geAccess);
    QStringList history;
    LoadWhereHistory(schema, name, history);
    ui->cmbWhere->clear();
    ui->cmbWhere->addItems(history);
    // Adding items to an empty combo box selects the first one. Without this reset the latest
    // history entry would stand in the box and become part of the next SELECT.
    ui->cmbWhere->setCurrentIndex(-1);
    ui->cmbWhere->setEditText(QString());
}

void TkxRelationDataPage::SetObject(const QString &schema, const QString &name)
{
    // Only the target changes: the conditions, chosen fields and history list stay as they are,
    // unlike in Open.
    FSchema = schema;
    FName = name;
}

QList<TWhereRow> TkxRelationDataPage::WhereRows() const
{
    QList<TWhereRow> rows;
    const int first = FirstConditionColumn();
    // Row 0 is the heading, so list entry i belongs to grid row i + 1. SetWhereRows and GetDataSQL
    // rely on the same shift.
    for (int r = 1; r < ui->grdWhere->RowCount(); ++r) {
        TWhereRow row;
        row.Name = ui->grdWhere->Cells(0, r);
        if (HasCommentColumn())
            row.Comment = ui->grdWhere->Cells(1, r);
        for (int i = 0; i < 6; ++i)
            *conditionCell(row, i) = ui->grdWhere->Cells(first + i, r);
        rows.append(row);
    }
    return rows;
}

void TkxRelationDataPage::SetWhereRows(const QList<TWhereRow> &rows)
{
    ui->grdWhere->Clear();
    // At least one data row remains below the heading: 0 rows give a row count of 2, 3 rows give
    // 4.
    ui->grdWhere->setRowCount(int(qMax<qsizetype>(rows.size(), 1)) + 1);
    const int first = FirstConditionColumn();
    for (int i = 0; i < rows.size(); ++i) {
        // A copy, because conditionCell needs a row it may hand out for writing.
        TWhereRow row = rows.at(i);
        ui->grdWhere->setCells(0, i + 1, row.Name);
        if (HasCommentColumn())
            ui->grdWhere->setCells(1, i + 1, row.Comment);
        for (int c = 0; c < 6; ++c)
            ui->grdWhere->setCells(first + c, i + 1, *conditionCell(row, c));
    }
}

void TkxRelationDataPage::RebuildWhereGrid(const QList<TWhereColumn> &columns)
{
    m_columns = columns;
    // The typed conditions are taken from the grid before it is refilled; RebuildWhereRows then
    // matches them to the new columns by name. It also trims FShowFld to columns that still exist.
    QList<TWhereRow> rows = WhereRows();
    // Rows without a name (the empty row of an object without columns) hold
    // no conditions to carry over.
    rows.removeIf([](const TWhereRow &row) { return row.Name.isEmpty(); });
    RebuildWhereRows(rows, columns, AppOption.WhereAutoQuote, FShowFld);
    ui->grdWhere->HideEditor();
    ui->grdWhere->FocusCell(FirstConditionColumn(), 1);
    SetWhereRows(rows);
}

QString TkxRelationDataPage::GetDataSQL()
{
    if (!RecordCountValid(ui->txtRecord->text())) {
        AppMessageBox(RecordCountMessage(), MB_ICONWARNING);
        ui->txtRecord->setFocus();
        // EAbort leaves the whole chain of callers, so no history is saved and no statement is
        // built for a refused count.
        throw EAbort();
    }
    QList<TWhereRow> rows = WhereRows();
    // Copied before the box is cleared below, since clearing also empties the edit text.
    const QString condition = ui->cmbWhere->currentText();
    const QString sql = BuildDataSQL(FSchema, FName, FShowFld, rows, condition);
    if (!condition.isEmpty()) {
        QStringList items;
        for (int i = 0; i < ui->cmbWhere->count(); ++i)
            items.append(ui->cmbWhere->itemText(i));
        AddWhereHistory(items, condition);
        // Keeps listeners from seeing the box while it is empty. AddWhereHistory puts the
        // condition first, so selecting index 0 brings the typed text back.
        const QSignalBlocker blocker(ui->cmbWhere);
        ui->cmbWhere->clear();
        ui->cmbWhere->addItems(items);
        ui->cmbWhere->setCurrentIndex(0);
        SaveWhereHistory(FSchema, FName, items);
    }
    // Only the sort cells change.
    const int sortColumn = FirstConditionColumn() + 5;
    // BuildDataSQL has renumbered the sort entries in the local rows. Cells holding "10" and "5
    // desc", for example, now read "2" and "1 DESC"; cells that already match are not written
    // again.
    for (int i = 0; i < rows.size(); ++i)
        if (ui->grdWhere->Cells(sortColumn, i + 1) != rows.at(i).Sort)
            ui->grdWhere->setCells(sortColumn, i + 1, rows.at(i).Sort);
    return sql;
}

void TkxRelationDataPage::RefreshData(const QStringList &primary, std::function<void()> read)
{
    // Only the latest request is parked. A further one replaces the key columns and the callback
    // of the one before, whose callback is then dropped without running.
    if (fraData->Busy()) {
        // The rows being read are those of an earlier request: that reading
        // stops, and this request runs once it has ended.
        m_refreshPending = true;
        m_pendingPrimary = primary;
        m_pendingRead = std::move(read);
        fraData->CancelOpen();
        return;
    }
    if (!fraData->Query()->Connection())
        fraData->SetConnection(kxframes::OwnerConnection(FOwner));
    fraData->SetTableName(FSchema + QLatin1Char('.') + FName);
    if (m_kind == dokTable)
        fraData->SetPrimary(primary);
    // GetDataSQL may abort on a bad record count; that happens before anything is prepared or
    // opened.
    fraData->SetSQL(GetDataSQL());
    fraData->Prepare();
    // The page can be destroyed while the rows are on their way, so the callback holds a guarded
    // pointer and gives up when it has become null.
    QPointer<TkxRelationDataPage> self(this);
    fraData->Open([self, read = std::move(read)](std::exception_ptr error) {
        if (!self)
            return;
        // The focus returns to the first condition after a failed read as well; only `read`
        // depends on the outcome.
        self->focusFirstCondition();
        if (ShowFailure(error) && read)
            read();
    });
}

void TkxRelationDataPage::CloseConditionEditor()
{
    if (ui->grdWhere->EditorMode())
        ui->grdWhere->HideEditor();
}

void TkxRelationDataPage::focusFirstCondition()
{
    if (ui->grdWhere->RowCount() > 1) {
        ui->grdWhere->setRow(1);
        ui->grdWhere->setCol(FirstConditionColumn());
    }
}

void TkxRelationDataPage::btnWhereClick()
{
    const bool shown = ui->btnWhere->isChecked();
    ui->grdWhere->setVisible(shown);
    ui->btnGrdWhereClear->setVisible(shown);
    ui->btnExecSQL->setVisible(shown);
    // Handle 1 is the one between the condition panel and the data; a splitter's handle 0 is
    // always hidden.
    ui->splWhere->handle(1)->setVisible(shown);
    if (shown) {
        // The height limit set while the grid was hidden has to go first, otherwise it would hold
        // the panel down when the sizes are set.
        ui->pnlWhere->setMaximumHeight(QWIDGETSIZE_MAX);
        const int height = qMax(ui->tolField->sizeHint().height(), m_kind == dokTable ? 120 : 130);
        const QList<int> sizes = ui->splWhere->sizes();
        // The total height is kept: sizes of 30 and 500 with a panel height of 120 become 120 and
        // 410. The data part gets at least 1.
        ui->splWhere->setSizes({height, qMax(sizes.value(0) + sizes.value(1) - height, 1)});
    } else {
        // The condition line and the buttons that stay.
        ui->pnlWhere->setMaximumHeight(qMax(ui->pnlWhere3->sizeHint().height(), ui->tolField->sizeHint().height()));
    }
}

void TkxRelationDataPage::btnGrdWhereClearClick()
{
    if (AppMessageBox(QStringLiteral("抽出条件・ソート順をクリアしますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const int first = FirstConditionColumn();
    // Bounded by the known columns too, so the blank row of an object without columns is not
    // touched. The six cells include the sort order.
    for (int r = 1; r < ui->grdWhere->RowCount() && r <= m_columns.size(); ++r)
        for (int c = first; c < first + 6; ++c)
            ui->grdWhere->setCells(c, r, QString());
}

void TkxRelationDataPage::btnExecSQLClick()
{
    // This has the same effects as running the query: the condition enters the history and the
    // sort cells are renumbered. An abort leaves the clipboard as it was.
    const QString sql = GetDataSQL();
    QApplication::clipboard()->setText(sql);
    AppMessageBox(QStringLiteral("指定した条件のSELECT文を、\r\nクリップボードに出力しました。"), MB_ICONINFORMATION);
}

void TkxRelationDataPage::btnFieldClick()
{
    TfrmFieldList::ShowWindow(FOwner ? FOwner->ConnectionWindow() : nullptr, this, FSchema, FName, FShowFld,
                              [this](const QStringList &chosen) {
                                  // The choice is stored before the reload, because the SELECT
                                  // built there takes its field list from FShowFld.
                                  FShowFld = chosen;
                                  if (OnReload)
                                      OnReload();
                              });
}

void TkxRelationDataPage::runRefresh()
{
    RunShowingErrors([this] {
        if (OnRefresh)
            OnRefresh();
    });
}

bool TkxRelationDataPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // While the frame is busy, Enter is not taken here and goes on to the default handling, so
        // it starts no refresh.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !fraData->Busy()) {
            if (watched == ui->txtRecord || watched == ui->cmbWhere) {
                runRefresh();
                // Consuming the key keeps the combo box from handling Enter as well; by default it
                // would insert the typed text as a new item.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TkxRelationDataPage::grdWhereSelectCell(int col, int row, bool &canSelect)
{
    Q_UNUSED(row);
    Q_UNUSED(canSelect);
    // Names and comments are read-only; conditions and sort are edited.
    const bool readOnly = col < FirstConditionColumn();
    if (readOnly)
        ui->grdWhere->HideEditor();
    TGridOptions options = ui->grdWhere->Options();
    options.setFlag(goEditing, !readOnly);
    ui->grdWhere->setOptions(options);
}

void TkxRelationDataPage::grdWhereDrawCell(int col, int row, QPainter *painter, const QRect &rect)
{
    // The heading and the condition cells keep the grid's own painting; only names and comments
    // are painted over in the button colour to set them apart from editable cells.
    if (row < 1 || col >= FirstConditionColumn())
        return;
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(rect.adjusted(2, 2, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      ui->grdWhere->Cells(col, row));
}

void TkxRelationDataPage::PlaceConditionPanel(QSplitter *splitter)
{
    QSplitter *target = splitter ? splitter : ui->splWhere;
    // Inserting takes the panel out of the splitter it was in. When it is already in the target it
    // is not inserted again and keeps its place there.
    if (target->indexOf(ui->pnlWhere) < 0)
        target->insertWidget(0, ui->pnlWhere);
    ui->pnlWhere->show();
}

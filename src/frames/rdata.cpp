#include "frames/rdata.h"
#include "ui_rdata.h"

#include "controls/celltext.h"
#include "controls/frmmemo.h"
#include "controls/kxdbgrid.h"
#include "controls/kxdbgridh.h"
#include "controls/kximagelist.h"
#include "browser/kxmainwindow.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxinifile.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/uihelpers.h"
#include "frames/datastatement.h"
#include "frames/flob.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/inputholder.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>

#include <libpq-fe.h>

namespace rdata {

// The hourglass while an operation runs (restored also on failure).
struct DataWaitCursor
{
    DataWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~DataWaitCursor() { QApplication::restoreOverrideCursor(); }
};

bool isPlainNumeric(int t)
{
    return IsNumericFieldType(TFieldType(t)) && t != ftLongWord;
}

QString numericText(const QString &s)
{
    return s.startsWith(QLatin1Char('.')) ? QLatin1Char('0') + s : s;
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// The records a read to the end holds, in the status line with the Escape
// hint; -1 once it has ended.
void ShowReadProgress(int records)
{
    if (records >= 0)
        SetLoopMessage(records, 0);
    else if (IKxMainWindow *main = MainWindow())
        main->SetDefMessage();
}

// What both grids answer alike through the frame's grid interface: their
// shared base carries the events, data source, selection, options and
// offsets; each grid adds its orientation.
class TDataGridCommon : public IDataFrameGrid
{
public:
    explicit TDataGridCommon(TkxCustomDBGrid *grid) : m_base(grid)
    {
        grid->OnEditButtonClick = [this] {
            if (OnEditButtonClick)
                OnEditButtonClick();
        };
        grid->OnDblClick = [this] {
            if (OnEditButtonClick)
                OnEditButtonClick();
        };
        grid->OnKeyDown = [this](QKeyEvent *e) {
            if (OnKeyDown)
                OnKeyDown(e);
            if (!e->isAccepted())
                m_base->ConsumeKey();
        };
        grid->OnReadProgress = [](int records) { ShowReadProgress(records); };
    }
    QWidget *Widget() override { return m_base; }
    void SetDataSource(TkxDataSource *source) override { m_base->setDataSource(source); }
    bool HasDataSource() const override { return m_base->DataSource() != nullptr; }
    TBookmarkList &SelectedRows() override { return m_base->SelectedRows(); }
    TkxField *SelectedField() const override { return m_base->SelectedField(); }
    void SetEditable(bool editable) override
    {
        TDBGridOptions o = m_base->Options();
        if (editable) {
            o.include(dgEditing);
            o.include(dgAlwaysShowEditor);
        } else {
            o.exclude(dgEditing);
            o.exclude(dgAlwaysShowEditor);
        }
        m_base->setOptions(o);
        if (!editable)
            m_base->setEditorMode(false);
    }
    void SetEditorMode(bool on) override { m_base->setEditorMode(on); }
    int IndicatorOffset() const override { return m_base->IndicatorOffset(); }
    int TitleOffset() const override { return m_base->TitleOffset(); }
    void BeginUpdate() override { m_base->setUpdatesEnabled(false); }
    void EndUpdate() override { m_base->setUpdatesEnabled(true); }
    void Repaint() override { m_base->viewport()->update(); }

protected:
    // The record of the current row, or -1 without an open data set.
    int CurrentRecord() const
    {
        TkxDataSet *ds = m_base->DataSet();
        return ds && ds->Active() ? ds->RecNo() - 1 : -1;
    }
    // Pos over the left header, or over the top header.
    bool OverLeftHeader(const QPoint &pos) const
    {
        return m_base->verticalHeader()->isVisible() && pos.x() < m_base->viewport()->x()
               && pos.y() >= m_base->viewport()->y();
    }
    bool OverTopHeader(const QPoint &pos) const
    {
        return m_base->horizontalHeader()->isVisible() && pos.y() < m_base->viewport()->y()
               && pos.x() >= m_base->viewport()->x();
    }

private:
    TkxCustomDBGrid *m_base;
};

// What both grids answer alike over the type of their items: the title click
// and the current item go by the item's index.
template <class Grid>
class TDataGridOf : public TDataGridCommon
{
public:
    explicit TDataGridOf(Grid *grid) : TDataGridCommon(grid), m_grid(grid)
    {
        grid->OnTitleClick = [this](TGridItem *item) {
            if (OnTitleClick && item)
                OnTitleClick(item->Index());
        };
    }
    int SelectedItemIndex() const override
    {
        const TGridItem *item = m_grid->SelectedItem();
        return item ? item->Index() : -1;
    }

protected:
    Grid *m_grid;
};

// The record grid seen through the frame's grid interface.
class TDataGridV : public TDataGridOf<TkxDBGridV>
{
public:
    using TDataGridOf::TDataGridOf;
    TGridItems &Items() override { return m_grid->Columns(); }
    TGridItem *PressedItem() const override
    {
        const int col = m_grid->SelectedCell().x();
        const int n = m_grid->Columns().Count();
        return col >= 0 && col < n ? m_grid->Columns().Item(col) : nullptr;
    }
    QRect CurrentCellRect() const override
    {
        const int col = m_grid->SelectedIndex();
        QRect r = m_grid->GetCellRect(qMax(0, col), qMax(0, CurrentRecord()));
        return r.translated(m_grid->viewport()->pos());
    }
    bool OnIndicator(const QPoint &pos) const override { return OverLeftHeader(pos); }
    bool OnTitles(const QPoint &pos) const override { return OverTopHeader(pos); }
};

// The transposed grid seen through the frame's grid interface.
class TDataGridH : public TDataGridOf<TkxDBGridH>
{
public:
    using TDataGridOf::TDataGridOf;
    TGridItems &Items() override { return m_grid->Rows(); }
    TGridItem *PressedItem() const override
    {
        const int row = m_grid->SelectedCell().y() - m_grid->IndicatorOffset();
        const int n = m_grid->Rows().Count();
        return row >= 0 && row < n ? m_grid->Rows().Item(row) : nullptr;
    }
    QRect CurrentCellRect() const override
    {
        QRect r = m_grid->GetCellRect(qMax(0, CurrentRecord()), qMax(0, m_grid->SelectedIndex()));
        return r.translated(m_grid->viewport()->pos());
    }
    // The indicator row is the top header, the titles the left header.
    bool OnIndicator(const QPoint &pos) const override { return OverTopHeader(pos); }
    bool OnTitles(const QPoint &pos) const override { return OverLeftHeader(pos); }
    int DefaultColumnWidth() const override { return m_grid->DefaultColWidth(); }
    void SetDefaultColumnWidth(int width) override { m_grid->setDefaultColWidth(width); }
};

const QString kSummaryOpening[5] = {QStringLiteral("COUNT"), QStringLiteral("SUM"), QStringLiteral("AVG"),
                                    QStringLiteral("MAX"), QStringLiteral("MIN")};
const char *const kSummaryLabel[5] = {"列の件数 = ", "列の合計 = ", "列の平均 = ", "列の最大 = ", "列の最小 = "};

} // namespace rdata

using namespace rdata;

namespace {

const char *const clientEncodingSql = "SELECT pg_catalog.set_config('client_encoding', :ENC, false)";

// The encoding name to set, or empty when the session already uses it.
QString clientEncodingChange(TkxConnection &connection, const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty() || !connection.Connected())
        return QString();
    if (pg_char_to_encoding(n.toLatin1().constData()) == PQclientEncoding(connection.Handle()))
        return QString();
    return n;
}

// The file of a table's column widths in the work folder, which is made when
// missing; none without a work folder (no program was started).
QString columnWidthFileIn(const QString &folder, const QString &tableName)
{
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    return TfraData::ColumnWidthFile(folder, tableName);
}

} // namespace

void SetClientEncodingAsync(TkxConnection &connection, const QString &name, QObject *context,
                            std::function<void(std::exception_ptr)> done)
{
    const QString n = clientEncodingChange(connection, name);
    if (n.isEmpty()) {
        done(nullptr);
        return;
    }
    QPointer<TkxConnection> session(&connection);
    connection.sendAsync(QLatin1String(clientEncodingSql), {n}, context,
                         [session, n, done](const TkxAsyncResult &result) {
                             if (!result.error && session)
                                 session->Params().setValue(QStringLiteral("CharacterSet"), n);
                             done(result.error);
                         });
}

QColor DataStripeColor()
{
    return QColor(249, 244, 255);
}

QColor DataKeyTitleColor()
{
    return QColor(255, 245, 135);
}

TDataCellText VerticalCellText(int t, bool isNull, const QString &valueText, const QByteArray &bytes,
                               const QString &editText)
{
    TDataCellText c;
    if (t == ftOraBlob || t == ftOraClob) {
        c.draw = true;
        c.text = editText.toUpper();
    } else if (isNull) {
        c.draw = true;
        c.null = true;
        c.text = QStringLiteral("(NULL)");
    } else if (isPlainNumeric(t)) {
        c.draw = true;
        c.text = numericText(valueText);
        c.right = true;
    } else if (t == ftBytes || t == ftVarBytes) {
        c.draw = true;
        c.text = hexText(bytes);
    } else if (t == ftMemo || t == ftWideMemo || t == ftLongWord) {
        c.draw = true;
        c.text = valueText;
    }
    return c;
}

TDataCellText TransposedCellText(int t, bool isNull, const QString &valueText, const QByteArray &bytes,
                                 const QString &editText, int showMode)
{
    TDataCellText c;
    if (t == ftBytes || t == ftOraBlob || t == ftOraClob) {
        c.draw = true;
        c.text = editText.toUpper();
        c.right = showMode != 0 && showMode != 1;
        return c;
    }
    if (showMode < 0 || showMode > 2)
        return c;
    c.draw = true;
    c.right = showMode == 2;
    if (isNull) {
        c.null = true;
        c.text = QStringLiteral("(NULL)");
    } else if (t == ftVarBytes) {
        c.text = hexText(bytes);
        c.right = false;
    } else if (isPlainNumeric(t)) {
        c.text = showMode == 0 ? numericText(valueText) : valueText;
        c.right = showMode != 1;
    } else if (t == ftMemo || t == ftWideMemo || t == ftLongWord) {
        c.text = valueText;
    } else if (showMode == 0) {
        c.draw = false;
    } else {
        c.text = valueText;
    }
    return c;
}

// ---------------------------------------------------------------- frame

TfraData::TfraData(QWidget *owner, TDataOwnerKind ownerKind, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TfraData>()), m_owner(owner), m_ownerKind(ownerKind)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("fraData"));

    qryData = new TkxQuery(this);
    qryData->setObjectName(QStringLiteral("qryData"));
    qryData->FormatOptions().StrsTrim = false;
    qryData->FormatOptions().MaxBcdPrecision = 14;
    qryData->FormatOptions().MaxBcdScale = 0;
    qryData->ResourceOptions().ParamCreate = true;
    qryData->ResourceOptions().EscapeExpand = false;
    qryLob = new TkxQuery(this);
    qryLob->setObjectName(QStringLiteral("qryLob"));
    dsrTableData = new TkxDataSource(this);
    dsrTableData->setObjectName(QStringLiteral("dsrTableData"));
    dsrTableData->setDataSet(qryData);

    const TDBGridOptions gridOptions{dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize,
                                     dgColLines, dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit, dgMultiSelect};
    grdData1 = new TkxDBGridV(ui->pnlGrid);
    grdData1->setObjectName(QStringLiteral("grdData1"));
    grdData1->setOptions(gridOptions);
    ui->layGrid->addWidget(grdData1);
    m_grid1 = std::make_unique<TDataGridV>(grdData1);
    grdData2 = new TkxDBGridH(ui->pnlGrid);
    grdData2->setObjectName(QStringLiteral("grdData2"));
    grdData2->setOptions(gridOptions);
    ui->layGrid->addWidget(grdData2);
    m_grid2 = std::make_unique<TDataGridH>(grdData2);
    for (IDataFrameGrid *g : {m_grid1.get(), m_grid2.get()}) {
        if (!g)
            continue;
        g->OnTitleClick = [this](int index) { RunShowingErrors([&] { TitleClick(index); }); };
        g->OnEditButtonClick = [this] { RunShowingErrors([&] { grdData1EditButtonClick(); }); };
        g->OnKeyDown = [this](QKeyEvent *e) { RunShowingErrors([&] { GridKeyDown(e); }); };
        QWidget *w = g->Widget();
        w->installEventFilter(this);
        for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->installEventFilter(this);
        ApplyControlOptions(w);
    }
    // The frame paints most cells whole: the grids leave out the text it would cover.
    grdData1->CoversCell = [this](int record, TGridItem *item) {
        return grdData1->FieldCount() != 0 && CoversCell(item->Field(), record, false);
    };
    grdData2->CoversCell = [this](int record, TGridItem *item) {
        return grdData2->FieldCount() != 0 && CoversCell(item->Field(), record, true);
    };
    grdData1->OnDrawColumnCell = [this](QPainter *p, const QRect &r, int, TColumn *c, bool highlighted) {
        if (grdData1->FieldCount() == 0 || !c)
            return;
        DrawCell(p, r, c->Field(), grdData1->DrawingRecord(), c->Alignment(), highlighted, false);
    };
    grdData2->OnDrawRowCell = [this](QPainter *p, const QRect &r, int, TRow *row, bool highlighted) {
        if (grdData2->FieldCount() == 0 || !row)
            return;
        DrawCell(p, r, row->Field(), grdData2->DrawingRecord(), row->Alignment(), highlighted, true);
    };

    // Tool buttons.
    TkxImageList *images = TkxImageList::Main();
    const std::pair<QToolButton *, int> icons[] = {
        {ui->btnUpdate, 88}, {ui->btnGridType, 87}, {ui->btnComHeader, 159}, {ui->btnExcel, 44},
        {ui->btnCopy, 21},   {ui->btnCSV, 158},     {ui->btnIns, 39},        {ui->btnDel, 40},
        {ui->btnFirst, 37},  {ui->btnPrev, 35},     {ui->btnNext, 36},       {ui->btnLast, 38}};
    for (const auto &[button, index] : icons)
        button->setIcon(images->Icon(index));
    ui->btnCancel->setText(QStringLiteral("中止"));
    ui->btnCancel->setIcon(images->Icon(41));
    // Its clicks pass the input that a wait holds back (platform/rtl/inputholder.cpp).
    ui->btnCancel->setProperty("kxCancelsWait", true);
    ui->btnCancel->setVisible(false);

    // In a frame lower than its buttons the column scrolls: it widens by the
    // scroll bar instead of letting the bar cover the buttons.
    ui->scrButton->setProperty("kxColumnWidth", ui->scrButton->maximumWidth());
    ui->scrButton->verticalScrollBar()->installEventFilter(this);

    ui->btnUpdate->setChecked(AppOption.UpdateMode);
    ui->btnUpdate->setEnabled(true);
    ui->btnComHeader->setEnabled(m_ownerKind == dokTable || m_ownerKind == dokView);

    auto handler = [this](void (TfraData::*method)()) { return ShowingErrors([this, method] { (this->*method)(); }); };
    connect(ui->btnUpdate, &QToolButton::clicked, this, handler(&TfraData::btnUpdateClick));
    connect(ui->btnGridType, &QToolButton::clicked, this, handler(&TfraData::btnGridTypeClick));
    connect(ui->btnComHeader, &QToolButton::clicked, this, handler(&TfraData::btnComHeaderClick));
    connect(ui->btnIns, &QToolButton::clicked, this, handler(&TfraData::btnInsClick));
    connect(ui->btnDel, &QToolButton::clicked, this, handler(&TfraData::btnDelClick));
    connect(ui->btnFirst, &QToolButton::clicked, this, handler(&TfraData::btnFirstClick));
    connect(ui->btnPrev, &QToolButton::clicked, this, handler(&TfraData::btnPrevClick));
    connect(ui->btnNext, &QToolButton::clicked, this, handler(&TfraData::btnNextClick));
    connect(ui->btnLast, &QToolButton::clicked, this, handler(&TfraData::btnLastClick));
    connect(ui->btnCancel, &QToolButton::clicked, this, [this] { CancelOpen(); });
    connect(ui->btnCopy, &QToolButton::clicked, this, handler(&TfraData::btnCopyClick));
    connect(ui->btnCSV, &QToolButton::clicked, this, handler(&TfraData::btnCSVClick));
    connect(ui->btnExcel, &QToolButton::clicked, this, handler(&TfraData::btnExcelClick));

    // Menus.
    popRecord = new QMenu(this);
    popRecord->setObjectName(QStringLiteral("popRecord"));
    mnuIns = popRecord->addAction(QStringLiteral("レコードの挿入(&I)"), this, handler(&TfraData::btnInsClick));
    mnuIns->setObjectName(QStringLiteral("mnuIns"));
    mnuDel = popRecord->addAction(QStringLiteral("レコードの削除(&D)"), this, handler(&TfraData::btnDelClick));
    mnuDel->setObjectName(QStringLiteral("mnuDel"));
    mnuCopy = popRecord->addAction(QStringLiteral("レコードのコピー(&C)"), this, handler(&TfraData::mnuCopyClick));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    mnuPaste = popRecord->addAction(QStringLiteral("レコードの貼り付け(&V)"), this, handler(&TfraData::mnuPasteClick));
    mnuPaste->setObjectName(QStringLiteral("mnuPaste"));
    popColumn = new QMenu(this);
    popColumn->setObjectName(QStringLiteral("popColumn"));
    mnuSort = popColumn->addAction(QStringLiteral("並び替え(&S)"), this, handler(&TfraData::mnuSortClick));
    mnuSort->setObjectName(QStringLiteral("mnuSort"));
    mnugroup = popColumn->addMenu(QStringLiteral("集計情報を表示(&T)"));
    mnugroup->setObjectName(QStringLiteral("mnugroup"));
    mnuCount = mnugroup->addAction(QStringLiteral("件数(&C)"), this, handler(&TfraData::mnuCountClick));
    mnuSum = mnugroup->addAction(QStringLiteral("合計(&S)"), this, handler(&TfraData::mnuSumClick));
    mnuAverage = mnugroup->addAction(QStringLiteral("平均(&A)"), this, handler(&TfraData::mnuAverageClick));
    mnuMax = mnugroup->addAction(QStringLiteral("最大(&M)"), this, handler(&TfraData::mnuMaxClick));
    mnuMin = mnugroup->addAction(QStringLiteral("最小(&N)"), this, handler(&TfraData::mnuMinClick));
    mnuCount->setObjectName(QStringLiteral("mnuCount"));
    mnuSum->setObjectName(QStringLiteral("mnuSum"));
    mnuAverage->setObjectName(QStringLiteral("mnuAverage"));
    mnuMax->setObjectName(QStringLiteral("mnuMax"));
    mnuMin->setObjectName(QStringLiteral("mnuMin"));

    dtpInputDate = new QDateTimeEdit(this);
    dtpInputDate->setObjectName(QStringLiteral("dtpInputDate"));
    dtpInputDate->setCalendarPopup(true);
    dtpInputDate->setVisible(false);
    dtpInputDate->installEventFilter(this);

    // The grids are bound first, so that they have laid out their columns
    // when the frame's after-open handler sets the widths.
    btnGridTypeClick();
    connect(qryData, &TkxDataSet::afterOpen, this, [this] { qryDataAfterOpenClose(); });
    connect(qryData, &TkxDataSet::afterClose, this, [this] { qryDataAfterOpenClose(); });
    connect(qryData, &TkxDataSet::beforeClose, this, [this] { RunLoggingErrors("save the column widths", [this] { qryDataBeforeClose(); }); });
    qryDataAfterOpenClose();
}

TfraData::~TfraData()
{
    // The query closes with the frame; the widths are saved while the grid
    // still exists. Rows still coming are dropped by the session as they
    // arrive, the next statement queuing behind them.
    RunLoggingErrors("close the result", [this] { qryData->CloseWithoutWait(); });
    disconnect(qryData, nullptr, this, nullptr);
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

void TfraData::SetSQL(const QString &value)
{
    FSQL = value;
    FSort.clear();
    FDesc = false;
}

void TfraData::SetPrimary(const QStringList &value)
{
    FPrimary.clear();
    if (m_ownerKind == dokTable)
        FPrimary = value;
}

void TfraData::SetConnection(TkxConnection *connection)
{
    for (TkxQuery *query : {qryData, qryLob}) {
        query->CloseWithoutWait();
        query->setConnection(connection);
    }
}

void TfraData::DetachGrids()
{
    grdData1->setDataSource(nullptr);
    grdData2->setDataSource(nullptr);
}

IDataFrameGrid *TfraData::VisibleGrid() const
{
    return FGridType ? m_grid1.get() : m_grid2.get();
}

QString TfraData::ColumnWidthFile(const QString &folder, const QString &tableName)
{
    return QDir(folder).filePath(ValidFileName(tableName) + QStringLiteral(".ini"));
}

bool TfraData::QueryWritable() const
{
    return qryData->Active() && !qryData->UpdateOptions().ReadOnly && qryData->CanModify();
}

// ---------------------------------------------------------------- prepare and open

void TfraData::Prepare()
{
    DataWaitCursor cursor;
    qryData->CloseForReopen(); // an Open follows: its rows go into this result's memory
    qryData->setSQL(QString());
    qryData->setSQL(SortedStatement(FSQL, FSort, FDesc));
    const bool writable = ui->btnUpdate->isChecked();
    qryData->UpdateOptions().ReadOnly = !writable;
    for (IDataFrameGrid *g : {m_grid1.get(), m_grid2.get()})
        if (g)
            g->SetEditable(writable);
}

void TfraData::Open(TOpenDone done)
{
    if (Busy())
        return; // one statement of the frame at a time
    const bool limited = m_ownerKind == dokTable || m_ownerKind == dokView || m_ownerKind == dokMView;
    try {
        qryData->Prepare();
        if (limited) {
            const QString count = RecordCountText ? RecordCountText() : QString();
            if (!count.isEmpty())
                qryData->setSQL(LimitedStatement(qryData->SQL(), count));
        }
    } catch (...) {
        OpenEnded(std::current_exception(), limited, done);
        return;
    }
    if (!limited || !qryData->Connection()
        || clientEncodingChange(*qryData->Connection(), AppOption.CharacterSet).isEmpty()) {
        StartOpen(limited, std::move(done));
        return;
    }
    // The encoding is set without a local wait; the frame is busy (and
    // Escape cancels) from here, the open follows once it is set.
    SetBusy(true);
    QPointer<TfraData> self(this);
    SetClientEncodingAsync(*qryData->Connection(), AppOption.CharacterSet, this,
                           [this, self, limited, done](std::exception_ptr error) {
                               if (!self)
                                   return;
                               if (error) {
                                   OpenEnded(error, limited, done); // ends the busy state begun here
                                   return;
                               }
                               StartOpen(limited, done);
                               SetBusy(false);
                           });
}

void TfraData::StartOpen(bool limited, TOpenDone done)
{
    SetBusy(true);
    QPointer<TfraData> self(this);
    qryData->OpenAsync([this, self, limited, done](std::exception_ptr error) {
        if (self)
            OpenEnded(error, limited, done);
    });
}

void TfraData::OpenEnded(std::exception_ptr error, bool limited, const TOpenDone &done)
{
    bool cancelled = false;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const EkxDBError &e) {
            cancelled = e.sqlState() == QLatin1String("57014") && m_cancelRequested;
        } catch (...) {
        }
    }
    QPointer<TfraData> self(this);
    SetBusy(false);
    if (m_closeAfterOpen) {
        m_closeAfterOpen = false;
        if (m_watchedWindow)
            QMetaObject::invokeMethod(m_watchedWindow.data(), "close", Qt::QueuedConnection);
    }
    if (cancelled) {
        qryData->Close();
        error = std::make_exception_ptr(EAbort());
    }
    if (!error) {
        try {
            if (limited) {
                const int items = SelectListCount(FSQL);
                IDataFrameGrid *g = VisibleGrid();
                if (g && g->Items().Count() < items)
                    AppMessageBox(QStringLiteral("表示できないデータ型を持つ列が存在するため、\n\r対象列は表示されません。"),
                                  MB_ICONINFORMATION);
            }
            if (self && FComHeader)
                RefreshTitles();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (done)
        done(error);
    else
        ShowFailure(error);
    // An output waiting for the owner's reload writes now.
    if (self && m_afterReload)
        std::exchange(m_afterReload, {})();
}

void TfraData::CancelOpen()
{
    if (!Busy())
        return;
    m_cancelRequested = true;
    // Reaches the frame's own statements only, the read of the rest of its
    // result included.
    if (qryData->Connection())
        qryData->Connection()->Cancel(this);
}

void TfraData::SetBusy(bool busy)
{
    if (busy) {
        if (m_busy++ > 0)
            return;
        m_cancelRequested = false;
        m_closeAfterOpen = false;
        qApp->installEventFilter(this);
        m_watchedWindow = m_owner ? m_owner : window();
        if (m_watchedWindow)
            m_watchedWindow->installEventFilter(this);
        setCursor(Qt::BusyCursor);
        emit busyChanged(true);
        // The frame's input is held meanwhile (HeldWhileBusy); an open that
        // ends at once does not flash the frame disabled (disabling and
        // repainting it cost more than such an open).
        const int serial = ++m_busySerial;
        QTimer::singleShot(BusyLookDelay, this, [this, serial] {
            if (Busy() && serial == m_busySerial)
                ShowBusyLook(true);
        });
    } else {
        if (m_busy == 0 || --m_busy > 0)
            return;
        qApp->removeEventFilter(this);
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        unsetCursor();
        ShowBusyLook(false);
        UpdateButtons();
        emit busyChanged(false);
    }
}

void TfraData::ShowBusyLook(bool on)
{
    if (on == m_busyLook)
        return;
    m_busyLook = on;
    if (on) {
        for (QToolButton *b : ui->tolLeft->findChildren<QToolButton *>())
            if (b != ui->btnCancel)
                b->setProperty("kxEnabledBeforeWait", b->isEnabled()), b->setEnabled(false);
        ui->btnCancel->setVisible(true);
        ui->btnCancel->setEnabled(true);
        ui->pnlGrid->setEnabled(false);
        return;
    }
    ui->btnCancel->setVisible(false);
    ui->pnlGrid->setEnabled(true);
    for (QToolButton *b : ui->tolLeft->findChildren<QToolButton *>()) {
        const QVariant was = b->property("kxEnabledBeforeWait");
        if (was.isValid())
            b->setEnabled(was.toBool());
    }
}

bool TfraData::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->scrButton->verticalScrollBar()
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const int bar = event->type() == QEvent::Show ? ui->scrButton->verticalScrollBar()->sizeHint().width() : 0;
        ui->scrButton->setFixedWidth(ui->scrButton->property("kxColumnWidth").toInt() + bar);
        return false;
    }
    if (Busy()) {
        if (HeldWhileBusy(watched, event))
            return true;
        if (event->type() == QEvent::Close && watched == m_watchedWindow) {
            // Closing the window during the wait: cancel, close once the open
            // has ended. Inside the user's open transaction block a cancel
            // would abort the block: the open then runs to its end.
            m_closeAfterOpen = true;
            if (!qryData->Connection() || !qryData->Connection()->InTransactionAsAnswered())
                CancelOpen();
            event->ignore();
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu && !Busy()) {
        for (IDataFrameGrid *g : {m_grid1.get(), m_grid2.get()}) {
            if (!g)
                continue;
            QWidget *w = g->Widget();
            if (watched == w || (watched->isWidgetType() && static_cast<QWidget *>(watched)->parentWidget() == w)) {
                auto *e = static_cast<QContextMenuEvent *>(event);
                const QPoint pos = w->mapFromGlobal(e->globalPos());
                ChooseMenu(g, pos);
                return true;
            }
        }
    }
    if (watched == dtpInputDate && event->type() == QEvent::FocusOut && dtpInputDate->isVisible()
        && !dtpInputDate->isAncestorOf(QApplication::focusWidget())) {
        QMetaObject::invokeMethod(this, [this] {
            if (dtpInputDate->isVisible() && !dtpInputDate->hasFocus())
                dtpInputDateCloseUp();
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

bool TfraData::HeldWhileBusy(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    const bool inFrame = w == this || isAncestorOf(w);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && (inFrame || (m_watchedWindow && (w == m_watchedWindow || m_watchedWindow->isAncestorOf(w))))) {
        CancelOpen();
        return true;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted: no shortcut of the frame fires, the key press comes here.
        if (!inFrame)
            return false;
        event->accept();
        return true;
    case QEvent::ContextMenu:
        return inFrame && w != ui->btnCancel;
    default:
        return TkxInputHolder::IsUserInput(event->type()) && inFrame && w != ui->btnCancel;
    }
}

void TfraData::ChooseMenu(IDataFrameGrid *grid, const QPoint &pos)
{
    if (ui->btnUpdate->isHidden())
        return; // owners that hide the edit button offer no grid menus
    const QPoint global = grid->Widget()->mapToGlobal(pos);
    if (grid->OnIndicator(pos)) {
        popRecord->popup(global);
    } else if (grid->OnTitles(pos)) {
        popColumnPopup(grid, pos);
        popColumn->popup(global);
    }
}

void TfraData::popColumnPopup(IDataFrameGrid *grid, const QPoint &pos)
{
    // The item pressed is the one the column menu acts on; the first one
    // when the press lies outside the items.
    int index = 0;
    if (grid == m_grid1.get()) {
        QHeaderView *h = grdData1->horizontalHeader();
        const int section = h->logicalIndexAt(h->mapFrom(grdData1, pos));
        index = section >= 0 && section < grdData1->Columns().Count() ? section : 0;
    } else {
        QHeaderView *h = grdData2->verticalHeader();
        const int section = h->logicalIndexAt(h->mapFrom(grdData2, pos).y());
        index = section >= 0 && section < grdData2->Rows().Count() ? section : 0;
    }
    m_selectedItem = index;
}

// ---------------------------------------------------------------- after open / close

void TfraData::UpdateButtons()
{
    const bool open = qryData->Active();
    const bool writable = open && !qryData->UpdateOptions().ReadOnly && qryData->CanModify();
    for (QToolButton *b : {ui->btnCopy, ui->btnFirst, ui->btnPrev, ui->btnNext, ui->btnLast, ui->btnExcel, ui->btnCSV})
        b->setEnabled(open);
    mnuSort->setEnabled(open);
    mnugroup->setEnabled(open);
    mnuCopy->setEnabled(open);
    ui->btnIns->setEnabled(writable);
    ui->btnDel->setEnabled(writable);
    mnuIns->setEnabled(writable);
    mnuDel->setEnabled(writable);
    mnuPaste->setEnabled(writable);
}

void TfraData::qryDataAfterOpenClose()
{
    if (Busy() && !qryData->Active())
        return; // a cancelled open: the buttons come back when the wait ends
    UpdateButtons();
    if (!qryData->Active())
        return;
    for (int i = 0; i < qryData->FieldCount(); ++i) {
        TkxField &f = qryData->Fields(i);
        if ((f.DataType() == ftOraBlob || f.DataType() == ftOraClob) && m_ownerKind != dokTable)
            f.setReadOnly(true);
        if (f.DataType() == ftBytes)
            f.setReadOnly(true);
    }
    LayoutColumnWidths();
    SetEditButtons();
    ApplyKeyTitles();
}

void TfraData::LayoutColumnWidths()
{
    TDBGridColumns &cols = grdData1->Columns();
    if (!grdData1->DataSource() || cols.Count() >= 100)
        return;
    const QFontMetrics fm(grdData1->font());
    const int wV = fm.horizontalAdvance(QString(qMax(0, AppOption.DataColWidthV), QLatin1Char('A')));
    const int wH = fm.horizontalAdvance(QString(qMax(0, AppOption.DataColWidthH), QLatin1Char('A')));
    cols.BeginUpdate();
    struct EndUpdate
    {
        TDBGridColumns &c;
        ~EndUpdate() { c.EndUpdate(); }
    } end{cols};
    if (m_ownerKind == dokTable && !FTableName.isEmpty()) {
        const TkxIniFile ini(columnWidthFileIn(AppOption.TempDir, FTableName), GetOptionEncoding());
        for (int i = cols.Count() - 1; i >= 0; --i) {
            TColumn *c = cols.Items(i);
            const int w = ini.ReadInteger(QStringLiteral("COLWIDTH_V"), EscapeWidthKey(c->Title()->Caption()), 0);
            if (w >= 1)
                c->setWidth(w);
            else if (c->Showing())
                c->setWidth(qMin(c->Width(), wV));
        }
        if (m_grid2 && m_grid2->HasDataSource()) {
            const int h = ini.ReadInteger(QStringLiteral("COLWIDTH_H"), QStringLiteral("(ALL)"), 0);
            m_grid2->SetDefaultColumnWidth(h < 1 ? wH : h);
        }
    } else {
        for (int i = 0; i < cols.Count(); ++i) {
            TColumn *c = cols.Items(i);
            if (c->Showing())
                c->setWidth(qMin(c->Width(), wV));
        }
    }
}

void TfraData::qryDataBeforeClose()
{
    if (!qryData->Active() || m_ownerKind != dokTable || FTableName.isEmpty() || !grdData1->DataSource()
        || grdData1->Columns().Count() >= 100)
        return;
    const QString file = columnWidthFileIn(AppOption.TempDir, FTableName);
    if (file.isEmpty())
        return;
    TkxIniFile ini(file, GetOptionEncoding());
    const TDBGridColumns &cols = grdData1->Columns();
    for (int i = 0; i < cols.Count(); ++i) {
        TColumn *c = cols.Items(i);
        ini.WriteInteger(QStringLiteral("COLWIDTH_V"), EscapeWidthKey(c->Title()->Caption()), c->Showing() ? c->Width() : -1);
    }
    if (m_grid2)
        ini.WriteInteger(QStringLiteral("COLWIDTH_H"), QStringLiteral("(ALL)"), m_grid2->DefaultColumnWidth());
    ini.UpdateFile();
}

void TfraData::SetEditButtons()
{
    for (IDataFrameGrid *g : {m_grid1.get(), m_grid2.get()}) {
        if (!g)
            continue;
        TGridItems &items = g->Items();
        for (int i = 0; i < items.Count() && i < qryData->FieldCount(); ++i) {
            switch (qryData->Fields(i).DataType()) {
            case ftBlob: case ftMemo: case ftOraBlob: case ftOraClob: case ftWideMemo:
            case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
            case ftDate: case ftDateTime: case ftTimeStamp:
                items.Item(i)->setButtonStyle(cbsEllipsis);
                break;
            default:
                break;
            }
        }
    }
}

void TfraData::ApplyKeyTitles()
{
    for (const QString &name : std::as_const(FPrimary)) {
        for (int i = 0; i < qryData->FieldCount(); ++i) {
            if (qryData->Fields(i).FieldName() != name)
                continue;
            for (IDataFrameGrid *g : {m_grid1.get(), m_grid2.get()})
                if (g && i < g->Items().Count())
                    g->Items().Item(i)->Title()->setColor(DataKeyTitleColor());
            break;
        }
    }
}

// ---------------------------------------------------------------- drawing

bool TfraData::Striped(IDataFrameGrid *grid, int record) const
{
    return AppOption.AddStripe && (record + 1) % 2 == 1 && grid->SelectedRows().IndexOf(qryData->BookmarkAt(record)) < 0;
}

bool TfraData::CoversCell(TkxField *field, int record, bool transposed) const
{
    if (!field || record < 0 || !qryData->Active())
        return false;
    if (Striped(transposed ? m_grid2.get() : m_grid1.get(), record))
        return true;
    // Whether the text is drawn depends on the kind and on NULL only.
    const int fi = field->Index();
    const int kind = field->DataType();
    const bool isNull = qryData->IsNullAt(record, fi);
    return transposed ? TransposedCellText(kind, isNull, QString(), QByteArray(), QString(), AppOption.DataShowMode).draw
                      : VerticalCellText(kind, isNull, QString(), QByteArray(), QString()).draw;
}

void TfraData::DrawCell(QPainter *p, const QRect &r, TkxField *field, int record, Qt::Alignment alignment,
                        bool highlighted, bool transposed)
{
    if (!field || record < 0 || !qryData->Active())
        return;
    const int fi = field->Index();
    IDataFrameGrid *g = transposed ? m_grid2.get() : m_grid1.get();
    const QPalette &pal = g->Widget()->palette();
    const bool stripe = Striped(g, record);
    const QColor background = stripe ? DataStripeColor() : highlighted ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    QColor pen = stripe ? QColor(Qt::black) : highlighted ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    p->save();
    p->setClipRect(r);
    p->setFont(g->Widget()->font());
    auto fill = [&] { p->fillRect(r, background); };
    auto draw = [&](const QString &text, bool right) {
        p->setPen(pen);
        kxcelltext::DrawCellText(p, r.adjusted(2, 0, -2, 0), right ? Qt::AlignRight : Qt::AlignLeft, text);
    };
    const int kind = field->DataType();
    const bool isNull = qryData->IsNullAt(record, fi);
    QString valueText;
    QByteArray bytes;
    if (!isNull) {
        valueText = qryData->TextAt(record, fi);
        if (kind == ftBytes || kind == ftVarBytes)
            bytes = valueText.toLatin1();
    }
    const TDataCellText c = transposed ? TransposedCellText(kind, isNull, valueText, bytes, valueText, AppOption.DataShowMode)
                                       : VerticalCellText(kind, isNull, valueText, bytes, valueText);
    if (stripe && !c.draw) { // (a text drawn below covers the stripe's)
        fill();
        p->setPen(pen);
        kxcelltext::DrawCellText(p, r.adjusted(2, 0, -3, 0), alignment, qryData->DisplayTextAt(record, fi));
    }
    if (c.draw) {
        fill();
        if (c.null)
            pen = QColor(0, 0, 255);
        draw(c.text, c.right);
    }
    p->restore();
}

// ---------------------------------------------------------------- grid switch and titles

void TfraData::btnGridTypeClick()
{
    FGridType = !FGridType;
    grdData1->setVisible(FGridType);
    grdData2->setVisible(!FGridType);
    m_grid1->SetDataSource(dsrTableData);
    m_grid2->SetDataSource(dsrTableData);
}

void TfraData::btnComHeaderClick()
{
    FComHeader = !FComHeader;
    ui->btnComHeader->setChecked(FComHeader);
    RefreshTitles();
}

void TfraData::RefreshTitles()
{
    IDataFrameGrid *g = VisibleGrid();
    if (!g || !qryData->Active())
        return;
    TGridItems &items = g->Items();
    for (int i = 0; i < items.Count(); ++i) {
        TGridItem *item = items.Item(i);
        TkxField *f = item->Field();
        if (!f)
            continue;
        if (FComHeader) {
            if ((m_ownerKind == dokTable || m_ownerKind == dokView) && ColumnComment)
                item->Title()->setCaption(ColumnComment(f->DisplayName()));
        } else {
            item->Title()->setCaption(f->FieldName());
        }
    }
}

// ---------------------------------------------------------------- sorting

void TfraData::TitleClick(int itemIndex)
{
    if (!qryData->Active() || Busy())
        return;
    const QString key = QString::number(itemIndex + 1);
    if (FSort != key) {
        FSort = key;
        FDesc = false;
    } else {
        FDesc = !FDesc;
    }
    // The parameters' values survive the new statement text.
    std::vector<TkxParam> saved;
    for (int i = 0; i < qryData->ParamCount(); ++i) {
        saved.emplace_back();
        saved.back().Assign(qryData->Params()[i]);
    }
    Prepare();
    for (int i = 0; i < qryData->ParamCount() && i < int(saved.size()); ++i) {
        TkxParam &p = qryData->Params()[i];
        const QString name = p.Name();
        p.Assign(saved[size_t(i)]);
        p.setName(name);
    }
    Open();
}

void TfraData::mnuSortClick()
{
    TitleClick(m_selectedItem);
}

// ---------------------------------------------------------------- summaries

void TfraData::ShowSummary(int member)
{
    if (!qryData->Active() || Busy())
        return;
    IDataFrameGrid *g = VisibleGrid();
    if (!g || m_selectedItem < 0 || m_selectedItem >= g->Items().Count())
        return;
    TGridItem *item = g->Items().Item(m_selectedItem);
    const QString column = item->FieldName();
    const QString title = item->Title()->Caption();
    // The summary's query goes with the frame: its end is then dropped.
    auto *query = new TkxQuery(this);
    query->setConnection(qryData->Connection());
    query->ResourceOptions().ParamCreate = false;
    query->setSQL(SummaryStatement(kSummaryOpening[member], column, FSQL));
    SetBusy(true);
    query->OpenAsync([this, query, member, title](std::exception_ptr error) {
        QVariant value;
        if (!error) {
            try {
                value = query->Fields(0).IsNull() ? QVariant() : QVariant(query->Fields(0).AsString());
                query->Close();
            } catch (...) {
                error = std::current_exception();
            }
        }
        query->deleteLater();
        SetBusy(false);
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const EAbort &) {
            } catch (...) {
                AppMessageBox(QStringLiteral("集計情報を求めることができません。"), MB_ICONEXCLAMATION);
            }
            return;
        }
        if (value.isNull()) {
            AppMessageBox(QStringLiteral("レコードがありません"), MB_ICONEXCLAMATION);
            return;
        }
        AppMessageBox(QLatin1Char('"') + title + QLatin1Char('"') + QString::fromUtf8(kSummaryLabel[member])
                          + value.toString(),
                      MB_OK);
    });
}

// ---------------------------------------------------------------- editing

void TfraData::btnUpdateClick()
{
    if (!qryData->Active() || Busy())
        return;
    qryData->CloseWithoutWait(); // rows still coming are dropped behind the reopen
    Prepare();
    Open([this](std::exception_ptr error) {
        if (!ShowFailure(error))
            return;
        if (ui->btnUpdate->isChecked() && !qryData->CanModify()) {
            AppMessageBox(QStringLiteral("この結果セットには書き込み出来ません。"), MB_ICONEXCLAMATION);
            ui->btnUpdate->setChecked(false);
            for (IDataFrameGrid *g : {m_grid1.get(), m_grid2.get()})
                if (g)
                    g->SetEditable(false);
            UpdateButtons();
        }
    });
}

void TfraData::btnInsClick()
{
    if (!qryData->Active())
        return;
    AfterPendingPost([this] {
        for (IDataFrameGrid *g : {m_grid1.get(), m_grid2.get()})
            if (g && g->Widget()->isVisible())
                g->SelectedRows().Clear();
        qryData->Insert();
        // The user types the new record's values next: the keys go to the grid
        // that shows it, not to whatever had the focus before the click.
        if (IDataFrameGrid *g = VisibleGrid())
            g->Widget()->setFocus(Qt::OtherFocusReason);
    });
}

void TfraData::AfterPendingPost(std::function<void()> command)
{
    if (Busy() || qryData->Posting())
        return;
    // The grids write the text typed in them into the record first.
    const bool sent = qryData->CheckBrowseModeAsync(this, [this, command](std::exception_ptr error) {
        if (EditEnded(error))
            RunShowingErrors(command);
    });
    if (sent)
        SetBusy(true);
    else
        command();
}

bool TfraData::EditEnded(std::exception_ptr error)
{
    SetBusy(false);
    if (m_closeAfterOpen) {
        m_closeAfterOpen = false;
        if (m_watchedWindow)
            QMetaObject::invokeMethod(m_watchedWindow.data(), "close", Qt::QueuedConnection);
    }
    if (kxdb::IsCancel(error))
        return false;
    return ShowFailure(error);
}

void TfraData::DeleteMarks(QList<QByteArray> marks, std::function<void(std::exception_ptr)> done)
{
    if (marks.isEmpty() || !qryData->Active() || m_cancelRequested) {
        done(marks.isEmpty() ? nullptr : std::make_exception_ptr(EAbort()));
        return;
    }
    try {
        qryData->GotoBookmark(marks.takeLast());
        qryData->DeleteAsync(this, [this, marks, done](std::exception_ptr error) {
            if (error)
                done(error);
            else
                DeleteMarks(marks, done);
        });
    } catch (...) {
        done(std::current_exception());
    }
}

void TfraData::btnDelClick()
{
    if (!qryData->Active() || Busy() || qryData->Posting())
        return;
    if (AppMessageBox(QStringLiteral("レコードを削除しますか？"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    IDataFrameGrid *g = VisibleGrid();
    const QPointer<TkxConnection> conn = qryData->Connection();
    auto autoCommit = [conn](bool on) {
        if (conn)
            conn->setAutoCommit(on && AppOption.UpdateToCommit);
    };
    if (g && g->SelectedRows().Count() > 0) {
        TBookmarkList &rows = g->SelectedRows();
        QList<TkxBookmark> marks;
        for (int i = 0; i < rows.Count(); ++i)
            marks.append(rows.Items(i));
        // A pending edit goes first, as the move to the last mark would post it.
        AfterPendingPost([this, g, marks, autoCommit] {
            SetBusy(true);
            g->BeginUpdate();
            autoCommit(true);
            DeleteMarks(marks, [this, g, autoCommit](std::exception_ptr error) {
                autoCommit(false);
                g->EndUpdate();
                if (!EditEnded(error))
                    return;
                // Read again at once: rows still coming are dropped without a
                // wait (inside a transaction block they are read to their end).
                qryData->CloseForReopen();
                StartOpen(false, {});
            });
        });
        return;
    }
    autoCommit(true);
    bool sent = false;
    try {
        sent = qryData->DeleteAsync(this, [this, autoCommit](std::exception_ptr error) {
            autoCommit(false);
            EditEnded(error);
        });
    } catch (...) {
        autoCommit(false);
        throw;
    }
    if (sent)
        SetBusy(true);
    else
        autoCommit(false);
}

TkxField *TfraData::currentField() const
{
    IDataFrameGrid *g = qryData->Active() ? VisibleGrid() : nullptr;
    return g ? g->SelectedField() : nullptr;
}

void TfraData::moveFromButton(std::function<void()> move)
{
    if (!qryData->Active())
        return;
    AfterPendingPost([this, move = std::move(move)] {
        if (IDataFrameGrid *g = VisibleGrid())
            g->SelectedRows().Clear();
        move();
    });
}

void TfraData::btnFirstClick()
{
    moveFromButton([this] { qryData->First(); });
}

void TfraData::btnPrevClick()
{
    moveFromButton([this] { qryData->Prior(); });
}

void TfraData::btnNextClick()
{
    moveFromButton([this] { moveReadingAhead([this] { qryData->Next(); }); });
}

void TfraData::btnLastClick()
{
    moveFromButton([this] {
        if (qryData->FetchedAll())
            qryData->Last();
        else
            readForMove(-1, [this] { qryData->Last(); });
    });
}

void TfraData::moveReadingAhead(std::function<void()> move)
{
    // A move past the records held asks for the records it needs instead of
    // reading them itself, and is given up (a silent abort) until they are in.
    const std::function<bool(int)> before = qryData->setFetchInstead([this, move](int count) {
        readForMove(count, move);
        return true;
    });
    const auto restore = qScopeGuard([this, before] { qryData->setFetchInstead(before); });
    try {
        move();
    } catch (const EAbort &) {
        // made again once the records are read
    }
}

void TfraData::readForMove(int count, std::function<void()> move)
{
    SetBusy(true);
    // A read to the end refreshes the grid once it has ended, the count held
    // shown in the status line meanwhile.
    std::shared_ptr<void> controlsOff;
    if (count < 0) {
        controlsOff = ControlsOffWhileReading(qryData);
        ShowReadProgress(qryData->RecordCount());
    }
    const auto told = count < 0 ? std::make_shared<TReadProgressTeller>(
                                      this, [](int records) { ShowReadProgress(records); },
                                      TkxCustomDBGrid::ReadProgressInterval)
                                : nullptr;
    auto done = [this, move, controlsOff = std::make_shared<std::shared_ptr<void>>(controlsOff), told,
                 ending = count < 0](std::exception_ptr error) {
        if (told)
            told->Stop();
        controlsOff->reset();
        SetBusy(false);
        if (ending)
            ShowReadProgress(-1);
        if (error) {
            // Escape stopped the read: the records read stay, the move is not made.
            if (!kxdb::IsCancel(error))
                ShowFailure(error);
            return;
        }
        if (qryData->Active())
            RunShowingErrors([&] { moveReadingAhead(move); });
    };
    if (count < 0) {
        qryData->FetchAllAsync(this, [told](int records) {
            told->Arrived(records);
            return true;
        }, std::move(done));
    } else
        qryData->FetchUpToAsync(count, this, std::move(done));
}

void TfraData::mnuCopyClick()
{
    if (QWidget *w = QApplication::focusWidget()) {
        if (auto *e = qobject_cast<TDBGridInplaceEdit *>(w))
            e->Copy();
        else if (auto *grid = qobject_cast<TkxDBGridV *>(w))
            grid->CopyToClipboard();
    }
}

void TfraData::mnuPasteClick()
{
    grdData1->setEditorMode(true);
    TDBGridInplaceEdit *e = grdData1->InplaceEditor();
    if (e && qryData->Active() && !qryData->IsEmpty()) {
        e->Paste();
        return;
    }
    // A result without records has no cell for the editor: the text becomes
    // records all the same.
    if (grdData1->CanInsertRecords())
        grdData1->PasteRecords(QGuiApplication::clipboard()->text());
}

void TfraData::GridKeyDown(QKeyEvent *event)
{
    if (!ui->btnUpdate->isChecked() || !qryData->Active())
        return;
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_0) {
        TkxField *f = currentField();
        if (!f)
            return;
        qryData->Edit();
        f->Clear();
        event->ignore(); // handled: the grid does nothing further with it
    }
}

void TfraData::grdData1EditButtonClick()
{
    TkxField *f = currentField();
    if (!f)
        return;
    IDataFrameGrid *g = VisibleGrid();
    const int kind = f->DataType();
    if (kind == ftString || kind == ftWideString || kind == ftWideMemo) {
        const int index = g->SelectedItemIndex();
        if (index >= 0 && index < g->Items().Count() && g->Items().Item(index)->ButtonStyle() == cbsEllipsis)
            TextEditor(f);
    }
    if (kind == ftDate || kind == ftDateTime || kind == ftTimeStamp)
        DatePicker(f);
    if (kind == ftVarBytes || kind == ftBlob)
        ValueEditor(f);
}

void TfraData::TextEditor(TkxField *field)
{
    ui->scrButton->setFocus(); // ends the grid's in-place editing
    const bool readOnly = m_ownerKind == dokMView || !ui->btnUpdate->isChecked() || !QueryWritable();
    QString text = field->DataType() == ftWideMemo ? field->AsString() : field->Text();
    bool isNull = field->IsNull();
    // The layout button is offered for a JSON column of the table window.
    bool memoJsonMode = false;
    if (m_ownerKind == dokTable && ColumnTypeName) {
        const QString type = ColumnTypeName(grdData1->SelectedColumn() ? grdData1->SelectedColumn()->Title()->Caption()
                                                                        : field->FieldName());
        memoJsonMode = type == QLatin1String("json") || type == QLatin1String("jsonb");
    }
    const int fi = field->Index();
    if (TfrmMemo::ShowWindow(text, isNull, true, readOnly, memoJsonMode) == IDOK) {
        TkxField &f = qryData->Fields(fi);
        qryData->Edit();
        if (isNull)
            f.Clear();
        else
            f.setAsString(text);
    }
    if (IDataFrameGrid *g = VisibleGrid())
        g->Widget()->setFocus();
}

void TfraData::DatePicker(TkxField *field)
{
    if (m_ownerKind == dokMView || !ui->btnUpdate->isChecked() || !QueryWritable())
        return;
    IDataFrameGrid *g = VisibleGrid();
    QRect r = g->CurrentCellRect();
    r.translate(g->Widget()->mapTo(this, QPoint(0, 0)));
    dtpInputDate->setGeometry(r.left(), r.top() + 1, r.width() + 1, r.height() + 2);
    const QString text = field->Text().trimmed();
    const QString dateFormat = AppOption.DateFormat;
    dtpInputDate->setProperty("kxUnpicked", text.isEmpty());
    dtpInputDate->blockSignals(true);
    if (text.length() > dateFormat.length())
        dtpInputDate->setDisplayFormat(dateFormat + QLatin1Char(' ') + QString(AppOption.TimeFormat).replace(QLatin1String("nn"), QLatin1String("mm")));
    else
        dtpInputDate->setDisplayFormat(dateFormat);
    if (text.isEmpty())
        dtpInputDate->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    else
        dtpInputDate->setDateTime(field->AsDateTime());
    dtpInputDate->blockSignals(false);
    disconnect(dtpInputDate, &QDateTimeEdit::dateTimeChanged, this, nullptr);
    connect(dtpInputDate, &QDateTimeEdit::dateTimeChanged, this, [this] { RunShowingErrors([this] { dtpInputdateChange(); }); });
    dtpInputDate->show();
    dtpInputDate->raise();
    dtpInputDate->setFocus();
}

void TfraData::dtpInputdateChange()
{
    TkxField *f = currentField();
    if (!f)
        return;
    qryData->Edit();
    f->setAsDateTime(dtpInputDate->dateTime());
    if (dtpInputDate->property("kxUnpicked").toBool()) {
        dtpInputDate->setProperty("kxUnpicked", false);
        dtpInputDate->blockSignals(true);
        dtpInputDate->setDisplayFormat(AppOption.DateFormat);
        dtpInputDate->blockSignals(false);
    }
}

void TfraData::dtpInputDateCloseUp()
{
    dtpInputDate->hide();
    if (IDataFrameGrid *g = VisibleGrid())
        g->Widget()->setFocus();
}

void TfraData::ValueEditor(TkxField *field)
{
    const bool readOnly = m_ownerKind == dokSQL || m_ownerKind == dokView || m_ownerKind == dokMView
                          || !ui->btnUpdate->isChecked() || !QueryWritable();
    QByteArray value;
    bool setNull = false;
    const int fi = field->Index();
    if (!TfrmLob::ShowWindow(m_owner, field, value, readOnly, &setNull))
        return;
    TkxField &f = qryData->Fields(fi);
    qryData->Edit();
    if (setNull)
        f.Clear();
    else
        f.setAsBytes(value);
}

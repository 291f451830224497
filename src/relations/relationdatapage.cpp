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
    splWhere = ui->splWhere;
    pnlWhere = ui->pnlWhere;
    tolField = ui->tolField;
    btnExec = ui->btnExec;
    btnField = ui->btnField;
    btnWhere = ui->btnWhere;
    btnGrdWhereClear = ui->btnGrdWhereClear;
    btnExecSQL = ui->btnExecSQL;
    pnlWhere3 = ui->pnlWhere3;
    cmbWhere = ui->cmbWhere;
    txtRecord = ui->txtRecord;
    grdWhere = ui->grdWhere;
    if (kind != dokTable)
        btnExec->setText(QStringLiteral("データを表示"));

    fraData = new TfraData(owner, kind, ui->pnlData);
    fraData->setObjectName(QStringLiteral("fraData"));
    ui->layData->addWidget(fraData);
    fraData->RecordCountText = [this] { return txtRecord->text(); };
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
    splWhere->setStretchFactor(1, 1);
    splWhere->setSizes({kind == dokTable ? 120 : 130, 400});

    setupGrid();
    cmbWhere->setCompleter(nullptr);
    if (cmbWhere->lineEdit())
        cmbWhere->lineEdit()->installEventFilter(this);
    txtRecord->installEventFilter(this);

    connect(btnExec, &QToolButton::clicked, this, [this] {
        RunShowingErrors([this] {
            if (OnReload)
                OnReload();
        });
    });
    connect(btnField, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnFieldClick(); }); });
    connect(btnWhere, &QToolButton::clicked, this, [this] { btnWhereClick(); });
    connect(btnGrdWhereClear, &QToolButton::clicked, this, [this] { btnGrdWhereClearClick(); });
    connect(btnExecSQL, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnExecSQLClick(); }); });
    // The page's own commands wait for the frame's statement; other windows stay free.
    connect(fraData, &TfraData::busyChanged, this, [this](bool busy) {
        for (QToolButton *b : {btnExec, btnField, btnExecSQL})
            b->setEnabled(!busy);
        if (!busy && m_refreshPending)
            QMetaObject::invokeMethod(this, [this] {
                if (!m_refreshPending || fraData->Busy())
                    return;
                m_refreshPending = false;
                RunShowingErrors([this] { RefreshData(m_pendingPrimary, std::exchange(m_pendingRead, {})); });
            }, Qt::QueuedConnection);
    });
}

TkxRelationDataPage::~TkxRelationDataPage() = default;

void TkxRelationDataPage::setupGrid()
{
    QStringList header{QStringLiteral("項目名")};
    QList<int> widths{HasCommentColumn() ? 180 : 200};
    if (HasCommentColumn()) {
        header << QStringLiteral("コメント");
        widths << 140;
    }
    header << QStringLiteral("＝(一致)") << QStringLiteral("＜＞(不一致)") << QStringLiteral("≦(下限値)")
           << QStringLiteral("≧(上限値)") << QStringLiteral("LIKE(部分一致)") << QStringLiteral("ソート順序");
    widths << 120 << 120 << 120 << 120 << 120 << 80;
    grdWhere->setColCount(int(header.size()));
    grdWhere->setRowCount(2);
    grdWhere->setFixedRows(1);
    grdWhere->setFixedCols(0);
    grdWhere->setHeader(header);
    for (int i = 0; i < widths.size(); ++i)
        grdWhere->setColumnWidth(i, widths.at(i));
    grdWhere->verticalHeader()->setDefaultSectionSize(18);
    grdWhere->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grdWhere->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grdWhere->setOptions(goEditing | goTabs | goColSizing);
    grdWhere->setGridMode(geAccess);
    grdWhere->OnSelectCell = [this](TkxStringGrid *, int col, int row, bool &canSelect) {
        grdWhereSelectCell(col, row, canSelect);
    };
    grdWhere->OnDrawCell = [this](TkxStringGrid *, int col, int row, QPainter *painter, const QRect &rect, bool) {
        grdWhereDrawCell(col, row, painter, rect);
    };
}

void TkxRelationDataPage::Open(const QString &schema, const QString &name, int defTopRecord)
{
    FSchema = schema;
    FName = name;
    FShowFld.clear();
    const std::pair<QToolButton *, int> images[] = {{btnExec, kximg::Execute},
                                                    {btnField, kximg::TableBrowser},
                                                    {btnWhere, kximg::Where},
                                                    {btnGrdWhereClear, kximg::WhereClear},
                                                    {btnExecSQL, kximg::Sql}};
    for (const auto &[button, image] : images)
        button->setIcon(TkxImageList::Main()->Icon(image));
    txtRecord->setText(defTopRecord > 0 ? QString::number(defTopRecord) : QString());
    btnWhere->setChecked(AppOption.ShowWhereGrid);
    btnWhereClick();
    grdWhere->setGridMode(geAccess);
    QStringList history;
    LoadWhereHistory(schema, name, history);
    cmbWhere->clear();
    cmbWhere->addItems(history);
    cmbWhere->setCurrentIndex(-1);
    cmbWhere->setEditText(QString());
}

void TkxRelationDataPage::SetObject(const QString &schema, const QString &name)
{
    FSchema = schema;
    FName = name;
}

QList<TWhereRow> TkxRelationDataPage::WhereRows() const
{
    QList<TWhereRow> rows;
    const int first = FirstConditionColumn();
    for (int r = 1; r < grdWhere->RowCount(); ++r) {
        TWhereRow row;
        row.Name = grdWhere->Cells(0, r);
        if (HasCommentColumn())
            row.Comment = grdWhere->Cells(1, r);
        for (int i = 0; i < 6; ++i)
            *conditionCell(row, i) = grdWhere->Cells(first + i, r);
        rows.append(row);
    }
    return rows;
}

void TkxRelationDataPage::SetWhereRows(const QList<TWhereRow> &rows)
{
    grdWhere->Clear();
    grdWhere->setRowCount(int(qMax<qsizetype>(rows.size(), 1)) + 1);
    const int first = FirstConditionColumn();
    for (int i = 0; i < rows.size(); ++i) {
        TWhereRow row = rows.at(i);
        grdWhere->setCells(0, i + 1, row.Name);
        if (HasCommentColumn())
            grdWhere->setCells(1, i + 1, row.Comment);
        for (int c = 0; c < 6; ++c)
            grdWhere->setCells(first + c, i + 1, *conditionCell(row, c));
    }
}

void TkxRelationDataPage::RebuildWhereGrid(const QList<TWhereColumn> &columns)
{
    m_columns = columns;
    QList<TWhereRow> rows = WhereRows();
    // Rows without a name (the empty row of an object without columns) hold
    // no conditions to carry over.
    rows.removeIf([](const TWhereRow &row) { return row.Name.isEmpty(); });
    RebuildWhereRows(rows, columns, AppOption.WhereAutoQuote, FShowFld);
    grdWhere->HideEditor();
    grdWhere->FocusCell(FirstConditionColumn(), 1);
    SetWhereRows(rows);
}

QString TkxRelationDataPage::GetDataSQL()
{
    if (!RecordCountValid(txtRecord->text())) {
        AppMessageBox(RecordCountMessage(), MB_ICONWARNING);
        txtRecord->setFocus();
        throw EAbort();
    }
    QList<TWhereRow> rows = WhereRows();
    const QString condition = cmbWhere->currentText();
    const QString sql = BuildDataSQL(FSchema, FName, FShowFld, rows, condition);
    if (!condition.isEmpty()) {
        QStringList items;
        for (int i = 0; i < cmbWhere->count(); ++i)
            items.append(cmbWhere->itemText(i));
        AddWhereHistory(items, condition);
        const QSignalBlocker blocker(cmbWhere);
        cmbWhere->clear();
        cmbWhere->addItems(items);
        cmbWhere->setCurrentIndex(0);
        SaveWhereHistory(FSchema, FName, items);
    }
    // Only the sort cells change.
    const int sortColumn = FirstConditionColumn() + 5;
    for (int i = 0; i < rows.size(); ++i)
        if (grdWhere->Cells(sortColumn, i + 1) != rows.at(i).Sort)
            grdWhere->setCells(sortColumn, i + 1, rows.at(i).Sort);
    return sql;
}

void TkxRelationDataPage::RefreshData(const QStringList &primary, std::function<void()> read)
{
    if (fraData->Busy()) {
        // The rows being read are those of an earlier request: that reading
        // stops, and this request runs once it has ended.
        m_refreshPending = true;
        m_pendingPrimary = primary;
        m_pendingRead = std::move(read);
        fraData->CancelOpen();
        return;
    }
    if (!fraData->qryData->Connection())
        fraData->qryData->setConnection(kxframes::OwnerConnection(FOwner));
    fraData->SetTableName(FSchema + QLatin1Char('.') + FName);
    if (m_kind == dokTable)
        fraData->SetPrimary(primary);
    fraData->SetSQL(GetDataSQL());
    fraData->Prepare();
    QPointer<TkxRelationDataPage> self(this);
    fraData->Open([self, read = std::move(read)](std::exception_ptr error) {
        if (!self)
            return;
        self->focusFirstCondition();
        if (ShowFailure(error) && read)
            read();
    });
}

void TkxRelationDataPage::CloseConditionEditor()
{
    if (grdWhere->EditorMode())
        grdWhere->HideEditor();
}

void TkxRelationDataPage::focusFirstCondition()
{
    if (grdWhere->RowCount() > 1) {
        grdWhere->setRow(1);
        grdWhere->setCol(FirstConditionColumn());
    }
}

void TkxRelationDataPage::btnWhereClick()
{
    const bool shown = btnWhere->isChecked();
    grdWhere->setVisible(shown);
    btnGrdWhereClear->setVisible(shown);
    btnExecSQL->setVisible(shown);
    splWhere->handle(1)->setVisible(shown);
    if (shown) {
        pnlWhere->setMaximumHeight(QWIDGETSIZE_MAX);
        const int height = qMax(tolField->sizeHint().height(), m_kind == dokTable ? 120 : 130);
        const QList<int> sizes = splWhere->sizes();
        splWhere->setSizes({height, qMax(sizes.value(0) + sizes.value(1) - height, 1)});
    } else {
        // The condition line and the buttons that stay.
        pnlWhere->setMaximumHeight(qMax(pnlWhere3->sizeHint().height(), tolField->sizeHint().height()));
    }
}

void TkxRelationDataPage::btnGrdWhereClearClick()
{
    if (AppMessageBox(QStringLiteral("抽出条件・ソート順をクリアしますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const int first = FirstConditionColumn();
    for (int r = 1; r < grdWhere->RowCount() && r <= m_columns.size(); ++r)
        for (int c = first; c < first + 6; ++c)
            grdWhere->setCells(c, r, QString());
}

void TkxRelationDataPage::btnExecSQLClick()
{
    const QString sql = GetDataSQL();
    QApplication::clipboard()->setText(sql);
    AppMessageBox(QStringLiteral("指定した条件のSELECT文を、\r\nクリップボードに出力しました。"), MB_ICONINFORMATION);
}

void TkxRelationDataPage::btnFieldClick()
{
    TfrmFieldList::ShowWindow(FOwner ? FOwner->ConnectionWindow() : nullptr, this, FSchema, FName, FShowFld,
                              [this](const QStringList &chosen) {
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
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !fraData->Busy()) {
            if (watched == txtRecord || (cmbWhere->lineEdit() && watched == cmbWhere->lineEdit())) {
                runRefresh();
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
        grdWhere->HideEditor();
    TGridOptions options = grdWhere->Options();
    options.setFlag(goEditing, !readOnly);
    grdWhere->setOptions(options);
}

void TkxRelationDataPage::grdWhereDrawCell(int col, int row, QPainter *painter, const QRect &rect)
{
    if (row < 1 || col >= FirstConditionColumn())
        return;
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(rect.adjusted(2, 2, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      grdWhere->Cells(col, row));
}

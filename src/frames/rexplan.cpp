/*
 * Asks the server how it would run a statement and shows the answer as a tree. SetSQL keeps the
 * statement in FSQL; ShowPlan puts EXPLAIN before it and opens qryPlan asynchronously, and the
 * callback hands the collected rows to FillPlan, which rebuilds the tree. CopyText and
 * WriteWorkbook read only that tree, so they give what is on screen without asking the server
 * again. The text must therefore be set before ShowPlan, and the tree filled before an output.
 */
#include "frames/rexplan.h"
#include "ui_rexplan.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "controls/kximagelist.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/uihelpers.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/excel/kxworkbook.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/stringlist.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QPalette>
#include <QScopeGuard>
#include <QToolButton>

namespace rexplan_cpp {

// Line breaks become blanks; with tabs too when asked.
QString flatText(QString s, bool tabs)
{
    // CR LF goes first, so that a pair becomes one blank; replacing CR and LF singly first would
    // turn "a\r\nb" into "a", two blanks and "b".
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (tabs)
        s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return s;
}

} // namespace rexplan_cpp

using namespace rexplan_cpp;

TfraExplan::TfraExplan(TkxForm *owner, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfraExplan>()), FOwner(owner)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("fraExplan"));
    ui->btnExcel->setIcon(TkxImageList::Main()->Icon(44));
    ui->btnCopy->setIcon(TkxImageList::Main()->Icon(21));
    ui->lstPlan->setSections({{QStringLiteral("操作"), 180, Qt::AlignLeft},
                          {QStringLiteral("COST"), 80, Qt::AlignRight},
                          {QStringLiteral("ROWS"), 80, Qt::AlignRight},
                          {QStringLiteral("WIDTH"), 80, Qt::AlignRight}});
    ui->lstPlan->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->lstPlan->OnAdvancedCustomDrawItem = [this](TkxTreeView *, TkxTreeNode *node, QStyle::State, QFont &,
                                               QColor &fontColor, QColor &brushColor) {
        if (node && node == ui->lstPlan->Selected()) {
            fontColor = Qt::white;
            brushColor = palette().color(QPalette::Highlight);
        }
    };

    m_load = new TkxLoadState(this);
    qryData = new TkxQuery(this);
    qryData->setObjectName(QStringLiteral("qryData"));
    qryPlan = new TkxQuery(this);
    qryPlan->setObjectName(QStringLiteral("qryPlan"));
    TkxSession *session = kxframes::BoundSession(owner);
    TkxConnection *connection = session ? session->Connection() : nullptr;
    for (TkxQuery *q : {qryData, qryPlan}) {
        q->setConnection(connection);
        q->ResourceOptions().EscapeExpand = false;
    }
    // The plan arrives whole with its answer: reading it never waits again.
    qryPlan->FetchOptions().RowsetSize = 1000000;

    connect(ui->btnCopy, &QToolButton::clicked, this, ShowingErrors([this] { btnCopyClick(); }));
    connect(ui->btnExcel, &QToolButton::clicked, this, ShowingErrors([this] { btnExcelClick(); }));
}

TfraExplan::~TfraExplan() = default;

QHeaderView *TfraExplan::hedPlan() const
{
    return ui->lstPlan->HeaderControl();
}

void TfraExplan::SetSectionWidths(const QList<int> &widths)
{
    // Stops at the shorter of the two lists: surplus widths are ignored, and sections without a
    // width keep theirs.
    for (int i = 0; i < widths.size() && i < ui->lstPlan->SectionCount(); ++i)
        hedPlan()->resizeSection(i, widths.at(i));
}

void TfraExplan::SetSQL(const QString &value)
{
    qryData->Close();
    qryData->setSQL(QString());
    // Set while the text is empty, so the option already holds when the new text goes in. The test
    // ignores case and compares the first six characters: "create view" switches parameter
    // creation off, "select 1" leaves it on.
    qryData->ResourceOptions().ParamCreate = value.left(6).toUpper() != QLatin1String("CREATE");
    const QStringList lines = value.isEmpty() ? QStringList() : TextToStringList(value);
    qryData->setSQL(StringListText(lines));
    // Read back from the query, so ShowPlan sends the text as split into lines and joined again,
    // not `value` itself.
    FSQL = qryData->SQL();
}

void TfraExplan::SetSQL(const QString &value, const TkxParams &params)
{
    SetSQL(value);
    // The plan query gets the plain text before the values are assigned to its parameters;
    // ShowPlan later replaces this text with the EXPLAIN form.
    qryPlan->setSQL(value);
    qryPlan->Params().AssignValues(params);
}

void TfraExplan::SetConnection(TkxConnection *connection)
{
    for (TkxQuery *q : {qryPlan, qryData}) {
        q->CloseWithoutWait();
        q->setConnection(connection);
    }
}

void TfraExplan::ShowPlan(std::function<void(std::exception_ptr)> ended)
{
    // The constructor leaves the connection null when the owner had no session yet, so it is
    // looked up again here.
    if (!qryPlan->Connection())
        qryPlan->setConnection(kxframes::OwnerConnection(FOwner));
    qryPlan->Close();
    qryPlan->setSQL(QStringLiteral(" EXPLAIN (FORMAT TEXT) ") + FSQL);
    // The number identifies this request. The callback compares it through Current and returns
    // without touching the query or the tree when a later load has taken over.
    const quint64 load = m_load->Begin(qryPlan->Connection());
    qryPlan->OpenAsync([this, load, ended](std::exception_ptr error) {
        if (!m_load->Current(load))
            return;
        const bool cancelled = m_load->Cancelled();
        // Ends the load on every way out of the callback, so it still counts as running while the
        // tree is filled and `ended` is called.
        const auto end = qScopeGuard([this, load] { m_load->End(load); });
        QStringList rows;
        // Rows are gathered completely before the tree is touched; an exception halfway becomes
        // `error` and the old tree survives.
        if (!error) {
            try {
                for (; !qryPlan->Eof(); qryPlan->Next())
                    rows.append(qryPlan->Fields(0).AsString());
            } catch (...) {
                error = std::current_exception();
            }
        }
        // A failure to close is only logged, so it cannot replace the outcome of the plan itself.
        RunLoggingErrors("closing the plan query", [this] { qryPlan->Close(); });
        // An error of FillPlan is shown here and not passed on, so `ended` still gets null then.
        if (error && cancelled)
            error = nullptr; // stopped by the user, who knows why; the tree stays
        else if (!error)
            RunShowingErrors([&] { FillPlan(rows); });
        if (ended)
            ended(error);
        else
            ShowFailure(error);
    });
}

void TfraExplan::FillPlan(const QStringList &rows)
{
    const TTreInf plan = ParsePlanLines(FoldPlanRows(FSQL, rows));
    ui->lstPlan->BeginUpdate();
    ui->lstPlan->Clear();
    TkxTreeNode *last = nullptr;
    int previous = 0;
    for (const TTreDtlInf &info : plan) {
        TkxTreeNode *parent = nullptr;
        // Finds the parent from the level change alone. With levels 0, 1, 2, 1 the last row climbs
        // one step from the level 2 node to the first level 1 node and takes its parent, the root.
        // Each level counts as one tree step, so levels are expected to rise by one at a time.
        if (info.intLv <= 0 || !last) {
            parent = nullptr;
        } else if (info.intLv > previous) {
            parent = last;
        } else if (info.intLv < previous) {
            TkxTreeNode *node = last;
            for (int step = 0; step < previous - info.intLv && node; ++step)
                node = node->Parent();
            parent = node ? node->Parent() : nullptr;
        } else {
            parent = last->Parent();
        }
        TkxTreeNode *node = parent ? ui->lstPlan->AddChild(parent, info.strOperation)
                                   : ui->lstPlan->AddChild(nullptr, info.strOperation);
        node->setSubItems({info.strCost, info.strRows, info.strWidth});
        last = node;
        previous = info.intLv;
    }
    if (TkxTreeNode *first = ui->lstPlan->GetFirstNode())
        ui->lstPlan->expandRecursively(ui->lstPlan->indexFromItem(first));
    ui->lstPlan->EndUpdate();
}

QString TfraExplan::CopyText(const QString &separator) const
{
    const QList<TkxTreeNode *> nodes = ui->lstPlan->AllNodes();
    QString text;
    int i = 0;
    const TkxEscapeWatch escape(ui->lstPlan);
    for (TkxTreeNode *node : nodes) {
        ++i;
        // Asked before the row is added, so the text ends with a whole row; btnCopyClick still
        // copies what was gathered.
        if (IsEscKeyDown())
            break;
        SetLoopMessage(i, int(nodes.size()));
        // Tabs are flattened too, since a tab inside a cell would start another column in
        // tab-separated text.
        text += flatText(PlanNodeText(node->Text(), node->Level()), true);
        for (int s = 1; s < ui->lstPlan->SectionCount(); ++s)
            text += separator + flatText(node->SubItems().value(s - 1), true);
        text += QLatin1String("\r\n");
    }
    return text;
}

void TfraExplan::btnCopyClick()
{
    // The check box writes straight into `comma`; the option is stored only after a Yes, so
    // declining leaves the setting alone.
    bool comma = AppOption.PasteColumn == 1;
    if (AppOption.PasteDialog) {
        const int answer =
            AppMessageBoxCheck(QStringLiteral("結果をクリップボードにコピーしますか？"), MB_ICONQUESTION | MB_YESNO,
                               {{QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)"), &comma}});
        if (answer != IDYES)
            return;
    }
    AppOption.PasteColumn = comma ? 1 : 0;
    // Its destructor puts the default message back over CopyText's progress text, on an exception
    // as well.
    struct DefMessage
    {
        ~DefMessage()
        {
            if (MainWindow())
                MainWindow()->SetDefMessage();
        }
    } restore;
    QApplication::clipboard()->clear();
    const QString text = CopyText(comma ? QStringLiteral(",") : QStringLiteral("\t"));
    QApplication::clipboard()->setText(text);
    AppMessageBox(QStringLiteral("クリップボードに出力しました。"), MB_ICONINFORMATION);
}

QString TfraExplan::WriteWorkbook(const QString &fileName) const
{
    TkxWorkbook book;
    TkxWorksheet *sheet = book.ActiveSheet();
    sheet->SetColumnWidth(1, 50);
    sheet->SetColumnWidth(2, 50);
    for (int c = 0; c < ui->lstPlan->SectionCount(); ++c)
        sheet->SetString(1, c + 1, flatText(ui->lstPlan->Section(c).Caption, false));
    const QList<TkxTreeNode *> nodes = ui->lstPlan->AllNodes();
    for (int i = 0; i < nodes.size(); ++i) {
        TkxTreeNode *node = nodes.at(i);
        // Sheet rows count from 1 and row 1 holds the captions, so node 0 lands in row 2. Column 1
        // is the operation, hence sub item 0 (the cost) goes to column 2.
        sheet->SetString(i + 2, 1, flatText(PlanNodeText(node->Text(), node->Level()), false));
        for (int j = 0; j + 1 < ui->lstPlan->SectionCount(); ++j)
            sheet->SetString(i + 2, j + 2, flatText(node->SubItems().value(j), false));
    }
    return book.SaveAs(fileName);
}

void TfraExplan::btnExcelClick()
{
    const QString fileName = PromptForWorkbookFile(QStringLiteral("EXECUTEPLAN") + AppOption.ExcelExt);
    if (fileName.isEmpty())
        return;
    struct Restore
    {
        ~Restore()
        {
            if (MainWindow())
                MainWindow()->SetDefMessage();
        }
    } restore;
    QString written;
    {
        // The inner block ends the wait cursor before the message box opens.
        kxframes::TWaitCursorScope cursor;
        written = WriteWorkbook(fileName);
    }
    AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    // Reached only after a successful save, so a failed one keeps the remembered folder.
    // "C:/out/plan.xlsx" gives "C:/out/".
    AppOption.ExcelDir = QFileInfo(written).absolutePath() + QLatin1Char('/');
}

// TfraExplan: the explain-plan frame of the SQL window and of the view
// window's explain page. It asks the server for the plan of one statement in
// the text format, turns the indented lines into a tree with the columns
// cost, rows and width, and copies the tree to the clipboard as text rows or
// writes it into a new workbook.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>

class QHeaderView;
class QToolButton;
class TkxForm;
class TkxQuery;
class TkxTreeNode;
class TkxTreeView;
namespace Ui {
class TfraExplan;
}

// One folded plan line.
struct TTreDtlInf
{
    int intLv = 0;           // 0 statement line, 1 plan root and lines without "->", 2.. "->" lines
    QString strOperation;
    QString strCost;
    QString strRows;
    QString strWidth;
};
using TTreInf = QVector<TTreDtlInf>;

// The line naming the statement: its first word (up to the first white
// space; "CREATE" in any case becomes "CREATE TABLE AS") followed by
// " STATEMENT"; a text of one word gives " STATEMENT" alone.
QString PlanStatementLine(const QString &sql);
// The plan rows folded into lines: the statement line, then one line per
// row that holds "->" or "Planning Time:" and for the first row; every other
// row (a detail) is appended to the line before it. No rows give no lines.
QStringList FoldPlanRows(const QString &sql, const QStringList &rows);
// The level of a line: firstMarker is the column (from 0) of the first "->"
// of the plan; each further 6 columns add one level.
int GetPlanLevel(const QString &line, int firstMarker);
TTreInf ParsePlanLines(const QStringList &lines);
// The text of a node as the copy and the workbook show it: "┗" and two
// blanks per level in front of nodes below the top.
QString PlanNodeText(const QString &text, int level);

class TfraExplan : public QWidget
{
    Q_OBJECT

public:
    // The queries run on the owner's connection (rebound with it by the window).
    explicit TfraExplan(TkxForm *owner, QWidget *parent = nullptr);
    ~TfraExplan() override;

    QString SQL() const { return FSQL; }
    void SetSQL(const QString &value);

    void ShowData() { ShowPlan(); }
    // Runs the EXPLAIN of the kept text and fills the tree; a failure leaves
    // the tree as it was and reaches the caller.
    void ShowPlan();
    // Fills the tree from plan rows as the server returns them.
    void FillPlan(const QStringList &rows);

    void btnCopyClick();
    void btnExcelClick();
    // The copy text with a separator (no header row, rows end with CR LF);
    // stops early when Escape is pressed.
    QString CopyText(const QString &separator) const;
    // Writes the tree into a new workbook saved as fileName; returns the name written.
    QString WriteWorkbook(const QString &fileName) const;

    // The four header sections' widths (owners resize them).
    void SetSectionWidths(const QList<int> &widths);
    QHeaderView *hedPlan() const;

    TkxQuery *qryData = nullptr;
    TkxQuery *qryPlan = nullptr;
    QToolButton *btnExcel = nullptr;
    QToolButton *btnCopy = nullptr;
    TkxTreeView *lstPlan = nullptr;

private:
    std::unique_ptr<Ui::TfraExplan> ui;
    QPointer<TkxForm> FOwner;
    QString FSQL;
};

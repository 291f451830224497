// TfraExplan: the explain-plan frame of the SQL window and of the view
// window's explain page. It asks the server for the plan of one statement in
// the text format, turns the indented lines into a tree with the columns
// cost, rows and width, and copies the tree to the clipboard as text rows or
// writes it into a new workbook.
#pragma once

#include "frames/planlines.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QHeaderView;
class TkxForm;
class TkxConnection;
class TkxLoadState;
class TkxParams;
class TkxQuery;
namespace Ui {
class TfraExplan;
}

class TfraExplan : public QWidget
{
    Q_OBJECT

public:
    // The queries run on the owner's connection (rebound with it by the window).
    explicit TfraExplan(TkxForm *owner, QWidget *parent = nullptr);
    ~TfraExplan() override;

    QString SQL() const { return FSQL; }
    void SetSQL(const QString &value);
    // The text with the values of its parameters for the plan.
    void SetSQL(const QString &value, const TkxParams &params);
    // Drops what the queries still read and binds them to `connection`.
    void SetConnection(TkxConnection *connection);

    void ShowData() { ShowPlan(); }
    // Sends the EXPLAIN of the kept text without a local wait and fills the
    // tree once the server has answered; while it runs the page shows the
    // busy cursor and Escape there cancels it alone. A failure leaves the
    // tree as it was: `ended` gets it (null when the tree was filled, or
    // when the user cancelled); without `ended` it is shown. Nothing is
    // called once the page is gone; a later plan drops an earlier answer.
    void ShowPlan(std::function<void(std::exception_ptr)> ended = {});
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

private:
    std::unique_ptr<Ui::TfraExplan> ui;
    // The kept text with its parameters, and the plan's statement (object
    // names "qryData", "qryPlan").
    TkxQuery *qryData = nullptr;
    TkxQuery *qryPlan = nullptr;
    TkxLoadState *m_load;
    QPointer<TkxForm> FOwner;
    QString FSQL;
};

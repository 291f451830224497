// TfrmMatrix: the dependency matrix of the objects selected in a connection
// window: which objects depend on them, which they depend on, or which
// columns the selected relations share. The table is built on a thread of its
// own with its own connection; the window takes the finished table in one
// piece, and Escape or a new build stops a running one.
#pragma once

#include "analysis/matrixgrid.h"
#include "browser/kxforms.h"

#include <atomic>
#include <memory>

class TkxBackgroundRun;
struct TObjectItem;
class TMatrixHeadings;
class IKxConnectionWindow;
namespace Ui { class TfrmMatrix; }

class TfrmMatrix : public TkxForm
{
    Q_OBJECT

public:
    explicit TfrmMatrix(IKxConnectionWindow *owner);
    ~TfrmMatrix() override;

    void Reload() override;
    kxanalysis::TMatrixTab ActiveTab() const;
    bool Building() const;
    // Stops a running build; the grid keeps what it showed.
    void CancelBuild();
    const kxanalysis::TMatrixTable &Table() const { return m_table; }
    // The outputs of the shown table: a workbook over the template, the clipboard.
    void actExcelExecute();
    void actCopyExecute();

signals:
    // A build has ended (finished, stopped or failed).
    void Built();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The argument text of a routine, the table of a trigger or rule, else
    // empty: what a row's display name and the object's lookup take.
    static QString GetItemParam(const TObjectItem &item);
    // The selected list rows as the builder takes them; a routine keeps its list OID.
    static QList<kxanalysis::TMatrixItem> matrixItems(const QList<TObjectItem> &selected);
    void showTable(const kxanalysis::TMatrixTable &table);
    // The heading rows and columns become fixed, sized to their texts.
    void FinishGrid();
    void setBusy(bool busy);
    std::unique_ptr<Ui::TfrmMatrix> ui;
    TMatrixHeadings *m_columnHeadings = nullptr;
    TMatrixHeadings *m_rowHeadings = nullptr;
    kxanalysis::TMatrixTable m_table;
    TkxBackgroundRun *m_run = nullptr;
};

// TfrmComp: the objects of two places (a connection and a schema, or all its
// schemas) compared by their scripts. A run reads each place's list, pairs
// and compares the objects and lists one row per object. Its statements are
// sent without a local wait, so other windows stay free while it runs;
// Escape in the window stops it between objects. The rows open the
// objects on either side and go out to a workbook or the clipboard.
#pragma once

#include "analysis/objectcompare.h"
#include "browser/kxforms.h"
#include "core/kxconnectionwindow.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QComboBox;
class QTreeWidget;
class TkxComboBox;
class TkxConnection;
namespace Ui { class TfrmComp; }

class TfrmComp : public TkxForm
{
    Q_OBJECT

public:
    explicit TfrmComp(IKxConnectionWindow *owner);
    // Side 2's connection window (side 1's is the owner).
    IKxConnectionWindow *OwnerForm2() const;
    ~TfrmComp() override;

    // A run is going on (it ends from the event loop).
    bool Running() const { return m_running; }
    // The list is being sorted (from the event loop).
    bool Sorting() const { return m_sort != nullptr; }

    void btnExecClick();
    // One comparison run over the choices as they stand (btnExecClick
    // checks them first): it fills the result list from the answers,
    // without a local wait.
    void CompareObjects();
    // Opens the selected row's object: side 0 both, 1 or 2 one of them.
    void OpenSelected(int side);
    void actExcelExecute();
    void actCopyExecute();
    void DBChange() override;
    void cmbDBName1Change();
    void cmbDBName2Change();

    // Result-row columns.
    enum Column { colName, colSchema, colKind, colExtra1, colExtra2, colResult, colOID1, colOID2 };

private:
    // The connections of the main window's list, `form`'s selected.
    void fillSelector(QComboBox *selector, IKxConnectionWindow *form);
    void fillSchemas(TkxComboBox *box, IKxConnectionWindow *form);
    struct TRun;
    void refuse(const QString &message, QWidget *focus);
    TkxConnection *runConnection(int side) const;
    void checkSchema(int side);
    void readObjects(int side);
    void dropOldRows();
    void pairObjects();
    void nextBatch();
    void readScripts(int side, const QList<kxanalysis::TCompareObject> &objects,
                     std::function<void(QList<kxanalysis::TCompareScript> &)> done);
    void readEach(int side, const QList<kxanalysis::TCompareObject> &objects,
                  const std::shared_ptr<QList<kxanalysis::TCompareScript>> &scripts,
                  const std::function<void(QList<kxanalysis::TCompareScript> &)> &done);
    // The reason listed on an object whose script read failed; null for a
    // failure that ends the run.
    static QString failureText(const std::exception_ptr &error);
    void addRow(const kxanalysis::TCompareRow &row);
    // Puts the rows compared meanwhile into the list and shows the last:
    // `all`, or when kShowRowsMs have passed since they last went in.
    void showRows(bool all);
    void addUnpaired();
    // Runs `step` of the current run in a later turn of events.
    void nextTurn(std::function<void()> step);
    void stopRun();
    void runFailed(quint64 number, const std::exception_ptr &error);
    void endRun();
    // Sorts the list by a column a share per turn of events, then runs
    // `then`; a run's rows are sorted at its end.
    void sortRows(int column, Qt::SortOrder order, std::function<void()> then = {});
    void sortStep();
    QList<int> kindsAsked() const;
    void updateActions();

    std::unique_ptr<Ui::TfrmComp> ui;
    TkxConnectionWindowRef m_owner2;
    bool m_running = false;
    std::unique_ptr<TRun> m_run;
    quint64 m_runs = 0;
    struct TSort;
    std::unique_ptr<TSort> m_sort;
    quint64 m_sorts = 0;
};

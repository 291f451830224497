// TfrmComp: the objects of two places (a connection and a schema, or all its
// schemas) compared by their scripts. A run reads each place's list, pairs
// and compares the objects and lists one row per object; Escape stops it
// between objects and the window keeps painting meanwhile. The rows open the
// objects on either side and go out to a workbook or the clipboard.
#pragma once

#include "analysis/objectcompare.h"
#include "browser/kxforms.h"

#include <QPointer>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmObject;
class TkxComboBox;
namespace Ui { class TfrmComp; }

class TfrmComp : public TkxForm
{
    Q_OBJECT

public:
    explicit TfrmComp(TfrmObject *owner);
    ~TfrmComp() override;

    // Side 2's connection window (side 1's is the owner).
    TfrmObject *OwnerForm2() const;
    QTreeWidget *List() const;
    bool Running() const { return m_running; }

    void btnExecClick();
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
    void fillSelector(QComboBox *selector, TfrmObject *form);
    void fillSchemas(TkxComboBox *box, TfrmObject *form);
    void compareObjects();
    void sortRows(int column, Qt::SortOrder order);
    QList<int> kindsAsked() const;
    void updateActions();

    std::unique_ptr<Ui::TfrmComp> ui;
    QPointer<TfrmObject> m_owner2;
    bool m_running = false;
};

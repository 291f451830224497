// The test-data generator window for one table: its columns with their
// rules, the three generation modes and the parent table of the child mode.
// The model, the values and the catalog reads live in datagenmodel and
// datagenvalues; the window keeps the controls in step with them.
#pragma once

#include "browser/kxforms.h"
#include "datamove/datagenmodel.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmObject;
namespace Ui { class TfrmDataGenerate; }

class TfrmDataGenerate : public TkxForm
{
    Q_OBJECT

public:
    // Opens the generator for table schema.objectName of the owner's
    // connection as a window modal to the application; it frees itself when
    // closed. Catalog errors reach the caller and no window stays.
    static TfrmDataGenerate *ShowWindow(TfrmObject *owner, const QString &schema, const QString &objectName);
    ~TfrmDataGenerate() override;

    const datagen::TGenTable &Table() const { return m_table; }
    datagen::TGenMode Mode() const;
    bool IsSJIS() const { return m_isSJIS; }
    // The parent table's columns, the choices of the parent-value rule.
    QStringList ParentColumns() const { return m_parentColumns; }

    // The controls, by the names the layout gives them.
    QTreeWidget *lstColumn = nullptr;
    QRadioButton *rdoNormal = nullptr;
    QRadioButton *rdoMaster = nullptr;
    QRadioButton *rdoUpdate = nullptr;
    QLineEdit *txtCount = nullptr;
    QLineEdit *txtCountFrom = nullptr;
    QLineEdit *txtCountTo = nullptr;
    QComboBox *cmbMasterSchema = nullptr;
    QComboBox *cmbMasterTable = nullptr;
    QComboBox *cmbSetType = nullptr;
    QSpinBox *updNull = nullptr;

    // The mode handler: enabling, then the rules the mode allows.
    void ModeChanged();
    // Fills the rule editor from the selected row's column.
    void ShowColParams();
    // Stores the editor into the selected row's column and its row.
    void SetColParams();

    // Offers the table's saved settings and reads them when the user agrees.
    void LoadParams();

    // Refills the parent columns from the two parent combos.
    void MasterTableSelected();

protected:
    void LoadWindowSize() override;
    void SaveWindowSize() override;

private:
    TfrmDataGenerate(TfrmObject *owner, const QString &schema, const QString &objectName);
    void loadColumns();
    void refreshRows();
    void refreshRow(QTreeWidgetItem *item);
    void ruleChosen();
    void updateNullEnabling();
    TColParams *selectedColumn();
    void readEncoding();
    void absoluteCount(QLineEdit *edit);
    // The element of a row, reached through the row's item data.
    int elementOf(const QTreeWidgetItem *item) const;

    std::unique_ptr<Ui::TfrmDataGenerate> ui;
    TfrmObject *m_owner = nullptr;
    datagen::TGenTable m_table;
    QStringList m_parentColumns;
    bool m_isSJIS = false;
    bool FChanging = false;
};

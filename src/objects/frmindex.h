// TfrmIndex: the definition window of an index. It shows one index of a
// table, creates a new one or changes an existing one (ALTER INDEX ... SET
// TABLESPACE, or DROP INDEX and CREATE INDEX in one transaction). Script
// output builds an index's DDL without the window (IndexScripts).
// What the window does not show of a stored index (INCLUDE columns, operator
// classes, collations, key order, storage parameters, the predicate, an
// access method without a button) is kept in every CREATE it writes.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "objects/indexstatements.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TfraStorage;
class IKxConnectionWindow;
class TkxRadioButton;
namespace Ui {
class TfrmIndex;
}

class TfrmIndex : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // Opens the window of an index (a new one when objectName is empty, on
    // tableName when one is given). Ends with a silent abort when a window of
    // the index is open already (it comes to the front). The index is read
    // without a local wait; a window whose index is not found says so and
    // closes.
    TfrmIndex(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode,
              const QString &TableName = QString());
    ~TfrmIndex() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;

    // The kind of the kind box: 0 table index, 1 function index.
    int GetIndexKind() const;
    // The page-change load: reads the index from the catalog.
    void ShowDefine();
    // Refills the table-column list (and empties the key list).
    void ShowTableColumns();
    // Whether the change needs DROP and CREATE (else only ALTER).
    bool IsCreateMode() const override;
    void GetSourceCreate(QStringList &S);
    void GetSourceAlter(QStringList &S);
    void GetSourceDrop(QStringList &S);

    // Commands.
    void actDeleteExecute();
    void actPrintExecute();
    void actSaveExecute();
    // Enables the commands from the window's state.
    void UpdateActions() override;

    // Control rules (also run by code).
    void cmbIndexTypeSelect();
    void chkUniqueClick();
    void rdoMethodClick(TkxRadioButton *sender);
    void cmbSchemaExit();
    void cmbTableNameExit();
    void btnInsClick();
    void btnDelClick();
    // The page change: asks before leaving a modified page (false keeps it).
    bool pagObjectChanging();
    void pagObjectChange() override;

    // The table name given at creation, and the baselines of the key list
    // and the expression box.
    QString FTableName;
    QString FlstIdxColSave;
    QString FtxtFuncSave;

    // What was loaded of the stored index and is kept in CREATE.
    QString StoredMethod() const { return FStoredMethod; }
    QString KeptExtras() const { return FExtras; }
    QString KeptPredicate() const { return FPredicate; }

protected:
    QString identityText() const override;

private:
    void setupForm();
    void wireControls();
    void setMethod(const QString &method);
    QString checkedMethod() const;
    QString itemsText() const;
    // True while the table is the one the index was loaded on: only then do
    // the kept pieces of the stored definition apply.
    bool onLoadedTable() const;
    QStringList keyItems() const;
    void saveBaselines();
    // Print and Save: the CREATE statement of the stored index, given to output.
    void outputScript(const std::function<void(const QString &, std::function<QStringList()>)> &output);

    // What the load asks for and what it read: the stored index and the
    // columns of its table, or, for a new index on the definition page, the
    // columns of the table it was opened on. Widget-free (CatalogRead).
    struct TIndexAsk
    {
        bool Existing = false;
        QString Schema;
        QString Name;
        QString Owner;
        QString Table;
        bool ColumnsFirst = false;
    };
    struct TIndexRead
    {
        std::optional<TkxStoredIndex> Index;
        QStringList Columns;
    };
    static TIndexRead readIndex(TkxConnection *connection, int serverVersion, const TIndexAsk &ask);
    // Fills the controls from a read (and the source page).
    void showDefinition(const TIndexRead &read);
    void showTableColumns(const QStringList &columns);

    std::unique_ptr<Ui::TfrmIndex> ui;
    TfraStorage *fraStorage = nullptr; // the storage page's frame
    int m_page = -1;
    QString m_lastColumnSchema;
    QString m_lastColumnTable;
    // Kept from the stored index.
    QString FStoredMethod;
    QString FExtras;
    QString FPredicate;
    bool FPartitioned = false;
    QString FLoadedOwner;
    QString FLoadedTable;
    // Each loaded key column with what its item adds after the name.
    QList<QPair<QString, QString>> FKeyDecorations;
    // Checked method at load (radio baselines are per button).
    QString FMethodSave;
};

// Registers the index window and its script builder.
void RegisterIndexWindow();

// TfraStorage: the storage page of the table, index, constraint and
// materialized-view windows. It shows how the window's object is stored (the
// storage kind, logging, tablespace, ON COMMIT of a new temporary table, the
// autovacuum parameters of the table and of its TOAST table, the parent
// tables), keeps the loaded values as baselines and writes the storage part
// of the window's CREATE and ALTER statements. It runs catalog queries only,
// never a statement that changes the database.
#pragma once

#include "frames/storageread.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class TkxLoadState;
class QLabel;
class TkxForm;
class TkxNumEdit;
namespace Ui {
class TfraStorage;
}

// The storage kind of a table; the display names are the items of the
// storage-type list.
enum TStorageType { ptNormal, ptPartition, ptTemp };
QString StorageTypeName(TStorageType type);

// The ten autovacuum parameters in the order of the controls, the catalog
// entries and the statement lines (0 is the enabled flag).
inline constexpr int VacuumSettingCount = 10;
QString VacuumParameterName(int index);

// One reloptions entry split at its first "=" (an entry without "=" is a
// name with an empty value).
struct TkxRelOption
{
    QString Name;
    QString Value;
};
TkxRelOption SplitRelOption(const QString &entry);
// A boolean storage parameter as the server reads it: true, false or, for a
// text the server would refuse, neither.
enum class TkxRelBool { False, True, Invalid };
TkxRelBool ParseRelBool(const QString &value);

class TfraStorage : public QWidget
{
    Q_OBJECT

public:
    // owner: the definition window the page belongs to (its object type, new
    // state, source mode and connection are read from it); parent: the page.
    explicit TfraStorage(TkxForm *owner, QWidget *parent = nullptr);
    ~TfraStorage() override;

    // Binds the frame to the owner's object and sets up the storage-type list
    // (a table on every call; the other kinds only rename after the first).
    void Init(const QString &schema, const QString &objectName);
    // Shows persistence, autovacuum settings and parents of a table or
    // materialized view as the owner's load read them (ReadStorageDefinition
    // for the frame's object after Init) and selects the storage kind.
    void ShowDefine(const TStorageDefinition &read);
    // Records every control's current value as its baseline.
    void Save();
    // Validation hook of the owner's Compile; nothing to check.
    void Check() {}
    // Hook of the index window; nothing to do.
    void ShowLocalPartInit() {}

    // The storage clauses after the body of a CREATE statement.
    void GetSourceCreate(QStringList &source);
    // At most one ALTER TABLE action: SET LOGGED or SET UNLOGGED.
    void GetSourceAlterN(QStringList &source);
    // The INHERIT and NO INHERIT statements of the parent grid's changes
    // against the parents last loaded.
    void GetSourceAlterP(QStringList &source);
    // The statements that set and reset autovacuum parameters.
    void GetSourceAlterV(QStringList &source);
    // A storage change that only a re-creation of the object can make.
    bool IsCreate() const;
    // An autovacuum setting of the displayed target changed (ptNormal only).
    bool IsChanged(TStorageType mode) const;

    // The kind of the storage-type list's current text.
    TStorageType GetStorageType() const;
    // The vacuum target: 0 the table, 1 the TOAST table.
    int VacuumTarget() const;
    // Whether the TOAST target is offered (the owner removes it for a table
    // without a TOAST table); removing it shows the table target.
    void SetToastTarget(bool present);
    bool HasToastTarget() const;

    // The catalog queries (parameters :SCHEMA and :TBLNAME, bound in that order).
    static QString PartitionSQL();
    static QString VacuumSQL(int serverVersion);
    static QString StorageSQL();
    // The parent-table pick list (no parameters).
    static QString ParentPickSQL();
    // A parent-grid cell as it is written into a statement: a well-formed
    // (qualified) quoted name unchanged, every other part quoted as a name,
    // so that a cell never reaches past the name.
    static QString ParentCellSql(const QString &cell);

    // Event handlers (also run by code).
    void cmbStorageTypeChange();
    void chkAutoVacuumClick();
    void rdoVacuumTargetClick();
    void btnPartInsClick();
    void btnPartDelClick();
    // The pick lists are read without a local wait: the tablespace list is
    // refilled once the server has answered; the parent list offers the
    // tables last read.
    void cmbTBSDropDown();
    QStringList grdPartitionGetPickListitems(int col, int row);

    // The name the catalog queries use (the object's name).
    QString TableName;
    // Init has run its full path.
    bool IsInit = false;

    // The tablespace the owner's statements name, as shown and as typed.
    QString Tablespace() const;
    void SetTablespace(const QString &name);
    bool TablespaceChanged() const;
    // The tablespace box is part of the page (hidden for some owners).
    bool TablespaceShown() const;
    // The storage-type list's current text, as the definition report prints it.
    QString StorageTypeText() const;
    // The LOGGED box's state.
    bool Logged() const;
    // Shows or hides the ON COMMIT group (a table shows it for a temporary table only).
    void SetOnCommitShown(bool shown);

    QString Schema() const { return FSchema; }
    QString ObjectName() const { return FObjectName; }
    int ObjType() const { return FObjType; }

private:
    // Puts the autovacuum settings read of one target (0 the table, 1 its
    // TOAST table; values by setting, null for a setting not set) into its
    // controls, without the enable rules and without a change mark.
    void GetVacuumData(int target, const QStringList &values);
    void markModified();
    bool storageOutput() const;
    bool isTable() const;
    bool tempSchema() const;
    QString objectText() const;
    // One set line per setting: table rows then TOAST rows; wraps the block.
    static void finishBlock(QStringList &block);
    void addTarget(QStringList &lines, int target, bool reset, bool create) const;

    std::unique_ptr<Ui::TfraStorage> ui;
    // The number edits of rows 1 to 9 (entry 0 is empty: the enabled flag is
    // a check box) for the table and the TOAST table, and the row labels.
    std::array<TkxNumEdit *, VacuumSettingCount> TableEdits{};
    std::array<TkxNumEdit *, VacuumSettingCount> ToastEdits{};
    std::array<QLabel *, VacuumSettingCount> VacuumLabels{};

    QPointer<TkxForm> FOwner;
    int FObjType = -1;
    QString FSchema;
    QString FObjectName;
    // The enabled flags loaded as false (table, TOAST): kept in a CREATE
    // while the box is left alone.
    std::array<bool, 2> FLoadedDisabled{false, false};
    QList<TStorageParent> FLoadedParents;
    QStringList m_parentPicks;
    bool m_parentPicksRead = false;
    bool m_parentPicksReading = false;
    TkxLoadState *m_tablespaceLoad = nullptr; // the tablespace list's read
};

// TfrmConst: the definition window of one table constraint (primary key,
// unique key, foreign key, check or exclusion). An existing constraint is
// changed by dropping it and adding it again in one transaction; what the
// window does not show of it is kept in the ADD (constraintstatements.h).
// Script output builds a constraint's DDL without the window
// (ConstraintScripts).
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "relations/constraintstatements.h"
#include "relations/windowcommand.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QGroupBox;
class TfraStorage;
class IKxConnectionWindow;
class TkxConnection;
class TkxRadioButton;
namespace Ui {
class TfrmConst;
}

class TfrmConst : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // Opens the window of a constraint of TableName (a new one when
    // ObjectName is empty) and starts its read. Ends with a silent abort when
    // a window of the constraint is open already (it comes to the front); a
    // constraint that cannot be read is told once the read is answered, and
    // its window closes.
    TfrmConst(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, const QString &TableName);
    ~TfrmConst() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;

    // Loading and statements: the window reads without a local wait
    // (ShowDefine, DefineLoading() meanwhile; Escape there stops it).
    void ShowDefine();
    // The table's columns and the key's columns; like the other lists below
    // (the foreign-key grid, the access methods, the exclusion grid's
    // operator classes and operators) read without a local wait, each under
    // its list's own load (busy cursor, Escape there stopping that read).
    void ShowTableColumns();
    void ShowIndexColumns();
    void GetSourceAdd(QStringList &S);
    void GetSourceDrop(QStringList &S);
    // The record ADD CONSTRAINT is built from.
    TkxConstraintStatement Statement();

    // Commands and control rules (also run by code).
    // Sends the drop without a local wait (CommandRunning() meanwhile).
    void actDeleteExecute();
    bool CommandRunning() const { return m_command.Running(); }
    void cmbConstTypeChange();
    void cmbTableNameExit();
    void btnAddAllClick();
    void btnAddClick();
    void btnRemoveClick();
    void btnRemoveAllClick();
    void RefreshForeignColumns();
    // selectFirst: the first method is chosen once the list is in (a new
    // exclusion constraint).
    void FillAccessMethods(bool selectFirst = false);
    void cmbAccessMethodChange();
    void btnGridAddClick();
    void btnGridDeleteClick();
    // The page change: asks before leaving a modified page (false keeps it).
    bool pagObjectChanging();
    void UpdateActions() override;
    // Whether a cell of the exclusion or foreign-key grid may be edited.
    bool IsExcludeCellEditable(int col, int row) const;
    bool IsForeignCellEditable(int col, int row) const;
    // The pick list of an exclusion-grid cell, from the lists last read.
    QStringList ExcludePickList(int col, int row);
    int ConstraintType() const;
    int UpdateAction() const;
    int DeleteAction() const;
    void SetUpdateAction(int index);
    void SetDeleteAction(int index);
    const TkxConstraintKept &Kept() const { return FKept; }

    // The table name given at creation.
    QString FTableName;

protected:
    QString identityText() const override;

private:
    void setupForm();
    void wireControls();
    void setupGrids();
    void loadFailed();
    struct TDefineRead;
    static TDefineRead readDefine(TkxConnection *connection, int serverVersion, const QString &schema,
                                  const QString &table, const QString &name, bool isNew);
    void showDefine(const TDefineRead &read);
    QList<TkxRadioButton *> actionButtons(QGroupBox *group) const;
    // The index of the group's checked action, raNoAction when none is.
    int checkedAction(QGroupBox *group) const;
    void pagObjectChange() override;
    QStringList tableColumns() const;
    // Reads the first column of `sql` for `list` (see ShowTableColumns).
    void readList(QWidget *list, const QString &sql, const QStringList &names, const QStringList &values,
                  std::function<void(const QStringList &)> show);
    void showForeignColumns(const QString &key, const QStringList &columns);
    void readOperatorClasses();
    void readExcludeLists();

    std::unique_ptr<Ui::TfrmConst> ui;
    TfraStorage *fraStorage = nullptr; // the storage page's frame
    int m_page = -1;
    QString m_lastColumnTable;
    QString m_lastForeignIndex; // schema and index the foreign-key grid was filled from
    QString FConstraintOid;
    TkxConstraintKept FKept;
    TkxWindowCommand m_command{this};
    QString m_operatorClassMethod; // the access method m_operatorClasses belong to
    QStringList m_operatorClasses;
    QStringList m_operators;
    const TDefineRead *m_shownRead = nullptr; // the read being shown: its columns stand in for reads
};

// Registers the constraint window and its script builder.
void RegisterConstraintWindow();

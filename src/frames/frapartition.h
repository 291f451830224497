// TfraPartition: the inheritance page of the table window. For the window's
// table it shows every table connected to it through inheritance or
// partitioning (each with its OID, primary key, numbers of constraints,
// indexes and triggers, and tablespace), and for the table selected there its
// constraints, indexes and triggers with their functions. Its commands open,
// create and drop those objects, and create a table that inherits from the
// selected one; drops and creates run at once on the connection.
#pragma once

#include "frames/partitionfamily.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class TkxForm;
class TkxSession;
class TkxTreeNode;
class TkxTreeView;
namespace Ui {
class TfraPartition;
}

class TfraPartition : public QWidget
{
    Q_OBJECT

public:
    explicit TfraPartition(TkxForm *owner, QWidget *parent = nullptr);
    ~TfraPartition() override;

    // Loads both trees for the table schema.table (the window's own table);
    // a table that does not exist leaves the trees empty and ends with a
    // silent abort.
    void prcShowData(const QString &schema, const QString &table);
    void prcInitFrom(const QString &schema, const QString &objectName);
    void prcShowTables(const QString &schema, const QString &table);
    // Fills the object tree for one table of the family.
    void prcShowConst(const TkxPartitionNode &table);

    // What a node stands for (an empty record for none).
    static TkxPartitionNode NodeData(const TkxTreeNode *node);
    TkxPartitionNode prcSelectedObject(const TkxTreeNode *node) const;
    void prcOpenObject(const TkxPartitionNode &object);
    void prcNewObject(const TkxPartitionNode &object);
    // Asks, then drops the object; false when the user said No.
    bool prcDeleteObject(const TkxPartitionNode &object);
    // The identity argument types of a routine.
    QString fncGetFncArgument(quint32 oid);

    void actOpenTableExecute();
    void actNewTableExecute();
    void actDeleteTableExecute();
    void actOpenConstExecute();
    void actNewConstExecute();
    void actDeleteConstExecute();
    void UpdateActions();

    QString CurrentSchema() const { return L_sCurrentSchema; }
    QString CurrentTable() const { return L_sCurrentTable; }
    // The table whose objects the lower tree shows.
    const TkxPartitionNode &SelectedTable() const { return FSelTable; }

    // Every catalog statement the frame sends passes here first when set (the
    // benchmark and the tests count them).
    static std::function<void(const QString &sql)> OnStatement;

    // Controls.
    TkxTreeView *lstTables = nullptr;
    TkxTreeView *lstConst = nullptr;
    QLabel *lblSelTable = nullptr;
    QSplitter *splTables = nullptr;
    QMenu *popTables = nullptr;
    QMenu *popConst = nullptr;
    QAction *actOpenTable = nullptr;
    QAction *actNewTable = nullptr;
    QAction *actDeleteTable = nullptr;
    QAction *actOpenConst = nullptr;
    QAction *actNewConst = nullptr;
    QAction *actDeleteConst = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TkxSession &session() const;
    void lstTablesChange();
    void lstConstChange();
    void reload();
    void FrameResize();
    bool isOwnTable(const TkxPartitionNode &node) const;

    std::unique_ptr<Ui::TfraPartition> ui;
    QPointer<TkxForm> FOwner;
    QString L_sCurrentSchema;
    QString L_sCurrentTable;
    TkxPartitionNode FSelTable;
    quint32 FOwnOid = 0;
    bool m_loading = false;
};

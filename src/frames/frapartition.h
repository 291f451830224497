// TfraPartition: the inheritance page of the table window. For the window's
// table it shows every table connected to it through inheritance or
// partitioning (each with its OID, primary key, numbers of constraints,
// indexes and triggers, and tablespace), and for the table selected there its
// constraints, indexes and triggers with their functions. Its commands open,
// create and drop those objects, and create a table that inherits from the
// selected one; drops and creates run at once on the connection. Every read
// and command is sent without a local wait: while one runs the page shows
// the busy cursor, Escape there cancels it alone, and a load started later
// drops the answer of the one before.
#pragma once

#include "frames/partitionfamily.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QMenu;
class TkxForm;
class TkxLoadState;
class TkxQuery;
struct TkxAsyncResult;
class TkxSession;
class TkxTreeNode;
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
    // a table that does not exist leaves the trees empty.
    void prcShowData(const QString &schema, const QString &table);
    void prcInitFrom(const QString &schema, const QString &objectName);
    // Builds the table tree alone, without a local wait.
    void prcShowTables(const QString &schema, const QString &table);
    // Fills the object tree for one table of the family.
    void prcShowConst(const TkxPartitionNode &table);

    // The parameter text of an index: its keys in key order, columns through
    // QuoteRawName and expressions as the server writes them, joined by ",".
    // names[i] is empty for an expression key.
    static QString prcGetIndexCols(const QStringList &names, const QStringList &expressions);

    // What a node stands for (an empty record for none).
    static TkxPartitionNode NodeData(const TkxTreeNode *node);
    TkxPartitionNode prcSelectedObject(const TkxTreeNode *node) const;
    void prcOpenObject(const TkxPartitionNode &object);
    void prcNewObject(const TkxPartitionNode &object);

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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TkxSession &session() const;
    void lstTablesChange();
    void lstConstChange();
    void reload();
    // Asks, drops the object (a routine by its identity arguments) and
    // reloads; a No reloads only.
    void prcDeleteObject(const TkxPartitionNode &object);
    // Reads the identity argument types of the routine `oid` as a part of
    // the load `load`; `then` gets them ("" for none) once the server has
    // answered (not when the read fails or the load is stopped).
    void fncGetFncArgument(quint64 load, quint32 oid, std::function<void(const QString &)> then);
    // Runs a command of the page, then reloads it.
    void runCommand(quint64 load, const QString &sql);
    void send(quint64 load, const QString &sql, const QList<QPair<QString, QString>> &values,
              std::function<void(const TkxAsyncResult &)> then);
    void failed(quint64 load, std::exception_ptr error);
    void showTables(quint64 load, const QString &schema, const QString &table, std::function<void()> then);
    void fillTables(const QList<TPartitionTreeNode> &shape, const TkxAsyncResult &details);
    void showConst(quint64 load, const TkxPartitionNode &table);
    // No results: the categories only.
    void fillConst(const TkxPartitionNode &table, const QList<TkxAsyncResult> &results);
    void FrameResize();
    bool isOwnTable(const TkxPartitionNode &node) const;

    std::unique_ptr<Ui::TfraPartition> ui;
    // The trees' context menus.
    QMenu *popTables = nullptr;
    QMenu *popConst = nullptr;
    QPointer<TkxForm> FOwner;
    QString L_sCurrentSchema;
    QString L_sCurrentTable;
    TkxPartitionNode FSelTable;
    quint32 FOwnOid = 0;
    TkxLoadState *m_load = nullptr;
    TkxQuery *m_command = nullptr; // the drops and creates
};

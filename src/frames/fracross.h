// TfraCross: the cross-reference page of the definition windows. For the
// window's object it shows two trees built from the server's dependency
// catalog: the objects it refers to and the objects that refer to it, each
// followed to the configured depth and filtered by object kind; any node can
// be opened in its own definition window. It runs catalog queries only.
#pragma once

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class TkxForm;
class TkxLoadState;
class TkxSession;
class TkxTreeNode;
class TkxTreeView;
namespace Ui {
class TfraCross;
}

// What a tree node stands for; kept with the node, so that names holding "."
// or "(" never have to be split back out of the node's text.
struct TkxCrossNode
{
    int Kind = -1;
    QString Schema;
    QString Name;
    QString Parent;    // the table of a trigger or rule, the package of a member
    QString Arguments; // the argument type list of a routine
    qint64 Oid = -1;
    qint64 RuleOid = -1; // a view's _RETURN rule, which carries its references
};
Q_DECLARE_METATYPE(TkxCrossNode)

// The node text of an object: schema.name(arguments) for routines,
// schema.package.name(arguments) for package members, schema.table.name for
// triggers and rules, schema.name otherwise (names as the catalog gives them).
QString CrossNodeText(int kind, const QString &schema, const QString &name, const QString &parent,
                      const QString &arguments);
// An argument type list: each type name through QuoteIdentifier, joined by ",".
QString CrossArgumentList(const QStringList &typeNames);

class TfraCross : public QWidget
{
    Q_OBJECT

public:
    // One row of pg_depend and what it resolves to.
    struct TRefObj
    {
        QString sCatalog;
        qint64 nOid = 0;
        QString sType;
        QString sName;
        QString sSchema;
        QString sParent;
        QString sFncArg;
        qint64 nRuleOid = -1;
    };
    using TAryRefObj = QVector<TRefObj>;

    explicit TfraCross(TkxForm *owner, QWidget *parent = nullptr);
    ~TfraCross() override;

    // Fills both trees for the owner's object (its object type). objTable is
    // the table of a trigger or rule; objParams the argument type list of a
    // routine, in the form CrossArgumentList writes. ShowData waits for the
    // server (for a report that reads the trees at once); Load returns at
    // once and reads the trees as the server answers, without holding any
    // input: the frame shows the busy cursor, Escape there (or CancelLoad)
    // stops the load, a later load supersedes it, and Loaded tells its end.
    // The trees shown stay until a load has read the new ones whole, so a
    // load stopped or failed leaves them as they were.
    void ShowData(const QString &schema, const QString &objName, const QString &objTable = QString(),
                  const QString &objParams = QString());
    void Load(const QString &schema, const QString &objName, const QString &objTable = QString(),
              const QString &objParams = QString());
    bool Loading() const;
    // Stops the running load (its window's Escape); false when none runs.
    bool CancelLoad();
    // Loads the trees again for the same object.
    void btnReloadClick();

    // The lookups.
    qint64 FindFunctionOid(const QString &schema, const QString &name, const QString &args);
    QString GetFuncArgTypes(qint64 oid);

    // The statement texts (parameters bound by name).
    static QString RefQuerySQL();
    static QString DepQuerySQL();
    static QString ResolveSQL(const QStringList &catalogs, int serverVersion, bool advancedServer);
    static QString FunctionOidSQL();
    static QString ObjectOidSQL(int kind, int serverVersion);

    // The node a tree item stands for.
    static TkxCrossNode NodeData(const TkxTreeNode *node);
    // Opens the selected node of a tree in its window (nothing for a root).
    void OpenNode(TkxTreeView *tree);

    // Mechanical handlers.
    void popOpenClick();
    void popExpandClick();
    void popCollapseClick();
    void popExpandAllClick();
    void popCollapseAllClick();

    // Every statement the frame sends passes here first when set (the
    // benchmark counts and replays them).
    static std::function<void(const QString &sql, const QStringList &names, const QStringList &values)> OnStatement;

    // Controls.
    QToolButton *btnTree1Table = nullptr;
    QToolButton *btnTree1Index = nullptr;
    QToolButton *btnTree1View = nullptr;
    QToolButton *btnTree1Func = nullptr;
    QToolButton *btnTree1Type = nullptr;
    QToolButton *btnTree1Trigger = nullptr;
    QToolButton *btnTree1Seq = nullptr;
    QToolButton *btnTree1MView = nullptr;
    QToolButton *btnTree1Rule = nullptr;
    QToolButton *btnTree1Agrg = nullptr;
    QToolButton *btnTree1Proc = nullptr;
    QToolButton *btnTree1Pack = nullptr;
    QToolButton *btnTree1PackB = nullptr;
    QPushButton *btnReload = nullptr;
    QLabel *pnlTree1Top = nullptr;
    QLabel *pnlTree2Top = nullptr;
    TkxTreeView *lstTree1 = nullptr;
    TkxTreeView *lstTree2 = nullptr;
    QSplitter *splTree = nullptr;
    QMenu *popTree = nullptr;

    int ObjType() const { return FObjType; }

signals:
    // A load has ended (also after an error or Escape).
    void Loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoad(const QString &schema, const QString &objName, const QString &objTable, const QString &objParams,
                   bool wait);
    // One catalog statement of the load; `then` gets its rows. A waited
    // load runs it at once, else it is answered from the event loop.
    void send(const QString &sql, const QStringList &names, const QStringList &values,
              std::function<void(const QList<QVariantList> &rows)> then);
    // Runs a step of the load; the load ends when no step is left.
    void step(const std::function<void()> &body);
    void finishLoad();
    void findObjectOid(const TkxCrossNode &object, std::function<void(qint64)> then);
    void ShowRefTree(TkxTreeNode *node, const TkxCrossNode &data);
    void ShowDepTree(TkxTreeNode *node, const TkxCrossNode &data);
    static TAryRefObj dependencyRows(const QList<QVariantList> &rows);
    void addChildren(TkxTreeNode *node, const TkxCrossNode &data, const TAryRefObj &found, bool references);
    void resolveRefObjs(const TAryRefObj &found, std::function<void(TAryRefObj)> then);
    static void applyResolution(TAryRefObj &rows, const QList<QVariantList> &resolved);
    bool kindShown(const QString &type) const;
    // A node under `parent`, or a new tree's root (kept apart until the load ends).
    TkxTreeNode *addNode(TkxTreeNode *parent, const TkxCrossNode &data);
    TkxTreeView *activeTree() const;
    // The session of the owner's connection window; raises when bound to none.
    TkxSession &session() const;
    void FrameResize();

    std::unique_ptr<Ui::TfraCross> ui;
    QPointer<TkxForm> FOwner;
    int FObjType = -1;
    QString FSchema;
    QString FObjName;
    QString FObjTable;
    QString FObjParams;
    TkxLoadState *m_load;
    quint64 m_loadId = 0;
    int m_pending = 0;   // steps of the load not yet answered
    // The roots of the trees the running load reads, shown once it has ended.
    std::unique_ptr<TkxTreeNode> m_refRoot;
    std::unique_ptr<TkxTreeNode> m_depRoot;
    bool m_wait = false; // the load waits for each statement
};

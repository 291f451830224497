// TfraCross: the cross-reference page of the definition windows. For the
// window's object it shows two trees built from the server's dependency
// catalog: the objects it refers to and the objects that refer to it, each
// followed to the configured depth and filtered by object kind; any node can
// be opened in its own definition window. It runs catalog queries only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <QWidget>

#include "frames/crossreference.h"

#include <functional>
#include <memory>

class QMenu;
class TkxForm;
class TkxLoadState;
class TkxSession;
class TkxTreeNode;
class TkxTreeView;
namespace Ui {
class TfraCross;
}

class TfraCross : public QWidget
{
    Q_OBJECT

public:
    explicit TfraCross(TkxForm *owner, QWidget *parent = nullptr);
    ~TfraCross() override;

    // Fills both trees for the owner's object (its object type). objTable is
    // the table of a trigger or rule; objParams the argument type list of a
    // routine, in the form CrossArgumentList writes. Reads through
    // kxcross::ReadCrossTreesAsync with the kinds whose buttons are down and
    // the option CrossLevel: returns at once and reads the trees as the
    // server answers, without holding any input:
    // the frame shows the busy cursor, Escape there (or CancelLoad) stops the
    // load, a later load supersedes it, and Loaded tells its end. The trees
    // shown stay until a load has read the new ones whole, so a load stopped
    // or failed leaves them as they were; `shown` runs once a load has shown
    // its trees (never after a stop, a failure or a later load).
    void Load(const QString &schema, const QString &objName, const QString &objTable = QString(),
              const QString &objParams = QString(), std::function<void()> shown = {});
    // Stops the running load (its window's Escape); false when none runs.
    bool CancelLoad();
    // Loads the trees again for the same object.
    void btnReloadClick();

    // The statement texts (parameters bound by name).
    static QString RefQuerySQL() { return kxcross::RefQuerySQL(); }
    static QString DepQuerySQL() { return kxcross::DepQuerySQL(); }
    static QString ResolveSQL(const QStringList &catalogs, int serverVersion, bool advancedServer)
    {
        return kxcross::ResolveSQL(catalogs, serverVersion, advancedServer);
    }
    static QString FunctionOidSQL() { return kxcross::FunctionOidSQL(); }
    static QString ObjectOidSQL(int kind, int serverVersion) { return kxcross::ObjectOidSQL(kind, serverVersion); }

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

    // The trees shown: what the object refers to, and what refers to it.
    const TkxTreeView *ReferencesTree() const;
    const TkxTreeView *ReferencedByTree() const;

    int ObjType() const { return FObjType; }

signals:
    // A load has ended (also after an error or Escape).
    void Loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoad(const QString &schema, const QString &objName, const QString &objTable, const QString &objParams,
                   std::function<void()> shown = {});
    // Shows the trees read in place of those shown.
    void showTrees(const kxcross::TCrossTrees &trees);
    TkxTreeNode *addTree(TkxTreeNode *parent, const kxcross::TCrossTree &tree);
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
    QMenu *popTree = nullptr; // the trees' context menu
};

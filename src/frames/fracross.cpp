/*
 * Shows the dependencies of one object as two trees, the objects it references and the objects
 * that reference it. Load and the reload button both go through startLoad, which remembers the
 * object, builds the request from the kind buttons and options, and starts an asynchronous read.
 * The answer is accepted only while its load number is still current in m_load; showTrees then
 * rebuilds both views. Tree items carry their TkxCrossNode, from which OpenNode opens the object
 * in the connection window. The menu commands act on the tree that has the focus.
 */
#include "frames/fracross.h"
#include "ui_fracross.h"

#include "browser/kxforms.h"
#include "controls/kximagelist.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/uihelpers.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"

#include <QApplication>
#include <QMenu>
#include <QResizeEvent>

#include <exception>

// Static, so one callback serves the frames of this class; startLoad copies it into the request.
std::function<void(const QString &, const QStringList &, const QStringList &)> TfraCross::OnStatement;

TfraCross::TfraCross(TkxForm *owner, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TfraCross>()), FOwner(owner),
      m_load(new TkxLoadState(this))
{
    ui->setupUi(this);
    connect(m_load, &TkxLoadState::Finished, this, &TfraCross::Loaded);

    // The object kind doubles as the index of its icon, for these buttons as for the tree nodes.
    const std::pair<QToolButton *, int> buttons[] = {
        {ui->btnTree1Table, otTable},   {ui->btnTree1Index, otIndex},   {ui->btnTree1View, otView},
        {ui->btnTree1Func, otFunction}, {ui->btnTree1Type, otType},     {ui->btnTree1Trigger, otTrigger},
        {ui->btnTree1Seq, otSequence},  {ui->btnTree1MView, otMaterializedView}, {ui->btnTree1Rule, otRule},
        {ui->btnTree1Agrg, otAggregate}, {ui->btnTree1Proc, otProcedure}, {ui->btnTree1Pack, otPackage},
        {ui->btnTree1PackB, otPackageBody}};
    for (const auto &[button, kind] : buttons) {
        button->setIcon(TkxImageList::Main()->Icon(kind));
        // startLoad reads the kind back from this property, so a button added to the table above
        // must also join the list there to have an effect.
        button->setProperty("kxKind", kind);
    }
    for (TkxTreeView *tree : {ui->lstTree1, ui->lstTree2}) {
        tree->setImages(TkxImageList::Main());
        tree->setHeaderHidden(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, tree] { RunShowingErrors([&] { OpenNode(tree); }); });
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint &pos) {
            if (QTreeWidgetItem *item = tree->itemAt(pos))
                tree->setCurrentItem(item); // a right click selects
            // The menu commands find their tree through the keyboard focus (activeTree). Without
            // this a right click in one tree could act on the selection of the other.
            tree->setFocus();
            popTree->popup(tree->viewport()->mapToGlobal(pos));
        });
    }
    popTree = new QMenu(this);
    QAction *popOpen = popTree->addAction(TkxImageList::Main()->Icon(kximg::Open), QStringLiteral("オブジェクト情報を表示"));
    popTree->addSeparator();
    QAction *popExpand = popTree->addAction(QStringLiteral("開く"));
    QAction *popCollapse = popTree->addAction(QStringLiteral("閉じる"));
    QAction *popExpandAll = popTree->addAction(QStringLiteral("全て開く"));
    QAction *popCollapseAll = popTree->addAction(QStringLiteral("全て閉じる"));
    // Opening and reloading can throw and are wrapped to show the error; the commands that only
    // expand or collapse are connected directly.
    connect(popOpen, &QAction::triggered, this, [this] { RunShowingErrors([this] { popOpenClick(); }); });
    connect(popExpand, &QAction::triggered, this, [this] { popExpandClick(); });
    connect(popCollapse, &QAction::triggered, this, [this] { popCollapseClick(); });
    connect(popExpandAll, &QAction::triggered, this, [this] { popExpandAllClick(); });
    connect(popCollapseAll, &QAction::triggered, this, [this] { popCollapseAllClick(); });
    connect(ui->btnReload, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { btnReloadClick(); }); });
    FrameResize();
}

TfraCross::~TfraCross() = default;

// A null node gives a default TkxCrossNode, so callers need no test of their own.
TkxCrossNode TfraCross::NodeData(const TkxTreeNode *node)
{
    return node ? node->Data().value<TkxCrossNode>() : TkxCrossNode();
}

void TfraCross::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

// Splits the width evenly between the trees. It runs at each resize of the frame, so a position
// the user dragged the splitter to lasts until the next one.
void TfraCross::FrameResize()
{
    const int room = ui->splTree->width() - ui->splTree->handleWidth();
    // Before the first layout the splitter may be no wider than its handle, which leaves nothing
    // to share out.
    if (room <= 0)
        return;
    const int half = room / 2;
    // The second tree takes the odd pixel: a room of 801 gives 400 and 401.
    ui->splTree->setSizes({half, room - half});
}

// Builds the item for a tree's root and, by recursion, those below it. With a null parent the new
// item belongs to no view yet, and the caller must add it to one, as showTrees does.
TkxTreeNode *TfraCross::addTree(TkxTreeNode *parent, const kxcross::TCrossTree &tree)
{
    const TkxCrossNode &data = tree.Node;
    auto *node = new TkxTreeNode(CrossNodeText(data.Kind, data.Schema, data.Name, data.Parent, data.Arguments));
    if (parent)
        parent->addChild(node);
    node->setImageIndex(data.Kind);
    node->setSelectedIndex(data.Kind);
    // OpenNode and NodeData work from this copy, so the item does not depend on the read's result
    // once that is gone.
    node->setData(QVariant::fromValue(data));
    for (const kxcross::TCrossTree &child : tree.Children)
        addTree(node, child);
    return node;
}

void TfraCross::showTrees(const kxcross::TCrossTrees &trees)
{
    for (const auto &[view, tree] : {std::pair{ui->lstTree1, &trees.References}, std::pair{ui->lstTree2, &trees.ReferencedBy}}) {
        // Old items go first, so that a reload does not append a second root below the previous
        // one.
        view->Clear();
        view->addTopLevelItem(addTree(nullptr, *tree));
    }
    // Expanding comes after the items are in the view, since expansion is a state the view keeps
    // and not the loose item.
    ui->lstTree1->expandAll();
    ui->lstTree2->expandAll();
}

// shown is called once the trees are filled; a load that fails, is cancelled or is overtaken by
// another does not call it.
void TfraCross::Load(const QString &schema, const QString &objName, const QString &objTable,
                     const QString &objParams, std::function<void()> shown)
{
    startLoad(schema, objName, objTable, objParams, std::move(shown));
}

void TfraCross::btnReloadClick()
{
    // Repeats the read for the remembered object with the kind buttons as they are now. The
    // arguments refer to the very members startLoad assigns, which is harmless as assigning a
    // QString to itself keeps its text.
    startLoad(FSchema, FObjName, FObjTable, FObjParams);
}

// The result tells the caller whether there was a load to stop. The load's end then reports no
// error, because the completion tests Cancelled.
bool TfraCross::CancelLoad()
{
    if (!m_load->Running())
        return false;
    m_load->Cancel();
    return true;
}

void TfraCross::startLoad(const QString &schema, const QString &objName, const QString &objTable,
                          const QString &objParams, std::function<void()> shown)
{
    // This test must precede session(), ObjType() and the connection, which are all taken from the
    // owner.
    if (!FOwner)
        return;
    TkxSession &db = session();
    const int version = db.DBVer();
    FObjType = FOwner->ObjType();
    FSchema = schema;
    FObjName = objName;
    FObjTable = objTable;
    FObjParams = objParams;

    // The two buttons depend on the server version: at 90299 both are hidden, at 90300 the one for
    // materialized views appears, at 90400 the one for aggregates as well.
    ui->btnTree1MView->setVisible(version >= 90300);
    ui->btnTree1Agrg->setVisible(version >= 90400);

    FObjType = ShownKind(FObjType); // a package body is shown as its package

    kxcross::TCrossRequest request;
    request.Object.Kind = FObjType;
    request.Object.Schema = schema;
    request.Object.Name = objName;
    request.Object.Parent = objTable;
    request.Object.Arguments = objParams;
    request.Depth = AppOption.CrossLevel;
    // The kinds whose buttons are down as the load starts.
    QList<int> shownKinds;
    for (QToolButton *button : {ui->btnTree1Table, ui->btnTree1Index, ui->btnTree1View, ui->btnTree1Func, ui->btnTree1Type,
                                ui->btnTree1Trigger, ui->btnTree1Seq, ui->btnTree1MView, ui->btnTree1Rule, ui->btnTree1Agrg,
                                ui->btnTree1Proc, ui->btnTree1Pack, ui->btnTree1PackB})
        if (button->isChecked())
            shownKinds.append(button->property("kxKind").toInt());
    // The filter owns a copy of the list and never looks at the buttons, so toggling one during
    // the read changes nothing until the next load.
    request.Shown = [shownKinds](int kind) { return shownKinds.contains(kind); };
    request.OnStatement = OnStatement;

    TkxConnection *connection = kxframes::OwnerConnection(FOwner);
    // The number identifies this load. The reader asks with it whether to go on, and the
    // completion tests it again before touching the trees, so a late answer can neither overwrite
    // a newer load's result nor end that load.
    const quint64 load = m_load->Begin(connection);
    kxcross::ReadCrossTreesAsync(
        connection, version, db.IsAdvancedServer(), request, this, [this, load] { return m_load->Current(load); },
        [this, load, shown = std::move(shown)](kxcross::TCrossTrees &trees, std::exception_ptr error) {
            if (!m_load->Current(load))
                return;
            if (error) {
                // Stopped by the user, who knows why; else the error is shown.
                if (!m_load->Cancelled())
                    RunShowingErrors([&] { std::rethrow_exception(error); });
                m_load->End(load);
                return;
            }
            // An error while building the trees is shown and turned into false here, so End below
            // is reached in any case and the load does not stay marked as running.
            const bool ok = RunShowingErrors([&] { showTrees(trees); });
            m_load->End(load);
            // Called after End, so the callback finds this load finished and may start another.
            if (ok && shown)
                RunShowingErrors(shown);
        });
}

TkxSession &TfraCross::session() const
{
    return kxframes::OwnerSession(FOwner);
}

// Gives the tree that holds the focus, or null when the focus is elsewhere; the commands then do
// nothing. The focus may lie on the tree or on a widget inside it, and isAncestorOf does not count
// the tree itself, hence both tests.
TkxTreeView *TfraCross::activeTree() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == ui->lstTree1 || (focus && ui->lstTree1->isAncestorOf(focus)))
        return ui->lstTree1;
    if (focus == ui->lstTree2 || (focus && ui->lstTree2->isAncestorOf(focus)))
        return ui->lstTree2;
    return nullptr;
}

void TfraCross::OpenNode(TkxTreeView *tree)
{
    TkxTreeNode *node = tree ? tree->Selected() : nullptr;
    IKxConnectionWindow *window = FOwner ? FOwner->ConnectionWindow() : nullptr;
    // A node without a parent is the root, the object this frame already describes, so it is not
    // opened again.
    if (!node || !node->Parent() || !window)
        return;
    const TkxCrossNode data = NodeData(node);
    const TOpenMode mode = AppOption.OpenMode;
    if (ObjectKindSql(data.Kind).ByOid) {
        const TkxCrossNode parent = NodeData(node->Parent());
        // A routine listed under a package is opened as part of that package: for f below package
        // p the body of p opens, found by the parent node's schema and name.
        if (parent.Kind == otPackage) {
            window->OpenObject(otPackageBody, parent.Schema, parent.Name, mode, true, 0, -1);
            return;
        }
        // The node carries the routine's own OID: overloads need no search.
        window->OpenObject(data.Kind, data.Schema, data.Name, mode, true, 0, data.Oid);
        return;
    }
    // Objects that belong to a table need its name as well, since the same name can occur on
    // several tables.
    if (KindOnTable(data.Kind)) {
        window->OpenObject(data.Kind, data.Schema, data.Name, mode, true, 0, -1, data.Parent);
        return;
    }
    window->OpenObject(data.Kind, data.Schema, data.Name, mode, true, 0, -1);
}

void TfraCross::popOpenClick()
{
    OpenNode(activeTree());
}

void TfraCross::popExpandClick()
{
    // Opens one level only; nodes below keep the state they had.
    if (TkxTreeView *tree = activeTree())
        if (TkxTreeNode *node = tree->Selected())
            node->setExpanded(true);
}

void TfraCross::popCollapseClick()
{
    if (TkxTreeView *tree = activeTree())
        if (TkxTreeNode *node = tree->Selected())
            node->setExpanded(false);
}

void TfraCross::popExpandAllClick()
{
    if (TkxTreeView *tree = activeTree())
        if (TkxTreeNode *node = tree->Selected())
            tree->expandRecursively(tree->indexFromItem(node));
}

// Closes the selected node and everything below it, so that opening it again shows just its direct
// children.
void TfraCross::popCollapseAllClick()
{
    TkxTreeView *tree = activeTree();
    TkxTreeNode *node = tree ? tree->Selected() : nullptr;
    if (!node)
        return;
    // A list used as a stack replaces recursion. For a node with children A and B, where A has A1,
    // the order is node, B, A, A1; the order does not matter, as each item is only collapsed.
    QList<QTreeWidgetItem *> stack{node};
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        item->setExpanded(false);
        for (int i = 0; i < item->childCount(); ++i)
            stack.append(item->child(i));
    }
}

// Gives read access to the filled tree; the const pointer keeps callers from changing its items
// through the view.
const TkxTreeView *TfraCross::ReferencesTree() const
{
    return ui->lstTree1;
}

const TkxTreeView *TfraCross::ReferencedByTree() const
{
    return ui->lstTree2;
}

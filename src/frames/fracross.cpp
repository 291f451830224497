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

std::function<void(const QString &, const QStringList &, const QStringList &)> TfraCross::OnStatement;

TfraCross::TfraCross(TkxForm *owner, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TfraCross>()), FOwner(owner),
      m_load(new TkxLoadState(this))
{
    ui->setupUi(this);
    connect(m_load, &TkxLoadState::Finished, this, &TfraCross::Loaded);
    btnTree1Table = ui->btnTree1Table;
    btnTree1Index = ui->btnTree1Index;
    btnTree1View = ui->btnTree1View;
    btnTree1Func = ui->btnTree1Func;
    btnTree1Type = ui->btnTree1Type;
    btnTree1Trigger = ui->btnTree1Trigger;
    btnTree1Seq = ui->btnTree1Seq;
    btnTree1MView = ui->btnTree1MView;
    btnTree1Rule = ui->btnTree1Rule;
    btnTree1Agrg = ui->btnTree1Agrg;
    btnTree1Proc = ui->btnTree1Proc;
    btnTree1Pack = ui->btnTree1Pack;
    btnTree1PackB = ui->btnTree1PackB;
    btnReload = ui->btnReload;
    pnlTree1Top = ui->pnlTree1Top;
    pnlTree2Top = ui->pnlTree2Top;
    lstTree1 = ui->lstTree1;
    lstTree2 = ui->lstTree2;
    splTree = ui->splTree;

    const std::pair<QToolButton *, int> buttons[] = {
        {btnTree1Table, otTable},   {btnTree1Index, otIndex},   {btnTree1View, otView},
        {btnTree1Func, otFunction}, {btnTree1Type, otType},     {btnTree1Trigger, otTrigger},
        {btnTree1Seq, otSequence},  {btnTree1MView, otMaterializedView}, {btnTree1Rule, otRule},
        {btnTree1Agrg, otAggregate}, {btnTree1Proc, otProcedure}, {btnTree1Pack, otPackage},
        {btnTree1PackB, otPackageBody}};
    for (const auto &[button, kind] : buttons) {
        button->setIcon(TkxImageList::Main()->Icon(kind));
        button->setProperty("kxKind", kind);
    }
    for (TkxTreeView *tree : {lstTree1, lstTree2}) {
        tree->setImages(TkxImageList::Main());
        tree->setHeaderHidden(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, tree] { RunShowingErrors([&] { OpenNode(tree); }); });
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint &pos) {
            if (QTreeWidgetItem *item = tree->itemAt(pos))
                tree->setCurrentItem(item); // a right click selects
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
    connect(popOpen, &QAction::triggered, this, [this] { RunShowingErrors([this] { popOpenClick(); }); });
    connect(popExpand, &QAction::triggered, this, [this] { popExpandClick(); });
    connect(popCollapse, &QAction::triggered, this, [this] { popCollapseClick(); });
    connect(popExpandAll, &QAction::triggered, this, [this] { popExpandAllClick(); });
    connect(popCollapseAll, &QAction::triggered, this, [this] { popCollapseAllClick(); });
    connect(btnReload, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { btnReloadClick(); }); });
    FrameResize();
}

TfraCross::~TfraCross() = default;

TkxCrossNode TfraCross::NodeData(const TkxTreeNode *node)
{
    return node ? node->Data().value<TkxCrossNode>() : TkxCrossNode();
}

void TfraCross::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

void TfraCross::FrameResize()
{
    const int room = splTree->width() - splTree->handleWidth();
    if (room <= 0)
        return;
    const int half = room / 2;
    splTree->setSizes({half, room - half});
}

TkxTreeNode *TfraCross::addTree(TkxTreeNode *parent, const kxcross::TCrossTree &tree)
{
    const TkxCrossNode &data = tree.Node;
    auto *node = new TkxTreeNode(CrossNodeText(data.Kind, data.Schema, data.Name, data.Parent, data.Arguments));
    if (parent)
        parent->addChild(node);
    node->setImageIndex(data.Kind);
    node->setSelectedIndex(data.Kind);
    node->setData(QVariant::fromValue(data));
    for (const kxcross::TCrossTree &child : tree.Children)
        addTree(node, child);
    return node;
}

void TfraCross::showTrees(const kxcross::TCrossTrees &trees)
{
    for (const auto &[view, tree] : {std::pair{lstTree1, &trees.References}, std::pair{lstTree2, &trees.ReferencedBy}}) {
        view->Clear();
        view->addTopLevelItem(addTree(nullptr, *tree));
    }
    lstTree1->expandAll();
    lstTree2->expandAll();
}

void TfraCross::Load(const QString &schema, const QString &objName, const QString &objTable,
                     const QString &objParams, std::function<void()> shown)
{
    startLoad(schema, objName, objTable, objParams, std::move(shown));
}

void TfraCross::btnReloadClick()
{
    startLoad(FSchema, FObjName, FObjTable, FObjParams);
}

bool TfraCross::Loading() const
{
    return m_load->Running();
}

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
    if (!FOwner)
        return;
    TkxSession &db = session();
    const int version = db.ServerVersion();
    FObjType = FOwner->ObjType();
    FSchema = schema;
    FObjName = objName;
    FObjTable = objTable;
    FObjParams = objParams;

    btnTree1MView->setVisible(version >= 90300);
    btnTree1Agrg->setVisible(version >= 90400);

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
    for (QToolButton *button : {btnTree1Table, btnTree1Index, btnTree1View, btnTree1Func, btnTree1Type,
                                btnTree1Trigger, btnTree1Seq, btnTree1MView, btnTree1Rule, btnTree1Agrg,
                                btnTree1Proc, btnTree1Pack, btnTree1PackB})
        if (button->isChecked())
            shownKinds.append(button->property("kxKind").toInt());
    request.Shown = [shownKinds](int kind) { return shownKinds.contains(kind); };
    request.OnStatement = OnStatement;

    TkxConnection *connection = kxframes::OwnerConnection(FOwner);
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
            const bool ok = RunShowingErrors([&] { showTrees(trees); });
            m_load->End(load);
            if (ok && shown)
                RunShowingErrors(shown);
        });
}

TkxSession &TfraCross::session() const
{
    return kxframes::OwnerSession(FOwner);
}

TkxTreeView *TfraCross::activeTree() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == lstTree1 || (focus && lstTree1->isAncestorOf(focus)))
        return lstTree1;
    if (focus == lstTree2 || (focus && lstTree2->isAncestorOf(focus)))
        return lstTree2;
    return nullptr;
}

void TfraCross::OpenNode(TkxTreeView *tree)
{
    TkxTreeNode *node = tree ? tree->Selected() : nullptr;
    IKxConnectionWindow *window = FOwner ? FOwner->ConnectionWindow() : nullptr;
    if (!node || !node->Parent() || !window)
        return;
    const TkxCrossNode data = NodeData(node);
    const TOpenMode mode = AppOption.OpenMode;
    if (ObjectKindSql(data.Kind).ByOid) {
        const TkxCrossNode parent = NodeData(node->Parent());
        if (parent.Kind == otPackage) {
            window->OpenObject(otPackageBody, parent.Schema, parent.Name, mode, true, 0, -1);
            return;
        }
        // The node carries the routine's own OID: overloads need no search.
        window->OpenObject(data.Kind, data.Schema, data.Name, mode, true, 0, data.Oid);
        return;
    }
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

void TfraCross::popCollapseAllClick()
{
    TkxTreeView *tree = activeTree();
    TkxTreeNode *node = tree ? tree->Selected() : nullptr;
    if (!node)
        return;
    QList<QTreeWidgetItem *> stack{node};
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        item->setExpanded(false);
        for (int i = 0; i < item->childCount(); ++i)
            stack.append(item->child(i));
    }
}

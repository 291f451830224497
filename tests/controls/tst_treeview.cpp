// Tree view with columns: node searches and data, sub-items under header sections,
// images, scrolling, and the status bar that ignores action hints.
#include "controls/kximagelist.h"
#include "controls/kxstatusbar.h"
#include "controls/kxtreeview.h"
#include "support/tctlprobe.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QtTest>

// Exercises a tree control's node searches, attached data, sub-item columns, images and scrolling,
// and then a status bar made of panels. QTEST_MAIN at the end supplies the application and runs
// the private slots one after another. Qt Test pairs findName with findName_data by the suffix and
// runs it once for each row. Each test builds its own widgets, and those that need a hierarchy
// start from a fresh Sample, so no test depends on nodes that another one created.
class TestTreeView : public QObject
{
    Q_OBJECT

private slots:
    void findName_data();
    void findName();
    void findNameSearchesDepthFirst();
    void findData();
    void userData();
    void navigation();
    void subItemsUnderSections();
    void onlySectionsDrawSubItems();
    void subItemChangeRepaints();
    void imagesFollowSelection();
    void scrollRaisesOnScroll();
    void plainTreeWithoutSections();
    void statusBarPanels();
    void statusBarIgnoresHints();
};

namespace {

// root
//   ABC
//     deep
//   other
//     abc-sub
//       target
struct Sample
{
    // The node pointers below are shortcuts into this tree. A test that removes a branch must stop
    // using its pointers, as navigation does with sub and target once the children of other are
    // deleted.
    TkxTreeView tree;
    TkxTreeNode *root, *abc, *deep, *other, *sub, *target;

    Sample()
    {
        // A null parent makes a top-level node. Children are appended, so the order of these calls
        // puts ABC at index 0 under root and other at index 1.
        root = tree.AddChild(nullptr, "root");
        abc = tree.AddChild(root, "ABC");
        deep = tree.AddChild(abc, "deep");
        other = tree.AddChild(root, "other");
        sub = tree.AddChild(other, "abc-sub");
        target = tree.AddChild(sub, "target");
    }
};

} // namespace

void TestTreeView::findName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("recurse");
    QTest::addColumn<QString>("found"); // empty: none
    QTest::newRow("ASCII case ignored") << "abc" << false << "ABC";
    QTest::newRow("exact") << "other" << false << "other";
    // The search starts at root, whose direct children are ABC and other. Without recursion it
    // never gets down to deep.
    QTest::newRow("grandchild without recursion") << "deep" << false << "";
    QTest::newRow("grandchild with recursion") << "deep" << true << "deep";
    QTest::newRow("three levels down") << "TARGET" << true << "target";
    QTest::newRow("no such name") << "none" << true << "";
    // These are full-width letters, other code points than the ASCII ABC in the tree, so nothing
    // may match even with recursion.
    QTest::newRow("non-ASCII case counts") << QString::fromUtf8("ＡＢＣ") << true << "";
}

void TestTreeView::findName()
{
    QFETCH(QString, name);
    QFETCH(bool, recurse);
    QFETCH(QString, found);
    Sample s;
    TkxTreeNode *node = s.root->FindName(name, recurse);
    // A null node is turned into an empty string, which equals the empty "found" column of the
    // rows that expect no match.
    QCOMPARE(node ? node->Text() : QString(), found);
}

void TestTreeView::findNameSearchesDepthFirst()
{
    Sample s;
    // "deep" under the first child is found before a later sibling's match.
    s.tree.AddChild(s.root, "DEEP");
    // The new DEEP is the third child of root. The recursive search goes down through ABC first
    // and so meets deep before it.
    QCOMPARE(s.root->FindName("deep", true), s.deep);
    // Without recursion only direct children count, so the same search text now leads to the added
    // sibling.
    QCOMPARE(s.root->FindName("deep", false)->Text(), QStringLiteral("DEEP"));
}

void TestTreeView::findData()
{
    Sample s;
    s.deep->setData(42);
    s.target->setData(QStringLiteral("t"));
    // The value sits on a grandchild, so the flat search has to return null before the recursive
    // one finds it.
    QCOMPARE(s.root->FindData(42, false), nullptr);
    QCOMPARE(s.root->FindData(42, true), s.deep);
    QCOMPARE(s.root->FindData(QStringLiteral("t"), true), s.target);
}

void TestTreeView::userData()
{
    Sample s;
    s.deep->setData(42);
    s.target->setData(QStringLiteral("t"));
    QCOMPARE(s.deep->Data().toInt(), 42);
    s.abc->setData2(7);
    s.abc->setData3(QStringLiteral("x"));
    QCOMPARE(s.abc->Data2().toInt(), 7);
    QCOMPARE(s.abc->Data3().toString(), QStringLiteral("x"));
}

void TestTreeView::navigation()
{
    Sample s;
    // Levels count from zero at the top: root 0, other 1, abc-sub 2, target 3.
    QCOMPARE(s.target->Level(), 3);
    QCOMPARE(s.root->Level(), 0);
    QCOMPARE(s.target->Parent(), s.sub);
    QCOMPARE(s.root->Parent(), nullptr);
    QCOMPARE(s.root->getFirstChild(), s.abc);
    QCOMPARE(s.tree.GetFirstNode(), s.root);
    QCOMPARE(s.tree.AllNodes().size(), 6);
    // This insertion also raises root's child count from 2 to 3, which the Count check below
    // relies on.
    QCOMPARE(s.tree.AddChildFirst(s.root, "first")->Index(), 0);
    s.other->DeleteChildren();
    QCOMPARE(s.other->Count(), 0);
    QCOMPARE(s.root->Count(), 3);
    s.tree.setSelected(s.other);
    QCOMPARE(s.tree.Selected(), s.other);
    QVERIFY(s.other->Selected());
}

void TestTreeView::subItemsUnderSections()
{
    TkxTreeView tree;
    // The first section belongs to the node's own text, so sub-item i appears in column i + 1:
    // "PRIMARY KEY" is sub-item 0 and shows in column 1.
    tree.setSections({{"名前", 120, Qt::AlignLeft}, {"タイプ", 80, Qt::AlignLeft}, {"パラメータ", 100, Qt::AlignRight}});
    TkxTreeNode *node = tree.AddChild(nullptr, "pk");
    node->setSubItems({"PRIMARY KEY", "id", "public"});
    QCOMPARE(tree.columnCount(), 3);
    QCOMPARE(node->data(1, Qt::DisplayRole).toString(), QStringLiteral("PRIMARY KEY"));
    QCOMPARE(node->data(2, Qt::DisplayRole).toString(), QStringLiteral("id"));
    // The role may carry vertical flags too, so only the horizontal part is compared with the
    // section's alignment.
    QCOMPARE(Qt::Alignment(node->data(2, Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(tree.Section(1).Width, 80);
    QCOMPARE(tree.Section(0).Caption, QStringLiteral("名前"));
}

void TestTreeView::onlySectionsDrawSubItems()
{
    // Three sub-items under a header of three sections: two are drawn.
    TkxTreeView tree;
    tree.setSections({{"name", 100, Qt::AlignLeft}, {"kind", 80, Qt::AlignLeft}, {"param", 80, Qt::AlignLeft}});
    TkxTreeNode *node = tree.AddChild(nullptr, "n");
    node->setSubItems({"a", "b", "c"});
    tree.resize(300, 100);
    QList<int> drawn;
    tree.OnCustomDrawSubItem = [&](TkxTreeView *sender, TkxTreeNode *n, int index, QStyle::State,
                                   const QRect &, QPainter *, bool &defaultDraw) {
        // A failing QCOMPARE returns from this lambda only. The failure is recorded, but the test
        // function itself goes on.
        QCOMPARE(sender, &tree);
        QCOMPARE(n, node);
        drawn.append(index);
        // Default drawing is declined for sub-item 0 only, and sub-item 1 must still be offered to
        // the handler.
        defaultDraw = index != 0;
    };
    // grab renders the widget at once, so the handler has run by the next line without the tree
    // being shown.
    tree.grab();
    // Painting may visit a cell more than once and in any order. Sorting and dropping duplicates
    // leaves just the set of indexes seen.
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    QCOMPARE(drawn, (QList<int>{0, 1}));
}

void TestTreeView::subItemChangeRepaints()
{
    TkxTreeView tree;
    tree.setSections({{"name", 100, Qt::AlignLeft}, {"kind", 100, Qt::AlignLeft}});
    TkxTreeNode *node = tree.AddChild(nullptr, "n");
    // The spy is attached after the node is added, so it counts only the two sub-item changes.
    // Each call must give exactly one signal, including the one that replaces the whole list.
    QSignalSpy changed(tree.model(), &QAbstractItemModel::dataChanged);
    node->setSubItem(0, "x");
    node->setSubItems({"z"});
    QCOMPARE(changed.size(), 2);
    QCOMPARE(node->SubItems(), QStringList{"z"});
}

void TestTreeView::imagesFollowSelection()
{
    TkxTreeView tree;
    TkxTreeNode *node = tree.AddChild(nullptr, "public");
    node->setImageIndex(4);
    node->setSelectedIndex(126);
    // Image indexes alone give no icon; an image list has to be set first.
    QVERIFY(node->data(0, Qt::DecorationRole).isNull());
    tree.setImages(TkxImageList::Main());
    // QIcon has no equality operator, so the icons are compared by their rendered pixels. The
    // lambda reads the node again at each call and so picks up the change of selection.
    const auto key = [&] { return node->data(0, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(); };
    QCOMPARE(key(), TkxImageList::Main()->Icon(4).pixmap(16).toImage());
    tree.setSelected(node);
    QCOMPARE(key(), TkxImageList::Main()->Icon(126).pixmap(16).toImage());
}

void TestTreeView::scrollRaisesOnScroll()
{
    TkxTreeView tree;
    // Two hundred rows in a view 100 pixels high leave plenty to scroll.
    for (int i = 0; i < 200; ++i)
        tree.AddChild(nullptr, QString::number(i));
    tree.resize(200, 100);
    tree.show();
    QSignalSpy scrolled(&tree, &TkxTreeView::OnScroll);
    tree.scrollToBottom();
    QVERIFY(scrolled.size() >= 1);
}

void TestTreeView::plainTreeWithoutSections()
{
    TkxTreeView tree;
    QVERIFY(tree.isHeaderHidden());
    QCOMPARE(tree.columnCount(), 1);
    tree.setSections({{"a", 50, Qt::AlignLeft}});
    QVERIFY(!tree.isHeaderHidden());
    // An empty section list must take the tree back to its plain look, with the header hidden
    // again.
    tree.setSections({});
    QVERIFY(tree.isHeaderHidden());
}

void TestTreeView::statusBarPanels()
{
    TkxStatusBar bar;
    // AddPanel returns the index of the new panel, which the later calls use to address it.
    QCOMPARE(bar.AddPanel(100, Qt::AlignRight), 0);
    QCOMPARE(bar.AddPanel(20, Qt::AlignHCenter), 1);
    QCOMPARE(bar.AddPanel(50), 2);
    QCOMPARE(bar.PanelCount(), 3);
    bar.setPanelText(2, QStringLiteral("データベースに接続中です．．．"));
    QCOMPARE(kxtest::statusPanelText(bar, 2), QStringLiteral("データベースに接続中です．．．"));
    QCOMPARE(kxtest::statusPanel(bar, 0)->minimumWidth(), 100);
    // Only indexes 0 to 2 exist here. Text for index 5 must be dropped without adding a panel, and
    // reading it back gives an empty string.
    bar.setPanelText(5, QStringLiteral("ignored"));
    QCOMPARE(kxtest::statusPanelText(bar, 5), QString());
}

void TestTreeView::statusBarIgnoresHints()
{
    QMainWindow window;
    auto *bar = new TkxStatusBar;
    // The window takes ownership of the bar, so it is created on the heap and not deleted here.
    window.setStatusBar(bar);
    bar->AddPanel(50);
    bar->setPanelText(0, QStringLiteral("message"));
    // QMainWindow normally answers this event by showing the tip as a temporary message in its
    // status bar, which would cover the panels.
    QStatusTipEvent tip(QStringLiteral("hint of an action"));
    QApplication::sendEvent(&window, &tip);
    QCOMPARE(bar->currentMessage(), QString());
    QCOMPARE(kxtest::statusPanelText(*bar, 0), QStringLiteral("message"));
    // A direct call must leave no temporary message either, not just the route through the event.
    bar->showMessage(QStringLiteral("temporary"));
    QCOMPARE(bar->currentMessage(), QString());
}

QTEST_MAIN(TestTreeView)
#include "tst_treeview.moc"

// Filling and sorting a list of 50,000 objects, the size of a large schema's
// object list: the list view's update bracket against a widget that takes its
// items one by one (the baseline), both shown on screen.
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

// Both fills use this count, so the ratios compare equal work. The int product in subItemsOf fits
// up to i = 271181, which limits how far this can be raised.
constexpr int Rows = 50000;

QStringList subItemsOf(int i)
{
    // The number column is scattered but free of duplicates: 7919 shares no factor with 100000, so
    // values repeat only after 100000 rows. Row 13 gives 102947 % 100000 = 2947, below the 7919 of
    // row 1, so a numeric sort has rows to move.
    return {QStringLiteral("schema_%1").arg(i % 17), QStringLiteral("TABLE"),
            QString::number((i * 7919) % 100000), QStringLiteral("comment %1").arg(i)};
}

double fillBaseline()
{
    QTreeWidget tree;
    tree.setColumnCount(5);
    tree.resize(800, 600);
    tree.show();
    // Showing the window is handled before the clock starts, so only the filling is measured.
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Rows; ++i) {
        // The parent argument appends the item to the visible tree at once and gives the tree
        // ownership.
        auto *item = new QTreeWidgetItem(&tree);
        item->setText(0, QStringLiteral("table_%1").arg(Rows - i));
        const QStringList subs = subItemsOf(i);
        for (int c = 0; c < subs.size(); ++c)
            item->setText(c + 1, subs.at(c));
        item->setIcon(0, TkxImageList::Main()->Icon(45));
    }
    QApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

void fillList(TkxListView &list)
{
    // Clear sits inside the bracket too, so a refill's removal and insertion share one EndUpdate.
    list.BeginUpdate();
    list.Clear();
    for (int i = 0; i < Rows; ++i)
        list.AddItem(QStringLiteral("table_%1").arg(Rows - i), subItemsOf(i), 45);
    list.EndUpdate();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Requested ahead of the baseline, so a first-use cost of the icon does not fall on the side
    // measured first.
    TkxImageList::Main()->Icon(45);

    const double baseline = fillBaseline();

    TkxListView list;
    list.setSmallImages(TkxImageList::Main());
    list.setMultiSelect(true);
    for (const char *c : {"名前", "スキーマ", "タイプ", "行数", "コメント"})
        list.AddColumn(QString::fromUtf8(c), 120, qstrcmp(c, "行数") == 0 ? Qt::AlignRight : Qt::AlignLeft);
    list.resize(800, 600);
    list.show();
    QApplication::processEvents();

    QElapsedTimer t;
    t.start();
    fillList(list);
    QApplication::processEvents();
    const double fill = double(t.nsecsElapsed()) / 1e6;

    t.restart();
    fillList(list);
    QApplication::processEvents();
    const double refill = double(t.nsecsElapsed()) / 1e6;

    t.restart();
    list.CustomSort();
    QApplication::processEvents();
    const double sortText = double(t.nsecsElapsed()) / 1e6;

    t.restart();
    // Columns count from 0, so 3 is 行数, fed by the third entry of subItemsOf.
    list.ColumnClick(3);
    QApplication::processEvents();
    const double sortNumber = double(t.nsecsElapsed()) / 1e6;

    t.restart();
    list.selectAll();
    const int selected = list.SelCount();
    QApplication::processEvents();
    const double selectAll = double(t.nsecsElapsed()) / 1e6;

    std::printf("rows: %d\n", Rows);
    std::printf("baseline (item widget, one by one): %8.1f ms\n", baseline);
    // A ratio below 1 is faster than the baseline: 50 ms against 200 ms prints 0.25.
    std::printf("fill in update bracket:             %8.1f ms  ratio %.2f\n", fill, fill / baseline);
    std::printf("clear and refill:                   %8.1f ms  ratio %.2f\n", refill, refill / baseline);
    std::printf("sort by name (text):                %8.1f ms  ratio %.2f\n", sortText, sortText / baseline);
    std::printf("sort by row count (number):         %8.1f ms  ratio %.2f\n", sortNumber, sortNumber / baseline);
    std::printf("select all (%d rows):            %8.1f ms  ratio %.2f\n", selected, selectAll, selectAll / baseline);
    return 0;
}

/*
 * Backs a pair of list widgets between which the user moves entries, and supplies the encoding
 * names to pick from. Buttons and double clicks both end in MoveListItems, whose overload follows
 * the widget type. The widgets themselves hold the state: an entry sits in one list or the other,
 * and ListItemTexts reads a list widget's result back.
 */
#include "datamove/listhelpers.h"

#include "browser/kxmainwindow.h"

#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace kxdatamove {

QStringList EncodingChoices()
{
    return {"", "big5", "euc_cn", "euc_jp", "euc_jis_2004", "euc_kr", "euc_tw", "gb18030", "gbk", "iso_8859_5",
            "iso_8859_6", "iso_8859_7", "iso_8859_8", "johab", "koi8r", "koi8u", "latin1", "latin2", "latin3",
            "latin4", "latin5", "latin6", "latin7", "latin8", "latin9", "latin10", "mule_internal", "sjis",
            "shift_jis_2004", "sql_ascii", "uhc", "utf8", "win866", "win874", "win1250", "win1251", "win1252",
            "win1253", "win1254", "win1255", "win1256", "win1257", "win1258"};
}

void MoveListItems(QTreeWidget *from, QTreeWidget *to, bool all)
{
    // Collected before anything is taken, since each removal shifts the later indexes. Only
    // top-level items are looked at; children travel with their parent.
    QList<QTreeWidgetItem *> moving;
    for (int i = 0; i < from->topLevelItemCount(); ++i)
        if (all || from->topLevelItem(i)->isSelected())
            moving.append(from->topLevelItem(i));
    for (QTreeWidgetItem *item : moving) {
        // Taking an item hands over its ownership until the other tree adopts it, so the same
        // object moves with its data.
        from->takeTopLevelItem(from->indexOfTopLevelItem(item));
        item->setSelected(false);
        to->addTopLevelItem(item);
    }
}

void MoveListItems(QListWidget *from, QListWidget *to, bool all)
{
    // Backwards, because takeItem shifts the rows behind it: going forwards with rows 1 and 2
    // selected, taking 1 would turn 2 into 1 and skip it.
    for (int i = from->count() - 1; i >= 0; --i)
        if (all || from->item(i)->isSelected())
            to->addItem(from->takeItem(i));
}

namespace {

template <class List, class Signal>
void wireMoves(const TMoveButtons &buttons, List *offered, List *chosen, Signal doubleClicked)
{
    buttons.InsAll->setIcon(KxImage(31));
    buttons.Ins->setIcon(KxImage(32));
    buttons.Del->setIcon(KxImage(33));
    buttons.DelAll->setIcon(KxImage(34));
    // Captures bare pointers, so both widgets must outlive the connections.
    const auto move = [](List *from, List *to, bool all) { return [from, to, all] { MoveListItems(from, to, all); }; };
    QObject::connect(buttons.Ins, &QToolButton::clicked, offered, move(offered, chosen, false));
    QObject::connect(buttons.InsAll, &QToolButton::clicked, offered, move(offered, chosen, true));
    QObject::connect(buttons.Del, &QToolButton::clicked, offered, move(chosen, offered, false));
    QObject::connect(buttons.DelAll, &QToolButton::clicked, offered, move(chosen, offered, true));
    // The clicked item is ignored: a double click moves the whole selection, as the button does.
    QObject::connect(offered, doubleClicked, offered, move(offered, chosen, false));
    QObject::connect(chosen, doubleClicked, offered, move(chosen, offered, false));
}

} // namespace

void WireMoveButtons(const TMoveButtons &buttons, QTreeWidget *offered, QTreeWidget *chosen)
{
    wireMoves(buttons, offered, chosen, &QTreeWidget::itemDoubleClicked);
}

void WireMoveButtons(const TMoveButtons &buttons, QListWidget *offered, QListWidget *chosen)
{
    wireMoves(buttons, offered, chosen, &QListWidget::itemDoubleClicked);
}

QStringList ListItemTexts(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace kxdatamove

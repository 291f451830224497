/*
 * Shows a list whose items carry two check boxes, L and R, before their text. States and disabled
 * flags live in the items as data roles; the delegate paints from them, and mouse and keyboard
 * change them. Toggling one box may pull the other along, and the click handlers hear of both
 * changes. Save takes a snapshot of the states, against which IsChanged and IsChangedLines
 * compare.
 */
#include "controls/kxchecklistbox.h"

#include "controls/celltext.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace {

// Data that was not set reads as 0. The flags are stored as disabled rather than enabled, so a new
// item starts with both boxes usable.
enum : int {
    RoleData = Qt::UserRole,
    RoleStateL,
    RoleStateR,
    RoleDisabledL,
    RoleDisabledR,
};

// Draws the two boxes in front of the text; the text is drawn in the rest of
// the item, gray when the list or the item's L box is disabled.
class TkxCheckListDelegate : public QStyledItemDelegate
{
public:
    explicit TkxCheckListDelegate(TkxCheckListBox *list) : QStyledItemDelegate(list), FList(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int text = option.fontMetrics.boundingRect(QStringLiteral("Wg")).height();
        // The height depends on font and box alone, not on the item, which the uniform item sizes
        // of the list rely on.
        size.setHeight(qMax(text, TkxCheckListBox::CheckSize().height() + 2));
        size.setWidth(size.width() + 2 * TkxCheckListBox::CheckWidth());
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int cw = TkxCheckListBox::CheckWidth();
        const bool rtl = option.direction == Qt::RightToLeft;
        QStyleOptionViewItem text = option;
        QRect cellL;
        QRect cellR;
        if (rtl) {
            text.rect.setRight(option.rect.right() - 2 * cw);
            // QRect::right() is the last pixel inside, hence the + 1. With cw 15 and right() 199,
            // L covers 185 to 199, R 170 to 184, and the text ends at 169. Left to right, L covers
            // 0 to 14, R 15 to 29, and the text starts at 30.
            cellL = QRect(option.rect.right() - cw + 1, option.rect.top(), cw, option.rect.height());
            cellR = cellL.translated(-cw, 0);
        } else {
            text.rect.setLeft(option.rect.left() + 2 * cw);
            cellL = QRect(option.rect.left(), option.rect.top(), cw, option.rect.height());
            cellR = cellL.translated(cw, 0);
        }
        const bool listEnabled = FList->isEnabled();
        const bool enabledL = listEnabled && !index.data(RoleDisabledL).toBool();
        const bool enabledR = listEnabled && !index.data(RoleDisabledR).toBool();
        // Only the L box grays the text; a disabled R box changes nothing but itself.
        if (!enabledL)
            text.palette.setColor(QPalette::Text, option.palette.color(QPalette::Disabled, QPalette::Text));
        QStyledItemDelegate::paint(painter, text, index);
        DrawBox(painter, cellL, TCheckBoxState(index.data(RoleStateL).toInt()), enabledL);
        DrawBox(painter, cellR, TCheckBoxState(index.data(RoleStateR).toInt()), enabledR);
    }

private:
    void DrawBox(QPainter *painter, const QRect &cell, TCheckBoxState state, bool enabled) const
    {
        const QRect box = kxcelltext::CheckBoxRect(cell);
        QStyleOptionButton option;
        option.initFrom(FList);
        option.rect = box;
        // initFrom copies the state of the whole list. Focus, hover and enabled are taken out so
        // that a box shows its own condition.
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
        option.state |= state == cbChecked ? QStyle::State_On
                      : state == cbGrayed  ? QStyle::State_NoChange
                                           : QStyle::State_Off;
        if (enabled)
            option.state |= QStyle::State_Enabled;
        painter->save();
        // The flat look clips away the style's two-pixel frame and draws a thin one instead.
        if (FList->Flat())
            painter->setClipRect(box.adjusted(2, 2, -2, -2));
        FList->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, FList);
        painter->restore();
        if (FList->Flat()) {
            painter->save();
            painter->setBrush(Qt::NoBrush);
            painter->setPen(FList->palette().color(QPalette::Dark));
            // drawRect reaches one pixel beyond its size, so the frame lies one pixel inside: in a
            // box covering 0 to 12 it runs from 1 to 11.
            painter->drawRect(box.adjusted(1, 1, -2, -2));
            painter->restore();
        }
    }

    TkxCheckListBox *FList;
};

} // namespace

TkxCheckListBox::TkxCheckListBox(QWidget *AOwner) : QListWidget(AOwner)
{
    setItemDelegate(new TkxCheckListDelegate(this));
    setUniformItemSizes(true);
}

void TkxCheckListBox::setFlat(bool value)
{
    if (value == FFlat)
        return;
    FFlat = value;
    viewport()->update();
}

QSize TkxCheckListBox::CheckSize()
{
    return kxcelltext::CheckBoxSize();
}

int TkxCheckListBox::CheckWidth()
{
    return CheckSize().width() + 2;
}

QListWidgetItem *TkxCheckListBox::CheckedItem(int Index) const
{
    // The state, flag and data accessors go through here, so a wrong index throws instead of
    // reaching a null item.
    QListWidgetItem *result = Index >= 0 && Index < count() ? item(Index) : nullptr;
    if (!result)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return result;
}

TCheckBoxState TkxCheckListBox::StateL(int Index) const
{
    return TCheckBoxState(CheckedItem(Index)->data(RoleStateL).toInt());
}

TCheckBoxState TkxCheckListBox::StateR(int Index) const
{
    return TCheckBoxState(CheckedItem(Index)->data(RoleStateR).toInt());
}

bool TkxCheckListBox::ItemEnabledL(int Index) const
{
    return !CheckedItem(Index)->data(RoleDisabledL).toBool();
}

bool TkxCheckListBox::ItemEnabledR(int Index) const
{
    return !CheckedItem(Index)->data(RoleDisabledR).toBool();
}

int TkxCheckListBox::ItemData(int Index) const
{
    return CheckedItem(Index)->data(RoleData).toInt();
}

void TkxCheckListBox::SetRole(int Index, int role, int value)
{
    QListWidgetItem *target = CheckedItem(Index);
    // An unchanged value is not written, which spares a repaint and a change signal.
    if (target->data(role).toInt() == value)
        return;
    // setData repaints the item at once.
    target->setData(role, value);
}

void TkxCheckListBox::setStateL(int Index, TCheckBoxState value)
{
    SetRole(Index, RoleStateL, value);
}

void TkxCheckListBox::setStateR(int Index, TCheckBoxState value)
{
    SetRole(Index, RoleStateR, value);
}

void TkxCheckListBox::setItemEnabledL(int Index, bool value)
{
    SetRole(Index, RoleDisabledL, value ? 0 : 1);
}

void TkxCheckListBox::setItemEnabledR(int Index, bool value)
{
    SetRole(Index, RoleDisabledR, value ? 0 : 1);
}

void TkxCheckListBox::setItemData(int Index, int value)
{
    CheckedItem(Index)->setData(RoleData, value);
}

int TkxCheckListBox::Packed(int Index) const
{
    // L goes above the low 16 bits and R into them, so one number compares both: states valued 1
    // and 2 give 65538.
    return StateL(Index) * 65536 + StateR(Index);
}

void TkxCheckListBox::Save()
{
    FSaveChecked.clear();
    for (int i = 0; i < count(); ++i)
        FSaveChecked << Packed(i);
}

bool TkxCheckListBox::IsChanged() const
{
    // Before the first Save the snapshot is empty, so a list with items counts as changed and an
    // empty one does not.
    if (count() != FSaveChecked.size())
        return true;
    for (int i = 0; i < count(); ++i)
        if (Packed(i) != FSaveChecked[i])
            return true;
    return false;
}

bool TkxCheckListBox::IsChangedLines(int Index) const
{
    // A row without a counterpart in the snapshot counts as changed, as does an index outside the
    // list.
    if (Index < 0 || Index >= count() || Index >= FSaveChecked.size())
        return true;
    return Packed(Index) != FSaveChecked[Index];
}

TCheckBoxState TkxCheckListBox::Next(TCheckBoxState state) const
{
    switch (state) {
    case cbUnchecked:
        // With gray allowed the cycle is unchecked, grayed, checked, unchecked; otherwise gray is
        // left out. A box already grayed goes to checked either way.
        return FAllowGrayed ? cbGrayed : cbChecked;
    case cbChecked:
        return cbUnchecked;
    default:
        return cbChecked;
    }
}

void TkxCheckListBox::toggle(int Index, bool left)
{
    auto state = [&](bool l) { return l ? StateL(Index) : StateR(Index); };
    auto change = [&](bool l, TCheckBoxState value) {
        if (l)
            setStateL(Index, value);
        else
            setStateR(Index, value);
        // The handler runs after the new state is stored, so it can read it from the list.
        const auto &clicked = l ? OnClickCheckL : OnClickCheckR;
        if (clicked)
            clicked(this);
    };
    if (Index < 0 || Index >= count() || !(left ? ItemEnabledL(Index) : ItemEnabledR(Index)))
        return;
    change(left, Next(state(left)));
    // The other box follows: L unchecked unchecks R, R checked checks L.
    const TCheckBoxState follows = left ? cbUnchecked : cbChecked;
    // With both checked, clicking L unchecks R as well; with both unchecked, clicking R checks L.
    // Grayed pulls nothing along. The states are read again here because the click handler may
    // have changed them.
    if (state(left) == follows && state(!left) != follows)
        change(!left, follows);
}

void TkxCheckListBox::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // The item is looked up before the base class handles the press, whose selection signals and
    // scrolling may move things.
    QListWidgetItem *hit = itemAt(pos);
    QListWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton || !hit)
        return;
    const int index = row(hit);
    const QRect r = visualItemRect(hit);
    const int cw = CheckWidth();
    // The distance is taken from the edge where the boxes start, so one test serves both
    // directions: with cw 15, 0 to 14 hits L, 15 to 29 hits R, and beyond that the press only
    // selects.
    const int offset = layoutDirection() == Qt::RightToLeft ? r.right() - pos.x() : pos.x() - r.left();
    if (offset < cw)
        ToggleL(index);
    else if (offset < 2 * cw)
        ToggleR(index);
}

void TkxCheckListBox::keyPressEvent(QKeyEvent *e)
{
    QListWidget::keyPressEvent(e);
    // Space works the L box only; with Ctrl or Alt held it is left to the base class.
    if (e->key() == Qt::Key_Space && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        ToggleL(currentRow());
}

void TkxCheckListBox::focusInEvent(QFocusEvent *e)
{
    QListWidget::focusInEvent(e);
    // With FAutoSave on, changes are measured from the moment the list last got the focus.
    if (FAutoSave)
        Save();
}

void TkxCheckListBox::changeEvent(QEvent *e)
{
    QListWidget::changeEvent(e);
    // The item height comes from the font, so the rows must be laid out again.
    if (e->type() == QEvent::FontChange)
        doItemsLayout();
}

/*
 * Edits one cell of a string grid in place: a line edit that can also show an ellipsis button or a
 * popup pick list. UpdateContents() loads the cell named by the grid's FInplaceCol and
 * FInplaceRow, and InputComplite() writes changed text back to it. Keys come in through
 * keyPressEvent(), where the grid mode and edit style decide whether the line edit, the list or
 * the grid acts on them. Focus moves between editor, list and grid count as staying inside the
 * grid, so the grid's exit runs only when focus goes elsewhere.
 */
#include "controls/kxinplaceeditor.h"

#include "controls/kxdataentry.h"
#include "controls/kxstringgrid.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QToolButton>

#include <utility>

TkxInplaceEditor::TkxInplaceEditor(TkxStringGrid *AOwner) : QLineEdit(AOwner->viewport()), FGrid(AOwner)
{
    setFrame(false);
    hide();
    FButton = new QToolButton(this);
    FButton->setText(QStringLiteral("..."));
    FButton->setCursor(Qt::ArrowCursor);
    // A click must leave the focus in the editor; otherwise focusOutEvent() would see the focus go
    // to the button and report that the grid was left.
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->hide();
    connect(FButton, &QToolButton::clicked, this, [this] { DoEditButtonClick(); });

    FPickList = new QListWidget(this);
    // The popup flag makes the list a window of its own, so it is not clipped to the cell, and a
    // click outside closes it.
    FPickList->setWindowFlags(Qt::Popup);
    FPickList->setFocusProxy(nullptr);
    FPickList->hide();
    FPickList->installEventFilter(this);
    connect(FPickList, &QListWidget::itemClicked, this, [this] { CloseUp(true); });
}

void TkxInplaceEditor::setEditStyle(TEditStyle value)
{
    FEditStyle = value;
    FButton->setVisible(value == esEllipsis);
    // Keeps the text clear of the button: an editor 20 pixels high reserves 20, one 12 pixels high
    // reserves the minimum of 16.
    const int button = value == esEllipsis ? qMax(16, height()) : 0;
    setTextMargins(0, 0, button, 0);
    if (value != esPickList)
        CloseUp(false);
}

void TkxInplaceEditor::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    const int w = qMax(16, height());
    // Placed even while hidden, so that the button is already in position when setEditStyle()
    // shows it.
    FButton->setGeometry(width() - w, 0, w, height());
    if (FEditStyle == esEllipsis)
        setTextMargins(0, 0, w, 0);
}

void TkxInplaceEditor::UpdateContents()
{
    // A list still awaited for the previous cell must not open over this one.
    m_dropDownWaiting = false;
    setText(FGrid->Cells(FGrid->FInplaceCol, FGrid->FInplaceRow));
    // Called after the text is set, so the handler finds the cell's value in the editor and can
    // still change it.
    if (FGrid->OnShowEditor)
        FGrid->OnShowEditor(FGrid, FGrid->FInplaceCol, FGrid->FInplaceRow, this);
}

void TkxInplaceEditor::InputComplite()
{
    const int col = FGrid->FInplaceCol;
    const int row = FGrid->FInplaceRow;
    if (col < 0 || row < 0)
        return;
    // Unchanged text is not written, so merely passing through a cell causes no edit.
    if (text() != FGrid->Cells(col, row))
        FGrid->SetEditText(col, row, text());
}

void TkxInplaceEditor::DoEditButtonClick()
{
    if (FGrid->OnEditButtonClick)
        FGrid->OnEditButtonClick(FGrid);
}

QStringList TkxInplaceEditor::ListItems()
{
    QStringList items;
    // Asked afresh on each call; without a handler the list is empty.
    if (OnGetPickListitems)
        OnGetPickListitems(FGrid->FInplaceCol, FGrid->FInplaceRow, items);
    return items;
}

bool TkxInplaceEditor::ListVisible() const
{
    return FPickList->isVisible();
}

void TkxInplaceEditor::DropDown()
{
    if (FEditStyle != esPickList || ListVisible())
        return;
    const QStringList items = ListItems();
    FPickList->clear();
    FPickList->addItems(items);
    // An empty list may still be on its way: the request is remembered, and ListArrived() opens
    // the list later.
    m_dropDownWaiting = items.isEmpty();
    if (items.isEmpty())
        return;
    const int current = items.indexOf(text());
    // Text that is not among the items gives -1, and the first row is made current instead.
    FPickList->setCurrentRow(qMax(0, current));
    const int rows = qMin(FDropDownRows, int(items.size()));
    const int rowHeight = qMax(1, FPickList->sizeHintForRow(0));
    const int frame = 2 * FPickList->frameWidth();
    QPoint below = mapToGlobal(QPoint(0, height()));
    // Height follows the visible rows: 20 items with FDropDownRows at 8, rows of 16 pixels and a
    // frame of 1 pixel give 8 * 16 + 2 = 130.
    const QSize size(qMax(width(), FPickList->sizeHintForColumn(0) + frame + 20), rows * rowHeight + frame);
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Without enough room below, the list goes above the editor, its lower edge at the
        // editor's top.
        if (below.y() + size.height() > area.bottom())
            below.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
    }
    FPickList->setGeometry(QRect(below, size));
    FPickList->show();
    // The popup reason tells focusOutEvent() that the user has not left the grid.
    FPickList->setFocus(Qt::PopupFocusReason);
}

void TkxInplaceEditor::ListArrived()
{
    // The mark is cleared before the list opens, so one request opens it at most once. If the
    // items are still missing, DropDown() sets it again.
    if (std::exchange(m_dropDownWaiting, false) && isVisible())
        DropDown();
}

void TkxInplaceEditor::CloseUp(bool Accept)
{
    if (!ListVisible())
        return;
    const int index = FPickList->currentRow();
    // Hiding comes first, so a nested call finds the list closed and returns at once.
    FPickList->hide();
    if (Accept && index >= 0)
        setText(FPickList->item(index)->text());
    if (isVisible())
        setFocus(Qt::PopupFocusReason);
    // Runs after the text is set, so the handler sees the chosen item. With no current row the
    // text stays and the handler receives -1.
    if (Accept && FGrid->OnSelectListItems)
        FGrid->OnSelectListItems(FGrid, FGrid->FInplaceCol, FGrid->FInplaceRow, index);
}

bool TkxInplaceEditor::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == FPickList) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                CloseUp(true);
                return true;
            }
            if (k->key() == Qt::Key_Escape || (k->key() == Qt::Key_Up && k->modifiers() & Qt::AltModifier)) {
                CloseUp(false);
                return true;
            }
        } else if (e->type() == QEvent::Hide && isVisible()) {
            // Closed by a click outside the list.
            setFocus(Qt::PopupFocusReason);
        }
    }
    return QLineEdit::eventFilter(watched, e);
}

bool TkxInplaceEditor::Complete(const QString &key)
{
    // Selected text is the tail an earlier completion proposed, so the new key replaces it. With
    // "Table" shown and "able" selected, typing "a" makes "Ta".
    QString typed = hasSelectedText() ? text().left(selectionStart()) : text();
    typed += key;
    const QStringList items = ListItems();
    for (const QString &item : items) {
        // A shorter item cannot match, and skipping it keeps item[i] in range below.
        if (item.size() < typed.size())
            continue;
        bool same = true;
        for (int i = 0; i < typed.size() && same; ++i) {
            QChar a = item[i];
            QChar b = typed[i];
            // Case is ignored for ASCII letters only; other characters must match exactly.
            if (a.unicode() < 128)
                a = a.toLower();
            if (b.unicode() < 128)
                b = b.toLower();
            same = a == b;
        }
        if (!same)
            continue;
        setText(item);
        setCursorPosition(item.size());
        // Selects the part the user did not type, ready to be overwritten: "Ta" completed to
        // "Table" selects the last three characters. The first matching item in list order wins.
        cursorBackward(true, int(item.size() - typed.size()));
        return true;
    }
    return false;
}

bool TkxInplaceEditor::event(QEvent *e)
{
    // Tab reaches the grid mode rules instead of the focus chain.
    if (kxdataentry::TakeTabKeys(e, [this](QKeyEvent *k) { keyPressEvent(k); }))
        return true;
    return QLineEdit::event(e);
}

void TkxInplaceEditor::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    const auto shift = e->modifiers();
    const auto mode = FGrid->GridMode();
    const bool hasList = FEditStyle == esPickList;
    e->accept();
    // Typing goes on in the editor: a list asked for before stays shut.
    m_dropDownWaiting = false;

    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Stored before the key is handed on, while FInplaceCol and FInplaceRow still name the
        // cell the text was typed in.
        if (mode == geAccess)
            InputComplite();
        if (key == Qt::Key_Down && hasList) {
            // In geAccess mode a plain Down belongs to the grid, and Alt+Down opens the list. In
            // the other modes Down alone is enough.
            if (mode != geAccess || shift.testFlag(Qt::AltModifier)) {
                DropDown();
                return;
            }
        }
        PlatformKeyDown(e);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The arrows leave the cell only when the editor is empty, or when all its text is
        // selected with the cursor at the start. Otherwise they move within the text.
        if (mode == geAccess && cursorPosition() == 0 && selectedText().size() == text().size()) {
            InputComplite();
            FGrid->GridKeyDown(key, shift);
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter goes to the grid in geAccess mode with any edit style, but in geExcel mode only
        // with the plain one. In the remaining cases an open list takes it first.
        if (mode == geAccess || (mode == geExcel && FEditStyle == esSimple)) {
            if (mode == geAccess)
                InputComplite();
            FGrid->GridKeyDown(key, shift);
            FGrid->GridEnterChar();
            return;
        }
        if (ListVisible()) {
            CloseUp(true);
            return;
        }
        FGrid->GridEnterChar();
        return;
    case Qt::Key_F4:
        if (hasList) {
            DropDown();
            return;
        }
        break;
    default:
        break;
    }

    const QString typed = e->text();
    // Only a single printable character is completed. Backspace and Delete carry control
    // characters as text, so they reach the line edit and really delete instead of having the
    // removed tail filled in again.
    if (hasList && typed.size() == 1 && typed[0].unicode() >= 0x20 && typed[0].unicode() != 0x7F
        && !shift.testFlag(Qt::ControlModifier) && Complete(typed))
        return;
    QLineEdit::keyPressEvent(e);
}

void TkxInplaceEditor::PlatformKeyDown(QKeyEvent *e)
{
    const int key = e->key();
    const auto shift = e->modifiers();
    switch (key) {
    case Qt::Key_Escape:
        // Typed text is dropped; the cell keeps its value.
        setText(FGrid->Cells(FGrid->FInplaceCol, FGrid->FInplaceRow));
        // With goAlwaysShowEditor the editor stays open and shows the cell's value again.
        if (!FGrid->Options().testFlag(goAlwaysShowEditor))
            FGrid->HideEditor();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Home and End move within the text; together with Ctrl they go to the grid.
        if (shift.testFlag(Qt::ControlModifier))
            FGrid->GridKeyDown(key, shift);
        else
            QLineEdit::keyPressEvent(e);
        return;
    default:
        FGrid->GridKeyDown(key, shift);
        return;
    }
}

void TkxInplaceEditor::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (FEditStyle != esPickList) {
        QLineEdit::mouseDoubleClickEvent(e);
        return;
    }
    const QStringList items = ListItems();
    if (items.size() < 2)
        return;
    // Steps the pick list to its next item.
    const int current = items.indexOf(text());
    // The step wraps round: with three items, index 2 leads back to 0. Text not in the list has
    // index -1 and so leads to the first item.
    setText(items[(current + 1) % items.size()]);
    selectAll();
}

void TkxInplaceEditor::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    // FInside guards against entering twice when the focus only moves from the grid to its editor.
    if (!FGrid->FInside)
        FGrid->GridEnter();
}

void TkxInplaceEditor::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    QWidget *next = QApplication::focusWidget();
    // A popup such as a context menu, the grid itself and the pick list do not count as leaving;
    // any other loss of focus does.
    if (e->reason() == Qt::PopupFocusReason || next == FGrid || next == FPickList || ListVisible())
        return;
    FGrid->GridExit();
}

void TkxInplaceEditor::dragEnterEvent(QDragEnterEvent *e)
{
    QLineEdit::dragEnterEvent(e);
    // Asked after the line edit has judged the drag, because its answer is the starting value the
    // grid's handler receives.
    askGridOverDrag(e);
}

void TkxInplaceEditor::dragMoveEvent(QDragMoveEvent *e)
{
    QLineEdit::dragMoveEvent(e);
    askGridOverDrag(e);
}

void TkxInplaceEditor::askGridOverDrag(QDragMoveEvent *e)
{
    if (FGrid->OnDragOver) {
        // The handler may turn the line edit's answer round either way, and its result is final.
        // Without a handler that answer stands.
        bool accept = e->isAccepted();
        FGrid->DragOverFromEditor(e->source(), e->position().toPoint(), accept);
        e->setAccepted(accept);
    }
}

void TkxInplaceEditor::dropEvent(QDropEvent *e)
{
    QLineEdit::dropEvent(e);
    const QPoint p = e->position().toPoint();
    // The line edit has already taken the drop when the grid hears of it, and the position passed
    // on is relative to the editor.
    DragDrop(e->source(), p.x(), p.y());
}

void TkxInplaceEditor::DragDrop(QObject *Source, int X, int Y)
{
    FGrid->DragDropFromEditor(Source, QPoint(X, Y));
}

// In-place editor of the string grid: a line edit that may carry an ellipsis
// button or a drop-down pick list (with completion while typing), and that
// hands the keys of the grid modes back to its grid.
#pragma once

#include <QLineEdit>
#include <QStringList>
#include <functional>

class QListWidget;
class QToolButton;
class TkxStringGrid;

enum TEditStyle { esSimple, esEllipsis, esPickList };

class TkxInplaceEditor : public QLineEdit
{
    Q_OBJECT

public:
    explicit TkxInplaceEditor(TkxStringGrid *AOwner);

    TEditStyle EditStyle() const { return FEditStyle; }
    void setEditStyle(TEditStyle value);
    // Rows the drop-down list shows.
    int DropDownRows() const { return FDropDownRows; }
    void setDropDownRows(int value) { FDropDownRows = value; }

    // Fills the drop-down list before it opens and before a completion.
    std::function<void(int ACol, int ARow, QStringList &Items)> OnGetPickListitems;

    // Commits the editor: its text goes to the grid's current cell when it differs.
    void InputComplite();
    // A drop onto the editor reaches the grid's drop handler.
    void DragDrop(QObject *Source, int X, int Y);

    bool ListVisible() const;
    // Drops the list down; asked while it is empty (a list still being
    // read), it drops down at ListArrived unless a key was typed meanwhile.
    void DropDown();
    void ListArrived();
    // Closes the list; with Accept the selected item becomes the text.
    void CloseUp(bool Accept);
    QListWidget *PickList() const { return FPickList; }
    QToolButton *EditButton() const { return FButton; }
    // The ellipsis button's action (a click on it).
    void DoEditButtonClick();
    // Loads the text of the grid's current cell and adjusts the editor for it.
    void UpdateContents();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QStringList ListItems();
    bool Complete(const QString &key);
    // The platform's handling of a key the grid modes leave alone.
    void PlatformKeyDown(QKeyEvent *e);
    // A drag over the editor is the grid's to accept when it handles OnDragOver.
    void askGridOverDrag(QDragMoveEvent *e);

    TkxStringGrid *FGrid;
    TEditStyle FEditStyle = esSimple;
    int FDropDownRows = 20;
    QToolButton *FButton = nullptr;
    QListWidget *FPickList = nullptr;
    bool m_dropDownWaiting = false;
};

// TkxCodeAssist: the completion pop-up of an SQL editor. A frameless tool
// window with a two-column list under the caret; the keyboard focus stays in
// the editor, whose keys reach the pop-up first (through the editor's input
// hook) so that navigation keys move in the list while typed characters go
// both into the editor and into the hidden prefix field that filters the
// list. Accepting replaces the word at the caret with the chosen name.
#pragma once

#include "controls/kxeditorinput.h"
#include "core/codeassist.h"
#include "editor/editorcontrol.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QTreeWidget;
class TEditor;
class TkxConnection;
class TStringList;

namespace Ui {
class TkxCodeAssist;
}

class TkxCodeAssist : public QWidget
{
    Q_OBJECT

public:
    // AEdit: the editor; AOwner: the window that owns the pop-up; X, Y: the
    // caret point of the request, in the editor's viewport. Hidden until shown.
    TkxCodeAssist(TEditor *AEdit, QWidget *AOwner, int X, int Y);
    ~TkxCodeAssist() override;

    // All candidates, index by index; filled before ShowItems.
    QStringList CaptionList;
    QStringList SubItemList;
    QList<int> ImageList;
    // The candidates matching the prefix, in candidate order.
    QStringList CaptionListW;
    QStringList SubItemListW;
    QList<int> ImageListW;
    // The program's reserved words.
    const TStringList *RWTable = nullptr;
    int ItemMax = 100;

    // The two columns: captions and widths.
    void SetColumns(const QString &first, const QString &second, int firstWidth, int secondWidth);
    // The prefix to match, with its caret at the end.
    void SetBuffer(const QString &buffer);
    // Refills the rows with the candidates that begin with the prefix (upper
    // case), at most ItemMax of them; the first is current.
    void ShowItems();
    // Adds the next matching row, if any is left.
    void AddItems(int count = 1);
    int RowCount() const;
    QString RowCaption(int row) const;
    int CurrentRow() const;

    // Accepts the current row: the word at the editor's caret is replaced by
    // its name (quoted when needed) and the pop-up closes. Returns whether the
    // key (Key; Enter for 13) must still reach the editor.
    bool Accept(QChar key);
    // A name read from the catalog as inserted: bare only when it is a plain
    // lower-case identifier and no keyword, else in double quotes with inner
    // quotes doubled, so the inserted text always names that object.
    QString InsertText(const QString &name) const;
    // What accepting a shown row inserts: a keyword row and the "*" of a
    // column list as they are, every other row as InsertText gives its name.
    QString RowInsertText(int row) const;

    // Offers an input event of the editor; true when the pop-up consumed it.
    bool EditorEvent(QEvent *event);

    // The editor; null once it is gone or while it is being destroyed.
    TEditor *Editor() const { return qobject_cast<TEditor *>(FOwner.data()); }
    QTreeWidget *List() const;

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyEvent(QKeyEvent *event);
    void place(int x, int y);
    // The list still stands under the caret's row: the row is where it was
    // on the screen and inside the editor's view.
    bool caretRowInPlace() const;

    std::unique_ptr<Ui::TkxCodeAssist> ui;
    // Kept as an object: while the editor is being destroyed its events still
    // arrive here, and it is then no editor any more (Editor() is null).
    QPointer<QObject> FOwner;
    QWidget *FOwnerView = nullptr; // the editor's viewport, only compared with
    QPoint FCaret;                 // the caret point of the request, in the viewport
    QPoint FCaretOnScreen;         // the same, on the screen when the list opened
    QLineEdit *Buf = nullptr;
};

// The open pop-up of an editor (TkxMemo.CodeAssist), null when none.
TkxCodeAssist *CodeAssistOf(TEditor *editor);
// The remembered size of an editor's pop-up (TkxMemo.CASize).
TkxCodeAssistExtent &CodeAssistExtentOf(TEditor *editor);
// Stores the open pop-up's size and column widths, frees it and gives the
// editor the focus; nothing when none is open (TkxMemo.CloseCodeAssist).
void CloseCodeAssist(TEditor *editor);

// The dotted word before the editor's caret that code assist completes
// (TkxMemo.GetCodeAssistToken), read with ReadCodeAssistWord over the text up
// to the caret; not valid where nothing is to be completed.
TCodeAssistWord GetCodeAssistToken(TEditor *editor);

// Answers an editor's code-assist request: reads the word before the caret
// and shows the candidates (the single one is inserted at once); nothing
// when the option is off, a pop-up is open or nothing fits. Without a local
// wait: the catalog is read on Connection's session
// queue, the editor being the statements' context, and the pop-up opens when
// the answer arrives if the caret is still where it was, the row unchanged
// and the editor has the focus. A newer request of the editor supersedes an
// older one; Escape in the editor cancels a request that still waits. The
// editor shows the busy cursor meanwhile. A database error other than the
// user's cancel goes to Failed.
void ShowCodeAssist(TEditor *Memo, QWidget *Owner, TkxConnection *Connection, const QString &DefaultSchema,
                    int ServerVersion, bool IsEDB, int X, int Y, std::function<void(std::exception_ptr)> Failed);

// TkxMemo: the text area of every window that shows or edits SQL or program
// source. It is the editor control with SQL word boundaries for word
// selection, ten numbered row marks, a jump to a numbered row, case changes of
// the selection, a lock on the automatic scrolling to the caret, undo and redo
// by request code, and the state of the find and replace commands.
#pragma once

#include "editor/editorcontrol.h"
#include "editor/editorprop.h"
#include "editor/textsearch.h"
#include "controls/kxeditorinput.h"

#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QVector>

class TkxCodeAssist;
class TkxMacroList;

class TkxMemo : public TEditor
{
    Q_OBJECT

public:
    explicit TkxMemo(QWidget *parent = nullptr);
    ~TkxMemo() override;

    // Find and replace state, kept per memo between commands.
    QString ReplaceValue;
    QString SearchValue;
    TSearchOptions SearchOptions = 0;
    bool NotFindMsg = false;
    bool Research = false;

    // While true the memo does not scroll to keep the caret visible.
    bool LockScrollCaret = false;

    // The status bar and the panel given to show the caret position in (not
    // owned; a window's layout gives it the main window's status bar). The
    // memo only keeps them.
    QStatusBar *CaretPosBar() const { return FCaretPosBar; }
    void SetCaretPosBar(QStatusBar *bar) { FCaretPosBar = bar; }
    QWidget *CaretPosPanel() const { return FCaretPosPanel; }
    void SetCaretPosPanel(QWidget *panel) { FCaretPosPanel = panel; }

    // The program-wide keyboard macro (not owned; ApplyControlOptions sets
    // it). Without one every macro operation does nothing.
    TkxMacroList *MacroList() const;
    void SetMacroList(TkxMacroList *list);
    virtual void BeginMacroRec();
    virtual void EndMacroRec();
    virtual void CancelMacroRec();
    virtual void ExecuteMacro();
    virtual void CancelMacroExec();
    // Without a macro list nothing is written and nothing is read (false).
    bool SaveMacroFile(const QString &i_sFilePath);
    bool LoadMacroFile(const QString &i_sFilePath);

    // The open code-assist pop-up (null when none), its size remembered
    // between openings, and closing it.
    TkxCodeAssist *CodeAssist() const;
    TkxCodeAssistExtent &CASize();
    void CloseCodeAssist();

    // The characters that end a word for word selection and error marking.
    static bool IsWordDelimiter(QChar c);

    // Selects the rows SP to EP as whole rows (marks a failed statement).
    void MultiLineSelect(int SP, int EP);
    void BeginUpdate();
    void EndUpdate();
    // Caret to the row that the left bar shows as Line, with context rows
    // above and below it in view.
    void Jump(int Line);
    // Caret to character offset SelIndex from the start of screen row
    // StartRow (a line break counts 2).
    void SetSelIndex(int StartRow, int SelIndex);
    // Upper/lower case of the selected characters, as one undoable step.
    void SelUpperCase();
    void SelLowerCase();

    // Numbered row marks 0..9.
    bool UsingRowMark() const;
    bool RowMarkUsed(int index) const { return index >= 0 && index < 10 && m_useRowMark[index]; }
    void SetRowMark();
    void NextRowMark();
    void PrevRowMark();
    // The undo request of the edit commands: Redo for 1, Undo otherwise;
    // nothing on a read-only memo.
    void WMUndo(int wParam);

    // The number of rows the left bar numbers (1 for an empty text).
    int GetLineNumberCount() const;

    // Selects the word that ends at or contains the character boundary
    // CharIndex of screen row ARow; false when nothing is selected.
    bool SelectWordAt(int ARow, int CharIndex);

    void ScrollCaret() override;

    // Find and replace through the editor's find and replace dialogs. The
    // search text, replacement and options stay with the memo, so NextSearch
    // and PrevSearch repeat the last find or replace. With Research on, a
    // search that finds nothing more starts again from the other end of the
    // text (only when the text occurs at all); with NotFindMsg on, a failed
    // search says so.
    void ShowSearchDialog();
    void ShowReplaceDialog();
    // 6 (Yes) when a hit was found and marked, 7 (No) otherwise.
    quint16 NextSearch();
    quint16 PrevSearch();
    // Drops the hit marking and the selection; with true also the search text.
    void ClearSearch(bool i_bSearchValCrear);

protected:
    // Selects the word at a point by the memo's delimiters (every select
    // form of the editor comes here; a double click selects at the caret).
    void DoSelectTokenFromPos(const QPoint &pos, bool useHighlighter, bool bracket) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void changeSelCase(bool upper);
    void resetInputModes();
    int rowMarksOf(int row) const;
    void notFound() const;
    void placeForRestart(bool down);
    bool probe(bool down) const;
    bool restart(bool down);
    // NextSearch (down) or PrevSearch: when nothing more is found and the
    // text occurs at all, once more from the text's other end (Research).
    quint16 searchAgain(bool down);
    void replaceStep();

    bool m_useRowMark[10] = {};
    QPointer<QStatusBar> FCaretPosBar;
    QPointer<QWidget> FCaretPosPanel;
};

// The settings component of the program's own class held by the main window.
class TkxMemoProp : public TEditorProp
{
    Q_OBJECT

public:
    using TEditorProp::TEditorProp;
};

// Makes a memo show plain text (a log): every token kind in the font colour,
// no bracket pairs; with hideSpaceMark also no mark on full-width spaces.
void SetPlainTextLook(TkxMemo *memo, bool hideSpaceMark);

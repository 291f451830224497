// TEditor: the text editor control. It shows a screen-row list (which several
// editors may share) with its own caret, scrolling, row/column mapping, word
// wrap, token colours, selection, search hits, row marks, the column ruler, the
// line-number bar and the image bar.
#pragma once

#include "editorclient.h"
#include "editoroptions.h"
#include "editorscreenstrings.h"
#include "textsearch.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPixmap>
#include <QTimer>
#include <functional>

enum TEditorSelectionMode { smLine, smBox };
enum TEditorHitStyle { hsSelect, hsDraw, hsCaret };
enum TEditorSelectionState { sstNone, sstInit, sstSelected, sstHitSelected };
enum TEditorSelDragState { sdNone, sdInit, sdDragging };
enum TEditorMouseCursorState { mcClient, mcLeftMargin, mcTopMargin, mcInSel, mcDragging, mcDraggingCopy };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TBorderStyle { bsNone, bsSingle };

struct TSelectedPosition
{
    int Sr = 0;
    int Er = 0;
    int Sc = 0;
    int Ec = 0;
};

// A place in the text: a screen row or logical line and a character index.
struct TEditorStrInfo
{
    int Line = -1;
    int CharIndex = -1;
};

class QIODevice;
class TEditor;
using TEditorEvent = std::function<void(TEditor *sender)>;
using TDrawLineEvent = std::function<void(TEditor *sender, const QString &lineStr, int x, int y, int index,
                                          const QRect &rect, bool selected)>;
using TSelectionChangeEvent = std::function<void(TEditor *sender, bool selected)>;

class TEditor : public QAbstractScrollArea, public IEditorScreenClient
{
    Q_OBJECT

public:
    explicit TEditor(QWidget *parent = nullptr);
    ~TEditor() override;

    // --- owned parts ---
    TEditorStrings *Lines() const { return m_lines.get(); }
    void SetLines(const QStringList &lines);
    TEditorScreenStrings *InternalList() const { return m_list; }
    TEditorCaret *Caret() const { return m_caret.get(); }
    // The caret settings given are the editor's own: a box selection frees
    // the caret only while it lasts, and then the free-caret setting returns.
    void SetCaret(const TEditorCaret &v)
    {
        m_caret->Assign(v);
        DefaultCaretFreeCaret = v.FreeCaret;
    }
    TEditorMarks *Marks() const { return m_marks.get(); }
    void SetMarks(const TEditorMarks &v) { m_marks->Assign(v); }
    TEditorMargin *Margin() const { return m_margin.get(); }
    void SetMargin(const TEditorMargin &v) { m_margin->Assign(v); }
    TEditorImagebar *Imagebar() const { return m_imagebar.get(); }
    void SetImagebar(const TEditorImagebar &v) { m_imagebar->Assign(v); }
    TEditorLeftbar *Leftbar() const { return m_leftbar.get(); }
    void SetLeftbar(const TEditorLeftbar &v) { m_leftbar->Assign(v); }
    TEditorRuler *Ruler() const { return m_ruler.get(); }
    void SetRuler(const TEditorRuler &v) { m_ruler->Assign(v); }
    TEditorSpeed *Speed() const { return m_speed.get(); }
    void SetSpeed(const TEditorSpeed &v) { m_speed->Assign(v); }
    TEditorViewInfo *View() const { return m_view.get(); }
    void SetView(const TEditorViewInfo &v);
    TEditorUndoObj *EditorUndoObj() const { return m_list->UndoObj(); }
    // Shares Source's text, undo history and wrap settings.
    virtual void ExchangeList(TEditor *source);

    THighlighter *Highlighter() const { return m_highlighter; }
    void SetHighlighter(THighlighter *value);
    virtual THighlighter *GetActiveHighlighter() const;
    const TStringList &ReserveWordList() const;
    void SetReserveWordList(const QStringList &words);

    // --- settings ---
    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor c);
    void SetEditorFont(const QFont &f);
    const QFont &MBCSFont() const { return m_mbcsFont; }
    void SetMBCSFont(const QFont &f);
    bool UseMBCSFont() const { return m_useMBCSFont; }
    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(TScrollStyle v);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    bool OverWrite() const { return m_overWrite; }
    void SetOverWrite(bool v);
    bool Modified() const { return m_modified; }
    void SetModified(bool v) { m_modified = v; }
    bool WordWrap() const { return m_list->WordWrap(); }
    void SetWordWrap(bool v) { m_list->SetWordWrap(v); }
    TEditorWrapOption *WrapOption() const { return m_list->WrapOption(); }
    void SetWrapOption(const TEditorWrapOption &v) { m_list->WrapOption()->Assign(v); }
    int UndoListMax() const { return m_list->UndoObj()->ListMax(); }
    void SetUndoListMax(int v) { m_list->UndoObj()->SetListMax(v); }
    const TCharSet &Delimiters() const { return m_delimiters; }
    void SetDelimiters(const TCharSet &d) { m_delimiters = d; }
    virtual TCharSet DefaultDelimiters() const { return DefaultDelimiterSet(); }
    QString HitText() const { return m_hitText; }
    void SetHitText(const QString &v);
    TEditorHitStyle HitStyle() const { return m_hitStyle; }
    void SetHitStyle(TEditorHitStyle v);
    int ScrollMax() const { return m_hScrollMax; }
    void SetScrollMax(int v) { m_hScrollMax = v; }
    bool WantReturns = true;
    bool WantTabs = true;
    bool CodeAssistCallOfDot = false;
    bool CodeAssistDelayShow = false;
    int CodeAssistDelayTime = 0;
    TEditorSelectionMode DefaultSelectMode = smLine;
    bool DefaultCaretFreeCaret = true;
    bool KeyDownAltKey = false;

    // --- geometry and positions ---
    int Row() const { return m_row; }
    void SetRow(int value);
    int Col() const { return m_col; }
    void SetCol(int value);
    int TopRow() const { return m_topRow; }
    void SetTopRow(int value);
    int TopCol() const { return m_topCol; }
    void SetTopCol(int value);
    int RowCount() const { return m_rowCount; }
    int ColCount() const { return m_colCount; }
    int ColWidth() const { return m_fontWidth; }
    int FontHeight() const { return m_fontHeight; }
    int RowHeight() const override { return m_fontHeight + m_margin->Underline + m_margin->Line(); }
    int LeftScrollWidth() const { return m_leftScrollWidth; }
    int LeftMargin() const;
    int TopMargin() const;
    int ImagebarWidth() const { return m_imagebarWidth; }
    int LeftbarWidth() const { return m_leftbarWidth; }
    int RulerHeight() const { return m_rulerHeight; }
    int ListCount() const { return m_list->Count(); }
    TRowAttribute ListRow(int index) const;
    QString ListString(int index) const;
    TRowMarks ListRowMarks(int index) const;
    void SetListRowMarks(int index, TRowMarks value);
    TRowAttributeData ListData(int index) const { return m_list->RowData(index); }

    void PosToRowCol(int xPos, int yPos, int &aRow, int &aCol, bool split) const;
    void SetRowCol(int aRow, int aCol);
    void AdjustCol(bool keep, int step);
    void SetRowColFromCharIndex(int aRow, int offset) override;
    int CharOffsetBetween(int aFrom, int aTo, int aCol) const;
    // A row's characters with its end, the one rule of the text offsets: a
    // line break 2, a wrap 0, and the end of the text 1 when textEndCounts
    // (the caret's offsets and the edit-control requests that walk rows),
    // 0 when not (the text's length and the offset of a point).
    int RowLengthWithEnd(int row, bool textEndCounts) const;
    // The text offset at which a row starts (past the last row: the text's
    // length), each row before it counted without the end of the text.
    int RowStartOffset(int row) const;
    QString ExpandTab(const QString &s) const { return ::ExpandTab(s, CellMapOptions()); }
    int ExpandTabLength(const QString &s) const { return ::ExpandTabLength(s, CellMapOptions()); }
    QString RowCellMap(int row) const;
    // The character index in its row of the character at or after column ACol
    // of a row (beyond the row end: the length plus the cells past it).
    int RowColToChar(int aRow, int aCol) const;
    // The character index in the logical line of column ACol of screen row
    // ARow; -1 for a row below 0 or past the row count, or a column below 0.
    int ColToChar(int aRow, int aCol) const;
    bool AmbiguousWide() const;

    void CalcFontMetrics();
    void CalcColCount();
    void SetScrollRanges();
    void RecalcView();
    void ScrollRows(int count);
    virtual void ScrollCaret();
    virtual void CaretBeginUpdate() override;
    virtual void CaretEndUpdate() override;
    virtual bool CaretOutOfView() const;
    virtual void UpdateCaret();
    virtual void PlaceCaret();
    QPoint CaretPixelPos() const;
    // The caret in its current shape at its place: a block a cell wide in
    // overwrite mode (two on the first cell of a double-width character), a
    // line two pixels high with the brief style, else a bar two pixels wide;
    // a search hit shown as the caret is as wide as the hit.
    QRect MakeCaret() const;
    bool CaretShowing() const { return m_caretShowing; }
    // Tells the input method where the caret stands (its candidate window follows it).
    void SetImeWindowPos();
    // The composition under way, shown at the caret.
    QString PreeditText() const { return m_preedit; }

    // --- selection and text offsets ---
    TEditorSelectionMode SelectionMode() const { return m_selectionMode; }
    void SetSelectionMode(TEditorSelectionMode v);
    TEditorSelectionState SelectionState() const { return m_selectionState; }
    bool Selected() const { return m_selectionState == sstSelected; }
    bool HitSelected() const { return m_selectionState == sstHitSelected; }
    bool SelectedData() const { return Selected() || HitSelected(); }
    bool SelectedDraw() const { return Selected() || (HitSelected() && m_hitStyle == hsDraw); }
    const TSelectedPosition &SelDrawPosition() const { return m_selDraw; }
    const TSelectedPosition &SelStrPosition() const { return m_selStr; }
    void InitSelection();
    void UpdateSelection();
    void CleanSelection() override;
    void SelectAll();
    int SelStart() const;
    void SetSelStart(int value);
    int SelLength() const;
    void SetSelLength(int value);
    QString SelText() const;
    void SetSelText(const QString &text);
    int HitSelLength() const { return m_hitSelLength; }
    void SetHitSelLength(int value);
    void Clear() { m_lines->Clear(); }
    bool CanUndo() const { return m_list->UndoObj()->CanUndo(); }
    bool CanRedo() const { return m_list->UndoObj()->CanRedo(); }
    void Undo();
    void Redo();

    // --- editing input ---
    // Inserts at the caret: over a selection, over the characters at the caret in
    // overwrite mode, after blanks that fill a gap beyond the row end.
    void PutStringToLine(const QString &source);
    void DeleteSelection();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // The character whose cells include Col; beyond the row end, length + the cells past it.
    int CaretCharIndex() const;
    // Cells of the leading blanks; -1 for an empty text.
    int IndentWidth(const QString &s) const;
    bool TokenStartPos(int &aRow, int &aCol, int direction);
    int PrevIndentWidth(int aRow) const;
    // Asks the owner for code assist at the caret (F6, Ctrl+Space, "." when enabled).
    void RequestCodeAssist();
    std::function<void(TEditor *sender, const QPoint &caret)> OnCodeAssist;

    // --- search ---
    // Finds SearchValue from the caret, the selection or the last hit, in the
    // direction the options give, and marks the match. Never wraps around.
    virtual bool Search(const QString &searchValue, TSearchOptions searchOptions);
    void HitToSelected();

    // --- editing commands ---
    void SelCommentOut();
    void SelTabIndent();
    void SelTabUnIndent();
    void SelIndent();
    void SelUnIndent();
    // Replaces the selection with, or inserts at the caret, a text that may hold line breaks.
    void SetSelTextBuf(const QString &buffer);
    // Copies at most bufSize - 1 characters of the selected text into buffer
    // and a terminating zero after them; returns the number copied (nothing
    // is written when bufSize is below 1).
    int GetSelTextBuf(QChar *buffer, int bufSize) const;
    // Saves the screen-row list: every row followed by CR LF, as UTF-8.
    // ListToFile replaces the file only once the whole text is written; both
    // throw an Exception on a failed write (an old file stays as it was).
    void ListToStream(QIODevice &stream) const;
    void ListToFile(const QString &fileName) const;
    // Pastes the lines of a text as a rectangle at the selection or the caret.
    void SetSelTextBox(const QString &buffer);
    void ClearSelection() { DeleteSelection(); }
    void DeleteRow(int index);
    virtual void PutRowMark(int index, TRowMark mark);
    virtual void DeleteRowMark(int index, TRowMark mark);
    virtual void GotoRowMark(TRowMark mark);
    // The selected rows as they read without the selected text.
    void TextWithoutSelection(TEditorStringList &list) const;

    // Tokens and words at a client point or at the caret.
    int TokenFromPos(const QPoint &pos);
    int TokenFromCaret() { return TokenFromPos(CaretPixelPos()); }
    int TokenBracketFromPos(const QPoint &pos);
    int TokenBracketFromCaret() { return TokenBracketFromPos(CaretPixelPos()); }
    QString TokenStringFromPos(const QPoint &pos);
    QString TokenStringFromCaret() { return TokenStringFromPos(CaretPixelPos()); }
    QString TokenStringBracketFromPos(const QPoint &pos);
    QString TokenStringBracketFromCaret() { return TokenStringBracketFromPos(CaretPixelPos()); }
    QString WordFromPos(const QPoint &pos);
    QString WordFromCaret() { return WordFromPos(CaretPixelPos()); }
    void SelectTokenFromPos(const QPoint &pos) { DoSelectTokenFromPos(pos, true, false); }
    void SelectTokenFromCaret() { SelectTokenFromPos(CaretPixelPos()); }
    void SelectTokenBracketFromPos(const QPoint &pos) { DoSelectTokenFromPos(pos, true, true); }
    void SelectTokenBracketFromCaret() { SelectTokenBracketFromPos(CaretPixelPos()); }
    void SelectWordFromPos(const QPoint &pos) { DoSelectTokenFromPos(pos, false, false); }
    void SelectWordFromCaret() { SelectWordFromPos(CaretPixelPos()); }
    void SelectWordFromPosStatsPack(const QPoint &pos) { DoSelectWordFromPosStatsPack(pos, false, false); }
    void SelectWordFromCaretStatsPack() { SelectWordFromPosStatsPack(CaretPixelPos()); }

    // Queries.
    bool GetInfo(const QPoint &pos, TEditorStrInfo &info) { return PosToStrInfo(pos, info); }
    TEditorStrInfo StrInfoFromPos(const QPoint &pos);
    int CharFromPos(const QPoint &pos);
    int RowToLines(int index) const;
    int LinesToRow(int index) const;
    int GetLineNumberCount() const;
    int GetTextLen() const;

    // The edit-control requests, with full int positions.
    void WMCut();
    void WMCopy();
    void WMPaste();
    // The text request: the whole text replaced, unless read-only.
    void SetWindowText(const QString &text);
    QString WindowText() const { return m_lines->Text(); }
    // The selection as start and end text offsets.
    void GetSel(int &start, int &end) const;
    // Start 0 with end -1 selects all; otherwise the smaller to the larger.
    void SetSel(int start, int end);
    // The text offset of a screen row's start (-1: the caret row); -1 for a
    // row at or past the last.
    int LineIndex(int row) const;
    // The screen row holding a text offset (-1: the selection's first row,
    // or the caret row); an offset inside a line break gives the row it ends.
    int LineFromChar(int offset) const;
    // The length of the row holding an offset; for -1 the unselected
    // characters of the selection's rows, or the caret row's length.
    int LineLength(int offset) const;
    // The client point where the character at a text offset starts.
    QPoint PosFromChar(int offset) const;
    // The text offset and row under a client point (the row is not clamped
    // to the text); false outside the client area.
    bool CharFromPosRequest(const QPoint &pos, int &offset, int &row) const;
    // Brings the caret into view (a third of the page from the edge).
    void ScrollCaretIntoView();
    QString GetLine(int row) const { return row >= 0 && row < ListCount() ? ListString(row) : QString(); }
    bool CanUndoRequest() const { return !m_readOnly && CanUndo(); }
    bool UndoRequest();
    void EmptyUndoBuffer();
    int GetFirstVisibleLine() const { return m_topRow; }

    // Alt-key switch of the selection mode (the owner calls these).
    void ChangingSelectModeAltKey();
    void ChangedSelectModeAltKey();
    bool IsSelectedArea(int aRow, int aCol) const;
    void StartSelection();
    void StartRowSelection(int aRow);
    void ExtendRowSelection(int aRow);
    void SetCursorState(TEditorMouseCursorState state);
    TEditorMouseCursorState CursorState() const { return m_cursorState; }
    virtual bool CanSelDrag() const;
    TEditorSelDragState SelDragState() const { return m_selDragState; }
    virtual void CopySelection(int aRow, int aCol);
    void MoveSelection(int aRow, int aCol);

    // --- painting ---
    void InvalidateRowText(int aRow) override;
    void InvalidateRows(int a, int b);
    // The line numbers of rows a..b (either order, clipped to the rows in
    // view) are painted again.
    void InvalidateLeftbar(int a, int b);
    int UnderlinePos(int aRow) const;
    void UnderlineBeginUpdate();
    void UnderlineEndUpdate();
    // Text with every glyph centred in its cells.
    void DrawTextRect(QPainter &p, const QRect &rect, int x, int y, const QString &s, bool opaque);

    TEditorEvent OnCaretMoved;
    TEditorEvent OnChange;
    TEditorEvent OnSelectionModeChange;
    TEditorEvent OnTopColChange;
    TEditorEvent OnTopRowChange;
    TDrawLineEvent OnDrawLine;
    TSelectionChangeEvent OnSelectionChange;

    // --- IEditorScreenClient ---
    int ClientRow() const override { return m_row; }
    void SetClientRow(int r) override { SetRow(r); }
    int ClientCol() const override { return m_col; }
    void SetClientCol(int c) override { SetCol(c); }
    int ClientTopRow() const override { return m_topRow; }
    void SetClientTopRow(int r) override { SetTopRow(r); }
    bool ClientFocused() const override { return hasFocus(); }
    bool ClientHasSelection() const override { return m_selectionState != sstNone; }
    void ScreenChanged() override;
    void RefreshClient() override;
    int ScreenHeight() const override { return viewport()->height(); }
    bool InitBracketsFull() const override { return m_speed->InitBracketsFull; }
    THighlighter *ActiveHighlighter() const override { return GetActiveHighlighter(); }
    TCellMapOptions CellMapOptions() const override;
    void LinesBeginUpdate() override;
    void LinesEndUpdate() override;

protected:
    virtual void OptionChanged(TPersistent *sender);
    virtual void DoCaretMoved() { if (OnCaretMoved) OnCaretMoved(this); }
    virtual void DoChange() { if (OnChange) OnChange(this); }
    virtual void DoTopRowChange() { if (OnTopRowChange) OnTopRowChange(this); }
    virtual void DoTopColChange() { if (OnTopColChange) OnTopColChange(this); }
    virtual void DoSelectionChange(bool selected) { if (OnSelectionChange) OnSelectionChange(this, selected); }
    virtual void DoSelectionModeChange() { if (OnSelectionModeChange) OnSelectionModeChange(this); }
    virtual QString DoTokenStringFromPos(const QPoint &pos, bool useHighlighter, int &token, bool bracket);
    virtual void DoSelectTokenFromPos(const QPoint &pos, bool useHighlighter, bool bracket);
    virtual void DoSelectWordFromPosStatsPack(const QPoint &pos, bool useHighlighter, bool bracket);
    virtual bool PosToStrInfo(const QPoint &pos, TEditorStrInfo &info);
    virtual void DoDrawLine(const QRect &r, int x, int y, const QString &s, int index, bool selected)
    {
        if (OnDrawLine) OnDrawLine(this, s, x, y, index, r, selected);
    }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int, int) override {}
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void wirePart(TNotifyPersistent *part);
    void hookHighlighter(THighlighter *h, bool hook);
    QColor qc(TColor c, TColor fallback) const;
    void calcSelection();
    void repaintSelection(const TSelectedPosition &a, const TSelectedPosition &b);
    // The selection from its start to the caret becomes the selected (or
    // hit-selected) state; what changed since `old` (a copy: the selection
    // drawn before) is repainted.
    void showSelection(TSelectedPosition old);
    int charIndexOfCaret() const;
    void moveCaretBy(int row, int charOffset);
    void caretChanged();
    // Painting helpers.
    void paintRows(QPainter &p, const QRect &update);
    void drawRow(QPainter &p, const QRect &rect, int x, int y, const QString &expanded, int row,
                 THighlighterParser &parser, bool selected);
    void drawRowWithSelection(QPainter &p, const QRect &rect, int x, int y, const QString &expanded, int row,
                              THighlighterParser &parser);
    void drawEndMarks(QPainter &p, const QRect &rect, int xe, int y, int row, int cells, bool selected);
    void drawBlankMarks(QPainter &p, const QString &expanded, int x, int y);
    void drawTabMarks(QPainter &p, const QString &map, int x, int y, bool selected);
    void drawMarkLines(QPainter &p, const QList<QLine> &lines, const QColor &c);
    void paintRuler(QPainter &p);
    // The ruler band: the gauge's ticks and the column numbers for the
    // current horizontal scroll position, up to the wrap width (10000
    // without word wrap).
    void DrawRulerDigits(QPainter &p);
    // The caret-column mark over column col: the cell in the mark colour
    // with the numbers inverted; nothing for a column outside the view.
    void DrawRulerMark(QPainter &p, int col);
    // Writes the decimal digits of n from a digit strip (InitRulerDigits),
    // left to right from x0.
    void drawRulerNumber(QPainter &p, int n, int x0, const QPixmap &digits) const;
    int rulerLimit() const;
    // The ruler's prepared pictures are made again when a colour, the cell
    // width, the ruler's height, its gauge range or the screen changed.
    void prepareRuler();
    // The digit strips: the ten digits in the ruler colour (m_rulerDigit)
    // and in the ruler background (m_rulerMarkDigit, for the caret mark),
    // each digit 5 pixels from x = 5 × digit, the rest clear.
    void InitRulerDigits();
    // The gauge's tick pattern, 2 × RulerGaugeWidth() wide, repeated from
    // the start of a period: what each paint copies from its scroll offset.
    void InitRulerGauge();
    // At least two gauge periods more than the screen is wide.
    int RulerGaugeWidth() const;
    void paintLeftbar(QPainter &p, int first, int last);
    void paintImagebar(QPainter &p, int first, int last);
    void paintCorner(QPainter &p);
    void paintPreedit(QPainter &p);
    void calcBarSizes();
    bool calcLeftbarColumn();
    // The line-number bar changed width (the number of digits changed):
    // the area right of the image bar is painted again.
    void LeftbarResized(int oldWidth, int newWidth);
    // Replaces rows by text with the caret and the underline held; place runs
    // before the caret is let go. A failed update lets both go and throws on.
    void updateRowsHeld(int row, int rows, const QString &text, const std::function<void()> &place);
    void replaceRowAndPlace(int row, int rows, const QString &text, int anchorRow, int offset);
    int anchorRowOf(int row) const;
    // How many units at the start of Rest an overwrite of Cells display
    // cells replaces; HalfWide when it ends on the first half of a wide one.
    int overwrittenUnits(const QString &rest, int cells, bool &halfWide) const;
    void navigate(int key, bool ctrl);
    void deleteKey();
    void backspaceKey();
    void tabKey(bool back);
    void returnKey(bool shift);
    // Commands.
    struct TokenAt
    {
        int firstRow = -1;
        int sourcePos = 0;
        int length = 0;
        int kind = 0;
        QString text;
        QString statsPack;
    };
    struct RowPiece
    {
        QString text;
        TRowAttribute attr;
        int at;  // where the selection began in the row
    };
    std::vector<RowPiece> withoutSelection() const;
    bool tokenAt(const QPoint &pos, bool useHighlighter, bool bracket, TokenAt &out);
    // The token at a point, with the selection dropped and the caret at its start.
    bool caretToTokenAt(const QPoint &pos, bool useHighlighter, bool bracket, TokenAt &out);
    bool affectedRows(int &first, int &last) const;
    bool wholeLine(int row) const;
    bool insertFits(int row, int column, bool box, const QString &insert) const;
    void replaceRows(int first, int last, const QString &text);
    void reselect(int anchorRow, int anchorCol, int caretRow, int caretCol, bool keep);
    void tabIndentRows(bool indent);
    void blankIndentRows(bool indent);
    void insertText(const QString &text);
    void startSelDrag(bool copy);
    void endSelDrag(const QPoint &pos, bool copy);
    void cancelSelDrag(bool escape);
    void codeAssistAfterDot();

    TEditorScreenStrings *m_list = nullptr;
    std::unique_ptr<TEditorStrings> m_lines;
    std::unique_ptr<TEditorViewInfo> m_view;
    std::unique_ptr<TEditorCaret> m_caret;
    std::unique_ptr<TEditorMarks> m_marks;
    std::unique_ptr<TEditorMargin> m_margin;
    std::unique_ptr<TEditorImagebar> m_imagebar;
    std::unique_ptr<TEditorLeftbar> m_leftbar;
    std::unique_ptr<TEditorRuler> m_ruler;
    QPixmap m_rulerGauge, m_rulerDigit, m_rulerMarkDigit;
    // What the ruler's pictures were made for (prepareRuler).
    struct TRulerLook
    {
        QRgb bk = 0, fg = 0, mark = 0;
        int colWidth = 0, height = 0, range = 0, gaugeWidth = 0;
        bool operator==(const TRulerLook &) const = default;
    } m_rulerLook;
    std::unique_ptr<TEditorSpeed> m_speed;
    THighlighter *m_highlighter = nullptr;
    QFont m_mbcsFont;
    bool m_useMBCSFont = false;
    TColor m_color = clWhite;
    TColor m_fontColor = clBlack;
    TScrollStyle m_scrollBars = ssNone;
    TBorderStyle m_borderStyle = bsSingle;
    TCharSet m_delimiters;
    QString m_hitText;
    TEditorHitStyle m_hitStyle = hsSelect;
    int m_hitSelLength = 0;
    bool m_readOnly = false;
    bool m_overWrite = false;
    bool m_modified = false;

    int m_row = 0, m_col = 0, m_topRow = 0, m_topCol = 0;
    int m_rowCount = 1, m_colCount = 1;
    int m_fontWidth = 12, m_fontHeight = 12, m_fontAscent = 10;
    int m_leftScrollWidth = 0;
    int m_vScrollMax = 0, m_hScrollMax = 10000;
    int m_colBuf = 0;
    bool m_colKeeping = false;
    bool m_caretNoMove = false;
    int m_caretUpdateCount = 0;
    bool m_caretShowing = false;
    int m_underlineUpdateCount = 0;
    int m_imagebarWidth = 0, m_leftbarWidth = 0, m_leftbarColumn = 4, m_rulerHeight = 0;
    int m_glyphWidths[256] = {};
    int m_wideGlyphWidth = 24;
    bool m_settingScrollBar = false;
    QRect m_caretRect;

    TEditorSelectionMode m_selectionMode = smLine;
    TEditorSelectionState m_selectionState = sstNone;
    TEditorSelDragState m_selDragState = sdNone;
    TSelectedPosition m_selDraw;
    TSelectedPosition m_selStr;
    int m_selStartRow = 0, m_selStartCol = 0;
    bool m_hitSelecting = false;
    bool m_clearingSelection = false;
    bool m_keyRepeat = false;
    int m_imeCount = 0;
    bool m_mouseSelecting = false;
    bool m_rowSelecting = false;
    TSelectedPosition m_selRow;
    QPoint m_mouseSelStartPos;
    int m_wideCaretWidth = 0;
    QString m_preedit;
    bool m_imeMovePending = false;
    TEditorMouseCursorState m_cursorState = mcClient;
    int m_dotRequestId = 0;
};

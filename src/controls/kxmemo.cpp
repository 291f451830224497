/*
 * Adds word and row selection, numbered marks, jumping and case changes on top of TEditor, mostly
 * by moving its caret and rebuilding its selection. A callback registered during static
 * initialisation gives a memo its options, macro list and context menu. Macro and code-assist
 * calls are forwarded to objects looked up for the editor. The mark methods combine the mark bits
 * kept on the rows with m_useRowMark, which remembers the numbers in use. Selection code drops the
 * old selection before it places the caret, because the new selection starts from there.
 */
#include "controls/kxmemo.h"

#include "controls/kxcodeassist.h"
#include "controls/kxmacrolist.h"
#include "core/editorservices.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "editor/editorscreenstrings.h"
#include "platform/rtl/kxoverridecursor.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <bit>

namespace {

constexpr int NumberedMarkCount = 10;
// Ten low bits set (0x3FF), one for each mark 0 to 9; masking with it hides any other mark a row
// carries.
constexpr TRowMarks NumberedMarks = TRowMarks((1u << NumberedMarkCount) - 1);

// Every memo of a window gets the shared editor settings and the
// program-wide keyboard macro.
const bool memoOptionsRegistered = [] {
    RegisterControlOptions([](QWidget *control) {
        auto *memo = qobject_cast<TkxMemo *>(control);
        if (!memo)
            return false;
        ApplyEditorOptions(memo);
        memo->SetMacroList(::MacroList.get());
        // The main window's editor menu (its Edit menu's commands) is the
        // pop-up menu of every memo.
        IKxEditorServices *services = EditorServices();
        if (QMenu *pop = services ? services->EditorContextMenu() : nullptr) {
            memo->setContextMenuPolicy(Qt::CustomContextMenu);
            // Drops earlier handlers first, so that applying the options again to the same memo
            // does not open the menu twice for one click.
            QObject::disconnect(memo, &QWidget::customContextMenuRequested, nullptr, nullptr);
            // The memo as context object ends the connection with the memo; the QPointer turns
            // null if the menu is destroyed first.
            QObject::connect(memo, &QWidget::customContextMenuRequested, memo,
                             [memo, pop = QPointer<QMenu>(pop)](const QPoint &at) {
                                 if (pop)
                                     pop->exec(memo->mapToGlobal(at));
                             });
        }
        return true;
    });
    return true;
}();

} // namespace

// actionTriggered reports the user's handling of a scroll bar, not a value set by code, so
// scrolling by the program does not close the pop-up here.
TkxMemo::TkxMemo(QWidget *parent)
    : TEditor(parent)
{
    // Scrolling with the scroll bars closes the code-assist pop-up.
    for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { CloseCodeAssist(); });
}

TkxMacroList *TkxMemo::MacroList() const
{
    return EditorMacroList(const_cast<TkxMemo *>(this));
}

void TkxMemo::SetMacroList(TkxMacroList *list)
{
    SetEditorMacroList(this, list);
}

void TkxMemo::BeginMacroRec()
{
    if (TkxMacroList *list = MacroList())
        list->BeginMacroRec();
}

void TkxMemo::EndMacroRec()
{
    if (TkxMacroList *list = MacroList())
        list->EndMacroRec();
}

void TkxMemo::CancelMacroRec()
{
    if (TkxMacroList *list = MacroList())
        list->CancelMacroRec();
}

void TkxMemo::ExecuteMacro()
{
    // The registered callback gives the same list to each memo, so the replay has to be told which
    // editor receives the keys.
    if (TkxMacroList *list = MacroList())
        list->ExecuteMacro(this);
}

void TkxMemo::CancelMacroExec()
{
    if (TkxMacroList *list = MacroList())
        list->CancelMacroExec();
}

bool TkxMemo::SaveMacroFile(const QString &i_sFilePath)
{
    TkxMacroList *list = MacroList();
    return list && list->SaveMacroFile(i_sFilePath);
}

bool TkxMemo::LoadMacroFile(const QString &i_sFilePath)
{
    TkxMacroList *list = MacroList();
    return list && list->LoadMacroFile(i_sFilePath);
}

TkxCodeAssist *TkxMemo::CodeAssist() const
{
    return CodeAssistOf(const_cast<TkxMemo *>(this));
}

TkxCodeAssistExtent &TkxMemo::CASize()
{
    return CodeAssistExtentOf(this);
}

void TkxMemo::CloseCodeAssist()
{
    // The member hides the free function of the same name, hence the :: on the call.
    if (CodeAssist())
        ::CloseCodeAssist(this);
}

TkxMemo::~TkxMemo() = default;

// Characters outside the set join words: SCOTT.EMP is two words, but T_EMP and A=B are one each.
bool TkxMemo::IsWordDelimiter(QChar c)
{
    static const QString set = QStringLiteral(" ()%;.,+-<>{}[]\"'\r\n\t");
    return set.contains(c);
}

void TkxMemo::MultiLineSelect(int SP, int EP)
{
    CleanSelection();
    SetSelectionMode(smLine);
    const int last = std::max(0, ListCount() - 1);
    SP = std::clamp(SP, 0, last);
    // SP is the lower bound, so an EP before SP selects just the row SP.
    EP = std::clamp(EP, SP, last);
    SetRowCol(SP, 0);
    InitSelection();
    // The selection ends at column 0 of the row after EP, which takes in the whole of EP. The last
    // row has no successor, so there it ends behind the row's text.
    if (EP + 1 < ListCount())
        SetRowCol(EP + 1, 0);
    else
        SetRowCol(EP, ExpandTabLength(ListString(EP)));
    UpdateSelection();
}

void TkxMemo::BeginUpdate()
{
    Lines()->BeginUpdate();
}

void TkxMemo::EndUpdate()
{
    Lines()->EndUpdate();
}

int TkxMemo::GetLineNumberCount() const
{
    if (Leftbar()->ShowNumberMode() == nmLine)
        return std::max(1, Lines()->Count());
    return std::max(1, ListCount());
}

// Visits the rows 10 below and 10 above before the target, so that both are scrolled in if the
// window is tall enough. With 30 visible rows from row 0, target row 24 first brings in row 34
// (top row 5); rows 14 and 24 are then already in view.
void TkxMemo::Jump(int Line)
{
    setFocus();
    if (!Leftbar()->ZeroBase())
        --Line;
    Line = std::clamp(Line, 0, GetLineNumberCount() - 1);
    int row = Line;
    if (Leftbar()->ShowNumberMode() == nmLine)
        row = Lines()->LineToRow(Line);
    // Context rows: the target shows with rows above and below it.
    const auto showRow = [this](int r) {
        r = std::clamp(r, 0, std::max(0, ListCount() - 1));
        SetRowCol(r, 0);
        if (r < TopRow())
            SetTopRow(r);
        else if (r >= TopRow() + RowCount())
            SetTopRow(r - RowCount() + 1);
    };
    // A failure while showing context must not prevent the jump; only the final showRow may throw
    // to the caller.
    try {
        showRow(row + 10);
    } catch (...) {
    }
    try {
        showRow(row - 10);
    } catch (...) {
    }
    showRow(row);
    CleanSelection();
    InitSelection();
}

void TkxMemo::SetSelIndex(int StartRow, int SelIndex)
{
    CleanSelection();
    SetRowColFromCharIndex(StartRow, SelIndex);
}

void TkxMemo::SelUpperCase()
{
    changeSelCase(true);
}

void TkxMemo::SelLowerCase()
{
    changeSelCase(false);
}

void TkxMemo::changeSelCase(bool upper)
{
    if (ReadOnly() || !Selected() || Lines()->Count() == 0)
        return;
    const TkxOverrideCursor wait(Qt::WaitCursor);
    // A box selection changes the characters from its start to its end as a
    // range of text.
    SetSelectionMode(smLine);
    const QString text = SelText();
    // Unchanged text returns below, before the text is replaced and the memo marked as modified.
    const QString changed = upper ? text.toUpper() : text.toLower();
    if (changed == text)
        return;
    const int start = SelStart();
    SetSelText(changed);
    SetModified(true);
    SetSelStart(start);
    // Uses the new length, since case mapping can change it: "straße" has 6 characters, "STRASSE"
    // 7.
    SetSelLength(int(changed.size()));
    ScrollCaret();
    viewport()->update();
}

int TkxMemo::rowMarksOf(int row) const
{
    if (row < 0 || row >= ListCount())
        return 0;
    return ListRowMarks(row) & NumberedMarks;
}

bool TkxMemo::UsingRowMark() const
{
    return std::any_of(std::begin(m_useRowMark), std::end(m_useRowMark), [](bool b) { return b; });
}

// Toggles: a marked row loses its lowest mark, an unmarked row gets the lowest free number. With
// marks 2 and 5 on the row, countr_zero yields 2 and mark 5 stays.
void TkxMemo::SetRowMark()
{
    const int row = Row();
    if (row < 0 || row >= ListCount())
        return;
    const int marks = rowMarksOf(row);
    if (marks) {
        const int index = std::countr_zero(unsigned(marks));
        DeleteRowMark(row, TRowMark(index));
        m_useRowMark[index] = false;
        return;
    }
    int index = 0;
    while (index < NumberedMarkCount && m_useRowMark[index])
        ++index;
    // With all ten numbers in use, 0 is taken again.
    if (index == NumberedMarkCount)
        index = 0;
    // A numbered mark leaves the row that carried it.
    PutRowMark(row, TRowMark(index));
    m_useRowMark[index] = true;
}

void TkxMemo::NextRowMark()
{
    for (int r = Row() + 1; r < ListCount(); ++r)
        if (rowMarksOf(r)) {
            SetRowCol(r, 0);
            return;
        }
}

void TkxMemo::PrevRowMark()
{
    // Stops at the first row without wrapping round. The min keeps the start inside the list if
    // the caret row lies beyond it.
    for (int r = std::min(Row(), ListCount()) - 1; r >= 0; --r)
        if (rowMarksOf(r)) {
            SetRowCol(r, 0);
            return;
        }
}

// Looks at the character before the boundary, then widens both ways. In "SELECT id", 8 finds the
// "i" and selects offsets 7 to 9; 6 selects SELECT; 7 meets the space and returns false, as 0
// does.
bool TkxMemo::SelectWordAt(int ARow, int CharIndex)
{
    if (ARow < 0 || ARow >= ListCount())
        return false;
    const QString s = ListString(ARow);
    if (s.isEmpty() || CharIndex < 1)
        return false;
    CharIndex = std::min(CharIndex, int(s.size()));
    if (IsWordDelimiter(s.at(CharIndex - 1)))
        return false;
    int start = CharIndex - 1;
    while (start > 0 && !IsWordDelimiter(s.at(start - 1)))
        --start;
    int end = start;
    while (end < s.size() && !IsWordDelimiter(s.at(end)))
        ++end;
    SetSelIndex(ARow, start);
    SetSelLength(end - start);
    return true;
}

void TkxMemo::WMUndo(int wParam)
{
    if (ReadOnly())
        return;
    if (wParam == 1)
        Redo();
    else
        Undo();
}

void TkxMemo::ScrollCaret()
{
    if (LockScrollCaret)
        return;
    TEditor::ScrollCaret();
}

void TkxMemo::DoSelectTokenFromPos(const QPoint &pos, bool, bool)
{
    // The word by the memo's own delimiters, whichever scanner was asked for.
    if (ListCount() == 0 || pos.x() < LeftMargin() || pos.y() < TopMargin())
        return;
    int row, col;
    PosToRowCol(pos.x(), pos.y(), row, col, true);
    if (row >= 0 && row < ListCount())
        SelectWordAt(row, RowColToChar(row, col));
}

// A left double click in the text area is consumed even below the last row; other buttons and the
// left margin go to the base class.
void TkxMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        if (pos.x() >= LeftMargin()) {
            int row, col;
            PosToRowCol(pos.x(), pos.y(), row, col, true);
            if (row >= 0 && row < ListCount()) {
                CleanSelection();
                SetRowCol(row, col);
                SelectWordFromCaret();
            }
            event->accept();
            return;
        }
    }
    TEditor::mouseDoubleClickEvent(event);
}

void TkxMemo::wheelEvent(QWheelEvent *event)
{
    // The pop-up stays under the caret's row: scrolling the text closes it.
    CloseCodeAssist();
    // One wheel notch is 120 units, positive when turned away from the user: 240 lowers the top
    // row by 2, while 60 divides to 0 and leaves it to the base class.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0)
        SetTopRow(TopRow() - notches);
    TEditor::wheelEvent(event);
}

// Runs on both gaining and losing focus, because an Alt key released in another window sends no
// release here and KeyDownAltKey would stay set.
void TkxMemo::resetInputModes()
{
    SetSelectionMode(DefaultSelectMode);
    Caret()->FreeCaret = DefaultCaretFreeCaret;
    KeyDownAltKey = false;
}

void TkxMemo::focusInEvent(QFocusEvent *event)
{
    TEditor::focusInEvent(event);
    resetInputModes();
}

void TkxMemo::focusOutEvent(QFocusEvent *event)
{
    resetInputModes();
    TEditor::focusOutEvent(event);
}

void SetPlainTextLook(TkxMemo *memo, bool hideSpaceMark)
{
    TEditorColors *colors = memo->View()->Colors();
    const TColor font = memo->FontColor();
    THighlighterColor *const kinds[] = {colors->Ank(), colors->Comment(), colors->DBCS(), colors->Int(),
                                        colors->Str(), colors->Symbol(), colors->Reserve()};
    for (THighlighterColor *kind : kinds)
        kind->SetColor(font);
    memo->View()->Brackets()->Clear();
    // Passing false leaves the space mark as it was; it does not switch it on.
    if (hideSpaceMark)
        memo->Marks()->SpaceMark()->SetVisible(false);
}

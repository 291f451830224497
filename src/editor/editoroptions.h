// The option objects of an editor (caret, cursors, margins, marks, view,
// ruler, line-number bar, image bar, speed). They hold values, clamp them and
// notify on a real change; they know nothing of the editor.
#pragma once

#include "editorclasses.h"
#include "editorhighlighter.h"
#include "editorutils.h"

#include "platform/rtl/colors.h"

enum TEditorCaretStyle { csDefault, csBrief };
enum TDragMode { dmManual, dmAutomatic };
enum TEditorShowNumberMode { nmRow, nmLine };

// Stores V in Field and notifies only when it changes.
#define KX_NOTIFY_SETTER(Name, Type, Field) \
    void Set##Name(Type v) { if (Field != v) { Field = v; Changed(); } }

// The six cursor shapes are public fields without setters, so assigning one raises no
// notification, unlike the properties made with KX_NOTIFY_SETTER. Code that changes a single
// cursor has to tell whoever must show it.
class TEditorCursors : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorCursors"); }
    void Assign(const TPersistent &source) override;

    TCursor DefaultCursor = crIBeam;
    TCursor DragSelCursor = crDrag;
    TCursor DragSelCopyCursor = crDragSelCopy;
    TCursor InSelCursor = crDefault;
    TCursor LeftMarginCursor = crRightArrow;
    TCursor TopMarginCursor = crDefault;
};

// Two kinds of settings live here. The style and the tab count go through setters, so a change can
// be announced; the flags are bare fields that change silently. A new setting that must cause a
// repaint or a new layout belongs with the first kind.
class TEditorCaret : public TNotifyPersistent
{
public:
    TEditorCaret();
    QString ClassName() const override { return QStringLiteral("TEditorCaret"); }
    void Assign(const TPersistent &source) override;

    TEditorCursors *Cursors() const { return m_cursors.get(); }
    // Copies the values into the cursors object the caret already owns, so a pointer taken earlier
    // from Cursors() stays good and the caller keeps its own object. That object must exist by
    // then, which makes creating it the constructor's duty.
    void SetCursors(const TEditorCursors &c) { m_cursors->Assign(c); }
    TEditorCaretStyle Style() const { return m_style; }
    // Expands to SetStyle(TEditorCaretStyle). The value is stored before Changed() runs, so a
    // listener that reads Style() from the notification gets the new one.
    KX_NOTIFY_SETTER(Style, TEditorCaretStyle, m_style)
    int TabSpaceCount() const { return m_tabSpaceCount; }
    // Clamped to 2..8, an odd value lowered by one.
    void SetTabSpaceCount(int v);

    // Plain fields: writing them notifies nobody.
    bool AutoCursor = true;
    bool AutoIndent = true;
    bool BackSpaceUnIndent = true;
    bool FreeCaret = true;
    bool FreeRow = false;
    bool InTab = false;
    bool KeepCaret = false;
    bool LockScroll = false;
    bool NextLine = false;
    bool PrevSpaceIndent = false;
    bool RowSelect = true;
    TDragMode SelDragMode = dmAutomatic;
    bool SelMove = true;
    bool SoftTab = false;
    bool TabIndent = false;

private:
    // Owned here alone: the bare pointer from Cursors() dies with the caret and must not be
    // deleted by the code that receives it.
    std::unique_ptr<TEditorCursors> m_cursors;
    TEditorCaretStyle m_style = csDefault;
    // The start value already obeys the rule of the setter (even, within 2..8). A default set here
    // bypasses that setter, so a new one has to obey the rule by itself.
    int m_tabSpaceCount = 8;
};

// The four margins pass through the private set(), so a rule about margin values has one place to
// live. Underline stays outside it: it is a bare field, and writing it tells no listener.
class TEditorMargin : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorMargin"); }
    void Assign(const TPersistent &source) override;

    int Character() const { return m_character; }
    void SetCharacter(int v) { set(m_character, v); }
    int Left() const { return m_left; }
    void SetLeft(int v) { set(m_left, v); }
    int Line() const { return m_line; }
    void SetLine(int v) { set(m_line, v); }
    int Top() const { return m_top; }
    void SetTop(int v) { set(m_top, v); }
    // Pixels added to the row height for the caret-row underline (set by the editor).
    int Underline = 0;

private:
    // Takes the member by reference, so one function serves the four setters; each passes the
    // field it stands for.
    void set(int &field, int v);
    int m_character = 0;
    int m_left = 19;
    int m_line = 0;
    int m_top = 2;
};

// One kind of mark: a colour and whether it is shown. The two are independent, so a hidden mark
// keeps its colour for the time it is shown again.
class TEditorMark : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorMark"); }
    void Assign(const TPersistent &source) override;
    TColor Color() const { return m_color; }
    KX_NOTIFY_SETTER(Color, TColor, m_color)
    bool Visible() const { return m_visible; }
    KX_NOTIFY_SETTER(Visible, bool, m_visible)

private:
    TColor m_color = clGray;
    bool m_visible = false;
};

// Holds eight marks of one type in an array instead of eight members. The constructor must fill
// every slot, since the setters dereference them without a check.
class TEditorMarks : public TNotifyPersistent
{
public:
    TEditorMarks();
    QString ClassName() const override { return QStringLiteral("TEditorMarks"); }
    void Assign(const TPersistent &source) override;

    // The slot numbers 0 to 7 exist only in these accessors, once in the getter and once in the
    // setter. A mark that is moved or added needs the same number in both, and m_marks must be
    // long enough for it.
    TEditorMark *EofMark() const { return m_marks[0].get(); }
    TEditorMark *RetMark() const { return m_marks[1].get(); }
    TEditorMark *WrapMark() const { return m_marks[2].get(); }
    TEditorMark *HideMark() const { return m_marks[3].get(); }
    TEditorMark *Underline() const { return m_marks[4].get(); }
    TEditorMark *TabMark() const { return m_marks[5].get(); }
    TEditorMark *SemiSpaceMark() const { return m_marks[6].get(); }
    TEditorMark *SpaceMark() const { return m_marks[7].get(); }
    // The setters copy the colour and visibility into the existing mark; the slot keeps its
    // object, so a pointer obtained from a getter remains usable afterwards.
    void SetEofMark(const TEditorMark &m) { m_marks[0]->Assign(m); }
    void SetRetMark(const TEditorMark &m) { m_marks[1]->Assign(m); }
    void SetWrapMark(const TEditorMark &m) { m_marks[2]->Assign(m); }
    void SetHideMark(const TEditorMark &m) { m_marks[3]->Assign(m); }
    void SetUnderline(const TEditorMark &m) { m_marks[4]->Assign(m); }
    void SetTabMark(const TEditorMark &m) { m_marks[5]->Assign(m); }
    void SetSemiSpaceMark(const TEditorMark &m) { m_marks[6]->Assign(m); }
    void SetSpaceMark(const TEditorMark &m) { m_marks[7]->Assign(m); }

private:
    std::unique_ptr<TEditorMark> m_marks[8];
};

// Highlighting options: every property forwards to the owned highlighter.
class TEditorViewInfo : public TNotifyPersistent
{
public:
    // Creates a view of class T and runs its highlighter factory.
    template <class T = TEditorViewInfo>
    static std::unique_ptr<T> New()
    {
        // Plain new instead of std::make_unique, because the constructor is protected and
        // make_unique could not reach it. For a derived T, its own constructor must be accessible
        // from here.
        std::unique_ptr<T> v(new T());
        // A separate step after construction: a virtual call made inside the base constructor
        // would not reach T's override of CreateEditorHighlighter, while here the object is
        // complete and it does.
        v->Construct();
        return v;
    }
    ~TEditorViewInfo() override;
    QString ClassName() const override { return QStringLiteral("TEditorViewInfo"); }
    void Assign(const TPersistent &source) override;

    // The view keeps ownership. The pointer is valid until the view is destroyed or Construct()
    // runs again, which replaces the highlighter.
    TEditorHighlighter *EditorHighlighter() const { return m_highlighter.get(); }
    TEditorBracketCollection *Brackets() const { return m_highlighter->EditorBrackets(); }
    void SetBrackets(const THighlighterBracketCollection &b) { m_highlighter->SetBrackets(b); }
    TEditorColors *Colors() const { return m_highlighter->Colors(); }
    void SetColors(const TEditorColors &c) { m_highlighter->SetColors(c); }
    QString Commenter() const { return m_highlighter->Commenter(); }
    void SetCommenter(const QString &v);
    bool ControlCode() const { return m_highlighter->ControlCode(); }
    void SetControlCode(bool v);
    QString HexPrefix() const { return m_highlighter->HexPrefix(); }
    void SetHexPrefix(const QString &v);
    bool Mail() const { return m_highlighter->Mail(); }
    void SetMail(bool v);
    QString Quotation() const { return m_highlighter->Quotation(); }
    // Keeps only the first character.
    void SetQuotation(const QString &v);
    QString DoubleQuotation() const { return m_highlighter->DoubleQuotation(); }
    void SetDoubleQuotation(const QString &v);
    bool Url() const { return m_highlighter->Url(); }
    void SetUrl(bool v);

protected:
    TEditorViewInfo() = default;
    void Construct() { m_highlighter = CreateEditorHighlighter(); }
    virtual std::unique_ptr<TEditorHighlighter> CreateEditorHighlighter();

private:
    // Null until Construct() has run. The properties above go through this pointer without a
    // check, so a view has to come from New() before one of them is touched.
    std::unique_ptr<TEditorHighlighter> m_highlighter;
};

class TEditorRuler : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorRuler"); }
    void Assign(const TPersistent &source) override;
    TColor BkColor() const { return m_bkColor; }
    KX_NOTIFY_SETTER(BkColor, TColor, m_bkColor)
    TColor Color() const { return m_color; }
    KX_NOTIFY_SETTER(Color, TColor, m_color)
    bool Edge() const { return m_edge; }
    KX_NOTIFY_SETTER(Edge, bool, m_edge)
    int GaugeRange() const { return m_gaugeRange; }
    // Clamped to 8..10, an odd value lowered by one.
    void SetGaugeRange(int v);
    TColor MarkColor() const { return m_markColor; }
    KX_NOTIFY_SETTER(MarkColor, TColor, m_markColor)
    bool Visible() const { return m_visible; }
    KX_NOTIFY_SETTER(Visible, bool, m_visible)

private:
    TColor m_bkColor = clSilver;
    TColor m_color = clBlack;
    bool m_edge = true;
    // With the limits 8..10 and odd values lowered, 8 and 10 are the two values that can remain;
    // the default is the upper one.
    int m_gaugeRange = 10;
    TColor m_markColor = clBlack;
    bool m_visible = false;
};

// Two sorts of setter work side by side: colours, flags and the number mode are stored as given,
// while the column count and the two margins pass through setClamped with their limits.
class TEditorLeftbar : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorLeftbar"); }
    void Assign(const TPersistent &source) override;
    TColor BkColor() const { return m_bkColor; }
    KX_NOTIFY_SETTER(BkColor, TColor, m_bkColor)
    TColor Color() const { return m_color; }
    KX_NOTIFY_SETTER(Color, TColor, m_color)
    int Column() const { return m_column; }
    // The limits 1 and 8 are stated here and nowhere else in the class. The default of 4 lies
    // between them.
    void SetColumn(int v) { setClamped(m_column, v, 1, 8); }
    bool Edge() const { return m_edge; }
    KX_NOTIFY_SETTER(Edge, bool, m_edge)
    int LeftMargin() const { return m_leftMargin; }
    void SetLeftMargin(int v) { setClamped(m_leftMargin, v, 0, 100); }
    int RightMargin() const { return m_rightMargin; }
    void SetRightMargin(int v) { setClamped(m_rightMargin, v, 0, 100); }
    bool ShowNumber() const { return m_showNumber; }
    KX_NOTIFY_SETTER(ShowNumber, bool, m_showNumber)
    TEditorShowNumberMode ShowNumberMode() const { return m_showNumberMode; }
    KX_NOTIFY_SETTER(ShowNumberMode, TEditorShowNumberMode, m_showNumberMode)
    bool Visible() const { return m_visible; }
    KX_NOTIFY_SETTER(Visible, bool, m_visible)
    bool ZeroBase() const { return m_zeroBase; }
    KX_NOTIFY_SETTER(ZeroBase, bool, m_zeroBase)
    bool ZeroLead() const { return m_zeroLead; }
    KX_NOTIFY_SETTER(ZeroLead, bool, m_zeroLead)

private:
    // The limits come from the caller because they differ by field: 1..8 for the columns, 0..100
    // for the margins. The field is passed by reference so that the function can store into it.
    void setClamped(int &field, int v, int lo, int hi);
    TColor m_bkColor = clSilver;
    TColor m_color = clBlack;
    int m_column = 4;
    bool m_edge = true;
    int m_leftMargin = 8;
    int m_rightMargin = 4;
    bool m_showNumber = true;
    TEditorShowNumberMode m_showNumberMode = nmRow;
    bool m_visible = false;
    bool m_zeroBase = false;
    bool m_zeroLead = false;
};

// Width() is derived on each call and not stored. With the defaults it gives 2 + 8 + 0 + 2 = 12
// pixels; hiding the bar gives 0 but leaves the four widths as they are, so showing it again
// brings back the same layout.
class TEditorImagebar : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorImagebar"); }
    void Assign(const TPersistent &source) override;
    int DigitWidth() const { return m_digitWidth; }
    void SetDigitWidth(int v) { setClamped(m_digitWidth, v); }
    int LeftMargin() const { return m_leftMargin; }
    void SetLeftMargin(int v) { setClamped(m_leftMargin, v); }
    int MarkWidth() const { return m_markWidth; }
    void SetMarkWidth(int v) { setClamped(m_markWidth, v); }
    int RightMargin() const { return m_rightMargin; }
    void SetRightMargin(int v) { setClamped(m_rightMargin, v); }
    bool Visible() const { return m_visible; }
    KX_NOTIFY_SETTER(Visible, bool, m_visible)
    // Pixels the bar takes: the four widths while visible, else 0.
    int Width() const { return m_visible ? m_leftMargin + m_digitWidth + m_markWidth + m_rightMargin : 0; }

private:
    // Unlike the function of the same name in TEditorLeftbar it takes no limits, so the four
    // widths share one rule, kept in its definition.
    void setClamped(int &field, int v);
    int m_digitWidth = 8;
    int m_leftMargin = 2;
    int m_markWidth = 0;
    int m_rightMargin = 2;
    // Shown from the start, whereas the ruler and the line-number bar begin hidden.
    bool m_visible = true;
};

// Speed settings; plain fields without notification.
class TEditorSpeed : public TPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorSpeed"); }
    void Assign(const TPersistent &source) override;
    int CaretVerticalAc() const { return m_caretVerticalAc; }
    // qBound takes the minimum, the value and the maximum, so 0 becomes 1 and 9 becomes 4. The
    // same limits hold for the two page settings. Nothing is announced, since the base class is
    // TPersistent and not TNotifyPersistent.
    void SetCaretVerticalAc(int v) { m_caretVerticalAc = qBound(1, v, 4); }
    int PageVerticalRange() const { return m_pageVerticalRange; }
    void SetPageVerticalRange(int v) { m_pageVerticalRange = qBound(1, v, 4); }
    int PageVerticalRangeAc() const { return m_pageVerticalRangeAc; }
    void SetPageVerticalRangeAc(int v) { m_pageVerticalRangeAc = qBound(1, v, 4); }
    bool InitBracketsFull = false;

private:
    int m_caretVerticalAc = 2;
    int m_pageVerticalRange = 2;
    int m_pageVerticalRangeAc = 2;
};

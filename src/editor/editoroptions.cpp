/*
 * Copies and range-checks the editor's option groups: cursors, caret, margins, marks, view info,
 * ruler, side bars and speed. Every Assign first asks sameClass whether the source is of its own
 * type, and hands any other source to the base class. Setters normalise a value, compare it with
 * the stored one and call Changed only on a real difference. Groups that own child objects copy
 * into the existing children rather than replacing them, so pointers and change handlers stay
 * attached.
 */
#include "editoroptions.h"

#include "platform/rtl/updatebracket.h"

namespace {
// Yields null when the source is not a T, which callers use as the signal to fall back to the base
// Assign. An object of a class derived from T also matches, and then only T's members are copied.
template <class T>
const T *sameClass(const TPersistent &source)
{
    return dynamic_cast<const T *>(&source);
}
}  // namespace

void TEditorCursors::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorCursors>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    DefaultCursor = s->DefaultCursor;
    DragSelCursor = s->DragSelCursor;
    DragSelCopyCursor = s->DragSelCopyCursor;
    InSelCursor = s->InSelCursor;
    LeftMarginCursor = s->LeftMarginCursor;
    TopMarginCursor = s->TopMarginCursor;
    Changed();
}

TEditorCaret::TEditorCaret() : m_cursors(std::make_unique<TEditorCursors>()) {}

void TEditorCaret::SetTabSpaceCount(int v)
{
    // Clamping comes first and both limits are even, so dropping the remainder cannot leave the
    // range: 7 becomes 6, 1 becomes 2, 20 becomes 8.
    v = qBound(2, v, 8);
    v -= v % 2;
    if (m_tabSpaceCount != v) {
        m_tabSpaceCount = v;
        Changed();
    }
}

void TEditorCaret::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorCaret>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    BeginUpdate();
    AutoCursor = s->AutoCursor;
    AutoIndent = s->AutoIndent;
    BackSpaceUnIndent = s->BackSpaceUnIndent;
    // Copies the contents into this caret's own cursor object; the two carets never share one.
    m_cursors->Assign(*s->m_cursors);
    FreeCaret = s->FreeCaret;
    FreeRow = s->FreeRow;
    InTab = s->InTab;
    KeepCaret = s->KeepCaret;
    LockScroll = s->LockScroll;
    NextLine = s->NextLine;
    PrevSpaceIndent = s->PrevSpaceIndent;
    RowSelect = s->RowSelect;
    SelDragMode = s->SelDragMode;
    SelMove = s->SelMove;
    SoftTab = s->SoftTab;
    m_style = s->m_style;
    TabIndent = s->TabIndent;
    // Written directly to the field, so neither the rounding nor the change check of
    // SetTabSpaceCount runs here.
    m_tabSpaceCount = s->m_tabSpaceCount;
    EndUpdate();
}

void TEditorMargin::set(int &field, int v)
{
    // The comparison uses the clamped value, so passing 150 when the field already holds 100
    // raises no notification.
    v = qBound(0, v, 100);
    if (field != v) {
        field = v;
        Changed();
    }
}

void TEditorMargin::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorMargin>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    BeginUpdate();
    m_character = s->m_character;
    m_left = s->m_left;
    m_line = s->m_line;
    m_top = s->m_top;
    Underline = s->Underline;
    EndUpdate();
}

void TEditorMark::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorMark>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    m_color = s->m_color;
    m_visible = s->m_visible;
    Changed();
}

TEditorMarks::TEditorMarks()
{
    for (auto &m : m_marks) {
        m = std::make_unique<TEditorMark>();
        // Routes a change in a single mark to this collection's own change handler, so owners need
        // to watch only the collection.
        m->SetOnChange(ChangedProcEvent());
    }
}

void TEditorMarks::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorMarks>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    // Each mark calls Changed while being copied, so the loop sits inside one update bracket.
    BeginUpdate();
    for (int i = 0; i < 8; ++i)
        m_marks[i]->Assign(*s->m_marks[i]);
    EndUpdate();
}

TEditorViewInfo::~TEditorViewInfo()
{
    // The highlighter's list holds a handler bound to this object; it must be removed before this
    // object goes away, or a later notification would reach a destroyed target.
    if (m_highlighter)
        m_highlighter->NotifyEventList()->Remove(ChangedProcEvent());
}

std::unique_ptr<TEditorHighlighter> TEditorViewInfo::CreateEditorHighlighter()
{
    std::unique_ptr<TEditorHighlighter> h(THighlighter::New<TEditorHighlighter>());
    // Pairs with the Remove in the destructor.
    h->NotifyEventList()->Add(ChangedProcEvent());
    return h;
}

void TEditorViewInfo::SetCommenter(const QString &v)
{
    // The value lives in the highlighter, not in this object, so m_highlighter must be set before
    // this or the similar setters below are called.
    if (m_highlighter->Commenter() != v) { m_highlighter->SetCommenter(v); Changed(); }
}

void TEditorViewInfo::SetControlCode(bool v)
{
    if (m_highlighter->ControlCode() != v) { m_highlighter->SetControlCode(v); Changed(); }
}

void TEditorViewInfo::SetHexPrefix(const QString &v)
{
    if (m_highlighter->HexPrefix() != v) { m_highlighter->SetHexPrefix(v); Changed(); }
}

void TEditorViewInfo::SetMail(bool v)
{
    if (m_highlighter->Mail() != v) { m_highlighter->SetMail(v); Changed(); }
}

void TEditorViewInfo::SetQuotation(const QString &v)
{
    // Only the first character counts: "ab" is stored as "a", and an empty string stays empty.
    // Truncating before the comparison keeps "ab" from counting as a change when "a" is already
    // set.
    const QString q = v.left(1);
    if (m_highlighter->Quotation() != q) { m_highlighter->SetQuotation(q); Changed(); }
}

void TEditorViewInfo::SetDoubleQuotation(const QString &v)
{
    const QString q = v.left(1);
    if (m_highlighter->DoubleQuotation() != q) { m_highlighter->SetDoubleQuotation(q); Changed(); }
}

void TEditorViewInfo::SetUrl(bool v)
{
    if (m_highlighter->Url() != v) { m_highlighter->SetUrl(v); Changed(); }
}

void TEditorViewInfo::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorViewInfo>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    // Goes through the setters so that the values reach this object's own highlighter, with the
    // whole copy grouped as one update.
    WithinUpdate(*this, [&] {
        SetBrackets(*s->Brackets());
        SetColors(*s->Colors());
        SetCommenter(s->Commenter());
        SetControlCode(s->ControlCode());
        SetHexPrefix(s->HexPrefix());
        SetMail(s->Mail());
        SetQuotation(s->Quotation());
        SetDoubleQuotation(s->DoubleQuotation());
        SetUrl(s->Url());
    });
}

void TEditorRuler::SetGaugeRange(int v)
{
    // Only 8 and 10 can result: 9 is rounded down to 8, and anything above 10 becomes 10.
    v = qBound(8, v, 10);
    v -= v % 2;
    if (m_gaugeRange != v) {
        m_gaugeRange = v;
        Changed();
    }
}

void TEditorRuler::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorRuler>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    m_bkColor = s->m_bkColor;
    m_color = s->m_color;
    m_edge = s->m_edge;
    m_gaugeRange = s->m_gaugeRange;
    m_markColor = s->m_markColor;
    m_visible = s->m_visible;
    Changed();
}

void TEditorLeftbar::setClamped(int &field, int v, int lo, int hi)
{
    // The caller supplies the limits for each field, and lo must not exceed hi.
    v = qBound(lo, v, hi);
    if (field != v) {
        field = v;
        Changed();
    }
}

void TEditorLeftbar::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorLeftbar>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    m_bkColor = s->m_bkColor;
    m_color = s->m_color;
    m_column = s->m_column;
    m_edge = s->m_edge;
    m_leftMargin = s->m_leftMargin;
    m_rightMargin = s->m_rightMargin;
    m_showNumber = s->m_showNumber;
    m_showNumberMode = s->m_showNumberMode;
    m_visible = s->m_visible;
    m_zeroBase = s->m_zeroBase;
    m_zeroLead = s->m_zeroLead;
    Changed();
}

void TEditorImagebar::setClamped(int &field, int v)
{
    v = qBound(0, v, 100);
    if (field != v) {
        field = v;
        Changed();
    }
}

void TEditorImagebar::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorImagebar>(source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    m_digitWidth = s->m_digitWidth;
    m_leftMargin = s->m_leftMargin;
    m_markWidth = s->m_markWidth;
    m_rightMargin = s->m_rightMargin;
    m_visible = s->m_visible;
    Changed();
}

void TEditorSpeed::Assign(const TPersistent &source)
{
    const auto *s = sameClass<TEditorSpeed>(source);
    if (!s)
        return TPersistent::Assign(source);
    // Plain copies with no change notification, unlike the other groups; the fallback above
    // likewise goes straight to TPersistent.
    m_caretVerticalAc = s->m_caretVerticalAc;
    InitBracketsFull = s->InitBracketsFull;
    m_pageVerticalRange = s->m_pageVerticalRange;
    m_pageVerticalRangeAc = s->m_pageVerticalRangeAc;
}

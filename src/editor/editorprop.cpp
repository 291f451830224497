/*
 * Holds a full set of editor settings and copies it between an editor, this component and others
 * like it. The constructor makes plain parts, and Construct() then remakes most of them through
 * the virtual factories, so a derived class can supply its own. Copies write into the existing
 * parts and do not swap them. Colour, hit style, scroll bars and word wrap have events, raised by
 * change() when a setter brings a different value.
 */
#include "editorprop.h"

TEditorProp::TEditorProp(QObject *owner) : TFileExtComponent(owner)
{
    // Makes the object usable even when it is created directly, without New() and its Construct()
    // step.
    makeParts();
    m_font.setFamily(QStringLiteral("FixedSys"));
}

TEditorProp::~TEditorProp() = default;

// The factory calls are qualified with the class name, so they bind to this class's versions and
// involve no virtual call while the object is still under construction. The derived versions get
// their turn in Construct().
void TEditorProp::makeParts()
{
    m_caret = TEditorProp::CreateEditorCaret();
    m_imagebar = TEditorProp::CreateEditorImagebar();
    m_leftbar = TEditorProp::CreateEditorLeftbar();
    m_margin = TEditorProp::CreateEditorMargin();
    m_marks = TEditorProp::CreateEditorMarks();
    m_reserveWordList = std::make_unique<TStringList>();
    // This list is set up here alone. Construct() does not remake it, so the sorting and the
    // duplicate rule set now stay in force.
    m_reserveWordList->SetSorted(true);
    m_reserveWordList->SetDuplicates(dupIgnore);
    m_ruler = TEditorProp::CreateEditorRuler();
    m_view = TEditorProp::CreateEditorViewInfo();
    m_speed = TEditorProp::CreateEditorSpeed();
    m_wrapOption = TEditorProp::CreateEditorWrapOption();
}

// Runs once the whole object exists, so overridden factories are reached. Each assignment destroys
// the part made by makeParts(), and a pointer taken from Caret(), View() or a similar getter
// before this call is left dangling.
void TEditorProp::Construct()
{
    m_caret = CreateEditorCaret();
    m_imagebar = CreateEditorImagebar();
    m_leftbar = CreateEditorLeftbar();
    m_margin = CreateEditorMargin();
    m_marks = CreateEditorMarks();
    m_ruler = CreateEditorRuler();
    m_view = CreateEditorViewInfo();
    m_speed = CreateEditorSpeed();
    m_wrapOption = CreateEditorWrapOption();
}

std::unique_ptr<TEditorCaret> TEditorProp::CreateEditorCaret() { return std::make_unique<TEditorCaret>(); }
std::unique_ptr<TEditorImagebar> TEditorProp::CreateEditorImagebar() { return std::make_unique<TEditorImagebar>(); }
std::unique_ptr<TEditorLeftbar> TEditorProp::CreateEditorLeftbar() { return std::make_unique<TEditorLeftbar>(); }
std::unique_ptr<TEditorMargin> TEditorProp::CreateEditorMargin() { return std::make_unique<TEditorMargin>(); }
std::unique_ptr<TEditorMarks> TEditorProp::CreateEditorMarks() { return std::make_unique<TEditorMarks>(); }
std::unique_ptr<TEditorRuler> TEditorProp::CreateEditorRuler() { return std::make_unique<TEditorRuler>(); }
std::unique_ptr<TEditorSpeed> TEditorProp::CreateEditorSpeed() { return std::make_unique<TEditorSpeed>(); }
// Goes through New() because a view needs its second step to get a highlighter, and its
// constructor is protected.
std::unique_ptr<TEditorViewInfo> TEditorProp::CreateEditorViewInfo() { return TEditorViewInfo::New(); }
std::unique_ptr<TEditorWrapOption> TEditorProp::CreateEditorWrapOption()
{
    return std::make_unique<TEditorWrapOption>();
}

// A value that changes tells its event.
template <class T>
void TEditorProp::change(T &member, T value, const std::function<void(TEditorProp *)> &changed)
{
    if (member == value)
        return;
    // Stored before the event, so a handler that reads the property sees the new value. The test
    // below matters because calling an empty std::function throws.
    member = value;
    if (changed)
        changed(this);
}

void TEditorProp::SetColor(TColor v)
{
    change(m_color, v, OnColorChange);
}

void TEditorProp::SetHitStyle(TEditorHitStyle v)
{
    change(m_hitStyle, v, OnHitStyleChange);
}

void TEditorProp::SetScrollBars(TScrollStyle v)
{
    change(m_scrollBars, v, OnScrollBarsChange);
}

void TEditorProp::SetWordWrap(bool v)
{
    change(m_wordWrap, v, OnWordWrapChange);
}

void TEditorProp::SetReserveWordList(const QStringList &words)
{
    m_reserveWordList->Assign(words);
}

void TEditorProp::Assign(const TPersistent &source)
{
    if (const auto *p = dynamic_cast<const TEditorProp *>(&source)) {
        AssignFrom(*p);
        return;
    }
    TFileExtComponent::Assign(source);
}

// Each copy runs its steps in order; an error in one step leaves the steps
// before it done and skips the rest, without reaching the caller.
void TEditorProp::AssignFrom(const TEditor &editor)
{
    try {
        SetColor(editor.Color());
        m_caret->Assign(*editor.Caret());
        // The editor's free-caret setting, not what a box selection made of
        // it for a while.
        m_caret->FreeCaret = editor.DefaultCaretFreeCaret;
        m_font = editor.font();
        m_fontColor = editor.FontColor();
        m_hitStyle = editor.HitStyle();
        m_imagebar->Assign(*editor.Imagebar());
        m_leftbar->Assign(*editor.Leftbar());
        m_margin->Assign(*editor.Margin());
        m_marks->Assign(*editor.Marks());
        m_reserveWordList->Assign(editor.ReserveWordList().toStringList());
        m_ruler->Assign(*editor.Ruler());
        SetScrollBars(editor.ScrollBars());
        m_speed->Assign(*editor.Speed());
        m_view->Assign(*editor.View());
        SetWordWrap(editor.WordWrap());
        m_wrapOption->Assign(*editor.WrapOption());
    } catch (...) {
    }
}

void TEditorProp::AssignFrom(const TEditorProp &source)
{
    // Turned round so that the list of steps for two components is kept once, in AssignTo.
    source.AssignTo(*this);
}

void TEditorProp::AssignTo(TEditorProp &dest) const
{
    // Copying onto itself would make each part assign from itself, so it ends here.
    if (&dest == this)
        return;
    try {
        dest.SetColor(m_color);
        dest.m_caret->Assign(*m_caret);
        dest.m_font = m_font;
        dest.m_fontColor = m_fontColor;
        dest.SetHitStyle(m_hitStyle);
        dest.m_imagebar->Assign(*m_imagebar);
        dest.m_leftbar->Assign(*m_leftbar);
        dest.m_margin->Assign(*m_margin);
        dest.m_marks->Assign(*m_marks);
        dest.m_reserveWordList->Assign(m_reserveWordList->toStringList());
        dest.m_ruler->Assign(*m_ruler);
        dest.SetScrollBars(m_scrollBars);
        dest.m_speed->Assign(*m_speed);
        dest.m_view->Assign(*m_view);
        dest.SetWordWrap(m_wordWrap);
        dest.m_wrapOption->Assign(*m_wrapOption);
        // The file extension list travels between two components only; the copies from and to an
        // editor leave it out.
        dest.SetFileExtList(FileExtList().toStringList());
    } catch (...) {
    }
}

void TEditorProp::AssignTo(TEditor &editor) const
{
    try {
        editor.SetColor(m_color);
        editor.SetCaret(*m_caret);
        editor.SetEditorFont(m_font);
        editor.SetFontColor(m_fontColor);
        editor.SetHitStyle(m_hitStyle);
        editor.SetImagebar(*m_imagebar);
        editor.SetLeftbar(*m_leftbar);
        editor.SetMargin(*m_margin);
        editor.SetMarks(*m_marks);
        editor.SetRuler(*m_ruler);
        editor.SetScrollBars(m_scrollBars);
        editor.SetSpeed(*m_speed);
        // The words first: the view's copy makes the editor recompute its colouring once.
        editor.SetReserveWordList(m_reserveWordList->toStringList());
        editor.SetView(*m_view);
        // Never wrap with outdated wrap settings.
        if (m_wordWrap) {
            editor.SetWrapOption(*m_wrapOption);
            editor.SetWordWrap(true);
        } else {
            // Wrap goes off before the options change, because
            // TEditorScreenStrings::WrapOptionChanged ignores new options while wrap is off. The
            // other way round, the text could be wrapped anew just to be unwrapped at once.
            editor.SetWordWrap(false);
            editor.SetWrapOption(*m_wrapOption);
        }
    } catch (...) {
    }
}

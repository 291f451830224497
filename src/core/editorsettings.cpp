/*
 * Moves the editor settings between an open registry key and a TEditorProp plus two globals.
 * Reading and writing walk the same two tables, kMarks and kColors, and build key names from a
 * row's prefix and a suffix, so a new row is loaded and saved without further code. Settings
 * outside the tables are named once in the reader and once in the writer, and the two names must
 * stay equal. Reading also applies fixed values that writing leaves out. Both directions end with
 * the code-assist pair, which can run alone as well.
 */
#include "editorsettings.h"

#include "editor/editorhighlighter.h"
#include "editor/editorprop.h"
#include "kxregistry.h"

TCodeAssistOption CodeAssistOption;
bool ShowToolPalette = true;

namespace editorsettings_cpp {

// The platform's default colour: the item takes the editor's normal colour.
constexpr TColor kDefaultColor = clNone;

// A row of kMarks. The accessor is held as a pointer to a const member function, so the reader and
// the writer can both reach the mark in a loop.
struct MarkValue
{
    const char *prefix;
    TEditorMark *(TEditorMarks::*mark)() const;
    TColor color;
    bool visible;
};

const MarkValue kMarks[] = {
    {"EOF", &TEditorMarks::EofMark, TColor(8421376), true},
    {"CR", &TEditorMarks::RetMark, TColor(8421376), true},
    {"UL", &TEditorMarks::Underline, TColor(8388736), true},
    {"TAB", &TEditorMarks::TabMark, TColor(12632256), true},
    {"SemiSpace", &TEditorMarks::SemiSpaceMark, kDefaultColor, false},
    {"Space", &TEditorMarks::SpaceMark, TColor(12632256), true},
};

// The stored colour items, in the order they are read: each an item of the
// highlighter's colours by the name it enumerates them with
// (TEditorColors::EnumColorProps, also the name its colours are stored by),
// the prefix of its keys and its defaults. The highlighter's other items are
// not stored.
struct ColorValue
{
    // Finds the colour object and must equal an enumerated name exactly.
    const char *item;
    // Names the registry keys. It has the same text as item in each row, but changing it makes
    // values saved under the old prefix unreachable.
    const char *prefix;
    TColor color;
    TColor bkColor;
    bool bold;
};

const ColorValue kColors[] = {
    {"Comment", "Comment", TColor(32768), kDefaultColor, false},
    {"Str", "Str", TColor(255), kDefaultColor, false},
    {"Symbol", "Symbol", TColor(25542), kDefaultColor, false},
    {"Int", "Int", TColor(16711680), kDefaultColor, false},
    {"Reserve", "Reserve", TColor(8388608), kDefaultColor, true},
    {"Hit", "Hit", TColor(0), TColor(65535), false},
    {"Select", "Select", TColor(16777215), TColor(8388608), false},
};

// The highlighter's colour item of a row of kColors.
THighlighterColor *colorItem(TEditorColors *colors, const ColorValue &cv)
{
    // The enumeration runs to its end, so if a name came up twice the last one would be taken.
    THighlighterColor *found = nullptr;
    colors->EnumColorProps([&](const QString &item, THighlighterColor *color) {
        if (item == QLatin1String(cv.item))
            found = color;
    });
    // The reader and the writer use the result without a null check, so a new row of kColors needs
    // a name that the enumeration yields.
    Q_ASSERT_X(found, "colorItem", cv.item);
    return found;
}

// Joins the two parts with nothing between them: "UL" and "Color" give the key ULColor.
QString name(const char *prefix, const char *suffix)
{
    return QLatin1String(prefix) + QLatin1String(suffix);
}

// Colours are stored as plain integers, so the default takes the same way through int,
// kDefaultColor included.
TColor readColor(TkxRegistry &reg, const QString &n, TColor def)
{
    return TColor(reg.GetInteger(n, int(def)));
}

} // namespace editorsettings_cpp

// The defaults repeat the initial values of TCodeAssistOption and ShowToolPalette. Change both
// places together, or the program behaves differently before and after the first read.
void ReadCodeAssistSettings(TkxRegistry &reg)
{
    CodeAssistOption.CodeAssistCallOfDot = reg.GetBool(QStringLiteral("CodeAssistCallOfDot"), true);
    CodeAssistOption.CodeAssistDelayShow = reg.GetBool(QStringLiteral("CodeAssistDelayShow"), true);
    CodeAssistOption.CodeAssistDelayTime = reg.GetInteger(QStringLiteral("CodeAssistDelayTime"), 800);
    ShowToolPalette = reg.GetBool(QStringLiteral("ShowToolPalette"), true);
}

void WriteCodeAssistSettings(TkxRegistry &reg)
{
    reg.WriteBool(QStringLiteral("CodeAssistCallOfDot"), CodeAssistOption.CodeAssistCallOfDot);
    reg.WriteBool(QStringLiteral("CodeAssistDelayShow"), CodeAssistOption.CodeAssistDelayShow);
    reg.WriteInteger(QStringLiteral("CodeAssistDelayTime"), CodeAssistOption.CodeAssistDelayTime);
    reg.WriteBool(QStringLiteral("ShowToolPalette"), ShowToolPalette);
}

// The order of the numbered steps matters at least for the colour items, where the block comment
// colours are taken from the line comment item just set.
void ReadEditorSettings(TkxRegistry &reg, TEditorProp &prop)
{
    using namespace editorsettings_cpp;
    auto b = [&reg](const char *n, bool def) { return reg.GetBool(QLatin1String(n), def); };
    auto i = [&reg](const char *n, int def) { return reg.GetInteger(QLatin1String(n), def); };
    // 1. Font: name, size, fixed pitch, colour.
    QFont font = prop.Font();
    // Starts from a copy of the current font, so attributes without a key here keep their value.
    // The copy takes effect with SetFont below.
    font.setFamily(reg.GetString(QStringLiteral("FontName"), QStringLiteral("ＭＳ ゴシック")));
    const int size = i("FontSize", 10);
    // QFont accepts point sizes above 0; for a stored 0 or -1 the size already in the font stays.
    if (size > 0)
        font.setPointSize(size);
    font.setFixedPitch(true);
    prop.SetFont(font);
    prop.SetFontColor(TColor(i("FontColor", 0)));
    // 2. Margins, then the background.
    TEditorMargin *m = prop.Margin();
    m->SetTop(i("MarginTop", 2));
    m->SetLeft(i("MarginLeft", 2));
    m->SetCharacter(i("MarginChar", 1));
    m->SetLine(i("MarginLine", 0));
    prop.SetColor(TColor(i("Color", 16777215)));
    // 3. The image bar is not used.
    TEditorImagebar *img = prop.Imagebar();
    // Fixed values: hidden and with all widths at 0, whatever the registry holds.
    img->SetVisible(false);
    img->SetLeftMargin(0);
    img->SetDigitWidth(0);
    img->SetMarkWidth(0);
    img->SetRightMargin(0);
    // 4. Line numbers.
    TEditorLeftbar *lb = prop.Leftbar();
    lb->SetVisible(b("LBarVisible", true));
    lb->SetZeroBase(b("LBarZeroBase", false));
    lb->SetZeroLead(b("LBarZeroLead", false));
    lb->SetColor(TColor(i("LBarColor", 0)));
    lb->SetBkColor(TColor(i("LBarBkColor", 15132390)));
    // From here on the line number bar takes fixed values; the writer stores its visibility, zero
    // options and colours but not these.
    lb->SetShowNumberMode(nmLine);
    lb->SetLeftMargin(2);
    lb->SetRightMargin(2);
    lb->SetColumn(4);
    // 5. Ruler; both scroll bars.
    TEditorRuler *r = prop.Ruler();
    r->SetVisible(b("RulerVisible", true));
    r->SetColor(TColor(i("RulerColor", 0)));
    r->SetBkColor(TColor(i("RulerBkColor", 15132390)));
    r->SetMarkColor(TColor(i("RulerMarkColor", 8388736)));
    r->SetGaugeRange(i("RulerSize", 10));
    prop.SetScrollBars(ssBoth);
    // 6. Caret.
    TEditorCaret *c = prop.Caret();
    // AutoCursor, LockScroll and KeepCaret have no keys. Each read sets them again, so a change
    // made to them while the program runs is not kept.
    c->AutoCursor = true;
    c->AutoIndent = b("AutoIndent", true);
    c->BackSpaceUnIndent = b("BackSpaceUnIndent", true);
    c->FreeCaret = b("FreeCaret", false);
    c->InTab = b("InTab", false);
    c->LockScroll = false;
    c->NextLine = b("NextLine", true);
    c->TabIndent = b("TabIndent", false);
    c->SoftTab = b("SoftTab", true);
    c->SetTabSpaceCount(i("TabSize", 4));
    c->SelMove = b("SelMove", true);
    c->KeepCaret = true;
    // 7. Marks: colour, then visibility.
    for (const MarkValue &mv : kMarks) {
        // The parentheses around the ->* part are needed because a call binds tighter than ->*.
        TEditorMark *mark = (prop.Marks()->*mv.mark)();
        // For the UL row this reads ULColor with default 8388736, and the next line reads
        // ULVisible with default true.
        mark->SetColor(readColor(reg, name(mv.prefix, "Color"), mv.color));
        mark->SetVisible(reg.GetBool(name(mv.prefix, "Visible"), mv.visible));
    }
    // 8. The view: "--" comments, single quotes for both quotation kinds.
    TEditorViewInfo *view = prop.View();
    view->SetCommenter(QStringLiteral("--"));
    view->SetQuotation(QStringLiteral("'"));
    view->SetDoubleQuotation(QStringLiteral("'"));
    // 9. Colour items; 10. block comments coloured like line comments.
    TEditorColors *colors = view->Colors();
    for (const ColorValue &cv : kColors) {
        // Example with no stored values: the Reserve row becomes visible, gets colour 8388608 and
        // background kDefaultColor, and is bold without underline.
        THighlighterColor *item = colorItem(colors, cv);
        item->SetVisible(reg.GetBool(name(cv.prefix, "Visible"), true));
        item->SetColor(readColor(reg, name(cv.prefix, "Color"), cv.color));
        item->SetBkColor(readColor(reg, name(cv.prefix, "BkColor"), cv.bkColor));
        TFontStyles style = item->Style();
        // The default comes from the table and is true for Reserve alone; underline below defaults
        // to false for every row.
        if (reg.GetBool(name(cv.prefix, "Bold"), cv.bold))
            style |= fsBold;
        if (reg.GetBool(name(cv.prefix, "ULine"), false))
            style |= fsUnderline;
        item->SetStyle(style);
        // Compares objects, not names, so the pair is added when the loop reaches the item that
        // Comment() returns. The colours are copied values: this must stay after SetColor and
        // SetBkColor above, and a later change to the line comment colours does not reach the pair
        // from here. Bold and underline are not copied.
        if (item == colors->Comment()) {
            THighlighterBracketItem *pair = view->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));
            pair->ItemColor()->SetColor(item->Color());
            pair->ItemColor()->SetBkColor(item->BkColor());
        }
    }
    // 11. Word wrap, then the width.
    prop.SetWordWrap(b("WordWrap", false));
    // Read even when wrapping is off, so the chosen width is still there when it is turned on
    // again.
    prop.WrapOption()->SetWrapByte(i("WrapByte", 200));
    // 12.
    ReadCodeAssistSettings(reg);
}

// Stores each value even when it equals the reader's default. Changing a default in the reader
// therefore has no effect on settings that were saved before.
void WriteEditorSettings(TkxRegistry &reg, const TEditorProp &prop)
{
    using namespace editorsettings_cpp;
    auto wb = [&reg](const char *n, bool v) { reg.WriteBool(QLatin1String(n), v); };
    auto wi = [&reg](const char *n, int v) { reg.WriteInteger(QLatin1String(n), v); };
    reg.WriteString(QStringLiteral("FontName"), prop.Font().family());
    // pointSize() is -1 for a font sized in pixels; the reader skips such a value and keeps the
    // size it has.
    wi("FontSize", prop.Font().pointSize());
    wi("FontColor", int(prop.FontColor()));
    const TEditorMargin *m = prop.Margin();
    wi("MarginTop", m->Top());
    wi("MarginLeft", m->Left());
    wi("MarginChar", m->Character());
    wi("MarginLine", m->Line());
    wi("Color", int(prop.Color()));
    const TEditorLeftbar *lb = prop.Leftbar();
    wb("LBarVisible", lb->Visible());
    wb("LBarZeroBase", lb->ZeroBase());
    wb("LBarZeroLead", lb->ZeroLead());
    wi("LBarColor", int(lb->Color()));
    wi("LBarBkColor", int(lb->BkColor()));
    const TEditorRuler *r = prop.Ruler();
    wb("RulerVisible", r->Visible());
    wi("RulerColor", int(r->Color()));
    wi("RulerBkColor", int(r->BkColor()));
    wi("RulerMarkColor", int(r->MarkColor()));
    wi("RulerSize", r->GaugeRange());
    const TEditorCaret *c = prop.Caret();
    wb("AutoIndent", c->AutoIndent);
    wb("BackSpaceUnIndent", c->BackSpaceUnIndent);
    wb("FreeCaret", c->FreeCaret);
    wb("InTab", c->InTab);
    wb("NextLine", c->NextLine);
    wb("TabIndent", c->TabIndent);
    wb("SoftTab", c->SoftTab);
    wi("TabSize", c->TabSpaceCount());
    wb("SelMove", c->SelMove);
    for (const MarkValue &mv : kMarks) {
        // Uses the same row and accessor as the reader, so colour and visibility return to the
        // mark they came from.
        const TEditorMark *mark = (prop.Marks()->*mv.mark)();
        reg.WriteInteger(name(mv.prefix, "Color"), int(mark->Color()));
        reg.WriteBool(name(mv.prefix, "Visible"), mark->Visible());
    }
    wb("WordWrap", prop.WordWrap());
    wi("WrapByte", prop.WrapOption()->WrapByte());
    TEditorColors *colors = prop.View()->Colors();
    for (const ColorValue &cv : kColors) {
        const THighlighterColor *item = colorItem(colors, cv);
        reg.WriteBool(name(cv.prefix, "Visible"), item->Visible());
        reg.WriteInteger(name(cv.prefix, "Color"), int(item->Color()));
        reg.WriteInteger(name(cv.prefix, "BkColor"), int(item->BkColor()));
        // Masking leaves a nonzero value when the style bit is set, which is stored as true. The
        // reader turns it back into the bit.
        reg.WriteBool(name(cv.prefix, "Bold"), item->Style() & fsBold);
        reg.WriteBool(name(cv.prefix, "ULine"), item->Style() & fsUnderline);
    }
    WriteCodeAssistSettings(reg);
}

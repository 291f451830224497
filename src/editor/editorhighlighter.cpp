/*
 * Holds the colours of the editor's text and turns rows of text into coloured tokens. The
 * highlighter creates the colour set, the bracket collection and the parsers, and a change to a
 * colour or bracket is passed on through change events to the highlighter's notify list. For a
 * token the parser tries the editor's own rules in a fixed order, falls back to the per-character
 * handler, and leaves the kind in m_token, from which TokenToHighlighterColor picks the colour.
 * Most settings are read from the highlighter during the scan, but the quotation characters are
 * copied when the parser is built.
 */
#include "editorhighlighter.h"

#include "multibyteutils.h"

#include "platform/rtl/updatebracket.h"

TEditorColors::TEditorColors(THighlighter *highlighter) : m_highlighter(highlighter)
{
    m_ank = make();
    m_comment = make();
    m_dbcs = make();
    m_hit = make();
    m_int = make();
    m_mail = make();
    m_select = make();
    m_select->SetBkColor(clNavy);
    m_select->SetColor(clWhite);
    m_str = make();
    m_symbol = make();
    m_url = make();
}

std::unique_ptr<TEditorColor> TEditorColors::make()
{
    // The colour reports to this set's ChangedProcEvent, so changing a single colour counts as a
    // change of the whole set. A colour made without this hook could change with no repaint
    // following.
    auto c = std::make_unique<TEditorColor>();
    c->SetOnChange(ChangedProcEvent());
    return c;
}

void TEditorColors::Assign(const TPersistent &source)
{
    const auto *s = dynamic_cast<const TEditorColors *>(&source);
    if (!s)
        return TNotifyPersistent::Assign(source);
    // One update surrounds all the copies, so listeners hear of the change as a whole and not once
    // per colour.
    WithinUpdate(*this, [&] {
        m_ank->Assign(*s->m_ank);
        m_comment->Assign(*s->m_comment);
        m_dbcs->Assign(*s->m_dbcs);
        m_hit->Assign(*s->m_hit);
        m_int->Assign(*s->m_int);
        m_mail->Assign(*s->m_mail);
        m_str->Assign(*s->m_str);
        m_symbol->Assign(*s->m_symbol);
        // The reserved-word colour belongs to the highlighter, not to this set, so this line
        // writes into the highlighter that the set was built with.
        Reserve()->Assign(*s->Reserve());
        m_url->Assign(*s->m_url);
        m_select->Assign(*s->m_select);
    });
}

void TEditorColors::EnumColorProps(const TColorPropVisitor &visitor)
{
    // The names are the keys by which visitors know the colours, and CopyColorProp compares
    // against two of them. Renaming one here means changing it there as well.
    visitor(QStringLiteral("Ank"), m_ank.get());
    visitor(QStringLiteral("Comment"), m_comment.get());
    visitor(QStringLiteral("DBCS"), m_dbcs.get());
    visitor(QStringLiteral("Hit"), m_hit.get());
    visitor(QStringLiteral("Int"), m_int.get());
    visitor(QStringLiteral("Mail"), m_mail.get());
    visitor(QStringLiteral("Reserve"), Reserve());
    visitor(QStringLiteral("Select"), m_select.get());
    visitor(QStringLiteral("Str"), m_str.get());
    visitor(QStringLiteral("Symbol"), m_symbol.get());
    visitor(QStringLiteral("Url"), m_url.get());
}

namespace {
template <class F>
void forEachBracket(TEditorBracketCollection *b, F f)
{
    // Runs f on the colour of each bracket pair inside one update of the collection. With an empty
    // collection f is not called.
    WithinUpdate(*b, [&] {
        for (int i = 0; i < b->Count(); ++i)
            f(b->BracketItems(i)->ItemColor());
    });
}
}  // namespace

void TEditorBracketCollection::SameBkColor(TColor v)
{
    forEachBracket(this, [v](THighlighterColor *c) { c->SetBkColor(v); });
}

void TEditorBracketCollection::SameColor(TColor v)
{
    forEachBracket(this, [v](THighlighterColor *c) { c->SetColor(v); });
}

void TEditorBracketCollection::SameStyle(TFontStyles v)
{
    forEachBracket(this, [v](THighlighterColor *c) { c->SetStyle(v); });
}

// --- TEditorHighlighter ------------------------------------------------------

void TEditorHighlighter::Construct()
{
    THighlighter::Construct();
    // CreateEditorColors is virtual, so it is called from here and not from a constructor, where
    // an override in a derived class would not be reached.
    m_colors = CreateEditorColors();
}

std::unique_ptr<THighlighterBracketCollection> TEditorHighlighter::CreateBrackets()
{
    auto b = std::make_unique<TEditorBracketCollection>();
    b->SetOwner(this);
    b->SetOnChange(m_notifyEventList->ChangedProcEvent());
    return b;
}

std::unique_ptr<TEditorColors> TEditorHighlighter::CreateEditorColors()
{
    auto c = std::make_unique<TEditorColors>(this);
    c->SetOnChange(m_notifyEventList->ChangedProcEvent());
    return c;
}

std::unique_ptr<THighlighterParser> TEditorHighlighter::NewParser()
{
    return std::make_unique<TEditorParser>(this);
}

void TEditorHighlighter::EnumColorProps(const TColorPropVisitor &visitor)
{
    THighlighter::EnumColorProps(visitor);
    m_colors->EnumColorProps(visitor);
}

void TEditorHighlighter::CopyColorProp(const QString &name, THighlighterColor *color)
{
    // Selection and search-hit colours keep their own values when a colour is copied over the
    // others by name. The comparison ignores case, so "select" is held back too.
    if (name.compare(QLatin1String("Select"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Hit"), Qt::CaseInsensitive) == 0)
        return;
    THighlighter::CopyColorProp(name, color);
}

void TEditorHighlighter::same(const THighlighterColor &color, THighlighterColorOperations op)
{
    // The temporary colour carries one value that matters, and op says which part that is; the
    // callers leave its other parts at their defaults. The update is opened on the notify list, so
    // attached editors hear of the whole run once.
    WithinUpdate(*m_notifyEventList, [&] {
        SameHighlighterColor(m_colors.get(), color, op);
    });
}

void TEditorHighlighter::SameBkColor(TColor b)
{
    THighlighterColor c;
    c.SetBkColor(b);
    same(c, coBkColor);
}

void TEditorHighlighter::SameColor(TColor v)
{
    THighlighterColor c;
    c.SetColor(v);
    same(c, coColor);
}

void TEditorHighlighter::SameStyle(TFontStyles style)
{
    THighlighterColor c;
    c.SetStyle(style);
    same(c, coStyle);
}

void TEditorHighlighter::SetColors(const TEditorColors &c)
{
    WithinUpdate(*m_notifyEventList, [&] {
        m_colors->Assign(c);
    });
}

// --- TEditorParser -----------------------------------------------------------

TEditorParser::TEditorParser(TEditorHighlighter *highlighter) : THighlighterParser(highlighter)
{
    // The qualified call states what happens anyway: during construction a virtual call does not
    // reach a derived class. A parser derived from this one has to build its own table in its own
    // constructor.
    TEditorParser::BuildMethodTables();
    const QString q1 = highlighter->Quotation(), q2 = highlighter->DoubleQuotation();
    // Only the first UTF-16 unit of each setting counts, and 0 stands for "not set". As the values
    // are taken once, a changed quotation setting reaches parsers created afterwards, not this
    // one.
    m_quote1 = q1.isEmpty() ? 0 : q1[0].unicode();
    m_quote2 = q2.isEmpty() ? 0 : q2[0].unicode();
}

void TEditorParser::BuildMethodTables()
{
    // The base class fills the table first; the entries below then replace or add the editor's
    // token kinds. In the other order the base could overwrite them.
    THighlighterParser::BuildMethodTables();
    m_tokenMethodTable[tkString] = static_cast<Method>(&TEditorParser::ScanQuotation);
    m_tokenMethodTable[tkControlCode] = static_cast<Method>(&TEditorParser::ScanControlCode);
    m_tokenMethodTable[tkControlCodeHex] = static_cast<Method>(&TEditorParser::ScanControlCodeHex);
}

bool TEditorParser::IsMultiRowKind(ushort kind) const
{
    return kind == tkString || THighlighterParser::IsMultiRowKind(kind);
}

void TEditorParser::ScanDispatch()
{
    TEditorHighlighter *h = editorHighlighter();
    // The first test that succeeds wins, so the order is part of the rules. "#$" must be tried
    // before "#": otherwise "#$41" would give a control code without digits and leave "$41" to be
    // scanned apart. Several of the tests also move m_p past the prefix they match, and the scan
    // method called next starts behind it.
    if (m_bracketIndex >= -1 && IsLeftBracket())
        ScanBracket();
    else if (*m_p == '"' && m_quote1 != '"' && m_quote2 != '"')
        ScanDoubleQuoted(); // a quoted name is one token: no keyword, comment or URL inside it
    else if (h->Mail() && IsMailStart())
        ScanMail();
    else if (h->Url() && IsUrlStart())
        ScanUrl();
    else if (IsCommenter())
        ScanLineComment();
    else if (IsQuotation())
        ScanQuotation();
    else if (IsControlCodeHex())
        ScanControlCodeHex();
    else if (IsControlCode())
        ScanControlCode();
    else if (IsHexPrefix())
        ScanHexDigits();
    else
        CallCharMethod(*m_p);
}

bool TEditorParser::IsCommenter()
{
    const QString &c = editorHighlighter()->Commenter();
    if (c.isEmpty() || !MatchAt(m_p, c))
        return false;
    m_p += c.size();
    return true;
}

bool TEditorParser::IsQuotation()
{
    if ((m_quote1 && *m_p == m_quote1) || (m_quote2 && *m_p == m_quote2)) {
        ++m_p;
        return true;
    }
    return false;
}

void TEditorParser::ScanQuotation()
{
    // Both quotation characters are needed; with one missing the row ends here.
    if (!m_quote1 || !m_quote2) {
        m_token = tkEnd;
        return;
    }
    m_token = tkString;
    SkipToClosingQuote(m_quote1, m_quote2);
}

bool TEditorParser::IsControlCodeHex()
{
    // m_p[1] is read only after m_p[0] has proved to be '#', so an empty rest of the row is not
    // read past its first unit.
    if (!editorHighlighter()->ControlCode() || m_p[0] != '#' || m_p[1] != '$')
        return false;
    m_p += 2;
    return true;
}

void TEditorParser::ScanControlCodeHex()
{
    m_token = tkControlCodeHex;
    while ((*m_p >= '0' && *m_p <= '9') || (*m_p >= 'A' && *m_p <= 'F') || (*m_p >= 'a' && *m_p <= 'f'))
        ++m_p;
}

bool TEditorParser::IsControlCode()
{
    if (!editorHighlighter()->ControlCode() || *m_p != '#')
        return false;
    ++m_p;
    return true;
}

void TEditorParser::ScanControlCode()
{
    m_token = tkControlCode;
    while (*m_p >= '0' && *m_p <= '9')
        ++m_p;
}

bool TEditorParser::IsHexPrefix()
{
    const QString current = editorHighlighter()->HexPrefix();
    if (current.isEmpty())
        return false;
    // The upper-case copy is renewed only when the setting differs from the one it was made from.
    if (current != m_hexPrefix) {
        m_hexPrefix = current;
        m_upperHexPrefix = current.toUpper();
    }
    // The row is folded from a-z to A-Z unit by unit and compared with the upper-case prefix. With
    // the setting "0x" the text "0x1F" and "0X1F" both match, and m_p ends on the "1". On a
    // mismatch m_p has not moved, so the next rule starts at the same place.
    const QString &prefix = m_upperHexPrefix;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        ushort c = m_p[i];
        if (c >= 'a' && c <= 'z')
            c = ushort(c - 'a' + 'A');
        if (c != prefix[i].unicode())
            return false;
    }
    m_p += prefix.size();
    return true;
}

THighlighterColor *TEditorParser::TokenToHighlighterColor()
{
    TEditorColors *c = editorHighlighter()->Colors();
    // Asked before the kind is looked at, so a reserved word gets its colour whatever m_token
    // says.
    if (IsReservedToken())
        return c->Reserve();
    switch (m_token) {
    case tkSymbol: return c->Symbol();
    case tkInteger: case tkFloat: case tkHex: return c->Int();
    case tkBracket: {
        const THighlighterBracketCollection *b = m_highlighter->Brackets();
        // The index can be outside the collection, for instance negative when no pair applies; the
        // token then has no colour of its own and nullptr is returned, as for kinds not listed
        // here.
        return m_drawBracketIndex >= 0 && m_drawBracketIndex < b->Count()
            ? b->BracketItems(m_drawBracketIndex)->ItemColor() : nullptr;
    }
    case tkComment: return c->Comment();
    case tkReserved: return c->Reserve();
    case tkWord: return c->Ank();
    case tkWide: case 14: case 15: case 16: case 17: case 18: case 19: case 20: return c->DBCS();
    case tkUrl: return c->Url();
    case tkMail: return c->Mail();
    case tkString: case tkControlCode: case tkControlCodeHex: return c->Str();
    default: return nullptr;
    }
}

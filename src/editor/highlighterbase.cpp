/*
 * Keeps the colouring settings of an editor and splits a row of text into tokens through two
 * tables of scan methods, one indexed by character and one by token kind. The settings objects
 * report changes upward, and a highlighter gathers them in its notify event list. A scan starts
 * with NewData, which takes the row and its start state, and goes on with NextToken until that
 * returns tkEnd. The scan methods share the cursor m_p and set m_token, while NextToken records
 * where the token starts and ends. LastTokenBracket runs the same loop over one row to derive the
 * start state of the next, so rows have to be worked through in order.
 */
#include "highlighterbase.h"

#include "multibyteutils.h"

#include "platform/rtl/updatebracket.h"

// --- THighlighterColor -------------------------------------------------------

void THighlighterColor::Assign(const TPersistent &source)
{
    const auto *c = dynamic_cast<const THighlighterColor *>(&source);
    if (!c)
        return TNotifyPersistent::Assign(source);
    // The fields are written directly instead of through the setters, so the copy raises one
    // change, and raises it even when nothing differs.
    m_visible = c->m_visible;
    m_bkColor = c->m_bkColor;
    m_color = c->m_color;
    m_style = c->m_style;
    Changed();
}

void THighlighterColor::SetVisible(bool v)
{
    // An equal value raises no change, here and in the setters below, so setting a colour to what
    // it already is does not notify its listeners.
    if (m_visible != v) { m_visible = v; Changed(); }
}

void THighlighterColor::SetBkColor(TColor v)
{
    if (m_bkColor != v) { m_bkColor = v; Changed(); }
}

void THighlighterColor::SetColor(TColor v)
{
    if (m_color != v) { m_color = v; Changed(); }
}

void THighlighterColor::SetStyle(TFontStyles v)
{
    if (m_style != v) { m_style = v; Changed(); }
}

// --- collection items --------------------------------------------------------

THighlighterColorItem::THighlighterColorItem(TCollection *collection) : TCollectionItem(collection)
{
    m_color = std::make_unique<THighlighterColor>();
    // A change inside the colour reaches the collection through this handler. In a collection that
    // is not a TNotifyCollection the colour is left without one.
    if (auto *nc = dynamic_cast<TNotifyCollection *>(collection))
        m_color->SetOnChange(nc->ChangedProcEvent());
}

std::unique_ptr<THighlighterColor> THighlighterColorItem::CreateItemColor()
{
    return std::make_unique<THighlighterColor>();
}

void THighlighterColorItem::Assign(const TPersistent &source)
{
    const auto *item = dynamic_cast<const THighlighterColorItem *>(&source);
    if (!item)
        return TCollectionItem::Assign(source);
    m_color->Assign(*item->m_color);
}

void THighlighterColorItem::EnumColorProps(const TColorPropVisitor &visitor)
{
    visitor(QStringLiteral("ItemColor"), m_color.get());
}

void THighlighterBracketItem::Assign(const TPersistent &source)
{
    // A source that is a plain colour item still hands over its colour through the base class, and
    // the brackets here stay as they are.
    const auto *item = dynamic_cast<const THighlighterBracketItem *>(&source);
    if (!item)
        return THighlighterColorItem::Assign(source);
    // The strings are stored without a change of their own. The colour's Assign in the base call
    // raises it, so listeners are told once both brackets and the colour are in place.
    m_left = item->m_left;
    m_right = item->m_right;
    THighlighterColorItem::Assign(source);
}

void THighlighterBracketItem::SetLeftBracket(const QString &v)
{
    if (m_left != v) { m_left = v; Changed(); }
}

void THighlighterBracketItem::SetRightBracket(const QString &v)
{
    if (m_right != v) { m_right = v; Changed(); }
}

TCollectionItem *THighlighterBracketCollection::Add()
{
    // The test runs before the item is made: with 13 pairs another is accepted, with 14 the call
    // raises and the collection is unchanged. AddBracket and Assign add through here and so keep
    // the same limit.
    if (Count() >= MaxItems)
        throw Exception(QStringLiteral("THighlighterBracketCollection\r\nYou can not add item over %1").arg(MaxItems));
    return TNotifyCollection::Add();
}

THighlighterBracketItem *THighlighterBracketCollection::AddBracket(const QString &left, const QString &right)
{
    // Groups the insertion and both setters in one update. EndUpdate has to run on the failing
    // path too, for instance when Add raises at the limit, or the collection would stay in its
    // updating state.
    BeginUpdate();
    try {
        // The cast relies on NewItem making bracket items; a subclass that overrides NewItem has
        // to keep to that type.
        auto *item = static_cast<THighlighterBracketItem *>(Add());
        item->SetLeftBracket(left);
        item->SetRightBracket(right);
        EndUpdate();
        return item;
    } catch (...) {
        EndUpdate();
        throw;
    }
}

std::unique_ptr<TCollectionItem> THighlighterBracketCollection::NewItem()
{
    // Passing the collection lets the item's constructor connect its colour to the collection's
    // change handler.
    return std::make_unique<THighlighterBracketItem>(this);
}

void THighlighterBracketCollection::Assign(const TPersistent &source)
{
    const auto *src = dynamic_cast<const THighlighterBracketCollection *>(&source);
    if (!src)
        return TNotifyCollection::Assign(source);
    // The old pairs are dropped and the source's copied in their order, which matters because
    // IsLeftBracket takes the first pair that matches.
    WithinUpdate(*this, [&] {
        Clear();
        for (int i = 0; i < src->Count(); ++i)
            Add()->Assign(*src->Item(i));
    });
}

// --- THighlighter ------------------------------------------------------------

THighlighter::THighlighter(QObject *owner) : TFileExtComponent(owner) {}

THighlighter::~THighlighter() = default;

void THighlighter::Construct()
{
    // Has to come first: CreateBrackets and CreateHighlighterColor take their change handler from
    // this list. CreateHook1 then runs with the brackets in place but no word list yet, and
    // CreateHook2 with the word list but before the reserve colour exists.
    m_notifyEventList = std::make_unique<TNotifyEventList>(this);
    m_brackets = CreateBrackets();
    CreateHook1();
    m_reserveWordList = CreateFileExtList();
    CreateHook2();
    m_reserve = CreateReserve();
}

std::unique_ptr<THighlighterColor> THighlighter::CreateHighlighterColor()
{
    auto c = std::make_unique<THighlighterColor>();
    // Colours made here report straight to the highlighter's list, so a subclass that adds colours
    // gets notification by using this factory.
    c->SetOnChange(m_notifyEventList->ChangedProcEvent());
    return c;
}

std::unique_ptr<THighlighterColor> THighlighter::CreateReserve()
{
    return CreateHighlighterColor();
}

std::unique_ptr<THighlighterBracketCollection> THighlighter::CreateBrackets()
{
    auto b = std::make_unique<THighlighterBracketCollection>();
    b->SetOwner(this);
    b->SetOnChange(m_notifyEventList->ChangedProcEvent());
    return b;
}

void THighlighter::SetReserveWordList(const QStringList &words)
{
    m_reserveWordList->Assign(words);
    // Announced once for the whole list, also when the new words equal the old ones.
    m_notifyEventList->ChangedProc(this);
}

std::unique_ptr<THighlighterParser> THighlighter::CreateParser()
{
    return NewParser();
}

QVariantMap StoredColor(const THighlighterColor &color)
{
    // The keys must match those LoadStoredColor looks up. Style is widened to int, the type it is
    // read back through.
    return {{QStringLiteral("Visible"), color.Visible()},
            {QStringLiteral("BkColor"), color.BkColor()},
            {QStringLiteral("Color"), color.Color()},
            {QStringLiteral("Style"), int(color.Style())}};
}

void LoadStoredColor(THighlighterColor &color, const QVariantMap &value)
{
    // Grouped so that up to four setter calls count as one update. A key that is absent leaves its
    // part of the colour untouched instead of resetting it.
    WithinUpdate(color, [&] {
        if (value.contains(QStringLiteral("Visible")))
            color.SetVisible(value.value(QStringLiteral("Visible")).toBool());
        if (value.contains(QStringLiteral("BkColor")))
            color.SetBkColor(TColor(value.value(QStringLiteral("BkColor")).toInt()));
        if (value.contains(QStringLiteral("Color")))
            color.SetColor(TColor(value.value(QStringLiteral("Color")).toInt()));
        if (value.contains(QStringLiteral("Style")))
            color.SetStyle(TFontStyles(value.value(QStringLiteral("Style")).toInt()));
    });
}

QVariantMap StoredColorProps(TPersistent &object)
{
    QVariantMap map;
    // The visited name is the key, so if an object lists two colours under one name the later one
    // replaces the earlier in the map.
    object.EnumColorProps([&](const QString &name, THighlighterColor *c) { map.insert(name, StoredColor(*c)); });
    return map;
}

void LoadStoredColorProps(TPersistent &object, const QVariantMap &value)
{
    object.EnumColorProps([&](const QString &name, THighlighterColor *c) {
        // The object decides which colours are looked up: names in the map that it does not list
        // are ignored, and listed colours without an entry keep their values.
        if (value.contains(name))
            LoadStoredColor(*c, value.value(name).toMap());
    });
}

QVariantList THighlighter::storedBrackets() const
{
    QVariantList list;
    for (int i = 0; i < m_brackets->Count(); ++i) {
        const THighlighterBracketItem *b = m_brackets->BracketItems(i);
        list.append(QVariantMap{{QStringLiteral("LeftBracket"), b->LeftBracket()},
                                {QStringLiteral("RightBracket"), b->RightBracket()},
                                {QStringLiteral("ItemColor"), StoredColor(*b->ItemColor())}});
    }
    return list;
}

void THighlighter::loadStoredBrackets(const QVariantList &value)
{
    WithinUpdate(*m_brackets, [&] {
        // The stored list replaces the present pairs. AddBracket applies the limit of 14, so a
        // fifteenth entry raises after the first fourteen have been added.
        m_brackets->Clear();
        for (const QVariant &v : value) {
            const QVariantMap m = v.toMap();
            // A missing key yields an empty string. A pair with an empty left bracket is never
            // opened by IsLeftBracket.
            THighlighterBracketItem *b = m_brackets->AddBracket(m.value(QStringLiteral("LeftBracket")).toString(),
                                                                m.value(QStringLiteral("RightBracket")).toString());
            LoadStoredColor(*b->ItemColor(), m.value(QStringLiteral("ItemColor")).toMap());
        }
    });
}

void THighlighter::EnumColorProps(const TColorPropVisitor &visitor)
{
    // Both the italic test and the colour copying reach a highlighter's colours through this walk,
    // so a subclass with more colours has to list them here for them to be included.
    m_brackets->EnumColorProps(visitor);
    visitor(QStringLiteral("Reserve"), m_reserve.get());
}

void THighlighter::CheckItalicProp(const QString &, THighlighterColor *color)
{
    // Sets the flag but does not clear it, so one italic colour anywhere in the walk decides the
    // result.
    if (color->Style() & fsItalic)
        m_hasItalicFontStyle = true;
}

void THighlighter::CopyColorProp(const QString &, THighlighterColor *color)
{
    // Each bit selects one part: operations of 5 (coBkColor and coStyle) copy the background and
    // the style and leave the text colour. No bit covers Visible, which keeps its value.
    if (m_operations & coBkColor)
        color->SetBkColor(m_highlighterColor->BkColor());
    if (m_operations & coColor)
        color->SetColor(m_highlighterColor->Color());
    if (m_operations & coStyle)
        color->SetStyle(m_highlighterColor->Style());
}

bool THighlighter::HasItalicFontStyle(TPersistent *instance)
{
    // The member carries the result out of the visitor calls and has to be reset, or an earlier
    // walk would show through. A null instance gives false.
    m_hasItalicFontStyle = false;
    if (instance)
        instance->EnumColorProps([this](const QString &n, THighlighterColor *c) { CheckItalicProp(n, c); });
    return m_hasItalicFontStyle;
}

void THighlighter::SameHighlighterColor(TPersistent *instance, const THighlighterColor &color,
                                        THighlighterColorOperations operations)
{
    // CopyColorProp reads its source and mask from these members. The pointer refers to the
    // caller's colour and is valid just for the walk, hence the reset to null afterwards.
    m_highlighterColor = &color;
    m_operations = operations;
    if (instance)
        instance->EnumColorProps([this](const QString &n, THighlighterColor *c) { CopyColorProp(n, c); });
    m_highlighterColor = nullptr;
}

// --- THighlighterParser ------------------------------------------------------

namespace {

inline bool isDigit(ushort c) { return c >= '0' && c <= '9'; }
inline bool isWordChar(ushort c)
{
    // Covers ASCII letters and digits and the underscore; an accented letter is not a word
    // character here.
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool isHexDigit(ushort c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline bool isMailChar(ushort c)
{
    return isWordChar(c) || c == '!' || c == '$' || c == '%' || c == '&' || c == '*' || c == ','
        || c == '-' || c == '.' || c == '/' || c == ';' || c == '=' || c == '?' || c == '@'
        || c == '^' || c == '~';
}
inline bool isUrlChar(ushort c)
{
    return (isWordChar(c) && c != '_') || c == '_' || c == '#' || c == '%' || c == '&' || c == '+'
        || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '?' || c == '~';
}
inline bool isPackChar(ushort c)
{
    // The digit 0 and the underscore are not in the set, so either one ends the key that
    // TokenStringStatsPack collects.
    return c == '(' || c == ')' || c == '-' || (c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z')
        || (c >= 'a' && c <= 'z');
}

// A lone terminator, so that m_p can be read before any row is given and for an empty row;
// AtRowEnd is true on it.
const ushort kEmpty[1] = {0};

}  // namespace

THighlighterParser::THighlighterParser(THighlighter *highlighter) : m_highlighter(highlighter)
{
    if (!highlighter)
        throw Exception(QStringLiteral("THighlighterParser.Create need instance of THighlighter"));
    init();
}

THighlighterParser::THighlighterParser(PlainTag) : m_highlighter(nullptr)
{
    init();
}

void THighlighterParser::init()
{
    // The pointers get a readable row before NewData is called. The table call is qualified
    // because an override in a derived class cannot be reached from this constructor; a scanner
    // with its own entries fills them from its own constructor.
    m_buffer = m_p = m_sourcePtr = m_tokenPtr = m_end = kEmpty;
    THighlighterParser::BuildMethodTables();
}

void THighlighterParser::BuildMethodTables()
{
    // The order of tests matters: digits are word characters too, so ScanNumber must be chosen
    // before ScanWord. Entry 255 serves every unit from 255 up, as CallCharMethod folds them
    // together. Thus U+00E9 (233) goes to ScanSymbol and U+3042 to ScanWide.
    for (int c = 0; c < 256; ++c) {
        Method m = &THighlighterParser::ScanSymbol;
        if (c == 0) m = &THighlighterParser::ScanNul;
        else if (c == 9) m = &THighlighterParser::ScanTab;
        else if (c == 10) m = &THighlighterParser::ScanLf;
        else if (c == 13) m = &THighlighterParser::ScanCr;
        else if (isDigit(ushort(c))) m = &THighlighterParser::ScanNumber;
        else if (isWordChar(ushort(c))) m = &THighlighterParser::ScanWord;
        else if (c == 255) m = &THighlighterParser::ScanWide;
        m_methodTable[size_t(c)] = m;
    }
    // This table says how a token of a given kind is taken up again on the next row. Kinds without
    // a case fall back to ScanSymbol, which takes one unit.
    for (int k = 0; k < 256; ++k) {
        Method m = &THighlighterParser::ScanSymbol;
        switch (k) {
        case tkInteger: case tkFloat: m = &THighlighterParser::ScanNumber; break;
        case tkBracket: m = &THighlighterParser::ScanBracket; break;
        case tkComment: m = &THighlighterParser::ScanLineComment; break;
        case tkReserved: m = &THighlighterParser::ResumeReserved; break;
        case tkWord: m = &THighlighterParser::ScanWord; break;
        case tkWide: m = &THighlighterParser::ResumeWide; break;
        case 14: case 15: case 16: case 17: m = &THighlighterParser::ScanWide; break;
        case tkLegacy18: m = &THighlighterParser::ScanLegacy18; break;
        case tkLegacy19: m = &THighlighterParser::ScanLegacy19; break;
        case tkLegacy20: m = &THighlighterParser::ScanLegacy20; break;
        case tkUrl: m = &THighlighterParser::ScanUrl; break;
        case tkMail: m = &THighlighterParser::ScanMail; break;
        case tkHex: m = &THighlighterParser::ScanHexDigits; break;
        case tkSingleQuoted: m = &THighlighterParser::ScanSingleQuoted; break;
        case tkDoubleQuoted: m = &THighlighterParser::ScanDoubleQuoted; break;
        default: break;
        }
        m_tokenMethodTable[size_t(k)] = m;
    }
}

void THighlighterParser::NewData(const QString &s, const TRowAttributeData &data)
{
    // The scan loops have no length check and stop at the terminating 0 that utf16() supplies. The
    // pointers refer into s, so it must not be changed or freed during the scan.
    m_buffer = s.isEmpty() ? kEmpty : s.utf16();
    m_end = m_buffer + s.size();
    m_p = m_sourcePtr = m_tokenPtr = m_buffer;
    // Stays at -2 until a bracket token is met, which keeps it apart from the -1 that
    // m_bracketIndex uses for no open pair.
    m_drawBracketIndex = -2;
    m_token = tkEnd;
    m_rowAttribute = data.RowAttribute;
    m_prevRowAttribute = data.PrevRowAttribute;
    m_bracketIndex = data.BracketIndex;
    m_elementIndex = data.ElementIndex;
    m_wrappedByte = data.WrappedByte;
    m_remain = data.Remain;
    m_startToken = data.StartToken;
    m_prevToken = data.PrevToken;
    m_dataStr = data.DataStr;
}

void THighlighterParser::SkipBlanks()
{
    // Passes over line feeds and carriage returns as well as spaces. It stops at 0, which ends the
    // row, and at a tab (9), which ScanTab turns into a token of its own.
    while ((*m_p >= 1 && *m_p <= 8) || (*m_p >= 10 && *m_p <= 32))
        ++m_p;
}

ushort THighlighterParser::NextToken()
{
    SkipBlanks();
    m_tokenPtr = m_sourcePtr = m_p;
    // Noted before ResumeStartToken clears m_startToken; ScanQuoted and IsReservedToken need to
    // know that this token began on an earlier row.
    m_isStartToken = !m_startToken.isNull();
    // The order sets the priority: the row's end, then a token carried over from the row before,
    // then a bracket pair still open, and last a fresh token chosen by its first character.
    if (AtRowEnd())
        m_token = tkEnd;
    else if (!m_startToken.isNull())
        ResumeStartToken();
    else if (m_bracketIndex < 0)
        ScanDispatch();
    else
        ScanBracket();
    // Up to here m_sourcePtr equals the token's start, so TokenLength and TokenString are valid
    // only once this is set.
    m_sourcePtr = m_p;
    return m_token;
}

void THighlighterParser::ResumeStartToken()
{
    // A positive count means the token's remaining length is already known, so that many units are
    // passed without scanning. A number with three digits left over, for example, gives a token of
    // three units.
    if (m_wrappedByte > 0) {
        m_token = m_startToken.unicode();
        for (int i = 0; i < m_wrappedByte && *m_p; ++i)
            ++m_p;
        if (m_token == tkBracket) {
            m_drawBracketIndex = m_bracketIndex;
            m_bracketIndex = -1;
        }
    } else {
        CallTokenMethod(m_startToken.unicode());
    }
    // The start state applies to the first token of the row alone; left set, it would be resumed
    // again on the next call.
    m_startToken = QChar();
    m_wrappedByte = 0;
}

void THighlighterParser::ScanDispatch()
{
    // Exactly -1 means that no pair is open and a left bracket may start one. Any other negative
    // index skips the search, which turns bracket detection off. IsLeftBracket has already moved
    // m_p behind the left bracket when ScanBracket runs.
    if (m_bracketIndex == -1 && IsLeftBracket())
        ScanBracket();
    else
        CallCharMethod(*m_p);
}

bool THighlighterParser::MatchAt(const ushort *p, const QString &s) const
{
    // constData, not utf16: a pattern made from a literal has no terminator
    // of its own, and utf16 would copy it on every call.
    const ushort *q = reinterpret_cast<const ushort *>(s.constData());
    // An empty pattern matches everywhere, which is why the bracket methods test for empty strings
    // themselves.
    for (qsizetype i = 0; i < s.size(); ++i)
        if (p[i] != q[i])  // the text's terminating 0 stops a match at its end
            return false;
    return true;
}

bool THighlighterParser::IsLeftBracket()
{
    if (!m_highlighter)
        return false;
    const THighlighterBracketCollection *b = m_highlighter->Brackets();
    // The first match in collection order wins, not the longest. With "(" at index 0 and "(*" at
    // index 1, the text "(*" opens pair 0.
    for (int i = 0; i < b->Count(); ++i) {
        const QString &left = b->BracketItems(i)->LeftBracket();
        if (!left.isEmpty() && MatchAt(m_p, left)) {
            m_bracketIndex = i;
            m_p += left.size();
            return true;
        }
    }
    return false;
}

void THighlighterParser::ScanBracket()
{
    if (!m_highlighter) {
        m_token = tkEnd;
        return;
    }
    const THighlighterBracketCollection *b = m_highlighter->Brackets();
    // The index may come from a stored start state, so it is checked against the present pairs. An
    // index out of range or an empty right bracket gives tkEnd without moving, which ends the
    // caller's loop.
    if (m_bracketIndex < 0 || m_bracketIndex >= b->Count()
        || b->BracketItems(m_bracketIndex)->RightBracket().isEmpty()) {
        m_token = tkEnd;
        return;
    }
    m_token = tkBracket;
    // Kept separately because m_bracketIndex is reset when the pair closes, while the token still
    // needs its pair for drawing.
    m_drawBracketIndex = m_bracketIndex;
    const QString &right = b->BracketItems(m_bracketIndex)->RightBracket();
    while (!AtRowEnd()) {
        if (MatchAt(m_p, right)) {
            m_p += right.size();
            m_bracketIndex = -1;
            return;
        }
        // Without this, the second unit of a double-byte character could be mistaken for the start
        // of the right bracket.
        StepOverLeadUnit();
        ++m_p;
    }
}

bool THighlighterParser::IsMailStart()
{
    if (!isMailChar(*m_p) || *m_p == '@')
        return false;
    // Looks ahead with its own pointer, so m_p is unmoved when the answer is false. A match needs
    // a dot somewhere after an '@'; m_p then goes behind that dot, and ScanMail takes the rest.
    const ushort *p = m_p;
    bool at = false;
    while (isMailChar(*p)) {
        if (*p == '@')
            at = true;
        else if (*p == '.' && at) {
            m_p = p + 1;
            return true;
        }
        ++p;
    }
    return false;
}

void THighlighterParser::ScanMail()
{
    m_token = tkMail;
    while (isMailChar(*m_p))
        ++m_p;
}

bool THighlighterParser::IsUrlStart()
{
    static const QString ftp = QStringLiteral("ftp:"), http = QStringLiteral("http:"),
                         https = QStringLiteral("https:"), www = QStringLiteral("www.");
    const QString *match = nullptr;
    // The comparison is case-sensitive, and the slashes after the colon are not required. "http:"
    // cannot match the start of "https:", because the fifth character differs. On success m_p
    // stands behind the prefix, ready for ScanUrl.
    if (*m_p == 'f' && MatchAt(m_p, ftp)) match = &ftp;
    else if (*m_p == 'h' && MatchAt(m_p, http)) match = &http;
    else if (*m_p == 'h' && MatchAt(m_p, https)) match = &https;
    else if (*m_p == 'w' && MatchAt(m_p, www)) match = &www;
    if (!match)
        return false;
    m_p += match->size();
    return true;
}

void THighlighterParser::ScanUrl()
{
    m_token = tkUrl;
    while (isUrlChar(*m_p))
        ++m_p;
}

void THighlighterParser::ResumeReserved()
{
    // The scan sets its own kind, so tkReserved has to be assigned after it. The first character
    // decides how far the rest of the word reaches.
    CallCharMethod(*m_p);
    m_token = tkReserved;
}

void THighlighterParser::ScanNul() { m_token = tkEnd; }

void THighlighterParser::ScanTab()
{
    m_token = tkTab;
    ++m_p;
}

void THighlighterParser::ScanLf()
{
    m_token = tkEnd;
    ++m_p;
}

void THighlighterParser::ScanCr()
{
    m_token = tkEnd;
    ++m_p;
    if (*m_p == '\n')
        ++m_p;
}

void THighlighterParser::ScanLineComment()
{
    m_token = tkComment;
    // Stops in front of a line break without consuming it.
    while (!AtRowEnd())
        ++m_p;
}

void THighlighterParser::ScanHexDigits()
{
    m_token = tkHex;
    while (isHexDigit(*m_p))
        ++m_p;
}

void THighlighterParser::ScanNumber()
{
    m_token = tkInteger;
    auto digits = [this] { while (isDigit(*m_p)) ++m_p; };
    auto exponent = [this, &digits] {
        ++m_p;  // E or e
        // A sign belongs to the exponent when a digit follows it: "2e-5" is one token, while
        // "2e-x" ends after the "e". Reading m_p[1] stays within the row's terminator, as m_p is
        // on the sign.
        if ((*m_p == '+' || *m_p == '-') && isDigit(m_p[1]))
            ++m_p;
        digits();
    };
    digits();
    if (*m_p == '.') {
        m_token = tkFloat;
        ++m_p;
        if (isDigit(*m_p)) {
            digits();
            if (*m_p == 'E' || *m_p == 'e')
                exponent();
        } else if (*m_p == 'E' || *m_p == 'e') {
            exponent();
        } else {
            // The dot is not part of the number after all, so the cursor goes back to it: "7."
            // gives the token "7" and the dot is scanned next.
            --m_p;
        }
    } else if (*m_p == 'E' || *m_p == 'e') {
        m_token = tkFloat;
        exponent();
    }
}

void THighlighterParser::ScanWord()
{
    m_token = tkWord;
    while (isWordChar(*m_p))
        ++m_p;
    // Marks that follow the last word character stay with the word. A letter after such marks
    // begins a new token, as the first loop is not entered again.
    while (*m_p && IsCombiningMark(*m_p))
        ++m_p;
}

void THighlighterParser::ResumeWide()
{
    m_token = tkWide;
    const ushort c = m_p[0], d = m_p[1];
    if (AtRowEnd())
        return;
    const bool two = c == 0x81 || (c >= 0x84 && c <= 0x87)
        || (c == 0x30FB && ((d >= 0x97 && d <= 0xF0) || (d >= 0x40 && d <= 0x4E) || (d >= 0x59 && d <= 0x5F)
                            || (d >= 0x7A && d <= 0x80) || (d >= 0x9B && d <= 0x9E) || (d >= 0xF2 && d <= 0xFF)));
    // If the test fails, m_p stays put and the token is empty. ResumeStartToken has the start
    // token cleared afterwards, so the next call scans the same text afresh.
    if (two && d && d != '\n' && d != '\r')
        m_p += 2;
}

void THighlighterParser::ScanWide()
{
    m_token = tkWide;
    // The first unit is taken untested, which guarantees progress. Surrogate halves are above 255
    // as well, so the loop keeps their pairs together.
    ++m_p;
    while (*m_p >= 256)
        ++m_p;
}

void THighlighterParser::ScanLegacy18()
{
    m_token = tkLegacy18;
    // A unit in either range takes the following one along if that lies in 0x40 to 0xFF: 0x88 0x41
    // 0x20 yields two units and stops at 0x20. If the first unit does not fit, the token is empty.
    while ((*m_p >= 0x88 && *m_p <= 0x9F) || (*m_p >= 0xE0 && *m_p <= 0xFC)) {
        ++m_p;
        if (*m_p >= 0x40 && *m_p <= 0xFF)
            ++m_p;
    }
}

void THighlighterParser::ScanLegacy19()
{
    m_token = tkLegacy19;
    if (*m_p >= 0xA1 && *m_p <= 0xA5)
        ++m_p;
}

void THighlighterParser::ScanLegacy20()
{
    m_token = tkLegacy20;
    while (*m_p >= 0xA6 && *m_p <= 0xDF)
        ++m_p;
}

void THighlighterParser::ScanSymbol()
{
    m_token = tkSymbol;
    // The check keeps the cursor from passing the terminator.
    if (!AtRowEnd())
        ++m_p;
}

void THighlighterParser::ScanQuoted(ushort quote, ushort kind)
{
    m_token = kind;
    // The opening quote is stepped over when the token begins here. On a resumed token a quote in
    // first place closes the text, so it is left for SkipToClosingQuote.
    if (!m_isStartToken && *m_p == quote)
        ++m_p;
    SkipToClosingQuote(quote, quote);
}

void THighlighterParser::SkipToClosingQuote(ushort quote1, ushort quote2)
{
    auto isQuote = [=](ushort c) { return c == quote1 || c == quote2; };
    while (!AtRowEnd()) {
        // In 'a''b' followed by a space, the quotes at offsets 2 and 3 are taken as a pair and
        // scanning goes on; the one at offset 5 has no partner, so the method returns with m_p at
        // 6. When the two quote characters differ, one directly followed by the other also counts
        // as a pair.
        if (isQuote(*m_p)) {
            ++m_p;
            if (!isQuote(*m_p))
                return;
            ++m_p;
            continue;
        }
        StepOverLeadUnit();
        ++m_p;
    }
}

void THighlighterParser::StepOverLeadUnit()
{
    // Moves one unit at most; the caller's own increment then passes the second. A row end after
    // the lead unit is left in place so that the caller's loop sees it.
    if (IsLeadUnit(*m_p) && m_p[1] && m_p[1] != '\n' && m_p[1] != '\r')
        ++m_p;
}

void THighlighterParser::ScanSingleQuoted() { ScanQuoted('\'', tkSingleQuoted); }
void THighlighterParser::ScanDoubleQuoted() { ScanQuoted('"', tkDoubleQuoted); }

bool THighlighterParser::IsReservedToken()
{
    // A continued token holds just the tail of its word, so it is not looked up; its kind was
    // settled by LastTokenBracket on the row before.
    if (!m_highlighter || m_isStartToken || m_token == tkEnd || m_token == tkBracket || m_token == tkComment)
        return false;
    const TStringList &list = m_highlighter->ReserveWordList();
    if (list.Count() == 0)
        return false;
    // The first entry decides for the whole list whether words are looked up by themselves or by
    // the longer key, so the list must not be empty at this point.
    if (!list.Strings(0).contains(QLatin1String("KXSTS"))) {
        int index;
        return list.Find(TokenString(), index);
    }
    return list.IndexOf(QLatin1String("KXSTS") + TokenStringStatsPack()) >= 0;
}

ushort THighlighterParser::ReservedKind(ushort kind)
{
    // The lookup uses the current token and not kind, so this has to be called before the next
    // token is scanned.
    return IsReservedToken() ? ushort(tkReserved) : kind;
}

bool THighlighterParser::IsMultiRowKind(ushort kind) const
{
    return kind == tkComment || kind == tkSingleQuoted || kind == tkDoubleQuoted;
}

QString THighlighterParser::TokenStringStatsPack() const
{
    // The key begins at the start of the row, not of the token, then takes the token and the pack
    // characters behind it. For the token "Top" in "Top 5 (x)  y" it is "Top 5 (x)": a single
    // blank before a pack character is kept, and the double blank ends it.
    QString key(reinterpret_cast<const QChar *>(m_buffer), int(m_tokenPtr - m_buffer));
    key += TokenString();
    const ushort *p = m_sourcePtr;
    while (p < m_end) {
        const ushort c = *p;
        const ushort d = p + 1 < m_end ? p[1] : 0;
        if (isPackChar(c)) {
            key += QChar(c);
            ++p;
        } else if ((c == ' ' || c == '\t') && isPackChar(d)) {
            key += QChar(c);
            ++p;
        } else {
            break;
        }
    }
    return key;
}

void THighlighterParser::LastTokenBracket(int index, const TRowAttributeStringList &strings,
                                          TRowAttributeData &data)
{
    // Text can run on when this row is wrapped and there is a row after it; index + 1 is read only
    // under this condition.
    const bool wrapped = data.RowAttribute == raWrapped && index < strings.Count() - 1;
    // A line comment covers the whole row, so no scan is needed. It carries on over a wrap and
    // ends at a real line break.
    if (!data.StartToken.isNull() && IsLineEndKind(data.StartToken.unicode())) {
        if (data.RowAttribute != raWrapped)
            data.StartToken = QChar();
        data.WrappedByte = 0;
        return;
    }
    QString s = strings.RowText(index);
    const int n = int(s.size());
    bool blank = true;
    // Read through a const view: a non-const range would copy the row, which
    // the list still shares (megabytes for a long result row).
    for (QChar c : std::as_const(s))
        if (c.unicode() > 32) { blank = false; break; }
    // A blank row passes its start state on unchanged, including a pending start token.
    if (blank)
        return;
    // Joining the next row shows whether the last token crosses the border and how long it is as a
    // whole.
    if (wrapped)
        s += strings.RowText(index + 1);
    const int total = int(s.size());

    int bi = data.BracketIndex, ei = data.ElementIndex;
    // The scanner now points into the local s, so NewData has to be called before it is used for
    // another row.
    NewData(s, data);
    bool stopped = false;
    ushort kind = tkEnd;
    int start = 0, end = 0;
    while ((kind = NextToken()) != tkEnd) {
        data.BracketIndex = m_bracketIndex;
        if (kind == tkBracket)
            bi = m_drawBracketIndex;
        ei = m_elementIndex;
        start = SourcePos();
        end = start + TokenLength();
        // Can happen only with the next row joined. In "foo ba" wrapped before "r x", n is 6 and
        // "bar" runs from 4 to 7, so one unit lies on the next row. The element index and previous
        // token are stored below this test, so they describe the last token that ended within the
        // row.
        if (end > n) {
            stopped = true;
            break;
        }
        data.ElementIndex = m_elementIndex;
        data.PrevToken = m_prevToken;
    }
    // The next row starts clean unless a token crosses the border, so a quoted text left open at a
    // real line break is not continued. An open bracket pair does carry over, through
    // data.BracketIndex.
    data.WrappedByte = 0;
    data.StartToken = QChar();
    if (!stopped)
        return;
    // The token lies wholly in the next row. The loop has already stored the bracket index left
    // behind by it, which must not count as open at that row's start.
    if (start >= n) {
        data.BracketIndex = -1;
        return;
    }
    data.ElementIndex = ei;
    const int part = end - n;
    if (kind == tkBracket) {
        if (data.BracketIndex == -1) {
            data.BracketIndex = bi;
            const int rightLength = m_highlighter && bi >= 0 && bi < m_highlighter->Brackets()->Count()
                ? int(m_highlighter->Brackets()->BracketItems(bi)->RightBracket().size()) : 0;
            if (part < rightLength) {
                data.StartToken = QChar(ushort(tkBracket));
                data.WrappedByte = part;
            }
        }
        return;
    }
    // The current token is still the joined one, so a reserved word split by the wrap is looked up
    // whole.
    data.StartToken = QChar(ReservedKind(kind));
    if (!IsMultiRowKind(kind)) {
        const bool nextWrapped = strings.GetRows(index + 1) == raWrapped;
        // The rest is counted when the token's end is known. A token that fills the joined text,
        // with the next row wrapped too, may go on further, so the count stays 0 and the next row
        // scans on by kind. Comments and quoted texts are continued that way too.
        if (end < total || !nextWrapped)
            data.WrappedByte = part;
    }
}

TTokenParser::TTokenParser(THighlighter *) : THighlighterParser(PlainTag {})
{
    // At this point the virtual call resolves to this class, which inherits the base tables
    // unchanged.
    BuildMethodTables();
}

// Token colouring of the editor: colour settings, bracket pairs, the
// highlighter component that editors attach to, and the table-driven scanner
// that splits one row into tokens and can resume a construct begun on an
// earlier row from the row's stored start state.
#pragma once

#include "editorclasses.h"
#include "rowstringlist.h"

#include "platform/rtl/colors.h"

#include <QVariantList>
#include <QVariantMap>

#include <array>

// Font styles as a bit set.
using TFontStyles = quint8;
enum : quint8 { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Token kinds.
enum : ushort {
    tkEnd = 0, tkSymbol = 1, tkInteger = 3, tkFloat = 4, tkBracket = 6, tkComment = 7,
    tkReserved = 8, tkTab = 9, tkWord = 11, tkWide = 12, tkLegacy18 = 18, tkLegacy19 = 19,
    tkLegacy20 = 20, tkUrl = 21, tkMail = 22, tkHex = 23, tkSingleQuoted = 24,
    tkDoubleQuoted = 25, tkString = 26, tkControlCode = 27, tkControlCodeHex = 28
};

class THighlighterColor : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("THighlighterColor"); }
    void Assign(const TPersistent &source) override;

    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    TColor BkColor() const { return m_bkColor; }
    void SetBkColor(TColor v);
    TColor Color() const { return m_color; }
    void SetColor(TColor v);
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles v);

private:
    bool m_visible = false;
    TColor m_bkColor = clNone;
    TColor m_color = clNone;
    TFontStyles m_style = 0;
};

class THighlighterColorItem : public TCollectionItem
{
public:
    explicit THighlighterColorItem(TCollection *collection);
    QString ClassName() const override { return QStringLiteral("THighlighterColorItem"); }
    void Assign(const TPersistent &source) override;
    THighlighterColor *ItemColor() const { return m_color.get(); }
    void SetItemColor(const THighlighterColor &c) { m_color->Assign(c); }
    void EnumColorProps(const TColorPropVisitor &visitor) override;

protected:
    virtual std::unique_ptr<THighlighterColor> CreateItemColor();

private:
    std::unique_ptr<THighlighterColor> m_color;
};

class THighlighterBracketItem : public THighlighterColorItem
{
public:
    using THighlighterColorItem::THighlighterColorItem;
    QString ClassName() const override { return QStringLiteral("THighlighterBracketItem"); }
    void Assign(const TPersistent &source) override;
    const QString &LeftBracket() const { return m_left; }
    void SetLeftBracket(const QString &v);
    const QString &RightBracket() const { return m_right; }
    void SetRightBracket(const QString &v);

private:
    QString m_left;
    QString m_right;
};

class THighlighterBracketCollection : public TNotifyCollection
{
public:
    static constexpr int MaxItems = 14;
    QString ClassName() const override { return QStringLiteral("THighlighterBracketCollection"); }
    // Raises when the collection already holds MaxItems pairs.
    TCollectionItem *Add() override;
    THighlighterBracketItem *AddBracket(const QString &left, const QString &right);
    THighlighterBracketItem *BracketItems(int index) const
    {
        return static_cast<THighlighterBracketItem *>(Item(index));
    }
    void SetBracketItems(int index, const THighlighterBracketItem &item) { BracketItems(index)->Assign(item); }
    void Assign(const TPersistent &source) override;

protected:
    std::unique_ptr<TCollectionItem> NewItem() override;
};

enum THighlighterColorOperation : quint8 { coBkColor = 1, coColor = 2, coStyle = 4 };
using THighlighterColorOperations = quint8;

// The stored form of a colour in a component stream (Visible, BkColor, Color,
// Style); reading sets the parts the map holds.
QVariantMap StoredColor(const THighlighterColor &color);
void LoadStoredColor(THighlighterColor &color, const QVariantMap &value);
// The colours an object lists (EnumColorProps), by property name.
QVariantMap StoredColorProps(TPersistent &object);
void LoadStoredColorProps(TPersistent &object, const QVariantMap &value);

class THighlighterParser;

// Describes one colouring: bracket pairs, reserved words with their colour,
// and the scanner class. Create it with New<T>() so the part factories of the
// concrete class run.
class THighlighter : public TFileExtComponent
{
    Q_OBJECT
    Q_PROPERTY(QVariantList Brackets READ storedBrackets WRITE loadStoredBrackets)
    Q_PROPERTY(QVariantMap Reserve READ storedReserve WRITE loadStoredReserve)
    Q_PROPERTY(QStringList ReserveWordList READ reserveWords WRITE SetReserveWordList)

public:
    template <class T>
    static T *New(QObject *owner = nullptr)
    {
        T *h = new T(owner);
        h->Construct();
        return h;
    }
    ~THighlighter() override;
    QString ClassName() const override { return QStringLiteral("THighlighter"); }

    THighlighterBracketCollection *Brackets() const { return m_brackets.get(); }
    void SetBrackets(const THighlighterBracketCollection &b) { m_brackets->Assign(b); }
    THighlighterColor *Reserve() const { return m_reserve.get(); }
    void SetReserve(const THighlighterColor &c) { m_reserve->Assign(c); }
    const TStringList &ReserveWordList() const { return *m_reserveWordList; }
    void SetReserveWordList(const QStringList &words);
    TNotifyEventList *NotifyEventList() const { return m_notifyEventList.get(); }

    // A new scanner of this highlighter's class; the caller owns it.
    virtual std::unique_ptr<THighlighterParser> CreateParser();
    // Whether a colour reachable from Instance is italic.
    bool HasItalicFontStyle(TPersistent *instance);
    // Copies the parts of Color that Operations names into every colour
    // reachable from Instance.
    void SameHighlighterColor(TPersistent *instance, const THighlighterColor &color,
                              THighlighterColorOperations operations);
    void EnumColorProps(const TColorPropVisitor &visitor) override;

protected:
    explicit THighlighter(QObject *owner);
    // Makes the owned parts through the virtual factories.
    virtual void Construct();
    virtual std::unique_ptr<THighlighterColor> CreateHighlighterColor();
    virtual std::unique_ptr<THighlighterColor> CreateReserve();
    virtual std::unique_ptr<THighlighterBracketCollection> CreateBrackets();
    virtual void CreateHook1() {}
    virtual void CreateHook2() {}
    // The steps of the two walks, called for each colour reached.
    virtual void CheckItalicProp(const QString &name, THighlighterColor *color);
    virtual void CopyColorProp(const QString &name, THighlighterColor *color);

    std::unique_ptr<TNotifyEventList> m_notifyEventList;
    std::unique_ptr<THighlighterBracketCollection> m_brackets;
    std::unique_ptr<THighlighterColor> m_reserve;
    std::unique_ptr<TStringList> m_reserveWordList;
    bool m_hasItalicFontStyle = false;
    const THighlighterColor *m_highlighterColor = nullptr;
    THighlighterColorOperations m_operations = 0;

private:
    virtual std::unique_ptr<THighlighterParser> NewParser() = 0;
    // The published parts in their component-stream form.
    QVariantList storedBrackets() const;
    void loadStoredBrackets(const QVariantList &value);
    QVariantMap storedReserve() const { return StoredColor(*m_reserve); }
    void loadStoredReserve(const QVariantMap &value) { LoadStoredColor(*m_reserve, value); }
    QStringList reserveWords() const { return m_reserveWordList->toStringList(); }
};

// The scanner's start state of one screen row.
struct TRowAttributeData
{
    TRowAttribute RowAttribute = raCrlf;
    TRowAttribute PrevRowAttribute = raCrlf;
    int BracketIndex = -1;
    int ElementIndex = 0;
    int WrappedByte = 0;
    int Remain = 0;
    QChar StartToken;
    QChar PrevToken;
    QString DataStr;

    // Equal in every field that describes the state at a row start.
    bool SameState(const TRowAttributeData &o) const
    {
        return PrevRowAttribute == o.PrevRowAttribute && BracketIndex == o.BracketIndex
            && ElementIndex == o.ElementIndex && WrappedByte == o.WrappedByte && Remain == o.Remain
            && StartToken == o.StartToken && PrevToken == o.PrevToken && DataStr == o.DataStr;
    }
};

class THighlighterParser
{
public:
    using Method = void (THighlighterParser::*)();

    explicit THighlighterParser(THighlighter *highlighter);
    virtual ~THighlighterParser() = default;

    // Starts scanning S (kept alive by the caller) from the start state Data.
    virtual void NewData(const QString &s, const TRowAttributeData &data);
    virtual ushort NextToken();
    // Turns row Index's start state in Data into the start state of row Index + 1.
    virtual void LastTokenBracket(int index, const TRowAttributeStringList &strings, TRowAttributeData &data);
    // The colour of the current token; null for the editor's plain colours.
    virtual THighlighterColor *TokenToHighlighterColor() = 0;

    int SourcePos() const { return int(m_tokenPtr - m_buffer); }
    int TokenLength() const { return int(m_sourcePtr - m_tokenPtr); }
    QString TokenString() const { return QString(reinterpret_cast<const QChar *>(m_tokenPtr), TokenLength()); }
    QString TokenStringStatsPack() const;
    ushort Token() const { return m_token; }
    int DrawBracketIndex() const { return m_drawBracketIndex; }
    int BracketIndex() const { return m_bracketIndex; }
    THighlighter *Highlighter() const { return m_highlighter; }
    bool IsReservedToken();

protected:
    struct PlainTag {};
    // A scanner without a highlighter: no brackets, no reserved words.
    explicit THighlighterParser(PlainTag);
    // Run by the constructor of every concrete scanner.
    virtual void BuildMethodTables();
    virtual void SkipBlanks();
    virtual bool IsLeftBracket();
    virtual void ScanBracket();
    virtual bool IsMailStart();
    virtual void ScanMail();
    virtual bool IsUrlStart();
    virtual void ScanUrl();
    virtual void ResumeReserved();
    virtual void ScanNul();
    virtual void ScanTab();
    virtual void ScanLf();
    virtual void ScanCr();
    virtual void ScanLineComment();
    virtual void ScanHexDigits();
    virtual void ScanNumber();
    virtual void ScanWord();
    virtual void ResumeWide();
    virtual void ScanWide();
    virtual void ScanLegacy18();
    virtual void ScanLegacy19();
    virtual void ScanLegacy20();
    virtual void ScanSymbol();
    virtual void ScanSingleQuoted();
    virtual void ScanDoubleQuoted();
    virtual void ResumeStartToken();
    virtual void ScanDispatch();
    virtual ushort ReservedKind(ushort kind);
    virtual bool IsMultiRowKind(ushort kind) const;
    virtual bool IsLineEndKind(ushort kind) const { return kind == tkComment; }

    bool AtRowEnd() const { return *m_p == 0 || *m_p == '\n' || *m_p == '\r'; }
    // On a lead unit of double-byte text, steps onto its trail unit unless
    // that ends the row.
    void StepOverLeadUnit();
    void ScanQuoted(ushort quote, ushort kind);
    // Moves past a quoted text's closing quote, either of the two characters;
    // a doubled quote stands for itself and a double-width character is passed
    // whole. Stops at the row's end when the text is not closed on the row.
    void SkipToClosingQuote(ushort quote1, ushort quote2);
    void CallCharMethod(ushort c) { (this->*m_methodTable[c > 254 ? 255 : c])(); }
    void CallTokenMethod(ushort k) { (this->*m_tokenMethodTable[k > 254 ? 255 : k])(); }
    bool MatchAt(const ushort *p, const QString &s) const;

    std::array<Method, 256> m_methodTable {};
    std::array<Method, 256> m_tokenMethodTable {};
    const ushort *m_buffer = nullptr;
    int m_bracketIndex = -1;
    QString m_dataStr;
    int m_drawBracketIndex = -2;
    int m_elementIndex = 0;
    THighlighter *m_highlighter;
    bool m_isStartToken = false;
    const ushort *m_p = nullptr;
    TRowAttribute m_prevRowAttribute = raCrlf;
    QChar m_prevToken;
    int m_remain = 0;
    TRowAttribute m_rowAttribute = raCrlf;
    const ushort *m_sourcePtr = nullptr;
    QChar m_startToken;
    ushort m_token = tkEnd;
    const ushort *m_tokenPtr = nullptr;
    int m_wrappedByte = 0;
    const ushort *m_end = nullptr;

private:
    void init();
};

// The plain scanner: words, numbers, symbols and quoted texts, without a
// highlighter (the argument is ignored). Used with bracket detection off.
class TTokenParser : public THighlighterParser
{
public:
    explicit TTokenParser(THighlighter *highlighter = nullptr);
    THighlighterColor *TokenToHighlighterColor() override { return nullptr; }
};

// The editor's own highlighter: a colour set per token kind and a scanner with
// line comments, quotations, hex literals, control codes, URLs and mail
// addresses, all off until the view options or the shared settings set them.
#pragma once

#include "highlighterbase.h"

class TEditorColor : public THighlighterColor
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorColor"); }
};

// The set of colours for the token kinds, copied and enumerated as one object. It owns every
// colour except Reserve, which it borrows from the highlighter, so the highlighter must live at
// least as long as the set.
class TEditorColors : public TNotifyPersistent
{
public:
    explicit TEditorColors(THighlighter *highlighter);
    QString ClassName() const override { return QStringLiteral("TEditorColors"); }
    void Assign(const TPersistent &source) override;
    void EnumColorProps(const TColorPropVisitor &visitor) override;

    TEditorColor *Ank() const { return m_ank.get(); }
    TEditorColor *Comment() const { return m_comment.get(); }
    TEditorColor *DBCS() const { return m_dbcs.get(); }
    TEditorColor *Hit() const { return m_hit.get(); }
    TEditorColor *Int() const { return m_int.get(); }
    TEditorColor *Mail() const { return m_mail.get(); }
    // Forwards to the highlighter, so a change made through SetReserve is a change of the
    // highlighter itself and is seen by whatever else uses its reserved-word colour.
    THighlighterColor *Reserve() const { return m_highlighter->Reserve(); }
    TEditorColor *Select() const { return m_select.get(); }
    TEditorColor *Str() const { return m_str.get(); }
    TEditorColor *Symbol() const { return m_symbol.get(); }
    TEditorColor *Url() const { return m_url.get(); }
    void SetAnk(const THighlighterColor &c) { m_ank->Assign(c); }
    void SetComment(const THighlighterColor &c) { m_comment->Assign(c); }
    void SetDBCS(const THighlighterColor &c) { m_dbcs->Assign(c); }
    void SetHit(const THighlighterColor &c) { m_hit->Assign(c); }
    void SetInt(const THighlighterColor &c) { m_int->Assign(c); }
    void SetMail(const THighlighterColor &c) { m_mail->Assign(c); }
    void SetReserve(const THighlighterColor &c) { m_highlighter->Reserve()->Assign(c); }
    void SetSelect(const THighlighterColor &c) { m_select->Assign(c); }
    void SetStr(const THighlighterColor &c) { m_str->Assign(c); }
    void SetSymbol(const THighlighterColor &c) { m_symbol->Assign(c); }
    void SetUrl(const THighlighterColor &c) { m_url->Assign(c); }

private:
    // Creates a colour already connected to this set's change event; the constructor makes all ten
    // owned colours with it.
    std::unique_ptr<TEditorColor> make();
    std::unique_ptr<TEditorColor> m_ank, m_comment, m_dbcs, m_hit, m_int, m_mail, m_select, m_str,
        m_symbol, m_url;
    // Not owned; used to reach the reserved-word colour.
    THighlighter *m_highlighter;
};

class TEditorBracketCollection : public THighlighterBracketCollection
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorBracketCollection"); }
    // Set one part of every pair's colour, in one update.
    void SameBkColor(TColor b);
    void SameColor(TColor c);
    void SameStyle(TFontStyles style);
};

// Joins the colour set, the bracket collection and the scanning settings of an editor, and creates
// parsers that read them. The colour set is created in Construct, so Colors() returns null until
// that has run.
class TEditorHighlighter : public THighlighter
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap Colors READ storedColors WRITE loadStoredColors)
    Q_PROPERTY(QString Commenter READ Commenter WRITE SetCommenter)
    Q_PROPERTY(bool ControlCode READ ControlCode WRITE SetControlCode)
    Q_PROPERTY(QString HexPrefix READ HexPrefix WRITE SetHexPrefix)
    Q_PROPERTY(bool Mail READ Mail WRITE SetMail)
    Q_PROPERTY(QString Quotation READ Quotation WRITE SetQuotation)
    Q_PROPERTY(QString DoubleQuotation READ DoubleQuotation WRITE SetDoubleQuotation)
    Q_PROPERTY(bool Url READ Url WRITE SetUrl)

public:
    QString ClassName() const override { return QStringLiteral("TEditorHighlighter"); }
    TEditorColors *Colors() const { return m_colors.get(); }
    // Copies the set; attached editors are told once.
    void SetColors(const TEditorColors &c);
    // The cast is unchecked and relies on CreateBrackets returning a TEditorBracketCollection. An
    // override that returns another kind of collection would break it.
    TEditorBracketCollection *EditorBrackets() const { return static_cast<TEditorBracketCollection *>(Brackets()); }

    QString Commenter() const { return m_commenter; }
    // This setter and the others down to SetUrl just store the value and raise no change event,
    // unlike a change to a colour. Whoever changes them has to see to it that the text is scanned
    // and drawn again.
    void SetCommenter(const QString &v) { m_commenter = v; }
    bool ControlCode() const { return m_controlCode; }
    void SetControlCode(bool v) { m_controlCode = v; }
    QString HexPrefix() const { return m_hexPrefix; }
    void SetHexPrefix(const QString &v) { m_hexPrefix = v; }
    bool Mail() const { return m_mail; }
    void SetMail(bool v) { m_mail = v; }
    QString Quotation() const { return m_quotation; }
    // The parser uses the first character of this and of DoubleQuotation, and needs both: with one
    // of them empty, a quotation that starts ends the scan of the row.
    void SetQuotation(const QString &v) { m_quotation = v; }
    QString DoubleQuotation() const { return m_doubleQuotation; }
    void SetDoubleQuotation(const QString &v) { m_doubleQuotation = v; }
    bool Url() const { return m_url; }
    void SetUrl(bool v) { m_url = v; }

    // Set one part of every colour except Select and Hit; attached editors are told once.
    void SameBkColor(TColor b);
    void SameColor(TColor c);
    void SameStyle(TFontStyles style);
    void EnumColorProps(const TColorPropVisitor &visitor) override;

protected:
    friend class THighlighter;
    using THighlighter::THighlighter;
    void Construct() override;
    std::unique_ptr<THighlighterBracketCollection> CreateBrackets() override;
    // Holds back Select and Hit and passes the other names to the base class.
    void CopyColorProp(const QString &name, THighlighterColor *color) override;
    // The place for a derived highlighter to supply its own colour set. An override has to connect
    // the set to the notify list, as this one does, or colour changes will not reach the editors.
    virtual std::unique_ptr<TEditorColors> CreateEditorColors();

private:
    std::unique_ptr<THighlighterParser> NewParser() override;
    void same(const THighlighterColor &color, THighlighterColorOperations op);
    // Stores just the colour set; together with loadStoredColors it backs the Colors property, so
    // both must go on using the same set.
    QVariantMap storedColors() const { return StoredColorProps(*m_colors); }
    void loadStoredColors(const QVariantMap &value) { LoadStoredColorProps(*m_colors, value); }

    std::unique_ptr<TEditorColors> m_colors;
    QString m_commenter;
    bool m_controlCode = false;
    QString m_hexPrefix;
    bool m_mail = false;
    QString m_quotation;
    QString m_doubleQuotation;
    bool m_url = false;
};

// Splits a row into tokens by the highlighter's settings. The Is methods declared here test the
// text at m_p and, on a match, move m_p past the prefix; the matching Scan method then sets the
// token kind and takes the rest. An override must keep this division, since ScanDispatch calls the
// two directly after each other.
class TEditorParser : public THighlighterParser
{
public:
    explicit TEditorParser(TEditorHighlighter *highlighter);
    THighlighterColor *TokenToHighlighterColor() override;

protected:
    void BuildMethodTables() override;
    void ScanDispatch() override;
    bool IsMultiRowKind(ushort kind) const override;
    virtual bool IsQuotation();
    virtual void ScanQuotation();
    virtual bool IsCommenter();
    virtual bool IsHexPrefix();
    virtual bool IsControlCodeHex();
    virtual void ScanControlCodeHex();
    virtual bool IsControlCode();
    virtual void ScanControlCode();

private:
    // Unchecked, but the constructor accepts nothing other than a TEditorHighlighter.
    TEditorHighlighter *editorHighlighter() const { return static_cast<TEditorHighlighter *>(m_highlighter); }
    // First units of the two quotation settings, fixed at construction; 0 matches no text, because
    // IsQuotation tests for it first.
    ushort m_quote1 = 0;
    ushort m_quote2 = 0;
    // The hex prefix in upper case, made again only when the setting changes:
    // it is compared at every token.
    QString m_hexPrefix;
    // Always the upper-case form of m_hexPrefix, so the two are changed together.
    QString m_upperHexPrefix;
};

// Token scanning of the editor's highlighter: kinds per construct, the options
// of the default highlighter, resuming constructs across rows, and colours.
#include "editor/editorhighlighter.h"
#include "editor/multibyteutils.h"

#include <QtTest>

namespace {

// Exercises TEditorHighlighter and the parser it creates. makeHighlighter builds a highlighter
// from a comma-separated option string, tokens scans one row into "kind:text" strings, and states
// walks a list of rows, carrying a TRowAttributeData from each to the next so that a row can be
// scanned from the middle of a construct. The data-driven slots compare such strings; the others
// cover reserved words, colours, bulk recolouring, change notification and streaming. Lead units
// are shared by all scans, so the test that sets them also clears them.
std::unique_ptr<TEditorHighlighter> makeHighlighter(const QString &setup)
{
    std::unique_ptr<TEditorHighlighter> h(THighlighter::New<TEditorHighlighter>());
    // Options are compared as whole entries, so "sql,cc" turns on exactly those two, and mail, url
    // and control codes are switched off unless named.
    const QStringList opts = setup.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (opts.contains(QLatin1String("sql"))) {
        h->SetCommenter(QStringLiteral("--"));
        h->SetQuotation(QStringLiteral("'"));
        h->SetDoubleQuotation(QStringLiteral("'"));
        h->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));
    }
    h->SetMail(opts.contains(QLatin1String("mail")));
    h->SetUrl(opts.contains(QLatin1String("url")));
    h->SetControlCode(opts.contains(QLatin1String("cc")));
    if (opts.contains(QLatin1String("hex$")))
        h->SetHexPrefix(QStringLiteral("$"));
    // Tested after "hex$", so 0x wins if a setup names both prefixes.
    if (opts.contains(QLatin1String("hex0x")))
        h->SetHexPrefix(QStringLiteral("0x"));
    return h;
}

// Collects tokens until NextToken returns 0, which marks the end of the text. The default state
// stands for a row that carries nothing over from the row above; pass an entry from states to scan
// a continuation row.
QStringList tokens(THighlighter *h, const QString &text, const TRowAttributeData &state = {})
{
    auto parser = h->CreateParser();
    parser->NewData(text, state);
    QStringList out;
    while (ushort k = parser->NextToken())
        out << QStringLiteral("%1:%2").arg(k).arg(parser->TokenString());
    return out;
}

// Start states of every row of Rows (texts with a trailing "|" for a wrapped row).
QList<TRowAttributeData> states(THighlighter *h, const QStringList &rows, TEditorStringList &list)
{
    for (QString r : rows) {
        const bool wrapped = r.endsWith(QLatin1Char('|'));
        if (wrapped)
            r.chop(1);
        // Add returns the index of the new row, which SetRows needs to mark how that row ends. The
        // marks have to be in place before the walk below, which reads them with GetRows.
        list.SetRows(list.Add(r), wrapped ? raWrapped : raCrlf);
    }
    auto parser = h->CreateParser();
    QList<TRowAttributeData> out;
    TRowAttributeData state;
    for (int i = 0; i < list.Count(); ++i) {
        // Stored before row i is parsed, so out[i] is what rows 0 to i - 1 left behind and out[0]
        // is the default state.
        out << state;
        // RowAttribute tells how this row ends and is set before LastTokenBracket updates the
        // state. PrevRowAttribute is set only afterwards, for the next row's sake; set earlier, it
        // would pass this row's own ending off as that of the row above.
        state.RowAttribute = list.GetRows(i);
        parser->LastTokenBracket(i, list, state);
        state.PrevRowAttribute = list.GetRows(i);
    }
    return out;
}

}  // namespace

class TestHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void acrossRows_data();
    void acrossRows();
    void reservedWords();
    void parserFollowsHexPrefix();
    void colours();
    void leadUnitsHideClosers();
    void sameColourSkipsSelectAndHit_data();
    void sameColourSkipsSelectAndHit();
    void sameBracketColours();
    void italicStyle();
    void componentStream();
    void bracketLimit();
    void listenersHearChanges();
};

// The kinds are written as numbers, so renumbering the token constants makes these rows fail.
// Blanks separate tokens without producing one, while a tab is a token of its own, of kind 9.
void TestHighlighter::scan_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("word") << "" << "ab_1" << QStringList({"11:ab_1"});
    QTest::newRow("integer then word") << "" << "1ab" << QStringList({"3:1", "11:ab"});
    QTest::newRow("float with exponent") << "" << "1.5e+3" << QStringList({"4:1.5e+3"});
    // A point with a letter behind it stays a symbol, yet the 1 before it already has kind 4, as
    // 1.5e+3 does, and not the 3 of a plain integer.
    QTest::newRow("point not taken") << "" << "1.x" << QStringList({"4:1", "1:.", "11:x"});
    // The exponent letter is taken even with no digits after it, whereas "1ab" splits behind the
    // 1.
    QTest::newRow("bare exponent") << "" << "12E" << QStringList({"4:12E"});
    QTest::newRow("blanks and tab") << "" << " a\tb " << QStringList({"11:a", "9:\t", "11:b"});
    QTest::newRow("wide run") << "" << "日本語abc" << QStringList({"12:日本語", "11:abc"});
    // The mark U+0301 belongs to the word before it and also ends that word, so the x starts a
    // second one.
    QTest::newRow("combining mark ends word")
        << "" << QString::fromUtf16(u"e\x0301x") << QStringList({QString::fromUtf16(u"11:e\x0301"), "11:x"});
    QTest::newRow("mail") << "mail" << "me@example.com x" << QStringList({"22:me@example.com", "11:x"});
    QTest::newRow("mail needs a start") << "mail" << "@a.b" << QStringList({"1:@", "11:a", "1:.", "11:b"});
    // With no dot after the @ the address is given up, and the same text comes out as word,
    // symbol, word.
    QTest::newRow("mail needs a dot") << "mail" << "a@b c" << QStringList({"11:a", "1:@", "11:b", "11:c"});
    QTest::newRow("mail off") << "" << "me@x.jp" << QStringList({"11:me", "1:@", "11:x", "1:.", "11:jp"});
    QTest::newRow("https") << "url" << "https://x.org/a?b=1 z" << QStringList({"21:https://x.org/a?b=1", "11:z"});
    QTest::newRow("url prefix is case sensitive") << "url" << "HTTP:x" << QStringList({"11:HTTP", "1::", "11:x"});
    QTest::newRow("www") << "url" << "www.example.com" << QStringList({"21:www.example.com"});
    QTest::newRow("line comment") << "sql" << "a -- b 'c'" << QStringList({"11:a", "7:-- b 'c'"});
    QTest::newRow("single minus") << "sql" << "a - b" << QStringList({"11:a", "1:-", "11:b"});
    // Two quotes in a row inside a string do not close it, so 'it''s' is a single token and only
    // the last quote ends it.
    QTest::newRow("doubled quote") << "sql" << "'it''s' x" << QStringList({"26:'it''s'", "11:x"});
    // A string without a closing quote runs to the end of the row and keeps kind 26.
    QTest::newRow("open quote") << "sql" << "x 'open" << QStringList({"11:x", "26:'open"});
    QTest::newRow("quoted name") << "sql" << "\"Order Date\" x" << QStringList({"25:\"Order Date\"", "11:x"});
    QTest::newRow("comment marker in a quoted name")
        << "sql" << "\"a--b\" c" << QStringList({"25:\"a--b\"", "11:c"});
    QTest::newRow("doubled quote in a name") << "sql" << "\"a\"\"b\"x" << QStringList({"25:\"a\"\"b\"", "11:x"});
    QTest::newRow("quote in a quoted name") << "sql" << "\"it's\" 'x'" << QStringList({"25:\"it's\"", "26:'x'"});
    QTest::newRow("bracket closed") << "sql" << "a /* b */ c" << QStringList({"11:a", "6:/* b */", "11:c"});
    // The pair is already open when the lone quote is reached, so the quote starts no string that
    // would swallow the closing bracket.
    QTest::newRow("bracket before quote") << "sql" << "/* ' */x" << QStringList({"6:/* ' */", "11:x"});
    QTest::newRow("control code") << "cc" << "#13" << QStringList({"27:#13"});
    QTest::newRow("control code hex") << "cc" << "#$0D" << QStringList({"28:#$0D"});
    // The # is a control code even with no digit behind it; with the option off, as in the next
    // row, it is an ordinary symbol.
    QTest::newRow("control code then word") << "cc" << "#a" << QStringList({"27:#", "11:a"});
    QTest::newRow("control codes off") << "" << "#13" << QStringList({"1:#", "3:13"});
    QTest::newRow("hex dollar lower") << "hex$" << "$ff" << QStringList({"23:$ff"});
    QTest::newRow("hex dollar upper") << "hex$" << "$FF" << QStringList({"23:$FF"});
    // The prefix was set as 0x but also matches 0X. Unlike URL prefixes, hex prefixes ignore case.
    QTest::newRow("hex 0x before number") << "hex0x" << "0X1F" << QStringList({"23:0X1F"});
}

void TestHighlighter::scan()
{
    QFETCH(QString, setup);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    auto h = makeHighlighter(setup);
    QCOMPARE(tokens(h.get(), text), expected);
}

// Only the tokens of the last row are listed; the rows before it just build the state it starts
// with. A bracket pair stays open over both kinds of row end, whereas strings, quoted names and
// line comments go on over a wrap only and stop with the logical line.
void TestHighlighter::acrossRows_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("lastRowTokens");
    QTest::newRow("bracket pair spans lines")
        << QStringList({"a /* b", "c */ d"}) << QStringList({"6:c */", "11:d"});
    QTest::newRow("bracket pair spans three lines")
        << QStringList({"/* a", "b", "c */ d"}) << QStringList({"6:c */", "11:d"});
    QTest::newRow("blank row keeps the pair open")
        << QStringList({"/* a", "  ", "*/ d"}) << QStringList({"6:*/", "11:d"});
    QTest::newRow("string continues over a wrap")
        << QStringList({"x 'abc|", "def' y"}) << QStringList({"26:def'", "11:y"});
    QTest::newRow("quoted name continues over a wrap")
        << QStringList({"x \"ab|", "c\" y"}) << QStringList({"25:c\"", "11:y"});
    QTest::newRow("string ends with the logical line")
        << QStringList({"x 'abc", "def y"}) << QStringList({"11:def", "11:y"});
    QTest::newRow("comment continues over a wrap")
        << QStringList({"a -- b|", "c 'd"}) << QStringList({"7:c 'd"});
    // The comment covers b and the wrapped c, then d as the last row of that logical line. Only e
    // starts a new line and is a word again.
    QTest::newRow("comment ends with the logical line")
        << QStringList({"a -- b|", "c|", "d", "e"}) << QStringList({"11:e"});
    // The closer is recognised although the wrap splits it: the / alone completes the *, gets the
    // pair's kind, and b is outside the pair.
    QTest::newRow("closing bracket cut by the wrap")
        << QStringList({"/* a *|", "/ b"}) << QStringList({"6:/", "11:b"});
    // The halves are not joined: the continuation "cd" is a token of its own that keeps the word
    // kind.
    QTest::newRow("word cut by the wrap")
        << QStringList({"x ab|", "cd y"}) << QStringList({"11:cd", "11:y"});
    QTest::newRow("token starting on the next row")
        << QStringList({"x|", "/* y"}) << QStringList({"6:/* y"});
}

void TestHighlighter::acrossRows()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, lastRowTokens);
    auto h = makeHighlighter(QStringLiteral("sql"));
    TEditorStringList list;
    // states fills the list with the rows stripped of their "|" marks, so the text scanned below
    // is taken from the list, at the same last index as the state.
    const auto st = states(h.get(), rows, list);
    QCOMPARE(tokens(h.get(), list.Get(list.Count() - 1), st.last()), lastRowTokens);
}

void TestHighlighter::reservedWords()
{
    auto h = makeHighlighter(QStringLiteral("sql"));
    h->SetReserveWordList({"select", "FROM"});
    h->Reserve()->SetColor(clBlue);
    auto parser = h->CreateParser();
    const QString text = QStringLiteral("Select x");
    parser->NewData(text, {});
    // "Select" matches the listed "select" whatever the case, but the token kind stays tkWord.
    // That the word is reserved shows only in the colour chosen for it.
    QCOMPARE(parser->NextToken(), ushort(tkWord));
    QCOMPARE(parser->TokenToHighlighterColor(), h->Reserve());
    QCOMPARE(parser->NextToken(), ushort(tkWord));
    QCOMPARE(parser->TokenToHighlighterColor(), h->Colors()->Ank());

    // A reserved word cut by the wrap is reserved on the continuation row too.
    TEditorStringList list;
    const auto st = states(h.get(), {"x SEL|", "ECT y"}, list);
    // ECT alone is not in the list. The state carries the reserved kind and the 3 units of SEL
    // from the row above, and that is what lets the continuation be recognised. Here NextToken
    // itself returns tkReserved, unlike for the unbroken word above.
    QCOMPARE(st[1].StartToken, QChar(ushort(tkReserved)));
    QCOMPARE(st[1].WrappedByte, 3);
    parser->NewData(list.Get(1), st[1]);
    QCOMPARE(parser->NextToken(), ushort(tkReserved));
    QCOMPARE(parser->TokenString(), QStringLiteral("ECT"));
    QCOMPARE(parser->TokenToHighlighterColor(), h->Reserve());

    // A list in the multi-word form no longer matches plain words.
    h->SetReserveWordList({"KXSTSSELECT x", "SELECT"});
    parser = h->CreateParser();
    const QString plain = QStringLiteral("SELECT"), two = QStringLiteral("SELECT x");
    parser->NewData(plain, {});
    parser->NextToken();
    QVERIFY(!parser->IsReservedToken());
    parser->NewData(two, {});
    parser->NextToken();
    // One NextToken call is enough for both words: the packed string reaches beyond the first
    // word, and IsReservedToken then answers for the two together.
    QCOMPARE(parser->TokenStringStatsPack(), QStringLiteral("SELECT x"));
    QVERIFY(parser->IsReservedToken());
}

void TestHighlighter::parserFollowsHexPrefix()
{
    // One parser across a change of the setting, in either case of the text.
    auto h = makeHighlighter(QStringLiteral("hex0x"));
    auto parser = h->CreateParser();
    // Restarts the one shared parser on the text and reports only its first token. Since the
    // parser is never rebuilt, a changed prefix has to reach it by way of the highlighter.
    const auto first = [&](const QString &text) {
        parser->NewData(text, {});
        parser->NextToken();
        return QStringLiteral("%1:%2").arg(parser->Token()).arg(parser->TokenString());
    };
    QCOMPARE(first(QStringLiteral("0x1F")), QStringLiteral("23:0x1F"));
    h->SetHexPrefix(QStringLiteral("&h"));
    QCOMPARE(first(QStringLiteral("&H1F")), QStringLiteral("23:&H1F"));
    // The former prefix must stop working as well: 0x1F is no longer a single hex token once &h is
    // set.
    QVERIFY(first(QStringLiteral("0x1F")) != QStringLiteral("23:0x1F"));
    h->SetHexPrefix(QString());
    QVERIFY(first(QStringLiteral("&h1F")) != QStringLiteral("23:&h1F"));
}

void TestHighlighter::colours()
{
    auto h = makeHighlighter(QStringLiteral("sql,cc"));
    auto parser = h->CreateParser();
    // A null colour is an expected result: the tab has none. Control codes share the colour of
    // strings, and a bracket pair uses the colour kept in its own item, not one from Colors().
    const struct { QString text; THighlighterColor *colour; } cases[] = {
        {QStringLiteral("\tx"), nullptr},
        {QStringLiteral("#13"), h->Colors()->Str()},
        {QStringLiteral("'s'"), h->Colors()->Str()},
        {QStringLiteral("12"), h->Colors()->Int()},
        {QStringLiteral("+"), h->Colors()->Symbol()},
        {QStringLiteral("-- c"), h->Colors()->Comment()},
        {QStringLiteral("/* c */"), h->Brackets()->BracketItems(0)->ItemColor()},
        {QStringLiteral("漢字"), h->Colors()->DBCS()},
    };
    for (const auto &c : cases) {
        parser->NewData(c.text, {});
        parser->NextToken();
        // The text goes into the failure message because the cases run in a plain loop, without
        // row names to tell them apart.
        QVERIFY2(parser->TokenToHighlighterColor() == c.colour, qPrintable(c.text));
    }
    // A parser cannot exist without a highlighter, so its constructor raises on null.
    QVERIFY_THROWS_EXCEPTION(Exception, TEditorParser(nullptr));
}

void TestHighlighter::leadUnitsHideClosers()
{
    // Under a double-byte page the unit after a lead unit is its trail: a
    // quote or a closing bracket there closes nothing.
    auto h = makeHighlighter(QStringLiteral("sql"));
    const QString quoted = QString::fromUtf16(u"'a\x0081'b' c");
    const QString bracket = QString::fromUtf16(u"/*\x0081*/x*/");
    // With no lead units set, the quote behind U+0081 closes the string, b is a word, and the last
    // quote opens a string that runs to the end.
    QCOMPARE(tokens(h.get(), quoted), QStringList({QString::fromUtf16(u"26:'a\x0081'"), "11:b", "26:' c"}));
    SetLeadUnits(LeadUnitsOfCodePage(932));
    // The results are only gathered while page 932 is set and are compared after the reset. A
    // failing QCOMPARE returns from the slot at once and would otherwise leave the lead units set
    // for the tests that follow.
    const QStringList withLead = tokens(h.get(), quoted);
    const QStringList bracketWithLead = tokens(h.get(), bracket);
    // A lead unit at the row's end takes nothing from the next row.
    const QStringList leadAtEnd = tokens(h.get(), QString::fromUtf16(u"'a\x0081\nb'"));
    SetLeadUnits(TLeadUnits());
    QCOMPARE(withLead, QStringList({QString::fromUtf16(u"26:'a\x0081'b'"), "11:c"}));
    QCOMPARE(bracketWithLead, QStringList({QString::fromUtf16(u"6:/*\x0081*/x*/")}));
    // The line break ends the open string and is not swallowed as a trail. So b is a fresh word,
    // and the last quote opens a new string instead of closing the first.
    QCOMPARE(leadAtEnd, QStringList({QString::fromUtf16(u"26:'a\x0081"), "11:b", "26:'"}));
    QCOMPARE(tokens(h.get(), bracket), QStringList({QString::fromUtf16(u"6:/*\x0081*/"), "11:x", "1:*", "1:/"}));
}

void TestHighlighter::sameColourSkipsSelectAndHit_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("background") << int(coBkColor);
    QTest::newRow("text") << int(coColor);
    QTest::newRow("style") << int(coStyle);
}

void TestHighlighter::sameColourSkipsSelectAndHit()
{
    QFETCH(int, operation);
    auto h = makeHighlighter(QStringLiteral("sql"));
    int told = 0;
    // The sender has to be the highlighter, not the colour that changed. If that check fails,
    // QCOMPARE leaves only the lambda, so told is not raised and the count below fails too.
    h->NotifyEventList()->Add(TNotifyEvent(this, [&](TPersistent *s) { QCOMPARE(s, h.get()); ++told; }));
    // Reduces a background, a text colour or a style to one TColor, so that the same checks serve
    // all three operations.
    const auto part = [operation](const THighlighterColor *c) {
        return operation == coBkColor ? c->BkColor() : operation == coColor ? c->Color() : TColor(c->Style());
    };
    // Read before the change, as the values that Select, Hit and the bracket pair must still have
    // afterwards.
    const TColor select = part(h->Colors()->Select()), hit = part(h->Colors()->Hit());
    const TColor bracket = part(h->Brackets()->BracketItems(0)->ItemColor());
    const TColor value = operation == coStyle ? TColor(fsBold | fsUnderline) : clRed;
    if (operation == coBkColor)
        h->SameBkColor(value);
    else if (operation == coColor)
        h->SameColor(value);
    else
        h->SameStyle(TFontStyles(value));
    // However many colours the call changes, listeners are told once.
    QCOMPARE(told, 1);
    const THighlighterColor *changed[] = {h->Colors()->Ank(), h->Colors()->Comment(), h->Colors()->Url(), h->Reserve()};
    for (const THighlighterColor *c : changed)
        QCOMPARE(part(c), value);
    QCOMPARE(part(h->Colors()->Select()), select);
    QCOMPARE(part(h->Colors()->Hit()), hit);
    // The pairs' colours are not among the colour set's.
    QCOMPARE(part(h->Brackets()->BracketItems(0)->ItemColor()), bracket);
    // The other parts stay.
    if (operation != coColor)
        QCOMPARE(h->Colors()->Ank()->Color(), clNone);
}

void TestHighlighter::sameBracketColours()
{
    auto h = makeHighlighter(QStringLiteral("sql"));
    // A second pair besides the one from the "sql" setup, so the loop below can show that both are
    // reached. It is added before the listener, which therefore does not count it.
    h->Brackets()->AddBracket(QStringLiteral("("), QStringLiteral(")"));
    int told = 0;
    h->NotifyEventList()->Add(TNotifyEvent(this, [&](TPersistent *) { ++told; }));
    h->EditorBrackets()->SameColor(clGreen);
    QCOMPARE(told, 1);
    h->EditorBrackets()->SameBkColor(clYellow);
    h->EditorBrackets()->SameStyle(fsItalic);
    // One notification for each of the three calls, not one for each pair changed.
    QCOMPARE(told, 3);
    for (int i = 0; i < 2; ++i) {
        const THighlighterColor *c = h->Brackets()->BracketItems(i)->ItemColor();
        QCOMPARE(c->Color(), clGreen);
        QCOMPARE(c->BkColor(), clYellow);
        QCOMPARE(c->Style(), TFontStyles(fsItalic));
    }
    QCOMPARE(h->Colors()->Ank()->Color(), clNone);

    // The copy over the whole highlighter reaches every pair and the reserve
    // colour, only the part asked for, and passes over Select and Hit.
    THighlighterColor source;
    source.SetColor(clBlue);
    // The source differs in its background too, so a copy limited to coColor has to leave the
    // pairs yellow.
    source.SetBkColor(clRed);
    h->SameHighlighterColor(h.get(), source, coColor);
    QCOMPARE(h->Brackets()->BracketItems(1)->ItemColor()->Color(), clBlue);
    QCOMPARE(h->Brackets()->BracketItems(1)->ItemColor()->BkColor(), clYellow);
    QCOMPARE(h->Reserve()->Color(), clBlue);
    QCOMPARE(h->Colors()->Select()->Color(), clWhite);
    // A null target has to be tolerated; the call only needs to return.
    h->SameHighlighterColor(nullptr, source, coColor);
}

void TestHighlighter::italicStyle()
{
    auto h = makeHighlighter(QStringLiteral("sql"));
    QVERIFY(!h->HasItalicFontStyle(h.get()));
    QVERIFY(!h->HasItalicFontStyle(nullptr));
    // Italic counts even when combined with bold. The search over the whole highlighter includes
    // the pairs, while the one over Colors() does not.
    h->Brackets()->BracketItems(0)->ItemColor()->SetStyle(fsItalic | fsBold);
    QVERIFY(h->HasItalicFontStyle(h.get()));
    QVERIFY(!h->HasItalicFontStyle(h->Colors()));
    // Hit belongs to the colour set here, although the bulk recolouring passes over it.
    h->Colors()->Hit()->SetStyle(fsItalic);
    QVERIFY(h->HasItalicFontStyle(h->Colors()));
}

void TestHighlighter::componentStream()
{
    auto a = makeHighlighter(QStringLiteral("sql,cc,hex$,url"));
    a->SetReserveWordList({"SELECT", "FROM"});
    a->SetFileExtList({".sql", ".txt"});
    a->Brackets()->AddBracket(QStringLiteral("{"), QStringLiteral("}"));
    a->Brackets()->BracketItems(1)->ItemColor()->SetColor(clTeal);
    a->Reserve()->SetStyle(fsBold);
    a->Colors()->Str()->SetBkColor(clYellow);
    a->Colors()->Select()->SetVisible(true);

    // The target starts with mail on, which the source has off, and with three pairs against the
    // source's two. Loading therefore has to switch off and remove things, not just add them.
    auto b = makeHighlighter(QStringLiteral("mail"));
    b->Brackets()->AddBracket(QStringLiteral("<"), QStringLiteral(">"));
    b->Brackets()->AddBracket(QStringLiteral("["), QStringLiteral("]"));
    b->Brackets()->AddBracket(QStringLiteral("("), QStringLiteral(")"));
    int told = 0;
    b->NotifyEventList()->Add(TNotifyEvent(this, [&](TPersistent *) { ++told; }));
    b->LoadFromStream(a->SaveToStream());
    QVERIFY(told > 0);
    QCOMPARE(b->Commenter(), QStringLiteral("--"));
    QCOMPARE(b->Quotation(), QStringLiteral("'"));
    QVERIFY(b->ControlCode());
    QVERIFY(b->Url());
    QVERIFY(!b->Mail());
    QCOMPARE(b->HexPrefix(), QStringLiteral("$"));
    // The words come back in sorted order, not in the order they were given.
    QCOMPARE(b->ReserveWordList().toStringList(), QStringList({"FROM", "SELECT"}));
    QVERIFY(b->HasExt(QStringLiteral(".TXT")));
    QCOMPARE(b->Brackets()->Count(), 2);
    QCOMPARE(b->Brackets()->BracketItems(1)->LeftBracket(), QStringLiteral("{"));
    QCOMPARE(b->Brackets()->BracketItems(1)->ItemColor()->Color(), clTeal);
    QCOMPARE(b->Reserve()->Style(), TFontStyles(fsBold));
    QCOMPARE(b->Colors()->Str()->BkColor(), clYellow);
    QVERIFY(b->Colors()->Select()->Visible());
    QCOMPARE(b->Colors()->Select()->BkColor(), clNavy);
    // Equal bytes from both sides also cover the settings that are not compared one by one above.
    QCOMPARE(b->SaveToStream(), a->SaveToStream());

    // A damaged stream raises.
    QByteArray cut = a->SaveToStream();
    // Losing just the last three bytes must be noticed, rather than giving a partly read component
    // without an error.
    cut.chop(3);
    QVERIFY_THROWS_EXCEPTION(Exception, b->LoadFromStream(cut));
}

void TestHighlighter::bracketLimit()
{
    auto h = makeHighlighter(QString());
    // Fills the collection to exactly its limit. The shared right bracket is no obstacle, as only
    // the left ones differ.
    for (int i = 0; i < 14; ++i)
        h->Brackets()->AddBracket(QString::number(i), QStringLiteral("x"));
    try {
        h->Brackets()->AddBracket(QStringLiteral("a"), QStringLiteral("b"));
        // Reached only if the 15th pair was accepted. QFAIL returns from the slot, so the count
        // below is checked only after the exception.
        QFAIL("no error");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("THighlighterBracketCollection\r\nYou can not add item over 14"));
    }
    // The refused pair leaves nothing behind.
    QCOMPARE(h->Brackets()->Count(), 14);
}

void TestHighlighter::listenersHearChanges()
{
    auto h = makeHighlighter(QStringLiteral("sql"));
    int told = 0;
    h->NotifyEventList()->Add(TNotifyEvent(this, [&](TPersistent *) { ++told; }));
    // A change deep inside the highlighter, in one pair's colour, still reaches the listener on
    // the highlighter itself, exactly once.
    h->Brackets()->BracketItems(0)->ItemColor()->SetColor(clGreen);
    QCOMPARE(told, 1);
    h->Brackets()->BracketItems(0)->SetRightBracket(QStringLiteral("*)"));
    QCOMPARE(told, 2);
    h->Colors()->Url()->SetBkColor(clYellow);
    QCOMPARE(told, 3);
    h->SetReserveWordList({"a"});
    QCOMPARE(told, 4);
    auto other = makeHighlighter(QString());
    other->Colors()->Str()->SetColor(clMaroon);
    // Taking over a whole colour set counts as one change. The edit to the other highlighter's
    // colour just before is not heard here.
    h->SetColors(*other->Colors());
    QCOMPARE(told, 5);
    QCOMPARE(h->Colors()->Str()->Color(), clMaroon);
}

QTEST_MAIN(TestHighlighter)
#include "tst_highlighter.moc"

// The SQL tokeniser that every reader of SQL text shares: literals with their
// prefixes, quoted names, dollar quotes, nested comments, parameter markers
// and backslash commands, each as one token; and the cut of a script at its
// ";" lines over it.
#include "platform/sql/kxsqllexer.h"
#include "platform/sql/semicolonlines.h"

#include <QtTest>

namespace {

// Cuts SQL text with the shared lexer and compares the outcome, written out as short strings, with
// tables of expected strings. For the token table, describe() runs a lexer to its end and uses
// kindName() for the word in front of each token. One test calls the lexer step by step over a
// part of a text, and the last one passes lists of lines to the splitter and prints the line range
// and text of each statement. Every row starts from fresh input, so rows can be added or moved
// freely.
const char *kindName(TkxSQLTokenKind k)
{
    // There is no default case, so a compiler can warn when a kind is added without a word for it.
    switch (k) {
    case TkxSQLTokenKind::Blank: return "blank";
    case TkxSQLTokenKind::Word: return "word";
    case TkxSQLTokenKind::Number: return "number";
    case TkxSQLTokenKind::String: return "string";
    case TkxSQLTokenKind::QuotedName: return "name";
    case TkxSQLTokenKind::DollarString: return "dollar";
    case TkxSQLTokenKind::LineComment: return "line";
    case TkxSQLTokenKind::BlockComment: return "block";
    case TkxSQLTokenKind::Param: return "param";
    case TkxSQLTokenKind::Positional: return "positional";
    case TkxSQLTokenKind::MetaCommand: return "meta";
    case TkxSQLTokenKind::Symbol: return "symbol";
    }
    // Reached only by a value that has no case above; the word matches no expected token.
    return "?";
}

// The tokens other than blanks as "kind text", an unclosed one marked "!".
QStringList describe(const QString &text, bool metaCommands)
{
    QStringList r;
    TkxSQLLexer lexer(text);
    // Set before the first next(), so that a backslash at the very start is already read under the
    // chosen rule.
    lexer.setMetaCommands(metaCommands);
    // End of the previous token, where the next one has to begin.
    qsizetype covered = 0;
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        // Tokens must follow each other without gap or overlap and may not be empty; an empty one
        // could also keep this loop from ending. The message returned alone makes the row fail and
        // shows the place.
        if (t.start != covered || t.length <= 0)
            return {QStringLiteral("gap or empty token at %1").arg(t.start)};
        covered = t.end();
        // Blanks count for the gap check above but are left out of the result, which keeps the
        // expected lists short.
        if (t.kind != TkxSQLTokenKind::Blank)
            r << QLatin1String(kindName(t.kind)) + (t.continues ? QStringLiteral("+ ") : QStringLiteral(" "))
                     + text.mid(t.start, t.length)
                     + (t.closed() ? QString() : QStringLiteral("!"));
    }
    return r;
}

} // namespace

class TestSqlLexer : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("meta");
        QTest::addColumn<QStringList>("tokens");

        // The quote marks inside open nothing: only the same tag ends the body.
        QTest::newRow("dollar tag with Unicode letters")
            << "$関数$ it's \"x $関数$;" << false << QStringList{"dollar $関数$ it's \"x $関数$", "symbol ;"};
        // $b$ and $a$ are different tags, so they are plain content until $a1$ returns.
        QTest::newRow("dollar tag with digits, other tags inside")
            << "$a1$ $b$ $a$ $a1$" << false << QStringList{"dollar $a1$ $b$ $a$ $a1$"};
        QTest::newRow("dollar without tag") << "$$a;b$$" << false << QStringList{"dollar $$a;b$$"};
        QTest::newRow("dollar after a name is part of it") << "a$b$ c" << false
                                                          << QStringList{"word a$b$", "word c"};
        // "$1" is taken as a positional parameter, which leaves the second dollar sign alone as a
        // symbol.
        QTest::newRow("tag cannot start with a digit") << "$1$ x" << false
                                                       << QStringList{"positional $1", "symbol $", "word x"};
        QTest::newRow("unclosed dollar quote") << "$q$ a" << false << QStringList{"dollar $q$ a!"};
        // The SQL is E'\'' x: the backslash takes the second quote with it, and the third one
        // closes the literal.
        QTest::newRow("escape string with escaped quote") << "E'\\'' x" << false
                                                          << QStringList{"string E'\\''", "word x"};
        // The two backslashes form a pair, so the quote after them is free to close the literal.
        QTest::newRow("escape string, escaped backslash") << "e'a\\\\' 'b'" << false
                                                          << QStringList{"string e'a\\\\'", "string 'b'"};
        // "+" marks a string that continues the one before it.
        QTest::newRow("string continued on the next lines")
            << "'a'\n 'b' -- c\r\n\n'c' 'd' x\n'e'" << false
            << QStringList{"string 'a'", "string+ 'b'", "line -- c", "string+ 'c'", "string 'd'", "word x",
                           "string 'e'"};
        // The second part has no E of its own but still treats the backslash as an escape;
        // otherwise it would end at the quote after b.
        QTest::newRow("continued escape string keeps its escapes")
            << "E'a'\n'b\\'c' x" << false << QStringList{"string E'a'", "string+ 'b\\'c'", "word x"};
        // A continuation needs a line break with nothing but blanks or line comments between, and
        // a plain opening quote: E'd' stands on a new line but begins a literal of its own.
        QTest::newRow("no continuation on one line or across a block comment")
            << "'a' 'b' /* */\n'c'\nE'd'" << false
            << QStringList{"string 'a'", "string 'b'", "block /* */", "string 'c'", "string E'd'"};
        // Without the E prefix the backslash is an ordinary character, so the next quote closes
        // the literal.
        QTest::newRow("backslash ends nothing in a plain literal") << "'a\\' 'b'" << false
                                                                   << QStringList{"string 'a\\'", "string 'b'"};
        QTest::newRow("doubled quotes") << "'it''s' \"a\"\"b\"" << false
                                        << QStringList{"string 'it''s'", "name \"a\"\"b\""};
        QTest::newRow("prefixes") << "N'a' B'01' X'ff' U&'d\\0061t' U&\"n\"" << false
                                  << QStringList{"string N'a'", "string B'01'", "string X'ff'",
                                                 "string U&'d\\0061t'", "name U&\"n\""};
        // The e belongs to the word before the quote. Taken as a prefix, it would leave "nat" and
        // an escape string.
        QTest::newRow("prefix letter inside a name is no prefix") << "nate'x'" << false
                                                                  << QStringList{"word nate", "string 'x'"};
        // The first closing mark only brings the depth from 2 to 1; the comment ends at the
        // second.
        QTest::newRow("nested block comment") << "/* a /* b */ c */ d" << false
                                              << QStringList{"block /* a /* b */ c */", "word d"};
        // Two openings and one closing leave depth 1, so the comment runs to the end of the text
        // and stays open.
        QTest::newRow("unclosed nested comment") << "/* a /* b */ c" << false
                                                 << QStringList{"block /* a /* b */ c!"};
        // The quote inside the comment opens no literal, and neither the CR nor the LF belongs to
        // the comment.
        QTest::newRow("line comment ends before the line break") << "a -- b 'c\r\nd" << false
                                                                 << QStringList{"word a", "line -- b 'c", "word d"};
        QTest::newRow("markers in code only")
            << "':a' \":b\" /* :c */ :d" << false
            << QStringList{"string ':a'", "name \":b\"", "block /* :c */", "param :d"};
        // A colon is not always a marker: "::" is one symbol, the colon between array bounds stays
        // a symbol although a letter follows, and so does the one of ":=". Quoted names and names
        // with full-width digits are accepted as parameters.
        QTest::newRow("marker forms") << "x::int, :\"Mixed Case\", :品目１, a[1:n], y := 2" << false
                                      << QStringList{"word x", "symbol ::", "word int", "symbol ,",
                                                     "param :\"Mixed Case\"", "symbol ,", "param :品目１", "symbol ,",
                                                     "word a", "symbol [", "number 1", "symbol :", "word n",
                                                     "symbol ]", "symbol ,", "word y", "symbol :", "symbol =",
                                                     "number 2"};
        // A dollar sign cannot start a parameter name, so the colon stands alone and the dollar
        // quote or $1 follows as its own token. Within a name already begun, as in a$b, it is part
        // of the name.
        QTest::newRow("colon before a dollar sign")
            << ":$$a$$ :$€$b$€$ :$1 :a$b" << false
            << QStringList{"symbol :", "dollar $$a$$", "symbol :", "dollar $€$b$€$", "symbol :", "positional $1",
                           "param :a$b"};
        // After a name of digits, or one ending in #, a dollar sign opens a quote instead of
        // extending the name; after a1 it extends it.
        QTest::newRow("dollar sign after a name of digits")
            << ":1$€$x$€$ :2$$y$$ :a#$$z$$ :a1$b" << false
            << QStringList{"param :1", "dollar $€$x$€$", "param :2", "dollar $$y$$", "param :a#", "dollar $$z$$",
                           "param :a1$b"};
        // "8." keeps its point, but in "1..2" the number stops before the two points: the first is
        // a symbol and the second begins ".2".
        QTest::newRow("numbers") << "1.5e-3 .5 10 8. 8.e2 1..2" << false
                                 << QStringList{"number 1.5e-3", "number .5", "number 10", "number 8.", "number 8.e2",
                                                "number 1", "symbol .", "number .2"};
        // The server rejects a number with letters glued to it ("trailing
        // junk"): they are one token, and a quote after them opens a plain
        // literal, so the backslash below ends nothing.
        QTest::newRow("letters glued to a number")
            << "8e'a\\' w' c' 8.e'x' 1.5ex$y 0x1F 1e+x" << false
            << QStringList{"number 8e", "string 'a\\'", "word w", "string ' c'", "number 8.e", "string 'x'",
                           "number 1.5ex$y", "number 0x1F", "number 1e", "symbol +", "word x"};
        // The command takes the rest of its line as one token, quotes included, and stops before
        // the line break.
        QTest::newRow("backslash command when asked for") << "\\set x 'a'\nSELECT" << true
                                                          << QStringList{"meta \\set x 'a'", "word SELECT"};
        QTest::newRow("backslash is a symbol otherwise") << "\\set" << false
                                                         << QStringList{"symbol \\", "word set"};
    }

    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(bool, meta);
        QFETCH(QStringList, tokens);
        QCOMPARE(describe(text, meta), tokens);
    }

    void partEndsOpenText()
    {
        // Inside a routine body: a quote left open ends at the body's end.
        const QString text = QStringLiteral("$$ x := 'a $$ 'b'");
        // The part runs from offset 3, the x, up to but not including offset 11, where the closing
        // $$ begins.
        TkxSQLLexer lexer(text, 3, 11);
        QCOMPARE(lexer.next().kind, TkxSQLTokenKind::Word);
        // Drops the blank after x; the two symbols that follow are ":" and "=".
        lexer.next();
        QCOMPARE(lexer.next().kind, TkxSQLTokenKind::Symbol);
        QCOMPARE(lexer.next().kind, TkxSQLTokenKind::Symbol);
        lexer.next();
        const TkxSQLToken open = lexer.next();
        QCOMPARE(open.kind, TkxSQLTokenKind::String);
        // Positions count from the start of the whole text, not of the part.
        QCOMPARE(open.end(), 11);
        QVERIFY(!open.closed());
        // The 'b' after the body is never reached, so it cannot close the open quote.
        QVERIFY(lexer.atEnd());
    }

    // Statements as "first-end:line|line", joined by " / ".
    void semicolonLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("statements");
        QTest::newRow("; lines, blanks and control characters around one")
            << QStringList{"a", ";", "b", " \t;\u3000", "c", "\x01;"} << "0-1:a / 2-3:b / 4-5:c / 6-5:";
        // Only a line whose sole visible character is one semicolon cuts. With no such line the
        // second number is the index of the last line, here 2, and that line is part of the text.
        QTest::newRow("no ; line: one statement") << QStringList{"a;", ";;", "; x"} << "0-2:a;|;;|; x";
        QTest::newRow("; lines in a row give a statement without lines")
            << QStringList{";", ";", "a"} << "0-0: / 1-1: / 2-2:a";
        // The ";" at index 2 lies in the open body and is kept as text; the one at index 4 cuts.
        QTest::newRow("inside a dollar-quoted body")
            << QStringList{"CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $$", "SELECT 1", ";", "$$", ";", "b"}
            << "0-4:CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $$|SELECT 1|;|$$ / 5-5:b";
        QTest::newRow("inside a tagged body, other tags in it")
            << QStringList{"DO $b$ $x$", ";", "$b$", ";"} << "0-3:DO $b$ $x$|;|$b$ / 4-3:";
        QTest::newRow("inside a literal, a quoted name, a block comment")
            << QStringList{"SELECT 'a", ";", "', \"b", ";", "\" /*", ";", "*/", ";"}
            << "0-7:SELECT 'a|;|', \"b|;|\" /*|;|*/ / 8-7:";
        // The quote is inside a comment, so nothing is open when the ";" line comes.
        QTest::newRow("a line comment ends at its line")
            << QStringList{"a -- 'x", ";", "b"} << "0-1:a -- 'x / 2-2:b";
        QTest::newRow("quoted text closed on its line") << QStringList{"'a' $$b$$", ";", "c"} << "0-1:'a' $$b$$ / 2-2:c";
        // Quoted text left open would take every later line.
        QTest::newRow("quote never closed") << QStringList{"REM it's", ";", "b"} << "0-1:REM it's / 2-2:b";
    }

    void semicolonLines()
    {
        QFETCH(QStringList, lines);
        QStringList out;
        for (const TkxLineStatement &s : KxSplitAtSemicolonLines(lines))
            out << QStringLiteral("%1-%2:%3").arg(s.firstLine).arg(s.endLine).arg(s.text(QStringLiteral("|")));
        // Compares with the "statements" column of the current row, so that column needs no
        // QFETCH.
        QTEST(out.join(QStringLiteral(" / ")), "statements");
    }
};

// The lexer and the splitter work on text alone, so an application object without a user interface
// is enough.
QTEST_GUILESS_MAIN(TestSqlLexer)
#include "tst_sqllexer.moc"

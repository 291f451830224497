// The SQL formatter against golden files: data/formatter/NAME.sql is the input,
// each NAME.expected (default options) or NAME@Option=value,....expected holds
// the exact output, byte for byte (CR LF and the lone line-end characters
// after carried comments included).
#include "core/sqlformatter.h"
#include "core/tooloptions.h"
#include "platform/db/kxsqlscan.h"
#include "platform/sql/kxsqllexer.h"
#include "support/tplatprobe.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QString dataDir()
{
    return qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/data/formatter");
}

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

bool applyOption(TFormatOption &o, const QString &name, int value)
{
    int *fields[] = {&o.Indent, &o.ItemReturn, &o.ReservePos, &o.CommaPos, &o.AndPos, &o.ReserveTrans, &o.ItemTrans};
    const char *names[] = {"Indent", "ItemReturn", "ReservePos", "CommaPos", "AndPos", "ReserveTrans", "ItemTrans"};
    for (int i = 0; i < 7; ++i) {
        if (name == QLatin1String(names[i])) {
            *fields[i] = value;
            return true;
        }
    }
    return false;
}

// Applies "Name=value,..." to `o`; returns the first pair it cannot apply
// (empty when it applied them all).
QString applyOptions(TFormatOption &o, const QString &options)
{
    for (const QString &pair : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split(QLatin1Char('='));
        if (kv.size() != 2 || !applyOption(o, kv[0], kv[1].toInt()))
            return pair;
    }
    return QString();
}

// Shows line ends so that a failing comparison says where they differ.
QString visible(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<CRLF>\n"));
    s.replace(QLatin1Char('\r'), QStringLiteral("<CR>"));
    return s;
}

// Formats with the given options and puts the previous ones back.
QString formatWith(const TFormatOption &o, const QString &sql)
{
    const TFormatOption saved = FormatOption;
    FormatOption = o;
    const QString r = FormatSQL(sql);
    FormatOption = saved;
    return r;
}

// The literals and quoted names of a text, each as written.
QStringList quotedTexts(const QString &sql)
{
    QStringList r;
    for (const TkxSQLToken &t : KxSQLOpaqueTokens(sql))
        if (t.isQuoted())
            r << sql.mid(t.start, t.length);
    return r;
}

// The code tokens of a text, and its comments, as comparable tokens.
QPair<QStringList, QStringList> codeAndComments(const QString &sql)
{
    QPair<QStringList, QStringList> r;
    for (const QString &t : kxtest::ComparableTokens(sql))
        (t.startsWith(QLatin1String("--")) || t.startsWith(QLatin1String("/*")) ? r.second : r.first) << t;
    return r;
}

QString firstDifference(const QStringList &before, const QStringList &after)
{
    qsizetype i = 0;
    while (i < before.size() && i < after.size() && before[i] == after[i])
        ++i;
    return QStringLiteral("token %1 differs: %2 became %3")
        .arg(i)
        .arg(before.mid(qMax<qsizetype>(0, i - 3), 6).join(QLatin1Char(' ')),
             after.mid(qMax<qsizetype>(0, i - 3), 6).join(QLatin1Char(' ')));
}

// A script of about `blocks` blocks mixing DDL, DML, queries, comments in
// every place a comment can stand, PL/pgSQL bodies, and literals and quoted
// names that hold what the layout works on: tabs, line breaks, quotes,
// comment marks, keywords, escape strings and dollar quotes.
QString mixedScript(int blocks)
{
    QString s;
    for (int i = 0; i < blocks; ++i) {
        s += QStringLiteral(
                 "-- block %1 it's\r\n"
                 "create table \"T\tab %1\" (id integer primary key, \"Note\r\nline\" text default 'a\tb', x int);\r\n"
                 "insert into \"T\tab %1\" (id, \"Note\r\nline\") values (%1, E'it\\'s\\\\ -- no, /* no */');\r\n"
                 "update t%1 set a = 1 -- set it\r\nfrom u where t%1.id = u.id and u.n = 'x''  y';\r\n"
                 "delete from t%1 -- c\r\nwhere a = $q$it's \"not\" a quote$q$ or b = '/* no */';\r\n"
                 "select o.id, /* one /* nested */ comment */ o.amount, -- after comma\r\n"
                 "  'select\r\n  from\twhere' as s, c.\"Na\tme\" from orders o\r\n"
                 "  left outer join customers c on c.id = o.customer_id -- join\r\n"
                 " where o.amount between 10 and 20 and /* in and */\r\n c.name like 'A%%' -- it's\r\n"
                 "   or c.name in ('x', E'\\'y') group by o.id order by o.amount desc;\r\n"
                 "select $$a;'b$$, U&'d\\0061t', x'ff' from t where a = - -1;\r\n"
                 "create function f_%1(p integer) returns text as $body$\r\n"
                 "declare\r\n  x text := 'it''s\r\n   two lines';\r\nbegin\r\n"
                 "  if p > 0 then\r\n    x := E'\\t' || $x$ 'still' $x$; -- c\r\n  else\r\n    x := '\t';\r\n  end if;\r\n"
                 "  return x; /* done /* really */ */\r\nend;\r\n$body$ language plpgsql;\r\n"
                 "do $$ begin perform 'x\ty'; end $$;\r\n")
                 .arg(i);
    }
    return s;
}

} // namespace

class tst_Formatter : public QObject
{
    Q_OBJECT

private slots:
    void golden_data();
    void golden();
    void emptyInput();
    void layoutChangesNoToken_data();
    void layoutChangesNoToken();
    void carriedCommentKeepsItsLineBreak_data();
    void carriedCommentKeepsItsLineBreak();
    void longRunsOfBlanks_data();
    void longRunsOfBlanks();
    void quotedParameterStaysWhole_data();
    void quotedParameterStaysWhole();
    void brokenSurrogateWordKept();
    void comparisonsStayWhole();
    void openCommentAtTheEndGainsNothing();
    void dollarTagAfterAWordKeepsItsCase();
    void bodyEndClosesCommentsAndLiterals_data();
    void bodyEndClosesCommentsAndLiterals();
    void loneCarriageReturnInCommentKeepsBlanks();
    void insertIntoWithinOneStatement();
    void joinWordsStayApartFromTheNextWord();
    void literalAfterANumberWithLetters();
    void openBlockCommentAfterAndIsNotCarried();
    void carriedCommentKeepsTheCode_data();
    void carriedCommentKeepsTheCode();
    void numberWithSignedExponentStaysWhole_data();
    void numberWithSignedExponentStaysWhole();
};

void tst_Formatter::golden_data()
{
    QTest::addColumn<QString>("inputFile");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("expectedFile");

    const QDir dir(dataDir());
    const QStringList expected = dir.entryList({QStringLiteral("*.expected")}, QDir::Files, QDir::Name);
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no golden files in ") + dir.path()));
    for (const QString &file : expected) {
        const QString stem = file.chopped(int(QStringLiteral(".expected").size()));
        const qsizetype at = stem.indexOf(QLatin1Char('@'));
        const QString name = at < 0 ? stem : stem.left(at);
        const QString options = at < 0 ? QString() : stem.mid(at + 1);
        QTest::newRow(qPrintable(stem)) << dir.filePath(name + QStringLiteral(".sql")) << options
                                        << dir.filePath(file);
    }
}

void tst_Formatter::golden()
{
    QFETCH(QString, inputFile);
    QFETCH(QString, options);
    QFETCH(QString, expectedFile);
    QVERIFY2(QFile::exists(inputFile), qPrintable(inputFile));

    TFormatOption o;
    const QString refused = applyOptions(o, options);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QCOMPARE(visible(formatWith(o, readFile(inputFile))), visible(readFile(expectedFile)));
}

void tst_Formatter::emptyInput()
{
    QCOMPARE(FormatSQL(QString()), QString());
}


void tst_Formatter::layoutChangesNoToken_data()
{
    QTest::addColumn<QString>("options");
    QTest::newRow("defaults") << QString();
    QTest::newRow("ends of lines, left keywords, lower case")
        << QStringLiteral("CommaPos=1,AndPos=1,ReservePos=1,ReserveTrans=1,ItemTrans=0");
    QTest::newRow("items on one line") << QStringLiteral("ItemReturn=1,Indent=2");
}

// Formatting moves blanks and line breaks and changes the case of words; it
// never changes a token, and literals and quoted names stay byte for byte.
// A comment may change places with an AND or OR beside it, so comments are
// compared in their own order.
void tst_Formatter::layoutChangesNoToken()
{
    QFETCH(QString, options);
    TFormatOption o;
    const QString refused = applyOptions(o, options);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    const QString input = mixedScript(200);
    const QString output = formatWith(o, input);
    QCOMPARE(quotedTexts(output), quotedTexts(input));
    const auto before = codeAndComments(input);
    const auto after = codeAndComments(output);
    QVERIFY2(before.first == after.first, qPrintable(firstDifference(before.first, after.first)));
    QVERIFY2(before.second == after.second, qPrintable(firstDifference(before.second, after.second)));
}

void tst_Formatter::carriedCommentKeepsItsLineBreak_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("update with FROM after a comment")
        << QStringLiteral("update t set a = 1 -- c\r\nfrom u where t.id = u.id;")
        << QStringLiteral("UPDATE t\r\n   SET a = 1 -- c\r\nFROM u\r\n WHERE t.id = u.id;");
    QTest::newRow("delete with FOR after a comment")
        << QStringLiteral("delete from t -- c\r\nfor x")
        << QStringLiteral("DELETE\r\n  FROM t -- c\r\nFOR x");
    QTest::newRow("unterminated literal at the end") << QStringLiteral("select 'a") << QStringLiteral("SELECT 'a");
}

void tst_Formatter::carriedCommentKeepsItsLineBreak()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(visible(formatWith(TFormatOption(), input)), visible(expected));
}

void tst_Formatter::longRunsOfBlanks_data()
{
    QTest::addColumn<QString>("blank");
    QTest::newRow("spaces") << QStringLiteral(" ");
    QTest::newRow("line breaks") << QStringLiteral("\r\n");
}

// Every blank of a run once looked ahead over the rest of the run.
void tst_Formatter::longRunsOfBlanks()
{
    QFETCH(QString, blank);
    const QString run = blank.repeated(100000);
    QCOMPARE(formatWith(TFormatOption(), QStringLiteral("SELECT a") + run + QStringLiteral("FROM t")),
             QStringLiteral("SELECT a\r\n  FROM t"));
    QCOMPARE(formatWith(TFormatOption(), QStringLiteral("SELECT a") + run + QStringLiteral(", b FROM t")),
             QStringLiteral("SELECT a\r\n      ,b\r\n  FROM t"));
}

void tst_Formatter::quotedParameterStaysWhole_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("condition") << QStringLiteral("select a from t where name = :\"Name\" and b=:\"B c\" or d = (:\"D\")");
    QTest::newRow("set list") << QStringLiteral("update t set a = :\"A\", b = x || :\"B\" where c = 1");
    QTest::newRow("select list") << QStringLiteral("select :\"X\", f(:\"Y\") from t");
    QTest::newRow("values") << QStringLiteral("insert into t (a, b) values (:\"A\", :\"B\")");
    QTest::newRow("routine body") << QStringLiteral("do $$ begin x := :\"P\"; end $$;");
    // Not about markers: a keyword that starts no line of its own here (FROM
    // in an UPDATE) was joined to the word before it ("xFROM").
    QTest::newRow("update, keyword after a blank") << QStringLiteral("update t x from u where a = :\"A\"");
    QTest::newRow("update, keyword after a line break") << QStringLiteral("update t x\nfrom u where a = :\"A\"");
    // Nor is a word added: ORDER and GROUP wrote "BY" whether it followed or not.
    QTest::newRow("order without by") << QStringLiteral("select a from t order b'01' order by :\"A\"");
    QTest::newRow("group without by") << QStringLiteral("select a from t group x, :\"A\"");
    // Nor are words joined: a CR with no LF after it separated nothing.
    QTest::newRow("comment close outside a comment") << QStringLiteral("select a*/ b, c from t where x = :\"A\"");
    QTest::newRow("second into of an insert") << QStringLiteral("insert into t (a, into) values (:\"A\", 1)");
    QTest::newRow("between in parentheses") << QStringLiteral("update t set a = 1 where (b between and x = :\"A\" and (c between 1 and 2))");
    QTest::newRow("line comment ended by a lone CR") << QStringLiteral("--\r'a\n b'; select a from t where x = :\"A\"");
    QTest::newRow("lone CR in a list") << QStringLiteral("select a,\r\n b\rc from t where x = :\"A\"\rand y = 1");
    // A colon glued to a literal, a dollar quote or a name is no marker; a
    // blank before it would make one.
    QTest::newRow("slice after a dollar quote") << QStringLiteral("select a[$$1$$:2] from t");
    QTest::newRow("slice after a tagged dollar quote") << QStringLiteral("select a[$x$1$x$:b] from t");
    QTest::newRow("colon after a literal") << QStringLiteral("select a['1':c] from t");
    QTest::newRow("colon after an escape string") << QStringLiteral("select a[E'1':d] from t");
    QTest::newRow("colon after a quoted name") << QStringLiteral("select a[\"N\":e] from t");
    QTest::newRow("colon after a parenthesis") << QStringLiteral("select a[(1):f] from t");
    QTest::newRow("colon after a bracket") << QStringLiteral("select a[1][2:g] from t");
    QTest::newRow("cast after a dollar quote") << QStringLiteral("select $$1$$::int, :h from t");
    QTest::newRow("dollar quote in a condition") << QStringLiteral("select a from t where b = $$x$$:i and c = 1");
    QTest::newRow("literal in a set list") << QStringLiteral("update t set a = 'x':j, b = $$y$$:k where c = E'z':l");
}

// A blank after the ":" of ':"Name"' would leave a colon and a quoted name,
// no parameter: the marker is one unit, like a literal. Nor may a blank
// before a glued colon make a marker the text did not have.
void tst_Formatter::quotedParameterStaysWhole()
{
    QFETCH(QString, input);
    for (const QString &options : {QString(), QStringLiteral("CommaPos=1,AndPos=1,ReserveTrans=1,ItemTrans=1")}) {
        TFormatOption o;
        const QString refused = applyOptions(o, options);
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        const QString output = formatWith(o, input);
        QVERIFY2(kxtest::ComparableTokens(output) == kxtest::ComparableTokens(input), qPrintable(visible(output)));
        QCOMPARE(KxSQLParamNames(output), KxSQLParamNames(input));
    }
}

// Upper or lower case must not replace half of a surrogate pair with U+FFFD,
// nor turn a letter into another one ("İ" lower-cased is "i" and a dot).
void tst_Formatter::brokenSurrogateWordKept()
{
    const QString broken = QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("c");
    const struct
    {
        QString word;
        int itemTrans;
        QString expected;
    } cases[] = {
        {broken, 0, broken},
        {broken, 1, broken},
        {QStringLiteral("x\u0130y"), 0, QStringLiteral("X\u0130Y")},
        {QStringLiteral("x\u0130y"), 1, QStringLiteral("x\u0130y")},
    };
    for (const auto &c : cases) {
        TFormatOption o;
        o.ItemTrans = c.itemTrans;
        const QString output = formatWith(o, QStringLiteral("select ") + c.word + QStringLiteral(" from t"));
        QVERIFY2(output.contains(c.expected), qPrintable(visible(output)));
    }
}

// A blank inside ">=", "<=", "=>" or any other run of operator characters
// the server reads as one operator ("*/") splits the operator.
void tst_Formatter::comparisonsStayWhole()
{
    const QString output = formatWith(TFormatOption(),
        QStringLiteral("update t set a = b >= 2, c = f(x => 1), e = g >=&h, k = l*/2 "
                       "where d <= 3 and f(y => 2) <> 1 and i =|/j or n/ = 2 or g(z := 3) = 1 or m*/"));
    for (const char *op : {">=", "=>", "<=", "<>", "=&", "=|", "*/", ":="}) {
        const QString split = QString(QLatin1String(op)).insert(1, u' ');
        QVERIFY2(output.contains(QLatin1String(op)) && !output.contains(split), qPrintable(visible(output)));
    }
    // Nor may two operators become one.
    QVERIFY2(output.contains(QLatin1String("/ =")) && !output.contains(QLatin1String("/=")), qPrintable(visible(output)));
    // Also where the second operator is read as a word ("`" after a TAB).
    for (const char *input : {"update t set a = b/\t`c", "select a/\t`b from t", "select a from t where b/\t`c",
                              "select a from t order by b/\t`c", "insert into t values (a/\t`b)"}) {
        const QString out = formatWith(TFormatOption(), QString::fromLatin1(input));
        QVERIFY2(!out.contains(QLatin1String("/`")), qPrintable(visible(out)));
    }
}

// The line break the formatter reads after the last word is its own: it must
// not land in a comment the text leaves open.
void tst_Formatter::openCommentAtTheEndGainsNothing()
{
    const QString output = formatWith(TFormatOption(), QStringLiteral("select 1\r\n/* a\n b"));
    QVERIFY2(output.endsWith(QLatin1String(" b")), qPrintable(visible(output)));
}

// A body closed right after a word ("end$body$") stays closed: the tag is
// matched by its case.
void tst_Formatter::dollarTagAfterAWordKeepsItsCase()
{
    for (int itemTrans : {0, 1}) {
        TFormatOption o;
        o.ItemTrans = itemTrans;
        const QString output = formatWith(o, QStringLiteral("do $Body$ begin perform 1; end$Body$;"));
        QVERIFY2(output.count(QLatin1String("$Body$")) == 2, qPrintable(visible(output)));
    }
}

// A line comment or literal that a routine body's end leaves open ends with
// the body: what follows the closing tag is code or a literal again, a word
// the tag closes keeps its letters, and nothing comes between an open literal
// and the tag.
void tst_Formatter::bodyEndClosesCommentsAndLiterals_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kept");
    QTest::newRow("literal right after") << QStringLiteral("do $$--$$$$\n--l") << QStringLiteral("$$--$$$$\n--l");
    QTest::newRow("literal after a blank") << QStringLiteral("do $$--$$ $$\n--l") << QStringLiteral("$$--$$ $$\n--l");
    QTest::newRow("word closed by the tag") << QStringLiteral("do $$--d$$") << QStringLiteral("$$--d$$");
    QTest::newRow("code after") << QStringLiteral("do $$--$$ || 'x--y'") << QStringLiteral("$$--$$ || 'x--y'");
    QTest::newRow("block comment cut by the body") << QStringLiteral("do $$/*$$'\n x") << QStringLiteral("$$'\n x");
    QTest::newRow("block comment cut inside a word") << QStringLiteral("do $$/*d$$ 'a  b'") << QStringLiteral("/*d$$ 'a  b'");
    QTest::newRow("open literal, then a dollar quote") << QStringLiteral("do $$'$$$$'o") << QStringLiteral("'$$$$'o");
    QTest::newRow("literal left open by the body") << QStringLiteral("select\rwhere do $$'$$") << QStringLiteral("'$$");
}

void tst_Formatter::bodyEndClosesCommentsAndLiterals()
{
    QFETCH(QString, input);
    QFETCH(QString, kept);
    TFormatOption o;
    o.ReserveTrans = 2;
    o.ItemTrans = 0;
    const QString output = formatWith(o, input);
    QVERIFY2(output.contains(kept), qPrintable(visible(output)));
}

// "INSERT INTO" is written as one only when both are in one statement.
void tst_Formatter::insertIntoWithinOneStatement()
{
    const QString output = formatWith(TFormatOption(), QStringLiteral("insert;into t"));
    QCOMPARE(output.count(QLatin1String("INTO"), Qt::CaseInsensitive), 1);
    QVERIFY2(output.indexOf(u';') < output.indexOf(QLatin1String("INTO"), 0, Qt::CaseInsensitive), qPrintable(visible(output)));
}

// A CR of its own inside a comment is part of its line: the blank after it
// is comment text, not indentation to lay out anew.
void tst_Formatter::loneCarriageReturnInCommentKeepsBlanks()
{
    const QString output = formatWith(TFormatOption(), QStringLiteral("/*\n\r\tx"));
    QVERIFY2(output.contains(QLatin1String("\r x")), qPrintable(visible(output)));
}

// A join word after another one is followed by a blank whatever comes next.
void tst_Formatter::joinWordsStayApartFromTheNextWord()
{
    for (const char *input : {"select a from t where b or outer outer e", "select a from t left outer e"}) {
        const QString output = formatWith(TFormatOption(), QString::fromLatin1(input));
        QVERIFY2(output.endsWith(QLatin1String("OUTER e")), qPrintable(visible(output)));
    }
}

// The server reads letters glued to a number as part of it ("8e" is a faulty
// number, not 8 and an escape-string prefix): the quote after them opens a
// plain literal, which a backslash does not end early or late.
void tst_Formatter::literalAfterANumberWithLetters()
{
    const struct {
        const char *input;
        const char *literal;
    } cases[] = {
        {"select 8e'a\\'' from t where x = 'y'", "'a\\'' from t where x = '"},
        {"select 8.e'\\''r from t", "'\\''r from t"},
    };
    for (const auto &c : cases) {
        const QString output = formatWith(TFormatOption(), QString::fromLatin1(c.input));
        QVERIFY2(output.contains(QLatin1String(c.literal)), qPrintable(visible(output)));
    }
}

// A comment after AND or OR is carried to the line before the keyword; one
// left open runs to the end of the text and would take the keyword in.
void tst_Formatter::openBlockCommentAfterAndIsNotCarried()
{
    for (const char *input : {"select a from t where b and/* c\n", "select a from t where b or /* c"}) {
        const QString output = formatWith(TFormatOption(), QString::fromLatin1(input)).toLower();
        const QString keyword = QString::fromLatin1(input).contains(QLatin1String(" or ")) ? QStringLiteral("or")
                                                                                           : QStringLiteral("and");
        const qsizetype at = output.lastIndexOf(keyword, output.indexOf(QLatin1String("/*")));
        QVERIFY2(at > output.indexOf(QLatin1String("where")), qPrintable(visible(output)));
    }
}

void tst_Formatter::carriedCommentKeepsTheCode_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("minus before AND") << QStringLiteral("select a from t where x = 1 - and -- c\r\ny = 2");
    QTest::newRow("minus before OR, no blanks") << QStringLiteral("select a from t where x = 1-or-- c\r\ny = 2");
    QTest::newRow("minus at the end of the text") << QStringLiteral("select-and--'");
    QTest::newRow("block comment over two lines after AND") << QStringLiteral("select a from t where b and /* c\nd */ e = 1");
    QTest::newRow("block comment over two lines after OR")
        << QStringLiteral("select a from t where b or/* c\r\nd */\r\ne = 1 and f = 2");
}

// A comment after AND or OR is carried to the line before the keyword, right
// after the code there. After a minus, "-" and "--" made "---", a comment that
// took the minus in; a block comment that goes on to the next line was still
// open when the keyword was written, and took the keyword in.
void tst_Formatter::carriedCommentKeepsTheCode()
{
    QFETCH(QString, input);
    const QString output = formatWith(TFormatOption(), input);
    const auto before = codeAndComments(input);
    const auto after = codeAndComments(output);
    QVERIFY2(before.first == after.first, qPrintable(visible(output)));
    QVERIFY2(before.second == after.second, qPrintable(visible(output)));
}

void tst_Formatter::numberWithSignedExponentStaysWhole_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("condition") << QStringLiteral("select a from t where x = 4e-44 and y=.5E-3 or z >1.5e-7")
                               << QStringList{QStringLiteral("4e-44"), QStringLiteral(".5e-3"), QStringLiteral("1.5e-7")};
    QTest::newRow("set list") << QStringLiteral("update t set x = 4e-44, y=2.E-1 where z = 1")
                              << QStringList{QStringLiteral("4e-44"), QStringLiteral("2.e-1")};
    // The server reads "4e44" and ".4e-44".
    QTest::newRow("right after another number") << QStringLiteral("select a from t where x = 4e44.4e-44")
                                                << QStringList{QStringLiteral("4e44.4e-44")};
    // The "$" before the number ends the opening tag of a body.
    QTest::newRow("first in a body") << QStringLiteral("select a from t where b = 2 and do $$1.5e-3$$")
                                     << QStringList{QStringLiteral("$$1.5e-3$$")};
}

// The minus of "1e-5" belongs to the number: the blanks the layout puts
// around a minus in a condition or a SET list split it ("4E - 44").
void tst_Formatter::numberWithSignedExponentStaysWhole()
{
    QFETCH(QString, input);
    QFETCH(QStringList, numbers);
    for (const char *options : {"", "ItemReturn=1,CommaPos=1,AndPos=1"}) {
        TFormatOption o;
        const QString refused = applyOptions(o, QString::fromLatin1(options));
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        const QString output = formatWith(o, input);
        for (const QString &number : numbers)
            QVERIFY2(output.contains(number, Qt::CaseInsensitive), qPrintable(visible(output)));
    }
}

QTEST_MAIN(tst_Formatter)
#include "tst_formatter.moc"

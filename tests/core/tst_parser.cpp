// Comment stripping and the statement parser: statement kinds, tables, aliases,
// columns, conditions, strict and lenient modes, the error texts, and the
// parser's result list.
#include "core/kxparselist.h"
#include "core/quoting.h"
#include "core/sqlparser.h"
#include "platform/rtl/stringlist.h"

#include <QtTest>

namespace {

// The caller supplies the error text and gets the same text back in the exception. The text also
// selects the mode: either of these asks for the strict scan, an empty string for the lenient one.
const QString DesignerError = QStringLiteral("この SQL は、SQLビルダ上に表示する事は出来ません。");
const QString AdviserError = QStringLiteral("この SQL を解析することは出来ません。");

// Taking expected names through the real quoting function keeps the rows in step with its rules. A
// name written without Q must come out of the parser exactly as the row spells it.
QString Q(const QString &name)
{
    return QuoteIdentifier(name);
}

// A pair as "name|alias".
QString P(const QString &name, const QString &alias = QString())
{
    // The bar is there even without an alias: P("t") gives "t|", and an insert value without a
    // column gives "|1".
    return name + QLatin1Char('|') + alias;
}

// Flattens a parse list in its own order, duplicates included, so that one string list comparison
// covers count, names, aliases and sequence.
QStringList pairs(const TkxParseList &list)
{
    QStringList r;
    for (int i = 0; i < list.Count(); ++i)
        r << P(list.ObjectName(i), list.Alias(i));
    return r;
}

// Takes everything one ParseSQLStatement call fills in. Each test run makes a fresh one, because
// lenient parsing appends the results of several statements to the same lists.
struct Parsed
{
    TkxParseList columns, tables, orders;
    QStringList conditions, groups, havings;
    // Starts with a value no row expects, so a test passes only if the parser itself resets the
    // name, also for statements that are not views.
    QString viewName = QStringLiteral("stale");
};

} // namespace

class tst_Parser : public QObject
{
    Q_OBJECT

private slots:
    void stripComments_data();
    void stripComments();
    void parse_data();
    void parse();
    void parseErrors_data();
    void parseErrors();
    void errorKeepsWhatWasCollected();
    void manyStatementsWhenLenient();
    void parseListDeleteAndIndexOf();
    void parseListGrowth();
    void parseListErrors();
};

void tst_Parser::stripComments_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("firstOnly");
    QTest::addColumn<QStringList>("expected");

    // Remark and blank lines are dropped at both ends of the list. The blank before "-- c" stays,
    // so the expected line ends in a blank.
    QTest::newRow("REM and blank lines at both ends")
        << QStringList{QString(), QStringLiteral("REM x"), QStringLiteral("SELECT 1 -- c"), QStringLiteral("REMARK"),
                       QString()}
        << false << QStringList{QStringLiteral("SELECT 1 ")};
    // REM counts only as a whole word, so REMOVE is kept, while the lower case "rem" in the last
    // line still goes.
    QTest::newRow("REMOVE is no remark")
        << QStringList{QStringLiteral("REMOVE x"), QStringLiteral("rem")} << false
        << QStringList{QStringLiteral("REMOVE x")};
    QTest::newRow("REM between kept lines stays")
        << QStringList{QStringLiteral("a"), QStringLiteral("REM b"), QStringLiteral("c")} << false
        << QStringList{QStringLiteral("a"), QStringLiteral("REM b"), QStringLiteral("c")};
    // With firstOnly the text ends before the first semicolon outside quotes, and the later lines
    // go with it. The two blanks before FROM are the ones that stood on either side of the
    // comment.
    QTest::newRow("first statement only, comment markers in quotes kept")
        << QStringList{QStringLiteral("SELECT 'a--b' /* c */ FROM t; SELECT 2"), QStringLiteral("x")} << true
        << QStringList{QStringLiteral("SELECT 'a--b'  FROM t")};
    // Outer blanks of the given text are trimmed, unlike a blank that comes to stand at the end
    // only because a comment after it was removed.
    QTest::newRow("semicolon kept without FirstOnly")
        << QStringList{QStringLiteral("  SELECT 1; SELECT 2  ")} << false
        << QStringList{QStringLiteral("SELECT 1; SELECT 2")};
    // A comment that spans lines empties them but does not remove them: three lines go in and
    // three come out, the middle one empty.
    QTest::newRow("block comment over three lines")
        << QStringList{QStringLiteral("SELECT a /* one"), QStringLiteral("two"), QStringLiteral("three */ FROM t")}
        << false << QStringList{QStringLiteral("SELECT a "), QString(), QStringLiteral(" FROM t")};
    QTest::newRow("Japanese literal before a comment")
        << QStringList{QStringLiteral("SELECT 'テーブル' -- note")} << false
        << QStringList{QStringLiteral("SELECT 'テーブル' ")};
    // If the double quote inside the literal opened a quoted name, "-- c" would count as quoted
    // text and stay, and the open state would carry over into the next line.
    QTest::newRow("double quote inside a literal opens nothing")
        << QStringList{QStringLiteral("SELECT 'a\"b' -- c"), QStringLiteral("FROM \"x--y\"")} << false
        << QStringList{QStringLiteral("SELECT 'a\"b' "), QStringLiteral("FROM \"x--y\"")};
    QTest::newRow("nested comment, escape string and dollar quote")
        << QStringList{QStringLiteral("SELECT E'\\'--' /* a /* b */ c */, $q$it's /* $q$ -- d"), QStringLiteral("FROM t")}
        << false << QStringList{QStringLiteral("SELECT E'\\'--' , $q$it's /* $q$ "), QStringLiteral("FROM t")};
    // When nothing is left the result is an empty list, not a list with one empty line.
    QTest::newRow("only comments and remarks") << QStringList{QStringLiteral("REM"), QStringLiteral("  ")} << true
                                               << QStringList{};
}

void tst_Parser::stripComments()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, firstOnly);
    QFETCH(QStringList, expected);
    // The lines are changed in place, so the fetched copy is both input and result.
    StripSQLComments(lines, firstOnly);
    QCOMPARE(lines, expected);
}

void tst_Parser::parse_data()
{
    // The second half of a pair depends on the list: an alias for select columns and tables, the
    // direction for orders, the value for insert and update columns. Conditions, groups and
    // havings are plain lists of words in the order of the text.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("lenient");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("orders");
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("havings");
    QTest::addColumn<QString>("viewName");

    const QStringList none;
    // The condition "t.id = 5" is split into three words. A function without an alias keeps its
    // parentheses as part of the name.
    QTest::newRow("select with aliases, function and order")
        << QStringLiteral("SELECT a.c1 x, count(*) FROM tab1 t, tab2 WHERE t.id = 5 ORDER BY x DESC") << false
        << int(sqltSelect) << QStringList{P(Q(QStringLiteral("a.c1")), QStringLiteral("x")), P(Q(QStringLiteral("count(*)")))}
        << QStringList{P(Q(QStringLiteral("tab1")), QStringLiteral("t")), P(QStringLiteral("tab2"))}
        << QStringList{P(Q(QStringLiteral("x")), QStringLiteral("DESC"))}
        << QStringList{QStringLiteral("t.id"), QStringLiteral("="), QStringLiteral("5")} << none << none << QString();
    // The layout the formatter writes: each further item on a line of its
    // own, its comma first.
    QTest::newRow("alias before a blank and the comma")
        << QStringLiteral("SELECT a.c1 x\r\n      ,SUM(b) total ,c\r\n  FROM tab1 t\r\n      ,tab2 u ORDER BY x DESC\r\n  ,c")
        << false << int(sqltSelect)
        << QStringList{P(Q(QStringLiteral("a.c1")), QStringLiteral("x")), P(Q(QStringLiteral("SUM(b)")), QStringLiteral("total")),
                       P(Q(QStringLiteral("c")))}
        << QStringList{P(Q(QStringLiteral("tab1")), QStringLiteral("t")), P(Q(QStringLiteral("tab2")), QStringLiteral("u"))}
        << QStringList{P(Q(QStringLiteral("x")), QStringLiteral("DESC")), P(Q(QStringLiteral("c")))} << none << none << none
        << QString();
    // The word AS itself is not stored; "a AS x" gives the same kind of pair as "a x" would.
    QTest::newRow("AS alias in a select")
        << QStringLiteral("SELECT a AS x FROM t") << false << int(sqltSelect)
        << QStringList{P(Q(QStringLiteral("a")), QStringLiteral("x"))} << QStringList{P(Q(QStringLiteral("t")))} << none
        << none << none << none << QString();
    // In a view the name after AS takes the place of the column and the alias stays empty: "a AS
    // x" gives "x|", where the plain select above gives a with the alias x.
    QTest::newRow("AS is a keyword in a view")
        << QStringLiteral("CREATE VIEW v AS SELECT a AS x FROM t") << false << int(sqltCreateView)
        << QStringList{P(Q(QStringLiteral("x")))} << QStringList{P(Q(QStringLiteral("t")))} << none << none << none
        << none << QStringLiteral("v");
    QTest::newRow("view")
        << QStringLiteral("CREATE VIEW v AS SELECT a FROM t") << false << int(sqltCreateView)
        << QStringList{P(Q(QStringLiteral("a")))} << QStringList{P(Q(QStringLiteral("t")))} << none << none << none
        << none << QStringLiteral("v");
    // A line break has to end the view name just as a blank does, and the keywords are recognised
    // in lower case.
    QTest::newRow("view name before a line break")
        << QStringLiteral("create view v\r\nas select a from t") << false << int(sqltCreateView)
        << QStringList{P(Q(QStringLiteral("a")))} << QStringList{P(Q(QStringLiteral("t")))} << none << none << none
        << none << QStringLiteral("v");
    // Columns and values are paired by position, (a, b) with (1, 'x'). The value keeps its
    // apostrophes.
    QTest::newRow("insert with columns")
        << QStringLiteral("INSERT INTO t (a, b) VALUES (1, 'x')") << false << int(sqltInsert)
        << QStringList{P(Q(QStringLiteral("a")), QStringLiteral("1")), P(Q(QStringLiteral("b")), QStringLiteral("'x'"))}
        << QStringList{P(QStringLiteral("t"))} << none << none << none << none << QString();
    // Without a column list the values still arrive one by one, each with an empty name.
    QTest::newRow("insert without columns")
        << QStringLiteral("INSERT INTO t VALUES (1, 2)") << false << int(sqltInsert)
        << QStringList{P(QString(), QStringLiteral("1")), P(QString(), QStringLiteral("2"))}
        << QStringList{P(QStringLiteral("t"))} << none << none << none << none << QString();
    // The value runs up to the next comma or the WHERE, blanks included, so "c + 1" is one value
    // and not three words.
    QTest::newRow("update")
        << QStringLiteral("UPDATE t SET a = 1, b = c + 1 WHERE id = 2") << false << int(sqltUpdate)
        << QStringList{P(Q(QStringLiteral("a")), QStringLiteral("1")), P(Q(QStringLiteral("b")), QStringLiteral("c + 1"))}
        << QStringList{P(QStringLiteral("t"))} << none
        << QStringList{QStringLiteral("id"), QStringLiteral("="), QStringLiteral("2")} << none << none << QString();
    // An operator is split off even without blanks around it, while the blank inside the literal
    // does not split: a<>'x y' gives three words.
    QTest::newRow("delete")
        << QStringLiteral("DELETE FROM t WHERE a<>'x y'") << false << int(sqltDelete) << none
        << QStringList{P(Q(QStringLiteral("t")))} << none
        << QStringList{QStringLiteral("a"), QStringLiteral("<>"), QStringLiteral("'x y'")} << none << none << QString();
    // The ON condition goes into the same list as a WHERE condition, and the lists do not record
    // which kind of join it was.
    QTest::newRow("left join")
        << QStringLiteral("SELECT a FROM t1 LEFT JOIN t2 ON t1.k = t2.k") << false << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))} << QStringList{P(QStringLiteral("t1")), P(QStringLiteral("t2"))} << none
        << QStringList{QStringLiteral("t1.k"), QStringLiteral("="), QStringLiteral("t2.k")} << none << none << QString();
    QTest::newRow("blanks inside quoted table names")
        << QStringLiteral("SELECT a FROM \"s x\".\"T y\", \"U v\" u WHERE a = 1") << false << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))}
        << QStringList{P(QStringLiteral("\"s x\".\"T y\"")), P(QStringLiteral("\"U v\""), QStringLiteral("u"))} << none
        << QStringList{QStringLiteral("a"), QStringLiteral("="), QStringLiteral("1")} << none << none << QString();
    // A doubled quote inside a quoted name stands for one quote and does not end the name, so the
    // schema runs on to the quote before the dot.
    QTest::newRow("quoted schema before a bare table name")
        << QStringLiteral("SELECT a FROM \"s \"\"x\"\"\".t, \"u\".v w") << false << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))}
        << QStringList{P(QStringLiteral("\"s \"\"x\"\"\".t")), P(QStringLiteral("\"u\".v"), QStringLiteral("w"))} << none
        << none << none << none << QString();
    // Once the first ON has begun, the words are collected as conditions. JOIN, t3 and ON
    // therefore turn up there, and t3 is missing from the tables.
    QTest::newRow("second join lands in the conditions")
        << QStringLiteral("SELECT a FROM t1 JOIN t2 ON x = y JOIN t3 ON y = z") << false << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))} << QStringList{P(QStringLiteral("t1")), P(QStringLiteral("t2"))} << none
        << QStringList{QStringLiteral("x"), QStringLiteral("="), QStringLiteral("y"), QStringLiteral("JOIN"),
                       QStringLiteral("t3"), QStringLiteral("ON"), QStringLiteral("y"), QStringLiteral("="),
                       QStringLiteral("z")}
        << none << none << QString();
    // In conditions "a<>'x y'" is cut at the operator; here count(*)>1 is cut only around the
    // parentheses, which leaves ">1" as one word.
    QTest::newRow("group by, having keeps operators in its words")
        << QStringLiteral("SELECT a, count(*) FROM t GROUP BY a, b HAVING count(*)>1") << false << int(sqltSelect)
        << QStringList{P(QStringLiteral("a")), P(Q(QStringLiteral("count(*)")))} << QStringList{P(Q(QStringLiteral("t")))}
        << none << none << QStringList{QStringLiteral("a"), QStringLiteral("b")}
        << QStringList{QStringLiteral("count"), QStringLiteral("(*)"), QStringLiteral(">1")} << QString();
    // The strict scan takes a parenthesised part as a whole, which is why the comma in it is not
    // refused as a comma in a condition.
    QTest::newRow("IN list is one entry when strict")
        << QStringLiteral("SELECT a FROM t WHERE x IN (1, 2)") << false << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))} << QStringList{P(Q(QStringLiteral("t")))} << none
        << QStringList{QStringLiteral("x"), QStringLiteral("IN"), QStringLiteral("(1, 2)")} << none << none << QString();
    // A second SELECT starts the next statement without a semicolon between them, and its columns
    // and tables are added behind those of the first.
    QTest::newRow("two statements when lenient")
        << QStringLiteral("SELECT a FROM t1\r\nSELECT b FROM t2") << true << int(sqltSelect)
        << QStringList{P(QStringLiteral("a")), P(QStringLiteral("b"))}
        << QStringList{P(Q(QStringLiteral("t1"))), P(Q(QStringLiteral("t2")))} << none << none << none << none
        << QString();
    // The lenient scan does not group parentheses. It goes word by word, so the sub-select's table
    // is found, but parentheses stay attached to their neighbours: "(SELECT" and "u)".
    QTest::newRow("sub-select tables when lenient")
        << QStringLiteral("SELECT a FROM t WHERE b IN (SELECT c FROM u)") << true << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))}
        << QStringList{P(Q(QStringLiteral("t"))), P(Q(QStringLiteral("u)")))} << none
        << QStringList{QStringLiteral("b"), QStringLiteral("IN"), QStringLiteral("(SELECT"), QStringLiteral("c")} << none
        << none << QString();
    QTest::newRow("strict scan ends at a semicolon standing alone")
        << QStringLiteral("SELECT a FROM t ; SELECT b FROM u") << false << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))} << QStringList{P(Q(QStringLiteral("t")))} << none << none << none
        << none << QString();
    // The semicolon has blanks on both sides and is therefore a word of its own; standing right
    // behind t, it takes the place of an alias.
    QTest::newRow("lenient scan goes on after a semicolon, which ends up as an alias")
        << QStringLiteral("SELECT a FROM t ; SELECT b FROM u") << true << int(sqltSelect)
        << QStringList{P(QStringLiteral("a")), P(QStringLiteral("b"))}
        << QStringList{P(QStringLiteral("t"), QStringLiteral(";")), P(Q(QStringLiteral("u")))} << none << none << none << none
        << QString();
    // Each literal has to arrive as one word with its delimiters. Were the inner apostrophe of
    // either special form taken as a closing quote, the words after it would be cut in the wrong
    // places.
    QTest::newRow("escape string and dollar quote are one literal each")
        << QStringLiteral("SELECT a FROM t WHERE b = E'it\\'s' AND c = $q$x'y$q$ AND d = 'e f'") << false
        << int(sqltSelect) << QStringList{P(QStringLiteral("a"))} << QStringList{P(Q(QStringLiteral("t")))} << none
        << QStringList{QStringLiteral("b"), QStringLiteral("="), QStringLiteral("E'it\\'s'"), QStringLiteral("AND"),
                       QStringLiteral("c"), QStringLiteral("="), QStringLiteral("$q$x'y$q$"), QStringLiteral("AND"),
                       QStringLiteral("d"), QStringLiteral("="), QStringLiteral("'e f'")}
        << none << none << QString();
    // The text goes to the parser with its comment still in it. If the apostrophe opened a
    // literal, FROM and WHERE would be swallowed.
    QTest::newRow("apostrophe in a comment opens nothing when lenient")
        << QStringLiteral("SELECT a -- it's\r\nFROM t WHERE x = 1") << true << int(sqltSelect)
        << QStringList{P(QStringLiteral("a"))} << QStringList{P(Q(QStringLiteral("t")))} << none
        << QStringList{QStringLiteral("x"), QStringLiteral("="), QStringLiteral("1")} << none << none << QString();
    // A statement of another kind is no error, not even in strict mode: the result is sqltNone and
    // the lists stay empty.
    QTest::newRow("no statement keyword") << QStringLiteral("VACUUM t") << false << int(sqltNone) << none << none
                                          << none << none << none << none << QString();
}

void tst_Parser::parse()
{
    QFETCH(QString, sql);
    QFETCH(bool, lenient);
    Parsed p;
    const TkxSQLType kind = ParseSQLStatement(sql, p.columns, p.tables, p.orders, p.conditions, p.groups, p.havings,
                                              lenient ? QString() : AdviserError, p.viewName);
    // The kind is compared as an int, so the enum needs no registration with Qt's meta types.
    // QTEST takes the expected value from the column named in its second argument.
    QTEST(int(kind), "kind");
    QTEST(pairs(p.columns), "columns");
    QTEST(pairs(p.tables), "tables");
    QTEST(pairs(p.orders), "orders");
    QTEST(p.conditions, "conditions");
    QTEST(p.groups, "groups");
    QTEST(p.havings, "havings");
    QTEST(p.viewName, "viewName");
}

void tst_Parser::parseErrors_data()
{
    // An empty message means lenient here as well, so the rows with QString() show what even that
    // mode refuses.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("errorMessage");

    QTest::newRow("union") << QStringLiteral("SELECT a FROM t UNION SELECT b FROM u") << DesignerError;
    QTest::newRow("for update") << QStringLiteral("SELECT a FROM t FOR UPDATE") << AdviserError;
    QTest::newRow("order by without from") << QStringLiteral("SELECT 1 ORDER BY 1") << DesignerError;
    QTest::newRow("where without from") << QStringLiteral("SELECT 1 WHERE x") << DesignerError;
    QTest::newRow("having in the order list") << QStringLiteral("SELECT a FROM t ORDER BY a HAVING 1") << AdviserError;
    QTest::newRow("open parenthesis when strict") << QStringLiteral("SELECT a FROM t WHERE (x = 1") << AdviserError;
    QTest::newRow("closing parenthesis too many") << QStringLiteral("SELECT a) FROM t") << AdviserError;
    QTest::newRow("closing parenthesis too many, lenient") << QStringLiteral("SELECT a) FROM t") << QString();
    // Strict mode refuses this comma because it stands outside parentheses.
    QTest::newRow("comma in a condition") << QStringLiteral("SELECT a FROM t WHERE x = 1, y = 2") << AdviserError;
    // The same IN list parses in strict mode, which takes (1, 2) as one entry. The lenient scan
    // does not group it, meets the comma inside the condition and raises the error.
    QTest::newRow("comma inside IN when lenient") << QStringLiteral("SELECT a FROM t WHERE x IN (1, 2)") << QString();
    QTest::newRow("open quote") << QStringLiteral("SELECT 'a FROM t") << DesignerError;
    QTest::newRow("open quote, lenient") << QStringLiteral("SELECT 'a FROM t") << QString();
    // Two columns and one value cannot be paired by position.
    QTest::newRow("insert counts differ") << QStringLiteral("INSERT INTO t (a, b) VALUES (1)") << DesignerError;
}

void tst_Parser::parseErrors()
{
    QFETCH(QString, sql);
    QFETCH(QString, errorMessage);
    Parsed p;
    // Caught by hand because the text is compared too. In lenient mode the exception must carry an
    // empty message and no text of the parser's own.
    try {
        ParseSQLStatement(sql, p.columns, p.tables, p.orders, p.conditions, p.groups, p.havings, errorMessage,
                          p.viewName);
        QFAIL("no ESQLParseError");
    } catch (const ESQLParseError &e) {
        QCOMPARE(e.message(), errorMessage);
    }
}

void tst_Parser::errorKeepsWhatWasCollected()
{
    Parsed p;
    QVERIFY_THROWS_EXCEPTION(ESQLParseError,
                             ParseSQLStatement(QStringLiteral("SELECT a FROM t1, t2 UNION SELECT b FROM u"), p.columns,
                                               p.tables, p.orders, p.conditions, p.groups, p.havings, AdviserError,
                                               p.viewName));
    QCOMPARE(pairs(p.columns), QStringList{P(QStringLiteral("a"))});
    // The comma had completed t1 by the time UNION was read, but t2 was not stored yet. After an
    // error the lists hold what was finished up to that point; they are not emptied.
    QCOMPARE(pairs(p.tables), QStringList{P(Q(QStringLiteral("t1")))});
    // The name is reset before the scan can fail, so the stale value does not survive an
    // exception.
    QCOMPARE(p.viewName, QString());
}

// Each further statement once cost a nested call on a copy of the rest.
void tst_Parser::manyStatementsWhenLenient()
{
    QString sql;
    // arg() replaces both %1 marks, so statement i reads column ci from table ti. The number is
    // large enough to make nested calls or repeated copies of the remaining text show up as a
    // stack overflow or a very long run.
    for (int i = 0; i < 30000; ++i)
        sql += QStringLiteral("SELECT c%1 FROM t%1\r\n").arg(i);
    Parsed p;
    QCOMPARE(int(ParseSQLStatement(sql, p.columns, p.tables, p.orders, p.conditions, p.groups, p.havings, QString(),
                                   p.viewName)),
             int(sqltSelect));
    QCOMPARE(p.tables.Count(), 30000);
    // The last name checks that the tables arrive in the order of the text; the count alone would
    // not notice a mix-up.
    QCOMPARE(p.tables.ObjectName(29999), Q(QStringLiteral("t29999")));
}

void tst_Parser::parseListDeleteAndIndexOf()
{
    TkxParseList list;
    // Duplicates are allowed. The list starts as A, a with x, b, a with x, and IndexOf returns the
    // first match, 1. Deleting that entry moves b to 1 and the second copy to 2.
    list.Add(QStringLiteral("A"), QString());
    list.Add(QStringLiteral("a"), QStringLiteral("x"));
    list.Add(QStringLiteral("b"), QString());
    list.Add(QStringLiteral("a"), QStringLiteral("x"));
    QCOMPARE(list.IndexOf(QStringLiteral("a"), QString()), -1);  // name and alias, with case
    QCOMPARE(list.IndexOf(QStringLiteral("a"), QStringLiteral("x")), 1);
    list.Delete(1);
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.ObjectName(1), QStringLiteral("b"));
    QCOMPARE(list.IndexOf(QStringLiteral("a"), QStringLiteral("x")), 2);
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.Delete(-1));
    // Three entries are left, so index 3 is the first one past the end.
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.Delete(3));
    // Deleting one by one keeps the storage, unlike Clear, which brings the capacity back to 0.
    const int capacity = list.Capacity();
    while (list.Count() > 0)
        list.Delete(0);
    QCOMPARE(list.Capacity(), capacity);  // the storage stays
    QCOMPARE(list.IndexOf(QStringLiteral("A"), QString()), -1);
}

void tst_Parser::parseListGrowth()
{
    TkxParseList list;
    QCOMPARE(list.Capacity(), 0);
    // The steps depend on the current capacity: plus 4 up to 8, then plus 16, and a quarter once
    // it is above 64. So 8 becomes 12, 12 becomes 28, 60 becomes 76, and 76 grows by 19 to 95,
    // which holds the 80 entries.
    const QList<int> expected = {4, 8, 12, 28, 44, 60, 76, 95};
    QList<int> seen;
    for (int i = 0; i < 80; ++i) {
        list.Add(QString::number(i), QString());
        // Notes a capacity only when it changes, which reduces 80 additions to the list of growth
        // steps.
        if (seen.isEmpty() || seen.back() != list.Capacity())
            seen << list.Capacity();
    }
    QCOMPARE(seen, expected);
    // The list holds 80 entries here. Lowering the capacity to 9 has to leave it full, because the
    // next insert is expected to grow it, by 16 to 25. The former first entry then moves to index
    // 1.
    list.SetCapacity(9);
    list.Insert(0, QStringLiteral("x"), QStringLiteral("y"));  // grows 9 to 25
    QCOMPARE(list.Capacity(), 25);
    QCOMPARE(list.ObjectName(0), QStringLiteral("x"));
    QCOMPARE(list.ObjectName(1), QStringLiteral("0"));
    list.Add(QStringLiteral("a"), QString());
    list.Clear();
    QCOMPARE(list.Capacity(), 0);
    QCOMPARE(list.Count(), 0);
}

void tst_Parser::parseListErrors()
{
    TkxParseList list;
    list.Add(QStringLiteral("A"), QString());
    list.Add(QStringLiteral("a"), QStringLiteral("x"));
    list.Add(QStringLiteral("a"), QStringLiteral("x"));
    // Alias and name are set separately, and a change to entry 0 must not reach entry 1.
    list.SetAlias(0, QStringLiteral("z"));
    list.SetObjectName(0, QStringLiteral("b"));
    QCOMPARE(list.Alias(0), QStringLiteral("z"));
    QCOMPARE(list.ObjectName(0), QStringLiteral("b"));
    QCOMPARE(list.ObjectName(1), QStringLiteral("a"));
    try {
        // With three entries the count is itself the first invalid index, and the message must
        // name the refused index, 3, in parentheses.
        list.GetAlias(list.Count());
        QFAIL("no list error");
    } catch (const EStringListError &e) {
        QCOMPARE(e.message(), QStringLiteral("リストのインデックスが範囲を超えています (3)"));
    }
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.GetObjectName(-1));
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.SetAlias(3, QString()));
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.SetObjectName(3, QString()));
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.SetObjectName(-1, QString()));
}

// The class is declared in a source file, so its generated moc code has to be included here, after
// the class.
QTEST_MAIN(tst_Parser)
#include "tst_parser.moc"

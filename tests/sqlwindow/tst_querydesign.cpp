// The query builder's design without a widget: statements read into boxes,
// joins and grid rows and written back, over a catalog held in the test;
// alias, placement, join geometry and name rules as tables of cases.
#include "support/kxtestsupport.h"

#include "core/kxoption.h"
#include "sqlwindow/querydesign.h"

#include <QtTest>

using namespace qdesign;

namespace {

// Relations by "schema|name"; a sub-query lists the columns registered for
// its text.
class TTestCatalog : public IQueryCatalog
{
public:
    // Keys are matched with their case, so "hr|emp" and "HR|emp" are two relations. The tests of
    // schema folding depend on that.
    QHash<QString, QList<TRelationColumn>> relations;
    // Keyed by the exact text of the query without parentheses around it; a single differing blank
    // makes the query unknown.
    QHash<QString, QStringList> queries;
    QStringList asked;

    // An unknown relation gives an empty list rather than an exception, because QHash::value
    // returns a default-constructed list for a missing key. Only ResultColumns below reports
    // failure by throwing.
    QList<TRelationColumn> RelationColumns(const QString &schema, const QString &name) override
    {
        asked << schema + QLatin1Char('|') + name;
        return relations.value(schema + QLatin1Char('|') + name);
    }
    QStringList ResultColumns(const QString &query) override
    {
        // Stands for a query the server cannot describe. subQueryBox() relies on this throw to
        // check that a box is still made, with "*" as its one item.
        if (!queries.contains(query))
            throw Exception(QStringLiteral("cannot describe"));
        return queries.value(query);
    }
};

// One catalog for all tests, filled on the first call and returned by reference. Tests pass its
// address to the design, so it has to outlive each of them, which the static local ensures. A
// relation added here is visible to every test.
TTestCatalog &catalog()
{
    static TTestCatalog c;
    if (c.relations.isEmpty()) {
        // Registers one relation under the key that RelationColumns builds. The column whose name
        // equals key is marked as the key column; a relation added with QString() as its key gets
        // none, since each column added here has a name.
        const auto add = [](const QString &schema, const QString &name, const QStringList &columns,
                            const QString &key) {
            QList<TRelationColumn> list;
            for (const QString &col : columns)
                list.append({col, col == key});
            c.relations.insert(schema + QLatin1Char('|') + name, list);
        };
        add(QStringLiteral("public"), QStringLiteral("emp"),
            {QStringLiteral("empno"), QStringLiteral("ename"), QStringLiteral("sal"), QStringLiteral("deptno")},
            QStringLiteral("empno"));
        add(QStringLiteral("public"), QStringLiteral("dept"),
            {QStringLiteral("deptno"), QStringLiteral("dname"), QStringLiteral("loc")}, QStringLiteral("deptno"));
        // The next two relations differ only in the case of the schema. A bare HR.EMP has to reach
        // the first and "HR".emp the second, so reading must fold bare names and leave quoted ones
        // alone.
        add(QStringLiteral("hr"), QStringLiteral("emp"), {QStringLiteral("id")}, QString());
        add(QStringLiteral("HR"), QStringLiteral("emp"), {QStringLiteral("id")}, QString());
        // Names with blanks and a column called like a keyword: these can only be written back in
        // quotes, which the "hostile names" round trip checks together with the relations added
        // below.
        add(QStringLiteral("Mixed Schema"), QStringLiteral("Order Items"),
            {QStringLiteral("Order Id"), QStringLiteral("Qty"), QStringLiteral("select")}, QStringLiteral("Order Id"));
        add(QStringLiteral("public"), QStringLiteral("売上"), {QStringLiteral("金額"), QStringLiteral("日付")}, QString());
        add(QStringLiteral("public"), QStringLiteral("select"), {QStringLiteral("from"), QStringLiteral("id")},
            QString());
        // The dot belongs to the name. A reader that split at every dot would look for relation b
        // in schema a and find no columns.
        add(QStringLiteral("public"), QStringLiteral("a.b"), {QStringLiteral("x")}, QString());
        // Quotes inside the names themselves, so writing has to double them: q"t becomes "q""t"
        // and say "hi" becomes "say ""hi""".
        add(QStringLiteral("public"), QStringLiteral("q\"t"), {QStringLiteral("say \"hi\"")}, QString());
        // Registered without the surrounding parentheses, while subQueryBox() adds the text with
        // them. The columns are found only if the design takes the parentheses off before it asks
        // the catalog.
        c.queries.insert(QStringLiteral("SELECT empno, ename FROM emp"),
                         {QStringLiteral("empno"), QStringLiteral("ename")});
    }
    return c;
}

// Gives each test a fresh design whose default schema matches the "public" relations of the
// catalog. A bare emp is then looked up as public|emp and is written back without its schema.
TQueryDesign newDesign()
{
    TQueryDesign d;
    d.DefaultSchema = QStringLiteral("public");
    return d;
}

// The model as text, for comparing two designs.
QString describe(const TQueryDesign &d)
{
    // Kinds, operators and join types are printed as the numbers of their enums, and the expected
    // texts in readBack_data() spell those numbers out: 1 is SELECT, 3 UPDATE and 4 DELETE.
    // Renumbering an enum changes these texts although the design behaves the same.
    QStringList out;
    out << QStringLiteral("kind %1 view %2").arg(int(d.Kind())).arg(d.ViewName);
    for (const TBox &b : d.Boxes) {
        QStringList items;
        // A key column is marked with "!", so a lost key flag shows up in a comparison just as a
        // lost column does.
        for (const TRelationColumn &c : b.Items)
            items << c.Name + (c.Key ? QStringLiteral("!") : QString());
        // The four texts go into one arg() call, which replaces all markers in a single pass. A
        // "%2" inside a name or a sub-query is therefore left as it is.
        out << QStringLiteral("box %1|%2|%3 [%4]").arg(b.Schema, b.Name, b.AliasText, items.join(QLatin1Char(',')));
    }
    // Joins name their boxes by index, not by alias. The text therefore also shows whether the
    // indexes still fit after a box in front has been removed.
    for (const TJoin &j : d.Joins)
        out << QStringLiteral("join %1.%2 %3 %4.%5 kind %6")
                   .arg(j.From)
                   .arg(j.FromColumn)
                   .arg(int(j.ConnectType))
                   .arg(j.To)
                   .arg(j.ToColumn)
                   .arg(int(j.JoinType));
    for (const TDesignRow &r : d.Rows) {
        QStringList cells(r.Cells.begin(), r.Cells.end());
        // Whether a row is shown is held in Shown, apart from the text cells, so the cell at
        // gcShow is overwritten here. A shown a.ename with a condition prints as "row
        // a.ename||x||||= 2", and the blank last row as "row ||||||".
        cells[gcShow] = r.Shown ? QStringLiteral("x") : QString();
        out << QStringLiteral("row ") + cells.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

// Builds a grid row from its cells, with the arguments in the column order that describe() prints.
// Passing {} leaves a cell empty.
TDesignRow row(const QString &expression, const QString &alias, bool shown, const QString &sort,
               const QString &order, const QString &group, const QString &condition)
{
    TDesignRow r;
    r[gcExpression] = expression;
    r[gcAlias] = alias;
    r.Shown = shown;
    r[gcSort] = sort;
    r[gcSortOrder] = order;
    r[gcGroup] = group;
    r[gcCondition] = condition;
    return r;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named X_data supplies the table of cases for
// X. Each test works on designs local to its function; what the tests share is the catalog and the
// global option set in initTestCase().
class tst_querydesign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void workedExample();
    void refusedStatement_data();
    void refusedStatement();
    void wellFormedReads_data();
    void wellFormedReads();
    void readBack_data();
    void readBack();
    void defaultSchemaOnlyWhenEqual();
    void subQueryBox();
    void removingBoxes();
    void renamingAlias_data();
    void renamingAlias();
    void newAlias_data();
    void newAlias();
    void placement_data();
    void placement();
    void lines_data();
    void lines();
    void hitTest_data();
    void hitTest();
    void approxLength_data();
    void approxLength();
    void unquoteName_data();
    void unquoteName();
    void joinLabels_data();
    void joinLabels();
    void cellsInUse();
    void cellEdits();
    void connectRefusals();
    void orConditionsKeepTheirMeaning_data();
    void orConditionsKeepTheirMeaning();
    void writtenBackWhole_data();
    void writtenBackWhole();
    void selectItemsKeepTheirMeaning_data();
    void selectItemsKeepTheirMeaning();
};

void tst_querydesign::initTestCase()
{
    // Qt Test calls this function before the first test, so every case runs with the same value of
    // this global option.
    AppOption.UseLowerName = false;
}

void tst_querydesign::roundTrip_data()
{
    // The name and type given here must match the QFETCH in the test function, which looks the
    // column up by name. The same holds for the other tables below.
    QTest::addColumn<QString>("sql");
    // Texts as the builder writes them (the formatter's layout without blanks at
    // line ends), lines joined by "|".
    const auto rows = {
        std::pair{"select with aliases",
                  "SELECT a.ename|      ,b.dname dept_name|  FROM emp a|      ,dept b| WHERE a.deptno = b.deptno"},
        std::pair{"COUNT(*)", "SELECT COUNT(*)|  FROM emp a"},
        std::pair{"SUM with GROUP BY and HAVING",
                  "SELECT a.deptno|      ,SUM(a.sal) total|  FROM emp a| GROUP BY a.deptno|HAVING a.deptno > 10"},
        std::pair{"BETWEEN", "SELECT a.ename|  FROM emp a| WHERE a.sal BETWEEN 100 AND 200|   AND a.deptno = 10"},
        std::pair{"ORDER BY DESC", "SELECT a.ename|      ,a.sal|  FROM emp a| ORDER BY a.sal DESC|         ,a.ename"},
        std::pair{"INSERT with values", "INSERT INTO emp|       (empno|       ,ename)|VALUES (1|       ,'x')"},
        std::pair{"UPDATE", "UPDATE emp|   SET sal = sal * 2| WHERE empno = 1"},
        std::pair{"DELETE", "DELETE|  FROM emp| WHERE deptno = 10"},
        std::pair{"CREATE VIEW", "CREATE VIEW v_emp AS|SELECT a.ename|  FROM emp a"},
        std::pair{"left outer (+)", "SELECT a.ename|  FROM emp a|      ,dept b| WHERE a.deptno = b.deptno(+)"},
        std::pair{"right outer (+)", "SELECT a.ename|  FROM emp a|      ,dept b| WHERE a.deptno(+) >= b.deptno"},
        std::pair{"hostile names",
                  "SELECT a.\"Order Id\"|      ,b.\"金額\"|      ,c.\"from\"|      ,d.x|      ,e.\"say \"\"hi\"\"\""
                  "|  FROM \"Mixed Schema\".\"Order Items\" a|      ,売上 b|      ,\"select\" c|      ,\"a.b\" d"
                  "|      ,\"q\"\"t\" e| WHERE a. \"select\" = c.id|   AND a. \"Qty\" > 1"},
    };
    // "|" stands for a line break, so a statement in this table cannot contain that character
    // itself. "DELETE|  FROM emp" becomes two lines joined by CR LF, which is what DesignToSQL
    // writes. The literals hold Japanese names and are decoded as UTF-8.
    for (const auto &[name, text] : rows)
        QTest::newRow(name) << QString::fromUtf8(text).split(QLatin1Char('|')).join(QStringLiteral("\r\n"));
}

// Checks both directions: the text must come back character for character, line breaks and indents
// included, and reading the written text must give the same model. The second check catches a
// value that is dropped on reading but happens not to show in the text.
void tst_querydesign::roundTrip()
{
    QFETCH(QString, sql);
    TQueryDesign d = newDesign();
    d.SQLToDesign(sql, &catalog());
    const QString text = d.DesignToSQL();
    QCOMPARE(text, sql);
    // Taken after DesignToSQL, and the second design is also written before it is described.
    // Whatever writing changes in a model then applies to both sides, and the comparison is only
    // about what was read.
    const QString model = describe(d);
    TQueryDesign again = newDesign();
    again.SQLToDesign(text, &catalog());
    again.DesignToSQL();
    QCOMPARE(describe(again), model);
}

void tst_querydesign::workedExample()
{
    // Builds the design through its own calls instead of reading a statement. The two boxes get
    // the aliases a and b in the order they are added, and the rows below depend on that order.
    TQueryDesign d = newDesign();
    d.AddTable(QString(), QStringLiteral("emp"), &catalog());
    d.AddTable(QString(), QStringLiteral("dept"), &catalog());
    // Connect returns the index of the new join in Joins, or -1 when it refuses. The index is used
    // unchecked on the next line, so the pair given here has to be one it accepts.
    const int j = d.Connect(0, QStringLiteral("deptno"), 1, QStringLiteral("deptno"));
    // With box 0 on the left, a left outer join puts the mark on the column of box 1: a.deptno =
    // b.deptno(+).
    d.Joins[size_t(j)].JoinType = jtLeftOuter;
    // The sort positions run against the row order on purpose: a.ename is second and b.dname
    // first, giving ORDER BY b.dname DESC,a.ename. The b.loc row is not shown and adds only its
    // condition. "> 100" on the SUM row is written against the plain column, as a.sal > 100 in
    // WHERE. The blank last row adds nothing.
    d.Rows = {row(QStringLiteral("a.ename"), {}, true, AscendingText(), QStringLiteral("2"), QStringLiteral("GROUP BY"), {}),
              row(QStringLiteral("a.sal"), QStringLiteral("total"), true, {}, {}, QStringLiteral("SUM"), QStringLiteral("> 100")),
              row(QStringLiteral("b.loc"), {}, false, {}, {}, {}, QStringLiteral("= 'X'")),
              row(QStringLiteral("b.dname"), {}, true, DescendingText(), QStringLiteral("1"), QStringLiteral("GROUP BY"), {}),
              TDesignRow()};
    // DesignLines gives the statement before the formatter lays it out: commas and AND stand at
    // the line ends and items are indented by two blanks. The blank after each AND is part of the
    // expected text.
    const QStringList expected{
        QStringLiteral("SELECT"),
        QStringLiteral("  a.ename,"),
        QStringLiteral("  SUM(a.sal) total,"),
        QStringLiteral("  b.dname"),
        QStringLiteral("FROM"),
        QStringLiteral("  emp a,"),
        QStringLiteral("  dept b"),
        QStringLiteral("WHERE"),
        QStringLiteral("  a.deptno = b.deptno(+) AND "),
        QStringLiteral("  a.sal > 100 AND "),
        QStringLiteral("  b.loc = 'X'"),
        QStringLiteral("GROUP BY a.ename,b.dname"),
        QStringLiteral("ORDER BY b.dname DESC,a.ename"),
    };
    QCOMPARE(d.DesignLines(), expected);
    // Writing sorts the ORDER BY items by these cells but must leave the cells themselves as the
    // user entered them, neither renumbered nor moved between rows.
    QCOMPARE(d.Rows[0][gcSortOrder], QStringLiteral("2"));
    QCOMPARE(d.Rows[3][gcSortOrder], QStringLiteral("1"));
}

void tst_querydesign::refusedStatement_data()
{
    // The statement is the only column, as all cases share one outcome: ESQLParseError with the
    // common refusal text, checked in refusedStatement().
    QTest::addColumn<QString>("sql");
    QTest::newRow("UNION") << QStringLiteral("SELECT a FROM t UNION SELECT b FROM u");
    QTest::newRow("JOIN ... ON") << QStringLiteral("SELECT a FROM t JOIN u ON t.k = u.k");
    QTest::newRow("no statement of the builder") << QStringLiteral("VACUUM emp");
    QTest::newRow("unclosed quote") << QStringLiteral("SELECT 'a FROM emp");
    // Malformed or half-typed texts: none of them may become a design.
    const auto malformed = {
        std::pair{"a half-typed view", "CREATE VIEW v A SELE t.a >= "},
        std::pair{"view without AS", "CREATE VIEW v SELECT ename FROM emp"},
        std::pair{"view without a name", "CREATE VIEW AS SELECT ename FROM emp"},
        // The view's name is written as one name: a schema in front would be lost.
        std::pair{"view in another schema", "CREATE VIEW hr.v AS SELECT ename FROM emp"},
        std::pair{"quoted view in another schema", "CREATE VIEW \"Hr\".\"V\" AS SELECT ename FROM emp"},
        std::pair{"CREATE and VIEW on two lines", "CREATE\r\nVIEW v AS SELECT ename FROM emp"},
        std::pair{"text before the statement", "EXPLAIN SELECT ename FROM emp"},
        std::pair{"condition without its right side", "SELECT ename FROM emp WHERE sal >="},
        std::pair{"WHERE without a condition", "SELECT ename FROM emp WHERE"},
        std::pair{"condition ending in AND", "SELECT ename FROM emp WHERE sal = 1 AND"},
        std::pair{"AND AND", "SELECT ename FROM emp WHERE sal = 1 AND AND sal = 2"},
        std::pair{"two operators", "SELECT ename FROM emp WHERE sal = = 1"},
        std::pair{"FROM without a table", "SELECT ename FROM"},
        std::pair{"table list ending in a comma", "SELECT ename FROM emp,"},
        std::pair{"an empty select item", "SELECT ename, FROM emp"},
        std::pair{"AS without an alias", "SELECT ename AS FROM emp"},
        std::pair{"a dangling dot", "SELECT emp. FROM emp"},
        std::pair{"a table with two aliases", "SELECT ename FROM emp a b"},
        std::pair{"a table function", "SELECT x FROM generate_series(1, 3) x"},
        std::pair{"ORDER without BY", "SELECT ename FROM emp ORDER ename"},
        std::pair{"GROUP BY without items", "SELECT ename FROM emp GROUP BY"},
        std::pair{"clauses out of order", "SELECT ename FROM emp ORDER BY ename WHERE sal = 1"},
        std::pair{"a clause twice", "SELECT ename FROM emp WHERE sal = 1 WHERE sal = 2"},
        std::pair{"LIMIT", "SELECT ename FROM emp LIMIT 1"},
        std::pair{"NULLS LAST", "SELECT ename FROM emp ORDER BY sal DESC NULLS LAST"},
        std::pair{"a FROM inside a condition", "SELECT ename FROM emp WHERE sal IS DISTINCT FROM empno"},
        std::pair{"unopened parenthesis", "SELECT ename) FROM emp"},
        std::pair{"unclosed parenthesis", "SELECT (ename FROM emp"},
        std::pair{"UPDATE without SET", "UPDATE emp WHERE sal = 1"},
        std::pair{"assignment without a value", "UPDATE emp SET sal = WHERE empno = 1"},
        std::pair{"assignment without =", "UPDATE emp SET sal WHERE empno = 1"},
        // The server and the formatter read ":=" as one token: it would be
        // written apart from the "=" after it, and that text refused.
        std::pair{"a := inside brackets", "UPDATE T SET a=[:==a"},
        std::pair{"DELETE without FROM", "DELETE emp WHERE sal = 1"},
        std::pair{"INSERT without INTO", "INSERT emp VALUES (1)"},
        std::pair{"INSERT with an empty value", "INSERT INTO emp (empno, ename) VALUES (1, )"},
        std::pair{"INSERT from a query", "INSERT INTO emp SELECT * FROM emp"},
        // Written after a blank, ":a" would be a parameter.
        std::pair{"a colon after SELECT", "SELECT:a.ename FROM emp a"},
        // The parser sees a keyword only after a blank, and skips the
        // character after one.
        std::pair{"FROM right after a parenthesis", "SELECT COUNT(*)FROM emp a, dept b"},
        std::pair{"a quoted name right after SELECT", "CREATE VIEW v AS SELECT\"ename x\" FROM emp"},
        std::pair{"a parenthesis right after BY", "SELECT a.ename FROM emp a ORDER BY(a.ename)"},
        // Without a blank before it, the parser takes no alias.
        std::pair{"an alias right after a quoted name", "SELECT a.ename, \"sal\"x FROM emp"},
        // Only a name is qualified: the AND of BETWEEN is no table's.
        std::pair{"an operator right after AND", "SELECT a.ename FROM emp a WHERE a.ename AND= 'x'"},
        std::pair{"a dot after the AND of BETWEEN", "SELECT a.ename FROM emp a WHERE a.sal BETWEEN AND .x"},
        // A box or view keeps a schema and a name read back without quotes.
        std::pair{"an empty quoted name", "SELECT ename FROM \"\""},
        std::pair{"a table named with its database", "SELECT ename FROM db.public.emp"},
        std::pair{"a Unicode-escaped table name", "SELECT ename FROM U&\"emp\" a"},
        std::pair{"a Unicode-escaped view name", "CREATE VIEW U&\"v\" AS SELECT ename FROM emp"},
    };
    for (const auto &[name, text] : malformed)
        QTest::newRow(name) << QString::fromUtf8(text);
}

void tst_querydesign::refusedStatement()
{
    QFETCH(QString, sql);
    TQueryDesign d = newDesign();
    // The design starts as an UPDATE with one box, so the checks at the end can tell a design that
    // was cleared by the refusal from one that was empty all along.
    d.SetKind(sqltUpdate);
    d.AddTable(QString(), QStringLiteral("emp"), &catalog());
    try {
        d.SQLToDesign(sql, &catalog());
        // Reached only when the read returns without throwing. QFAIL records the failure and ends
        // the function.
        QFAIL("not refused");
    } catch (const ESQLParseError &e) {
        // One refusal text serves every cause. An exception of another type is not caught here and
        // makes the test fail as well.
        QCOMPARE(e.message(), RefusalText());
    }
    // A refused statement leaves no half-read design: the old box is gone and the grid is back to
    // its single blank row. The kind, however, stays at UPDATE and does not fall back to SELECT.
    QVERIFY(d.Boxes.empty());
    QCOMPARE(d.Rows.size(), 1);
    QCOMPARE(int(d.Kind()), int(sqltUpdate));
}

void tst_querydesign::wellFormedReads_data()
{
    QTest::addColumn<QString>("sql");
    // Held as int, like the enums in the other tables, so that a mismatch is printed as a plain
    // number.
    QTest::addColumn<int>("kind");
    const auto rows = {
        std::tuple{"CASE with an alias", "SELECT CASE WHEN a.sal > 1 THEN 'x' ELSE 'y' END flag FROM emp a", sqltSelect},
        std::tuple{"IS NOT NULL and IN", "SELECT a.ename FROM emp a WHERE a.sal IS NOT NULL AND a.deptno IN (10, 20)",
                   sqltSelect},
        std::tuple{"cast and unary minus", "SELECT a.sal::numeric * -1 FROM emp a WHERE a.sal >= -5", sqltSelect},
        std::tuple{"qualified star and AS", "SELECT a.* FROM emp AS a", sqltSelect},
        std::tuple{"sub-query box", "SELECT q.empno FROM (SELECT empno, ename FROM emp) q", sqltSelect},
        std::tuple{"clause words inside literals and quoted names",
                   "SELECT 'FROM x WHERE' AS \"order\" FROM emp WHERE ename LIKE '%JOIN%'", sqltSelect},
        std::tuple{"boxes without a column shown", "SELECT\r\nFROM\r\n  emp a", sqltSelect},
        std::tuple{"columns without a box", "SELECT 1", sqltSelect},
        std::tuple{"INSERT without a column list", "INSERT INTO emp VALUES (1, 'x', 2, 3)", sqltInsert},
        std::tuple{"UPDATE before a value is set", "UPDATE emp SET", sqltUpdate},
        std::tuple{"UPDATE of two columns", "UPDATE emp SET sal = sal + 1, ename = 'x' WHERE empno = 1", sqltUpdate},
        std::tuple{"view over a condition", "CREATE VIEW v AS SELECT ename FROM emp WHERE sal BETWEEN 1 AND 2",
                   sqltCreateView},
    };
    for (const auto &[name, text, kind] : rows)
        QTest::newRow(name) << QString::fromUtf8(text) << int(kind);
}

void tst_querydesign::wellFormedReads()
{
    QFETCH(QString, sql);
    QFETCH(int, kind);
    TQueryDesign d = newDesign();
    // A refusal would throw out of the test and fail it, so reaching the next line already shows
    // that the statement is accepted. The kind must be that of the outer statement: a view counts
    // as sqltCreateView, not as the SELECT inside it.
    d.SQLToDesign(sql, &catalog());
    QCOMPARE(int(d.Kind()), kind);
}

void tst_querydesign::readBack_data()
{
    QTest::addColumn<QString>("sql");
    // The expected model in the form describe() prints. The last line is the blank row kept at the
    // end of the grid.
    QTest::addColumn<QString>("model");
    // The AND inside BETWEEN 1 AND 5 must not separate two conditions; the one after the 5 does.
    // a.ename already has a row, so its condition goes into the last cell there. a.sal has none
    // and gets a new row whose show cell is empty.
    QTest::newRow("BETWEEN lands on the output row, another condition on a new row")
        << QStringLiteral("SELECT a.ename FROM emp a WHERE a.ename BETWEEN 1 AND 5 AND a.sal = 2")
        << QStringLiteral("kind 1 view \nbox public|emp|a [*,empno!,ename,sal,deptno]\n"
                          "row a.ename||x||||BETWEEN 1 AND 5\nrow a.sal||||||= 2\nrow ||||||");
    // The line break after total must not make the alias swallow the next item. GROUP BY a.deptno
    // finds the row by its expression, although that row has the alias d, and fills its grouping
    // cell.
    QTest::newRow("an alias before the next item's line, as the builder writes it")
        << QStringLiteral("SELECT SUM(a.sal) total\r\n      ,a.deptno d\r\n      ,a.ename\r\n  FROM emp a\r\n GROUP BY a.deptno")
        << QStringLiteral("kind 1 view \nbox public|emp|a [*,empno!,ename,sal,deptno]\n"
                          "row a.sal|total|x|||SUM|\nrow a.deptno|d|x|||GROUP BY|\nrow a.ename||x||||\nrow ||||||");
    // ORDER BY names the alias here, so the sort lands on the row with that alias, a.ename, as 降順
    // with position 1. Aliases keep their quotes in the model, and so does the alias "A b" of the
    // box.
    QTest::newRow("quoted aliases, with AS and without")
        << QStringLiteral("SELECT a.ename AS \"名前\" ,a.sal \"S\",a.deptno FROM emp \"A b\" ORDER BY \"名前\" DESC")
        << QStringLiteral("kind 1 view \nbox public|emp|\"A b\" [*,empno!,ename,sal,deptno]\n"
                          "row a.ename|\"名前\"|x|降順|1||\nrow a.sal|\"S\"|x||||\nrow a.deptno||x||||\nrow ||||||");
    // The call is taken apart into the argument "*" in the expression cell and COUNT in the
    // grouping cell. The box was written without an alias, and that cell stays empty.
    QTest::newRow("COUNT(*) is the function in the grouping column")
        << QStringLiteral("SELECT COUNT(*) FROM emp")
        << QStringLiteral("kind 1 view \nbox public|emp| [*,empno!,ename,sal,deptno]\nrow *||x|||COUNT|\nrow ||||||");
    // (a.sal)+(a.empno) begins and ends with a parenthesis, but the first one closes before the
    // plus. Cutting off the outer characters would leave a.sal)+(a.empno, so the pair has to be
    // matched first.
    QTest::newRow("a parenthesised expression loses only enclosing parentheses")
        << QStringLiteral("SELECT (a.sal), (a.sal)+(a.empno) FROM emp a")
        << QStringLiteral("kind 1 view \nbox public|emp|a [*,empno!,ename,sal,deptno]\n"
                          "row a.sal||x||||\nrow (a.sal)+(a.empno)||x||||\nrow ||||||");
    // The comparison between columns of two boxes becomes a join from box 0 to box 1 and leaves no
    // condition in the grid. Operator 0 is "=" and kind 2 the right outer join.
    QTest::newRow("(+) after the left column is a right outer join")
        << QStringLiteral("SELECT * FROM emp a, dept b WHERE a.deptno(+) = b.deptno")
        << QStringLiteral("kind 1 view \nbox public|emp|a [*,empno!,ename,sal,deptno]\n"
                          "box public|dept|b [*,deptno!,dname,loc]\njoin 0.deptno 0 1.deptno kind 2\n"
                          "row *||x||||\nrow ||||||");
    // Only the first DELETE is read. The box of a DELETE also lists the columns without the "*"
    // that the boxes of a SELECT start with.
    QTest::newRow("text after the first semicolon is ignored")
        << QStringLiteral("DELETE FROM emp;\r\nDELETE FROM dept")
        << QStringLiteral("kind 4 view \nbox public|emp| [empno!,ename,sal,deptno]\nrow ||||||");
    // Empty text is no error, in contrast to a half-typed statement: it gives a SELECT without
    // boxes and with one blank row.
    QTest::newRow("an empty editor gives an empty design") << QString() << QStringLiteral("kind 1 view \nrow ||||||");
    // HR.EMP is looked up as hr|emp, while "HR".emp keeps its capitals. The "id" after the "*"
    // shows that each lookup found its relation, since an unknown one has no columns.
    QTest::newRow("bare names are read in lower case, quoted ones as written")
        << QStringLiteral("SELECT * FROM HR.EMP, \"HR\".emp")
        << QStringLiteral("kind 1 view \nbox hr|emp| [*,id]\nbox HR|emp| [*,id]\nrow *||x||||\nrow ||||||");
    // In a table name the blank after the dot disappears, because schema and name are kept apart.
    // In an expression it stays as typed: "a. ename".
    QTest::newRow("a blank after a name's dot splits nothing")
        << QStringLiteral("SELECT a. ename FROM public. emp a, public. dept")
        << QStringLiteral("kind 1 view \nbox public|emp|a [*,empno!,ename,sal,deptno]\n"
                          "box public|dept| [*,deptno!,dname,loc]\nrow a. ename||x||||\nrow ||||||");
    // The quoted text is a single name, so the box lies in the default schema and is called a.b.
    QTest::newRow("a dot inside quotes splits nothing")
        << QStringLiteral("SELECT * FROM \"a.b\"")
        << QStringLiteral("kind 1 view \nbox public|a.b| [*,x]\nrow *||x||||\nrow ||||||");
}

void tst_querydesign::readBack()
{
    QFETCH(QString, sql);
    QFETCH(QString, model);
    TQueryDesign d = newDesign();
    d.SQLToDesign(sql, &catalog());
    QCOMPARE(describe(d), model);
}

void tst_querydesign::defaultSchemaOnlyWhenEqual()
{
    TQueryDesign d = newDesign();
    // The default is compared with the case kept. hr equals it and is left out of the table entry,
    // while HR is a different schema and must be written, in quotes because of its capitals. The
    // title of a box shows the schema even when it is the default.
    d.DefaultSchema = QStringLiteral("hr");
    d.AddTable(QStringLiteral("hr"), QStringLiteral("emp"), &catalog());
    d.AddTable(QStringLiteral("HR"), QStringLiteral("emp"), &catalog());
    QCOMPARE(d.Boxes[0].Title(), QStringLiteral("hr.emp"));
    QCOMPARE(d.TableEntry(0), QStringLiteral("emp a"));
    QCOMPARE(d.TableEntry(1), QStringLiteral("\"HR\".emp b"));
}

void tst_querydesign::subQueryBox()
{
    TQueryDesign d = newDesign();
    // A text in parentheses makes a sub-query box. The whole text serves as the name, the schema
    // stays empty, and the columns come from ResultColumns instead of RelationColumns.
    const QString text = QStringLiteral("(SELECT empno, ename FROM emp)");
    d.AddTable(QString(), text, &catalog());
    QCOMPARE(d.Boxes[0].Title(), text);
    QCOMPARE(describe(d).section(QLatin1Char('\n'), 1, 1), QStringLiteral("box |%1|a [*,empno,ename]").arg(text));
    QCOMPARE(d.TableEntry(0), text + QStringLiteral(" a"));
    // A text that cannot be described lists "*" alone.
    d.AddTable(QString(), QStringLiteral("(SELECT nonsense)"), &catalog());
    // The exception from the test catalog must not leave AddTable. The box is added all the same.
    QCOMPARE(d.Boxes[1].Items.size(), 1);
}

void tst_querydesign::removingBoxes()
{
    TQueryDesign d = newDesign();
    d.SQLToDesign(QStringLiteral("SELECT a.ename, b.dname, a.sal FROM emp a, dept b WHERE a.deptno = b.deptno"),
                  &catalog());
    // Removing box a takes along its two rows and the join that ends at it. The row of b stays,
    // although it stood between the removed ones.
    d.RemoveBox(0);
    QCOMPARE(describe(d), QStringLiteral("kind 1 view \nbox public|dept|b [*,deptno!,dname,loc]\n"
                                         "row b.dname||x||||\nrow ||||||"));
    TQueryDesign u = newDesign();
    u.SQLToDesign(QStringLiteral("UPDATE emp SET sal = 1 WHERE empno = 2"), &catalog());
    // The columns of an UPDATE carry no alias, so here the rows sal and empno must go with the
    // only box. The kind stays 3, and the grid is left with its blank row.
    u.RemoveBox(0);
    QCOMPARE(describe(u), QStringLiteral("kind 3 view "
                                         "\nrow ||||||"));
}

void tst_querydesign::renamingAlias_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("renamedExpression");
    QTest::addColumn<QString>("renamedCondition");
    // A.y names the same alias as a.y, so both cells change: "= A.y" becomes "= b.y".
    QTest::newRow("case ignored") << QStringLiteral("a.x") << QStringLiteral("= A.y")
                                  << QStringLiteral("b.x") << QStringLiteral("= b.y");
    // In ta.z the letter before the dot is only the end of a longer name. Replacing "a." as plain
    // text would turn it into tb.z.
    QTest::newRow("a longer name keeps its letters") << QStringLiteral("ta.z + a.z") << QString()
                                                     << QStringLiteral("ta.z + b.z") << QString();
    // "a.x" in double quotes is one name and 'a.' a string. Only the third occurrence refers to
    // the box.
    QTest::newRow("quoted text and literals stay") << QStringLiteral("\"a.x\" || 'a.' || a.x") << QString()
                                                   << QStringLiteral("\"a.x\" || 'a.' || b.x") << QString();
    // An a that follows a dot is part of a longer qualified name and not the alias of a box.
    QTest::newRow("a qualified part is no alias") << QStringLiteral("s.a.x") << QString()
                                                  << QStringLiteral("s.a.x") << QString();
}

void tst_querydesign::renamingAlias()
{
    QFETCH(QString, expression);
    QFETCH(QString, condition);
    TQueryDesign d = newDesign();
    d.AddTable(QString(), QStringLiteral("emp"), &catalog());
    d.Rows = {row(expression, {}, true, {}, {}, {}, condition), TDesignRow()};
    // The box gets its new alias first, and RenameAlias is then told the old one so that it can
    // rewrite the cells. The first AddTable gave the box the alias a, which is why the cases
    // rename a to b. The call returns true even in the case where no cell changes.
    d.Boxes[0].AliasText = QStringLiteral("b");
    QVERIFY(d.RenameAlias(0, QStringLiteral("a")));
    QTEST(d.Rows[0][gcExpression], "renamedExpression");
    QTEST(d.Rows[0][gcCondition], "renamedCondition");
}

void tst_querydesign::newAlias_data()
{
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QString>("alias");
    QTest::newRow("first") << QStringList() << QStringLiteral("a");
    // The first free alias is taken, not the one after the highest: a and c are in use, so b is
    // next.
    QTest::newRow("gap") << QStringList{QStringLiteral("a"), QStringLiteral("c")} << QStringLiteral("b");
    // Unlike renaming, the search for a free alias tells capitals apart: A does not block a.
    QTest::newRow("case counts") << QStringList{QStringLiteral("A")} << QStringLiteral("a");
    QStringList letters;
    for (char c = 'a'; c <= 'z'; ++c)
        letters << QString(QLatin1Char(c));
    // With all 26 letters in use the search goes on with two letters, starting at aa.
    QTest::newRow("after z") << letters << QStringLiteral("aa");
    QStringList two = letters;
    for (char c = 'a'; c <= 'z'; ++c)
        two << QStringLiteral("a") + QLatin1Char(c);
    // After az comes aaa and not ba: only the last letter runs from a to z, and each further round
    // puts one more a in front.
    QTest::newRow("after az") << two << QStringLiteral("aaa");
}

void tst_querydesign::newAlias()
{
    QFETCH(QStringList, used);
    TQueryDesign d = newDesign();
    // Each box gets its alias explicitly, so the used ones are exactly those of the case. No
    // catalog is needed, because the columns do not matter here.
    for (const QString &alias : used)
        d.AddTable(QString(), QStringLiteral("emp"), alias, nullptr);
    QTEST(d.NewAlias(), "alias");
}

void tst_querydesign::placement_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QRect>("last");
    QTest::newRow("first box") << 1536 << 1 << QRect(16, 16, 120, 120);
    // The next box is offset by 150: 16 + 150 = 166. With a width of 120 that leaves a gap of 30.
    QTest::newRow("second box 150 to the right") << 1536 << 2 << QRect(166, 16, 120, 120);
    // The second box ends at 166 + 120 = 286 and still fits into 300. The third would start at
    // 316, so it goes back to x 16 on a new line at y 192.
    QTest::newRow("third box on a new line on a narrow canvas") << 300 << 3 << QRect(16, 192, 120, 120);
}

void tst_querydesign::placement()
{
    QFETCH(int, width);
    QFETCH(int, boxes);
    TQueryDesign d = newDesign();
    // Set before the first box is added, since AddTable fixes the place of a box when it adds it.
    d.CanvasWidth = width;
    for (int i = 0; i < boxes; ++i)
        d.AddTable(QString(), QStringLiteral("emp"), nullptr);
    QTEST(d.Boxes.back().Bounds, "last");
}

void tst_querydesign::lines_data()
{
    QTest::addColumn<QRect>("from");
    QTest::addColumn<QRect>("to");
    QTest::addColumn<QString>("points");
    // The line leaves the right edge at 10 + 100 = 110, runs 16 pixels straight to 126, slants to
    // 200 - 16 = 184 and ends at the left edge, 200. The edge is x plus width, one more than
    // QRect::right() returns. The heights 30 and 70 are passed in by the test.
    QTest::newRow("to-box right") << QRect(10, 10, 100, 80) << QRect(200, 50, 100, 80)
                                  << QStringLiteral("110,30 126,30 184,70 200,70");
    // The mirrored case: the line leaves the left edge at 200 and arrives at the right edge of the
    // other box, 10 + 100 = 110, with the same stubs of 16.
    QTest::newRow("to-box left") << QRect(200, 10, 100, 80) << QRect(10, 50, 100, 80)
                                 << QStringLiteral("200,30 184,30 126,70 110,70");
    // Both boxes start at x 10. An equal position counts as "to the right", so the line leaves at
    // 110 and arrives at the left edge, with its stub reaching to 10 - 16 = -6.
    QTest::newRow("to-box exactly above") << QRect(10, 200, 100, 80) << QRect(10, 10, 100, 80)
                                          << QStringLiteral("110,30 126,30 -6,70 10,70");
}

void tst_querydesign::lines()
{
    QFETCH(QRect, from);
    QFETCH(QRect, to);
    // The last argument holds the earlier lines, which matter only when a height is missing. Both
    // are given here, so an empty value will do.
    const TJoinLines l = CalcLines(from, to, 30, 70, {});
    QStringList out;
    for (const QPoint &p : l)
        out << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    QTEST(out.join(QLatin1Char(' ')), "points");
    // An end whose row is not found keeps its Y.
    const TJoinLines kept = CalcLines(from, to, std::nullopt, 90, l);
    // The missing first height is taken from the earlier lines, where it was 30, while the second
    // end moves from 70 to the new 90.
    QCOMPARE(kept[0].y(), 30);
    QCOMPARE(kept[3].y(), 90);
    // A row scrolled out of its list ends at the list's edge.
    QCOMPARE(RowLineY(100, QRect(0, -40, 50, 16), 60), 104);
    // The middle of the row, 70 + 8 = 78, lies below the list height of 60 and is held at 60: 100
    // + 4 + 60 = 164. In the case above, the middle is negative and is held at 0, giving 104.
    QCOMPARE(RowLineY(100, QRect(0, 70, 50, 16), 60), 164);
    // A visible row is met at its middle: 20 + 16 / 2 = 28, so 100 + 4 + 28 = 132.
    QCOMPARE(RowLineY(100, QRect(0, 20, 50, 16), 60), 132);
}

void tst_querydesign::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("hit");
    QTest::newRow("on the stub") << QPoint(118, 30) << true;
    QTest::newRow("one pixel below the stub") << QPoint(118, 31) << false;
    // Halfway between 126,30 and 184,70 lies 155,50, so this point is exactly on the slanted part.
    QTest::newRow("on the slanted segment") << QPoint(155, 50) << true;
    QTest::newRow("beside it") << QPoint(155, 60) << false;
    // The last stub ends at x 200, yet x 400 at the same height counts as a hit: the distance is
    // taken to the line through the segment and does not stop at its ends.
    QTest::newRow("beyond a segment's end, on its line") << QPoint(400, 70) << true;
}

void tst_querydesign::hitTest()
{
    const TJoinLines l = CalcLines(QRect(10, 10, 100, 80), QRect(200, 50, 100, 80), 30, 70, {});
    QFETCH(QPoint, point);
    QTEST(HitTest(l, point), "hit");
    // Lines that have not been calculated yet are all at 0,0. They must not be hit, even by a
    // click on exactly that point.
    QVERIFY(!HitTest(TJoinLines{}, QPoint(0, 0)));
}

void tst_querydesign::approxLength_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("length");
    // The signs of the two differences must not matter, because a line may run in any direction.
    // The cases with 3 and 4 have the exact length 5.
    QTest::newRow("-10, 0") << -10 << 0 << 10;
    QTest::newRow("-3, -4") << -3 << -4 << 5;
    QTest::newRow("3, -4") << 3 << -4 << 5;
    QTest::newRow("0, 0") << 0 << 0 << 0;
}

void tst_querydesign::approxLength()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QTEST(ApproxLength(a, b), "length");
}

void tst_querydesign::unquoteName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plain");
    // A doubled quote inside the quotes stands for one: "a""b" is read as a"b, and the first of
    // the pair does not end the name.
    QTest::newRow("doubled quote") << QStringLiteral("\"a\"\"b\"") << QStringLiteral("a\"b");
    // Only quotes are removed. Folding a bare name to lower case is not done here, so Emp keeps
    // its capital.
    QTest::newRow("unquoted stays") << QStringLiteral("Emp") << QStringLiteral("Emp");
    QTest::newRow("text after the closing quote dropped") << QStringLiteral("\"a\".b") << QStringLiteral("a");
    // A missing closing quote is tolerated, and the rest of the text is taken as the name.
    QTest::newRow("no closing quote") << QStringLiteral("\"ab") << QStringLiteral("ab");
    QTest::newRow("Japanese") << QStringLiteral("\"売上\"") << QStringLiteral("売上");
}

void tst_querydesign::unquoteName()
{
    QFETCH(QString, name);
    QTEST(UnquoteName(name), "plain");
}

void tst_querydesign::joinLabels_data()
{
    QTest::addColumn<int>("connectType");
    QTest::addColumn<int>("joinType");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("left");
    QTest::newRow("= inner") << int(ctEQ) << int(jtInner) << QStringLiteral(" = ") << QStringLiteral(" = ");
    // The second label is the same join read from its other end: the operator is mirrored, so >
    // becomes <, and the mark changes sides with its column. The side without a mark has a blank
    // instead, and the comparison includes it. "=" and "!=" are their own mirror images.
    QTest::newRow("> left outer") << int(ctGT) << int(jtLeftOuter) << QStringLiteral(" >(+)") << QStringLiteral("(+)< ");
    QTest::newRow(">= right outer") << int(ctGE) << int(jtRightOuter) << QStringLiteral("(+)>= ")
                                    << QStringLiteral(" <=(+)");
    QTest::newRow("!= inner") << int(ctNE) << int(jtInner) << QStringLiteral(" != ") << QStringLiteral(" != ");
}

void tst_querydesign::joinLabels()
{
    QFETCH(int, connectType);
    QFETCH(int, joinType);
    QTEST(JoinLabel(TConnectType(connectType), TJoinType(joinType), false), "right");
    QTEST(JoinLabel(TConnectType(connectType), TJoinType(joinType), true), "left");
}

void tst_querydesign::cellsInUse()
{
    // Columns 0 to 6 as "1" for a cell in use, per kind.
    const std::pair<TkxSQLType, const char *> kinds[] = {{sqltSelect, "1111111"}, {sqltInsert, "1100000"},
                                                          {sqltUpdate, "1100001"}, {sqltDelete, "1000001"},
                                                          {sqltCreateView, "1111111"}};
    // Going by the column order of the grid, an INSERT uses the first two cells, an UPDATE also
    // the condition in the last, and a DELETE the expression and the condition. A view uses the
    // same cells as a SELECT.
    for (const auto &[kind, expected] : kinds) {
        TQueryDesign d = newDesign();
        d.SetKind(kind);
        QString used;
        for (int c = 0; c < GridColumnCount; ++c)
            used += d.CellInUse(c) ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(used, QString::fromLatin1(expected));
    }
}

void tst_querydesign::cellEdits()
{
    TQueryDesign d = newDesign();
    // The cell is changed first and CellEdited is then told which one it was. An expression
    // entered in the last row makes the design add a new blank row and mark the edited one as
    // shown.
    d.Rows[0][gcExpression] = QStringLiteral("a.x");
    d.CellEdited(gcExpression, 0);
    QCOMPARE(d.Rows.size(), 2);
    QVERIFY(d.Rows[0].Shown);
    d.Rows[0][gcSort] = AscendingText();
    d.Rows[0][gcSortOrder] = QStringLiteral("1");
    // Sort direction and position belong together: clearing the direction has to clear the
    // position as well.
    d.Rows[0][gcSort].clear();
    d.CellEdited(gcSort, 0);
    QVERIFY(d.Rows[0][gcSortOrder].isEmpty());
    d.Rows[0][gcSort] = DescendingText();
    // A position of blanks alone counts as empty, and it clears the direction in turn.
    d.Rows[0][gcSortOrder] = QStringLiteral(" ");
    d.CellEdited(gcSortOrder, 0);
    QVERIFY(d.Rows[0][gcSort].isEmpty());
}

void tst_querydesign::connectRefusals()
{
    TQueryDesign d = newDesign();
    d.AddTable(QString(), QStringLiteral("emp"), &catalog());
    d.AddTable(QString(), QStringLiteral("dept"), &catalog());
    // A join needs a real column at both ends and two different boxes, so "*" on either side, the
    // same box twice and an empty column are refused.
    QCOMPARE(d.Connect(0, QStringLiteral("*"), 1, QStringLiteral("deptno")), -1);
    QCOMPARE(d.Connect(0, QStringLiteral("deptno"), 1, QStringLiteral("*")), -1);
    QCOMPARE(d.Connect(0, QStringLiteral("deptno"), 0, QStringLiteral("empno")), -1);
    QCOMPARE(d.Connect(0, QStringLiteral("deptno"), 1, QString()), -1);
    // Index 0 also shows that none of the refused calls above left a join behind.
    QCOMPARE(d.Connect(0, QStringLiteral("deptno"), 1, QStringLiteral("deptno")), 0);
}

void tst_querydesign::orConditionsKeepTheirMeaning_data()
{
    // The grid's conditions are joined by AND in row order, which is not the
    // order they were read in: a clause with OR at its top stays whole in one
    // row, and a row's condition with OR at its top goes in parentheses when
    // it is not the only one.
    QTest::addColumn<QString>("sql");
    // The expected text from WHERE or HAVING to the end, after simplified() has turned line breaks
    // and runs of blanks into single blanks.
    QTest::addColumn<QString>("written");
    // Split at the AND, a.ename = 'x' would move to the first row and be joined to the whole rest:
    // rows with a.sal > 1 but another name would be lost. Kept whole, the AND still binds only to
    // a.deptno = 3.
    QTest::newRow("OR before a condition on an earlier output row")
        << "SELECT a.ename, a.sal FROM emp a WHERE a.sal > 1 OR a.deptno = 3 AND a.ename = 'x'"
        << "WHERE a.sal > 1 OR a.deptno = 3 AND a.ename = 'x'";
    // The comparison of the two deptno columns applies to one side of the OR only. Taken out as a
    // join, it would also restrict the rows with a.ename = 'x', so it stays in the text.
    QTest::newRow("OR after a join")
        << "SELECT a.ename FROM emp a, dept b WHERE a.deptno = b.deptno AND a.sal > 1 OR a.ename = 'x'"
        << "WHERE a.deptno = b.deptno AND a.sal > 1 OR a.ename = 'x'";
    QTest::newRow("OR in HAVING")
        << "SELECT a.deptno, SUM(a.sal) s FROM emp a GROUP BY a.deptno HAVING a.deptno = 3 OR SUM(a.sal) > 5 AND a.deptno > 1"
        << "HAVING a.deptno = 3 OR SUM (a.sal) > 5 AND a.deptno > 1";
    // WHERE and HAVING see the table's columns, never the output names: a
    // condition lands on the row of its expression, not on an alias.
    QTest::newRow("condition on a name that is another row's alias")
        << "SELECT a.sal * 12 sal, a.ename FROM emp a WHERE sal > 100 AND a.ename = 'x'"
        << "WHERE a.ename = 'x' AND sal > 100";
    // HAVING deptno means the column of the table, although the first row has deptno as its alias.
    // Put on that row, the condition would be written as a.sal > 1.
    QTest::newRow("HAVING on a name that is another row's alias")
        << "SELECT a.sal deptno, a.ename FROM emp a GROUP BY a.sal, a.ename, deptno HAVING deptno > 1"
        << "HAVING deptno > 1";
    // These ORs do not stand at the top of the clause, one being in a string and one in
    // parentheses. The clause is therefore split into three conditions as usual.
    QTest::newRow("OR inside parentheses or a literal")
        << "SELECT a.ename FROM emp a WHERE a.ename = 'p OR q' AND a.sal > (1 OR 2) AND a.deptno = 1"
        << "WHERE a.ename = 'p OR q' AND a.sal >(1 OR 2) AND a.deptno = 1";
}

void tst_querydesign::orConditionsKeepTheirMeaning()
{
    QFETCH(QString, sql);
    QFETCH(QString, written);
    TQueryDesign d = newDesign();
    d.SQLToDesign(sql, &catalog());
    const QString text = d.DesignToSQL().simplified();
    // The first word of the expected text is WHERE or HAVING, and everything in front of it is
    // skipped.
    const qsizetype where = text.indexOf(written.section(QLatin1Char(' '), 0, 0));
    QVERIFY2(where >= 0, qPrintable(text));
    QCOMPARE(text.mid(where), written);
    // Read back, it is written the same.
    TQueryDesign again = newDesign();
    again.SQLToDesign(d.DesignToSQL(), &catalog());
    QCOMPARE(again.DesignToSQL().simplified(), text);
    // A condition with OR entered in the grid beside others of its clause.
    if (!written.startsWith(QLatin1String("WHERE")))
        return;
    // Inserted before the blank last row, which has to stay at the end. The condition cell begins
    // with its operator, so together with the expression it reads a.empno = 1 OR a.empno = 2.
    d.Rows.insert(d.Rows.size() - 1, row(QStringLiteral("a.empno"), {}, false, {}, {}, {}, QStringLiteral("= 1 OR a.empno = 2")));
    const QString more = d.DesignToSQL().simplified();
    // Without the parentheses the AND before it would bind to a.empno = 1 alone, and a.empno = 2
    // would let rows through on its own.
    QVERIFY2(more.contains(QStringLiteral("AND (a.empno = 1 OR a.empno = 2)")), qPrintable(more));
    // Only the earlier condition without its first word is looked for, because it may now stand in
    // parentheses itself.
    QVERIFY2(more.contains(written.mid(written.indexOf(QLatin1Char(' ')) + 1)), qPrintable(more));
}

void tst_querydesign::writtenBackWhole_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("written");
    // The missing column list must stay missing. The statement gives two values while the catalog
    // has four columns for emp, so a list filled in from the catalog would not match them.
    QTest::newRow("INSERT without a column list")
        << "INSERT INTO emp VALUES (1, 'x')" << "INSERT INTO emp VALUES (1 ,'x')";
    QTest::newRow("sort item with a quoted collation")
        << "SELECT a.ename FROM emp a ORDER BY a.ename COLLATE \"C\"" << "SELECT a.ename FROM emp a ORDER BY a.ename COLLATE \"C\"";
    // A row sorts by its alias when it has one, or by what it shows.
    QTest::newRow("sort by an aggregate's argument")
        << "SELECT SUM(a.sal) s FROM emp a ORDER BY a.sal" << "SELECT SUM(a.sal) s FROM emp a ORDER BY a.sal";
    // Both items refer to the same row of the grid, but neither may replace the other, and their
    // order must hold.
    QTest::newRow("an item sorted twice")
        << "SELECT a.ename FROM emp a ORDER BY a.ename, a.ename DESC"
        << "SELECT a.ename FROM emp a ORDER BY a.ename ,a.ename DESC";
    // Kept as text: the name after the first word stays one name.
    QTest::newRow("a qualified name where the operator would be")
        << "SELECT a.ename FROM emp a WHERE a.sal-a.empno b. sal > 2"
        << "SELECT a.ename FROM emp a WHERE a.sal - a.empno b.sal > 2";
    // The quoted part still belongs to b, even with the blank in front of the dot. The blank may
    // move behind the dot, but the name must not be torn into an operator and a value.
    QTest::newRow("a quoted part of a name where the operator would be")
        << "SELECT a.ename FROM emp a WHERE a.sal-a.empno b .\"sal\" > 2"
        << "SELECT a.ename FROM emp a WHERE a.sal - a.empno b. \"sal\" > 2";
    // The dot ends the number 2. and is not the dot of a name, so the blank after it must stay.
    // Drawn together, "2.a.empno" would be a different text.
    QTest::newRow("a number ending in a dot before a name")
        << "SELECT a.ename FROM emp a WHERE a.sal BETWEEN 1 AND 2. a.empno"
        << "SELECT a.ename FROM emp a WHERE a.sal BETWEEN 1 AND 2. a.empno";
    // Right after a dot, "and" and "between" are column names. Only the AND between the two
    // comparisons separates conditions.
    QTest::newRow("a keyword after a name's dot is the column's name")
        << "SELECT a.ename FROM emp a WHERE a. and = 1 AND a. between = 2"
        << "SELECT a.ename FROM emp a WHERE a.and = 1 AND a.between = 2";
    // a.ename = 'x' moves to the front because it lands on the shown row. The bare a.ename has no
    // operator to put into a cell, and it must survive beside the other condition on the same
    // column.
    QTest::newRow("a condition of a shown column alone")
        << "SELECT a.ename FROM emp a WHERE a.ename AND NOT a.sal AND a.ename = 'x'"
        << "SELECT a.ename FROM emp a WHERE a.ename = 'x' AND a.ename AND NOT a.sal";
    // Only "=" is the operator here; the two plus signs belong to the value and stay attached to
    // it.
    QTest::newRow("signs glued onto a condition's operator")
        << "SELECT a.ename FROM emp a WHERE a.sal=++a.empno" << "SELECT a.ename FROM emp a WHERE a.sal = ++a.empno";
    // A view's name means what it meant: a bare one is folded to lower case.
    QTest::newRow("a bare view name in capitals")
        << "CREATE VIEW Vx AS SELECT a.ename FROM emp a" << "CREATE VIEW vx AS SELECT a.ename FROM emp a";
    // A view over a bare SELECT is accepted and written back without invented items or a FROM
    // clause.
    QTest::newRow("a view over a query without items or tables")
        << "CREATE VIEW v AS SELECT" << "CREATE VIEW v AS SELECT";
    // The name itself is "v" including its quotes. Each inner quote is doubled and the whole is
    // quoted once more, which gives three on either side.
    QTest::newRow("a view name holding quotes")
        << "CREATE VIEW \"\"\"v\"\"\" AS SELECT a.ename FROM emp a"
        << "CREATE VIEW \"\"\"v\"\"\" AS SELECT a.ename FROM emp a";
    // The (+) belongs to a.deptno and must stay directly behind it, also where the text could not
    // be split into expression, operator and value.
    QTest::newRow("an outer-join mark after a name where the operator would be")
        << "SELECT a.ename FROM emp a WHERE a.sal*a.empno a.deptno(+)"
        << "SELECT a.ename FROM emp a WHERE a.sal * a.empno a.deptno(+)";
    // The $ is part of the name i$, so the mark after it still follows a name and not a separate
    // sign.
    QTest::newRow("an outer-join mark after a name holding a $ where the operator would be")
        << "SELECT a FROM b WHERE x* i$(+)" << "SELECT a FROM b WHERE x * i$(+)";
    // Any character from U+0080 on continues a name, as the lexer reads it,
    // a symbol too (U+FFFD stands for an invalid byte).
    for (const char16_t end : {u'\u2665', u'\u20AC', u'\u00B7', u'\uFFFD'})
        QTest::newRow(qPrintable(QStringLiteral("an outer-join mark after a name ending in U+%1 where the operator would be")
                                     .arg(int(end), 4, 16, QLatin1Char('0'))))
            << QStringLiteral("SELECT a FROM b WHERE x* i%1(+)").arg(QChar(end))
            << QStringLiteral("SELECT a FROM b WHERE x * i%1(+)").arg(QChar(end));
    // The symbol alone forms a name, so the blank before the dot is dropped as it is for a name of
    // letters.
    QTest::newRow("a name of U+FFFD alone before a dot where the operator would be")
        << QStringLiteral("SELECT a FROM b WHERE x* \uFFFD .d") << QStringLiteral("SELECT a FROM b WHERE x * \uFFFD.d");
    // The "=" is glued to the name before it, yet it must be recognised as the operator, and the
    // mark must stay on the second name.
    QTest::newRow("an outer-join mark in HAVING after an operator written on its name")
        << "SELECT a.deptno FROM emp a GROUP BY a.deptno HAVING a.deptno= a.deptno(+)"
        << "SELECT a.deptno FROM emp a GROUP BY a.deptno HAVING a.deptno = a.deptno(+)";
}

void tst_querydesign::writtenBackWhole()
{
    QFETCH(QString, sql);
    QFETCH(QString, written);
    TQueryDesign d = newDesign();
    d.SQLToDesign(sql, &catalog());
    const QString text = d.DesignToSQL();
    // The layout is ignored here, because the table holds its texts on one line. The second
    // comparison below is exact, so the written text must also keep its line breaks when it is
    // read and written again.
    QCOMPARE(text.simplified(), written);
    // Read back, it is written the same.
    TQueryDesign again = newDesign();
    again.SQLToDesign(text, &catalog());
    QCOMPARE(again.DesignToSQL(), text);
}

void tst_querydesign::selectItemsKeepTheirMeaning_data()
{
    // The shown rows as expression|alias|grouping, one per line.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("items");
    const auto rows = {
        std::tuple{"a sub-query with AS keeps its parentheses",
                  "SELECT a.ename, (SELECT count(*) FROM dept b WHERE b.deptno = a.deptno) AS n FROM emp a",
                  "a.ename||\n(SELECT count(*) FROM dept b WHERE b.deptno = a.deptno)|n|"},
        std::tuple{"a row value is one item", "SELECT (a.ename, a.sal) r FROM emp a", "(a.ename, a.sal)|r|"},
        std::tuple{"a whole-row reference is one column", "SELECT (a.*) FROM emp a", "(a.*)||"},
        std::tuple{"every pair of enclosing parentheses goes", "SELECT ((a.sal)) s FROM emp a", "a.sal|s|"},
        std::tuple{"blanks before the dots of a name stay", "SELECT a .b .c FROM emp a", "a .b .c||"},
        std::tuple{"grouping by an aggregate's argument keeps the aggregate",
                  "SELECT SUM(a.sal) FROM emp a GROUP BY a.sal", "a.sal||SUM"},
        std::tuple{"an aggregate without an argument stays whole", "SELECT COUNT(\r\n) FROM emp a", "COUNT()||"},
        std::tuple{"a parameter's quoted name keeps its line break", "SELECT :\"a\r\nb\" FROM emp a", ":\"a\r\nb\"||"},
    };
    // Expected items may contain line breaks of their own, as the quoted parameter name does. The
    // texts are therefore passed on unchanged, without the "|" replacement of roundTrip_data().
    for (const auto &[name, text, items] : rows)
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(items);
}

void tst_querydesign::selectItemsKeepTheirMeaning()
{
    QFETCH(QString, sql);
    QFETCH(QString, items);
    // Lists the shown rows only, so rows made for a condition or a grouping alone, and the blank
    // last row, do not appear in the comparison.
    const auto shown = [](const TQueryDesign &d) {
        QStringList out;
        for (const TDesignRow &r : d.Rows)
            if (r.Shown)
                out << r[gcExpression] + QLatin1Char('|') + r[gcAlias] + QLatin1Char('|') + r[gcGroup];
        return out.join(QLatin1Char('\n'));
    };
    TQueryDesign d = newDesign();
    d.SQLToDesign(sql, &catalog());
    QCOMPARE(shown(d), items);
    // The text written is read into the same items and written the same.
    const QString written = d.DesignToSQL();
    TQueryDesign again = newDesign();
    again.SQLToDesign(written, &catalog());
    // Compared with the expected items and not only with the first design, so the written text has
    // to carry the same meaning as the original statement.
    QCOMPARE(shown(again), items);
    QCOMPARE(again.DesignToSQL(), written);
}

// Supplies main() and runs the slots of the class. The class is declared in this source file,
// which is why its moc file is included below, after the declaration.
QTEST_MAIN(tst_querydesign)
#include "tst_querydesign.moc"

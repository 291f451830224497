// The data grid frame's statement rewriting (sort, row limit, summary, the
// count of a select list) and the escaping of column-width keys.
#include "core/kxoption.h"
#include "frames/datastatement.h"
#include "platform/rtl/kxexception.h"

#include <QtTest>

// Checks pure text functions: SQL texts, limits and column titles go in, and the exact result
// string or item count is compared, so no server or window is needed. QtTest runs a slot once for
// each row that the slot of the same name ending in _data adds, and the row's columns are fetched
// by name and type. The limit checks have no table and stand in one slot. The summary checks
// depend on shared state, AppOption.UseLowerName, and set it before calling.
class TestDataStatement : public QObject
{
    Q_OBJECT

private slots:
    void sorted_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("desc");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ascending") << "SELECT * FROM s.t" << "2" << false << "SELECT * FROM s.t\r\n ORDER BY 2";
        QTest::newRow("descending") << "SELECT * FROM s.t" << "2" << true << "SELECT * FROM s.t\r\n ORDER BY 2 DESC";
        // An empty key means no sorting: the text comes back as it is, even with its semicolon.
        // With key "1" in the next row the same text loses it.
        QTest::newRow("unsorted") << "SELECT 1;" << "" << false << "SELECT 1;";
        QTest::newRow("terminator removed") << "SELECT 1;" << "1" << false << "SELECT 1\r\n ORDER BY 1";
        // The comment after the semicolon is kept, so the ORDER BY has to start a new line; on the
        // same line it would become part of the "--" comment.
        QTest::newRow("terminator then comment") << "SELECT 1; -- end" << "1" << false << "SELECT 1 -- end\r\n ORDER BY 1";
        QTest::newRow("semicolon in a literal stays") << "SELECT 'a;b' FROM t;" << "1" << false
                                                      << "SELECT 'a;b' FROM t\r\n ORDER BY 1";
        QTest::newRow("semicolon in a comment stays") << "SELECT a /* ; */ FROM t" << "1" << false
                                                      << "SELECT a /* ; */ FROM t\r\n ORDER BY 1";
        // $$;$$ is a dollar-quoted literal, so its semicolon is data and just the final one is the
        // terminator.
        QTest::newRow("only the last semicolon") << "SELECT $$;$$;" << "1" << false << "SELECT $$;$$\r\n ORDER BY 1";
        // Lone LFs become CR LF, and the line break at the end is dropped first, so one break
        // stands before ORDER BY and no empty line.
        QTest::newRow("lines end in CR LF") << "SELECT a\nFROM t\n" << "1" << false << "SELECT a\r\nFROM t\r\n ORDER BY 1";
        // A sort already in the statement wins over the key, here 2 descending.
        QTest::newRow("ORDER BY kept") << "SELECT * FROM t ORDER BY 1" << "2" << true << "SELECT * FROM t ORDER BY 1";
        QTest::newRow("order by in lower case") << "select * from t order by 1" << "2" << false << "select * from t order by 1";
        // The search also finds the words in a subquery, in mixed case and split by a line break.
        // The text is then returned untouched, so its LF does not become CR LF.
        QTest::newRow("ORDER BY in a subquery") << "SELECT * FROM (SELECT a FROM t Order\n By a) x" << "1" << false
                                                << "SELECT * FROM (SELECT a FROM t Order\n By a) x";
    }
    void sorted()
    {
        QFETCH(QString, sql);
        QFETCH(QString, key);
        QFETCH(bool, desc);
        QFETCH(QString, expected);
        QCOMPARE(SortedStatement(sql, key, desc), expected);
    }

    void limited()
    {
        QCOMPARE(LimitedStatement(QStringLiteral("SELECT * FROM t"), QString()), QStringLiteral("SELECT * FROM t"));
        // The input has the form SortedStatement returns. LIMIT has to follow ORDER BY in SQL, so
        // the limit is applied after the sort.
        QCOMPARE(LimitedStatement(QStringLiteral("SELECT * FROM t\r\n ORDER BY 2 DESC"), QStringLiteral("1000")),
                 QStringLiteral("SELECT * FROM t\r\n ORDER BY 2 DESC\r\nLIMIT 1000"));
        QCOMPARE(LimitedStatement(QStringLiteral("SELECT * FROM t;"), QStringLiteral("5")),
                 QStringLiteral("SELECT * FROM t\r\nLIMIT 5"));
        // The box's text never reaches the statement as SQL.
        QVERIFY_THROWS_EXCEPTION(Exception, LimitedStatement(QStringLiteral("SELECT 1"), QStringLiteral("1; DROP TABLE t")));
    }

    void summary_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // Outer blanks are trimmed before the statement is wrapped as a subquery named TBL.
        QTest::newRow("plain") << "price" << "  SELECT * FROM t  " << "SELECT COUNT(price) FROM (SELECT * FROM t) TBL";
        // The semicolon and the line break behind it both go; left inside the parentheses, the
        // semicolon would be a syntax error.
        QTest::newRow("terminator") << "price" << "SELECT * FROM t;\n" << "SELECT COUNT(price) FROM (SELECT * FROM t) TBL";
        QTest::newRow("literal keeps its semicolon") << "a" << "SELECT 'a;b' AS a FROM t;"
                                                     << "SELECT COUNT(a) FROM (SELECT 'a;b' AS a FROM t) TBL";
        // PostgreSQL folds an unquoted Price to price and would not find the column, so such a
        // name is quoted.
        QTest::newRow("mixed case quoted") << "Price" << "SELECT 1 AS \"Price\"" << "SELECT COUNT(\"Price\") FROM (SELECT 1 AS \"Price\") TBL";
        // A quote inside a name is doubled: a"b becomes "a""b".
        QTest::newRow("quote inside") << "a\"b" << "SELECT 1" << "SELECT COUNT(\"a\"\"b\") FROM (SELECT 1) TBL";
        QTest::newRow("keyword") << "select" << "SELECT 1" << "SELECT COUNT(\"select\") FROM (SELECT 1) TBL";
    }
    void summary()
    {
        QFETCH(QString, column);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const bool old = AppOption.UseLowerName;
        // The expected names in the table, such as "Price" with its capital, hold for this
        // setting.
        AppOption.UseLowerName = false;
        QCOMPARE(SummaryStatement(QStringLiteral("COUNT"), column, sql), expected);
        AppOption.UseLowerName = old;
    }

    void selectListCount_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("count");
        QTest::newRow("star") << "SELECT * FROM t" << 1;
        QTest::newRow("three") << "SELECT a, b, c FROM t" << 3;
        // Commas inside parentheses do not separate items: one outer comma remains, which makes
        // two items.
        QTest::newRow("function with commas") << "SELECT coalesce(a, b), c FROM t" << 2;
        QTest::newRow("literal with comma") << "SELECT 'x, y' AS a FROM t" << 1;
        QTest::newRow("no from") << "select 1, 2" << 2;
        // A text that does not begin with SELECT has no select list and gives 0, whatever commas
        // it holds.
        QTest::newRow("not a select") << "VALUES (1, 2)" << 0;
    }
    void selectListCount()
    {
        QFETCH(QString, sql);
        QFETCH(int, count);
        QCOMPARE(SelectListCount(sql), count);
    }

    void widthKeys_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "price" << "price";
        QTest::newRow("japanese") << "価格 (税込)" << "価格 (税込)";
        // An escaped character becomes a percent sign and its code in two upper-case hex digits:
        // "=" is 3D.
        QTest::newRow("equals") << "a=b" << "a%3Db";
        QTest::newRow("brackets") << "[x]" << "%5Bx%5D";
        // The percent sign is escaped too; otherwise the titles "a=b" and "a%3Db" would share one
        // key.
        QTest::newRow("percent") << "50%" << "50%25";
        QTest::newRow("line break") << "a\r\nb" << "a%0D%0Ab";
        QTest::newRow("leading semicolon") << ";x" << "%3Bx";
        // Blanks are escaped at the ends, while the one inside the Japanese title above stays.
        QTest::newRow("blanks at the ends") << " x " << "%20x%20";
    }
    void widthKeys()
    {
        QFETCH(QString, title);
        QFETCH(QString, key);
        QCOMPARE(EscapeWidthKey(title), key);
    }
};

QTEST_MAIN(TestDataStatement)
#include "tst_datastatement.moc"

// The SQL window's text rules without a window: statements split at ";"
// lines, blank and REM lines dropped at a statement's ends, the final
// semicolon, the bind-variable names of a whole run and the bind values'
// conversions.
#include "support/kxtestsupport.h"

#include "platform/db/kxparams.h"
#include "platform/rtl/kxexception.h"
#include "sqlwindow/sqlstatements.h"

#include <QtTest>

// Checks the SQL window's text functions as plain calls, with no window and no server. The cases
// follow the path a script takes: working lines are chosen from editor or selection, split into
// statements, stripped at their ends, and turned into the text to send. The error-spot cases run
// that path backwards, from a position in the sent text to a line and column as typed. The
// remaining cases cover variable names gathered over a run and the typed text converted into a
// parameter. The slots share no state, so each can run alone.
class tst_sqlstatements : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name: splitting_data() runs first and splitting() then
    // runs once per row. Rename both together, or QFETCH finds no columns.
    void splitting_data();
    void splitting();
    void selectionIsCutAtLineBreaks();
    void preparingLines_data();
    void preparingLines();
    void finalSemicolon_data();
    void finalSemicolon();
    void errorSpots_data();
    void errorSpots();
    void runParameterNames();
    void bindValues_data();
    void bindValues();
    void bindTypeNames();
};

// Statements as "start-end:line|line", joined by " / ".
static QString describe(const QList<TSqlStatement> &statements)
{
    QStringList out;
    // Line numbers count from 0 in the whole script, and endLine includes the ";" line that closed
    // the statement, although that line is not among s.lines. "SELECT 1" followed by ";" therefore
    // reads 0-1 with a single text line.
    for (const TSqlStatement &s : statements)
        out << QStringLiteral("%1-%2:%3").arg(s.startLine).arg(s.endLine).arg(s.lines.join(QLatin1Char('|')));
    return out.join(QStringLiteral(" / "));
}

void tst_sqlstatements::splitting_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two statements") << QStringList{"SELECT 1", ";", "SELECT 2"}
                                    << "0-1:SELECT 1 / 2-2:SELECT 2";
    QTest::newRow("semicolons at line ends do not split")
        << QStringList{"SELECT 1;", "SELECT 2;"} << "0-1:SELECT 1;|SELECT 2;";
    QTest::newRow("semicolon line with blanks and tab") << QStringList{"a", " \t; ", "b"} << "0-1:a / 2-2:b";
    // The second ";" closes a statement that has no lines of its own, so its range 2-2 is just
    // that separator. Empty statements stay in the list, and callers must expect them.
    QTest::newRow("semicolon lines in a row give empty statements")
        << QStringList{"a", ";", ";", "b"} << "0-1:a / 2-2: / 3-3:b";
    // The last statement starts after the final line, at 2, while its end stays at the last line,
    // 1. An end below the start is thus a valid result, and code that loops over or selects the
    // range has to cope with it.
    QTest::newRow("final semicolon line leaves an empty last statement")
        << QStringList{"a", ";"} << "0-1:a / 2-1:";
    QTest::newRow("two semicolons on a line are no split line") << QStringList{"a", ";;", "b"} << "0-2:a|;;|b";
}

void tst_sqlstatements::splitting()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QCOMPARE(describe(SplitSqlStatements(lines)), expected);
}

void tst_sqlstatements::selectionIsCutAtLineBreaks()
{
    const QStringList editor{"SELECT 1", ";", "SELECT 2"};
    // The line break after ";" opens one more, empty line, so the selection gives three lines and
    // not two.
    QCOMPARE(SqlWorkingLines(editor, QStringLiteral("SELECT 3\r\n;\r\n"), true),
             (QStringList{"SELECT 3", ";", ""}));
    QCOMPARE(SqlWorkingLines(editor, QStringLiteral("SELECT 3"), false), editor);
    // An empty selection falls back to the whole editor text even when the flag asks for the
    // selection.
    QCOMPARE(SqlWorkingLines(editor, QString(), true), editor);
}

void tst_sqlstatements::preparingLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("query");
    // Only the ends are stripped: the blank line between "select a" and "from t" stays. The tab
    // becomes a single blank because the statement counts as a query.
    QTest::newRow("REM and blank lines dropped at both ends")
        << QStringList{"REM first", "", "select\ta", "", "from t", "REMARK last"}
        << QStringList{"select a", "", "from t"} << true;
    QTest::newRow("REMARKS is no REM line")
        << QStringList{"REMARKS x", "UPDATE t SET a = 1"} << QStringList{"REMARKS x", "UPDATE t SET a = 1"} << false;
    QTest::newRow("rem in lower case, bare REM, tab after REM")
        << QStringList{"rem x", "REM", "REM\tx", "DELETE FROM t", "\t "} << QStringList{"DELETE FROM t"} << false;
    QTest::newRow("tabs stay outside a query")
        << QStringList{"UPDATE t\tSET a = 1"} << QStringList{"UPDATE t\tSET a = 1"} << false;
    // Leading whitespace and letter case do not hide the select. Each tab gives exactly one blank,
    // so the line keeps its length and its columns still match the typed text.
    QTest::newRow("last line beginning with select makes a query")
        << QStringList{"WITH x AS (", "  SELECT 1)", "\tSeLeCt *\tFROM x"}
        << QStringList{"WITH x AS (", "  SELECT 1)", " SeLeCt * FROM x"} << true;
    // When every line is dropped, the list ends up empty and the result is false, so the caller is
    // left with nothing to send.
    QTest::newRow("only REM lines") << QStringList{"REM a", "", "REMARK"} << QStringList{} << false;
}

void tst_sqlstatements::preparingLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QFETCH(bool, query);
    // The call strips the list in place, so it has to come before the comparison of the lines
    // below.
    QCOMPARE(PrepareStatementLines(lines), query);
    QCOMPARE(lines, expected);
}

void tst_sqlstatements::finalSemicolon_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    const QString function = QStringLiteral("CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql;\r\n");
    // The kind is skCreate for both function rows and for CREATE TABLE, so it is the capital
    // spelling in the text that keeps the semicolon. The line break after it stays too.
    QTest::newRow("capital CREATE FUNCTION keeps it") << function << int(skCreate) << function;
    QTest::newRow("lower-case create function loses it")
        << function.toLower() << int(skCreate) << function.toLower().trimmed().chopped(1);
    QTest::newRow("CREATE TABLE loses it") << QStringLiteral("CREATE TABLE t (a int);\r\n") << int(skCreate)
                                           << QStringLiteral("CREATE TABLE t (a int)");
    // The blank in front goes along with the semicolon and the line break. This shifts every
    // position the server reports, which the error-spot cases have to undo.
    QTest::newRow("SELECT loses it") << QStringLiteral(" SELECT 1;\r\n") << int(skSelect) << QStringLiteral("SELECT 1");
    QTest::newRow("two statements keep the inner one")
        << QStringLiteral("SELECT 1;\r\nSELECT 2;\r\n") << int(skSelect) << QStringLiteral("SELECT 1;\r\nSELECT 2");
    QTest::newRow("INSERT loses it") << QStringLiteral("INSERT INTO t VALUES (1);\r\n") << int(skInsert)
                                     << QStringLiteral("INSERT INTO t VALUES (1)");
    // For this kind even the trailing line break survives: the text is passed through without any
    // trimming.
    QTest::newRow("other kinds are sent as written")
        << QStringLiteral("SET search_path = x;\r\n") << int(skSet) << QStringLiteral("SET search_path = x;\r\n");
    QTest::newRow("locking SELECT is sent as written")
        << QStringLiteral("SELECT 1 FOR UPDATE;\r\n") << int(skSelectForLock) << QStringLiteral("SELECT 1 FOR UPDATE;\r\n");
}

void tst_sqlstatements::finalSemicolon()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QCOMPARE(StatementTextToSend(text, TkxCommandKind(kind)), expected);
}

// A server error's position (1-based, in the sent text) placed on the lines
// as typed: blank and REM lines before the statement, the blanks the send
// trimmed and the tabs a query turned into blanks must not shift it.
void tst_sqlstatements::errorSpots_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("line");  // -1: not placed
    QTest::addColumn<int>("column");
    const QStringList plain{QStringLiteral("SELECT a,"), QStringLiteral("  nosuchcol FROM t")};
    // Position 8 is index 7, the "a" after "SELECT ". Lines and columns in the results count from
    // 0, unlike the server's position.
    QTest::newRow("first line") << plain << int(skSelect) << 8 << 0 << 7;
    // The first line has 9 characters and its CR LF takes 2, so the second line starts at index
    // 11. Position 14 is index 13, hence column 2, the "n" of nosuchcol.
    QTest::newRow("second line") << plain << int(skSelect) << 14 << 1 << 2;
    const QStringList led{QStringLiteral(""), QStringLiteral("REM note"), QStringLiteral("   SELECT\tx,"),
                          QStringLiteral("\t\"表 \"\"x\"\"\" FROM t;"), QStringLiteral("")};
    QTest::newRow("after blank and REM lines, leading blanks trimmed") << led << int(skSelect) << 8 << 2 << 10;
    QTest::newRow("tab made a blank") << led << int(skSelect) << 13 << 3 << 1;
    // The sent text is 29 characters long (11 + 18), so position 30 lies one past its end. It is
    // pulled back to column 17, the last character, which leaves something to mark.
    QTest::newRow("end of input falls on the last character") << plain << int(skSelect) << 30 << 1 << 17;
    QTest::newRow("no position") << plain << int(skSelect) << 0 << -1 << 0;
    QTest::newRow("only REM lines") << QStringList{QStringLiteral("REM x")} << int(skSelect) << 1 << -1 << 0;
}

void tst_sqlstatements::errorSpots()
{
    QFETCH(QStringList, lines);
    QFETCH(int, kind);
    QFETCH(int, position);
    QFETCH(int, line);
    QFETCH(int, column);
    // Preparing changes its argument, while SqlErrorSpot needs the lines as typed, so the work is
    // done on a copy.
    QStringList prepared = lines;
    PrepareStatementLines(prepared);
    const QString sent = StatementTextToSend(SqlStatementText(prepared), TkxCommandKind(kind));
    int gotLine = -1;
    int gotColumn = 0;
    const bool placed = SqlErrorSpot(lines, sent, position, gotLine, gotColumn);
    QCOMPARE(placed, line >= 0);
    if (!placed)
        return;
    QCOMPARE(gotLine, line);
    QCOMPARE(gotColumn, column);
}

void tst_sqlstatements::runParameterNames()
{
    // The union in order of first appearance; CREATE statements are not scanned.
    const QStringList texts{QStringLiteral("SELECT :b, :a FROM t WHERE x = ':no' -- :no\r\n"),
                            QStringLiteral("create function f() returns int as $$ select :c $$ language sql\r\n"),
                            QStringLiteral("UPDATE t SET v = :A WHERE k = :\"Quoted\" AND n = :名前１\r\n")};
    // Each pair holds the name used for matching and the spelling first met. Unquoted names match
    // in upper case, so :A adds nothing after :a, while a quoted name keeps its case. The
    // full-width digit belongs to its name.
    const QList<TSqlParameterName> names{{"B", "b"}, {"A", "a"}, {"Quoted", "Quoted"}, {"名前１", "名前１"}};
    QCOMPARE(SqlRunParameterNames(texts), names);
    // CREATE is recognised in mixed case here, so the :x after DEFAULT is not taken for a
    // variable.
    QCOMPARE(ScansSqlParameters(QStringLiteral("Create table t (a int default :x)")), false);
    QCOMPARE(ScansSqlParameters(QStringLiteral(" CREATE table")), true); // the first six characters as they stand
}

void tst_sqlstatements::bindValues_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QVariant>("value"); // invalid: conversion error expected
    QTest::newRow("integer") << "integer" << " 42 " << int(ftInteger) << QVariant(42);
    QTest::newRow("integer empty fails") << "integer" << "" << 0 << QVariant();
    QTest::newRow("smallint out of range fails") << "smallint" << "40000" << 0 << QVariant();
    // This is 2^53 + 1, which a double cannot hold; a conversion by way of floating point would
    // give ...992 and fail the row.
    QTest::newRow("bigint") << "bigint" << "9007199254740993" << int(ftLargeint) << QVariant(qint64(9007199254740993LL));
    QTest::newRow("serial as 64-bit") << "bigserial" << "5" << int(ftLongWord) << QVariant(qint64(5));
    // The value is carried as text, since a double would keep only about 17 of these 29 digits.
    QTest::newRow("numeric keeps every digit") << "numeric" << "12345678901234567890.123456789"
                                               << int(ftFMTBcd) << QVariant(QStringLiteral("12345678901234567890.123456789"));
    QTest::newRow("numeric with exponent") << "numeric" << "-1.5e3" << int(ftFMTBcd) << QVariant(QStringLiteral("-1.5e3"));
    QTest::newRow("numeric with comma fails") << "numeric" << "1,5" << 0 << QVariant();
    QTest::newRow("numeric array type name") << "numeric[]" << "7" << int(ftFMTBcd) << QVariant(QStringLiteral("7"));
    QTest::newRow("double") << "double precision" << "0.25" << int(ftFloat) << QVariant(0.25);
    QTest::newRow("real text fails") << "real" << "abc" << 0 << QVariant();
    QTest::newRow("date") << "date" << "2024/02/29" << int(ftDate) << QVariant(QDate(2024, 2, 29));
    QTest::newRow("date ISO") << "date" << "2024-02-29" << int(ftDate) << QVariant(QDate(2024, 2, 29));
    // 2023 is no leap year, so a well-formed but impossible date is an error and is not moved to 1
    // March.
    QTest::newRow("date invalid fails") << "date" << "2023/02/29" << 0 << QVariant();
    QTest::newRow("time") << "time(6) without time zone" << "13:05:07.25" << int(ftTime) << QVariant(QTime(13, 5, 7, 250));
    QTest::newRow("timestamp") << "timestamp(6) without time zone" << "2024/01/02 03:04:05" << int(ftTimeStamp)
                               << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    QTest::newRow("boolean text") << "boolean" << "TRUE" << int(ftBoolean) << QVariant(true);
    QTest::newRow("boolean number") << "boolean" << "0" << int(ftBoolean) << QVariant(false);
    QTest::newRow("boolean other fails") << "boolean" << "yes" << 0 << QVariant();
    QTest::newRow("text unchanged") << "text" << " a b " << int(ftString) << QVariant(QStringLiteral(" a b "));
    QTest::newRow("unknown type as text") << "jsonb" << "{}" << int(ftString) << QVariant(QStringLiteral("{}"));
    // A null QString still makes a valid QVariant, so this row expects a conversion and not an
    // error.
    QTest::newRow("empty type as text") << "" << "" << int(ftString) << QVariant(QString());
}

void tst_sqlstatements::bindValues()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, dataType);
    QFETCH(QVariant, value);
    TkxParam param(QStringLiteral("P"));
    if (!value.isValid()) {
        // The macro passes only for Exception or a type derived from it. The row's data type of 0
        // is a filler and is never compared, because the slot returns right after.
        QVERIFY_THROWS_EXCEPTION(Exception, SetSqlParamValue(param, type, text));
        return;
    }
    SetSqlParamValue(param, type, text);
    QCOMPARE(int(param.DataType()), dataType);
    if (value.typeId() == QMetaType::QString)
        QCOMPARE(param.Value().toString(), value.toString());
    else
        QCOMPARE(param.Value(), value);
}

void tst_sqlstatements::bindTypeNames()
{
    // Starting from ftUnknown shows that the call writes the type itself: it returns false for a
    // name it does not know, yet still sets ftString as the fallback.
    TFieldType type = ftUnknown;
    QVERIFY(!GetParamDataType(QStringLiteral("Integer"), type)); // names compare exactly
    QCOMPARE(type, ftString);
    // The bind grid's pick list keeps, in the type list's order, the names a
    // value can be converted to.
    const QStringList types = {"bigint", "bigserial", "bit", "integer[]", "interval DAY", "point",
                               "time(6) with time zone", "timestamp(6) without time zone",
                               "\"My Schema\".integer", "app.c", "text"};
    // An array name such as "integer[]" stays, but a schema-qualified name is dropped even when it
    // ends in "integer", so names are not matched by their ending.
    QCOMPARE(BindableTypeNames(types),
             (QStringList{"bigint", "bigserial", "integer[]", "timestamp(6) without time zone", "text"}));
}

// The test class is declared in this source file, so the moc output has to be included here, after
// the class, for its slots to be found and linked.
QTEST_MAIN(tst_sqlstatements)
#include "tst_sqlstatements.moc"

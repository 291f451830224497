// The editor frame's text rules without a window: SQL to program text and
// back, the lines a conversion takes, the names the palette inserts, the
// display width, the Save As names, the palette's statements and the stored
// user rules.
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/settingskeys.h"
#include "frames/memoconvert.h"
#include "frames/memoinsert.h"
#include "frames/memoqueries.h"
#include "core/objecttypes.h"
#include "support/kxtestsupport.h"

#include <QtTest>

// Checks the editor's text functions one by one, mostly with tables of input and expected output,
// without opening a window. The conversions all take the same path: the text is split into lines,
// and a preset rule then wraps them as program strings or unwraps them. Names inserted from the
// palette depend on a global option, which initTestCase sets once for all tests, so a test that
// changes it would disturb the later ones. The stored rules are written to temporary settings and
// read back.
class tst_memotext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void toSource_data();
    void toSource();
    void toSQL_data();
    void toSQL();
    void roundTrip_data();
    void roundTrip();
    void presetsTable();
    void growSelection_data();
    void growSelection();
    void treeText_data();
    void treeText();
    void listText();
    void displayWidth_data();
    void displayWidth();
    void saveNames_data();
    void saveNames();
    void statements();
    void userRulesStored();
};

void tst_memotext::initTestCase()
{
    AppOption.UseLowerName = true; // the default: every inserted name in quotes
}

// Both directions go through the same splitting, which also carries whether the text ended in a
// line break.
static TConvertLines linesOf(const QString &text)
{
    return SplitConvertLines(text);
}

// The expected texts show three parts of a rule: what stands before and after the string, how
// special characters are escaped, and whether a blank is put in front of the SQL so that joined
// lines do not run together.
void tst_memotext::toSource_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("source");
    // The final break stays at the end of the result and does not produce a third, empty
    // statement.
    QTest::newRow("java two lines, final break")
        << 0 << "SELECT *\r\nFROM t\r\n" << "sql = sql + \" SELECT *\";\r\nsql = sql + \" FROM t\";\r\n";
    // Backslashes are doubled before the quotes are escaped. The other way round, the backslash
    // just added in front of a quote would be doubled as well and the string would end too early.
    QTest::newRow("java backslash then quote")
        << 0 << "x = '\\' AND \"A\" = 1" << "sql = sql + \" x = '\\\\' AND \\\"A\\\" = 1\";";
    QTest::newRow("java builder without blank") << 1 << "SELECT 1" << "sb.Append(\"SELECT 1\");";
    QTest::newRow("vb doubles quotes, no line end") << 2 << "SELECT \"a\"" << "sql = sql & \" SELECT \"\"a\"\"\"";
    QTest::newRow("vb builder") << 3 << "SELECT 1" << "sb.Append(\"SELECT 1\")";
    // Here the apostrophe is both the string symbol and part of the SQL, so each inner one is
    // doubled: 'a' becomes ''a'' within the outer pair.
    QTest::newRow("pascal apostrophes") << 6 << "x = 'a'" << "sql := sql + ' x = ''a''';";
    QTest::newRow("pascal list") << 7 << "x = 'a'" << "sb.Add('x = ''a''');";
    QTest::newRow("ruby") << 8 << "SELECT 1" << "sql = sql + \" SELECT 1\"";
    QTest::newRow("perl") << 9 << "SELECT 1" << "$sql = $sql . \" SELECT 1\";";
    // When each line already starts with a blank, no further one is added.
    QTest::newRow("indented throughout keeps its blanks")
        << 0 << "  a\r\n  b" << "sql = sql + \"  a\";\r\nsql = sql + \"  b\";";
    // One unindented line is enough to give all lines the additional blank, so "  a" becomes three
    // blanks and a.
    QTest::newRow("first unindented line decides") << 0 << "  a\r\nb" << "sql = sql + \"   a\";\r\nsql = sql + \" b\";";
    QTest::newRow("empty line counts as unindented") << 0 << "\r\n  a" << "sql = sql + \" \";\r\nsql = sql + \"   a\";";
}

void tst_memotext::toSource()
{
    QFETCH(int, preset);
    QFETCH(QString, sql);
    QFETCH(QString, source);
    QCOMPARE(ConvertToSource(linesOf(sql), PresetRule(preset)), source);
}

// The way back removes the wrapping and the escapes but keeps the leading blank, because nothing
// in the text tells whether it was added or was there before.
void tst_memotext::toSQL_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("sql");
    QTest::newRow("java unescapes in order")
        << 0 << "sql = sql + \" x = '\\\\' AND \\\"A\\\" = 1\";" << " x = '\\' AND \"A\" = 1";
    QTest::newRow("java keeps final break") << 0 << "sql = sql + \" SELECT *\";\r\nsql = sql + \" FROM t\";\r\n"
                                            << " SELECT *\r\n FROM t\r\n";
    QTest::newRow("builder") << 1 << "sb.Append(\"SELECT 1\");" << "SELECT 1";
    QTest::newRow("vb") << 2 << "sql = sql & \" SELECT \"\"a\"\"\"" << " SELECT \"a\"";
    // A line that holds no string symbol is taken over as it is, so comments between the
    // statements survive.
    QTest::newRow("line without symbol unchanged") << 0 << "// comment" << "// comment";
    // With a single symbol there is no closing one to look for: what stands before it is dropped
    // and the rest of the line is kept.
    QTest::newRow("only one symbol keeps the rest") << 0 << "x \"abc" << "abc";
}

void tst_memotext::toSQL()
{
    QFETCH(int, preset);
    QFETCH(QString, source);
    QFETCH(QString, sql);
    QCOMPARE(ConvertToSQL(linesOf(source), PresetRule(preset)), sql);
}

void tst_memotext::roundTrip_data()
{
    QTest::addColumn<int>("preset");
    // Each preset becomes a row under its own name, so a preset added to the table is tested
    // without a change here.
    for (int i = 0; i < PresetRuleCount; ++i)
        QTest::newRow(qPrintable(PresetRule(i).sRuleNm)) << i;
}

void tst_memotext::roundTrip()
{
    // Every preset gives back the SQL it wrapped (after the leading blank it added).
    QFETCH(int, preset);
    const TRuleDetails &rule = PresetRule(preset);
    // Holds what presets escape, apostrophes, double quotes and a backslash, plus an indented
    // second line. As the first line is unindented, a rule with the leading blank adds it to both.
    const QString sql = QStringLiteral("SELECT 'it''s', \"Q\" FROM t WHERE p LIKE 'a\\_%'\r\n  AND x = 1\r\n");
    const QString back = ConvertToSQL(linesOf(ConvertToSource(linesOf(sql), rule)), rule);
    const QString lead = rule.bHdSpaceOn ? QStringLiteral(" ") : QString();
    QCOMPARE(back, lead + QStringLiteral("SELECT 'it''s', \"Q\" FROM t WHERE p LIKE 'a\\_%'\r\n") + lead
                       + QStringLiteral("  AND x = 1\r\n"));
}

void tst_memotext::presetsTable()
{
    const QStringList captions = PresetRuleCaptions();
    QCOMPARE(captions.size(), PresetRuleCount);
    QCOMPARE(captions.at(0), QStringLiteral("Java、C++"));
    // The rt constants are used as positions, so the captions must stay in the order of the
    // constants.
    QCOMPARE(captions.at(rtDELPHI), QStringLiteral("Pascal"));
    QCOMPARE(captions.at(rtDELPHI_BUILDER), QStringLiteral("Pascal（文字列リスト）"));
    QCOMPARE(captions.at(rtPHP), QStringLiteral("PHP"));
    // A preset that names one pair leaves the others empty.
    QVERIFY(PresetRule(rtVB).sBefore2.isEmpty() && PresetRule(rtVB).sAfter2.isEmpty());
    QCOMPARE(PresetRule(rtC).sAfter2, QStringLiteral("\\\""));
}

// Each of the first three lines takes 7 characters with its CR LF, so the lines start at 0, 7, 14
// and 21.
void tst_memotext::growSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("grown");
    const QString text = QStringLiteral("line1\r\nline2\r\nline3\r\nline4");
    // Runs from 9 to 17, inside line2 and inside line3. Both are taken whole, but the break after
    // line3 is not.
    QTest::newRow("middle of 2 to middle of 3") << text << 9 << 8 << "line2\r\nline3";
    // Ends at 14, exactly where line3 starts. That line has no selected character and is left out,
    // while the selected break stays.
    QTest::newRow("ends on the line break") << text << 7 << 7 << "line2\r\n";
    // Ends at 13, between CR and LF. The LF is added so that the pair is not torn apart.
    QTest::newRow("ends between CR and LF") << text << 7 << 6 << "line2\r\n";
    QTest::newRow("last line without break") << text << 23 << 1 << "line4";
    // An empty selection grows to the line the cursor is in.
    QTest::newRow("empty selection in a line") << text << 2 << 0 << "line1";
}

void tst_memotext::growSelection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, grown);
    // start and length are changed in place; the comparison below uses the new values.
    GrowSelectionToLines(text, start, length);
    QCOMPARE(text.mid(start, length), grown);
}

// An empty schema stands for the login schema. In the rows below level 1 is a schema, 3 an object
// and 4 a column.
static TNodeSelInfo node(const QString &text, int image, int level, int index, int parentIndex,
                         const QString &schema = QString(), bool parentExpanded = true)
{
    TNodeSelInfo n;
    n.sText = text;
    n.nObjType = image;
    n.nLevel = level;
    n.nIndex = index;
    n.nParentIndex = parentIndex;
    n.sSchema = schema;
    n.bParentExpanded = parentExpanded;
    return n;
}

void tst_memotext::treeText_data()
{
    QTest::addColumn<QList<TNodeSelInfo>>("records");
    QTest::addColumn<QString>("text");
    // The records come in the order t2, t1, but the text follows the position in the tree.
    // Neighbours of the same kind are joined by a comma.
    QTest::newRow("two tables of the login schema")
        << QList<TNodeSelInfo>{node("t2", otTable, 3, 1, 0), node("t1", otTable, 3, 0, 0)} << "\"t1\", \"t2\"";
    QTest::newRow("table of another schema") << QList<TNodeSelInfo>{node("t", otTable, 3, 0, 0, "s")} << "\"s\".\"t\"";
    // A selected schema node followed by its table merges into one qualified name instead of two
    // separate ones.
    QTest::newRow("login schema node with its table")
        << QList<TNodeSelInfo>{node("t1", otTable, 3, 0, 0), node("public", otLoginSchema, 1, 0, 0)}
        << "\"public\".\"t1\"";
    // The columns arrive around the table in mixed order. The table goes first, then a blank, then
    // the columns by position with commas.
    QTest::newRow("table with two columns")
        << QList<TNodeSelInfo>{node("c2", otColumn, 4, 1, 0), node("t1", otTable, 3, 0, 0), node("c1", otColumn, 4, 0, 0)}
        << "\"t1\" \"c1\", \"c2\"";
    QTest::newRow("name with quotes stays data")
        << QList<TNodeSelInfo>{node("\"x\"", otTable, 3, 0, 0)} << "\"\"\"x\"\"\"";
    // The column is selected, but its parent is collapsed and the user cannot see it, so it does
    // not get into the text.
    QTest::newRow("collapsed parent left out")
        << QList<TNodeSelInfo>{node("t1", otTable, 3, 0, 0), node("c1", otColumn, 4, 0, 1, QString(), false)} << "\"t1\"";
    QTest::newRow("aggregate never qualified")
        << QList<TNodeSelInfo>{node("public", otLoginSchema, 1, 0, 0), node("agg", otAggregate, 3, 0, 6)}
        << "\"agg\"";
    QTest::newRow("login schema then other schema")
        << QList<TNodeSelInfo>{node("app", otLoginSchema, 1, 0, 0), node("s", otSchema, 1, 1, 0)} << "\"app\" \"s\"";
    QTest::newRow("login schema node alone") << QList<TNodeSelInfo>{node("app", otLoginSchema, 1, 0, 0)} << "\"app\"";
}

void tst_memotext::treeText()
{
    QFETCH(QList<TNodeSelInfo>, records);
    QFETCH(QString, text);
    QCOMPARE(BuildTreeSelectionText(records), text);
}

// Covers the three cases for a schema: the login schema is left out, another one qualifies the
// name, and an empty one gives the bare name. Unlike in the tree, entries are separated by a
// blank.
void tst_memotext::listText()
{
    const QList<TListSelInfo> items{{QStringLiteral("t1"), QStringLiteral("kxuser")},
                                    {QStringLiteral("t2"), QStringLiteral("s")},
                                    {QStringLiteral("seq"), QString()}};
    QCOMPARE(BuildListSelectionText(items, QStringLiteral("kxuser")), QStringLiteral("\"t1\" \"s\".\"t2\" \"seq\""));
}

void tst_memotext::displayWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("width");
    // 4 for the tab at the start, 1 for the letter and 2 for the wide character make 7.
    QTest::newRow("tab, letter, double width") << QStringLiteral("\ta全") << 4 << 7;
    QTest::newRow("accented letter counts 2") << QStringLiteral("é") << 8 << 2;
    QTest::newRow("half-width kana counts 2") << QStringLiteral("ｱ") << 8 << 2;
    // The character takes two UTF-16 units in a QString, and the expected width is 4 for the pair.
    QTest::newRow("outside the basic plane counts 4") << QString::fromUcs4(U"\U0001F600") << 8 << 4;
    QTest::newRow("empty") << QString() << 8 << 0;
}

void tst_memotext::displayWidth()
{
    QFETCH(QString, text);
    QFETCH(int, tab);
    QFETCH(int, width);
    QCOMPARE(StrByteLength(text, tab), width);
}

void tst_memotext::saveNames_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("saved");
    // Without an object name the proposal is the fixed Script.sql. A typed name without extension
    // gets the one of the chosen filter, .txt for 2.
    QTest::newRow("new table") << "public" << "" << "Script.sql" << "out" << 2 << "out.txt";
    // An extension the user typed wins over the filter: out.sql stays, although filter 2 stands
    // for .txt.
    QTest::newRow("table") << "public" << "emp" << "public.emp.sql" << "out.sql" << 2 << "out.sql";
    // No schema means no leading dot in the proposal. The unknown extension .xyz is kept as part
    // of the name and .sql is added after it.
    QTest::newRow("role") << "" << "app" << "app.sql" << "out.xyz" << 1 << "out.xyz.sql";
    QTest::newRow("all files filter") << "" << "" << "Script.sql" << "out" << 3 << "out.sql";
}

void tst_memotext::saveNames()
{
    QFETCH(QString, schema);
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, saved);
    QCOMPARE(MemoSaveFileName(schema, name), proposed);
    QCOMPARE(MemoSaveFileWithExt(typed, filter), saved);
}

void tst_memotext::statements()
{
    // Values are parameters, never text; the synonym branches are Advanced Server's.
    const QString synonyms = ObjectTreeNamesSQL(otSynonym, 150000, true);
    // A synonym gets -1 in the place where the function query returns the oid, so both have the
    // same columns for the reader.
    QVERIFY(synonyms.startsWith(QStringLiteral("SELECT  Syn.synname, -1 ")));
    QVERIFY(synonyms.contains(QStringLiteral("Nms.nspname = :SCHEMA")));
    QVERIFY(synonyms.endsWith(QStringLiteral("ORDER BY      Syn.synname")));
    const QString functions = ObjectTreeNamesSQL(otFunction, 150000, false);
    QVERIFY(functions.startsWith(QStringLiteral("SELECT  Prc.proname, Prc.oid ")));
    QVERIFY(functions.contains(QStringLiteral("AND   Nms.nspname = :SCHEMA")));
    QVERIFY(ObjectTreeNamesSQL(otTable, 150000, false).contains(QStringLiteral("TblNsp.nspname = :SCHEMA")));

    const QString plain = ReferenceSearchSQL(false);
    const QString edb = ReferenceSearchSQL(true);
    QVERIFY(!plain.contains(QStringLiteral("pg_synonym")));
    // The Advanced Server text begins with the plain one, so the shared part cannot drift apart
    // between the two servers.
    QVERIFY(edb.startsWith(plain));
    QVERIFY(edb.contains(QStringLiteral("FROM pg_synonym s")));
    QVERIFY(edb.contains(QStringLiteral("s.synobjschema = ANY(CAST(:SCHEMAS AS text[]))")));
    QVERIFY(edb.contains(QStringLiteral("s.synname LIKE ('%' || :TEXT || '%')")));
    QVERIFY(plain.contains(QStringLiteral("a.attnum > 0 AND NOT a.attisdropped")));
    // Each element is quoted, and quotes and backslashes inside it get a backslash. The comma in
    // c\d,e therefore stays part of the element instead of starting a new one.
    QCOMPARE(TextArrayLiteral({QStringLiteral("a\"b"), QStringLiteral("c\\d,e")}),
             QStringLiteral("{\"a\\\"b\",\"c\\\\d,e\"}"));
}

void tst_memotext::userRulesStored()
{
    // Has to live until the end of the test, since both saving and loading below work on these
    // temporary settings.
    kxtest::TempSettings settings;
    std::array<TRuleDetails, UserRuleMax> rules;
    // The blanks around the name and the filled third pair are there to be lost if storing trims
    // or skips something; the comparison of rules[0] at the end would show it.
    rules[0].sRuleNm = QStringLiteral(" mine ");
    rules[0].sRowSt = QStringLiteral("s += ");
    rules[0].sStrChar = QStringLiteral("`");
    rules[0].bHdSpaceOn = true;
    rules[0].sBefore3 = QStringLiteral("`");
    rules[0].sAfter3 = QStringLiteral("\\`");
    rules[29].sRuleNm = QStringLiteral("last");
    rules[5].sRowSt = QStringLiteral("ignored: the slot is free");
    SaveUserRules(rules);

    TkxRegistry reg;
    // Reads one value straight from the registry. Saving and loading with the same wrong key would
    // otherwise agree with each other and pass.
    QVERIFY(reg.OpenKey(kxsettings::UserRuleKey(29), false));
    QCOMPARE(reg.GetString(QStringLiteral("RuleNm"), QString()), QStringLiteral("last"));
    reg.CloseKey();
    QCOMPARE(kxsettings::UserRuleKey(7), QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR\\USER_RULE7"));

    std::array<TRuleDetails, UserRuleMax> loaded;
    LoadUserRules(loaded);
    QCOMPARE(loaded[0], rules[0]);
    QCOMPARE(loaded[29].sRuleNm, QStringLiteral("last"));
    QVERIFY(loaded[5].IsFree());
    // The text put into slot 5 does not come back. A slot without a name counts as free, whatever
    // its other fields held.
    QVERIFY(loaded[5].sRowSt.isEmpty());
}

QTEST_MAIN(tst_memotext)
#include "tst_memotext.moc"

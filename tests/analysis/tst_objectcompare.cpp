// The object comparison without its window: the list statement per server,
// qualifier removal over tokens, and whole runs over two schemas of hostile
// names on the cluster, scripts built by the connection window's builders.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/twincompare.h"

#include "analysis/objectcompare.h"
#include "analysistestlist.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "editor/editorutils.h"
#include "objects/objectswindows.h"
#include "relations/relationswindows.h"

#include <QtTest>

using namespace kxanalysis;

namespace {
// The blank, the inner quotes and the non-ASCII letters make this name usable in SQL just in its
// quoted form, with the inner quotes doubled: "Cmp ""1"" 比較".
const QString kSchema1 = QStringLiteral("Cmp \"1\" 比較");
// A reserved word in lower case: it fails unquoted although its letters would survive folding, so
// it catches quoting that looks at upper case and blanks alone.
const QString kSchema2 = QStringLiteral("select");

// The same objects in both schemas, then what differs.
QString fixture(const QString &schema, bool first)
{
    // Quoted once here, because the same text goes into DROP, CREATE, SET search_path and the
    // trigger's function name.
    const QString s = QuoteRawName(schema);
    // With search_path on the schema, the unqualified names below are created inside it. The last
    // two places carry the differences: %2 changes the body of f(text) ('a' against 'b') and %3
    // gives "Diff" a second column on the second side. f(int4) stays the same on both sides, so a
    // mix-up of the overloads shows as a wrong result.
    QString sql = QStringLiteral(
                      "DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; SET search_path = %1;"
                      "CREATE TABLE \"Same T\" (\"Id\" int PRIMARY KEY, \"select\" text);"
                      "CREATE INDEX \"Ix Same\" ON \"Same T\" (\"select\");"
                      "CREATE FUNCTION f(int4) RETURNS int LANGUAGE sql AS 'SELECT 1';"
                      "CREATE FUNCTION f(text) RETURNS text LANGUAGE sql AS $$SELECT %2$$;"
                      "CREATE FUNCTION tf() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;"
                      "CREATE TRIGGER trg BEFORE INSERT ON \"Same T\" FOR EACH ROW EXECUTE FUNCTION %1.tf();"
                      "CREATE TABLE \"Diff\" (a int%3);")
                      .arg(s, first ? QStringLiteral("'a'") : QStringLiteral("'b'"),
                           first ? QString() : QStringLiteral(", b int"));
    // The second side's extra trigger is again named trg, but sits on "Diff". Paired by name alone
    // it could meet the trigger on "Same T"; with the table taken into account it has no partner.
    sql += first ? QStringLiteral("CREATE TABLE \"Only One\" (a int);")
                 : QStringLiteral("CREATE TABLE \"Only Two\" (a int);"
                                  "CREATE TRIGGER trg BEFORE INSERT ON \"Diff\" FOR EACH ROW EXECUTE FUNCTION tf();");
    // Names used later in the same session must not resolve in this schema because of the path set
    // above.
    return sql + QStringLiteral("RESET search_path;");
}

// "name|kind|補足①|result" of each row, sorted.
QStringList rowTexts(const QList<TCompareRow> &rows)
{
    // Sorting makes the result independent of the order in which the rows arrive. It goes by
    // character code: capitals come before small letters, and "Same T_pkey|…" before "Same T|…"
    // because '_' is lower than '|'.
    QStringList texts;
    for (const TCompareRow &r : rows)
        texts << QStringList{r.Object.Name, r.Object.Kind, r.Extra1(), r.ResultText}.join(QLatin1Char('|'));
    texts.sort();
    return texts;
}
} // namespace

// The runs on the cluster share the two schemas that initTestCase() creates and the one connection
// window in m_logon. A case that adds objects to these schemas has to take them out again, since
// twoSpecificSchemas() compares the complete list of rows.
class tst_objectcompare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listStatementPerServer_data();
    void listStatementPerServer();
    void qualifierRemoval_data();
    void qualifierRemoval();
    void emptyOrIndexScripts();
    void pairingRule();
    void pairingGoesOnAfterEachPause();
    void rowSortGoesOnAfterEachPause_data();
    void rowSortGoesOnAfterEachPause();
    void twoSpecificSchemas();
    void allSchemasPairBySchema();
    void scriptOptionsComeBackAfterStopAndError();
    void unreadableScriptIsAnErrorWithItsReason();

private:
    // Makes one side of a comparison. The object list is read at once, but the scripts are built
    // when the run calls Scripts, so an object may disappear in between;
    // unreadableScriptIsAnErrorWithItsReason() relies on this. The function object keeps a plain
    // pointer to the window, which must outlive the side.
    TCompareSide side(TfrmObject *form, const QString &schema)
    {
        TCompareSide s;
        // The empty list asks for no particular kinds, which gives all the kinds the server has.
        // The schema may also be kCompareAllSchemas.
        s.Objects = ReadCompareObjects(form->Session().Connection(), form->Session().DBVer(),
                                       form->Session().IsAdvancedServer(), {}, schema);
        s.Scripts = [form](int code, const QList<TCompareObject> &objects) {
            return ConnectionScripts(*form, code, objects);
        };
        return s;
    }
    // Stays null if initTestCase() ends early; the cases on the cluster use its form without a
    // further check.
    std::unique_ptr<kxtest::AnalysisLogon> m_logon;
};

void tst_objectcompare::initTestCase()
{
    EditorInitialize();
    RegisterObjectsWindows();
    RegisterRelationsWindows();
    KX_REQUIRE_DB();
    // The schemas must be there before the connection window opens on the first of them. Both
    // fixtures go out as one text.
    kxtest::execAsSuper(fixture(kSchema1, true) + fixture(kSchema2, false));
    m_logon = std::make_unique<kxtest::AnalysisLogon>(kSchema1);
    QVERIFY(m_logon->form);
}

void tst_objectcompare::cleanupTestCase()
{
    // The window on the first schema goes before the schema itself is dropped.
    m_logon.reset();
    // Qt Test calls this function even when initTestCase() was skipped, so the cluster may not be
    // there.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE")
                                .arg(QuoteRawName(kSchema1), QuoteRawName(kSchema2)));
}

void tst_objectcompare::listStatementPerServer_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    const QList<int> none;
    // Versions are in the server's numeric form: 150000 is 15.0 and 90200 is 9.2.0. On a plain
    // server the column protype must not be named at all, as a query with an unknown column fails
    // as a whole.
    QTest::newRow("15, every kind") << 150000 << false << none
                                    << QStringList{"'TABLE'", "'MATERIALIZED VIEW'", "'AGGREGATE'", "'PROCEDURE'"}
                                    << QStringList{"'PACKAGE'", "'SYNONYM'", "protype"};
    QTest::newRow("9.2 lacks newer kinds") << 90200 << false << none << QStringList{"'TABLE'", "'RULE'"}
                                           << QStringList{"'MATERIALIZED VIEW'", "'AGGREGATE'", "'PROCEDURE'"};
    // Version 10 has no procedures of its own on a plain server, but the advanced server does:
    // there protype tells procedures ('1') from functions ('0').
    QTest::newRow("advanced server 10") << 100000 << true << none
                                        << QStringList{"'PACKAGE'", "'SYNONYM'", "'PROCEDURE'",
                                                       "Prc.protype = '1'", "Prc.protype = '0'", "pkgname"}
                                        << QStringList{};
    QTest::newRow("asked kinds only") << 150000 << false << QList<int>{otTrigger, otRule}
                                      << QStringList{"'TRIGGER'", "'RULE'"} << QStringList{"'TABLE'", "'INDEX'"};
    // Materialized views came with 9.3. When nothing is left of the asked kinds on this server,
    // the statement falls back to the full list of kinds rather than becoming empty.
    QTest::newRow("asked kind missing: all") << 90200 << false << QList<int>{otMaterializedView}
                                             << QStringList{"'TABLE'", "'SEQUENCE'"} << QStringList{"'MATERIALIZED"};
}

void tst_objectcompare::listStatementPerServer()
{
    QFETCH(int, version);
    QFETCH(bool, advanced);
    QFETCH(QList<int>, asked);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // The second argument switches between one bound schema (false) and every schema (true).
    const QString sql = SetObjectSQL(asked, false, version, advanced);
    for (const QString &p : present)
        QVERIFY2(sql.contains(p), qPrintable(p));
    for (const QString &a : absent)
        QVERIFY2(!sql.contains(a), qPrintable(a));
    // One bound schema per branch, none with every schema.
    QCOMPARE(sql.count(QStringLiteral(":SCHEMA")), sql.count(QStringLiteral("UNION ALL")) + 1);
    // Over every schema there is nothing to bind, so a placeholder left in the text would be a
    // parameter without a value.
    QVERIFY(!SetObjectSQL(asked, true, version, advanced).contains(QStringLiteral(":SCHEMA")));
    // The sort applies to the whole union, so it stands once at the end and names its columns by
    // position.
    QVERIFY(sql.endsWith(QStringLiteral("ORDER BY 4, 2, 3")));
}

void tst_objectcompare::qualifierRemoval_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "CREATE TABLE s.t (a int)" << "s" << "CREATE TABLE t (a int)";
    // A plain text replacement of "s." would also cut into "users." and leave "userid"; the
    // removal has to compare whole names.
    QTest::newRow("name ending in the schema") << "SELECT users.id FROM s.users" << "s" << "SELECT users.id FROM users";
    // The schema is passed as its raw name, while the text holds it quoted with the inner quotes
    // doubled. The two must be brought to the same form before they are compared.
    QTest::newRow("quoted hostile") << "ALTER TABLE \"Cmp \"\"1\"\" 比較\".\"T\" OWNER TO x" << kSchema1
                                    << "ALTER TABLE \"T\" OWNER TO x";
    // An unquoted name folds to lower case, so S.t belongs to schema s and loses its qualifier.
    // "S" in quotes keeps its case and is another schema.
    QTest::newRow("unquoted folds") << "S.t, \"S\".u" << "s" << "t, \"S\".u";
    // The reverse of the row before: unquoted S means s, so for a schema really named S the quoted
    // form alone matches.
    QTest::newRow("upper-case schema only quoted") << "S.t, \"S\".u" << "S" << "S.t, u";
    // Two qualifiers in one text, the second inside the argument list: both have to go.
    QTest::newRow("reserved word") << "\"select\".f(\"select\".t)" << "select" << "f(t)";
    QTest::newRow("japanese unquoted") << "表.t" << "表" << "t";
    // The same four characters stand in a string, a line comment, a block comment and a
    // dollar-quoted body. Those belong to the text of the object; just the last s.t is a name in
    // code.
    QTest::newRow("literal and comments kept") << "'s.t' -- s.t\n/* s.t */ $$s.t$$ s.t" << "s"
                                               << "'s.t' -- s.t\n/* s.t */ $$s.t$$ t";
    // Here s follows a point and is therefore not the leading part of the name; removing it would
    // yield a.t, another object.
    QTest::newRow("middle part kept") << "a.s.t" << "s" << "a.s.t";
    // The point has to follow the name directly, and a bare s is a name in its own right.
    QTest::newRow("not followed by a point") << "s .t s" << "s" << "s .t s";
}

void tst_objectcompare::qualifierRemoval()
{
    QFETCH(QString, text);
    QFETCH(QString, schema);
    QFETCH(QString, expected);
    QCOMPARE(RemoveSchemaQualifier(text, schema), expected);
}

void tst_objectcompare::emptyOrIndexScripts()
{
    // Two empty scripts are the same text, yet they show nothing about the objects, so they must
    // not count as equal.
    QVERIFY(!CompareScriptsEqual(otTable, QString(), QString(), "a", "b"));
    QVERIFY(!CompareScriptsEqual(otTable, "x", QString(), "a", "b"));
    // Each script loses its own side's schema first: a.t and b.t both become t, and the rest is
    // the same.
    QVERIFY(CompareScriptsEqual(otTable, "CREATE TABLE a.t", "CREATE TABLE b.t", "a", "b"));
    // Index scripts as written.
    QVERIFY(!CompareScriptsEqual(otIndex, "CREATE INDEX i ON a.t", "CREATE INDEX i ON b.t", "a", "b"));
    QVERIFY(CompareScriptsEqual(otIndex, "CREATE INDEX i ON t", "CREATE INDEX i ON t", "a", "b"));
}

void tst_objectcompare::pairingRule()
{
    const TCompareObject f1{"s", "f", "FUNCTION", "int4", "int4", 10, {}};
    const TCompareObject trg{"s", "trg", "TRIGGER", {}, {}, -1, "t"};
    // The results below are positions in this list: 0 is the overload with another argument, 1 and
    // 2 are equal keys, 3 is the trigger in another schema on the same table, 4 the one in the
    // same schema on another table.
    QList<TCompareObject> others{{"s", "f", "FUNCTION", "text", "text", 20, {}},
                                 {"s", "f", "FUNCTION", "int4", "int4", 21, {}},
                                 {"s", "f", "FUNCTION", "int4", "int4", 22, {}},
                                 {"u", "trg", "TRIGGER", {}, {}, -1, "t"},
                                 {"s", "trg", "TRIGGER", {}, {}, -1, "u"}};
    // The last matching overload.
    QCOMPARE(FindMatchObject(f1, others, false), 2);
    // A trigger pairs on a table of the same name; the schema counts unless both places are specific.
    QCOMPARE(FindMatchObject(trg, others, false), -1);
    // With both places specific the schemas s and u may differ, so position 3 matches through its
    // table t. Position 4 shares the schema but sits on table u and stays out.
    QCOMPARE(FindMatchObject(trg, others, true), 3);
    // Names compare with their case.
    QCOMPARE(FindMatchObject({"s", "F", "FUNCTION", "int4", {}, 1, {}}, others, true), -1);
}

void tst_objectcompare::pairingGoesOnAfterEachPause()
{
    // Equal keys on both sides (the later ones pair first), kinds mixed, and
    // objects without a partner on each side.
    const QList<TCompareObject> side1{{"s", "f", "FUNCTION", "int4", "int4", 1, {}},
                                      {"s", "t", "TABLE", {}, {}, -1, {}},
                                      {"s", "f", "FUNCTION", "int4", "int4", 2, {}},
                                      {"s", "only1", "TABLE", {}, {}, -1, {}},
                                      {"s", "f", "FUNCTION", "text", "text", 3, {}}};
    // The OIDs tell equal keys apart in the result. The two f(int4) of side 1 take 13 and 12 from
    // the end of this list, which leaves 11 over; t meets t although its position differs.
    const QList<TCompareObject> side2{{"s", "f", "FUNCTION", "int4", "int4", 11, {}},
                                      {"s", "only2", "VIEW", {}, {}, -1, {}},
                                      {"s", "f", "FUNCTION", "int4", "int4", 12, {}},
                                      {"s", "t", "TABLE", {}, {}, -1, {}},
                                      {"s", "f", "FUNCTION", "int4", "int4", 13, {}}};
    // What a run gives: each batch's pairs by OID, then the unpaired rows.
    // Paused, the pairing is held before every second object, so each call
    // pairs one object.
    const auto outcome = [&](bool pauses, int *heldCalls) {
        // The first four switches choose which results are listed, the last one says whether both
        // places are specific schemas. It is off here, so the schema takes part in the pairing.
        TCompareRun run(side1, side2, {true, true, true, true, false});
        int asked = 0;
        // The counter lives on between the calls: ask 1 lets an object through, ask 2 holds, ask 3
        // lets the next one through, and so on. A condition that held at the first ask of a call
        // would make no progress. Without pauses Pair() is not called here at all, and NextBatch()
        // has to bring about the pairing itself.
        while (pauses && !run.Pair([&asked] { return ++asked % 2 == 0; }))
            ++*heldCalls;
        QStringList seen;
        // The two lists of a batch run in parallel: position k of one is the partner of position k
        // of the other.
        TCompareRun::TBatch batch;
        while (run.NextBatch(batch))
            for (qsizetype k = 0; k < batch.Objects1.size(); ++k)
                seen << QStringLiteral("%1:%2-%3")
                            .arg(batch.ObjectType)
                            .arg(batch.Objects1.at(k).OID)
                            .arg(batch.Objects2.at(k).OID);
        run.AddUnpaired(
            [&seen](const TCompareRow &r) { seen << QStringLiteral("%1 %2 %3").arg(r.Object.Name, r.ResultText).arg(r.Object.OID); },
            {});
        return seen;
    };
    int held = 0;
    const QStringList paused = outcome(true, &held);
    // One object per call means at least one hold for each of the five objects of side 1; fewer
    // would show that the pause was ignored.
    QVERIFY(held >= side1.size());
    QCOMPARE(paused, outcome(false, &held));
    // Three pairs; f(text) and only1 on side 1, only2 and f(int4) 11 on side 2.
    QCOMPARE(paused.size(), 3 + 4);
}

void tst_objectcompare::rowSortGoesOnAfterEachPause_data()
{
    // 255 stays just below one run and 257 just above it. 3001 rows fill eleven runs of 256 and
    // leave 185 rows for a twelfth, so the last run is a short one.
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("descending");
    // Around the sorted runs' length (256) and over several merge passes.
    for (const int rows : {0, 1, 255, 257, 3001})
        for (const bool descending : {false, true})
            QTest::addRow("%d rows, %s", rows, descending ? "descending" : "ascending") << rows << descending;
}

void tst_objectcompare::rowSortGoesOnAfterEachPause()
{
    QFETCH(int, rows);
    QFETCH(bool, descending);
    // Few distinct keys: equal keys must keep their places' order.
    std::vector<std::pair<QString, int>> expected;
    TCompareRowSort sort(descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    for (int i = 0; i < rows; ++i) {
        // 7919 leaves 62 on division by 97, so the keys jump: rows 0, 1 and 2 get k0, k62 and k27.
        // The pattern repeats after 97 rows, and row 97 has k0 again. The row number goes along as
        // the second value and makes the order among equal keys visible.
        const QString key = QStringLiteral("k%1").arg((i * 7919) % 97);
        sort.Rows.push_back({key, i});
        expected.emplace_back(key, i);
    }
    // Descending turns the comparison round, not the sorted list: reversing the list would also
    // reverse the equal keys, which must keep their original order in both directions.
    std::stable_sort(expected.begin(), expected.end(), [descending](const auto &a, const auto &b) {
        return descending ? a.first > b.first : a.first < b.first;
    });
    // Held at every ask but the first of each call: the sort goes on from
    // where it was held, one share per call.
    int calls = 0;
    // The counter starts anew in each call, so the first ask passes and some work gets done. Were
    // it kept across the calls, later calls would be held at once and the loop would not end.
    for (;;) {
        int asked = 0;
        ++calls;
        if (sort.Step([&asked] { return ++asked > 1; }))
            break;
        // A sort that makes no progress ends as a failed check instead of hanging the program.
        QVERIFY(calls < 100000);
    }
    // More than 256 rows need at least two sorted runs and a merge, which must not fit into two
    // calls.
    if (rows > 256)
        QVERIFY(calls > 2);
    // Checked before the loop below, which indexes Rows by the expected count.
    QCOMPARE(int(sort.Rows.size()), rows);
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(sort.Rows[size_t(i)].Key, expected[size_t(i)].first);
        QCOMPARE(sort.Rows[size_t(i)].Row, expected[size_t(i)].second);
    }
}

void tst_objectcompare::twoSpecificSchemas()
{
    TfrmObject *form = m_logon->form;
    const TCompareSide side1 = side(form, kSchema1);
    const TCompareSide side2 = side(form, kSchema2);
    // A list for a specific schema must hold nothing from elsewhere, or the rows below would not
    // be those of the fixture.
    for (const TCompareObject &o : side1.Objects)
        QCOMPARE(o.Schema, kSchema1);
    QList<TCompareRow> rows;
    QVERIFY(kxtest::CompareObjects(side1, side2, {true, true, true, true, true},
                           [&rows](const TCompareRow &r) { rows.append(r); }));
    // The second field is the kind, the third the argument types of a function or the table of a
    // trigger. "Same T_pkey" is the index the server makes for the primary key. The equal results
    // also show that the differing schema names in the scripts do not count.
    QCOMPARE(rowTexts(rows), (QStringList{
                                 "Diff|TABLE||内容不一致",
                                 "Ix Same|INDEX||内容一致",
                                 "Only One|TABLE||比較先１にのみ存在",
                                 "Only Two|TABLE||比較先２にのみ存在",
                                 "Same T_pkey|INDEX||内容一致",
                                 "Same T|TABLE||内容一致",
                                 "f|FUNCTION|int4|内容一致",
                                 "f|FUNCTION|text|内容不一致",
                                 "tf|FUNCTION||内容一致",
                                 "trg|TRIGGER|Diff|比較先２にのみ存在",
                                 "trg|TRIGGER|Same T|内容一致",
                             }));
    // Each side keeps its own OID; the one-sided rows have -1 on the other.
    for (const TCompareRow &r : rows) {
        // f(text) differs between the sides and has an overload, so it shows whether the OIDs come
        // from the right function. The server resolves the signature itself; the quoted schema
        // names hold no single quote and fit into the literal as they are.
        if (r.Object.Name == "f" && r.Object.Param == "text") {
            QCOMPARE(QString::number(r.OID1),
                     kxtest::superScalar(QStringLiteral("SELECT '%1.f(text)'::regprocedure::oid").arg(QuoteRawName(kSchema1))));
            QCOMPARE(QString::number(r.OID2),
                     kxtest::superScalar(QStringLiteral("SELECT '%1.f(text)'::regprocedure::oid").arg(QuoteRawName(kSchema2))));
            QCOMPARE(r.Extra2(), QStringLiteral("text"));
        }
        if (r.ResultText == kCompareOnly1)
            QCOMPARE(r.OID2, -1);
    }
    // The choice hides results.
    rows.clear();
    // Only the second switch is on, the one for differing contents, so the equal and the one-sided
    // rows drop out.
    QVERIFY(kxtest::CompareObjects(side1, side2, {false, true, false, false, true},
                           [&rows](const TCompareRow &r) { rows.append(r); }));
    QCOMPARE(rowTexts(rows), (QStringList{"Diff|TABLE||内容不一致", "f|FUNCTION|text|内容不一致"}));
}

void tst_objectcompare::allSchemasPairBySchema()
{
    TfrmObject *form = m_logon->form;
    // Side 1 takes in every schema, hence also kSchema2 and with it all the objects of side 2.
    const TCompareSide side1 = side(form, kCompareAllSchemas);
    const TCompareSide side2 = side(form, kSchema2);
    QVERIFY(std::any_of(side1.Objects.cbegin(), side1.Objects.cend(),
                        [](const TCompareObject &o) { return o.Schema == QStringLiteral("pg_catalog"); }));
    QList<TCompareRow> rows;
    // The last switch is off because side 1 is not a specific schema. Otherwise objects of equal
    // name from other schemas, such as tf in kSchema1, could pair with those of side 2.
    QVERIFY(kxtest::CompareObjects(side1, side2, {true, true, true, true, false},
                           [&rows](const TCompareRow &r) { rows.append(r); }));
    // The second schema's objects meet themselves; the first schema's are only on side 1.
    int equal = 0;
    for (const TCompareRow &r : rows) {
        // Since side 1 contains side 2, no row can exist on side 2 alone. A paired object is
        // compared with itself, so a differing result would point to a wrong partner.
        QCOMPARE(r.ResultText, r.Object.Schema == kSchema2 ? kCompareEqual : kCompareOnly1);
        equal += r.ResultText == kCompareEqual ? 1 : 0;
    }
    // Each object of side 2 has to be found once; a smaller number means that some stayed without
    // a partner.
    QCOMPARE(equal, side2.Objects.size());
}

void tst_objectcompare::scriptOptionsComeBackAfterStopAndError()
{
    // These values are the opposite of what a run sets (2, false, false), so options that were not
    // put back are noticed.
    ScriptOption.Owner = 1;
    ScriptOption.Index = true;
    ScriptOption.Insert = true;
    const TCompareObject t{"a", "t", "TABLE", {}, {}, -1, {}};
    int calls = 0;
    // Two equal objects give two pairs, so a stop after the first row has something left to leave
    // out. Side 2 gets a copy of this function, which counts in the same variable.
    TCompareSide side1{{t, t}, [&calls](int, const QList<TCompareObject> &objects) {
                           ++calls;
                           // What the builders see during the run.
                           if (ScriptOption.Owner != 2 || ScriptOption.Index || ScriptOption.Insert)
                               return QList<TCompareScript>();
                           return QList<TCompareScript>(objects.size(), {QStringLiteral("x"), QString()});
                       }};
    TCompareSide side2{{t, t}, side1.Scripts};
    QList<TCompareRow> rows;
    const auto add = [&rows](const TCompareRow &r) { rows.append(r); };

    // Stopped once a row is there: that row stays.
    QVERIFY(!kxtest::CompareObjects(side1, side2, {true, true, true, true, true}, add, [&rows] { return !rows.isEmpty(); }));
    // One row for two pairs: the second pair was not listed after the stop.
    QCOMPARE(rowTexts(rows), QStringList{"t|TABLE||内容一致"});
    QCOMPARE(std::tie(ScriptOption.Owner, ScriptOption.Index, ScriptOption.Insert), std::make_tuple(1, true, true));

    // Escape seen while the scripts were built: none of their rows.
    rows.clear();
    // The stop condition turns true inside the script function. It can therefore first be seen
    // after the scripts are built and before their rows are added.
    bool built = false;
    TCompareSide seen{{t}, [&built](int, const QList<TCompareObject> &) {
                          built = true;
                          return QList<TCompareScript>{{QStringLiteral("x"), QString()}};
                      }};
    QVERIFY(!kxtest::CompareObjects(seen, seen, {true, true, true, true, true}, add, [&built] { return built; }));
    QCOMPARE(rows.size(), 0);

    // Side 2 now throws while side 1 still works. The exception has to reach the caller, and the
    // options must be put back on that way out too.
    side2.Scripts = [](int, const QList<TCompareObject> &) -> QList<TCompareScript> { throw Exception("lost"); };
    QVERIFY_THROWS_EXCEPTION(Exception, kxtest::CompareObjects(side1, side2, {true, true, true, true, true}, add));
    QCOMPARE(std::tie(ScriptOption.Owner, ScriptOption.Index, ScriptOption.Insert), std::make_tuple(1, true, true));
    // Without a call the check of the options inside the script function would have proved
    // nothing.
    QVERIFY(calls > 0);
}

void tst_objectcompare::unreadableScriptIsAnErrorWithItsReason()
{
    // Listed on both sides, gone from side 2 before its scripts are read: a
    // table (built in bulk) and a function (built one by one).
    const QString create = QStringLiteral("CREATE TABLE %1.\"Gone\" (a int);"
                                          "CREATE FUNCTION %1.gone_f() RETURNS int LANGUAGE sql AS 'SELECT 1';");
    kxtest::execAsSuper(create.arg(QuoteRawName(kSchema1)) + create.arg(QuoteRawName(kSchema2)));
    // IF EXISTS lets it run for a schema whose objects are already gone.
    const auto dropFrom = [](const QString &schema) {
        kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS %1.\"Gone\"; DROP FUNCTION IF EXISTS %1.gone_f()")
                                .arg(QuoteRawName(schema)));
    };
    TfrmObject *form = m_logon->form;
    // The order matters: both lists are read while the objects exist, then side 2 loses them, and
    // the run asks for the scripts after that.
    TCompareSide side1 = side(form, kSchema1);
    TCompareSide side2 = side(form, kSchema2);
    dropFrom(kSchema2);
    QList<TCompareRow> rows;
    // Listed whatever the choice: an error is none of the four results.
    const bool done = kxtest::CompareObjects(side1, side2, {false, false, false, false, true},
                                     [&rows](const TCompareRow &r) { rows.append(r); });
    // Before the checks, because a failed QVERIFY leaves the function and the objects would stay
    // in the first schema.
    dropFrom(kSchema1);
    QVERIFY(done);
    QStringList names;
    for (const TCompareRow &r : rows) {
        names << r.Object.Name;
        // The row names the side whose script could not be read, here the second; side 1 still has
        // its objects and must not be blamed.
        QVERIFY2(r.ResultText.startsWith(kCompareScriptError + QStringLiteral(" (比較先２: ")), qPrintable(r.ResultText));
        QVERIFY2(!r.ResultText.contains(QStringLiteral("比較先１")), qPrintable(r.ResultText));
        // The part " (比較先２: " takes 8 characters, so a surplus of more than 12 leaves at least 5
        // for the reason and what closes it.
        QVERIFY2(r.ResultText.size() > kCompareScriptError.size() + 12, qPrintable(r.ResultText)); // a reason is given
        // A server message can run over several lines, but the result has to fit into one row of
        // the list.
        QVERIFY(!r.ResultText.contains(QLatin1Char('\n')));
    }
    names.sort();
    QCOMPARE(names, (QStringList{"Gone", "gone_f"}));
}

QTEST_MAIN(tst_objectcompare)
#include "tst_objectcompare.moc"

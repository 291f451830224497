/*
 * Checks the lookups that hang on an object type code: name to code and back, window and picture,
 * and the yes/no questions asked of a kind. Except for the read-back sweep, the tests are table
 * driven: a _data slot fills rows and the slot named like it runs once per row. The read-back and
 * question tests also walk all codes from -2 to 299, so they meet numbers that belong to no kind.
 * The tests call free functions and share no state, so their order does not matter.
 */
#include "core/objecttypes.h"

#include <QtTest>

#include <functional>

// Qt Test finds the tests through the private slots and pairs a data slot with its test by the
// _data suffix. Renaming one of a pair without the other leaves the test without its rows.
class tst_ObjectTypes : public QObject
{
    Q_OBJECT

private slots:
    void nameToCode_data();
    void nameToCode();
    void codeToName_data();
    void codeToName();
    void everyNamedCodeReadsBack();
    void kindRow_data();
    void kindRow();
    void kindsAnswering_data();
    void kindsAnswering();
};

void tst_ObjectTypes::nameToCode_data()
{
    // The lookup ignores case but needs the whole name: a leading blank or a plural gives -1. The
    // materialized view and its log must stay apart (61 and 62), so a match on the beginning of
    // the name would not do.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::newRow("lower") << "table" << 45;
    QTest::newRow("mixed") << "Table" << 45;
    QTest::newRow("upper") << "TABLE" << 45;
    QTest::newRow("leading blank") << " TABLE" << -1;
    QTest::newRow("plural") << "TABLES" << -1;
    QTest::newRow("materialized view") << "MATERIALIZED VIEW" << 61;
    QTest::newRow("materialized view log") << "MATERIALIZED VIEW LOG" << 62;
    QTest::newRow("package body") << "PACKAGE BODY" << 54;
    QTest::newRow("schema has no code") << "SCHEMA" << -1;
    QTest::newRow("column") << "COLUMN" << 154;
    QTest::newRow("user") << "USER" << 2;
    QTest::newRow("aggregate") << "aggregate" << 128;
    QTest::newRow("empty") << "" << -1;
}

void tst_ObjectTypes::nameToCode()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QCOMPARE(GetObjectTypeCode(name), code);
}

void tst_ObjectTypes::codeToName_data()
{
    // The reverse lookup is not symmetric. Codes 2 and 3 share the name USER, code 4 gives SCHEMA
    // although that name has no code, and 154 gives an empty name although COLUMN finds it. Codes
    // without a name give an empty string, negative ones included.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("2") << 2 << "USER";
    QTest::newRow("3 second user code") << 3 << "USER";
    QTest::newRow("4 schema") << 4 << "SCHEMA";
    QTest::newRow("45") << 45 << "TABLE";
    QTest::newRow("127") << 127 << "RULE";
    QTest::newRow("154 column has no name") << 154 << "";
    QTest::newRow("71") << 71 << "";
    QTest::newRow("126") << 126 << "";
    QTest::newRow("0") << 0 << "";
    QTest::newRow("-1") << -1 << "";
}

void tst_ObjectTypes::codeToName()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(GetObjectTypeName(code), name);
}

// Apart from the three documented exceptions the conversions are inverse.
void tst_ObjectTypes::everyNamedCodeReadsBack()
{
    for (int code = -2; code < 300; ++code) {
        const QString name = GetObjectTypeName(code);
        // The empty name skips unused codes and also 154, the third exception. Code 3 would read
        // back as 2 because both are USER, and code 4 would read back as -1, so these two are left
        // out by number.
        if (name.isEmpty() || code == 3 || code == 4)
            continue;
        QCOMPARE(GetObjectTypeCode(name), code);
    }
}

// addColumn and QFETCH carry the value in a QVariant, which needs the type registered at namespace
// scope before its first use.
Q_DECLARE_METATYPE(TObjectWindowKind)

// What the kind table gives per code: the definition window (none: the code
// opens nothing), the comment catalog and the picture.
void tst_ObjectTypes::kindRow_data()
{
    // Rows with hasWindow false still have to fill the window column; their W::User is a filler
    // that is not compared. The image equals the code in the rows for known codes, even where the
    // window belongs to another kind: 73 opens the table window but keeps picture 73. Unknown 71
    // gives -1.
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("hasWindow");
    QTest::addColumn<TObjectWindowKind>("window");
    QTest::addColumn<int>("image");
    using W = TObjectWindowKind;
    QTest::newRow("user") << 2 << true << W::User << 2;
    QTest::newRow("second user code") << 3 << true << W::User << 3;
    QTest::newRow("schema") << 4 << true << W::Schema << 4;
    QTest::newRow("login schema node") << 126 << true << W::Schema << 126;
    QTest::newRow("table") << 45 << true << W::Table << 45;
    QTest::newRow("table partition opens the table") << 73 << true << W::Table << 73;
    QTest::newRow("index partition opens the index") << 74 << true << W::Index << 74;
    QTest::newRow("index") << 46 << true << W::Index << 46;
    QTest::newRow("sequence") << 58 << true << W::Sequence << 58;
    QTest::newRow("function") << 52 << true << W::Source << 52;
    QTest::newRow("package") << 53 << true << W::Source << 53;
    QTest::newRow("package body has no window") << 54 << false << W::User << 54;
    QTest::newRow("type") << 55 << true << W::Source << 55;
    QTest::newRow("type body") << 56 << false << W::User << 56;
    QTest::newRow("trigger") << 57 << true << W::Trigger << 57;
    QTest::newRow("synonym") << 60 << true << W::Synonym << 60;
    QTest::newRow("constraint") << 66 << true << W::Constraint << 66;
    QTest::newRow("database link") << 64 << false << W::User << 64;
    QTest::newRow("rule") << 127 << true << W::Rule << 127;
    QTest::newRow("aggregate") << 128 << true << W::Aggregate << 128;
    QTest::newRow("policy opens through its table, has no kind name") << 129 << true << W::Policy << 129;
    QTest::newRow("column") << 154 << false << W::User << 154;
    QTest::newRow("unknown") << 71 << false << W::User << -1;
}

void tst_ObjectTypes::kindRow()
{
    QFETCH(int, code);
    QFETCH(bool, hasWindow);
    QFETCH(TObjectWindowKind, window);
    QFETCH(int, image);
    TObjectWindowKind found = TObjectWindowKind::User;
    QCOMPARE(ObjectWindowKindOf(code, found), hasWindow);
    // The window is compared only when the lookup reports one, since the value in the row means
    // nothing otherwise.
    if (hasWindow)
        QCOMPARE(found, window);
    QCOMPARE(ObjectTypeImage(code), image);
}

using TKindQuestion = std::function<bool(ObjectTypeCode)>;
Q_DECLARE_METATYPE(TKindQuestion)

// Each question the windows ask of a kind, and every code that answers yes.
void tst_ObjectTypes::kindsAnswering_data()
{
    QTest::addColumn<TKindQuestion>("question");
    QTest::addColumn<QList<int>>("codes");
    // Turns a pointer to a member of TObjectKindSql into a question: for a code it reads that
    // member from the kind's entry and converts it to bool. The rows can then name a property
    // instead of repeating a lambda.
    const auto sql = [](auto member) {
        return TKindQuestion([member](ObjectTypeCode c) { return bool(ObjectKindSql(c).*member); });
    };
    QTest::newRow("has columns and rows") << sql(&TObjectKindSql::Columns)
                                          << QList<int>{otTable, otView, otMaterializedView};
    QTest::newRow("query kept as a rule") << sql(&TObjectKindSql::ReturnRule)
                                          << QList<int>{otView, otMaterializedView};
    QTest::newRow("run by the execution window") << sql(&TObjectKindSql::Runs)
                                                 << QList<int>{otProcedure, otFunction, otPackage};
    QTest::newRow("brings its indexes and rows") << sql(&TObjectKindSql::IndexesAndRows) << QList<int>{otTable};
    QTest::newRow("shown as another kind")
        << TKindQuestion([](ObjectTypeCode c) { return ShownKind(c) != c; }) << QList<int>{otPackageBody};
    QTest::newRow("a package body shows its package")
        << TKindQuestion([](ObjectTypeCode c) { return ShownKind(c) == otPackage; })
        << QList<int>{otPackage, otPackageBody};
    QTest::newRow("known by oid") << sql(&TObjectKindSql::ByOid)
                                  << QList<int>{otProcedure, otFunction, otAggregate};
    QTest::newRow("on its table") << TKindQuestion(KindOnTable) << QList<int>{otTrigger, otRule};
    QTest::newRow("schema") << TKindQuestion(IsSchemaKind) << QList<int>{otSchema, otLoginSchema};
    QTest::newRow("stored in a tablespace")
        << sql(&TObjectKindSql::Stored) << QList<int>{otTable, otIndex, otSequence, otMaterializedView};
    QTest::newRow("partition opens as its owner")
        << TKindQuestion([](ObjectTypeCode c) { return ObjectKindWindowArgs(c).OwnerName; })
        << QList<int>{otTablePartition, otIndexPartition};
    QTest::newRow("relation privileges")
        << TKindQuestion([](ObjectTypeCode c) { return ObjectKindSql(c).Grant == TGrantClass::Relation; })
        << QList<int>{otTable, otView, otMaterializedView};
    QTest::newRow("routine privileges")
        << TKindQuestion([](ObjectTypeCode c) { return ObjectKindSql(c).Grant == TGrantClass::Routine; })
        << QList<int>{otProcedure, otFunction, otAggregate};
    QTest::newRow("pasted body keeps its schema prefix")
        << TKindQuestion([](ObjectTypeCode c) {
               // The package is excluded by hand, so this row makes no statement about its paste
               // rule; a package whose rule is Signature or Trigger would otherwise join the list.
               const TPasteRule rule = ObjectKindSql(c).Paste;
               return c != otPackage && (rule == TPasteRule::Signature || rule == TPasteRule::Trigger);
           })
        << QList<int>{otProcedure, otFunction, otType, otTrigger, otAggregate};
    QTest::newRow("only on the advanced server")
        << TKindQuestion([](ObjectTypeCode c) {
               // Both calls differ only in the last flag. A code is listed when that flag alone
               // makes it available, so kinds present in both cases, or in neither, stay out.
               return !KindOnServer(c, 150000, false) && KindOnServer(c, 150000, true);
           })
        << QList<int>{otPackage, otPackageBody, otSynonym, otDatabaseLink};
}

void tst_ObjectTypes::kindsAnswering()
{
    QFETCH(TKindQuestion, question);
    QFETCH(QList<int>, codes);
    QList<int> found;
    // Codes are collected in ascending order and the lists are compared with their order, so a row
    // must name its codes from lowest to highest. Numbers without a kind are asked too and have to
    // answer no, which also means ShownKind must return them unchanged.
    for (int code = -2; code < 300; ++code)
        if (question(code))
            found << code;
    QCOMPARE(found, codes);
}

QTEST_MAIN(tst_ObjectTypes)
#include "tst_objecttypes.moc"

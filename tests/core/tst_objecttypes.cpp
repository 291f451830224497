#include "core/objecttypes.h"

#include <QtTest>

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
};

void tst_ObjectTypes::nameToCode_data()
{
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
        if (name.isEmpty() || code == 3 || code == 4)
            continue;
        QCOMPARE(GetObjectTypeCode(name), code);
    }
}

Q_DECLARE_METATYPE(TObjectWindowKind)

// What the kind table gives per code: the definition window (none: the code
// opens nothing), the comment catalog and the picture.
void tst_ObjectTypes::kindRow_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("hasWindow");
    QTest::addColumn<TObjectWindowKind>("window");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<int>("image");
    using W = TObjectWindowKind;
    QTest::newRow("user") << 2 << true << W::User << "" << 2;
    QTest::newRow("second user code") << 3 << true << W::User << "" << 3;
    QTest::newRow("schema") << 4 << true << W::Schema << "" << 4;
    QTest::newRow("login schema node") << 126 << true << W::Schema << "" << 126;
    QTest::newRow("table") << 45 << true << W::Table << "pg_class" << 45;
    QTest::newRow("table partition opens the table") << 73 << true << W::Table << "" << 73;
    QTest::newRow("index partition opens the index") << 74 << true << W::Index << "" << 74;
    QTest::newRow("index") << 46 << true << W::Index << "pg_class" << 46;
    QTest::newRow("sequence") << 58 << true << W::Sequence << "pg_class" << 58;
    QTest::newRow("function") << 52 << true << W::Source << "pg_proc" << 52;
    QTest::newRow("package") << 53 << true << W::Source << "" << 53;
    QTest::newRow("package body has no window") << 54 << false << W::User << "pg_namespace" << 54;
    QTest::newRow("type") << 55 << true << W::Source << "pg_type" << 55;
    QTest::newRow("type body") << 56 << false << W::User << "" << 56;
    QTest::newRow("trigger") << 57 << true << W::Trigger << "pg_trigger" << 57;
    QTest::newRow("synonym") << 60 << true << W::Synonym << "pg_synonym" << 60;
    QTest::newRow("constraint") << 66 << true << W::Constraint << "pg_constraint" << 66;
    QTest::newRow("database link") << 64 << false << W::User << "" << 64;
    QTest::newRow("rule") << 127 << true << W::Rule << "pg_rewrite" << 127;
    QTest::newRow("aggregate") << 128 << true << W::Aggregate << "pg_proc" << 128;
    QTest::newRow("policy opens through its table, has no kind name") << 129 << true << W::Policy << "" << 129;
    QTest::newRow("column") << 154 << false << W::User << "" << 154;
    QTest::newRow("unknown") << 71 << false << W::User << "" << -1;
}

void tst_ObjectTypes::kindRow()
{
    QFETCH(int, code);
    QFETCH(bool, hasWindow);
    QFETCH(TObjectWindowKind, window);
    QFETCH(QString, catalog);
    QFETCH(int, image);
    TObjectWindowKind found = TObjectWindowKind::User;
    QCOMPARE(ObjectWindowKindOf(code, found), hasWindow);
    if (hasWindow)
        QCOMPARE(found, window);
    QCOMPARE(ObjectCommentCatalog(code), catalog);
    QCOMPARE(ObjectTypeImage(code), image);
}

QTEST_MAIN(tst_ObjectTypes)
#include "tst_objecttypes.moc"

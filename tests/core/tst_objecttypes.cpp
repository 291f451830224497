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

QTEST_MAIN(tst_ObjectTypes)
#include "tst_objecttypes.moc"

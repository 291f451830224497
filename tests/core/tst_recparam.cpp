/*
 * Checks how a connection record is turned into display text and how logon parameters become a
 * connect string. No server is needed: the records and parameter maps are built in memory and the
 * resulting text is compared. The display tests share one fixed record and vary only style,
 * parameter list and short form, while the connect string tests feed the same values to both
 * GetConnectString overloads.
 */
#include "core/recparam.h"
#include "platform/db/kxconnection.h"

#include <QtTest>

class tst_RecParam : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void makeKeepsFieldOrder();
    void connectString_data();
    void connectString();
};

// All rows describe the record built in format(): user postgres, object orders, schema public,
// table items, at sales/db1:5432. The style only chooses which of these stand before the @ and
// whether the schema follows the port.
void tst_RecParam::format_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("params");
    QTest::addColumn<bool>("shortForm");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "" << false << "postgres @ sales/db1:5432";
    // The full text has 25 characters, above the limit of 12, so its first 10, "postgres @", are
    // kept and one ellipsis character follows.
    QTest::newRow("0 short") << 0 << "" << true << QStringLiteral("postgres @…");
    QTest::newRow("1") << 1 << "" << false << "postgres.orders @ sales/db1:5432";
    QTest::newRow("2") << 2 << "" << false << "postgres @ sales/db1:5432:public";
    QTest::newRow("3") << 3 << "" << false << "public @ sales/db1:5432";
    QTest::newRow("4") << 4 << "" << false << "public.orders @ sales/db1:5432";
    // Without a parameter list no empty parentheses appear.
    QTest::newRow("5 without list equals 4") << 5 << "" << false << "public.orders @ sales/db1:5432";
    QTest::newRow("5 with list") << 5 << "integer, text" << false << "public.orders(integer, text) @ sales/db1:5432";
    QTest::newRow("6") << 6 << "" << false << "public.items.orders @ sales/db1:5432";
    QTest::newRow("7") << 7 << "" << false << "orders @ sales/db1:5432";
    // Styles outside 0 to 7 give empty text, and the short form adds no ellipsis to it.
    QTest::newRow("8 empty") << 8 << "" << false << "";
    QTest::newRow("8 short empty") << 8 << "" << true << "";
    QTest::newRow("-1 empty") << -1 << "" << false << "";
}

void tst_RecParam::format()
{
    QFETCH(int, style);
    QFETCH(QString, params);
    QFETCH(bool, shortForm);
    QFETCH(QString, text);
    // All nine arguments are strings, so the compiler would not notice two that are swapped;
    // makeKeepsFieldOrder guards the order.
    const TRecParam r = MakeRecParam(QStringLiteral("db1"), QStringLiteral("sales"), QStringLiteral("public"),
                                     QStringLiteral("5432"), QStringLiteral("postgres"), QStringLiteral("s3cret"),
                                     QStringLiteral("orders"), params, QStringLiteral("items"));
    const QString result = FormatRecParam(r, style, shortForm);
    QCOMPARE(result, text);
    // Holds for all the rows: no style may show the password, although the record carries one.
    QVERIFY(!result.contains(QLatin1String("s3cret")));
}

void tst_RecParam::makeKeepsFieldOrder()
{
    // Nine different digits make any mix-up of two fields visible in the comparison.
    const TRecParam r = MakeRecParam("1", "2", "3", "4", "5", "6", "7", "8", "9");
    QCOMPARE(QStringList({r.strServer, r.strDB, r.strSchema, r.strPort, r.strUserNm, r.strPassword, r.strObjNm,
                          r.strParamNm, r.strTblNm}),
             QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // Short form: 12 characters stay whole, 13 become 10 and the ellipsis.
    TRecParam s;
    // Style 0 uses just user, database, server and port, so the other fields can stay unset.
    s.strUserNm = QStringLiteral("ab");
    s.strDB = QStringLiteral("c");
    s.strServer = QStringLiteral("d");
    s.strPort = QStringLiteral("ef"); // "ab @ c/d:ef" is 11
    QCOMPARE(FormatRecParam(s, 0, true), QStringLiteral("ab @ c/d:ef"));
    s.strPort = QStringLiteral("efg");
    QCOMPARE(FormatRecParam(s, 0, true), QStringLiteral("ab @ c/d:efg"));
    s.strPort = QStringLiteral("efgh");
    // "ab @ c/d:efgh" has 13 characters; cut to 10 it is "ab @ c/d:e", and with the ellipsis the
    // result has 11.
    QCOMPARE(FormatRecParam(s, 0, true), QStringLiteral("ab @ c/d:e…"));
}

void tst_RecParam::connectString_data()
{
    QTest::addColumn<QString>("authMode");
    // Tells a missing AuthMode key from one with an empty value; an empty authMode alone could not
    // express the difference.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    // The mode NORMAL adds no suffix, whatever its case. Another mode is appended as typed, so
    // SysDBA keeps its capitals.
    QTest::newRow("normal") << "NORMAL" << true << "scott/tiger@sales";
    QTest::newRow("normal lower case") << "normal" << true << "scott/tiger@sales";
    QTest::newRow("sysdba") << "SysDBA" << true << "scott/tiger@sales AS SysDBA";
    // An empty mode is not taken as NORMAL: the suffix appears with nothing after it, including
    // the trailing blank. A missing key gives the same text.
    QTest::newRow("empty") << "" << true << "scott/tiger@sales AS ";
    QTest::newRow("missing") << "" << false << "scott/tiger@sales AS ";
}

void tst_RecParam::connectString()
{
    QFETCH(QString, authMode);
    QFETCH(bool, present);
    QFETCH(QString, text);
    QMap<QString, QString> params{{"User_Name", "scott"}, {"Password", "tiger"}, {"Database", "sales"}};
    if (present)
        params.insert(QStringLiteral("AuthMode"), authMode);
    QCOMPARE(GetConnectString(params), text);
    // The connection is only filled, not opened. It receives the same pairs as the map, so both
    // overloads must produce the same text, also when AuthMode is absent.
    TkxConnection c;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        c.Params().setValue(it.key(), it.value());
    QCOMPARE(GetConnectString(c), text);
}

QTEST_MAIN(tst_RecParam)
#include "tst_recparam.moc"

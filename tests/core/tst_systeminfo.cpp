// Facts about the machine: the web-header result (dates, lengths, missing or
// bad headers, schemes other than https) and the version texts.
#include "core/startup.h"
#include "core/systeminfo.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void headers_data();
    void headers();
    void onlyHttpsIsAsked();
    void versionItems();
};

void TestSystemInfo::headers_data()
{
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("bytes");
    QTest::newRow("both") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << QByteArray("1234") << true << 1234;
    QTest::newRow("no date") << QByteArray() << QByteArray("1234") << false << 0;
    QTest::newRow("no length") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << QByteArray() << false << 0;
    QTest::newRow("bad date") << QByteArray("yesterday") << QByteArray("5") << false << 0;
    QTest::newRow("bad length") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << QByteArray("-1") << false << 0;
}

void TestSystemInfo::headers()
{
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, length);
    QFETCH(bool, read);
    QFETCH(int, bytes);
    const THttpFileInfo info = HttpFileInfoFromHeaders(lastModified, length);
    QCOMPARE(info.ContentLength, bytes);
    QCOMPARE(info.LastModified != 0, read);
    if (read) {
        const QDateTime utc(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC);
        QCOMPARE(info.LastModified, QDateTimeToDateTime(utc.toLocalTime()));
    }
}

void TestSystemInfo::onlyHttpsIsAsked()
{
    // A listener that would see any connection the other schemes made.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const QString at = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    for (const QString &url : {QStringLiteral("http://%1/x").arg(at), QStringLiteral("ftp://%1/x").arg(at),
                               QStringLiteral("not a url"), QStringLiteral("https://127.0.0.1:1/x")}) {
        std::optional<THttpFileInfo> answer;
        QObject context;
        GetHttpFileInfoAsync(url, 3000, &context, [&answer](const THttpFileInfo &info) { answer = info; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        const THttpFileInfo info = *answer;
        QCOMPARE(info.ContentLength, 0);
        QCOMPARE(info.LastModified, 0.0);
    }
    QVERIFY(!listener.hasPendingConnections() && !listener.waitForNewConnection(0));
}

void TestSystemInfo::versionItems()
{
    const QString arch = GetOSVersionItem(0, QStringLiteral("d"));
    QVERIFY(arch == QStringLiteral("64ビット") || arch == QStringLiteral("32ビット"));
    QVERIFY(!GetWindowsName(QStringLiteral("Unknown")).isEmpty());
    QCOMPARE(GetOSVersionItem(4, QStringLiteral("d")), GetWindowsName(QStringLiteral("Unknown")));
    QCOMPARE(GetOSVersionItem(9, QStringLiteral("d")),
             GetOSVersionItem(2, {}) + QLatin1Char('.') + GetOSVersionItem(3, {}) + QLatin1Char('.')
                 + GetOSVersionItem(1, {}));
    QCOMPARE(GetOSVersionItem(6, QStringLiteral("d")), QStringLiteral("0.0"));
    QCOMPARE(GetOSVersionItem(10, QStringLiteral("d")), QString());
}

QTEST_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"

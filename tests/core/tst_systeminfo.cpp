// Facts about the machine: the web-header result (dates, lengths, missing or
// bad headers, schemes other than https), the waited read off and on the
// user-interface thread, the search for a local PostgreSQL installation over
// PATH and the versioned folders, and the version texts.
#include "core/startup.h"
#include "core/systeminfo.h"
#include "platform/db/kxconnection.h"
#include "support/localhttpsserver.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
void makeTool(const QString &dir)
{
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/pg_dump"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// GetHttpFileInfo asked on a thread of its own, its answer once it has ended.
std::optional<THttpFileInfo> askOnWorker(const QString &url)
{
    std::optional<THttpFileInfo> answer;
    std::unique_ptr<QThread> worker(QThread::create([&answer, url] { answer = GetHttpFileInfo(url, 20000); }));
    worker->start();
    // The test's server answers from this thread's events.
    if (!QTest::qWaitFor([&] { return worker->isFinished(); }, 60000))
        return std::nullopt;
    worker->wait();
    return answer;
}
} // namespace

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void headers_data();
    void headers();
    void onlyHttpsIsAsked();
    void waitedReadOnAWorkerThread();
    void waitedReadNeverWaitsOnTheUserInterfaceThread();
    void postgresHome();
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

// Off the user-interface thread the waited read gives what the server sent,
// and the schemes it does not ask give zeros without a connection.
void TestSystemInfo::waitedReadOnAWorkerThread()
{
    kxtest::LocalHttpsServer server;
    QVERIFY(server.start(qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/../shell/data/tips")));
    const std::optional<THttpFileInfo> read = askOnWorker(server.url());
    QVERIFY(read.has_value());
    QCOMPARE(read->ContentLength, 1234);
    QCOMPARE(read->LastModified, HttpFileInfoFromHeaders(kxtest::LocalHttpsServer::FileDate, "1234").LastModified);
    QCOMPARE(server.requests, 1);

    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const std::optional<THttpFileInfo> plain = askOnWorker(QStringLiteral("http://127.0.0.1:%1/x").arg(listener.serverPort()));
    QVERIFY(plain.has_value());
    QCOMPARE(plain->ContentLength, 0);
    QCOMPARE(plain->LastModified, 0.0);
    QVERIFY(!listener.hasPendingConnections() && !listener.waitForNewConnection(0));
}

// On the user-interface thread it asks nothing and waits for nothing: the
// hook the program logs with hears of the call, which gives zeros.
void TestSystemInfo::waitedReadNeverWaitsOnTheUserInterfaceThread()
{
    kxtest::LocalHttpsServer server;
    QVERIFY(server.start(qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/../shell/data/tips")));
    int heard = 0;
    TkxConnection::SetUserInterfaceWaitHook([&heard] { ++heard; });
    const THttpFileInfo info = GetHttpFileInfo(server.url(), 20000);
    TkxConnection::SetUserInterfaceWaitHook({});
    QCOMPARE(heard, 1);
    QCOMPARE(info.ContentLength, 0);
    QCOMPARE(info.LastModified, 0.0);
    QCOMPARE(server.requests, 0);
}

void TestSystemInfo::postgresHome()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    makeTool(root + QStringLiteral("/versions/9.6/bin"));
    makeTool(root + QStringLiteral("/versions/15/bin"));
    QDir().mkpath(root + QStringLiteral("/versions/16/bin")); // no pg_dump there
    QDir().mkpath(root + QStringLiteral("/path1"));
    // PATH first; then the newest version that holds the tool.
    makeTool(root + QStringLiteral("/opt/pg/bin"));
    QCOMPARE(FindPostgreSQLHome({root + QStringLiteral("/path1"), root + QStringLiteral("/opt/pg/bin")},
                                root + QStringLiteral("/versions")),
             root + QStringLiteral("/opt/pg/"));
    QCOMPARE(FindPostgreSQLHome({root + QStringLiteral("/path1")}, root + QStringLiteral("/versions")),
             root + QStringLiteral("/versions/15/"));
    QCOMPARE(FindPostgreSQLHome({}, root + QStringLiteral("/none")), QString());

    // A home already found is kept; else the one of the pg_dump on PATH.
    PgHomeDir = QStringLiteral("/kept/");
    FindPostgreSQLDir();
    QCOMPARE(PgHomeDir, QStringLiteral("/kept/"));
    PgHomeDir.clear();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", (root + QStringLiteral("/path1:") + root + QStringLiteral("/opt/pg/bin")).toLocal8Bit());
    FindPostgreSQLDir();
    qputenv("PATH", path);
    QCOMPARE(PgHomeDir, root + QStringLiteral("/opt/pg/"));
    PgHomeDir.clear();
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
    QVERIFY(!IsWindowsServer());
}

QTEST_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"

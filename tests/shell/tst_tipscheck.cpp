// The tips-update check against a local HTTPS server whose certificate the
// test trusts: the marker on a first start and after a newer file, the date
// the item stores, servers that send no date or never answer, a month-first
// date format, no network, and build addresses left empty.
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/startup.h"
#include "platform/rtl/datetime.h"
#include "shell/tipscheck.h"
#include "support/kxtestsupport.h"
#include "support/localhttpsserver.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The date the tests expect the served file to carry, 21 October 2015 07:28 UTC. It is turned into
// local time first because a TDateTime holds no zone.
TDateTime fileDate()
{
    return QDateTimeToDateTime(QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC).toLocalTime());
}

// One check wired for a test, with a spy on its marker signal and a list of the pages it asked to
// open. The OpenPage lambda keeps this struct's address, so a Check must stay where it was built.
struct Check
{
    explicit Check(const QString &url) : check(nullptr), markers(&check, &TkxTipsCheck::MarkerChanged)
    {
        check.InfoAddress = url;
        check.PageAddress = QStringLiteral("https://example.invalid/tips");
        // Short against the 30 s the tests wait, so a server that never answers runs into this
        // limit and not into the test's.
        check.TimeoutMs = 2000;
        // Answers in place of the machine's real network state; noNetworkMessages swaps in one
        // that says no.
        check.ConnectionState = [] { return true; };
        check.OpenPage = [this](const QString &address) { opened << address; };
    }
    // The start-up check, run to its end.
    void startup()
    {
        // The spy must exist before the call, or an end signalled from within StartupCheck would
        // be missed. A failed wait returns from this helper alone and the calling test runs on.
        QSignalSpy ended(&check, &TkxTipsCheck::CheckEnded);
        check.StartupCheck();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    }
    // Declared before markers, which attaches to it while being constructed.
    TkxTipsCheck check;
    QSignalSpy markers;
    QStringList opened;
};

} // namespace

class tst_TipsCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstStartMarksAndTheItemStores();
    void storedDate_data();
    void storedDate();
    void noDateNoMarker_data();
    void noDateNoMarker();
    void monthFirstDateFormat();
    void noNetworkMessages();
    void emptyAddressesAskNothing();

private:
    std::unique_ptr<kxtest::TempSettings> m_home;
    kxtest::LocalHttpsServer m_server;
    std::unique_ptr<TkxScriptedPresenter> m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
};

void tst_TipsCheck::initTestCase()
{
    // The temporary settings are made before the core starts and released after it is finalized,
    // so the core has them for its whole life.
    m_home = std::make_unique<kxtest::TempSettings>();
    InitializeCore();
    QVERIFY(m_server.start(qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/data/tips")));
    AppOption.CheckInternet = true;
}

void tst_TipsCheck::cleanupTestCase()
{
    m_scope.reset();
    FinalizeCore();
    m_home.reset();
}

void tst_TipsCheck::init()
{
    // The scope holds a bare pointer to the presenter, so it goes before the presenter is
    // replaced.
    m_scope.reset();
    m_presenter = std::make_unique<TkxScriptedPresenter>();
    m_scope = std::make_unique<TkxPresenterScope>(m_presenter.get());
    m_server.mode = kxtest::LocalHttpsServer::Answer;
    m_server.requests = 0;
    WriteNewKxInfoTime(KxInfoNeverSeen()); // as if never seen
}

// From "never seen" the file's date counts as news and one marker signal carries true. Clicking
// the item opens the page and stores that date, so a second Check on the same settings, standing
// for the next start, stays quiet.
void tst_TipsCheck::firstStartMarksAndTheItemStores()
{
    {
        Check first(m_server.url());
        first.startup();
        QVERIFY(first.check.ExistNewInfo());
        QCOMPARE(first.markers.size(), 1);
        QCOMPARE(first.markers.first().first().toBool(), true);
        first.check.InfoItemClick();
        QTRY_COMPARE_WITH_TIMEOUT(first.opened, QStringList{QStringLiteral("https://example.invalid/tips")}, 30000);
        QCOMPARE(ReadNewKxInfoTime(), fileDate());
    }
    Check next(m_server.url());
    next.startup();
    QVERIFY(!next.check.ExistNewInfo());
    QVERIFY(next.markers.isEmpty());
    QVERIFY(m_presenter->messages.isEmpty());
}

// Offsets are in days from the file's date. With -1.0 the stored date is a day older than the
// file, so the marker shows; equal or later dates show none.
void tst_TipsCheck::storedDate_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("marked");
    QTest::newRow("equal") << 0.0 << false;
    QTest::newRow("a day earlier") << -1.0 << true;
    QTest::newRow("later") << 1.0 << false;
}

void tst_TipsCheck::storedDate()
{
    QFETCH(double, offset);
    QFETCH(bool, marked);
    WriteNewKxInfoTime(fileDate() + offset);
    Check check(m_server.url());
    check.startup();
    QCOMPARE(check.check.ExistNewInfo(), marked);
    QCOMPARE(check.markers.size(), marked ? 1 : 0);
}

void tst_TipsCheck::noDateNoMarker_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("no headers") << int(kxtest::LocalHttpsServer::NoHeaders);
    QTest::newRow("never answers") << int(kxtest::LocalHttpsServer::Silent);
}

void tst_TipsCheck::noDateNoMarker()
{
    QFETCH(int, mode);
    m_server.mode = kxtest::LocalHttpsServer::Mode(mode);
    Check check(m_server.url());
    check.startup();
    // The request did go out, so the missing marker comes from the missing date and not from a
    // skipped check.
    QCOMPARE(m_server.requests, 1);
    QVERIFY(!check.check.ExistNewInfo());
    QVERIFY(check.markers.isEmpty());
    QVERIFY(m_presenter->messages.isEmpty());
    // The item still opens the page, and records no date.
    check.check.InfoItemClick();
    QTRY_COMPARE_WITH_TIMEOUT(check.opened.size(), 1, 30000);
    QCOMPARE(ReadNewKxInfoTime(), KxInfoNeverSeen());
}

void tst_TipsCheck::monthFirstDateFormat()
{
    // Taken by value, since the lines below change the global settings in place.
    const TFormatSettings saved = FormatSettings();
    const QString savedOption = AppOption.DateFormat;
    FormatSettings().ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    AppOption.DateFormat = QStringLiteral("MM/dd/yyyy");
    Check check(m_server.url());
    check.startup();
    // Put back before the checks, because a failing one returns at once and would leave the
    // month-first format to later tests.
    FormatSettings() = saved;
    AppOption.DateFormat = savedOption;
    QVERIFY(check.check.ExistNewInfo());
    QCOMPARE(check.markers.size(), 1);
}

// The start-up check and the item each report the lost connection in their own words. Only the
// start-up text names the option that controls the check.
void tst_TipsCheck::noNetworkMessages()
{
    Check check(m_server.url());
    check.check.ConnectionState = [] { return false; };
    check.startup();
    check.check.InfoItemClick();
    QCOMPARE(m_server.requests, 0);
    QVERIFY(check.opened.isEmpty());
    QCOMPARE(m_presenter->messages.size(), 2);
    QVERIFY(m_presenter->messages.at(0).text.startsWith(QStringLiteral("インターネットに繋がりませんでした。\r\n")));
    QVERIFY(m_presenter->messages.at(0).text.contains(
        QStringLiteral("[Kestrix起動時にインターネットが利用可能かどうかをチェックする]")));
    QCOMPARE(m_presenter->messages.at(0).flags & MB_ICONMASK, MB_ICONWARNING);
    QCOMPARE(m_presenter->messages.at(1).text, QStringLiteral("インターネットに接続できませんでした。"));
}

void tst_TipsCheck::emptyAddressesAskNothing()
{
    // Braces are needed here: with parentheses this line would declare a function.
    Check check{QString()};
    check.check.PageAddress.clear();
    check.check.ConnectionState = [] { return false; };
    // Called directly and not through startup(), so Checking() is asked straight after the calls.
    // The connection reads as down, yet no message may appear: empty addresses end both paths
    // before that matters.
    check.check.StartupCheck();
    check.check.InfoItemClick();
    QVERIFY(!check.check.Checking());
    QVERIFY(m_presenter->messages.isEmpty());
    QVERIFY(check.markers.isEmpty());
    QVERIFY(check.opened.isEmpty());
    // And with the option off, no request either.
    AppOption.CheckInternet = false;
    Check off(m_server.url());
    off.check.StartupCheck();
    // Switched on again before the checks, so that a failing one cannot leave the option off.
    AppOption.CheckInternet = true;
    QVERIFY(!off.check.Checking());
    QCOMPARE(m_server.requests, 0);
}

QTEST_MAIN(tst_TipsCheck)
#include "tst_tipscheck.moc"

// The connection window's object list filled on a real session: a list
// longer than the rows its statement answers with at first.
#include "browser/objectlistview.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

class tst_objectlistview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void restOfALongListReadWithoutALocalWait();
};

namespace {

const QString kSchema = QStringLiteral("tst_objectlistview");
// Holds the upper() the list's name test calls: on the list's session it
// comes before the system's one, and waits at a gate once most of the
// schema's rows have gone by, so the server holds the rest of the list.
const QString kGateSchema = QStringLiteral("tst_objectlistview_gate");
constexpr int kTables = 3000;
// Well past the rows the list's statement answers with at first.
constexpr int kGatedAfter = 2600;

QString tableName(int i)
{
    return QStringLiteral("lvt_%1").arg(i, 4, 10, QLatin1Char('0'));
}

void gateTheList(const kxtest::ServerGate &gate)
{
    kxtest::execAsSuper(
        QStringLiteral("CREATE OR REPLACE FUNCTION tst_objectlistview_gate.upper(text) RETURNS text "
                       "LANGUAGE plpgsql AS $f$ BEGIN "
                       "  IF $1 LIKE 'lvt\\_%' THEN "
                       "    PERFORM set_config('kxtest.listed', "
                       "      (coalesce(nullif(current_setting('kxtest.listed', true), ''), '0')::int + 1)::text, false); "
                       "    IF current_setting('kxtest.listed')::int > %1 THEN PERFORM %2; END IF; "
                       "  END IF; "
                       "  RETURN pg_catalog.upper($1); "
                       "END $f$")
            .arg(kGatedAfter)
            .arg(gate.condition()));
}

} // namespace

void tst_objectlistview::initTestCase()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning;"
                                       "DROP SCHEMA IF EXISTS tst_objectlistview CASCADE;"
                                       "DROP SCHEMA IF EXISTS tst_objectlistview_gate CASCADE;"
                                       "CREATE SCHEMA tst_objectlistview;"
                                       "CREATE SCHEMA tst_objectlistview_gate;"
                                       "GRANT USAGE ON SCHEMA tst_objectlistview TO PUBLIC;"
                                       "GRANT USAGE ON SCHEMA tst_objectlistview_gate TO PUBLIC;"
                                       "DO $$ BEGIN FOR i IN 1..%1 LOOP EXECUTE format("
                                       "'CREATE TABLE tst_objectlistview.lvt_%s ()', lpad(i::text, 4, '0')); "
                                       "END LOOP; END $$")
                            .arg(kTables));
}

void tst_objectlistview::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning;"
                                           "DROP SCHEMA IF EXISTS tst_objectlistview CASCADE;"
                                           "DROP SCHEMA IF EXISTS tst_objectlistview_gate CASCADE"));
}

// The rows past those the list's statement answered with at first are read
// without a local wait (one would open the gate the server holds the rest
// at): the list shows the rows made meanwhile, another window takes its
// typing, and another window's statement queues behind the list's rows.
// Escape then stops the list with the rows made, sorted, and cancels only
// its own read; without it the list is whole and sorted once the rest has
// come. The session is free afterwards both times.
void tst_objectlistview::restOfALongListReadWithoutALocalWait()
{
    kxtest::TempSettings settings;
    std::unique_ptr<TkxConnection> conn = kxtest::openUserConnection();
    conn->ExecSQL(QStringLiteral("SET search_path = tst_objectlistview_gate, pg_catalog, public"));
    QWidget window;
    auto *list = new TObjectListView(&window);
    (new QVBoxLayout(&window))->addWidget(list);
    window.show();
    QWidget other;
    auto *edit = new QLineEdit(&other);
    other.show();

    QStringList expected;
    for (int i = 1; i <= kTables; ++i)
        expected << tableName(i);

    for (const bool escape : {true, false}) {
        kxtest::ServerGate gate;
        gateTheList(gate);
        conn->ExecSQL(QStringLiteral("SELECT set_config('kxtest.listed', '0', false)"));
        const auto opener = kxtest::whenTrue([&conn] { return conn->Waiting(); }, [&gate] { gate.open(); });

        QList<QPair<int, int>> progress;
        int endMessages = 0;
        int ended = 0;
        bool completed = false;
        std::exception_ptr error;
        TObjectListContext context;
        context.Connection = conn.get();
        context.Database = kxtest::dbParams().database;
        context.LoginSchema = QStringLiteral("public");
        context.ServerVersion = conn->ServerVersionNo();
        context.SchemaFirst = true;
        context.Level = 2;
        context.NodeText = QStringLiteral("TABLE");
        context.ParentText = kSchema;
        context.LoopMessage = [&](int now, int max) { progress << qMakePair(now, max); };
        context.DefMessage = [&] { ++endMessages; };
        context.Ended = [&](bool c, std::exception_ptr e) {
            ++ended;
            completed = c;
            error = e;
        };
        list->ShowObject(context, false);
        // The server holds the rest; the rows it sent before are made.
        QVERIFY(kxtest::WaitWhile(
            [&] { return list->Filling() && !(list->ItemCount() >= 2048 && gate.waitedAt()); }));
        QVERIFY(gate.closed());
        QVERIFY(list->Filling());
        const int shown = list->ItemCount();
        QVERIFY2(shown >= 2048 && shown <= kGatedAfter, qPrintable(QString::number(shown)));
        // The view shows the rows made while the server holds the rest.
        QVERIFY(kxtest::WaitWhile([&] { return list->model()->rowCount() < 2048; }));
        QVERIFY(kxtest::TypingArrives(edit));
        QCOMPARE(ended, 0);
        // Another window's statement queues behind the list's rows.
        kxtest::HeldSession held(*conn);

        if (escape) {
            QTest::keyClick(list, Qt::Key_Escape);
            QVERIFY(kxtest::WaitWhile([&] { return list->Filling(); }));
            QVERIFY(gate.closed());
            gate.open();
        } else {
            gate.open();
            QVERIFY(kxtest::WaitWhile([&] { return list->Filling(); }));
        }
        // The other window's statement was left to run, and waits for its gate.
        QVERIFY(kxtest::WaitWhile([&] { return !held.gate.waitedAt(); }));
        QVERIFY(held.gate.closed());
        held.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
        QCOMPARE(ended, 1);
        QVERIFY(!error);
        QCOMPARE(completed, !escape);
        QCOMPARE(endMessages, 1);
        QCOMPARE(progress.value(0), qMakePair(0, 0));
        QStringList captions;
        for (int i = 0; i < list->ItemCount(); ++i)
            captions << list->Caption(i);
        if (escape) {
            // The rows made before the stop, each once, sorted.
            QVERIFY(captions.size() >= shown && captions.size() <= kGatedAfter);
            QVERIFY(std::is_sorted(captions.begin(), captions.end()));
            QCOMPARE(QSet<QString>(captions.begin(), captions.end()).size(), captions.size());
            for (const QString &c : std::as_const(captions))
                QVERIFY2(c.startsWith(QLatin1String("lvt_")), qPrintable(c));
        } else {
            QCOMPARE(captions, expected);
        }
        // The session is free for the next statement.
        QCOMPARE(conn->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_MAIN(tst_objectlistview)
#include "tst_objectlistview.moc"

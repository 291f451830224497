// Waiting for the server with the event loop running: timers tick during a
// long statement, Cancel() ends it, user input waits for its end, a statement
// asked for inside a wait runs after the awaited one, queued work waits for
// the end of the wait, a
// statement sent without a local wait holds no input, and a session that dies
// under a wait gives a clear error instead of a hang.
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/localwaitcatcher.h"
#include "support/kxtestsupport.h"
#include "support/tcprelay.h"

#include "platform/db/cancelerror.h"
#include "platform/db/kxasyncsend.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/db/kxscript.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Holds back the cancel requests that come through it until the test lets
// them go: a request stays on its way for as long as a test needs.
class CancelHolder
{
public:
    explicit CancelHolder(int targetPort) : m_relay(targetPort, [this](QTcpSocket *client) { accept(client); }) {}
    int port() const { return m_relay.port(); }
    // Cancel requests held back, and those the server has taken and answered.
    int held() const { return m_held; }
    int answered() const { return m_answered; }
    // Lets the requests held back go on to the server.
    void release()
    {
        m_relay.run([this] {
            for (const auto &[client, request] : std::exchange(m_requests, {})) {
                QTcpSocket *upstream = m_relay.connectUpstream(client);
                QObject::connect(upstream, &QTcpSocket::disconnected, client, [this, client] {
                    ++m_answered;
                    client->disconnectFromHost();
                });
                upstream->write(request);
            }
        });
    }

private:
    // The first packet tells a cancel request (its code after the length)
    // from a session's start.
    void accept(QTcpSocket *client)
    {
        auto first = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, first] {
            *first += client->readAll();
            if (first->size() < 8)
                return;
            const QByteArray packet = std::exchange(*first, QByteArray());
            QObject::disconnect(client, &QTcpSocket::readyRead, client, nullptr);
            if (qFromBigEndian<quint32>(packet.constData() + 4) == 80877102u) {
                m_requests.emplace_back(client, packet);
                ++m_held;
                return;
            }
            QTcpSocket *upstream = m_relay.connectUpstream(client);
            kxtest::TcpRelay::pipe(client, upstream);
            upstream->write(packet + client->readAll());
        });
    }

    std::vector<std::pair<QTcpSocket *, QByteArray>> m_requests; // on the relay's thread
    std::atomic<int> m_held{0};
    std::atomic<int> m_answered{0};
    kxtest::TcpRelay m_relay; // last: it stops before the members its clients use go
};

// Holds the server's answers back while asked to: an answer stays on its way
// until the test lets it go, so a local wait for it cannot end by itself.
class AnswerHolder
{
public:
    explicit AnswerHolder(int targetPort)
        : m_relay(targetPort, [this](QTcpSocket *client) {
              kxtest::TcpRelay::pipe(client, m_relay.connectUpstream(client), [this, client](const QByteArray &data) {
                  if (!m_holding) {
                      client->write(data);
                      return;
                  }
                  m_answers.emplace_back(client, data);
                  ++m_held;
              });
          })
    {
    }
    int port() const { return m_relay.port(); }
    // Answers are held back from now on.
    void hold() { m_holding = true; }
    // Answers held back now.
    bool held() const { return m_held > 0; }
    // Lets the answers held back go on, and with `hold` false all later ones too.
    void release(bool hold = true)
    {
        m_relay.run([this, hold] {
            m_holding = hold;
            for (const auto &[client, data] : std::exchange(m_answers, {}))
                client->write(data);
            m_held = 0;
        });
    }

private:
    std::vector<std::pair<QTcpSocket *, QByteArray>> m_answers; // on the relay's thread
    std::atomic<bool> m_holding{false};
    std::atomic<int> m_held{0};
    kxtest::TcpRelay m_relay; // last: it stops before the members its clients use go
};

// A top-level window with a line edit to type into.
struct TypingWindow
{
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
};

// Shows `second`, then `first` as the active window with the focus in its
// line edit.
void showWaitingFirst(TypingWindow &first, TypingWindow &second)
{
    second.window.show();
    first.window.show();
    first.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&first.window));
    first.edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), first.edit);
}

// Makes `table` anew on `c` and locks it on `locker` in an open transaction,
// so that a statement on it waits until the locker commits.
void createLocked(TkxConnection &c, TkxConnection &locker, const QString &table, const QString &definition)
{
    c.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS ") + table);
    c.ExecSQL(QStringLiteral("CREATE TABLE ") + table + definition);
    locker.ExecSQL(QStringLiteral("BEGIN"));
    locker.ExecSQL(QStringLiteral("LOCK TABLE ") + table + QStringLiteral(" IN ACCESS EXCLUSIVE MODE"));
}

// Whether the session of `pid` waits for a lock now, as `watcher` sees it.
bool waitsForLock(TkxConnection &watcher, int pid)
{
    return watcher
               .ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                             "WHERE pid = :pid AND wait_event_type = 'Lock'"),
                              {pid})
               .toInt()
           > 0;
}

// Whether an asynchronous step of a data set (its open, a read) has ended,
// and its failure; callback() is what the step is given to call.
struct StepEnd
{
    bool ended = false;
    std::exception_ptr error;

    std::function<void(std::exception_ptr)> callback()
    {
        return [this](std::exception_ptr e) {
            error = e;
            ended = true;
        };
    }
};

// A statement sent without a local wait for a window of its own, and its
// answer once it has come.
struct SentStatement
{
    QObject window;
    TkxAsyncResult result;
    bool answered = false;

    void send(TkxConnection &c, const QString &sql, const QVariantList &values = {})
    {
        c.sendAsync(sql, values, &window, [this](const TkxAsyncResult &r) {
            result = r;
            answered = true;
        });
    }
};

} // namespace

class TestDbWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
    }

    // Timers run during a local wait: Cancel() from one ends the awaited
    // statement with the server's cancel, and the session goes on.
    void cancelFromATimerEndsTheWait()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        bool cancelledWhileWaiting = false;
        const auto poll = kxtest::whenWaitedAt(gate, [&] { cancelledWhileWaiting = c->Waiting() && c->Cancel(); });
        TkxQuery q;
        q.setConnection(c.get());
        try {
            q.Open(QStringLiteral("SELECT 1 WHERE ") + gate.condition());
            QFAIL("Cancel() should have cancelled the statement");
        } catch (const EkxDBError &e) {
            QCOMPARE(e.sqlState(), QStringLiteral("57014"));
        }
        QVERIFY(cancelledWhileWaiting);
        QVERIFY(gate.closed());
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    }

    // A logon to a server that never answers: events keep running and
    // Cancel() or Close() ends the wait at once; the same object
    // connects afterwards.
    void connectingWaitsWithEventsRunning_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("Cancel()") << QStringLiteral("cancel");
        QTest::newRow("Cancel() from another thread") << QStringLiteral("cancel from a thread");
        QTest::newRow("Close()") << QStringLiteral("close");
    }

    void connectingWaitsWithEventsRunning()
    {
        QFETCH(QString, stop);
        QTcpServer silent; // accepts and never says a word
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const kxtest::DbParams p = kxtest::dbParams();
        TkxConnection c;
        kxtest::setLogon(c, p.superUser, p.superPassword, silent.serverPort());
        c.Params().setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        c.Params().setValue(QStringLiteral("LoginTimeout"), QStringLiteral("60"));
        QWidget window;
        window.show();
        // The listener learns of the logon through this thread's event loop:
        // a blocking connect would deliver it only after its time-out, which
        // says something else than the cancel.
        bool stopped = false;
        std::thread canceller;
        const auto joined = qScopeGuard([&canceller] {
            if (canceller.joinable())
                canceller.join();
        });
        connect(&silent, &QTcpServer::newConnection, &window, [&] {
            if (stopped)
                return;
            stopped = true;
            if (stop == QLatin1String("cancel"))
                QVERIFY(c.Cancel());
            else if (stop == QLatin1String("cancel from a thread"))
                canceller = std::thread([&c] { c.Cancel(); });
            else
                c.Close();
        });
        try {
            c.Open();
            QFAIL("nothing answers");
        } catch (const EkxDBError &e) {
            QVERIFY(stop != QLatin1String("close"));
            QCOMPARE(e.kind(), TkxDBErrorKind::ekConnection);
            QCOMPARE(e.message(), QStringLiteral("データベースへの接続を取り消しました。"));
        } catch (const EAbort &) {
            QCOMPARE(stop, QStringLiteral("close"));
        }
        QVERIFY(stopped);
        QVERIFY(!c.Connected());
        c.Params().setValue(QStringLiteral("Server"), p.host);
        c.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
        c.Open();
        QCOMPARE(c.ExecSQLScalar(QStringLiteral("SELECT 3")).toInt(), 3);
    }

    void clickDuringAWaitArrivesAfterIt()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        QWidget window;
        window.show();
        bool waitingAtClick = true;
        bool clicked = false;
        struct ClickProbe : QObject
        {
            std::function<void()> onPress;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::MouseButtonPress)
                    onPress();
                return false;
            }
        } probe;
        probe.onPress = [&] {
            clicked = true;
            waitingAtClick = c->Waiting();
        };
        window.installEventFilter(&probe);
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            QTest::mouseClick(&window, Qt::LeftButton);
            gate.open();
        });
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 4 WHERE ") + gate.condition()).toInt(), 4);
        QVERIFY(!clicked);
        QTRY_VERIFY(clicked);
        QVERIFY(!waitingAtClick);
    }

    // A second window on the same session asks for a statement while the
    // first one's is awaited: it runs once the first has its result, and
    // both get theirs.
    void statementFromInsideAWaitRunsAfterTheAwaitedOne()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        bool askedWhileWaiting = false;
        bool gateOpened = false;
        bool doneAfterTheGate = false;
        int second = 0;
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            askedWhileWaiting = c->Waiting();
            // The first statement can end only once this runs, which it does
            // inside the second one's wait.
            QTimer::singleShot(0, this, [&] {
                gateOpened = true;
                gate.open();
            });
            TkxQuery q2;
            q2.setConnection(c.get());
            q2.Open(QStringLiteral("SELECT 2"));
            second = q2.Fields(0).AsInteger();
            doneAfterTheGate = gateOpened;
        });
        TkxQuery q1;
        q1.setConnection(c.get());
        q1.FetchOptions().RowsetSize = 10;
        q1.Open(QStringLiteral("SELECT g FROM generate_series(1, 1000) g WHERE g <> 1 OR ") + gate.condition());
        QCOMPARE(second, 2);
        QVERIFY(askedWhileWaiting);
        QVERIFY(doneAfterTheGate);
        int n = 0;
        for (; !q1.Eof(); q1.Next())
            QCOMPARE(q1.Fields(0).AsInteger(), ++n);
        QCOMPARE(n, 1000);
    }

    // A script's COPY ... FROM STDIN, sent without a local wait, is held
    // back by a lock; a statement asked for while it runs reads it to its
    // end, and that must send the COPY's data, not end it empty.
    void copyFromStdinReadForAStatementAskedForWhileItRuns()
    {
        auto c = kxtest::openSuperConnection();
        auto locker = kxtest::openSuperConnection();
        createLocked(*c, *locker, QStringLiteral("public.tst_dbwait_copy"), QStringLiteral(" (id int, v text)"));
        const QString copyWaits = QStringLiteral(
            "SELECT count(*) FROM pg_stat_activity WHERE pid = %1 AND wait_event_type = 'Lock'").arg(kxtest::backendPid(*c));
        int counted = -1;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (kxtest::superScalar(copyWaits) == QLatin1String("0"))
                return;
            poll.stop();
            locker->ExecSQL(QStringLiteral("COMMIT"));
            counted = c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM public.tst_dbwait_copy")).toInt();
        });
        poll.start();
        TkxScript script;
        script.setConnection(c.get());
        QStringList errors;
        connect(&script, &TkxScript::spoolPut, this, [&](const QString &message, TkxSpoolKind kind) {
            if (kind == soError)
                errors << message;
        });
        bool ended = false;
        std::exception_ptr error;
        script.ExecuteTextAsync(QStringLiteral("COPY public.tst_dbwait_copy (id, v) FROM stdin;\n"
                                               "1\tone\n2\ttwo\n\\.\n"),
                                this, [&](std::exception_ptr e) {
                                    error = e;
                                    ended = true;
                                });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(!error);
        QVERIFY2(script.TotalErrors() == 0, qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(counted, 2);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY id) FROM public.tst_dbwait_copy"))
                     .toString(),
                 QStringLiteral("one,two"));
        c->ExecSQL(QStringLiteral("DROP TABLE public.tst_dbwait_copy"));
    }

    // A COPY ... TO STDOUT awaited with a local wait while the server holds
    // the rest of its data back: timers tick meanwhile (the poll that opens
    // the gate is one), and all its rows come.
    void copyToStdoutWaitsWithTimersRunning()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        c->ExecSQL(kxtest::ServerGate::pastCancelFunction());
        bool atGate = false; // the rows before the gate have come
        connect(c.get(), &TkxConnection::notice, this, [&atGate] { atGate = true; });
        bool openedWhileWaiting = false;
        const auto poll = kxtest::whenTrue([&atGate] { return atGate; }, [&] {
            openedWhileWaiting = c->Waiting();
            gate.open();
        });
        TkxQuery q;
        q.setConnection(c.get());
        q.ExecSQL(QStringLiteral("COPY (SELECT g FROM generate_series(1, 3000) g WHERE g < 2500 OR %1) TO STDOUT")
                      .arg(gate.conditionPastCancel()));
        QVERIFY(openedWhileWaiting);
        QCOMPARE(q.RowsAffected(), 3000);
    }

    void queuedWorkRunsAfterTheWait()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        bool ranInsideWait = false;
        bool askedInsideWait = false;
        int result = 0;
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            askedInsideWait = c->Waiting();
            c->RunWhenFree(this, [&] {
                ranInsideWait = c->Waiting();
                result = c->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt();
            });
            gate.open();
        });
        TkxQuery q;
        q.setConnection(c.get());
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 200000) g WHERE g <> 1 OR ") + gate.condition());
        QVERIFY(q.FetchAll());
        QCOMPARE(q.RecordCount(), 200000);
        QVERIFY(askedInsideWait);
        QCOMPARE(result, 0);
        QTRY_COMPARE(result, 1);
        QVERIFY(!ranInsideWait);
    }

    // A statement sent without a local wait: it holds no input and queued
    // work waits for it; a statement asked for meanwhile reads it to its end
    // first, and it still reports its own rows.
    void statementWithoutALocalWait()
    {
        auto c = kxtest::openSuperConnection();
        auto locker = kxtest::openSuperConnection();
        createLocked(*c, *locker, QStringLiteral("public.tst_dbwait_async"),
                     QStringLiteral(" AS SELECT g AS v FROM generate_series(1, 3) g"));
        const int pid = kxtest::backendPid(*c);
        bool reported = false;
        TkxAsyncResult got;
        c->sendAsync(QStringLiteral("SELECT v FROM public.tst_dbwait_async WHERE v >= :low ORDER BY v"), {2}, this,
                     [&](const TkxAsyncResult &r) {
                         got = r;
                         reported = true;
                     });
        QVERIFY(!c->Waiting());
        QVERIFY(c->Busy());
        QTRY_VERIFY_WITH_TIMEOUT(waitsForLock(*locker, pid), 30000);
        QWidget window;
        window.show();
        struct ClickProbe : QObject
        {
            bool clicked = false;
            bool eventFilter(QObject *, QEvent *e) override
            {
                clicked = clicked || e->type() == QEvent::MouseButtonPress;
                return false;
            }
        } probe;
        window.installEventFilter(&probe);
        QTest::mouseClick(&window, Qt::LeftButton);
        QVERIFY(probe.clicked);
        bool ran = false;
        c->RunWhenFree(this, [&] { ran = true; });
        QVERIFY(!ran);
        locker->ExecSQL(QStringLiteral("COMMIT"));
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 5")).toInt(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(reported, 30000);
        QVERIFY(!got.error);
        QCOMPARE(got.columns, QStringList{QStringLiteral("v")});
        QCOMPARE(got.rows, (QList<QVariantList>{{2}, {3}}));
        QCOMPARE(got.commandTag, QStringLiteral("SELECT 2"));
        QTRY_VERIFY_WITH_TIMEOUT(ran, 30000);
        QVERIFY(!c->Busy());
        c->ExecSQL(QStringLiteral("DROP TABLE public.tst_dbwait_async"));
    }

    // A local wait (here for the session, which another window's statement
    // sent without a local wait holds) holds the input of every window,
    // shortcuts and cancel buttons included, and of a modal window already
    // open: the keys and clicks arrive after the wait, no shortcut's command
    // runs (Escape's neither: it is dropped). A message box shown from
    // inside the wait is answered.
    void localWaitHoldsEveryWindowsInput()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        SentStatement first; // the statement that holds the session
        first.send(*c, QStringLiteral("SELECT 1 WHERE ") + gate.condition());
        TypingWindow waiting, other;
        QWidget modal(&other.window, Qt::Dialog);
        auto *modalEdit = new QLineEdit(&modal);
        modal.setWindowModality(Qt::WindowModal);
        modal.show();
        showWaitingFirst(waiting, other);
        QAction command(&waiting.window);
        command.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
        waiting.window.addAction(&command);
        QAction escapeCommand(&waiting.window);
        escapeCommand.setShortcut(QKeySequence(Qt::Key_Escape));
        waiting.window.addAction(&escapeCommand);
        int commandsRun = 0;
        connect(&command, &QAction::triggered, this, [&] { ++commandsRun; });
        connect(&escapeCommand, &QAction::triggered, this, [&] { ++commandsRun; });
        QTest::keyClick(waiting.edit, Qt::Key_E, Qt::ControlModifier);
        QTest::keyClick(waiting.edit, Qt::Key_Escape);
        QCOMPARE(commandsRun, 2); // outside a wait
        commandsRun = 0;
        auto *cancelButton = new QPushButton(&waiting.window);
        cancelButton->setProperty("kxCancelsWait", true);
        bool cancelClicked = false;
        connect(cancelButton, &QPushButton::clicked, this, [&] { cancelClicked = true; });
        QString typedMeanwhile;
        bool answered = false;
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            QVERIFY(c->Waiting());
            QTest::keyClick(waiting.edit, Qt::Key_E, Qt::ControlModifier);
            QTest::keyClick(waiting.edit, Qt::Key_Escape);
            QCOMPARE(commandsRun, 0);
            QTest::keyClicks(other.edit, QStringLiteral("abc"));
            QTest::keyClicks(waiting.edit, QStringLiteral("x"));
            QTest::keyClicks(modalEdit, QStringLiteral("m"));
            QTest::mouseClick(cancelButton, Qt::LeftButton);
            typedMeanwhile = other.edit->text() + waiting.edit->text() + modalEdit->text();
            QVERIFY(!cancelClicked);
            QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"), QMessageBox::Ok);
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
            answered = !box.isVisible();
            gate.open();
        });
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 2")).toInt(), 2);
        QCOMPARE(typedMeanwhile, QString());
        QVERIFY(answered);
        QTRY_COMPARE(other.edit->text(), QStringLiteral("abc"));
        QTRY_COMPARE(waiting.edit->text(), QStringLiteral("x"));
        QTRY_COMPARE(modalEdit->text(), QStringLiteral("m"));
        QTRY_VERIFY(cancelClicked);
        QCOMPARE(commandsRun, 0);
        QTRY_VERIFY(first.answered);
        QVERIFY(!first.result.error);
        QCOMPARE(first.result.rows, (QList<QVariantList>{{1}}));
    }

    // The hook the program logs with hears of each local wait the
    // user-interface thread begins (one for a wait with another inside it),
    // never of a worker thread's, nor of a statement sent without a local wait.
    void userInterfaceWaitHookHearsOnlyThatThreadsWaits()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        int heard = 0;
        TkxConnection::SetUserInterfaceWaitHook([&heard] { ++heard; });
        const auto unhook = qScopeGuard([] { TkxConnection::SetUserInterfaceWaitHook({}); });
        int inner = 0;
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            gate.open();
            inner = c->ExecSQLScalar(QStringLiteral("SELECT 3")).toInt();
        });
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 2 WHERE ") + gate.condition()).toInt(), 2);
        QCOMPARE(inner, 3);
        QCOMPARE(heard, 1);
        bool answered = false;
        c->sendAsync(QStringLiteral("SELECT pg_sleep(0.05)"), {}, this, [&answered](const TkxAsyncResult &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QString fromWorker;
        std::thread worker([&fromWorker] {
            fromWorker = kxtest::openSuperConnection()->ExecSQLScalar(QStringLiteral("SELECT pg_sleep(0.05)::text || 'w'")).toString();
        });
        worker.join();
        QCOMPARE(fromWorker, QStringLiteral("w"));
        QCOMPARE(heard, 1);
    }

    // A statement sent without a local wait from the events that run while a
    // statement waits for the rest of another's streamed rows (here at a
    // gate) is answered: it is read to its end, not dropped as a left-over
    // by the statement that took the session.
    void statementSentWhileStreamedRowsAreReadIsAnswered()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 100;
        // The rows are wide enough that those before the gate come at once.
        q.Open(QStringLiteral("SELECT g, repeat('x', 500) FROM generate_series(1, 1000) g WHERE g <> 250 OR ")
               + gate.condition());
        SentStatement sent;
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            gate.open();
            sent.send(*c, QStringLiteral("SELECT :v"), {42});
        });
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
        QVERIFY(!gate.closed()); // the poll ran inside the wait for the rows
        QTRY_VERIFY_WITH_TIMEOUT(sent.answered, 30000);
        QVERIFY(!sent.result.error);
        QCOMPARE(sent.result.rows, (QList<QVariantList>{{42}}));
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 8")).toInt(), 8);
    }

    // Rows asked for without a local wait, up to a count: the records before
    // a gate arrive while the statement waits there (a local wait would open
    // it), the read stops once they are held and the rest stays pending; a
    // count already held, or past the end of the rows, is answered from the
    // event loop.
    void rowsUpToACountWithoutALocalWait()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 50;
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 5000) g WHERE g < 4000 OR ") + gate.condition());
        QVERIFY(q.RecordCount() < 1500);
        const auto opener = kxtest::whenTrue([&c] { return c->Waiting(); }, [&gate] { gate.open(); });
        QObject window;
        int answers = 0;
        std::exception_ptr error;
        const auto answer = [&](std::exception_ptr e) {
            error = e;
            ++answers;
        };
        q.FetchUpToAsync(1500, &window, answer);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);
        QVERIFY(!error);
        QVERIFY(gate.closed());
        QVERIFY(q.RecordCount() >= 1500);
        QVERIFY(!q.FetchedAll());
        const int held = q.RecordCount();
        q.FetchUpToAsync(held, &window, answer);
        QCOMPARE(answers, 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 30000);
        QVERIFY(!error);
        QCOMPARE(q.RecordCount(), held);
        // Past the end: read to it once the gate opens.
        gate.open();
        q.FetchUpToAsync(6000, &window, answer);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 3, 30000);
        QVERIFY(!error);
        QVERIFY(q.FetchedAll());
        QCOMPARE(q.RecordCount(), 5000);
    }

    void rowsReadWithoutALocalWaitWhileTheSessionIsNeeded_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("count"); // -1: all of them
        QTest::newRow("another window's statement with a local wait") << "waited" << 4000;
        QTest::newRow("another window's statement with a local wait, all rows") << "waited" << -1;
        QTest::newRow("another window's statement without a local wait") << "sent" << 4000;
        QTest::newRow("closed") << "closed" << 4000;
        QTest::newRow("opened anew") << "reopened" << 4000;
    }

    // Rows asked for without a local wait past a gate, up to a count or all
    // of them, while the session is needed meanwhile: another window's
    // statement has the rest read first, and the read then answers without
    // an error once the rows are held, the other statement answered; a close
    // or a new open of the data set ends the read in a silent abort instead.
    void rowsReadWithoutALocalWaitWhileTheSessionIsNeeded()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, count);
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 50;
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 5000) g WHERE g < 2000 OR ") + gate.condition());
        QObject window;
        int answers = 0;
        std::exception_ptr error;
        const auto answer = [&](std::exception_ptr e) {
            error = e;
            ++answers;
        };
        if (count < 0)
            q.FetchAllAsync(&window, {}, answer);
        else
            q.FetchUpToAsync(count, &window, answer);
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        QCOMPARE(answers, 0);
        QObject other;
        int otherAnswer = 0;
        bool reopened = false;
        if (meanwhile == QLatin1String("waited")) {
            const auto opener = kxtest::whenTrue([&c] { return c->Waiting(); }, [&gate] { gate.open(); });
            otherAnswer = c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt();
        } else if (meanwhile == QLatin1String("sent")) {
            c->sendAsync(QStringLiteral("SELECT 7"), {}, &other, [&](const TkxAsyncResult &r) {
                if (!r.error)
                    otherAnswer = r.rows.value(0).value(0).toInt();
            });
            gate.open();
        } else if (meanwhile == QLatin1String("closed")) {
            q.CloseWithoutWait();
            gate.open();
        } else {
            q.CloseForReopen();
            q.setSQL(QStringLiteral("SELECT -g FROM generate_series(1, 10) g"));
            q.OpenAsync([&](std::exception_ptr e) { reopened = !e; });
            gate.open();
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);
        if (meanwhile == QLatin1String("closed") || meanwhile == QLatin1String("reopened")) {
            QVERIFY(error);
            QVERIFY_THROWS_EXCEPTION(EAbort, std::rethrow_exception(error));
            if (meanwhile == QLatin1String("reopened")) {
                QTRY_VERIFY_WITH_TIMEOUT(reopened, 30000);
                QCOMPARE(q.RecordCount(), 10);
                QCOMPARE(q.TextAt(9, 0).toInt(), -10);
            }
        } else {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    QFAIL(e.what());
                }
            }
            QVERIFY(q.RecordCount() >= 4000);
            QTRY_COMPARE_WITH_TIMEOUT(otherAnswer, 7, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(q.FetchedAll(), 30000);
            QCOMPARE(q.RecordCount(), 5000);
            for (int i = 0; i < q.RecordCount(); ++i)
                if (q.TextAt(i, 0).toInt() != i + 1)
                    QFAIL(qPrintable(QStringLiteral("record %1 holds %2").arg(i).arg(q.TextAt(i, 0).toInt())));
        }
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 8")).toInt(), 8);
    }

    void cancelledReadWithoutALocalWaitKeepsItsRows_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read on") << "read on";
        QTest::newRow("read on after rows read ahead") << "read ahead";
        QTest::newRow("first rowset of the open") << "open";
    }

    // Rows read without a local wait are stored as they arrive: a cancel in
    // the middle of a rowset keeps those before it (read on), each once and
    // in order, behind any a reader had read ahead; an open cancelled so
    // fails with none. The data set then opens again into the memory it held
    // with nothing of the cancelled statement left.
    void cancelledReadWithoutALocalWaitKeepsItsRows()
    {
        QFETCH(QString, how);
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        TkxQuery q;
        q.setConnection(c.get());
        const QString gated = QStringLiteral("SELECT g FROM generate_series(1, 5000) g WHERE g < 2500 OR ")
            + gate.condition();
        bool ended = false;
        std::exception_ptr error;
        const auto end = [&](std::exception_ptr e) {
            error = e;
            ended = true;
        };
        std::unique_ptr<QTimer> cancel; // set once no local wait runs any more
        if (how == QLatin1String("open")) {
            q.FetchOptions().RowsetSize = 4000;
            q.setSQL(gated);
            q.OpenAsync(end);
        } else {
            q.FetchOptions().RowsetSize = 50;
            q.Open(gated);
            if (how == QLatin1String("read ahead"))
                q.FetchUpTo(200);
            q.FetchAllAsync(&q, {}, end);
        }
        cancel = kxtest::whenWaitedAt(gate, [&] { c->Cancel(&q); });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(kxdb::IsCancel(error));
        if (how == QLatin1String("open")) {
            QVERIFY(!q.Active());
        } else {
            QCOMPARE(q.RecordCount(), 2499);
            for (int i = 0; i < q.RecordCount(); ++i)
                if (q.TextAt(i, 0).toInt() != i + 1)
                    QFAIL(qPrintable(QStringLiteral("record %1 holds %2").arg(i).arg(q.TextAt(i, 0).toInt())));
        }
        ended = false;
        q.FetchOptions().RowsetSize = 1000;
        q.setSQL(QStringLiteral("SELECT -g FROM generate_series(1, 3000) g"));
        q.OpenAsync([&](std::exception_ptr e) {
            if (e)
                return end(e);
            q.FetchAllAsync(&q, {}, end);
        });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(!error);
        QCOMPARE(q.RecordCount(), 3000);
        for (int i = 0; i < q.RecordCount(); ++i)
            if (q.TextAt(i, 0).toInt() != -(i + 1))
                QFAIL(qPrintable(QStringLiteral("record %1 holds %2").arg(i).arg(q.TextAt(i, 0).toInt())));
    }

    // A data set closed without a wait while its rows are read without a
    // local wait, the statement going on at the server past the cancel: the
    // close returns at once with the gate still closed (a local wait would
    // open it), the read's caller hears of the close once the rest is
    // dropped, and a statement sent meanwhile runs after it.
    void closedWithoutWaitWhileReadWithoutALocalWait()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        c->ExecSQL(kxtest::ServerGate::pastCancelFunction());
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 50;
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 3000) g WHERE g < 500 OR ")
               + gate.conditionPastCancel());
        StepEnd reading;
        q.FetchAllAsync(&q, {}, reading.callback());
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        kxtest::LocalWaitCatcher catcher(*c, gate);
        q.CloseWithoutWait();
        QVERIFY(!q.Active());
        QVERIFY(gate.closed());
        catcher.sendOther();
        QVERIFY(!catcher.otherAnswered());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(reading.ended && catcher.otherAnswered(), 30000);
        QVERIFY(reading.error);
        catcher.checkOtherAnswered();
        QVERIFY(!q.Active());
    }

    // Statements sent without a local wait while another one sent that way
    // runs wait for their turn without any wait, run in order, and one of
    // them is dropped by its own window's cancel alone.
    void statementsWithoutALocalWaitQueue()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        QObject first, second, third;
        QStringList order;
        TkxAsyncResult secondResult, thirdResult;
        const auto record = [&](const QString &name, TkxAsyncResult *into) {
            return [&order, name, into](const TkxAsyncResult &r) {
                order << name;
                if (into)
                    *into = r;
            };
        };
        c->sendAsync(QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, &first, record(QStringLiteral("first"), nullptr));
        // A wait here would need the gate open; this opens it rather than
        // let the test hang, and the check below tells.
        const auto poll = kxtest::whenTrue([&] { return c->Waiting(); }, [&] { gate.open(); });
        c->sendAsync(QStringLiteral("SELECT :v"), {2}, &second, record(QStringLiteral("second"), &secondResult));
        c->sendAsync(QStringLiteral("SELECT 3"), {}, &third, record(QStringLiteral("third"), &thirdResult));
        QVERIFY(gate.closed());
        QVERIFY(c->Cancel(&third));
        QTRY_COMPARE(order, QStringList{QStringLiteral("third")});
        try {
            thirdResult.rethrow();
            QFAIL("dropped");
        } catch (const EkxDBError &e) {
            QCOMPARE(e.sqlState(), QStringLiteral("57014"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000); // the first statement reaches the gate in its own time
        gate.open();
        QTRY_COMPARE(order, (QStringList{QStringLiteral("third"), QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(!secondResult.error);
        QCOMPARE(secondResult.rows, (QList<QVariantList>{{2}}));
    }

    // A data set whose rows are still coming (the rest waits at the server)
    // holds the session: another window's statement sent without a local
    // wait queues while those rows are read from the socket, where before a
    // local wait read them all first. The sender returns at once, another
    // window takes its typing, cancelling the queued statement leaves the
    // rows coming, and once they are in the statement runs.
    void sendBehindRowsStillComing_data()
    {
        QTest::addColumn<bool>("query"); // the other window opens a query, else sends a statement
        QTest::addColumn<bool>("cancel");
        QTest::newRow("statement") << false << false;
        QTest::newRow("query") << true << false;
        QTest::newRow("statement cancelled") << false << true;
        QTest::newRow("query cancelled") << true << true;
    }

    void sendBehindRowsStillComing()
    {
        QFETCH(bool, query);
        QFETCH(bool, cancel);
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        TkxQuery rows;
        rows.setConnection(c.get());
        rows.Open(QStringLiteral("SELECT g FROM generate_series(1, 3000) g WHERE g < 2500 OR ") + gate.condition());
        QVERIFY(!rows.FetchedAll());
        // A wait here would need the gate open; this opens it rather than
        // let the test hang, and the checks below tell.
        const auto poll = kxtest::whenTrue([&] { return c->Waiting(); }, [&] { gate.open(); });
        QObject other;
        TkxQuery otherQuery;
        otherQuery.setConnection(c.get());
        bool ended = false;
        std::exception_ptr error;
        int value = 0;
        if (query) {
            otherQuery.setSQL(QStringLiteral("SELECT 7 AS v"));
            otherQuery.OpenAsync([&](std::exception_ptr e) {
                ended = true;
                error = e;
                if (!e)
                    value = otherQuery.Fields(0).AsInteger();
            });
        } else {
            c->sendAsync(QStringLiteral("SELECT 7"), {}, &other, [&](const TkxAsyncResult &r) {
                ended = true;
                error = r.error;
                if (!r.error)
                    value = r.rows.value(0).value(0).toInt();
            });
        }
        QVERIFY(gate.closed());
        QVERIFY(!ended);
        QLineEdit edit;
        edit.show();
        QTest::keyClicks(&edit, QStringLiteral("ab"));
        QCOMPARE(edit.text(), QStringLiteral("ab"));
        // The data set's own window goes on showing rows: it takes those read,
        // never waiting on the socket the read uses.
        rows.FetchUpTo(2600);
        QVERIFY(gate.closed());
        QVERIFY(!rows.FetchedAll());
        if (cancel) {
            QVERIFY(c->Cancel(query ? static_cast<QObject *>(&otherQuery) : &other));
            QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
            QVERIFY(gate.closed());
            try {
                std::rethrow_exception(error);
            } catch (const EkxDBError &e) {
                QCOMPARE(e.sqlState(), QStringLiteral("57014"));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(rows.FetchedAll(), 30000);
        QCOMPARE(rows.RecordCount(), 3000);
        for (int i = 0; i < 3000; ++i)
            if (rows.TextAt(i, 0).toInt() != i + 1)
                QFAIL(qPrintable(QStringLiteral("record %1 holds %2").arg(i).arg(rows.TextAt(i, 0).toInt())));
        if (!cancel) {
            QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
            QVERIFY(!error);
            QCOMPARE(value, 7);
        }
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 8")).toInt(), 8);
    }

    // Escape reaches a window's load and its list alike, so the running
    // statement may be cancelled twice: neither request may reach the next
    // window's statement, which is sent once the request has arrived.
    void cancelledTwiceLeavesTheNextStatement()
    {
        auto c = kxtest::openSuperConnection();
        for (int round = 0; round < 20; ++round) {
            kxtest::ServerGate gate;
            QObject mine, other;
            TkxAsyncResult first, next;
            bool firstEnded = false, nextEnded = false;
            c->sendAsync(QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, &mine,
                         [&](const TkxAsyncResult &r) { first = r, firstEnded = true; });
            // Long enough for a late request to land on it.
            c->sendAsync(QStringLiteral("SELECT pg_sleep(0.2)"), {}, &other,
                         [&](const TkxAsyncResult &r) { next = r, nextEnded = true; });
            QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
            QVERIFY(c->Cancel(&mine));
            QVERIFY(c->Cancel(&mine));
            QTRY_VERIFY_WITH_TIMEOUT(nextEnded, 30000);
            QVERIFY(firstEnded && first.error);
            try {
                next.rethrow();
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(e.what()))));
            }
        }
    }

    // A cancel request still on its way when its statement has ended by
    // itself reaches no later statement: the next one waits for it, and so
    // does one sent from inside that wait.
    void cancelOnItsWayReachesNoLaterStatement()
    {
        CancelHolder line(kxtest::dbParams().port);
        auto c = kxtest::openSuperConnection(line.port());
        const auto answer = [](const TkxAsyncResult &r) {
            try {
                r.rethrow();
            } catch (const std::exception &e) {
                return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
            }
            return r.rows.value(0).value(0).toString();
        };
        kxtest::ServerGate first, inner;
        QObject mine, other;
        QString firstAnswer, nextAnswer, innerAnswer;
        c->sendAsync(QStringLiteral("SELECT 1 WHERE ") + first.condition(), {}, &mine,
                     [&](const TkxAsyncResult &r) { firstAnswer = answer(r); });
        QTRY_VERIFY_WITH_TIMEOUT(first.waitedAt(), 30000);
        QVERIFY(c->Cancel(&mine));
        QTRY_COMPARE_WITH_TIMEOUT(line.held(), 1, 30000);
        first.open();
        QTRY_COMPARE_WITH_TIMEOUT(firstAnswer, QStringLiteral("1"), 30000);

        // Inside the next statement's wait for the request, another is sent
        // without a local wait: it waits in the queue for the request too.
        // The request goes on once that one is sent, and the gate opens once
        // the server has taken the request.
        bool sent = false;
        const auto send = kxtest::whenTrue([&c] { return c->Waiting(); }, [&] {
            c->sendAsync(QStringLiteral("SELECT 3 WHERE ") + inner.condition(), {}, &other,
                         [&](const TkxAsyncResult &r) { innerAnswer = answer(r); });
            sent = true;
        });
        const auto release = kxtest::whenTrue([&] { return sent; }, [&line] { line.release(); });
        const auto open = kxtest::whenTrue([&line] { return line.answered() == 1; }, [&inner] { inner.open(); });
        try {
            nextAnswer = c->ExecSQLScalar(QStringLiteral("SELECT 2")).toString();
        } catch (const std::exception &e) {
            nextAnswer = QStringLiteral("failed: ") + QString::fromUtf8(e.what());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!innerAnswer.isEmpty(), 30000);
        QCOMPARE(innerAnswer, QStringLiteral("3"));
        QCOMPARE(nextAnswer, QStringLiteral("2"));
    }

    // A cancel request that reaches the server only after its statement has
    // ended by itself (held on its way here until then) reaches no later
    // statement, whoever sent the request and however the next statement
    // goes: with a local wait, without one from another window, or from a
    // worker thread that owns the session. The next statement waits at a
    // gate that opens only once the server has taken the request, so a
    // request that reached it would cancel it there.
    void lateCancelReachesNoLaterStatement_data()
    {
        QTest::addColumn<QString>("cancelledBy");
        QTest::addColumn<QString>("nextSent");
        QTest::newRow("open dropped by its data set, next with a local wait") << "drop" << "local";
        QTest::newRow("open dropped by its data set, next from another window") << "drop" << "async";
        QTest::newRow("statement cancelled by its window, next from another window") << "window" << "async";
        QTest::newRow("worker's statement cancelled from another thread, next on the worker") << "thread"
                                                                                             << "worker";
    }

    void lateCancelReachesNoLaterStatement()
    {
        QFETCH(QString, cancelledBy);
        QFETCH(QString, nextSent);
        CancelHolder line(kxtest::dbParams().port);
        kxtest::ServerGate first, next;
        const QString firstSql = QStringLiteral("SELECT 1 WHERE ") + first.condition();
        const QString nextSql = QStringLiteral("SELECT 2 WHERE ") + next.condition();
        const auto answerOf = [](const std::function<QString()> &run) {
            try {
                return run();
            } catch (const std::exception &e) {
                return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
            }
        };
        const auto asyncAnswer = [&answerOf](const TkxAsyncResult &r) {
            return answerOf([&r] {
                r.rethrow();
                return r.rows.value(0).value(0).toString();
            });
        };
        // The next statement's gate opens once the server has taken the request.
        const auto openNext = kxtest::whenTrue([&line] { return line.answered() == 1; }, [&next] { next.open(); });
        QString firstAnswer, nextAnswer;

        if (nextSent == QLatin1String("worker")) {
            std::atomic<TkxConnection *> session{nullptr};
            std::atomic<bool> firstDone{false}, nextDone{false};
            std::thread worker([&] {
                std::unique_ptr<TkxConnection> c;
                firstAnswer = answerOf([&] {
                    c = kxtest::openSuperConnection(line.port());
                    session = c.get();
                    return c->ExecSQLScalar(firstSql).toString();
                });
                firstDone = true;
                if (c)
                    nextAnswer = answerOf([&] { return c->ExecSQLScalar(nextSql).toString(); });
                nextDone = true;
            });
            const auto join = qScopeGuard([&] {
                first.open();
                line.release();
                next.open();
                worker.join();
            });
            QTRY_VERIFY_WITH_TIMEOUT(first.waitedAt(), 30000);
            QVERIFY(session.load()->Cancel());
            QTRY_COMPARE_WITH_TIMEOUT(line.held(), 1, 30000);
            first.open();
            QTRY_VERIFY_WITH_TIMEOUT(firstDone.load(), 30000);
            QCOMPARE(firstAnswer, QStringLiteral("1"));
            line.release();
            QTRY_VERIFY_WITH_TIMEOUT(nextDone.load(), 30000);
            QCOMPARE(nextAnswer, QStringLiteral("2"));
            QCOMPARE(line.answered(), 1);
            return;
        }

        auto c = kxtest::openSuperConnection(line.port());
        QObject mine, other;
        TkxQuery q;
        if (cancelledBy == QLatin1String("drop")) {
            q.setConnection(c.get());
            q.setSQL(firstSql);
            q.OpenAsync([](std::exception_ptr) {});
            QTRY_VERIFY_WITH_TIMEOUT(first.waitedAt(), 30000);
            q.CloseWithoutWait();
        } else {
            c->sendAsync(firstSql, {}, &mine, [&](const TkxAsyncResult &r) { firstAnswer = asyncAnswer(r); });
            QTRY_VERIFY_WITH_TIMEOUT(first.waitedAt(), 30000);
            QVERIFY(c->Cancel(&mine));
        }
        QTRY_COMPARE_WITH_TIMEOUT(line.held(), 1, 30000);
        // The statement ends by itself: the server has not seen the request.
        first.open();
        if (cancelledBy == QLatin1String("drop"))
            QTRY_VERIFY_WITH_TIMEOUT(!c->Busy(), 30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(firstAnswer, QStringLiteral("1"), 30000);

        if (nextSent == QLatin1String("local")) {
            // The request goes on once the next statement's caller waits.
            const auto release = kxtest::whenTrue([&c] { return c->Waiting(); }, [&line] { line.release(); });
            nextAnswer = answerOf([&] { return c->ExecSQLScalar(nextSql).toString(); });
        } else {
            c->sendAsync(nextSql, {}, &other, [&](const TkxAsyncResult &r) { nextAnswer = asyncAnswer(r); });
            line.release();
            QTRY_VERIFY_WITH_TIMEOUT(!nextAnswer.isEmpty(), 30000);
        }
        QCOMPARE(nextAnswer, QStringLiteral("2"));
        QCOMPARE(line.answered(), 1);
    }

    // A statement running on the session is not a transaction: asked while
    // one runs, the session answers once it has ended, and the statement
    // still gets its rows.
    void runningStatementIsNoTransaction_data()
    {
        QTest::addColumn<bool>("inBlock");
        QTest::newRow("outside a block") << false;
        QTest::newRow("inside a block") << true;
    }

    void runningStatementIsNoTransaction()
    {
        QFETCH(bool, inBlock);
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        if (inBlock)
            c->ExecSQL(QStringLiteral("BEGIN"));
        SentStatement sent;
        sent.send(*c, QStringLiteral("SELECT 1 WHERE ") + gate.condition());
        const auto poll = kxtest::whenWaitedAt(gate, [&] { gate.open(); });
        QCOMPARE(c->InTransaction(), inBlock);
        QTRY_VERIFY(sent.answered);
        QVERIFY(!sent.result.error);
        QCOMPARE(sent.result.rows, (QList<QVariantList>{{1}}));
        QCOMPARE(c->InTransaction(), inBlock);
    }

    void statementWithoutALocalWaitEnds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("sqlState"); // empty: ends as aborted
        QTest::newRow("server error") << "SELECT 1/0" << "" << "22012";
        QTest::newRow("cancelled") << "SELECT pg_sleep(60)" << "cancel" << "57014";
        QTest::newRow("session closed") << "SELECT pg_sleep(60)" << "close" << "";
    }

    void statementWithoutALocalWaitEnds()
    {
        QFETCH(QString, sql);
        QFETCH(QString, action);
        QFETCH(QString, sqlState);
        auto c = kxtest::openSuperConnection();
        auto watcher = kxtest::openSuperConnection();
        const int pid = kxtest::backendPid(*c);
        bool reported = false;
        TkxAsyncResult got;
        c->sendAsync(sql, {}, this, [&](const TkxAsyncResult &r) {
            got = r;
            reported = true;
        });
        if (!action.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(watcher
                                         ->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                                        "WHERE pid = :pid AND state = 'active'"),
                                                         {pid})
                                         .toInt()
                                         > 0,
                                     30000);
            if (action == QLatin1String("cancel"))
                QVERIFY(c->Cancel());
            else
                c->Close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(reported, 30000);
        QVERIFY(got.error);
        try {
            got.rethrow();
        } catch (const EkxDBError &e) {
            QCOMPARE(e.sqlState(), sqlState);
        } catch (const EAbort &) {
            QVERIFY(sqlState.isEmpty());
        }
        if (action != QLatin1String("close"))
            QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
        else
            watcher->ExecSQL(QStringLiteral("SELECT pg_terminate_backend(:pid)"), {pid});
    }

    void longAnswerWithoutALocalWait_data()
    {
        const QString rows = QStringLiteral("SELECT g, 'r' || g AS t, NULLIF(g % 7, 0) AS n FROM generate_series(1, %1) g");
        const QString failing = QStringLiteral("SELECT g, 'r' || g AS t, 1 / (150000 - g) AS n FROM generate_series(1, %1) g");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("later");     // KxSendRowsLaterAsync
        QTest::addColumn<bool>("meanwhile"); // a statement with a local wait needs the session midway
        QTest::addColumn<QString>("sqlState"); // empty: the rows come whole
        const QString all = QStringLiteral("200000");
        const QString bound = QStringLiteral(":last");
        QTest::newRow("whole") << rows.arg(all) << QVariantList() << false << false << "";
        QTest::newRow("whole, rows later") << rows.arg(bound) << QVariantList{200000} << true << false << "";
        QTest::newRow("whole, session needed") << rows.arg(all) << QVariantList() << false << true << "";
        QTest::newRow("error after rows") << failing.arg(all) << QVariantList() << false << false << "22012";
        QTest::newRow("error after rows, rows later") << failing.arg(bound) << QVariantList{200000} << true << false
                                                      << "22012";
        QTest::newRow("error after rows, session needed") << failing.arg(all) << QVariantList() << true << true
                                                          << "22012";
    }

    // A long answer read without a local wait comes whole and unchanged,
    // with the event loop turning many times while its rows are taken in;
    // an error after many rows is the answer, its rows dropped; a statement
    // that needs the session midway has the rest read first.
    void longAnswerWithoutALocalWait()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(bool, later);
        QFETCH(bool, meanwhile);
        QFETCH(QString, sqlState);
        auto c = kxtest::openSuperConnection();
        // A long value read first leaves libpq a buffer that holds much of
        // the answer at once.
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT length(repeat('x', 8000000))")).toInt(), 8000000);
        const int pid = kxtest::backendPid(*c);
        bool reported = false;
        TkxAsyncResult got;
        std::shared_ptr<const TkxAnswerRows> gotLater;
        int turns = 0;
        int otherAnswer = 0;
        bool askedDuringRead = false;
        QObject probe; // counts the turns until the answer: a call that posts itself again
        std::function<void()> tick = [&] {
            ++turns;
            if (meanwhile && turns == 3 && !reported) {
                askedDuringRead = true;
                otherAnswer = c->ExecSQLScalar(QStringLiteral("SELECT 5")).toInt();
            }
            if (!reported)
                QMetaObject::invokeMethod(&probe, tick, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&probe, tick, Qt::QueuedConnection);
        if (later)
            KxSendRowsLaterAsync(*c, sql, values, this,
                                 [&](const TkxAsyncResult &r, std::shared_ptr<const TkxAnswerRows> rows) {
                                     got = r;
                                     gotLater = std::move(rows);
                                     reported = true;
                                 });
        else
            c->sendAsync(sql, values, this, [&](const TkxAsyncResult &r) {
                got = r;
                reported = true;
            });
        // The thread held (no event loop) until the server has sent what the
        // socket takes: the answer, or as much as fits.
        std::thread([pid] {
            auto watcher = kxtest::openSuperConnection();
            while (watcher
                       ->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = :pid"
                                                      " AND (state <> 'active' OR wait_event = 'ClientWrite')"),
                                       {pid})
                       .toInt()
                   == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }).join();
        QTRY_VERIFY_WITH_TIMEOUT(reported, 120000);
        // Never fewer than the shares the read takes the rows in (the
        // statement that needs the session reads the rest itself).
        if (!meanwhile)
            QVERIFY2(turns > 10, qPrintable(QString::number(turns)));
        if (meanwhile) {
            QVERIFY(askedDuringRead);
            QCOMPARE(otherAnswer, 5);
        }
        if (!sqlState.isEmpty()) {
            QVERIFY(got.error);
            QVERIFY(got.rows.isEmpty());
            QVERIFY(!gotLater);
            try {
                got.rethrow();
            } catch (const EkxDBError &e) {
                QCOMPARE(e.sqlState(), sqlState);
            }
        } else {
            QVERIFY(!got.error);
            QCOMPARE(got.columns, (QStringList{QStringLiteral("g"), QStringLiteral("t"), QStringLiteral("n")}));
            QCOMPARE(got.commandTag, QStringLiteral("SELECT 200000"));
            QCOMPARE(later, bool(gotLater));
            const qsizetype count = gotLater ? gotLater->Count() : got.rows.size();
            QCOMPARE(count, qsizetype(200000));
            for (qsizetype i = 0; i < count; ++i) {
                const QVariantList row = gotLater ? gotLater->Row(i) : got.rows.at(i);
                const qint64 g = i + 1;
                if (row.size() != 3 || row.at(0).toLongLong() != g || row.at(1).toString() != QStringLiteral("r%1").arg(g)
                    || row.at(2).isNull() != (g % 7 == 0) || (g % 7 != 0 && row.at(2).toLongLong() != g % 7))
                    QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(i)));
            }
        }
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 8")).toInt(), 8);
    }

    void answerShapesWithoutALocalWait_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("later");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QString>("tag");
        const QString bare = QStringLiteral("SELECT FROM generate_series(1, 3)");
        QTest::newRow("rows of no columns") << bare << false << QStringList() << 3 << "SELECT 3";
        QTest::newRow("rows of no columns, rows later") << bare << true << QStringList() << 3 << "SELECT 3";
        QTest::newRow("rows of the last statement")
            << "SELECT 1 AS a; SELECT g AS b FROM generate_series(1, 2) g" << true << QStringList{"b"} << 2 << "SELECT 2";
        QTest::newRow("last statement without rows")
            << "SELECT g AS b FROM generate_series(1, 3) g; SELECT 1 AS c WHERE false" << false << QStringList{"c"} << 0
            << "SELECT 0";
        QTest::newRow("rows, then a command")
            << "SELECT g AS b FROM generate_series(1, 3) g; SET application_name = 'tst_dbwait'" << true << QStringList()
            << 0 << "SET";
    }

    // What a statement read without a local wait gives beside long rows: rows
    // of no columns, and only the last result's rows of several statements.
    void answerShapesWithoutALocalWait()
    {
        QFETCH(QString, sql);
        QFETCH(bool, later);
        QFETCH(QStringList, columns);
        QFETCH(int, rowCount);
        QFETCH(QString, tag);
        auto c = kxtest::openSuperConnection();
        bool reported = false;
        TkxAsyncResult got;
        std::shared_ptr<const TkxAnswerRows> gotLater;
        const auto answered = [&](const TkxAsyncResult &r, std::shared_ptr<const TkxAnswerRows> rows) {
            got = r;
            gotLater = std::move(rows);
            reported = true;
        };
        if (later)
            KxSendRowsLaterAsync(*c, sql, {}, this, answered);
        else
            c->sendAsync(sql, {}, this, [&](const TkxAsyncResult &r) { answered(r, nullptr); });
        QTRY_VERIFY_WITH_TIMEOUT(reported, 30000);
        QVERIFY(!got.error);
        QCOMPARE(got.columns, columns);
        QCOMPARE(got.commandTag, tag);
        QCOMPARE(gotLater ? gotLater->Count() : got.rows.size(), qsizetype(rowCount));
        for (qsizetype i = 0; i < rowCount; ++i)
            QCOMPARE((gotLater ? gotLater->Row(i) : got.rows.at(i)).size(), columns.size());
    }

    void editableOpenWithoutALocalWait_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("editable");
        QTest::newRow("keyed table") << "SELECT id, v FROM public.tst_dbwait_edit WHERE id >= :low ORDER BY id" << true;
        QTest::newRow("key not in the result") << "SELECT v FROM public.tst_dbwait_edit" << false;
        QTest::newRow("table without a key") << "SELECT v FROM public.tst_dbwait_nokey" << false;
        QTest::newRow("two tables") << "SELECT e.id, n.v FROM public.tst_dbwait_edit e, public.tst_dbwait_nokey n"
                                    << false;
        QTest::newRow("no table") << "SELECT 1 AS one" << false;
        QTest::newRow("refused after a marker") << "SELECT id, :low AS low, nosuch FROM public.tst_dbwait_edit" << false;
    }

    // An editable open of a text the session has not run asks for its
    // description and its table's keys before the statement: each answer,
    // held back on its way, is awaited without a local wait (which would let
    // it go), typing arrives meanwhile, and the data set ends as Open() ends
    // it: editable on the same table, read-only for the same reason, or
    // refused with the position in the text as written.
    void editableOpenWithoutALocalWait()
    {
        QFETCH(QString, sql);
        QFETCH(bool, editable);
        auto setup = kxtest::openSuperConnection();
        setup->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS public.tst_dbwait_edit, public.tst_dbwait_nokey"));
        setup->ExecSQL(QStringLiteral("CREATE TABLE public.tst_dbwait_edit (id int PRIMARY KEY, v text)"));
        setup->ExecSQL(QStringLiteral("INSERT INTO public.tst_dbwait_edit VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
        setup->ExecSQL(QStringLiteral("CREATE TABLE public.tst_dbwait_nokey AS SELECT 'x'::text AS v"));
        const auto cleanup = qScopeGuard([&] {
            setup->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS public.tst_dbwait_edit, public.tst_dbwait_nokey"));
        });
        const auto outcome = [](TkxQuery &q, std::exception_ptr error) {
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const EkxDBError &e) {
                return QStringLiteral("refused at %1: %2").arg(e.position()).arg(e.sqlState());
            }
            QString rows;
            for (int i = 0; i < q.RecordCount(); ++i)
                rows += q.TextAt(i, 0) + QLatin1Char(' ');
            return QStringLiteral("rows %1; modify %2; %3").arg(rows).arg(q.CanModify()).arg(q.ReadOnlyReason());
        };
        const auto prepare = [&sql](TkxQuery &q, TkxConnection &c) {
            q.setConnection(&c);
            q.UpdateOptions().ReadOnly = false;
            q.setSQL(sql);
            if (q.FindParam(QStringLiteral("low")))
                q.ParamByName(QStringLiteral("low")).setValue(2);
        };
        auto other = kxtest::openSuperConnection();
        TkxQuery expected;
        prepare(expected, *other);
        std::exception_ptr expectedError;
        try {
            expected.Open();
        } catch (...) {
            expectedError = std::current_exception();
        }

        AnswerHolder line(kxtest::dbParams().port);
        auto c = kxtest::openSuperConnection(line.port());
        TkxQuery q;
        prepare(q, *c);
        bool waitedLocally = false;
        const auto poll = kxtest::whenTrue([&c] { return c->Waiting(); }, [&] {
            waitedLocally = true;
            line.release(false);
        });
        TypingWindow window;
        window.window.show();
        line.hold();
        StepEnd opening;
        q.OpenAsync(opening.callback());
        while (!opening.ended && !waitedLocally) {
            QTRY_VERIFY_WITH_TIMEOUT(line.held() || opening.ended || waitedLocally, 30000);
            if (opening.ended || waitedLocally)
                break;
            QVERIFY(!c->Waiting());
            QVERIFY(kxtest::TypingArrives(window.edit));
            line.release();
        }
        line.release(false);
        QVERIFY(!waitedLocally);
        QTRY_VERIFY_WITH_TIMEOUT(opening.ended, 30000);
        QCOMPARE(outcome(q, opening.error), outcome(expected, expectedError));
        QCOMPARE(q.CanModify(), editable);
        if (editable) {
            q.Edit();
            q.FieldByName(QStringLiteral("v")).setAsString(QStringLiteral("written"));
            q.Post();
            QCOMPARE(setup->ExecSQLScalar(QStringLiteral("SELECT v FROM public.tst_dbwait_edit WHERE id = 2")).toString(),
                     QStringLiteral("written"));
        }
    }

    // Escape during the description of an editable open ends the open even
    // when the server answers before the cancel request reaches it: the
    // table's catalog read and the statement are not sent, and the session
    // serves the next statement.
    void editableOpenCancelledDuringItsDescription()
    {
        CancelHolder line(kxtest::dbParams().port);
        auto c = kxtest::openSuperConnection(line.port());
        auto locker = kxtest::openSuperConnection();
        createLocked(*c, *locker, QStringLiteral("public.tst_dbwait_cancel"), QStringLiteral(" (id int PRIMARY KEY)"));
        const int pid = kxtest::backendPid(*c);
        const auto cleanup = qScopeGuard([&] {
            locker->ExecSQL(QStringLiteral("ROLLBACK"));
            locker->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS public.tst_dbwait_cancel"));
        });
        // A local wait would hang at the lock: it lets the lock go instead.
        const auto poll = kxtest::whenTrue([&c] { return c->Waiting(); }, [&] { locker->ExecSQL(QStringLiteral("COMMIT")); });
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.setSQL(QStringLiteral("SELECT id FROM public.tst_dbwait_cancel"));
        StepEnd opening;
        q.OpenAsync(opening.callback());
        // The description waits for the lock (parsing the text opens the table).
        QTRY_VERIFY_WITH_TIMEOUT(waitsForLock(*locker, pid), 30000);
        QVERIFY(c->Cancel(&q));
        QTRY_COMPARE_WITH_TIMEOUT(line.held(), 1, 30000);
        locker->ExecSQL(QStringLiteral("COMMIT"));
        QTRY_VERIFY_WITH_TIMEOUT(opening.ended, 30000);
        QVERIFY(kxdb::IsCancel(opening.error));
        QVERIFY(!q.Active());
        line.release();
        QTRY_COMPARE_WITH_TIMEOUT(line.answered(), 1, 30000);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 4")).toInt(), 4);
    }

    // A data set that goes while its description waits gets no callback,
    // and another window's statement queued behind the open is answered.
    void editableOpenOfADataSetThatWentReportsNothing()
    {
        auto c = kxtest::openSuperConnection();
        auto locker = kxtest::openSuperConnection();
        createLocked(*c, *locker, QStringLiteral("public.tst_dbwait_gone"), QStringLiteral(" (id int PRIMARY KEY)"));
        const int pid = kxtest::backendPid(*c);
        const auto cleanup = qScopeGuard([&] {
            locker->ExecSQL(QStringLiteral("ROLLBACK"));
            locker->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS public.tst_dbwait_gone"));
        });
        const auto poll = kxtest::whenTrue([&c] { return c->Waiting(); }, [&] { locker->ExecSQL(QStringLiteral("COMMIT")); });
        auto q = std::make_unique<TkxQuery>();
        q->setConnection(c.get());
        q->UpdateOptions().ReadOnly = false;
        q->setSQL(QStringLiteral("SELECT id FROM public.tst_dbwait_gone"));
        bool reported = false;
        q->OpenAsync([&](std::exception_ptr) { reported = true; });
        QTRY_VERIFY_WITH_TIMEOUT(waitsForLock(*locker, pid), 30000);
        SentStatement other;
        other.send(*c, QStringLiteral("SELECT 6"));
        q.reset();
        locker->ExecSQL(QStringLiteral("COMMIT"));
        QTRY_VERIFY_WITH_TIMEOUT(other.answered, 30000);
        QVERIFY(!other.result.error);
        QCOMPARE(other.result.rows, (QList<QVariantList>{{6}}));
        QVERIFY(!reported);
    }

    // A data set destroyed while rows of its statement still come (the rest
    // held at the server past a cancel), once open or while its first rowset
    // is awaited, drops them without a local wait: the gate stays closed
    // until the test opens it, and another window's statement is answered
    // once they are gone.
    void dataSetDestroyedWhileItsRowsComeWaitsNot_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::newRow("open") << true;
        QTest::newRow("opening") << false;
    }

    void dataSetDestroyedWhileItsRowsComeWaitsNot()
    {
        QFETCH(bool, opened);
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        c->ExecSQL(kxtest::ServerGate::pastCancelFunction());
        auto q = std::make_unique<TkxQuery>();
        q->setConnection(c.get());
        q->FetchOptions().RowsetSize = 50;
        // Opened, the first rowset is in; opening, it waits at the gate too.
        q->setSQL(QStringLiteral("SELECT g FROM generate_series(1, 3000) g WHERE g < %1 OR ").arg(opened ? 500 : 10)
                  + gate.conditionPastCancel());
        bool reported = false;
        q->OpenAsync([&](std::exception_ptr) { reported = true; });
        if (opened) {
            QTRY_VERIFY_WITH_TIMEOUT(reported, 30000);
            QVERIFY(q->Active() && !q->FetchedAll());
            reported = false;
        }
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        kxtest::LocalWaitCatcher catcher(*c, gate);
        q.reset();
        QVERIFY(gate.closed());
        catcher.sendOther();
        QVERIFY(!catcher.otherAnswered());
        gate.open();
        catcher.checkOtherAnswered();
        QVERIFY(!reported);
    }

    // A data set given another session while rows of its statement still
    // come (the rest held at the server past a cancel) drops them without a
    // local wait: the gate stays closed until the test opens it, the old
    // session answers another window's statement once they are gone, and
    // the data set opens on its new session.
    void dataSetGivenAnotherSessionWhileItsRowsComeWaitsNot()
    {
        kxtest::ServerGate gate;
        auto c = kxtest::openSuperConnection();
        auto next = kxtest::openSuperConnection();
        const int nextPid = kxtest::backendPid(*next);
        c->ExecSQL(kxtest::ServerGate::pastCancelFunction());
        auto q = std::make_unique<TkxQuery>();
        q->setConnection(c.get());
        q->FetchOptions().RowsetSize = 50;
        q->setSQL(QStringLiteral("SELECT g FROM generate_series(1, 3000) g WHERE g < 500 OR ")
                  + gate.conditionPastCancel());
        bool opened = false;
        q->OpenAsync([&](std::exception_ptr error) { opened = !error; });
        QTRY_VERIFY_WITH_TIMEOUT(opened, 30000);
        QVERIFY(q->Active() && !q->FetchedAll());
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        kxtest::LocalWaitCatcher catcher(*c, gate);
        q->setConnection(next.get());
        QVERIFY(gate.closed());
        QVERIFY(!q->Active());
        QCOMPARE(q->Connection(), next.get());
        catcher.sendOther();
        QVERIFY(!catcher.otherAnswered());
        gate.open();
        catcher.checkOtherAnswered();
        q->setSQL(QStringLiteral("SELECT pg_backend_pid()"));
        opened = false;
        q->OpenAsync([&](std::exception_ptr error) { opened = !error; });
        QTRY_VERIFY_WITH_TIMEOUT(opened, 30000);
        QCOMPARE(q->Fields(0).AsInteger(), nextPid);
    }

    // Close() or CloseWithoutWait() while an open without a local wait is on
    // its way - queued behind another window's statement, at its description
    // (an editable open), or with the rows of its first rowset still coming -
    // leaves the data set closed: the open ends with a silent abort, fills
    // nothing and sends nothing more; the session answers the next statement
    // without a local wait.
    void closedDuringAnOpenWithoutALocalWait_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("wait");
        for (const char *phase : {"queued", "description", "rows"}) {
            QTest::addRow("%s, Close", phase) << QString::fromLatin1(phase) << true;
            QTest::addRow("%s, CloseWithoutWait", phase) << QString::fromLatin1(phase) << false;
        }
    }

    void closedDuringAnOpenWithoutALocalWait()
    {
        QFETCH(QString, phase);
        QFETCH(bool, wait);
        auto c = kxtest::openSuperConnection();
        c->ExecSQL(kxtest::ServerGate::pastCancelFunction());
        c->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS public.tst_dbwait_closed"));
        c->ExecSQL(QStringLiteral("CREATE TABLE public.tst_dbwait_closed (id int PRIMARY KEY)"));
        c->ExecSQL(QStringLiteral("INSERT INTO public.tst_dbwait_closed SELECT generate_series(1, 5)"));
        const auto cleanup = qScopeGuard([&] { kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_dbwait_closed")); });
        kxtest::ServerGate gate;
        std::unique_ptr<kxtest::HeldSession> held;
        if (phase == QLatin1String("queued"))
            held = std::make_unique<kxtest::HeldSession>(*c);
        kxtest::LocalWaitCatcher catcher(*c, gate);
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 50;
        if (phase == QLatin1String("rows")) {
            q.setSQL(QStringLiteral("SELECT g FROM generate_series(1, 3000) g WHERE g < 10 OR ")
                     + gate.conditionPastCancel());
        } else {
            q.UpdateOptions().ReadOnly = phase != QLatin1String("description");
            q.setSQL(QStringLiteral("SELECT id FROM public.tst_dbwait_closed"));
        }
        StepEnd opening;
        q.OpenAsync(opening.callback());
        if (phase == QLatin1String("rows"))
            QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        QVERIFY(!opening.ended);
        wait ? q.Close() : q.CloseWithoutWait();
        QVERIFY(!q.Active());
        if (held) {
            QVERIFY(held->gate.closed());
            held->gate.open();
            QTRY_VERIFY_WITH_TIMEOUT(held->ended(), 30000);
        }
        QVERIFY(gate.closed());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(opening.ended, 30000);
        QVERIFY(!catcher.waitedLocally());
        try {
            if (opening.error)
                std::rethrow_exception(opening.error);
            QFAIL("the open ended as if it had not been closed");
        } catch (const EAbort &) {
        }
        QVERIFY(!q.Active());
        QCOMPARE(q.FieldCount(), 0);
        QCOMPARE(q.RecordCount(), 0);
        SentStatement other;
        other.send(*c, QStringLiteral("SELECT 8"));
        QTRY_VERIFY_WITH_TIMEOUT(other.answered, 30000);
        QVERIFY(!catcher.waitedLocally());
        QVERIFY(!other.result.error);
        QCOMPARE(other.result.rows, (QList<QVariantList>{{8}}));
    }

    // The window's stop landing in the event-loop turn between the answer to
    // a step of an editable open (the description, the table's catalog
    // read) and that step's callback - it finds no statement to cancel - still
    // ends the open as cancelled, with nothing more sent: the statement never
    // runs (it would count a call of the marking function).
    void stopBetweenAStepsAnswerAndItsCallbackEndsTheOpen_data()
    {
        QTest::addColumn<int>("step"); // the answer the stop follows
        QTest::newRow("description") << 1;
        QTest::newRow("table's keys") << 2;
    }

    void stopBetweenAStepsAnswerAndItsCallbackEndsTheOpen()
    {
        QFETCH(int, step);
        kxtest::execAsSuper(QStringLiteral(
            "DROP TABLE IF EXISTS public.tst_dbwait_stop, public.tst_dbwait_stoplog;"
            "DROP FUNCTION IF EXISTS public.tst_dbwait_mark();"
            "CREATE TABLE public.tst_dbwait_stop (id int PRIMARY KEY);"
            "INSERT INTO public.tst_dbwait_stop VALUES (1);"
            "CREATE TABLE public.tst_dbwait_stoplog (n int);"
            "CREATE FUNCTION public.tst_dbwait_mark() RETURNS boolean LANGUAGE sql VOLATILE "
            "AS 'INSERT INTO public.tst_dbwait_stoplog VALUES (1) RETURNING true';"));
        const auto cleanup = qScopeGuard([] {
            kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_dbwait_stop, public.tst_dbwait_stoplog;"
                                               "DROP FUNCTION IF EXISTS public.tst_dbwait_mark();"));
        });
        auto c = kxtest::openSuperConnection(); // a new session: the table's keys are read from the catalog
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.setSQL(QStringLiteral("SELECT id FROM public.tst_dbwait_stop WHERE public.tst_dbwait_mark()"));
        // Each step's answer reaches the data set as a queued call: the stop
        // comes just before the one of `step` is delivered.
        struct StopBefore : QObject
        {
            TkxConnection *connection = nullptr;
            int calls = 0;
            int step = 0;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::MetaCall && ++calls == step)
                    connection->Cancel(watched);
                return false;
            }
        } stop;
        stop.connection = c.get();
        stop.step = step;
        q.installEventFilter(&stop);
        StepEnd opening;
        q.OpenAsync(opening.callback());
        QTRY_VERIFY_WITH_TIMEOUT(opening.ended, 30000);
        QCOMPARE(stop.calls, step);
        QVERIFY(kxdb::IsCancel(opening.error));
        QVERIFY(!q.Active());
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM public.tst_dbwait_stoplog")).toInt(), 0);
    }

    void sessionEndsUnderAWait_data()
    {
        QTest::addColumn<bool>("cutLine");
        QTest::newRow("backend terminated") << false;
        QTest::newRow("server gone") << true;
    }

    void sessionEndsUnderAWait()
    {
        QFETCH(bool, cutLine);
        kxtest::TcpRelay line(kxtest::dbParams().port);
        auto c = kxtest::openSuperConnection(line.port());
        auto killer = kxtest::openSuperConnection();
        const int pid = kxtest::backendPid(*c);
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 100;
        // The rows from the 5000th on wait at the gate: the session ends under
        // the fetch, never after it.
        kxtest::ServerGate gate;
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 1000000) g WHERE g <> 5000 OR ") + gate.condition());
        bool ended = false;
        try {
            q.FetchAll([&](int rows) {
                if (rows >= 2000 && !ended) {
                    ended = true;
                    if (cutLine)
                        line.cut();
                    else
                        killer->ExecSQL(QStringLiteral("SELECT pg_terminate_backend(:pid)"), {pid});
                }
                return true;
            });
            QFAIL("the session ended under the fetch");
        } catch (const EkxDBError &e) {
            QVERIFY(e.isConnectionLost());
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(gate.closed());
        QVERIFY(c->ConnectionLost());
        killer->ExecSQL(QStringLiteral("SELECT pg_terminate_backend(:pid)"), {pid});
    }
};

QTEST_MAIN(TestDbWait)
#include "tst_dbwait.moc"

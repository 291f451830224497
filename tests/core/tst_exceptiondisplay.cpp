// Errors thrown by a handler connected to a signal are shown (or, for a
// silent abort, dropped) and never reach Qt's dispatch.
#include "core/exceptiondisplay.h"
#include "support/twinpresenter.h"
#include "platform/rtl/kxexception.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

// Covers two ways of ending an error at the edge of a handler: ShowingErrors reports it through
// the presenter, RunLoggingErrors writes it to the log and returns whether the call succeeded.
class TestExceptionDisplay : public QObject
{
    Q_OBJECT

private slots:
    void slotErrorsAreShown_data();
    void slotErrorsAreShown();
    void loggedErrorsShowNothing();
};

void TestExceptionDisplay::slotErrorsAreShown_data()
{
    // The column holds the code to run, so the four ways a handler can end, one of them normal,
    // share one test body. The second column lists the messages expected, empty for both the
    // silent abort and the handler that throws nothing.
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("database error") << std::function<void()>([] { throw Exception(QStringLiteral("relation \"x\" does not exist")); })
                                    << QStringList{QStringLiteral("relation \"x\" does not exist")};
    QTest::newRow("standard error") << std::function<void()>([] { throw std::runtime_error("bad value"); })
                                    << QStringList{QStringLiteral("bad value")};
    QTest::newRow("silent abort") << std::function<void()>([] { Abort(); }) << QStringList();
    QTest::newRow("no error") << std::function<void()>([] {}) << QStringList();
}

void TestExceptionDisplay::slotErrorsAreShown()
{
    QFETCH(std::function<void()>, raise);
    QFETCH(QStringList, shown);
    // The presenter is declared before its scope and so destroyed after it; the scope is never
    // left holding a pointer to a dead object.
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    QObject sender;
    QString received;
    // Sender and receiver live in one thread, so the handler runs directly inside setObjectName,
    // and an escaping exception would come out of that call.
    QObject::connect(&sender, &QObject::objectNameChanged, &sender, ShowingErrors([&](const QString &name) {
                         received = name;
                         raise();
                     }));
    sender.setObjectName(QStringLiteral("changed"));
    // The name is stored before the error is raised, which proves that the handler ran; without
    // this, the rows that expect no message would pass even if it was never called.
    QCOMPARE(received, QStringLiteral("changed"));
    QStringList texts;
    for (const auto &message : presenter.messages)
        texts.append(message.text);
    QCOMPARE(texts, shown);
}

void TestExceptionDisplay::loggedErrorsShowNothing()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // This has to be set before the call. It also makes the test fail if the warning, context and
    // error text joined by a colon, is not logged.
    QTest::ignoreMessage(QtWarningMsg, "closing: gone");
    QVERIFY(!RunLoggingErrors("closing", [] { throw Exception(QStringLiteral("gone")); }));
    QVERIFY(RunLoggingErrors("closing", [] {}));
    QVERIFY(presenter.messages.isEmpty());
}

QTEST_MAIN(TestExceptionDisplay)
#include "tst_exceptiondisplay.moc"

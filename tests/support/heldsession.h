// A session held by another window's statement, for tests of what must not
// wait for it: the statement waits at a server gate, sent without a local
// wait; should a local wait begin on the session meanwhile, the gate opens,
// so a path that must not wait fails its checks instead of hanging the test.
#pragma once

#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QList>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace kxtest {

class HeldSession
{
public:
    explicit HeldSession(TkxConnection &connection)
    {
        connection.sendAsync(QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, &m_context,
                             [this](const TkxAsyncResult &r) { m_ended = !r.error; });
        // The session may go first (a closed window's session ends by itself).
        m_poll = whenTrue([session = QPointer<TkxConnection>(&connection)] { return session && session->Waiting(); },
                          [this] { gate.open(); });
    }
    HeldSession(const HeldSession &) = delete;
    HeldSession &operator=(const HeldSession &) = delete;

    ServerGate gate;
    // The holding statement has ended without an error.
    bool ended() const { return m_ended; }

private:
    QObject m_context; // the other window
    bool m_ended = false;
    std::unique_ptr<QTimer> m_poll;
};

// Typing into the line edit arrives at once (its text is replaced).
inline bool TypingArrives(QLineEdit *edit)
{
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    return edit->text() == QStringLiteral("ab");
}

// Lets events run while `busy` holds, 30 seconds at the most; true when it ended.
inline bool WaitWhile(const std::function<bool()> &busy)
{
    return waitFor([&] { return !busy(); }, 30000);
}

// A window's load (or command) that must not wait for a session another
// window's statement holds, tried twice behind a held session: `start`
// returns at once with `loading` true and the line edits taking their
// typing; Escape on `escapeAt` ends it while the other statement still
// waits (then `cancelled` checks the window), or else it ends once the
// session is free (then `done` checks). The other statement ends well both
// times; `settle` then waits for what the window does next. A failed check
// ends the run (QTest::currentTestFailed tells).
// (`escapeAt` gives the widget once `start` has run: a window it creates.)
inline void CheckLoadBehindHeldSession(TkxConnection &connection, const std::function<void()> &start,
                                       const std::function<bool()> &loading,
                                       const std::function<QWidget *()> &escapeAt,
                                       const QList<QLineEdit *> &typing, const std::function<void()> &cancelled,
                                       const std::function<void()> &done,
                                       const std::function<void()> &settle = {})
{
    for (const bool escape : {true, false}) {
        HeldSession held(connection);
        start();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(held.gate.closed());
        QVERIFY(loading());
        for (QLineEdit *edit : typing)
            QVERIFY(TypingArrives(edit));
        if (escape) {
            QTest::keyClick(escapeAt(), Qt::Key_Escape);
            QVERIFY(WaitWhile(loading));
            QVERIFY(held.gate.closed());
            cancelled();
            held.gate.open();
        } else {
            held.gate.open();
            QVERIFY(WaitWhile(loading));
            done();
        }
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
        if (settle)
            settle();
        if (QTest::currentTestFailed())
            return;
    }
}

inline void CheckLoadBehindHeldSession(TkxConnection &connection, const std::function<void()> &start,
                                       const std::function<bool()> &loading, QWidget *escapeAt,
                                       const QList<QLineEdit *> &typing, const std::function<void()> &cancelled,
                                       const std::function<void()> &done,
                                       const std::function<void()> &settle = {})
{
    CheckLoadBehindHeldSession(connection, start, loading, [escapeAt] { return escapeAt; }, typing, cancelled, done,
                               settle);
}

} // namespace kxtest

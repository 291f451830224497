// A local wait caught on a session whose rows a test holds at a server gate:
// should one begin, the gate opens, so a path that must not wait fails its
// checks instead of hanging the test. Another window's statement sent on
// the session ("SELECT 7") then tells that the held rows went without one.
#pragma once

#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtTest>

#include <memory>

namespace kxtest {

class LocalWaitCatcher
{
public:
    LocalWaitCatcher(TkxConnection &connection, ServerGate &gate) : m_connection(&connection)
    {
        m_poll = whenTrue([session = m_connection] { return session && session->Waiting(); }, [this, &gate] {
            m_waited = true;
            gate.open();
        });
    }
    LocalWaitCatcher(const LocalWaitCatcher &) = delete;
    LocalWaitCatcher &operator=(const LocalWaitCatcher &) = delete;

    bool waitedLocally() const { return m_waited; }

    // Sends another window's statement on the session.
    void sendOther()
    {
        m_sent = true;
        m_connection->sendAsync(QStringLiteral("SELECT 7"), {}, &m_other, [this](const TkxAsyncResult &r) {
            m_answer = r;
            m_answered = true;
        });
    }
    bool otherAnswered() const { return m_answered; }

    // Once the gate is open: the other window's statement (sent now unless
    // sent before) is answered with its row, and no local wait began.
    void checkOtherAnswered()
    {
        if (!m_sent)
            sendOther();
        QTRY_VERIFY_WITH_TIMEOUT(m_answered, 30000);
        QVERIFY(!m_waited);
        QVERIFY(!m_answer.error);
        QCOMPARE(m_answer.rows, (QList<QVariantList>{{7}}));
    }

private:
    QPointer<TkxConnection> m_connection;
    QObject m_other; // the other window
    bool m_waited = false;
    bool m_sent = false;
    bool m_answered = false;
    TkxAsyncResult m_answer;
    std::unique_ptr<QTimer> m_poll;
};

} // namespace kxtest

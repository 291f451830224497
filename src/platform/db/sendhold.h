// TkxSendHold: keeps the statements that windows send without a local wait
// (TkxConnection::sendAsync, TkxQuery::OpenAsync ...) and the jobs queued
// with TkxConnection::RunWhenFree waiting in the session's queue while it
// lives, so that statements awaited here in one transaction (a script run
// block by block) are never joined by another window's statement, whose
// effects would then commit or roll back with them. Statements awaited with
// a local wait still go, and so do those that the hold's owner (or an object
// it owns) sends without one, in their order, past the holds taken around
// it too (they belong to the same run). When the last hold ends, what
// waited goes in order. On the session's thread.
#pragma once

#include "kxconnection.h"

#include <QPointer>

class TkxSendHold
{
public:
    explicit TkxSendHold(TkxConnection &connection, QObject *owner = nullptr);
    ~TkxSendHold();
    TkxSendHold(const TkxSendHold &) = delete;
    TkxSendHold &operator=(const TkxSendHold &) = delete;

private:
    QPointer<TkxConnection> m_connection;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
};

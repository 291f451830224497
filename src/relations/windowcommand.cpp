/*
 * Sends one statement at a time for a window, with the running state kept in a TkxLoadState.
 */
#include "relations/windowcommand.h"

#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "platform/db/kxconnection.h"

#include <QWidget>

TkxWindowCommand::TkxWindowCommand(QWidget *window) : m_window(window), m_state(new TkxLoadState(window))
{
}

bool TkxWindowCommand::Running() const
{
    return m_state && m_state->Running();
}

void TkxWindowCommand::Send(TkxConnection *connection, const QString &statement, std::function<void()> done)
{
    // A call made while another command runs is dropped, and its done is never called.
    if (Running() || !connection)
        return;
    KxSendLoad(*m_state, *connection, statement, {}, m_window,
               [done = std::move(done)](const TkxAsyncResult &) { RunShowingErrors(done); });
}

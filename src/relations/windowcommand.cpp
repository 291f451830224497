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
    if (Running() || !connection)
        return;
    const quint64 command = m_state->Begin(connection);
    connection->sendAsync(statement, {}, m_window,
                          [state = m_state, command, done = std::move(done)](const TkxAsyncResult &r) {
                              if (!state || !state->Current(command))
                                  return;
                              const bool cancelled = state->Cancelled();
                              state->End(command);
                              if (!r.error)
                                  RunShowingErrors(done);
                              else if (!cancelled)
                                  ShowFailure(r.error);
                          });
}

// A relation window's command statement (a drop) sent without a local wait:
// other windows stay free while it waits for its turn on the session, the
// window shows the busy cursor, Escape there cancels it, and nothing is
// called once the window is gone.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class TkxConnection;
class TkxLoadState;

class TkxWindowCommand
{
public:
    explicit TkxWindowCommand(QWidget *window);

    bool Running() const;
    // Sends `statement` unless a command of the window runs already; `done`
    // runs once it succeeded. A failure is shown; a command cancelled with
    // Escape ends quietly.
    void Send(TkxConnection *connection, const QString &statement, std::function<void()> done);

private:
    QWidget *m_window;
    QPointer<TkxLoadState> m_state; // the window's child
};

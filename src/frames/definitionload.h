// The definition read of a shown relation window: sent without a local wait
// (RunCatalogLoad), so the window waits for its turn on the session while
// other windows stay free. While it runs the window shows the busy cursor,
// and Escape there cancels it alone. A read started again drops the answer
// of the one before; nothing is called once the window is gone. An object
// found gone is told as a load at once tells it, and its window closes. A
// lost session is told once however many windows were reading on it.
#pragma once

#include "core/catalogread.h"

#include <QPointer>

#include <exception>
#include <functional>

class TkxForm;

class TkxDefinitionLoad
{
public:
    explicit TkxDefinitionLoad(TkxForm *window) : m_window(window) {}
    TkxDefinitionLoad(const TkxDefinitionLoad &) = delete;
    TkxDefinitionLoad &operator=(const TkxDefinitionLoad &) = delete;

    bool Running() const { return m_running; }
    // Runs after the running state changed (the window's commands follow it).
    std::function<void()> OnRunningChanged;

    // Starts `read` (a loader reading through CatalogRead only); `done`
    // gets its value. A failure is shown; a read cancelled here ends quietly.
    template <class T>
    void Start(TkxConnection *connection, std::function<T()> read, std::function<void(T &)> done)
    {
        const quint64 load = begin(connection);
        LoadCatalogAsync<T>(
            connection, m_window, std::move(read),
            [this, load, done](T &value) {
                if (end(load))
                    done(value);
            },
            [this, load](std::exception_ptr error) { failed(load, error); });
    }
    // Start for the window's own object: `found` tells whether the read
    // found it; `show` fills the window from it (its errors shown).
    template <class T>
    void StartShowing(TkxConnection *connection, std::function<T()> read, std::function<bool(const T &)> found,
                      std::function<void(T &)> show)
    {
        Start<T>(connection, std::move(read), [this, found, show](T &value) {
            if (found(value))
                showing([&] { show(value); });
            else
                objectGone();
        });
    }
    // Escape: cancels the running read; true when there was one.
    bool Cancel();

private:
    quint64 begin(TkxConnection *connection);
    bool end(quint64 load);
    void failed(quint64 load, std::exception_ptr error);
    void showing(const std::function<void()> &show);
    void objectGone();
    void setRunning(bool running);

    TkxForm *m_window;
    QPointer<TkxConnection> m_connection;
    bool m_running = false;
    bool m_cancelled = false; // the running read was cancelled here
    quint64 m_load = 0;
};

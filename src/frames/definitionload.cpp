/*
 * Numbers each definition read and keeps the window's busy state in step with the newest one.
 * begin hands out the number, and the read's answer or failure brings it back to end, which
 * accepts the current one alone. Cancel just marks the read and asks the connection to stop; the
 * window stays busy until an answer or failure arrives.
 */
#include "frames/definitionload.h"

#include "browser/kxforms.h"
#include "core/exceptiondisplay.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/rtl/kxexception.h"


quint64 TkxDefinitionLoad::begin(TkxConnection *connection)
{
    m_connection = connection;
    m_cancelled = false;
    setRunning(true);
    return ++m_load;
}

bool TkxDefinitionLoad::end(quint64 load)
{
    // Two starts give loads 1 and 2: end(1) is refused and leaves the busy cursor to load 2.
    if (load != m_load)
        return false;
    setRunning(false);
    return true;
}

void TkxDefinitionLoad::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (running)
        m_window->setCursor(Qt::BusyCursor);
    else
        m_window->unsetCursor();
    if (OnRunningChanged)
        OnRunningChanged();
}

bool TkxDefinitionLoad::Cancel()
{
    if (!m_running)
        return false;
    m_cancelled = true;
    if (m_connection)
        m_connection->Cancel(m_window);
    return true;
}

void TkxDefinitionLoad::failed(quint64 load, std::exception_ptr error)
{
    // Copied before end, because OnRunningChanged may start another read there and begin clears
    // the flag.
    const bool cancelled = m_cancelled;
    if (!end(load))
        return;
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        // A 57014 without a cancel from here, such as a statement timeout, is still shown.
        if (cancelled && e.sqlState() == QLatin1String("57014") && !e.isConnectionLost())
            return; // stopped with Escape; the window keeps what it shows
        // A lost session is told once, in the program's words, however many
        // windows were waiting on it.
        if (e.isConnectionLost()) {
            if (!m_connection || m_connection->TakeLossToTell())
                ShowApplicationException(Exception(QStringLiteral(
                    "サーバーとの接続が切断されました。ウィンドウを閉じて、もう一度ログオンしてください。")));
            return;
        }
        ShowApplicationException(e);
    } catch (const EAbort &) {
        // the session went with its connection window
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
}

void TkxDefinitionLoad::showing(const std::function<void()> &show)
{
    RunShowingErrors(show);
}

void TkxDefinitionLoad::objectGone()
{
    // Errors from the telling stop here, so the frame below is closed regardless.
    RunShowingErrors([this] { kxframes::DefinitionNotLoaded(m_window); });
    if (QWidget *frame = m_window->FrameWidget())
        frame->close();
}

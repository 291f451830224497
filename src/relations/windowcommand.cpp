#include "relations/windowcommand.h"

#include "controls/kxcombobox.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxsession.h"
#include "core/sessionqueries.h"
#include "frames/framesupport.h"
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

void LoadPickList(TkxComboBox *box, TkxConnection *connection, const QList<TkxLoadStatement> &reads)
{
    if (!connection)
        return;
    KxSendAll(*connection, box, reads, [box](const QList<TkxAsyncResult> &results) {
        if (!RunShowingErrors([&] { KxRethrowFirst(results); }))
            return;
        QStringList items;
        for (const TkxAsyncResult &r : results)
            for (const QVariantList &row : r.rows)
                items << row.value(0).toString();
        kxframes::RefillKeepingText(box, items);
    });
}

void LoadPickList(TkxComboBox *box, TkxConnection *connection, const QString &sql, const QVariantList &values)
{
    if (!sql.isEmpty())
        LoadPickList(box, connection, QList<TkxLoadStatement>{{sql, values}});
}

void LoadSchemaPickList(TkxComboBox *box, TkxSession &session)
{
    LoadPickList(box, session.dbsMain, KxSchemaListSQL(session.DBVer, session.g_bPostgresPlus, false));
}

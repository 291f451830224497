// A relation window's command statement (a drop) sent without a local wait:
// other windows stay free while it waits for its turn on the session, the
// window shows the busy cursor, Escape there cancels it, and nothing is
// called once the window is gone. Pick lists are read the same way.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

class QWidget;
class TkxComboBox;
class TkxConnection;
class TkxLoadState;
class TkxSession;
struct TkxLoadStatement;

// Refills the pick list from the first column of reads sent without a local
// wait, their rows one after the other, keeping the text shown; a failure is
// shown. The list drops down with what it held until the answers come;
// nothing happens once the box is gone.
void LoadPickList(TkxComboBox *box, TkxConnection *connection, const QList<TkxLoadStatement> &reads);
void LoadPickList(TkxComboBox *box, TkxConnection *connection, const QString &sql, const QVariantList &values = {});
// The schema pick list, as TkxSession::GetSchemaInfo lists them.
void LoadSchemaPickList(TkxComboBox *box, TkxSession &session);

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

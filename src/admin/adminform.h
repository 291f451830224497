// TkxAdminForm: the frame of the administration windows. A window follows one
// connection, which the user may switch in its own connection selector; its
// caption and task tab name that connection; a second window of the same
// class for the same connection is refused (the open one comes to the
// front); the window closes itself when its connection is closed. Loads run
// without holding input (TkxConnection::sendAsync): one at a time per window,
// a reload asked for meanwhile follows the running one, and a window closed
// during a load drops what the load would have shown. A load whose statement
// waits for another window's to end shows it: the busy cursor, and a text in
// the status line, until its answer has come.
#pragma once

#include "admin/adminqueries.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "platform/rtl/kxexception.h"

#include <QStyledItemDelegate>

#include <functional>
#include <utility>

class QAction;
class QComboBox;
class QToolBar;
class TkxListView;
struct TkxAsyncResult;
class TkxConnectionSelector;
class TkxSession;
class IKxConnectionWindow;

// What an administration window is: its title (the caption before " - "), its
// settings kind under GUI, its task-tab image, and whether its selector lists
// only Advanced Server connections (of version 11 and later unless the kind
// names another first version).
struct TAdminKind
{
    QString Title;
    QString Key;
    int Icon = -1;
    bool AdvancedServerOnly = false;
    int AdvancedServerFrom = 110000;
};

class TkxAdminForm : public TkxForm
{
    Q_OBJECT

public:
    ~TkxAdminForm() override;

    // The caption of a window of this kind on a connection.
    static QString CaptionFor(const TAdminKind &kind, IKxConnectionWindow *form);
    // The identity text of a connection (style 0, long or short form).
    static QString ConnectionText(IKxConnectionWindow *form, bool shortForm);
    // Whether the selector of this kind lists the connection.
    static bool Lists(const TAdminKind &kind, IKxConnectionWindow *form);
    // The status text while a load of this kind waits for another statement.
    static QString QueuedWaitText(const TAdminKind &kind);

    const TAdminKind &Kind() const { return m_kind; }
    QComboBox *Selector() const { return m_selector; }
    TkxSession *Session() const;
    // A load of the window is running.
    bool Loading() const { return m_loading; }
    // The load's statement waits for another statement on the session.
    bool WaitingForSession() const { return m_waitShown; }
    // A command's statement of the window is running (see Command).
    bool CommandRunning() const { return m_commands > 0; }
    // The server process id of the connection's own session, as last read.
    qint32 OwnPid() const { return m_ownPid; }

    void DBChange() override;
    // Moves the window to the connection of the selector's current item.
    void cmbDBNameChange();

signals:
    // A load has ended (also after an error).
    void Loaded();

protected:
    // owner: the connection window the window opens for.
    TkxAdminForm(IKxConnectionWindow *owner, const TAdminKind &kind);

    // The steps every window runs at the end of its constructor: tool-bar
    // buttons 78 pixels wide (a window without toolBar keeps its own),
    // selector, task tab and icon, the window shown,
    // the first load.
    void FinishOpen(QComboBox *selector, QToolBar *toolBar);
    // The Refresh and Exit commands of a monitor or list: their pictures,
    // Refresh reloading the window (Reload) and Exit closing it.
    void BindRefreshAndExit(QAction *refresh, QAction *exit);

    // Starts a load; false when one runs (the reload then follows it).
    bool BeginLoad();
    // Ends the load begun with BeginLoad (a reload asked for meanwhile runs).
    void EndLoad();
    // Runs one statement of a load on the window's connection. `done` runs
    // with the result unless the window went, or its connection was switched
    // meanwhile; an error is shown and ends the load, unless `failed` is
    // given: it then takes the error and carries the load on or ends it.
    void Query(const QString &sql, const QVariantList &values, std::function<void(const TkxAsyncResult &)> done,
               std::function<void(const std::exception &)> failed = {});
    // Runs a command's statement (a button's, a menu entry's) on the window's
    // connection without holding input: the window shows the busy cursor and
    // Escape there cancels it. `done` runs with the result, its error
    // included (rethrown, it is shown), unless the window went first.
    void Command(const QString &sql, const QVariantList &values, std::function<void(const TkxAsyncResult &)> done);
    // Runs the statements one after the other as Command does; the first
    // error is shown and ends the run, else `then` runs after the last.
    void Commands(const QStringList &statements, std::function<void()> then);
    // Changes when the window moves to another connection or goes: work of
    // a load that finds it changed is dropped.
    quint64 LoadGeneration() const { return m_generation; }
    // The user stopped the running load with Escape.
    bool LoadCancelled() const { return m_cancelled; }
    // Reads the own session's process id, then runs `next`.
    void QueryOwnPid(std::function<void()> next);
    // The caption and the task tab for the current connection.
    void UpdateCaption();
    // What UpdateCaption writes: the kind's title and the identity text, and
    // the identity's short form on the task tab.
    virtual QString CaptionText() const;
    virtual QString TaskText() const;
    // After the window moved to another connection, before it reloads.
    virtual void ConnectionSwitched() {}
    // Escape during a load cancels its statement.
    void keyPressEvent(QKeyEvent *event) override;

private:
    TAdminKind m_kind;
    QComboBox *m_selector = nullptr;
    TkxConnectionSelector *m_connections = nullptr;
    bool m_loading = false;
    bool m_reloadPending = false;
    bool m_cancelled = false; // the user stopped the running load
    quint64 m_generation = 0;
    qint32 m_ownPid = -1;
    int m_commands = 0; // command statements sent and not yet answered
    bool m_waitShown = false;
    quint64 m_waitStatus = 0; // the status text count once the wait was shown
    void showQueuedWait(bool waiting);
    void updateBusyLook();
};

// Draws list rows in the colours of a monitor: blue for the window's own
// session, red for a waiting lock.
class TkxToneDelegate : public QStyledItemDelegate
{
public:
    TkxToneDelegate(QObject *parent, std::function<kxadmin::TRowTone(int row)> tone)
        : QStyledItemDelegate(parent), m_tone(std::move(tone)) {}
    static QColor ToneColor(kxadmin::TRowTone tone);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    std::function<kxadmin::TRowTone(int row)> m_tone;
};

// Shows the rows of an answer in a monitor's list, in the list's own order:
// the first column as the caption, then the sub-items `subItems` makes of the
// row.
void ShowListRows(TkxListView *list, const QList<QVariantList> &rows,
                  const std::function<QStringList(const QVariantList &row)> &subItems);

// Opens the window of an administration class for a connection window:
// refuses a duplicate with a silent abort after bringing the open one to the
// front, and refuses a connection the class's selector does not list. `args`
// follow the owner to the window's constructor.
template <class T, class... Args>
T *OpenAdminWindow(IKxConnectionWindow *owner, Args &&...args)
{
    const QString caption = TkxAdminForm::CaptionFor(T::AdminKind(), owner);
    if (FindWindow<T>(caption, true))
        Abort();
    return new T(owner, std::forward<Args>(args)...);
}

// TkxOpenWindows: the program's list of open windows as the main window shows
// them. One row per window, in the order the windows opened: a connection
// window is a session row (an item of the connection selector, shown by its
// identity text), and every window with a task tab is a tab row (a tab of the
// task bar: short caption, full caption as tip, picture). The list also keeps
// which connection is current and which tab is current.
//
// The windows write only to this list; the selector and the task bar are views
// of it (BindConnectionSelector, BindTaskBar), so they can never disagree with
// each other or with the windows.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

class QComboBox;
class QTabBar;
class IKxConnectionWindow;
class TfrmObject;

class TkxOpenWindows : public QAbstractListModel
{
    Q_OBJECT

public:
    // Qt::DisplayRole is the tab text (the identity text in the selector's
    // view), Qt::ToolTipRole the window caption, Qt::DecorationRole the icon.
    enum Role {
        WindowRole = Qt::UserRole, // the window as QObject* (the selector's item data)
        FormIDRole,
        IdentityRole,
        ImageRole,
        IsSessionRole,
        HasTabRole,
    };

    // The one list of the program.
    static TkxOpenWindows &Instance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Connection windows (the selector's items), in the order they opened.
    void AddSession(TfrmObject *form, const QString &identity);
    void RemoveSession(TfrmObject *form);
    QList<TfrmObject *> Sessions() const;
    // The same as the windows of other layers see them.
    QList<IKxConnectionWindow *> ConnectionWindows() const;
    // The selected connection; setting it runs no change handler (the main
    // window runs its own when the user chooses in the selector).
    TfrmObject *CurrentSession() const;
    void SetCurrentSession(TfrmObject *form);

    // Task tabs, keyed by the window's FormID. AddTab makes the new tab current.
    void AddTab(qint32 formId, QObject *window, const QString &text, const QString &hint, int image);
    void RemoveTab(qint32 formId);
    bool HasTab(qint32 formId) const;
    void SetTabText(qint32 formId, const QString &text);
    void SetTabHint(qint32 formId, const QString &hint);
    void SetTabImage(qint32 formId, int image);
    QString TabText(qint32 formId) const;
    qint32 CurrentTab() const { return m_currentTab; }
    void SetCurrentTab(qint32 formId);
    // The connections' colours changed: the views repaint.
    void Repaint();

signals:
    void CurrentSessionChanged();
    void CurrentTabChanged();
    void RepaintRequested();

private:
    struct Row
    {
        qint32 FormID = 0;
        QPointer<QObject> Window;
        bool IsSession = false;
        bool HasTab = false;
        QString Identity;
        QString TabText;
        QString Hint;
        int Image = -1;
    };
    int rowOf(qint32 formId) const;
    // The row of the window, appended (neither session nor tab yet) when new.
    int ensureRow(qint32 formId, QObject *window);
    template <class T>
    void setTabField(qint32 formId, T Row::*field, const T &value);
    void changed(int row);
    // Drops a row that is neither a session nor a tab any more.
    void dropIfUnused(int row);

    QList<Row> m_rows;
    QPointer<TfrmObject> m_currentSession;
    qint32 m_currentTab = 0;
};

inline TkxOpenWindows &OpenWindows()
{
    return TkxOpenWindows::Instance();
}

// Makes a combo box show the session rows by their identity texts and follow
// the current session. Changes made through the list never emit the box's
// index signals; a choice in the box itself (or setCurrentIndex) makes the
// chosen session current, before any handler connected after this call runs.
void BindConnectionSelector(QComboBox *combo);
// Makes a tab bar show the tab rows (tab data: the FormID) and follow the
// current tab; changes made through the list emit no tab-bar signals.
void BindTaskBar(QTabBar *bar);

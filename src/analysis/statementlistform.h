// TkxStatementListForm: what the two windows over the statements
// pg_stat_statements recorded share (the statement catch, TfrmSQLCatch, and
// the table access list, TfrmSQLCRUD): a list whose rows each carry one
// statement, shown in full below the list; from a row its plan in an SQL
// window, or the clipboard; the statistics reset; the list's output to a
// workbook or the clipboard; and the thread the reads run on, which Escape
// stops; the connection selector, which moves the window to another open
// connection. Each window's form names the shared controls alike (tolCmd,
// cmbDBName, txtQuery and the actions), and the window gives its list.
#pragma once

#include "browser/kxforms.h"

#include <exception>

class QAction;
class QPlainTextEdit;
class QTreeWidget;
class IKxConnectionWindow;
class TkxBackgroundRun;
class TkxConnectionSelector;

// What tells the two windows apart where they are alike.
struct TStatementListKind
{
    const char *SizeKind;    // the window-size settings' kind
    int HelpContext;
    int Icon;
    const char *Title;       // caption and object menu
    const char *OutputKind;  // the workbook output's kind
};

class TkxStatementListForm : public TkxForm
{
    Q_OBJECT

public:
    ~TkxStatementListForm() override;

    bool Running() const;
    QTreeWidget *List() const { return m_list; }
    // The statistics reset: asks, resets on the window's thread, reports and
    // reads again after a reset that succeeded.
    void actSQLClearExecute();
    // The selected statement's plan in a new SQL window (explained, not run).
    void actExplanExecute();
    void actSQLCopyExecute();
    // The list to a workbook or to the clipboard.
    void actExcelExecute();
    void actCopyExecute();
    // Moves the window to the connection of the selector's current entry.
    void cmbDBNameChange();
    // Refills the selector; closes the window when its connection has gone.
    void DBChange() override;

signals:
    // A read or reset has ended.
    void Finished();

protected:
    TkxStatementListForm(IKxConnectionWindow *owner, const TStatementListKind &kind);

    // The window's caption for a connection window: one window per connection.
    static QString captionFor(const TStatementListKind &kind, IKxConnectionWindow *owner);
    // After the form's set-up: takes the shared controls by name, the list
    // (its row's statement in queryColumn, its columns as wide as widths
    // says) and the actions that need a selected row, and wires the shared
    // commands.
    void setUpList(QTreeWidget *list, int queryColumn, const QList<int> &widths, const QList<QAction *> &rowActions);
    // The task button and the window shown, its actions as the list is.
    void showList();
    QString selectedQuery() const;
    void updateActions();
    TkxBackgroundRun *run() const { return m_run; }
    // The end of a read: shows an error, or says that the statistics are
    // not installed and closes the window. True when the read's rows may be
    // shown.
    bool readSucceeded(const std::exception_ptr &error, bool available);
    // After the window moved to another connection: what the window reads
    // again. A read of the previous connection has been dropped.
    virtual void connectionChanged() {}

private:
    template <class T>
    T *control(const char *name) const;
    void updateCaption();

    const TStatementListKind m_kind;
    TkxBackgroundRun *m_run = nullptr;
    TkxConnectionSelector *m_connections = nullptr;
    QTreeWidget *m_list = nullptr;
    int m_queryColumn = 0;
    QList<QAction *> m_rowActions;
    QPlainTextEdit *m_query = nullptr;
    QAction *m_refresh = nullptr;
    QAction *m_clear = nullptr;
    QAction *m_output = nullptr;
    QAction *m_excel = nullptr;
    QAction *m_copy = nullptr;
};

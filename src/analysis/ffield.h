// TfrmField: the table and column browser of one connection window. It lists
// the tables, views, materialized views (and synonyms on Advanced Server) of
// a schema and the columns of the chosen ones, and copies their names or a
// SELECT, INSERT or UPDATE skeleton to the clipboard. One per connection
// window: created on first use, hidden when closed, destroyed with it.
#pragma once

#include "analysis/fieldbrowser.h"
#include "core/kxconnectionwindow.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
namespace Ui { class TfrmField; }

class TfrmField : public QWidget
{
    Q_OBJECT

public:
    // Shows the browser of the connection window (made on first use) on the
    // schema and table, either of which may be empty.
    static TfrmField *ShowWindow(IKxConnectionWindow *owner, const QString &tableSchema, const QString &tableName);
    // The connection window's browser: a window of its own owned by the
    // connection window; null until ShowWindow first made it.
    static TfrmField *FieldWindow(IKxConnectionWindow *owner);
    ~TfrmField() override;

    // The lists are read without a local wait (Reading() meanwhile; Escape
    // in the window stops the read); `then` runs once the table list is in.
    void ShowTables(std::function<void()> then = {});
    void ShowColumns();
    bool Reading() const { return m_reading; }
    // The schema the lists show ("" when none is chosen).
    QString Schema() const;
    // Chooses a schema as a selection in the schema box would.
    void SelectSchema(const QString &schema);
    // The kinds of relation listed; at least one stays on.
    kxanalysis::TBrowserKinds Kinds() const;

    // The copy commands. CopyNames copies the names of the list given (the
    // one with the focus for the button and the menu); the skeletons act on
    // the selected tables and columns. Cancelling an alias question leaves the
    // clipboard as it was.
    void CopyNames(QWidget *source);
    void mnuCopySelectClick();
    void mnuCopyInsertClick();
    void mnuCopyUpdateClick();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    explicit TfrmField(IKxConnectionWindow *owner);
    // Shows the window and reads its lists, then makes the table current.
    void open(const QString &tableSchema, const QString &tableName);
    void showOpened(const QString &tableSchema, const QString &tableName);
    bool makeCurrent(const QString &tableName);
    void kindClicked(QWidget *button);
    void fillSchemas(QStringList schemas);
    QStringList selectedTables() const;
    QList<kxanalysis::TBrowserColumn> selectedColumns() const;
    // The alias of every selected table when several are; nullopt when a
    // question was cancelled.
    std::optional<QHash<QString, QString>> askAliases(const QStringList &tables) const;
    // The schema the skeletons name: empty for the connection's own.
    QString skeletonSchema() const;
    void LoadWindowSize();
    void SaveWindowSize();
    void showColumnsFrom(quint64 read, const QList<kxanalysis::TBrowserTable> &chosen, qsizetype at, bool several);
    quint64 beginRead();
    bool endRead(quint64 read);
    void readFailed(quint64 read, std::exception_ptr error);

    std::unique_ptr<Ui::TfrmField> ui;
    TkxConnectionWindowRef FOwner;
    QMenu *popField = nullptr;
    QList<kxanalysis::TBrowserColumn> m_columns;
    quint64 m_read = 0; // the read whose answer counts
    bool m_reading = false;
    bool m_cancelled = false; // the running read was stopped with Escape
};

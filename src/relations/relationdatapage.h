// TkxRelationDataPage: the data page of the table, view and materialized-view
// windows. A condition panel (tool bar, free condition with its history,
// record box, and a grid with one row per column for equality, inequality,
// range and LIKE conditions and a sort order) over the result frame TfraData.
// The window builds one SELECT from the panel (GetDataSQL) and the frame
// opens it; the same text can be copied to the clipboard.
#pragma once

#include "frames/rdata.h"
#include "relations/relationdatasql.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QSplitter;
class QWidget;
class TkxForm;
namespace Ui {
class TkxRelationDataPage;
}

class TkxRelationDataPage : public QWidget
{
    Q_OBJECT

public:
    // kind: dokTable, dokView or dokMView (the materialized view's grid has
    // no comment column).
    TkxRelationDataPage(TkxForm *owner, TDataOwnerKind kind, QWidget *parent = nullptr);
    ~TkxRelationDataPage() override;

    // The opening steps: tool-bar pictures, the record box from defTopRecord
    // (when above 0), the condition grid shown as the options say, and the
    // WHERE history of the object (none for a new object, empty name).
    void Open(const QString &schema, const QString &name, int defTopRecord);
    // The object the page reads (after a new object was created or renamed).
    void SetObject(const QString &schema, const QString &name);
    QString Schema() const { return FSchema; }
    QString Name() const { return FName; }

    // Refills the condition grid from the object's columns (a step of the
    // window's definition load, for an existing object only).
    void RebuildWhereGrid(const QList<TWhereColumn> &columns);
    // The SELECT of the page: the record box is checked first (below 1: the
    // message, focus to the box and a silent abort); a free condition goes
    // to the history; the sort cells are renumbered.
    QString GetDataSQL();
    // The data part of the window's page change while the data page is shown:
    // the frame gets the object, the key columns and GetDataSQL, and opens
    // without a local wait (the rows show once they have come, a failure is
    // shown then). Asked for while rows are still being read, that reading
    // stops and this refresh follows it. `read` runs once the rows have come
    // (not when the read failed or was stopped).
    void RefreshData(const QStringList &primary = QStringList(), std::function<void()> read = {});
    // Closes the condition grid's in-place editor (the typed value stays).
    void CloseConditionEditor();

    // The window's reload (the button "データを表示" and the column picker)
    // and its page change (Enter in the record or free-condition box).
    std::function<void()> OnReload;
    std::function<void()> OnRefresh;

    QStringList &ShowFields() { return FShowFld; }
    QList<TWhereRow> WhereRows() const;
    void SetWhereRows(const QList<TWhereRow> &rows);
    bool HasCommentColumn() const { return m_kind != dokMView; }
    // The grid column of the first condition ("＝(一致)").
    int FirstConditionColumn() const { return HasCommentColumn() ? 2 : 1; }

    // Handlers.
    void btnWhereClick();
    void btnGrdWhereClearClick();
    void btnExecSQLClick();
    void btnFieldClick();
    // Shows the condition panel at the top of `splitter`, moving it there
    // when it is elsewhere (null: back to this page's own splitter).
    void PlaceConditionPanel(QSplitter *splitter);

    // An output of the data frame that wants the latest rows asks the owning
    // window for a reload through this; `output` runs once the rows have come.
    void SetReloadResult(std::function<void(std::function<void()>)> reload);

signals:
    // The data frame's statement began (true) or ended (false).
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void grdWhereSelectCell(int col, int row, bool &canSelect);
    void grdWhereDrawCell(int col, int row, QPainter *painter, const QRect &rect);
    void setupGrid();
    void focusFirstCondition();
    void runRefresh();

    std::unique_ptr<Ui::TkxRelationDataPage> ui;
    // The data frame (built in code, object name "fraData").
    TfraData *fraData = nullptr;
    QPointer<TkxForm> FOwner;
    TDataOwnerKind m_kind;
    QString FSchema;
    QString FName;
    QStringList FShowFld;
    QList<TWhereColumn> m_columns;
    // A refresh asked for while the frame was reading, run once it has ended.
    bool m_refreshPending = false;
    QStringList m_pendingPrimary;
    std::function<void()> m_pendingRead;
};

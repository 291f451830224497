// TfraData: the result frame of the table, view and SQL windows. The owner
// gives it a statement and asks it to prepare and open it; the frame shows the
// rows one record per row (or transposed, one record per column), sorts them
// by a click on a title, keeps the column widths of a table in the table's
// ini file, computes column summaries, draws each kind of value, and edits,
// inserts and deletes rows in edit mode.
//
// Opening never blocks: the statement runs without a local wait, so every
// other window stays free; meanwhile the frame takes no input but Escape and
// its cancel button, which cancel the statement and end the open as a silent
// abort with the query closed. Closing the owner window meanwhile cancels
// first and closes once the open has ended.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

class QAction;
class QDateTimeEdit;
class QKeyEvent;
class QMenu;
class QPainter;
class TBookmarkList;
class TColumn;
class TGridItem;
class TGridItems;
class TkxDataSource;
class TkxConnection;
class TkxDBGridH;
class TkxDBGridV;
class TkxField;
class TkxQuery;

namespace Ui {
class TfraData;
}
namespace kxoutput {
struct TWorkbookLayout;
}

// The kind of window that embeds the frame (set by the owner).
enum TDataOwnerKind { dokOther, dokTable, dokView, dokMView, dokSQL };

// What the frame needs of one of its grids (both grids have an adapter in
// rdata.cpp).
class IDataFrameGrid
{
public:
    virtual ~IDataFrameGrid() = default;
    virtual QWidget *Widget() = 0;
    virtual void SetDataSource(TkxDataSource *source) = 0;
    virtual bool HasDataSource() const = 0;
    // The columns (record grid) or field rows (transposed grid).
    virtual TGridItems &Items() = 0;
    virtual TBookmarkList &SelectedRows() = 0;
    virtual TkxField *SelectedField() const = 0;
    // The current column (row) of the grid, -1 without one.
    virtual int SelectedItemIndex() const = 0;
    // The item of the cell of the last mouse press (nullptr outside the items).
    virtual TGridItem *PressedItem() const = 0;
    virtual void SetEditable(bool editable) = 0;
    virtual void SetEditorMode(bool on) = 0;
    // Rectangle of the current cell in the grid's coordinates, and its width.
    virtual QRect CurrentCellRect() const = 0;
    virtual int IndicatorOffset() const = 0;
    virtual int TitleOffset() const = 0;
    // Whether a point of the grid lies on the record indicator or on the titles.
    virtual bool OnIndicator(const QPoint &pos) const = 0;
    virtual bool OnTitles(const QPoint &pos) const = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void Repaint() = 0;
    // Transposed grid: the width of every record column.
    virtual int DefaultColumnWidth() const { return 0; }
    virtual void SetDefaultColumnWidth(int) {}
    // Events the frame handles.
    std::function<void(int itemIndex)> OnTitleClick;
    std::function<void()> OnEditButtonClick;
    std::function<void(QKeyEvent *)> OnKeyDown;
};

// Texts a cell of a result shows beyond the grid's own drawing.
struct TDataCellText
{
    bool draw = false;   // false: the grid's default drawing stays
    bool fill = true;
    QString text;
    bool right = false;  // right-aligned, else left
    bool null = false;   // blue "(NULL)"
};
// The record grid's rule for a value of a kind (valueText: the value as
// text, bytes: a byte value's bytes, editText: the value's edit text).
TDataCellText VerticalCellText(int fieldType, bool isNull, const QString &valueText, const QByteArray &bytes,
                               const QString &editText);
// The transposed grid's rule, by the option DataShowMode.
TDataCellText TransposedCellText(int fieldType, bool isNull, const QString &valueText, const QByteArray &bytes,
                                 const QString &editText, int showMode);

// Sets the session's client encoding by its server name ("UTF8", "SJIS" ...)
// as a run-time parameter without a local wait, so that the connection's
// text conversion follows. Nothing is sent for an empty name or the encoding
// in use; an unknown name gives the server's error. `done` gets the failure
// (null when set, or at once when nothing is to be set); dropped when
// `context` goes first.
void SetClientEncodingAsync(TkxConnection &connection, const QString &name, QObject *context,
                            std::function<void(std::exception_ptr)> done);

// Colours of the drawing.
QColor DataStripeColor();
QColor DataKeyTitleColor();

class TfraData : public QWidget
{
    Q_OBJECT

public:
    TfraData(QWidget *owner, TDataOwnerKind ownerKind, QWidget *parent = nullptr);
    ~TfraData() override;

    QString SQL() const { return FSQL; }
    void SetSQL(const QString &value);
    QString FromSQL() const { return FFromSQL; }
    void SetFromSQL(const QString &value) { FFromSQL = value; }
    QString TableName() const { return FTableName; }
    void SetTableName(const QString &value) { FTableName = value; }
    bool GridType() const { return FGridType; }
    void SetGridType(bool value) { FGridType = value; }
    const QStringList &Primary() const { return FPrimary; }
    void SetPrimary(const QStringList &value);
    TDataOwnerKind OwnerKind() const { return m_ownerKind; }
    QString SortKey() const { return FSort; }
    bool SortDesc() const { return FDesc; }

    // What the owner window provides: the text of its row-count box (table,
    // view and materialized-view windows), and for comment titles and the
    // JSON check the comment and the type of a column by its name.
    std::function<QString()> RecordCountText;
    std::function<QString(const QString &columnName)> ColumnComment;
    std::function<QString(const QString &columnName)> ColumnTypeName;
    // Runs the owner's statement again for an output that wants the latest
    // data (the SQL window's execute command, a relation window's reload),
    // without a local wait; the output (the argument) runs once the run has
    // ended. Without it the owner is sent WM_RELOADOBJECT.
    std::function<void(std::function<void()>)> ReloadResult;

    // Puts the statement with the sort clause into the query and sets the
    // edit state. Closes the query first.
    void Prepare();
    // Opens the query (row limit for table and view owners, client encoding)
    // and returns at once: Busy() until the open has ended, then `done` runs
    // with its failure (EAbort for a cancel, null once open). Without `done`
    // a failure is shown. Nothing happens while the frame is busy.
    using TOpenDone = std::function<void(std::exception_ptr)>;
    void Open(TOpenDone done = {});
    // An open or a summary is running.
    bool Busy() const { return m_busy > 0; }
    // Cancels the statement being awaited (the cancel button).
    void CancelOpen();

    // Handlers of the frame's controls.
    void qryDataAfterOpenClose();
    void qryDataBeforeClose();
    void btnGridTypeClick();
    void btnComHeaderClick();
    void btnUpdateClick();
    void btnInsClick();
    void btnDelClick();
    void btnFirstClick();
    void btnPrevClick();
    void btnNextClick();
    void btnLastClick();
    void mnuCopyClick();
    // Outputs of the whole result: the clipboard, a CSV file, a workbook.
    void btnCopyClick();
    void btnCSVClick();
    void btnExcelClick();
    void mnuPasteClick();
    // A click on the title of item `itemIndex` (0-based) of the shown grid.
    void TitleClick(int itemIndex);
    void mnuSortClick();
    void mnuCountClick() { ShowSummary(0); }
    void mnuSumClick() { ShowSummary(1); }
    void mnuAverageClick() { ShowSummary(2); }
    void mnuMaxClick() { ShowSummary(3); }
    void mnuMinClick() { ShowSummary(4); }
    void GridKeyDown(QKeyEvent *event);
    void grdData1EditButtonClick();
    void dtpInputdateChange();
    void dtpInputDateCloseUp();
    void RefreshTitles();

    // The column-width file of a table name.
    static QString ColumnWidthFile(const QString &folder, const QString &tableName);

    // The query of the result: the owner sets its statement's parameters,
    // reads its rows and follows its open and close.
    TkxQuery *Query() const { return qryData; }
    // Binds the frame's queries to a connection; rows of the result still
    // coming are dropped first, without a local wait.
    void SetConnection(TkxConnection *connection);
    // Both grids let go of the result (a frame about to be freed spares them
    // following its close).
    void DetachGrids();

    // The item the column menu acts on (remembered when the menu opens).
    int SelectedItemIndex() const { return m_selectedItem; }
    void SetSelectedItemIndex(int index) { m_selectedItem = index; }

signals:
    // The frame became busy, or free again.
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The form's controls are used through ui; the rest is built in code.
    std::unique_ptr<Ui::TfraData> ui;
    TkxQuery *qryData = nullptr;
    TkxQuery *qryLob = nullptr;
    TkxDataSource *dsrTableData = nullptr;
    TkxDBGridV *grdData1 = nullptr;
    TkxDBGridH *grdData2 = nullptr;
    QDateTimeEdit *dtpInputDate = nullptr;
    QMenu *popRecord = nullptr;
    QMenu *popColumn = nullptr;
    QAction *mnuIns = nullptr, *mnuDel = nullptr, *mnuCopy = nullptr, *mnuPaste = nullptr;
    QAction *mnuSort = nullptr, *mnuCount = nullptr, *mnuSum = nullptr, *mnuAverage = nullptr, *mnuMax = nullptr,
            *mnuMin = nullptr;
    QMenu *mnugroup = nullptr;

    // The grid shown now.
    IDataFrameGrid *VisibleGrid() const;
    // The field of the shown grid's current cell (none without a result).
    TkxField *currentField() const;
    // A move of the navigation buttons: after a pending post, with the
    // selection of the shown grid's records cleared (nothing without a result).
    void moveFromButton(std::function<void()> move);
    // Sends the prepared query and ends the open once it has run.
    void StartOpen(bool limited, TOpenDone done);
    void OpenEnded(std::exception_ptr error, bool limited, const TOpenDone &done);
    // Input aimed at the frame while it is busy is dropped, but for its
    // cancel button; Escape in the owner window cancels the statement.
    bool HeldWhileBusy(QObject *watched, QEvent *event);
    void ShowSummary(int member);
    // Reads the result again for an output, which `then` writes afterwards
    // (dropped when the frame has gone first).
    void ReloadForOutput(std::function<void()> then);
    // Reads the rows of the result not yet fetched for an output without a
    // local wait, until more than `enough` records are held: the frame is
    // busy meanwhile (Escape and its cancel button stop the read, the
    // records read then being the output), the status line counting them.
    // `write` follows (dropped when the frame goes or the query closes).
    void ReadRestForOutput(int enough, std::function<void()> write);
    // The navigator's moves past the records held: `move` runs with the
    // records it lacks read first without a local wait (the frame busy,
    // Escape stopping the read and leaving the move unmade); count -1 reads
    // the rest of the result.
    void moveReadingAhead(std::function<void()> move);
    void readForMove(int count, std::function<void()> move);
    // The outputs' writing once the result is there.
    void writeCsvOutput(const QString &fileName);
    void writeWorkbookOutput(const QString &fileName, const kxoutput::TWorkbookLayout &layout);
    void SetBusy(bool busy);
    // The record commands' writes without a local wait, the frame busy
    // meanwhile (Escape cancels the statement in hand). `command` runs once
    // the pending edit is posted (at once without one); a post cancelled or
    // failed leaves the record edited and runs nothing.
    void AfterPendingPost(std::function<void()> command);
    // The selected records' delete, from the last mark to the first, each
    // sent from the answer to the one before; `done` gets how it ended.
    void DeleteMarks(QList<QByteArray> marks, std::function<void(std::exception_ptr)> done);
    // Ends such a write: the frame no longer busy (a window closed meanwhile
    // closes now); false when the write failed or was cancelled (a failure
    // is shown).
    bool EditEnded(std::exception_ptr error);
    // The look of a wait: commands and grids disabled, the cancel button
    // shown. A wait shorter than BusyLookDelay never shows it.
    void ShowBusyLook(bool on);
    static constexpr int BusyLookDelay = 100;
    void UpdateButtons();
    void LayoutColumnWidths();
    void SaveColumnWidths();
    void ApplyKeyTitles();
    void SetEditButtons();
    bool QueryWritable() const;
    void ChooseMenu(IDataFrameGrid *grid, const QPoint &pos);
    // The column menu opens over a title at `pos` (grid coordinates): the
    // column (row) it acts on is remembered.
    void popColumnPopup(IDataFrameGrid *grid, const QPoint &pos);
    void DrawCell(QPainter *painter, const QRect &rect, TkxField *field, int record, Qt::Alignment alignment,
                  bool highlighted, bool transposed);
    // DrawCell paints the cell whole (its background and text).
    bool CoversCell(TkxField *field, int record, bool transposed) const;
    // A record is drawn on the stripe colour.
    bool Striped(IDataFrameGrid *grid, int record) const;
    void TextEditor(TkxField *field);
    void DatePicker(TkxField *field);
    void ValueEditor(TkxField *field);

    QWidget *m_owner;
    TDataOwnerKind m_ownerKind;
    QString FSQL;
    QString FFromSQL;
    QString FTableName;
    QString FSort;
    bool FDesc = false;
    bool FGridType = false;
    QStringList FPrimary;
    bool FComHeader = false;
    int m_selectedItem = 0;
    int m_busy = 0;
    int m_busySerial = 0;
    bool m_busyLook = false;
    bool m_closeAfterOpen = false;
    bool m_cancelRequested = false;
    // An output that had the owner reload, written once its open has ended.
    std::function<void()> m_afterReload;
    QPointer<QWidget> m_watchedWindow;
    std::unique_ptr<IDataFrameGrid> m_grid1;
    std::unique_ptr<IDataFrameGrid> m_grid2;
};

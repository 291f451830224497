// TkxSQLDesigner: the query builder's canvas. It shows the boxes of a
// TQueryDesign as frames (title, alias, column list, size grip) on a
// scrolling canvas, paints the joins between their columns, moves boxes with
// the mouse and keeps the column grid and the SQL editor in step with the
// design; the design itself and its SQL rules are querydesign.h.
#pragma once

#include "sqlwindow/querydesign.h"

#include "controls/kxlistbox.h"

#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QScrollArea>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class TkxMemo;
class TkxSession;
class TkxLoadState;
class TkxStringGrid;
class TkxSQLDesigner;
class TkxSQLBuildTable;

// The column list of a box: its rows follow the join lines as it scrolls.
class TListBoxEx : public TkxListBox
{
    Q_OBJECT

public:
    TListBoxEx(TkxSQLDesigner *designer, QWidget *parent);
    // The box frame it belongs to.
    int BoxIndex() const;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The box the list belongs to (its drags and drops are the box's).
    TkxSQLBuildTable *box() const;
    TkxSQLDesigner *m_designer;
};

// A table box on the canvas.
class TkxSQLBuildTable : public QFrame
{
    Q_OBJECT

public:
    TkxSQLBuildTable(TkxSQLDesigner *designer, int index);

    int Index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    // The column list (object name "FItemList"), where the join lines meet
    // their rows.
    const TListBoxEx *ColumnList() const { return FItemList; }
    // Whether `object` is the box's alias field.
    bool IsAliasField(const QObject *object) const;
    // Fills the title, alias and list from the design.
    void Load();
    void setSelectedLook(bool selected);
    // A column of another box's list dragged over this box's list: accepted
    // onto a column that is not "*", from a current column that is not "*".
    bool ItemListDragOver(QDropEvent *event) const;
    // That column dropped: the two columns joined.
    void ItemListDragDrop(QDropEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A double click on the list: its selected columns become rows of the
    // column grid.
    void ItemListDblClick();
    void aliasChanged();
    QLabel *FHeaderPanel = nullptr;
    QLineEdit *FAlias = nullptr;
    TListBoxEx *FItemList = nullptr;
    TkxSQLDesigner *m_designer;
    int m_index;
    QString m_prevAlias;
    QPoint m_dragStart;
    bool m_moving = false;
};

class TkxSQLDesigner : public QScrollArea
{
    Q_OBJECT

public:
    explicit TkxSQLDesigner(QWidget *parent = nullptr);
    ~TkxSQLDesigner() override;

    qdesign::TQueryDesign Design;

    TkxStringGrid *Grid() const { return m_grid; }
    void setGrid(TkxStringGrid *grid);
    TkxMemo *SQLText() const { return m_sqlText; }
    void setSQLText(TkxMemo *memo);
    // The session whose catalog fills the boxes (none: boxes without columns).
    void setSession(TkxSession *session, const QString &defaultSchema);
    // Replaces the catalog (tests of the canvas without a server).
    void setCatalog(std::shared_ptr<qdesign::IQueryCatalog> catalog) { m_catalog = std::move(catalog); }

    TkxSQLType SQLType() const { return Design.Kind(); }
    // Another kind empties the design, the grid and the editor unless
    // SQLDesign is set.
    void setSQLType(TkxSQLType kind);
    // Set while the design writes or reads the text, and by the window
    // around a kind switch that keeps the design.
    bool SQLDesign = false;

    int Selected() const { return m_selected; }
    void setSelected(int box);
    TkxSQLBuildTable *Box(int index) const;
    int BoxCount() const { return int(m_boxes.size()); }

    // Adds a box for each (schema, name) (placed, filled from the catalog)
    // without regenerating; with oneUnlessSelect only the first one unless
    // the kind is SELECT or CREATE VIEW. The columns are read without a
    // local wait; `added` runs once the boxes are in (not after a failed or
    // stopped read, which leaves the design as it was).
    void AddTables(const QList<QPair<QString, QString>> &names, bool oneUnlessSelect,
                   std::function<void()> added = {});
    // Frees the selected box with its joins and rows, then regenerates.
    void DeleteSelected();
    void DesignToSQL();
    // Reads the editor's statement unless it is the text last written or
    // read (a design step, see below); a refused statement is told once
    // and leaves an empty design.
    void SQLToDesign();
    // The editor's text changed: the boxes are greyed until it is read.
    void TextChanged();
    // Text was loaded into the editor: the design follows it.
    void TextLoaded();
    bool TextInStep() const { return !m_textChanged; }

    // A column dragged onto another box's column.
    void ConnectColumns(int fromBox, const QString &fromColumn, int toBox, const QString &toColumn);
    // Rows for columns of a box (double-click, drop onto the grid).
    void AddColumnRows(int box, const QStringList &columns);
    void AliasChanged(int box, const QString &oldAlias);
    // The join whose line passes the point (canvas coordinates), or -1.
    int JoinAt(QPoint canvasPoint);
    // A double-click on a join line.
    std::function<void(int join)> OnConnectDblClick;

signals:
    // Another box, or none, is selected (the window's delete-table command
    // follows it).
    void SelectedChanged();

public:

    QWidget *Canvas() const { return m_canvas; }
    void repaintLines();
    void paintLines(QPainter &painter);
    // Recomputes every join's line from the frames.
    void calcLines();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TkxSQLBuildTable;
    friend class TListBoxEx;
    void rebuildBoxes();
    void readGrid();
    void writeGrid();
    void setBoxesEnabled(bool enabled);
    void gridDrawCell(int col, int row, QPainter *painter, const QRect &rect);
    void gridSetEditText(int col, int row);
    // Design steps (adding boxes, reading the editor's statement): each runs
    // on a copy of the design with the catalog read as a load without a
    // local wait; `done` gets the copy (null when the read failed, which is
    // shown, or was stopped). While one runs the busy cursor shows, the boxes
    // take no input and Escape stops the read; steps follow in order, the
    // next begun as the one before ends.
    using TDesignStep = std::function<void(qdesign::TQueryDesign &, qdesign::IQueryCatalog *)>;
    void queueStep(std::function<void()> begin);
    void readCatalog(TDesignStep step, std::function<void(qdesign::TQueryDesign *)> done);
    void stepEnded();

    TkxStringGrid *m_grid = nullptr;
    // The grid's viewport, kept apart: its events still arrive while the grid
    // is being destroyed, when the grid can no longer be asked for it.
    QWidget *m_gridView = nullptr;
    TkxMemo *m_sqlText = nullptr;
    std::shared_ptr<qdesign::IQueryCatalog> m_catalog;
    QWidget *m_canvas = nullptr;
    std::vector<TkxSQLBuildTable *> m_boxes;
    int m_selected = -1;
    bool m_textChanged = false;
    bool m_writingGrid = false;
    bool m_everRead = false;
    TkxLoadState *m_load = nullptr;
    std::deque<std::function<void()>> m_steps; // waiting for the running one
    bool m_stepRunning = false;
    bool m_readQueued = false; // a read of the editor's statement is to come
};

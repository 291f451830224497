// The query builder's design without a widget: the table boxes with their
// column lists and places, the joins between their columns, the rows of the
// column grid, the statement kind and the view name; the statement text made
// from a design (DesignToSQL) and the design read from a statement
// (SQLToDesign). The canvas, the box frames and the grid of the SQL window
// only show and edit a TQueryDesign.
#pragma once

#include "core/sqlparser.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace qdesign {

enum TConnectType { ctEQ, ctGT, ctGE, ctLT, ctLE, ctNE };
// jtLeftOuter keeps every row of the from-box ("(+)" after the to-column),
// jtRightOuter every row of the to-box ("(+)" after the from-column).
enum TJoinType { jtInner, jtLeftOuter, jtRightOuter };

// The grid's columns.
enum TGridColumn { gcExpression, gcAlias, gcShow, gcSort, gcSortOrder, gcGroup, gcCondition };
inline constexpr int GridColumnCount = 7;

// The texts of the sort and grouping columns as the grid offers them.
QString AscendingText();
QString DescendingText();
const QStringList &SortTypes();
const QStringList &GroupTypes();

// A column as a relation's catalog entry lists it.
struct TRelationColumn
{
    QString Name;
    bool Key = false; // part of the primary key
};

// What the design reads of the database.
class IQueryCatalog
{
public:
    virtual ~IQueryCatalog() = default;
    // The columns of a table, partitioned or foreign table, view or
    // materialized view in column order (a synonym of the server variant
    // leads to its target); none when there is no such relation. Raises on a
    // failing read.
    virtual QList<TRelationColumn> RelationColumns(const QString &schema, const QString &name) = 0;
    // The result columns of a query, described without running it. Raises
    // when the text cannot be described.
    virtual QStringList ResultColumns(const QString &query) = 0;
};

struct TBox
{
    QString Schema;   // unquoted; empty for a sub-query
    QString Name;     // unquoted; a sub-query's whole text with its parentheses
    QString AliasText; // what the alias edit holds
    QList<TRelationColumn> Items;
    QRect Bounds;

    bool IsSubQuery() const;
    // "schema.name", or the name alone without a schema.
    QString Title() const;
    int IndexOfItem(const QString &column) const; // whole text, case ignored
};

// The line of a join: a stub out of each box at its column's row joined by a
// straight segment, in canvas coordinates.
using TJoinLines = std::array<QPoint, 4>;

struct TJoin
{
    int From = 0; // box indexes
    int To = 0;
    QString FromColumn;
    QString ToColumn;
    TConnectType ConnectType = ctEQ;
    TJoinType JoinType = jtInner;
    TJoinLines Lines{};
};

// One grid row below the heading.
struct TDesignRow
{
    std::array<QString, GridColumnCount> Cells;
    bool Shown = false; // the check box of gcShow

    QString &operator[](int column) { return Cells[size_t(column)]; }
    const QString &operator[](int column) const { return Cells[size_t(column)]; }
    // The cell's trimmed text is empty.
    bool IsNull(int column) const;
    bool IsBlank() const;
};

class TQueryDesign
{
public:
    TQueryDesign();

    TkxSQLType Kind() const { return m_kind; }
    // Another kind empties the design unless keepDesign is set (the switch
    // between SELECT and CREATE VIEW made by the window).
    void SetKind(TkxSQLType kind, bool keepDesign = false);
    bool IsSelectKind() const { return m_kind == sqltSelect || m_kind == sqltCreateView; }
    QString ViewName;
    // The connection's default schema: a box in it gets no schema prefix.
    QString DefaultSchema;
    // The canvas width at which box placement starts a new line, and the
    // height of a new box (five list rows under its title and alias).
    int CanvasWidth = 1536;
    int NewBoxHeight = 120;

    std::vector<TBox> Boxes;
    std::vector<TJoin> Joins;
    // The grid's rows below the heading; the last one is always blank.
    QList<TDesignRow> Rows;

    // Boxes, joins and rows go; one blank row stays.
    void Clear();

    // The alias as the design uses it: the alias text, or the quoted table
    // name when that is empty.
    QString Alias(int box) const;
    // The prefix of column references: alias and "."; none in INSERT,
    // UPDATE and DELETE while the alias text is empty.
    QString RefName(int box) const;
    // The schema and ".", unless the schema is the default schema.
    QString SchemaPrefix(int box) const;
    // The box in a FROM list or as a statement's target.
    QString TableEntry(int box) const;
    // The grid text of a column of a box ("*" or the quoted column name
    // after the reference prefix).
    QString ColumnRef(int box, const QString &column) const;
    // Every column reference of every box (the pick list of column 0).
    QStringList ColumnRefs() const;

    // The first of "a" … "z", "aa" … that no box's alias equals.
    QString NewAlias() const;
    // The last box listing the column (and with that alias when one is given).
    int FindTable(const QString &alias, const QString &column) const;
    // Adds a box for a relation or, for a name in parentheses, a sub-query,
    // placed clear of the others and filled from the catalog (none: no
    // columns). Returns its index; a catalog error is raised with the box
    // kept. In SELECT and CREATE VIEW a box gets a new alias.
    int AddTable(const QString &schema, const QString &name, IQueryCatalog *catalog);
    int AddTable(const QString &schema, const QString &name, const QString &alias, IQueryCatalog *catalog);
    // Takes a box out with its joins and, in SELECT and CREATE VIEW, the rows
    // that refer to it (every row in other kinds).
    void RemoveBox(int box);
    void RemoveJoin(int join);
    // A join from the dragged column onto another box's column; none for "*",
    // an empty column or a box onto itself. Returns the join or -1.
    int Connect(int fromBox, const QString &fromColumn, int toBox, const QString &toColumn);
    // Rows for the columns of a box (double-click, drop onto the grid), added
    // before the blank last row.
    void AddColumnRows(int box, const QStringList &columns);
    // The alias of a box changed from oldAlias: references to it before "."
    // in the expression and condition columns follow. False when nothing
    // was to be renamed.
    bool RenameAlias(int box, const QString &oldAlias);

    // Whether a grid cell of the column takes input with the design's kind.
    bool CellInUse(int column) const;
    // A cell edit of the grid: the sort direction and position empty each
    // other; an edit in the blank last row adds a new blank row (checking
    // the row's output box in SELECT and CREATE VIEW unless that box was
    // what changed).
    void CellEdited(int column, int row);

    // The lines of the statement before formatting; the sort positions of
    // the rows are renumbered.
    QStringList DesignLines();
    // The statement, formatted.
    QString DesignToSQL();
    // Reads a statement (up to its first ";") into the design. Raises
    // ESQLParseError with the refusal text for a statement the builder cannot
    // show, leaving the design empty and the kind unchanged.
    void SQLToDesign(const QString &text, IQueryCatalog *catalog);

private:
    TDesignRow &rowFor(const QString &text, bool aliasFirst, int *index = nullptr);
    int newRow();
    void readConditions(QStringList tokens, bool having);
    void finishCondition(QString L, QString O, QString R, bool leftOuter, bool rightOuter, bool having);

    TkxSQLType m_kind = sqltSelect;
};

// The refusal of a statement the builder cannot show.
QString RefusalText();

// A quoted name read back (‹"a""b"› gives ‹a"b›, text after the closing quote
// dropped); other text unchanged.
QString UnquoteName(const QString &s);
// max(|a|, |b|) + min(|a|, |b|) / 2: the length of (a, b), roughly.
int ApproxLength(int a, int b);
// A typed (possibly qualified) name cut at the dots outside double quotes,
// each part trimmed and read back: quoted parts unquoted, bare parts in lower
// case as the server reads them.
QStringList SplitTypedName(const QString &text);

// Where a new box of the given bounds goes: moved right by 150 pixels past
// each box it meets, to a new line 176 pixels lower once it passes the width.
QRect PlaceBox(QRect bounds, const QList<QRect> &others, int width);
// The Y of a join's end at a list row (rect in list coordinates), the row
// clamped into the list's client height; offset is the list's top in canvas
// coordinates.
int RowLineY(int offset, const QRect &row, int listHeight);
// The line of a join; an end whose row is unknown keeps its previous Y.
TJoinLines CalcLines(const QRect &fromBox, const QRect &toBox, std::optional<int> fromY, std::optional<int> toY,
                     const TJoinLines &previous);
// The point lies within about a pixel of the straight line through a
// segment of the join's line.
bool HitTest(const TJoinLines &lines, QPoint point);
// The label of a join seen from the box that stands left.
QString JoinLabel(TConnectType connectType, TJoinType joinType, bool toLeftOfFrom);

} // namespace qdesign

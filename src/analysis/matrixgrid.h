// The dependency matrix's cross table without a widget: which rows and
// columns it has and which cells are marked, built from the selected objects
// and their resolved dependencies or columns. Columns and rows are kept in
// ordinal key order by a search, and the finished table is handed to the
// grid in one piece.
#pragma once

#include "analysis/dependencylookups.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class TkxConnection;

namespace kxanalysis {

enum class TMatrixTab {
    ReferencedBy, // "OBJECT＼被参照"
    References,   // "OBJECT＼参照"
    Fields        // "項目＼表"
};
QString MatrixTabCaption(TMatrixTab tab);

// One selected object of the list.
struct TMatrixItem
{
    int code = -1;
    QString schema;
    QString name;
    QString param;  // a routine's argument text, a trigger's or rule's table
    std::optional<quint32> routineOid;
};
// "name(args)" for routines, "table.name" for triggers and rules.
QString MatrixItemDisplayName(int code, const QString &name, const QString &param);

// One column of a relation on the fields tab.
struct TColInfo
{
    QString sName;
    QString sType;
};
using TAryColInfo = QList<TColInfo>;

// A cell: its text and the object-type code its icon shows (-1 none).
struct TMatrixCell
{
    QString text;
    int code = -1;
    bool operator==(const TMatrixCell &) const = default;
};

// The finished table, row by row; rows 0, 1 and columns 0, 1 are headings.
struct TMatrixTable
{
    QList<QList<TMatrixCell>> rows;
    int rowCount() const { return int(rows.size()); }
    int colCount() const { return rows.isEmpty() ? 0 : int(rows.first().size()); }
    const TMatrixCell &at(int col, int row) const { return rows.at(row).at(col); }
};

class TMatrixBuilder
{
public:
    explicit TMatrixBuilder(TMatrixTab tab) : m_tab(tab) {}
    TMatrixTab tab() const { return m_tab; }

    // Object tabs: a row for a selected object, then its related objects.
    int addObjectRow(const QString &display, const QString &schema, int code);
    void markRelated(int row, const TRefObj &obj);
    // Fields tab: a column for a selected relation with its columns.
    void addFieldColumn(const QString &name, const QString &schema, int code, const TAryColInfo &columns,
                        const QStringList &primaryKey);

    TMatrixTable finish() const;

private:
    struct THead
    {
        QString top;    // row 0 (object tabs: the schema) / column 0
        QString second; // row 1 / column 1
        int code = -1;
    };
    TMatrixTab m_tab;
    QList<THead> m_fixed; // rows of the object tabs, columns of the fields tab
    // Related objects or column pairs by (ordinal key, code); the value is the
    // heading and the marks by fixed index.
    struct TLine
    {
        THead head;
        std::map<int, QString> marks;
    };
    std::map<std::pair<QString, int>, TLine> m_lines;
};

// Adds one selected object to the table of its tab, reading the catalog.
void AddMatrixItem(TkxConnection &conn, const TServerFlavour &server, TMatrixBuilder &builder,
                   const TMatrixItem &item);
// The row of one selected object on the "OBJECT＼被参照" tab, marking the
// objects that depend on it, and on the "OBJECT＼参照" tab, marking the
// objects it depends on (a view's through its _RETURN rule).
void AddReferencedByRow(TkxConnection &conn, const TServerFlavour &server, TMatrixBuilder &builder,
                        const TMatrixItem &item);
void AddReferencesRow(TkxConnection &conn, const TServerFlavour &server, TMatrixBuilder &builder,
                      const TMatrixItem &item);

// The statements of the fields tab: primary-key names, a relation's columns
// and an index's columns (":SCHEMA" with ":TABLE" or ":INDEX" bound).
QString MatrixPrimaryKeySql();
QString MatrixRelationColumnsSql(int serverVersion);
QString MatrixIndexColumnsSql();

} // namespace kxanalysis

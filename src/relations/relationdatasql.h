// The data page of the table, view and materialized-view windows without a
// widget: the condition rows, their rebuild after a definition load, the
// SELECT statement built from them, the record-count check and the WHERE
// history update.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One row of the condition grid: a column of the object with its conditions
// and sort number.
struct TWhereRow
{
    QString Name;
    QString Comment;
    QString Equal;    // "＝(一致)"
    QString NotEqual; // "＜＞(不一致)"
    QString Lower;    // "≦(下限値)": value <= column
    QString Upper;    // "≧(上限値)": value >= column
    QString Like;     // "LIKE(部分一致)"
    QString Sort;     // "ソート順序": a number, optionally with DESC
};

// A column of the object as the window's column grid shows it.
struct TWhereColumn
{
    QString Name;
    QString Comment;
    QString TypeName;
};

// The message for a record box that holds no whole number of at least 1.
QString RecordCountMessage();
// True when the record box may be used: empty, or a whole number >= 1.
bool RecordCountValid(const QString &text);

// Refills the rows from the object's columns: conditions and sort follow a
// column by name (letters compared without regard to case); a column whose
// name is gone loses them. With autoQuote the filled =, <>, ≦, ≧ cells of
// string columns become literals, and a LIKE cell becomes a literal of its
// text (with "%" and "_" as typed) or of "%" + text + "%". Entries of
// showFields that name no column are removed; when none is left every column
// is chosen.
void RebuildWhereRows(QList<TWhereRow> &rows, const QList<TWhereColumn> &columns, bool autoQuote,
                      QStringList &showFields);

// The SELECT statement of the data page. Rewrites the sort cells to 1, 2, ...
// (with " DESC") in the order of the built ORDER BY, and empties sort cells
// that hold no number. The free condition is added as typed.
QString BuildDataSQL(const QString &schema, const QString &name, const QStringList &showFields,
                     QList<TWhereRow> &rows, const QString &freeCondition);

// Puts a free condition first in the history (a former equal entry, letters
// compared without regard to case, is removed).
void AddWhereHistory(QStringList &items, const QString &condition);

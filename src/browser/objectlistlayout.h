// Column layouts of the connection window's object list: captions, the
// settings names their widths are read from, default widths and alignment.
#pragma once

#include <QList>
#include <QString>
#include <Qt>

struct TObjectListColumn
{
    QString Caption;
    QString WidthKey; // value name under GUI\OBJECT the width is read from
    int Width = 100;  // default width in pixels
    Qt::Alignment Alignment = Qt::AlignLeft;
};

struct TObjectListLayout
{
    // The layout key (FViewType): a kind text, or "SOURCE" for the short and
    // all-kinds layouts. Widths are written back under it followed by the
    // column number, which is not always the key they are read from.
    QString ViewType;
    QList<TObjectListColumn> Columns;

    // The value name a column's width is written back under.
    QString saveKey(int column) const { return ViewType + QString::number(column); }
};

// The layout for the kind text Kind ("%" for all kinds).
TObjectListLayout ObjectListLayout(const QString &Kind, bool TreeData);

// The widths of a layout's columns as stored under GUI\OBJECT, the layout's
// defaults where nothing is stored.
QList<int> ReadObjectListWidths(const TObjectListLayout &Layout);
// Stores the widths of the columns shown under ViewType followed by the
// column number (the layout key FViewType; empty writes nothing).
void WriteObjectListWidths(const QString &ViewType, const QList<int> &Widths);

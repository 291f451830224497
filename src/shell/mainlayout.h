// Rules of the main window's stored layout that need no widget: the stored
// form of a tool bar's rectangle and the rows in which docked bars return.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// A rectangle as stored: left, top, right, bottom as little-endian signed
// 32-bit integers (right and bottom just outside the rectangle).
QByteArray BarRectValue(const QRect &rect);
// The stored rectangle back; none unless the value is exactly 16 bytes.
std::optional<QRect> BarRectFromValue(const QByteArray &value);

struct TDockedBar
{
    QString Name;
    QRect Rect;
};

// The docked bars in rows: a row per distinct top, from the top down, each
// row's bars from the left.
QList<QStringList> DockedBarRows(QList<TDockedBar> bars);

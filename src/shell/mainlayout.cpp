/*
 * Converts bar rectangles to and from a 16-byte stored form and groups docked bars into rows.
 */
#include "shell/mainlayout.h"

#include <QtEndian>

#include <algorithm>

QByteArray BarRectValue(const QRect &rect)
{
    QByteArray value(16, '\0');
    // Right and bottom are exclusive, unlike QRect::right(): 300 x 26 at (10, 20) is stored as 10,
    // 20, 310, 46.
    const qint32 parts[] = {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<qint32>(parts[i], value.data() + 4 * i);
    return value;
}

std::optional<QRect> BarRectFromValue(const QByteArray &value)
{
    if (value.size() != 16)
        return std::nullopt;
    qint32 parts[4];
    for (int i = 0; i < 4; ++i)
        parts[i] = qFromLittleEndian<qint32>(value.constData() + 4 * i);
    return QRect(QPoint(parts[0], parts[1]), QSize(parts[2] - parts[0], parts[3] - parts[1]));
}

QList<QStringList> DockedBarRows(QList<TDockedBar> bars)
{
    // Bars at the same position keep their incoming order.
    std::stable_sort(bars.begin(), bars.end(), [](const TDockedBar &a, const TDockedBar &b) {
        return a.Rect.top() != b.Rect.top() ? a.Rect.top() < b.Rect.top() : a.Rect.left() < b.Rect.left();
    });
    QList<QStringList> rows;
    int top = 0;
    for (const TDockedBar &bar : std::as_const(bars)) {
        // A new row starts at each different top: tops 0, 0, 26 give two rows. The isEmpty test is
        // needed because top starts at 0, a valid position.
        if (rows.isEmpty() || bar.Rect.top() != top) {
            rows.append(QStringList());
            top = bar.Rect.top();
        }
        rows.last() << bar.Name;
    }
    return rows;
}

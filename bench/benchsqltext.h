#pragma once

#include <QString>

// The generated SQL script the editor benchmarks load: comments, literals, a
// block comment over two lines and, with longTail, a line long enough to wrap.
inline QString sqlText(int lines, bool longTail)
{
    QString s;
    s.reserve(qsizetype(lines) * 56);
    const QString tail = longTail ? QStringLiteral(" and a_rather_long_tail_column_name = 1") : QString();
    for (int i = 0; i < lines; ++i) {
        switch (i % 8) {
        case 0: s += QStringLiteral("-- block %1 of the generated script\r\n").arg(i); break;
        case 1: s += QStringLiteral("select o.id, o.name, o.amount, o.created_at from orders_%1 o\r\n").arg(i % 977); break;
        case 2: s += QStringLiteral(" where o.note = 'it''s %1' and amount > %2.5\r\n").arg(i).arg(i % 1000); break;
        case 3: s += QStringLiteral("/* a comment that spans\r\n"); break;
        case 4: s += QStringLiteral("   two lines: %1 */ order by 1;\r\n").arg(i); break;
        case 5: s += QStringLiteral("insert into table_%1 (id, label, stamp) values (%2, 'x', now());\r\n").arg(i % 31).arg(i); break;
        case 6: s += QStringLiteral("update accounts set balance = balance * 1.1 where account_id = %1%2;\r\n").arg(i).arg(tail); break;
        default: s += QStringLiteral("  -- %1\r\n").arg(i); break;
        }
    }
    return s;
}

#pragma once

#include "core/quoting.h"

#include <QRegularExpression>
#include <QStringList>

// A statement with its ":NAME" markers replaced by the bound values as
// literals and ended by ";", as psql runs it from a script file.
inline QString literalStatement(const QString &sql, const QStringList &names, const QStringList &values)
{
    static const QRegularExpression param(QStringLiteral("(?<!:):([A-Za-z_][A-Za-z0-9_]*)"));
    QString out;
    qsizetype last = 0;
    auto it = param.globalMatch(sql);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int index = int(names.indexOf(m.captured(1)));
        if (index < 0)
            continue;
        out += sql.mid(last, m.capturedStart() - last) + QuoteLiteral(values.value(index));
        last = m.capturedEnd();
    }
    return out + sql.mid(last) + QStringLiteral(";\n");
}

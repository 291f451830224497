/*
 * Lays out JSON text in one pass, deciding each line break from the current character and the last
 * one that was not a skipped blank.
 */
#include "core/jsonlayout.h"

QString ShapeJsonText(const QString &text)
{
    QString source = text;
    source.remove(QStringLiteral("\r\n"));
    const QString unit = QStringLiteral("    ");
    QString out;
    out.reserve(source.size() * 2);
    bool inString = false;
    bool escaped = false;
    int level = 0;
    QChar previous;
    for (const QChar c : std::as_const(source)) {
        if (inString) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
            previous = c;
            continue;
        }
        if (c == QLatin1Char(' '))
            continue;
        // The level rises only when the character after the bracket arrives. For "{}" it goes up
        // and straight back down, giving one line break and no indentation; in {"a":1} the key is
        // indented by one unit and "}" returns to level 0.
        const bool opens = previous == QLatin1Char('{') || previous == QLatin1Char('[');
        const bool closes = c == QLatin1Char('}') || c == QLatin1Char(']');
        if (opens)
            ++level;
        if (closes && level > 0)
            --level;
        if (opens || previous == QLatin1Char(',') || closes) {
            out += QStringLiteral("\r\n");
            for (int i = 0; i < level; ++i)
                out += unit;
        }
        out += c;
        if (c == QLatin1Char(':'))
            out += QLatin1Char(' ');
        if (c == QLatin1Char('"'))
            inString = true;
        previous = c;
    }
    return out;
}

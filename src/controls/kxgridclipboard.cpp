#include "controls/kxgridclipboard.h"

QString KxGridClipboardValue(const QString &text)
{
    bool special = false;
    for (QChar c : text) {
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == u'"') {
            special = true;
            break;
        }
    }
    if (!special)
        return text;
    QString v = text;
    v.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    v.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

bool KxGridPasteMakesRecords(const QString &text)
{
    return text.contains(QLatin1String("\r\n")) || text.contains(QLatin1Char('\t'));
}

// The value between start and end (end exclusive).
static QString valueOf(const QString &s, qsizetype start, qsizetype end)
{
    if (start < end && s.at(start) == u'"') {
        QString v;
        qsizetype i = start + 1;
        while (i < s.size()) {
            if (s.at(i) == u'"') {
                if (i + 1 < s.size() && s.at(i + 1) == u'"') {
                    v.append(u'"');
                    i += 2;
                    continue;
                }
                return v; // closing quote: the rest up to the separator is dropped
            }
            v.append(s.at(i));
            ++i;
        }
        return v; // never closed: the rest of the text
    }
    return s.mid(start, end - start);
}

std::vector<QStringList> KxGridParsePaste(const QString &input)
{
    QString s = input;
    if (!s.endsWith(QLatin1String("\r\n")))
        s += QLatin1String("\r\n");
    std::vector<QStringList> lines;
    QStringList line;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'"') {
            if (i == start && !quoted) {
                quoted = true;
            } else if (quoted && i + 1 < s.size() && s.at(i + 1) == u'"') {
                ++i; // a doubled quote keeps the value open
            } else {
                quoted = false;
            }
            continue;
        }
        if (quoted)
            continue;
        if (c == u'\t') {
            line.append(valueOf(s, start, i));
            start = i + 1;
        } else if (c == u'\n') {
            const qsizetype end = (i > start && s.at(i - 1) == u'\r') ? i - 1 : i;
            line.append(valueOf(s, start, end));
            lines.push_back(line);
            line.clear();
            start = i + 1;
        }
    }
    if (quoted && start < s.size()) {
        // A quote never closed takes the rest of the text (less the line end
        // supplied above when the text had none).
        QString rest = valueOf(input, start, input.size());
        line.append(rest);
        lines.push_back(line);
    }
    return lines;
}

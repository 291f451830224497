// Scripts written as statements each followed by a line holding only ";":
// the program's generated DDL, the scripts of the object windows and of the
// session, the SQL window's text. The one rule for where such a script is
// cut: a line whose text, trimmed of blanks and control characters, is ";"
// ends a statement, unless it lies inside a literal, a quoted name, a
// dollar-quoted body or a block comment (as the server would read the text),
// where it is part of the statement.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TkxLineStatement
{
    QStringList lines;  // its lines, the ";" line not among them
    int firstLine = 0;  // index of its first line (of the line after the ";" line before it)
    int endLine = 0;    // index of the ";" line that ends it; the script's last line for the last
    // Its lines joined with `lineBreak`.
    QString text(const QString &lineBreak) const { return lines.join(lineBreak); }
    // Whether it holds anything but blanks.
    bool blank() const;
};

// Every statement of `lines` in order, the lines after the last ";" line
// (none when it is the last line) being the last statement; statements that
// are blank are kept, so that the line numbers add up.
QList<TkxLineStatement> KxSplitAtSemicolonLines(const QStringList &lines);

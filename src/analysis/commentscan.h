// Finding the comment lines of a program's source text, and how such a line
// is coloured, as pure functions. The scanner knows five states; dollar
// quotes are scanned as code (so comments inside a routine body are found),
// and block comments do not nest: the first "*/" ends one.
#pragma once

#include <QList>
#include <QString>

namespace kxanalysis {

enum class TScanState : quint8 { Code = 0, Block = 1, Line = 2, String = 3, Ident = 4 };

// Advances the state over one line; true when the line opens a line or block
// comment, closes a block comment, or lies inside one.
bool ScanCommentLine(const QString &line, TScanState &state);

struct TCommentLine
{
    int number = 0;          // from 1
    QString text;
    TScanState startState = TScanState::Code; // as the line began
};
// The comment lines of one program's text (CR LF, CR or LF end a line). Every
// program starts in code: an unclosed string of one never colours the next.
QList<TCommentLine> ScanComments(const QString &source);

// A piece of a drawn line: its text (tabs expanded) and whether it is comment.
struct TCommentRun
{
    QString text;
    bool comment = false;
    bool operator==(const TCommentRun &) const = default;
};
QList<TCommentRun> CommentLineRuns(const QString &line, TScanState startState, int tabWidth);

// Blanks a tab stands for after `before`: East Asian wide characters count
// two columns, every other character one, a tab up to the next stop.
int SpacesToTabStop(const QString &before, int tabWidth);
bool IsWideCharacter(char32_t c);

// A program the comment check scans, from its object-list row.
struct TKxObjectInfo
{
    quint32 oid = 0;      // routines; 0 for packages
    QString name;
    QString schema;
    int code = -1;
    QString arguments;    // as the list shows them; empty for packages
};

// One row of the comment list: a comment line, or the program's one row
// saying it has none (line 0).
struct TCommentRow
{
    int program = 0;      // index into the program list
    bool first = false;   // the program's first row (name, kind, arguments shown)
    int line = 0;
    QString text;
    TScanState startState = TScanState::Code;
};
QString NoCommentText();
// The rows of one program from its source text.
QList<TCommentRow> CommentRows(int program, const QString &source);

} // namespace kxanalysis

// The SQL window's rules for running a text, without a widget: the working
// lines (the editor's lines or the selection), their split into statements at
// lines that hold only ";", the dropping of blank and REM lines at a
// statement's ends, the final-semicolon rule, the bind-variable names of a
// whole run and the conversion of a bind value by its type name.
#pragma once

#include "platform/db/kxfieldtype.h"
#include "platform/db/kxquery.h"

#include <QList>
#include <QString>
#include <QStringList>

class TkxParam;

// One statement of a run: its lines as typed, the index of its first working
// line and of the line that ends it (its ";" line, or the last working line).
struct TSqlStatement
{
    QStringList lines;
    int startLine = 0;
    int endLine = 0;
};

// The lines to run: the selection cut at every line break (the last piece
// too, even when empty) when usePartial is on and text is selected, else the
// editor's lines.
QStringList SqlWorkingLines(const QStringList &editorLines, const QString &selectedText, bool usePartial);

// Splits the working lines at lines that are exactly ";" once trimmed
// (outside quoted text and comments: KxSplitAtSemicolonLines). The
// statement after the last ";" line ends at the last working line; a ";"
// line right after another gives a statement without lines.
QList<TSqlStatement> SplitSqlStatements(const QStringList &workingLines);

// Drops blank and REM/REMARK lines at both ends of a statement; returns true
// when the first or the last line left begins with "select" (any case), and
// then turns every tab into a blank.
bool PrepareStatementLines(QStringList &lines);

// The lines joined, each followed by CR LF.
QString SqlStatementText(const QStringList &lines);

// Where a server error's position (1-based, in characters of sentText, the
// text the statement was sent as) falls among the statement's lines as typed:
// the index of the line and its column, both 0-based. A position just past
// the end (an error at the end of the input) falls on the last character.
// False when the position cannot be placed in the lines.
bool SqlErrorSpot(const QStringList &lines, const QString &sentText, int position, int &line, int &column);

// Parameter markers are looked for unless the text begins with CREATE (any
// case).
bool ScansSqlParameters(const QString &statementText);

// The text to send for a statement of this kind: for a SELECT, and for DML
// and DDL kinds, the trimmed text without a final ";", except that a CREATE
// of a procedure, function, package, trigger or type keeps it (its body needs
// it). Other kinds are sent as they are.
QString StatementTextToSend(const QString &statementText, TkxCommandKind kind);

// A bind variable: the name the statement's parameter is bound by (an
// unquoted name upper-cased) and the name as first written, which the user reads.
struct TSqlParameterName
{
    QString key;
    QString written;
    bool operator==(const TSqlParameterName &) const = default;
};

// The distinct parameters of one statement in order of first appearance.
QList<TSqlParameterName> SqlParameterNames(const QString &statementText);
// The same over the statements of a run (statements that begin with CREATE
// have none).
QList<TSqlParameterName> SqlRunParameterNames(const QStringList &statementTexts);

// The field type of a bind variable's type name; false (and ftString) for a
// name the window does not know. A name with "[]" loses its last two
// characters first.
bool GetParamDataType(const QString &typeName, TFieldType &dataType);
// The names of a type pick list that GetParamDataType knows, in the list's order.
QStringList BindableTypeNames(const QStringList &types);

// Sets the parameter from the cell text converted by the type name. A text
// that does not convert raises an Exception with the conversion message;
// numeric values are checked as decimals and sent as text, so no digit is
// lost.
void SetSqlParamValue(TkxParam &param, const QString &typeName, const QString &text);

// Raises the conversion message for a text that is no valid `what`
// ("整数値", "数値" ...).
[[noreturn]] void RaiseConversionError(const QString &text, const QString &what);

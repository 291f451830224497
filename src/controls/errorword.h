// Marks in the SQL editor what a failed statement's error is about: a name the
// message quotes, a table of the statement that the catalog does not know, or
// otherwise the lines of the statement.
#pragma once

#include <QString>

class TkxMemo;
class TkxQuery;

// Memo holds the statement on its lines FirstLine..LastLine (0-based); Query is
// reused for the catalog look-up; Owner is the default owner of unqualified
// tables. The look-up goes without a local wait: the missing table is
// selected once its answer is in (nothing is done once the memo or the query
// is gone), and its failure is logged.
void SelectSQLErrorWord(TkxMemo *Memo, TkxQuery *Query, const QString &Owner, int FirstLine, int LastLine,
                        const QString &ErrorMessage);

// The offset (a line break counting 2) of the first occurrence of Name, as a
// whole word, in the lines FirstLine..LastLine upper-cased; -1 when none.
int FindErrorWord(const QStringList &Lines, int FirstLine, int LastLine, const QString &Name);

// Selects what a server error points at: the word that begins at Column of
// the editor line Line (0-based), a quoted name with its quotes, or else the
// one character there.
void SelectSQLErrorSpot(TkxMemo *Memo, int Line, int Column);

// Comment stripping and a heuristic, single-pass statement scanner: what the
// query designer, the index adviser, code assist and the error-word selection
// need to know of a user's statement without asking the server. Pure
// functions over text; nothing survives a call.
#pragma once

#include "core/kxparselist.h"
#include "platform/rtl/kxexception.h"

#include <QString>
#include <QStringList>

// Raised by ParseSQLStatement for a shape it cannot take apart; the message is
// the text the caller passed (empty in lenient mode).
class ESQLParseError : public Exception
{
public:
    using Exception::Exception;
};

enum TkxSQLType { sqltNone, sqltSelect, sqltInsert, sqltUpdate, sqltDelete, sqltCreateView };

// Drops REM/REMARK and blank lines at both ends, trims every line and removes
// comments outside quoted text; with FirstOnly the text is cut at the first ";".
void StripSQLComments(QStringList &Lines, bool FirstOnly);

// Recognises one SELECT, INSERT, UPDATE, DELETE or CREATE VIEW and appends its
// parts to the lists. An empty ErrorMessage selects lenient mode. ViewName is
// set empty first and receives the view name of a CREATE VIEW.
TkxSQLType ParseSQLStatement(const QString &SQL, TkxParseList &Columns, TkxParseList &Tables,
                             TkxParseList &Orders, QStringList &Conditions, QStringList &Groups,
                             QStringList &Havings, const QString &ErrorMessage, QString &ViewName);

// How the parser hands over the names and expressions of its lists.
enum class TkxParsedText {
    // Passed through QuoteIdentifier.
    Quoted,
    // As typed; an item is cut at the word AS, a line break or a blank only
    // outside quoted names, literals and parentheses, so that "Order Items"
    // or a sub-query stays whole.
    AsTyped
};
TkxSQLType ParseSQLStatement(const QString &SQL, TkxParseList &Columns, TkxParseList &Tables,
                             TkxParseList &Orders, QStringList &Conditions, QStringList &Groups,
                             QStringList &Havings, const QString &ErrorMessage, QString &ViewName,
                             TkxParsedText textMode);

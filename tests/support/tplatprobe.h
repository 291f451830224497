// Tools the tests use where the program has no reader of its own: SQL text as
// tokens that show whether a rewrite changed only its layout, and the end of
// a transaction and the deletion of a record as the windows do them, waited
// for. Header only: the tests that use it link the layers it includes.
#pragma once

#include "platform/db/kxconnection.h"
#include "platform/db/kxdataset.h"
#include "platform/rtl/kxexception.h"
#include "platform/sql/kxsqllexer.h"
#include "support/windowwait.h"

#include <QObject>
#include <QStringList>
#include <QStringView>
#include <QTest>

#include <exception>
#include <optional>

namespace kxtest {

// The text as a list of comparable tokens: blanks left out, unquoted words
// upper-cased, comments with their runs of blanks made one blank, literals
// and quoted names byte for byte. A dollar-quoted text whose opening tag
// follows AS or DO is a routine body: its tags and the tokens of its content
// are listed instead of the whole text.
inline void ComparableTokens(QStringView text, qsizetype from, qsizetype to, QStringList &out)
{
    TkxSQLLexer lexer(text, from, to);
    QString lastWord;
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        const QStringView s = text.mid(t.start, t.length);
        if (t.kind == TkxSQLTokenKind::DollarString && (lastWord == u"AS" || lastWord == u"DO")) {
            out.append(s.left(t.openLength).toString());
            ComparableTokens(text, t.start + t.openLength, t.end() - t.closeLength, out);
            if (t.closeLength > 0)
                out.append(s.right(t.closeLength).toString());
        } else if (t.kind == TkxSQLTokenKind::Word) {
            out.append(s.toString().toUpper());
        } else if (t.isComment()) {
            out.append(s.toString().simplified());
        } else if (t.kind != TkxSQLTokenKind::Blank) {
            out.append(s.toString());
        }
        if (t.kind == TkxSQLTokenKind::Word)
            lastWord = s.toString().toUpper();
        else if (t.kind != TkxSQLTokenKind::Blank && !t.isComment())
            lastWord.clear();
    }
}

inline QStringList ComparableTokens(QStringView text)
{
    QStringList out;
    ComparableTokens(text, 0, text.size(), out);
    return out;
}

// Commits (or rolls back) the innermost transaction or savepoint of the
// connection the way the windows do, without a local wait, and waits for the
// answer with events running; its failure is raised.
inline void EndTransaction(TkxConnection &connection, bool commit)
{
    QObject context;
    std::optional<std::exception_ptr> ended;
    connection.EndTransactionAsync(commit, &context, [&ended](std::exception_ptr e) { ended = e; });
    if (!waitFor([&ended] { return ended.has_value(); }, WaitLimitMs))
        throw Exception(QStringLiteral("no answer"));
    if (*ended)
        std::rethrow_exception(*ended);
}

// Deletes the current record the way the windows do, without a local wait,
// and waits for the answer with events running; its failure is raised. An
// inserted record is only cancelled.
inline void DeleteRecord(TkxDataSet &data)
{
    QObject context;
    std::optional<std::exception_ptr> ended;
    if (!data.DeleteAsync(&context, [&ended](std::exception_ptr e) { ended = e; }))
        return;
    if (!waitFor([&ended] { return ended.has_value(); }, WaitLimitMs))
        throw Exception(QStringLiteral("no answer"));
    if (*ended)
        std::rethrow_exception(*ended);
}

} // namespace kxtest

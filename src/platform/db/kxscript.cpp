/*
 * Splits an SQL script into statements and sends them to the server one at a time without
 * blocking. The splitter walks the lexer's tokens once and cuts at semicolons outside parentheses
 * and function bodies, attaching inline COPY data to its statement. The runner keeps its place in
 * a shared run object: each server answer reports its result, updates errors and progress, then
 * starts the next statement. Statement failures are spooled and counted, while the completion
 * callback gets an exception only when something other than a database error ends the run.
 */
#include "kxscript.h"

#include "kxasyncsend.h"
#include "kxconnection.h"
#include "kxdberror.h"
#include "kxpgexec.h"
#include "kxsqlscan.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace kxscript {

// Counts only the newlines since the last call, so a whole script costs one pass. Positions must
// not decrease between calls: going back would leave the line number too high.
int lineAt(const QString &s, qsizetype pos, qsizetype *cacheFrom, int *cacheLine)
{
    int line = *cacheLine;
    for (qsizetype i = *cacheFrom; i < pos; ++i)
        if (s.at(i) == QLatin1Char('\n'))
            ++line;
    *cacheFrom = pos;
    *cacheLine = line;
    return line;
}

// Numbers and positional parameters count too, so they take up places among a statement's first
// words and replace the previous word.
bool isWord(const TkxSQLToken &t)
{
    return t.kind == TkxSQLTokenKind::Word || t.kind == TkxSQLTokenKind::Number
        || t.kind == TkxSQLTokenKind::Positional;
}

} // namespace kxscript

QList<TkxScriptStatement> KxSplitScript(const QString &s)
{
    QList<TkxScriptStatement> out;
    const qsizetype n = s.size();
    qsizetype start = 0;     // start of the statement being collected
    bool hasCode = false;    // the statement so far holds more than blanks and comments
    int parens = 0;
    int atomicDepth = 0;     // inside BEGIN ATOMIC ... END of a function body
    QStringList words;       // the first words of the statement
    QString prevWord;
    qsizetype lineFrom = 0;
    int lineNo = 1;
    TkxSQLLexer lexer(s);

    // `end` is where the statement's text stops, `next` where the following one begins (past the
    // semicolon). A blank text adds no entry, but the state is reset all the same.
    auto emitStatement = [&](qsizetype end, qsizetype next) {
        const QString text = s.mid(start, end - start).trimmed();
        if (!text.isEmpty()) {
            TkxScriptStatement st;
            st.text = text;
            qsizetype first = start;
            while (first < end && s.at(first).isSpace())
                ++first;
            st.start = first;
            st.end = next;
            st.line = kxscript::lineAt(s, first, &lineFrom, &lineNo);
            out.append(st);
        }
        start = next;
        hasCode = false;
        parens = 0;
        atomicDepth = 0;
        words.clear();
        prevWord.clear();
    };

    while (!lexer.atEnd()) {
        // A backslash command on a line of its own, between statements.
        lexer.setMetaCommands(!hasCode);
        const TkxSQLToken t = lexer.next();
        const qsizetype i = t.start;
        switch (t.kind) {
        // Only blanks and comments can precede the command here; moving `start` leaves them out of
        // its text.
        case TkxSQLTokenKind::MetaCommand:
            start = i;
            emitStatement(t.end(), t.end());
            continue;
        case TkxSQLTokenKind::Blank:
            continue;
        case TkxSQLTokenKind::LineComment:
        case TkxSQLTokenKind::BlockComment:
            continue;
        case TkxSQLTokenKind::String:
        case TkxSQLTokenKind::QuotedName:
            prevWord.clear();
            hasCode = true;
            continue;
        case TkxSQLTokenKind::DollarString:
            hasCode = true;
            continue;
        default:
            break;
        }
        hasCode = true;
        if (kxscript::isWord(t)) {
            const QString w = s.mid(i, t.length).toUpper();
            // Four words are enough to reach the kind of object in CREATE OR REPLACE FUNCTION.
            if (words.size() < 4)
                words.append(w);
            const bool routine = words.value(0) == QLatin1String("CREATE")
                && (words.contains(QLatin1String("FUNCTION")) || words.contains(QLatin1String("PROCEDURE"))
                    || (words.value(1) == QLatin1String("OR") && words.size() >= 4));
            // CASE also closes with END, so it must be counted. BEGIN ATOMIC gives 1, a CASE
            // inside 2, its END 1, and the body's END 0; only then does a semicolon end the
            // statement.
            if (routine) {
                if (w == QLatin1String("ATOMIC") && prevWord == QLatin1String("BEGIN"))
                    ++atomicDepth;
                else if (atomicDepth > 0 && w == QLatin1String("CASE"))
                    ++atomicDepth;
                else if (atomicDepth > 0 && w == QLatin1String("END"))
                    --atomicDepth;
            }
            prevWord = w;
            continue;
        }
        const QChar c = s.at(i);
        // A semicolon inside parentheses does not split. The count stops at 0, since a stray ")"
        // taking it to -1 would keep later semicolons from ending anything.
        if (c == QLatin1Char('('))
            ++parens;
        else if (c == QLatin1Char(')'))
            parens = qMax(0, parens - 1);
        else if (c == QLatin1Char(';') && parens == 0 && atomicDepth == 0) {
            static const QRegularExpression fromStdin(QStringLiteral("\\bFROM\\s+STDIN\\b"),
                                                      QRegularExpression::CaseInsensitiveOption);
            // Taken before emitStatement, which moves `start` past this statement.
            const QString text = s.mid(start, i - start);
            const bool copy = KxFirstSQLKeyword(text) == QLatin1String("COPY") && fromStdin.match(text).hasMatch();
            emitStatement(i, i + 1);
            if (copy && !out.isEmpty()) {
                // The data starts on the next line and ends at a line "\.".
                qsizetype dataStart = s.indexOf(QLatin1Char('\n'), i + 1);
                dataStart = dataStart < 0 ? n : dataStart + 1;
                // For "COPY t FROM STDIN;", a line "1" and a line "\.", the semicolon is at 17,
                // the data runs from 19 to 21 and the script resumes at 24. Without a "\." line
                // the data reaches the end of the script.
                qsizetype pos = dataStart;
                qsizetype dataEnd = n;
                qsizetype after = n;
                while (pos < n) {
                    qsizetype eol = s.indexOf(QLatin1Char('\n'), pos);
                    if (eol < 0)
                        eol = n;
                    QStringView line = QStringView(s).mid(pos, eol - pos);
                    if (line.endsWith(QLatin1Char('\r')))
                        line.chop(1);
                    if (line == QLatin1String("\\.")) {
                        dataEnd = pos;
                        // When "\." is the last line and has no newline, eol + 1 would lie past
                        // the end.
                        after = qMin(n, eol + 1);
                        break;
                    }
                    pos = eol + 1;
                }
                TkxScriptStatement &st = out.last();
                st.hasCopyData = true;
                st.copyData = s.mid(dataStart, dataEnd - dataStart);
                st.copyData.remove(QLatin1Char('\r'));
                if (!st.copyData.isEmpty() && !st.copyData.endsWith(QLatin1Char('\n')))
                    st.copyData += QLatin1Char('\n');
                // The end moves past the data so that progress includes it, and the lexer jumps
                // there so that data lines are not read as SQL.
                st.end = after;
                start = after;
                lexer.setPosition(after);
            }
            continue;
        }
        prevWord.clear();
    }
    // The last statement needs no semicolon.
    emitStatement(n, n);
    return out;
}

TkxScript::TkxScript(QObject *parent) : QObject(parent) {}

// The flag stops runNext before its next statement; the cancel reaches the one already sent. The
// run still finishes through its `done` callback.
void TkxScript::AbortJob()
{
    m_abort = true;
    if (m_connection && m_async)
        m_connection->Cancel(m_async.data()); // only the statement of this text
}

// The dots come on top of the limit: with a trim of 10, a longer text is echoed as 13 characters.
void TkxScript::echo(const TkxScriptStatement &st)
{
    if (!m_options.EchoCommands)
        return;
    QString text = st.text;
    if (m_options.EchoCommandTrim > 0 && text.size() > m_options.EchoCommandTrim)
        text = text.left(m_options.EchoCommandTrim) + QStringLiteral("...");
    emit spoolPut(text, soEcho);
}

// Returns true when the run must stop: a lost connection does so even without BreakOnError.
// Progress is in thousandths of the script's length, so a statement ending at 50 of 200 gives 250;
// `total` must not be 0.
bool TkxScript::statementEnded(const TkxScriptStatement &st, qsizetype total, bool failed, bool lost)
{
    if (failed)
        ++m_errors;
    m_pct10 = int(qMin<qint64>(1000, qint64(st.end) * 1000 / total));
    emit progress(m_pct10);
    return failed && (m_options.BreakOnError || lost);
}

// An aborted run keeps its last progress value; one stopped by an error still goes to 1000.
void TkxScript::textEnded()
{
    if (!m_abort) {
        m_pct10 = 1000;
        emit progress(m_pct10);
    }
}

// Held by the pending callback, so it outlives the call that started it. The statement list is not
// changed once the run has begun.
struct TkxScript::AsyncRun
{
    QList<TkxScriptStatement> statements;
    qsizetype next = 0;
    qsizetype total = 1;
    QPointer<QObject> context;
    std::function<void(std::exception_ptr)> done;
};

// A missing connection throws from here and `done` is not called. With an empty script, or one
// whose statements are all refused, `done` runs before this returns.
void TkxScript::ExecuteTextAsync(const QString &script, QObject *context, std::function<void(std::exception_ptr)> done)
{
    m_errors = 0;
    m_pct10 = 0;
    m_abort = false;
    if (!m_connection)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("接続が設定されていません。"));
    auto run = std::make_shared<AsyncRun>();
    run->statements = KxSplitScript(script);
    run->total = qMax<qsizetype>(1, script.size());
    run->context = context;
    run->done = std::move(done);
    m_async = context;
    runNext(run);
}

void TkxScript::runNext(const std::shared_ptr<AsyncRun> &run)
{
    // Once the context is destroyed the run ends silently, without calling `done`.
    if (!run->context)
        return;
    // Statements refused before they go are ended here; the first one that
    // goes to the server continues from its answer.
    while (run->next < run->statements.size() && !m_abort) {
        const TkxScriptStatement &st = run->statements.at(run->next++);
        echo(st);
        QString refused;
        if (st.text.startsWith(QLatin1Char('\\'))) {
            refused = QStringLiteral("psql のメタコマンドは実行できません: %1").arg(st.text);
        } else {
            try {
                kxdb::checkSQLText(st.text);
            } catch (const EkxDBError &e) {
                refused = e.message();
            }
        }
        if (!refused.isEmpty()) {
            emit spoolPut(refused, soError);
            if (statementEnded(st, run->total, true, false))
                break;
            continue;
        }
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        // Null means no COPY data at all; an empty data block still gives a non-null, empty array.
        const auto data =
            st.hasCopyData ? std::make_shared<const QByteArray>(m_connection->encode(st.copyData)) : nullptr;
        KxSendCommandAsync(*m_connection, st.text, data, run->context, [this, run, st, timer](const TkxAsyncResult &r) {
            bool failed = false;
            bool lost = false;
            if (r.error) {
                try {
                    std::rethrow_exception(r.error);
                } catch (const EkxDBError &e) {
                    failed = true;
                    lost = e.isConnectionLost();
                    emit spoolPut(e.message(), soError);
                } catch (...) {
                    // Not a statement's failure (the session closed under it).
                    m_async = nullptr;
                    run->done(std::current_exception());
                    return;
                }
            } else {
                emit spoolPut(QStringLiteral("%1 [%2 ms]")
                                  .arg(r.commandTag.isEmpty() ? QStringLiteral("OK") : r.commandTag,
                                       QString::number(timer->elapsed())),
                              soCommand);
            }
            // Skipping to the end of the list lets runNext finish a stopped run the same way as a
            // completed one.
            if (statementEnded(st, run->total, failed, lost))
                run->next = run->statements.size();
            runNext(run);
        });
        return;
    }
    textEnded();
    // Cleared before `done`, which may start another run and set it anew. Failed statements show
    // in m_errors, not in the null exception passed here.
    m_async = nullptr;
    run->done(nullptr);
}

/*
 * Runs script files one after another and builds the log of the run. Start resets the run's state,
 * creates a fresh TkxScript, wires its messages into the counters and the error spool, then calls
 * nextFile. ExecuteFile either ends a file at its check, and the loop in nextFile goes on, or
 * hands the text to the script, whose end callback writes the file's block and calls nextFile
 * again. m_spool, m_success and m_execCount belong to the running file; endFile clears them, so
 * they must be used up before it returns.
 */
#include "sqlwindow/scriptfilerun.h"

#include "core/datatypes.h"
#include "platform/db/kxscript.h"
#include "platform/rtl/kxexception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace scriptfilerun_cpp {

// Also the key by which spooled lines are told apart later: a line that starts with it gets its
// row number into m_marked.
const QString kErrorMark = QStringLiteral("《エラー》");

QString logNumber(qint64 n)
{
    return FormatBcdGrouped(QString::number(n));
}

} // namespace scriptfilerun_cpp

using namespace scriptfilerun_cpp;

TkxScriptFileRun::TkxScriptFileRun(QObject *parent) : QObject(parent) {}

TkxScriptFileRun::~TkxScriptFileRun() = default;

TkxScriptFileRun::FileText TkxScriptFileRun::ReadScriptFile(const QString &path, const TkxEncoding &encoding)
{
    FileText result;
    QFile file(path);
    // readAll() on a sequential device such as a pipe gives only what has arrived so far, so such
    // a file counts as unreadable.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) {
        result.state = FileText::Unreadable;
        return result;
    }
    QByteArray bytes = file.readAll();
    // readAll() reports no failure itself; without this check a read that broke off would run as a
    // shorter script.
    if (file.error() != QFileDevice::NoError) {
        result.state = FileText::Unreadable;
        return result;
    }
    // The mark comes off the bytes, not the text, so that the comparison with the re-encoded text
    // below sees both without it.
    const QByteArray mark = encoding.preamble();
    if (!mark.isEmpty() && bytes.startsWith(mark))
        bytes.remove(0, mark.size());
    result.text = encoding.decode(bytes);
    // A replacement character that the bytes themselves do not hold, or a NUL
    // (UTF-16 read as a byte encoding), means the file is in another encoding.
    const bool replaced = result.text.contains(QChar::ReplacementCharacter) && encoding.encode(result.text) != bytes;
    if (replaced || result.text.contains(QChar(u'\0'))) {
        result.text.clear();
        result.state = FileText::Unreadable;
        return result;
    }
    if (result.text.trimmed().isEmpty())
        result.state = FileText::Empty;
    return result;
}

void TkxScriptFileRun::add(const QString &line, bool marked)
{
    // Taken before the append, the size is the index of the new row: with 5 rows in the log the
    // marked line becomes row 5.
    if (marked)
        m_marked << int(m_log.size());
    m_log << line;
}

void TkxScriptFileRun::Abort()
{
    m_abort = true;
    if (m_running)
        m_script->AbortJob();
}

void TkxScriptFileRun::Start(TkxConnection *connection, const QStringList &paths, bool stopOnError,
                             const TkxEncoding &encoding)
{
    if (m_running)
        return;
    m_log.clear();
    m_marked.clear();
    m_paths = paths;
    // One empty string per path, so that fileEnded can write by index and files that never start
    // stay empty.
    m_statuses = QStringList(QList<QString>(paths.size()));
    m_totalSuccess = 0;
    m_totalErrors = 0;
    m_abort = false;
    m_stopOnError = stopOnError;
    FileEncoding = encoding;
    m_next = 0;

    m_script = std::make_unique<TkxScript>();
    m_script->setConnection(connection);
    m_script->ScriptOptions().BreakOnError = stopOnError;
    m_script->ScriptOptions().EchoCommands = true;
    m_script->ScriptOptions().EchoCommandTrim = 80;
    connect(m_script.get(), &TkxScript::spoolPut, this, [this](const QString &message, TkxSpoolKind kind) {
        switch (kind) {
        case soEcho:
            m_lastEcho = message;
            break;
        case soError:
            // Successes and errors share this counter, so an error block is numbered among all
            // ended statements: after two completed ones a failure is number 3.
            ++m_execCount;
            m_spool << QStringLiteral("%1 %2番目のクエリ").arg(kErrorMark, logNumber(m_execCount));
            if (!m_lastEcho.isEmpty())
                m_spool << m_lastEcho;
            m_spool << message << QString();
            break;
        case soCommand:
            if (message.contains(QLatin1Char('['))) {
                ++m_execCount;
                ++m_success;
            }
            break;
        default:
            break;
        }
    });
    connect(m_script.get(), &TkxScript::progress, this, &TkxScriptFileRun::fileProgress);

    // Set before the first signal goes out: a handler that calls Start is then turned away, and
    // one that calls Abort reaches the script.
    m_running = true;
    m_runTimer.start();
    add(QStringLiteral("スクリプト実行 開始"));
    emit logChanged();
    nextFile();
}

void TkxScriptFileRun::nextFile()
{
    // Files that fail their check end here; one that runs continues from
    // its text's end.
    while (m_next < m_paths.size() && !m_abort) {
        const QString &path = m_paths.at(m_next);
        emit fileStarted(m_next, QFileInfo(path).fileName());
        // True hands the rest of the run to the end callback, which may even have run already
        // inside the call; going on here would end the file and write the totals twice.
        if (ExecuteFile(path))
            return;
        fileEnded();
    }
    writeTotals(m_runTimer.elapsed());
    m_running = false;
    emit finished();
}

void TkxScriptFileRun::fileEnded()
{
    m_statuses[m_next] = m_statusOfFile;
    ++m_next;
    emit totalsChanged(m_totalSuccess, m_totalErrors);
    emit logChanged();
}

void TkxScriptFileRun::writeTotals(qint64 elapsed)
{
    add(QString(80, QLatin1Char('-')));
    add(QStringLiteral("スクリプト実行 終了"));
    add(QStringLiteral("　　総実行時間　：%1 ms").arg(logNumber(elapsed)));
    add(QStringLiteral("　　総正常終了数：%1").arg(logNumber(m_totalSuccess)));
    add(QStringLiteral("　　総エラー数　：%1").arg(logNumber(m_totalErrors)));
    emit logChanged();
}

bool TkxScriptFileRun::ExecuteFile(const QString &path)
{
    m_fileTimer.start();
    m_spool.clear();
    m_lastEcho.clear();
    m_success = 0;
    m_execCount = 0;
    add(QString(80, QLatin1Char('-')));
    add(QStringLiteral("実行 [ %1 ]").arg(path));
    const FileText file = ReadScriptFile(path, FileEncoding);
    if (file.state == FileText::Empty) {
        add(kErrorMark, true);
        add(path);
        add(QStringLiteral("ファイルの中身がありません。"));
        endFile(path, 1);
        return false;
    }
    if (file.state == FileText::Unreadable) {
        add(QStringLiteral("《ファイル読込エラー》"), true);
        add(path);
        add(QStringLiteral("テキストファイル形式の文字コードが一致していない可能性があります。"));
        add(QStringLiteral("外部出力オプションのテキストファイル形式と読込ファイルの文字コード形式を一致させてください。"));
        endFile(path, 1);
        return false;
    }
    // A failure the engine does not count (the connection gone, an error
    // outside a statement) is one more error of the file.
    const auto ended = [this, path](std::exception_ptr error) {
        QString failure;
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const Exception &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        int errors = m_script->TotalErrors();
        if (!failure.isEmpty()) {
            ++errors;
            ++m_execCount;
            m_spool << QStringLiteral("%1 %2番目のクエリ").arg(kErrorMark, logNumber(m_execCount));
            if (!m_lastEcho.isEmpty())
                m_spool << m_lastEcho;
            m_spool << failure << QString();
        }
        // The successes join the total here because endFile, which adds the errors, sets m_success
        // back to 0.
        m_totalSuccess += m_success;
        for (const QString &line : std::as_const(m_spool))
            add(line, line.startsWith(kErrorMark));
        endFile(path, errors);
        // A file stopped before its end did not run clean, error or not:
        // it keeps its place on the list.
        if (m_script->Aborted())
            m_statusOfFile = QStringLiteral("NG");
        // m_next must move on before nextFile looks at it, or the same file would run again.
        fileEnded();
        nextFile();
    };
    try {
        m_script->ExecuteTextAsync(file.text, this, ended);
    } catch (...) {
        // A start that throws ends the file on the same path as a failure reported later, so the
        // answer is still true.
        ended(std::current_exception());
    }
    return true;
}

void TkxScriptFileRun::endFile(const QString &path, int errors)
{
    m_statusOfFile = errors < 1 ? QStringLiteral("OK") : QStringLiteral("NG");
    if (errors > 0) {
        m_totalErrors += errors;
        if (m_stopOnError)
            m_abort = true;
    }
    add(QStringLiteral("終了 [ %1 ]").arg(path));
    add(QStringLiteral("　　実行時間　：%1 ms").arg(logNumber(m_fileTimer.elapsed())));
    add(QStringLiteral("　　正常終了数：%1").arg(logNumber(m_success)));
    add(QStringLiteral("　　エラー数　：%1").arg(logNumber(errors)));
    add(QString());
    m_spool.clear();
    m_success = 0;
    m_execCount = 0;
}

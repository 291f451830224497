#include "sqlwindow/scriptfilerun.h"

#include "core/datatypes.h"
#include "platform/db/kxscript.h"
#include "platform/rtl/kxexception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <exception>

namespace scriptfilerun_cpp {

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
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) {
        result.state = FileText::Unreadable;
        return result;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.state = FileText::Unreadable;
        return result;
    }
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
    if (marked)
        m_marked << int(m_log.size());
    m_log << line;
}

void TkxScriptFileRun::Abort()
{
    m_abort = true;
    if (m_script)
        m_script->AbortJob();
}

void TkxScriptFileRun::Run(TkxConnection *connection, const QStringList &paths, bool stopOnError,
                           const TkxEncoding &encoding)
{
    m_log.clear();
    m_marked.clear();
    m_statuses = QStringList(QList<QString>(paths.size()));
    m_totalSuccess = 0;
    m_totalErrors = 0;
    m_abort = false;

    TkxScript script;
    script.setConnection(connection);
    script.ScriptOptions().BreakOnError = stopOnError;
    script.ScriptOptions().EchoCommands = true;
    script.ScriptOptions().EchoCommandTrim = 80;
    connect(&script, &TkxScript::spoolPut, this, [this](const QString &message, TkxSpoolKind kind) {
        switch (kind) {
        case soEcho:
            m_lastEcho = message;
            break;
        case soError:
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
    // Statements that the server answers at once never wait, so the waits
    // alone would leave the window unpainted and Stop unheard through a long
    // file: the events run between statements at least every 50 ms.
    QElapsedTimer sincePump;
    sincePump.start();
    connect(&script, &TkxScript::progress, this, [this, &sincePump](int pct10Done) {
        emit fileProgress(pct10Done);
        if (sincePump.elapsed() >= 50) {
            QCoreApplication::processEvents();
            sincePump.restart();
        }
    });
    const QScopedValueRollback current(m_script, &script);

    QElapsedTimer runTimer;
    runTimer.start();
    add(QStringLiteral("スクリプト実行 開始"));
    emit logChanged();
    try {
        for (int i = 0; i < paths.size() && !m_abort; ++i) {
            const QString &path = paths.at(i);
            emit fileStarted(i, QFileInfo(path).fileName());
            runFile(script, path, encoding, stopOnError);
            m_statuses[i] = m_statusOfFile;
            emit totalsChanged(m_totalSuccess, m_totalErrors);
            emit logChanged();
        }
    } catch (...) {
        writeTotals(runTimer.elapsed());
        throw;
    }
    writeTotals(runTimer.elapsed());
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

void TkxScriptFileRun::runFile(TkxScript &script, const QString &path, const TkxEncoding &encoding,
                               bool stopOnError)
{
    QElapsedTimer timer;
    timer.start();
    m_spool.clear();
    m_lastEcho.clear();
    m_success = 0;
    m_execCount = 0;
    int errors = 0;
    add(QString(80, QLatin1Char('-')));
    add(QStringLiteral("実行 [ %1 ]").arg(path));
    const FileText file = ReadScriptFile(path, encoding);
    if (file.state == FileText::Empty) {
        add(kErrorMark, true);
        add(path);
        add(QStringLiteral("ファイルの中身がありません。"));
        errors = 1;
    } else if (file.state == FileText::Unreadable) {
        add(QStringLiteral("《ファイル読込エラー》"), true);
        add(path);
        add(QStringLiteral("テキストファイル形式の文字コードが一致していない可能性があります。"));
        add(QStringLiteral("外部出力オプションのテキストファイル形式と読込ファイルの文字コード形式を一致させてください。"));
        errors = 1;
    } else {
        // A failure the engine does not count (the connection gone, an error
        // outside a statement) is one more error of the file.
        QString failure;
        try {
            script.ExecuteText(file.text);
        } catch (const Exception &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        errors = script.TotalErrors();
        if (!failure.isEmpty()) {
            ++errors;
            ++m_execCount;
            m_spool << QStringLiteral("%1 %2番目のクエリ").arg(kErrorMark, logNumber(m_execCount));
            if (!m_lastEcho.isEmpty())
                m_spool << m_lastEcho;
            m_spool << failure << QString();
        }
        m_totalSuccess += m_success;
        for (const QString &line : std::as_const(m_spool))
            add(line, line.startsWith(kErrorMark));
    }
    m_statusOfFile = errors < 1 ? QStringLiteral("OK") : QStringLiteral("NG");
    if (errors > 0) {
        m_totalErrors += errors;
        if (stopOnError)
            m_abort = true;
    }
    add(QStringLiteral("終了 [ %1 ]").arg(path));
    add(QStringLiteral("　　実行時間　：%1 ms").arg(logNumber(timer.elapsed())));
    add(QStringLiteral("　　正常終了数：%1").arg(logNumber(m_success)));
    add(QStringLiteral("　　エラー数　：%1").arg(logNumber(errors)));
    add(QString());
    m_spool.clear();
    m_success = 0;
    m_execCount = 0;
}

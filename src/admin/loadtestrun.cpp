/*
 * Plain functions over a TRunProgress that the caller holds, plus a holder for the run's first
 * error. CountSessionEnd books each ended session into the counters, which ProgressLog and
 * ProgressPercent turn into display values. Nothing here locks those counters, so calls on one
 * TRunProgress must not overlap; TFirstError alone is built for calls from several threads.
 */
#include "admin/loadtestrun.h"

#include <QStringList>

#include <algorithm>

namespace kxloadtest {

int StartedSessions(const TRunProgress &run)
{
    if (run.IntervalText.trimmed() == QLatin1String("0"))
        return run.SessionCount;
    // Text that is no number converts to 0 and so starts all sessions at once, and the division
    // below never meets a zero.
    const double interval = run.IntervalText.toDouble();
    if (interval <= 0)
        return run.SessionCount;
    const qint64 seconds = run.ElapsedMs / 1000;
    // Rounds down: 7999 ms at interval 2 is 7 / 2 = 3.5, so 3 sessions.
    return int(std::min<qint64>(qint64(double(seconds) / interval), run.SessionCount));
}

int ProgressPercent(const TRunProgress &run)
{
    // Rounds down too: 2 of 3 sessions give 66.
    return run.SessionCount > 0 ? run.DoneCount * 100 / run.SessionCount : 0;
}

void CountSessionEnd(TRunProgress &run, const TSessionEnd &end)
{
    ++run.DoneCount;
    // The order matters: a session that had a failed command and was then stopped counts as
    // failed, not as stopped.
    if (end.ConnectFailed)
        ++run.FailedConnects;
    else if (end.FailedCommands > 0)
        ++run.FailedSessions;
    else if (end.Completed)
        ++run.CompletedCount;
    else
        ++run.StoppedSessions;
    run.FailedCommands += end.FailedCommands;
}

QString ProgressLog(const TRunProgress &run)
{
    QString head;
    // Tested before Measuring, so a finished run shows its full log even when measuring is off.
    if (run.TestFinished)
        head = run.Canceled ? QStringLiteral("負荷テストを中断しました。") : QStringLiteral("負荷テストが完了しました。");
    else if (!run.Measuring)
        return QStringLiteral("セッション作成中…");
    else
        head = QStringLiteral("負荷テスト実行中...");
    const QString rule = QStringLiteral("----------------------------");
    return QStringList{
        head,
        rule,
        QStringLiteral("経過時間         : %1秒").arg(run.ElapsedMs / 1000),
        QStringLiteral("接続セッション数 : %1").arg(StartedSessions(run)),
        QStringLiteral("  うち処理完了数 : %1").arg(run.CompletedCount),
        QStringLiteral("  うち接続失敗数 : %1").arg(run.FailedConnects),
        QStringLiteral("  うち異常終了数 : %1").arg(run.FailedSessions),
        QStringLiteral("  うち中断数     : %1").arg(run.StoppedSessions),
        QStringLiteral("失敗コマンド数   : %1").arg(run.FailedCommands),
        rule,
    }.join(QLatin1Char('\n'));
}

QString CommandToSend(const QString &command)
{
    // Typed in the text dialog the last line ends with LF alone.
    for (const QLatin1String tail : {QLatin1String("/\r\n"), QLatin1String("/\n")}) {
        // One tail at most is cut, and the line break before the slash stays: "COMMIT;\n/\n"
        // becomes "COMMIT;\n".
        if (command.endsWith(tail))
            return command.chopped(tail.size());
    }
    return command;
}

QString CommandErrorText(int row, const QString &message)
{
    // The message goes in last, so a "%1" inside it is left alone.
    return QStringLiteral("コマンドNO:%1\r\n%2").arg(row).arg(message);
}

QString ConnectErrorText(const QString &message)
{
    return QStringLiteral("接続エラー\r\n") + message;
}

QString FreeSlotsSql()
{
    // The session that runs this query is a client backend itself and counts as open.
    return QStringLiteral("SELECT current_setting('max_connections')::int"
                          " - current_setting('superuser_reserved_connections')::int"
                          " - (SELECT count(*)::int FROM pg_stat_activity WHERE backend_type = 'client backend')");
}

QString TooManySessionsText(int freeSlots)
{
    return QStringLiteral("接続数がサーバの空き接続数（%1）を超えています。").arg(freeSlots);
}

bool TFirstError::Claim(const QString &text)
{
    bool expected = false;
    // Only one caller gets past the exchange, so Claimed() can be true a moment before Text() has
    // the message.
    if (!m_claimed.compare_exchange_strong(expected, true))
        return false;
    std::lock_guard lock(m_mutex);
    m_text = text;
    return true;
}

QString TFirstError::Text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

} // namespace kxloadtest

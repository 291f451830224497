/*
 * Turns libpq's diagnostic fields into EkxDBError objects and decides by message text which errors
 * the layer drops. Both static factories go through EkxDBErrorBuilder, which as a friend writes
 * the private members the constructor leaves empty. KxIsDroppedDBError sees only the finished
 * text, so its patterns depend on the "severity: primary" layout that build composes.
 */
#include "kxdberror.h"

#include <libpq-fe.h>

EkxDBError::EkxDBError(TkxDBErrorKind kind, const QString &message)
    : Exception(message), m_kind(kind), m_primary(message)
{
}

class EkxDBErrorBuilder
{
public:
    static EkxDBError cancelled()
    {
        EkxDBError e(TkxDBErrorKind::ekServer, QStringLiteral("ERROR: ステートメントの実行を取り消しました。"));
        e.m_sqlState = QStringLiteral("57014");
        e.m_severity = QStringLiteral("ERROR");
        e.m_primary = QStringLiteral("ステートメントの実行を取り消しました。");
        return e;
    }

    static EkxDBError build(const PGresult *res, const QString &fallback)
    {
        // A null result and an absent field both give an empty string, so the rest needs no null
        // checks.
        auto field = [res](int code) {
            const char *v = res ? PQresultErrorField(res, code) : nullptr;
            return v ? QString::fromUtf8(v) : QString();
        };
        QString severity = field(PG_DIAG_SEVERITY_NONLOCALIZED);
        if (severity.isEmpty())
            severity = field(PG_DIAG_SEVERITY);
        const QString primary = field(PG_DIAG_MESSAGE_PRIMARY);
        QString message;
        // Neither severity nor primary text means there are no server diagnostics to compose from;
        // the caller's text stands in.
        if (primary.isEmpty() && severity.isEmpty()) {
            message = fallback.trimmed();
        } else {
            message = severity + QStringLiteral(": ") + primary;
            const QString detail = field(PG_DIAG_MESSAGE_DETAIL);
            const QString hint = field(PG_DIAG_MESSAGE_HINT);
            if (!detail.isEmpty())
                message += QStringLiteral("\nDETAIL: ") + detail;
            if (!hint.isEmpty())
                message += QStringLiteral("\nHINT: ") + hint;
        }
        EkxDBError e(TkxDBErrorKind::ekServer, message);
        e.m_severity = severity;
        e.m_primary = primary.isEmpty() ? message : primary;
        e.m_sqlState = field(PG_DIAG_SQLSTATE);
        e.m_detail = field(PG_DIAG_MESSAGE_DETAIL);
        e.m_hint = field(PG_DIAG_MESSAGE_HINT);
        e.m_context = field(PG_DIAG_CONTEXT);
        // An absent position converts to 0, the value for "not given".
        e.m_position = field(PG_DIAG_STATEMENT_POSITION).toInt();
        e.m_schema = field(PG_DIAG_SCHEMA_NAME);
        e.m_table = field(PG_DIAG_TABLE_NAME);
        e.m_column = field(PG_DIAG_COLUMN_NAME);
        e.m_constraint = field(PG_DIAG_CONSTRAINT_NAME);
        return e;
    }
};

EkxDBError EkxDBError::fromResult(const pg_result *res, const QString &fallbackMessage)
{
    return EkxDBErrorBuilder::build(res, fallbackMessage);
}

bool KxIsDroppedDBError(const QString &message)
{
    if (message == QLatin1String(" : "))
        return true;
    // The cursor's name stands between the two parts, hence two searches. The prefix stays "ERROR"
    // beside a Japanese text because build prefers the nonlocalized severity.
    if (message.contains(QStringLiteral("ERROR: カーソル")) && message.contains(QStringLiteral("は存在しません")))
        return true;
    if (message.contains(QLatin1String("ERROR: cursor ")) && message.contains(QLatin1String(" does not exist")))
        return true;
    return false;
}

EkxDBError EkxDBError::cancelledBeforeSent()
{
    return EkxDBErrorBuilder::cancelled();
}

// Errors of the data-access layer. Every failure that reaches the server or
// libpq surfaces as an EkxDBError carrying the server's diagnostic fields, so
// windows can show the message, select the word at fault (position) or tell
// a lost connection apart from an ordinary statement error.
#pragma once

#include "platform/rtl/kxexception.h"

#include <QString>

struct pg_result;

// What kind of failure an EkxDBError reports.
enum class TkxDBErrorKind {
    ekServer,          // the server rejected a statement (SQLSTATE set)
    ekConnection,      // a connect attempt failed
    ekConnectionLost,  // the session ended under a statement (restart, terminated backend)
    ekClient           // refused by this layer before anything was sent
};

class EkxDBError : public Exception
{
public:
    EkxDBError(TkxDBErrorKind kind, const QString &message);

    // Builds the error of a failed server result (message "ERROR: primary",
    // followed by DETAIL and HINT lines when the server gave them).
    static EkxDBError fromResult(const pg_result *res, const QString &fallbackMessage);
    // A statement the user stopped before the server ran it (it waited for
    // the session): SQLSTATE 57014, as a cancel the server reports.
    static EkxDBError cancelledBeforeSent();

    TkxDBErrorKind kind() const noexcept { return m_kind; }
    bool isConnectionLost() const noexcept { return m_kind == TkxDBErrorKind::ekConnectionLost; }
    const QString &sqlState() const noexcept { return m_sqlState; }
    const QString &severity() const noexcept { return m_severity; }        // "ERROR", "FATAL", ...
    const QString &primaryMessage() const noexcept { return m_primary; }
    const QString &detail() const noexcept { return m_detail; }
    const QString &hint() const noexcept { return m_hint; }
    const QString &context() const noexcept { return m_context; }
    // 1-based character position in the statement text; 0 when not given.
    int position() const noexcept { return m_position; }
    // Used by the layer to point the position at the text the caller wrote
    // (markers are rewritten before sending).
    void setPosition(int position) noexcept { m_position = position; }
    const QString &schemaName() const noexcept { return m_schema; }
    const QString &tableName() const noexcept { return m_table; }
    const QString &columnName() const noexcept { return m_column; }
    const QString &constraintName() const noexcept { return m_constraint; }

private:
    TkxDBErrorKind m_kind;
    QString m_sqlState, m_severity, m_primary, m_detail, m_hint, m_context;
    QString m_schema, m_table, m_column, m_constraint;
    int m_position = 0;
    friend class EkxDBErrorBuilder;
};

// The error filter: true for the errors that the layer drops instead of
// raising (a message that is exactly " : ", and the report that a cursor does
// not exist, in English or Japanese). Errors about a NUL byte in text are
// never dropped: such values are refused before sending instead.
bool KxIsDroppedDBError(const QString &message);

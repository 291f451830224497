#include "core/catalogread.h"
#include "core/catalogvalue.h"

#include "platform/db/kxasyncsend.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxsqlscan.h"
#include "platform/rtl/kxexception.h"

#include <QList>
#include <QPointer>
#include <QVariantList>

namespace {

// The answers of a load run again; `next` is the next read's answer.
struct Replay
{
    QList<TkxAsyncResult> answers;
    qsizetype next = 0;
};

thread_local Replay *activeReplay = nullptr;

// Thrown through the loader by the first read without an answer yet. It is
// no std::exception, so a loader's own error handling lets it pass.
struct Unanswered
{
    QString sql;
    QVariantList values;
    bool describe = false;     // the statement's description, not its rows
    bool keepsRefusal = false; // the server's refusal is the read's answer; one statement only
};

struct LoadState
{
    QPointer<TkxConnection> connection;
    QPointer<QObject> context;
    std::function<void()> load;
    std::function<void(std::exception_ptr)> ended;
    Replay replay;
};

// The server refused the statement's text (not a cancel, not a lost session).
bool refusedText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        return e.kind() == TkxDBErrorKind::ekServer && e.sqlState() != QLatin1String("57014");
    } catch (...) {
        return false;
    }
}

void step(const std::shared_ptr<LoadState> &state, bool first)
{
    std::optional<Unanswered> unanswered;
    std::exception_ptr error;
    state->replay.next = 0;
    Replay *outer = activeReplay;
    activeReplay = &state->replay;
    try {
        state->load();
    } catch (const Unanswered &read) {
        unanswered = read;
    } catch (...) {
        error = std::current_exception();
    }
    activeReplay = outer;
    if (!unanswered) {
        // A load that asked for nothing ends from the event loop too.
        if (first)
            QMetaObject::invokeMethod(
                state->context ? state->context.data() : state->connection.data(),
                [state, error] { state->ended(error); }, Qt::QueuedConnection);
        else
            state->ended(error);
        return;
    }
    if (!state->connection) {
        state->ended(std::make_exception_ptr(EAbort()));
        return;
    }
    const bool describe = unanswered->describe;
    auto answered = [state, keeps = unanswered->keepsRefusal](const TkxAsyncResult &answer) {
        // The server's refusal may be the read's own answer (its caller
        // takes it, as it would from a local wait); a cancel, a lost session
        // and any other failure end the load.
        if (answer.error && !(keeps && refusedText(answer.error))) {
            state->ended(answer.error);
            return;
        }
        state->replay.answers.append(answer);
        step(state, false);
    };
    if (describe)
        KxDescribeAsync(*state->connection, unanswered->sql, state->context, answered);
    else if (unanswered->keepsRefusal)
        KxSendOneAsync(*state->connection, unanswered->sql, unanswered->values, state->context, answered);
    else
        state->connection->sendAsync(unanswered->sql, unanswered->values, state->context, answered);
}

} // namespace

CatalogRead::CatalogRead(TkxConnection *connection, const QString &sql, const QStringList &names,
                         const QStringList &values)
{
    if (Replay *replay = activeReplay) {
        if (replay->next < replay->answers.size()) {
            m_answer = &replay->answers.at(replay->next++);
            return;
        }
        // sendAsync binds the markers in the order they first appear.
        QVariantList ordered;
        for (const QString &marker : KxSQLParamNames(sql)) {
            qsizetype at = -1;
            for (qsizetype i = 0; i < names.size() && at < 0; ++i)
                if (names.at(i).compare(marker, Qt::CaseInsensitive) == 0)
                    at = i;
            ordered.append(values.value(at));
        }
        throw Unanswered{sql, ordered};
    }
    m_query.setConnection(connection);
    m_query.ResourceOptions().ParamCreate = true;
    m_query.ResourceOptions().MacroCreate = false;
    m_query.ResourceOptions().MacroExpand = false;
    m_query.ResourceOptions().EscapeExpand = false;
    m_query.setSQL(sql);
    for (int i = 0; i < names.size(); ++i)
        m_query.ParamByName(names.at(i)).setAsWideString(values.value(i));
    m_query.Open();
}

QStringList CatalogDescribe(TkxConnection *connection, const QString &sql)
{
    if (Replay *replay = activeReplay) {
        if (replay->next < replay->answers.size()) {
            const TkxAsyncResult &answer = replay->answers.at(replay->next++);
            answer.rethrow();
            return answer.columns;
        }
        throw Unanswered{sql, {}, true, true};
    }
    return connection->DescribeColumns(sql);
}

QVariant CatalogScalar(TkxConnection *connection, const QString &sql, const QVariantList &values)
{
    if (Replay *replay = activeReplay) {
        if (replay->next < replay->answers.size()) {
            const TkxAsyncResult &answer = replay->answers.at(replay->next++);
            answer.rethrow();
            return answer.rows.isEmpty() ? QVariant() : answer.rows.first().value(0);
        }
        throw Unanswered{sql, values, false, true};
    }
    return connection->ExecSQLScalar(sql, values);
}

int CatalogRead::Field(const QString &name) const
{
    const QStringList names = m_answer ? m_answer->columns : m_query.FieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void CatalogRead::Next()
{
    if (m_answer)
        ++m_row;
    else
        m_query.Next();
}

QString CatalogRead::Text(int field) const
{
    if (!m_answer)
        return m_query.Fields(field).AsString();
    const QVariant value = m_answer->rows.at(m_row).value(field);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

bool CatalogRead::IsNull(int field) const
{
    return m_answer ? m_answer->rows.at(m_row).value(field).isNull() : m_query.Fields(field).IsNull();
}

bool CatalogRead::Bool(int field) const
{
    if (IsNull(field))
        return false;
    return m_answer ? m_answer->rows.at(m_row).value(field).toBool() : m_query.Fields(field).AsBoolean();
}

qint64 CatalogRead::largeInt(int field) const
{
    return m_answer ? m_answer->rows.at(m_row).value(field).toLongLong() : m_query.Fields(field).AsLargeInt();
}

void RunCatalogLoad(TkxConnection *connection, QObject *context, std::function<void()> load,
                    std::function<void(std::exception_ptr)> ended)
{
    auto state = std::make_shared<LoadState>();
    state->connection = connection;
    state->context = context;
    state->load = std::move(load);
    state->ended = std::move(ended);
    step(state, true);
}

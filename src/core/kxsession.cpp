/*
 * Runs a database session: connecting, opening the work block, pinging the server, reading catalog
 * lists and closing. ConnectAsync comes first and learns the server's process id, version and
 * schema; BeginWorkAsync then picks its SQL by that version and settles the work schema, which it
 * keeps in the connection's MetaDefSchema parameter. Those steps report through callbacks, while
 * the list and execute methods run CatalogRead or RunLoadStep on the same connection. A session
 * that ends without its window goes through EndAndClose and endClosed, or through CloseEnding when
 * no event loop may follow.
 */
#include "core/kxsession.h"

#include "core/asyncload.h"
#include "core/catalogquery.h"
#include "core/catalogread.h"
#include "core/catalogvalue.h"
#include "core/datatypelist.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/sessionqueries.h"
#include "platform/db/kxasyncconnect.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxsqlscan.h"
#include "platform/rtl/kxexception.h"
#include "platform/sql/semicolonlines.h"

#include <QPointer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <utility>

QString TkxSession::ProgramFileName()
{
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QStringLiteral("kestrix") : QFileInfo(path).fileName();
}

// Packs the version into one number, major * 10000 + minor * 100 + patch, so that versions compare
// as integers: "16.2" gives 160200 and "9.6.24" gives 90624. A part that is no number throws,
// which takeServerVersion catches.
qint32 TkxSession::ParseServerVersion(const QString &versionText)
{
    // "PostgreSQL 16.2 on x86_64..." -> "16.2"; "PostgreSQL 16.2, compiled ..." -> "16.2".
    QString number;
    const int blank = versionText.indexOf(QLatin1Char(' '));
    // Without a blank the number stays empty, and the conversion of the first part throws.
    if (blank >= 0) {
        const QString rest = versionText.mid(blank + 1);
        int end = 0;
        while (end < rest.size() && rest.at(end) != QLatin1Char(',') && rest.at(end) != QLatin1Char(' '))
            ++end;
        number = rest.left(end);
    }
    // A pre-release counts as minor version 0 of its major one: "17beta1" becomes "17.0" and gives
    // 170000.
    for (const QLatin1String marker : {QLatin1String("beta"), QLatin1String("rc")}) {
        const int at = number.indexOf(marker);
        if (at >= 0)
            number = number.left(at) + QStringLiteral(".0");
    }
    QStringList parts = number.split(QLatin1Char('.'));
    // Parts beyond the third are dropped, so they can neither count nor fail the conversion.
    if (parts.size() > 3)
        parts = parts.mid(0, 3);
    const auto toInt = [&](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || text.isEmpty())
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return value;
    };
    qint32 result = toInt(parts.value(0)) * 10000;
    if (parts.size() >= 2)
        result += toInt(parts.at(1)) * 100;
    if (parts.size() >= 3)
        result += toInt(parts.at(2));
    return result;
}

TkxSession::TkxSession(QObject *parent) : QObject(parent)
{
    // The connection and the timer are children of the session, so Qt deletes them with it.
    m_connection = new TkxConnection(this);
    m_keepAliveTimer = new QTimer(this);
    connect(m_keepAliveTimer, &QTimer::timeout, this, &TkxSession::KeepAliveTick);
}

TkxSession::~TkxSession()
{
    // This body runs before QObject deletes the children, so the connection still exists here.
    RunLoggingErrors("closing a session", [this] { m_connection->Close(); });
}

QString TkxSession::DefaultSchema() const
{
    return m_connection->Params().Values(QStringLiteral("MetaDefSchema"));
}

QString TkxSession::Database() const
{
    return m_connection->Params().Values(QStringLiteral("Database"));
}

void TkxSession::ArmKeepAlive()
{
    // The option is in seconds and the timer in milliseconds: 60 gives 60000. Zero or less leaves
    // the timer unstarted.
    if (AppOption.KeepAliveInterval > 0)
        m_keepAliveTimer->start(AppOption.KeepAliveInterval * 1000);
}

void TkxSession::setConnectParams(const QString &host, const QString &port, const QString &sid,
                                  const QString &schema, const QString &userId, const QString &password)
{
    m_connection->Params().setValue(QStringLiteral("Server"), host);
    m_connection->Params().setValue(QStringLiteral("Database"), sid);
    // The schema as it was asked for, possibly empty; resolveWorkSchema replaces it when another
    // one is used.
    m_connection->Params().setValue(QStringLiteral("MetaDefSchema"), schema);
    m_connection->Params().setValue(QStringLiteral("Port"), port);
    m_connection->Params().setValue(QStringLiteral("User_Name"), userId);
    m_connection->Params().setValue(QStringLiteral("Password"), password);
    m_connection->Params().setValue(QStringLiteral("ApplicationName"), ProgramFileName());
    m_connection->Params().setValue(QStringLiteral("LoginTimeout"), QStringLiteral("15"));
    m_connection->Params().setValue(QStringLiteral("CharacterSet"), AppOption.CharacterSet);
}

// Returns the error to hand on to the caller of ConnectAsync. An expired timeout has its message
// box here and goes on as EAbort, so that it is not reported a second time; the test is for both
// words in the message, case-sensitive. Other errors come back unchanged.
std::exception_ptr TkxSession::connectFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        if (e.message().contains(QLatin1String("timeout")) && e.message().contains(QLatin1String("expired"))) {
            AppMessageBox(QStringLiteral("タイムアウト時間が過ぎました。"), MB_ICONWARNING);
            return std::make_exception_ptr(EAbort());
        }
    } catch (...) {
    }
    return error;
}

void TkxSession::ConnectAsync(const QString &host, const QString &port, const QString &sid, const QString &schema,
                              const QString &userId, const QString &password,
                              std::function<void(std::exception_ptr)> done)
{
    setConnectParams(host, port, sid, schema, userId, password);
    // Once the connection is open, three reads are sent together. A read that fails does not fail
    // the connect: done gets null as long as the connection is still up when the answers are in.
    KxOpenAsync(*m_connection, this, [this, done](std::exception_ptr error) {
        if (error) {
            done(connectFailure(error));
            return;
        }
        // Emptied first, so a failed read cannot leave the schema of an earlier connect behind.
        m_serverSchema.clear();
        // Each failure leaves its value unread; the schema is read before
        // anything changes the search path.
        const QList<TkxLoadStatement> reads{{QStringLiteral("SELECT pg_backend_pid()"), {}},
                                            {QStringLiteral("SELECT version()"), {}},
                                            {QStringLiteral("SELECT current_schema()"), {}}};
        KxSendAll(*m_connection, this, reads, [this, done](const QList<TkxAsyncResult> &results) {
            // The first cell as text; the value() calls make a result without rows an empty string
            // instead of an invalid access.
            const auto first = [&](int i) { return results.at(i).rows.value(0).value(0).toString(); };
            // -1 stands for a failed read and 0 for an answer without rows, the same values
            // GetMySID returns.
            if (results.at(0).error)
                m_serverPid = -1;
            else
                m_serverPid = results.at(0).rows.isEmpty() ? 0 : first(0).toInt();
            if (!results.at(1).error && !results.at(1).rows.isEmpty())
                takeServerVersion(first(1));
            if (!results.at(2).error)
                m_serverSchema = first(2);
            // A session closed under the reads ends the connect.
            done(m_connection->Connected() ? nullptr : std::make_exception_ptr(EAbort()));
        });
    });
}

// Picks the schema to work in: the typed one if it is listed, the server's current schema if none
// was typed, and otherwise the first of the list. Typed "sales" with a list of "app" and "public"
// gives "app". With an empty list the typed or server schema stands unchecked.
QString TkxSession::resolveWorkSchema(const QStringList &schemas)
{
    const QString typed = DefaultSchema();
    QString workSchema = typed;
    m_keepSearchPath = false;
    if (typed.isEmpty()) {
        workSchema = m_serverSchema;
        // Set just when nothing was typed and the server's own schema is listed; BeginWorkAsync
        // then leaves the search path as the server set it up.
        m_keepSearchPath = !workSchema.isEmpty() && schemas.contains(workSchema);
    }
    if (!schemas.contains(workSchema) && !schemas.isEmpty())
        workSchema = schemas.first();
    // From here on DefaultSchema returns the schema in use, not the one typed.
    if (workSchema != typed)
        m_connection->Params().setValue(QStringLiteral("MetaDefSchema"), workSchema);
    return workSchema;
}

void TkxSession::takeServerVersion(const QString &text)
{
    // Both flags come from the whole text, so they are set even when the number cannot be read.
    m_advancedServer = text.contains(QLatin1String("EnterpriseDB"), Qt::CaseInsensitive);
    m_linuxServer = text.contains(QLatin1String("linux"));
    try {
        m_serverVersion = ParseServerVersion(text);
    } catch (const Exception &) {
        // An unreadable version counts as newer than the versions tested for in this code, so the
        // SQL for recent servers is chosen.
        m_serverVersion = 999999;
    }
}

// Needs the version and server kind that ConnectAsync stored. The schema list is read first
// because the work schema depends on it, and the set-up statements follow in one batch. If the
// list fails, done gets its error and no schemas, and nothing else is sent.
void TkxSession::BeginWorkAsync(std::function<void(const QStringList &, std::exception_ptr)> done)
{
    m_connection->sendAsync(KxSchemaListSQL(m_serverVersion, m_advancedServer, true), {}, this,
                       [this, done](const TkxAsyncResult &list) {
        if (list.error) {
            done({}, list.error);
            return;
        }
        QStringList schemas;
        for (const QVariantList &row : list.rows)
            schemas << row.value(0).toString();
        const QString workSchema = resolveWorkSchema(schemas);
        // Only the failure of "BEGIN" counts: the
        // search path and the name the server set stay when theirs fail.
        const bool begin = !AppOption.UpdateToCommit;
        QList<TkxLoadStatement> statements;
        // BEGIN must stay the first statement, as the first result is taken for its outcome below.
        // With UpdateToCommit on, no block is opened, and EndAndClose has none to roll back.
        if (begin)
            statements << TkxLoadStatement{QStringLiteral("BEGIN"), {}};
        if (!m_keepSearchPath)
            statements << TkxLoadStatement{QStringLiteral("set search_path to ") + QuoteName(workSchema), {}};
        // The last argument, false, asks for a session setting rather than one local to the
        // transaction.
        if (m_serverVersion >= 120000)
            statements << TkxLoadStatement{QStringLiteral("SELECT set_config('application_name',")
                                               + QuoteLiteral(ProgramFileName()) + QStringLiteral(",false)"),
                                           {}};
        KxSendAll(*m_connection, this, statements, [done, schemas, begin](const QList<TkxAsyncResult> &results) {
            done(schemas, begin && !results.isEmpty() ? results.first().error : nullptr);
        });
    });
}

namespace {
// The sessions ending without their window, until their connection has
// closed; EndAndClose adds them and they leave the list as they go.
QList<QPointer<TkxSession>> &endingSessions()
{
    // A QPointer becomes null when its session is deleted some other way, which CloseEnding tests
    // for.
    static QList<QPointer<TkxSession>> sessions;
    return sessions;
}
} // namespace

// Ends the session without holding up its window. The session leaves its parent first, so that the
// window's destruction does not delete it while the ROLLBACK is still on its way. It closes at
// once when there is no block to roll back, no connection, or only rows still to come.
void TkxSession::EndAndClose()
{
    m_keepAliveTimer->stop();
    // Must be taken before setParent clears it; endClosed and CloseEnding decide by it when the
    // session may be deleted.
    m_formerParent = parent();
    setParent(nullptr);
    endingSessions().append(this);
    // Rows of a result still coming are neither read nor waited for: the
    // session closes at once, the server rolling back an open block itself.
    const bool onlyRowsComing = m_connection->EndingSession();
    if (AppOption.UpdateToCommit || !m_connection->Connected() || onlyRowsComing) {
        endClosed();
        return;
    }
    // The answer's error is rethrown inside RunLoggingErrors, so endClosed still follows a
    // rollback that failed.
    m_connection->sendAsync(QStringLiteral("ROLLBACK"), {}, this, [this](const TkxAsyncResult &result) {
        RunLoggingErrors("rolling back at close", [&] { result.rethrow(); });
        endClosed();
    });
}

// The last step of EndAndClose. It may run inside a callback of the session's own connection, so
// the session is never deleted directly here but through deleteLater.
void TkxSession::endClosed()
{
    endingSessions().removeAll(this);
    Close();
    // Its window may still be asked for it (a window working on the
    // connection that learns of the close later): it goes after the window.
    if (m_formerParent)
        connect(m_formerParent, &QObject::destroyed, this, &QObject::deleteLater);
    else
        deleteLater();
}

void TkxSession::CloseEnding()
{
    // The list is taken out whole before the loop, because endClosed removes its session from the
    // shared list and would otherwise change it during the iteration. A session whose window is
    // gone is closed by its destructor.
    const QList<QPointer<TkxSession>> sessions = std::exchange(endingSessions(), {});
    for (const QPointer<TkxSession> &session : sessions) {
        if (!session)
            continue;
        // No event loop may follow: deleted now unless its window is still there.
        if (session->m_formerParent)
            session->endClosed();
        else
            delete session.data();
    }
}

void TkxSession::Close()
{
    m_keepAliveTimer->stop();
    RunLoggingErrors("closing a connection", [this] { m_connection->Close(); });
}

void TkxSession::KeepAliveTick()
{
    if (!m_connection->Connected())
        return;
    // The option is read again at each tick, so a changed interval applies without a new connect.
    // At zero or less the timer stops, though this tick may still send a last ping; ArmKeepAlive
    // has to start it again.
    m_keepAliveTimer->setInterval(AppOption.KeepAliveInterval * 1000);
    if (AppOption.KeepAliveInterval <= 0)
        m_keepAliveTimer->stop();
    // The ping queues behind whatever the session runs and holds no window;
    // a tick while one is still unanswered adds none.
    if (m_keepAliveSent)
        return;
    // Set before sending and cleared before the answer is handled, since handling it may show a
    // message box that runs an event loop.
    m_keepAliveSent = true;
    m_connection->sendAsync(QStringLiteral("SELECT 1 "), {}, this, [this](const TkxAsyncResult &result) {
        m_keepAliveSent = false;
        keepAliveAnswered(result);
    });
}

void TkxSession::keepAliveAnswered(const TkxAsyncResult &result)
{
    if (!result.error) {
        // Forgetting the message lets the same error show again: two equal failures in a row give
        // one box, but with a success between them they give two.
        m_keepAliveError.clear();
        return;
    }
    try {
        std::rethrow_exception(result.error);
    } catch (const EAbort &) {
        // The session was closed under it.
    } catch (const std::exception &e) {
        // Escape in the connection window cancels its statements, the ping
        // among them: that says nothing of the session.
        if (const auto *db = dynamic_cast<const EkxDBError *>(&e); db && db->sqlState() == QLatin1String("57014"))
            return;
        const QString message = QString::fromUtf8(e.what());
        if (message == m_keepAliveError)
            return; // already shown; told again only after a tick succeeded
        m_keepAliveError = message;
        // No tick while the message is up: the box runs its own event loop.
        const bool ticking = m_keepAliveTimer->isActive();
        m_keepAliveTimer->stop();
        // The session can be deleted while the box is up, so its members are touched afterwards
        // only if this pointer still holds.
        const QPointer<TkxSession> self(this);
        // The standard display of an error that no window handles.
        ShowApplicationException(e);
        if (self && ticking && AppOption.KeepAliveInterval > 0)
            m_keepAliveTimer->start(AppOption.KeepAliveInterval * 1000);
    }
}

namespace {

// The rows behind GetDataType: display name, group (0 built-in and added
// rows, 1 the other schemas' types) and schema. A type is judged by its
// oid, an array by its element, so a table's row type or another schema's
// name never hides or adds a type.
QString dataTypeListSQL()
{
    // E is the element type of an array and null otherwise, so COALESCE(E.x, T.x) judges an array
    // by its element. From pg_catalog come its types without domains and without the row types of
    // its relations. From other schemas come enums, ranges, multiranges, pseudo-types and domains,
    // composites with relkind 'c', which CREATE TYPE makes, and base types outside the listed
    // categories, such as category U. A table's row type drops out there because its relkind is
    // 'r'.
    QStringList lines = {
        "SELECT Typ.TypNm, Typ.OrdNo1, Typ.nspname FROM (",
        " SELECT DISTINCT format_type(T.oid, NULL) AS TypNm,",
        "  CASE WHEN N.nspname = 'pg_catalog' THEN 0 ELSE 1 END AS OrdNo1, N.nspname",
        " FROM pg_type T",
        " JOIN pg_namespace N ON N.oid = T.typnamespace",
        " LEFT JOIN pg_type E ON E.oid = T.typelem AND T.typcategory = 'A'",
        " LEFT JOIN pg_class C ON C.oid = COALESCE(E.typrelid, T.typrelid)",
        " WHERE T.typname NOT LIKE 'pg\\_%' AND T.typisdefined",
        " AND ((N.nspname = 'pg_catalog' AND T.typtype <> 'd'",
        "       AND COALESCE(E.typtype, T.typtype) <> 'd'",
        "       AND (C.oid IS NULL OR C.relkind NOT IN ('r', 'f', 't', 'v', 'S')))",
        "  OR (N.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')",
        "      AND (COALESCE(E.typtype, T.typtype) IN ('e', 'r', 'm', 'p', 'd')",
        "           OR (COALESCE(E.typtype, T.typtype) = 'c' AND C.relkind = 'c')",
        "           OR (COALESCE(E.typtype, T.typtype) = 'b' AND COALESCE(E.typcategory, T.typcategory)",
        "               NOT IN ('A', 'B', 'C', 'D', 'E', 'G', 'I', 'N', 'P', 'R', 'S', 'T', 'V', 'X')))))",
    };
    // The serial names are shorthands for column definitions and have no row in pg_type, so they
    // are added by hand.
    for (const char *serial : {"smallserial", "serial", "bigserial"})
        lines << QStringLiteral(" UNION ALL SELECT '%1', 0, 'pg_catalog'").arg(QLatin1String(serial));
    for (const char *field : {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "YEAR TO MONTH", "DAY TO HOUR",
                              "DAY TO MINUTE", "DAY TO SECOND", "HOUR TO MINUTE", "HOUR TO SECOND",
                              "MINUTE TO SECOND"}) {
        // pg_type knows just one interval type, so the forms with fields are added too, with their
        // arrays: 'interval YEAR' and 'interval YEAR[]'. Group 0 sorts them among the built-in
        // types.
        lines << QStringLiteral(" UNION ALL SELECT 'interval %1', 0, 'pg_catalog'").arg(QLatin1String(field));
        lines << QStringLiteral(" UNION ALL SELECT 'interval %1[]', 0, 'pg_catalog'").arg(QLatin1String(field));
    }
    lines << QStringLiteral(") AS Typ ORDER BY Typ.OrdNo1, Typ.TypNm");
    return lines.join(QLatin1Char(' '));
}

} // namespace

// Turns the rows of dataTypeListSQL into names as a definition writes them: some are left out,
// some get a precision, and types of other schemas get their schema in front. The order of the
// query is kept.
QStringList ReadDataTypeNames(TkxConnection *connection)
{
    // Types no column or parameter can have.
    static const QStringList skipped = {
        "any",      "anyarray", "anyelement",       "anyenum", "anynonarray", "cstring",  "cstring[]",
        "internal", "language_handler", "opaque",   "record",  "record[]",    "trigger",  "void"};
    // Written with the precision the server gives them by default.
    static const QStringList withPrecision = {
        "time with time zone",      "time with time zone[]",      "time without time zone",
        "time without time zone[]", "timestamp with time zone",   "timestamp with time zone[]",
        "timestamp without time zone", "timestamp without time zone[]"};
    QStringList names;
    for (CatalogRead read(connection, dataTypeListSQL(), {}, {}); !read.Eof(); read.Next()) {
        const QString typeName = read.Text(0);
        if (skipped.contains(typeName))
            continue;
        if (withPrecision.contains(typeName)) {
            // The precision belongs after the first word: "time with time zone[]" becomes "time(6)
            // with time zone[]".
            const qsizetype blank = typeName.indexOf(QLatin1Char(' '));
            names << typeName.left(blank) + QStringLiteral("(6)") + typeName.mid(blank);
        } else if (read.Int(1) == 1 && !typeName.contains(QLatin1Char('.'))) {
            // A type on the search path: format_type leaves out its schema.
            // The schema is quoted by the server's rule, as the name is.
            names << QuoteRawName(read.Text(2), false) + QLatin1Char('.') + typeName;
        } else {
            // Reached by the other built-in and added names, and by names that already contain a
            // dot, such as "app.color".
            names << typeName;
        }
    }
    return names;
}

void TkxSession::ExecuteSQL(const QString &sqlText)
{
    RunLoadStep(m_connection, sqlText);
}

void TkxSession::ExecuteSQL(const QString &sqlText, const QStringList &paramData)
{
    RunLoadStep(m_connection, sqlText, QVariantList(paramData.cbegin(), paramData.cend()));
}

void TkxSession::ExecuteSingleSQL(const QString &sqlText)
{
    ExecuteSQL(sqlText);
}

QStringList TkxSession::ScriptBlocks(const QStringList &lines)
{
    QStringList blocks;
    // Pieces that are blank are dropped, so a script of empty lines gives no blocks; the lines of
    // a kept one are joined with CR LF.
    for (const TkxLineStatement &statement : KxSplitAtSemicolonLines(lines))
        if (!statement.blank())
            blocks << statement.text(QStringLiteral("\r\n"));
    return blocks;
}

void TkxSession::ExecuteSQL(const QStringList &sqlText, bool ignoreError)
{
    // The blocks run in order. Without ignoreError the first failure leaves the loop and the later
    // blocks do not run; with it the loop goes on, but only past errors derived from Exception.
    for (const QString &block : ScriptBlocks(sqlText)) {
        try {
            ExecuteSQL(block);
        } catch (const Exception &) {
            if (!ignoreError)
                throw;
        }
    }
}

std::unique_ptr<CatalogRead> TkxSession::OpenSQL(const QString &sqlText)
{
    return std::make_unique<CatalogRead>(m_connection, sqlText, QStringList(), QStringList());
}

std::unique_ptr<CatalogRead> TkxSession::OpenSQL(const QString &sqlText, const QStringList &paramData)
{
    // The caller passes just the values; the names come from the placeholders in the text, such as
    // :OID in GetObjComment.
    return std::make_unique<CatalogRead>(m_connection, sqlText, KxSQLParamNames(sqlText), paramData);
}

void TkxSession::fillFirstColumn(QStringList &listData, const QString &sql, const QStringList &names,
                                 const QStringList &values)
{
    // Emptied before the query runs, so an error cannot leave the caller with the previous list.
    listData.clear();
    for (CatalogRead read(m_connection, sql, names, values); !read.Eof(); read.Next())
        listData.append(read.Text(0));
}

void TkxSession::GetObject(QStringList &listData, const QString &schema, const QString &objectType)
{
    const QString sql = KxObjectListSQL(m_serverVersion, m_advancedServer, objectType);
    // An object type without a name source gives an empty list, not an error.
    if (sql.isEmpty()) {
        listData.clear();
        return;
    }
    fillFirstColumn(listData, sql, {QStringLiteral("SCHEMA")}, {KxObjectListSchema(schema)});
}

void TkxSession::GetSchemaInfo(QStringList &listData, bool objList)
{
    fillFirstColumn(listData, KxSchemaListSQL(m_serverVersion, m_advancedServer, objList));
}

qint32 TkxSession::GetMySID()
{
    // Asks the server anew instead of returning m_serverPid. 0 means that no row came and -1 that
    // the query failed.
    try {
        const auto read = OpenSQL(QStringLiteral("SELECT pg_backend_pid()"));
        return read->Eof() ? 0 : read->Int(0);
    } catch (const std::exception &) {
        return -1;
    }
}

void TkxSession::GetUser(QStringList &listData, bool addPublic)
{
    fillFirstColumn(listData, UserListSQL());
    // PUBLIC is no role in pg_roles, so it is added by hand, after the sorted names.
    if (addPublic)
        listData.append(QStringLiteral("public"));
}

void TkxSession::GetRole(QStringList &listData)
{
    fillFirstColumn(listData, RoleListSQL());
}

void TkxSession::GetTBS(QStringList &listData)
{
    fillFirstColumn(listData, QStringLiteral("SELECT spcname FROM pg_tablespace ORDER BY 1"));
}

void TkxSession::GetDBLink(QStringList &listData)
{
    // edb_dblink is a catalog of EnterpriseDB's server, the kind m_advancedServer marks.
    fillFirstColumn(listData, QStringLiteral("select lnkname from edb_dblink order by 1"));
}

QString TkxSession::GetObjComment(int objType, quint32 oid)
{
    // Kinds without a comment catalog return an empty text without a query.
    const char *catalog = ObjectKindSql(objType).CommentCatalog;
    if (!catalog)
        return QString();
    const QString name = QString::fromLatin1(catalog);
    // An oid is unique only within its catalog, so the catalog is named twice, as the argument of
    // obj_description and as the table read. For pg_class and oid 16400 the row is the one of
    // pg_class whose oid is 16400.
    const auto read = OpenSQL(QStringLiteral(" SELECT obj_description(x.oid, ") + QuoteLiteral(name)
                                  + QStringLiteral(") AS obj_comment FROM ") + name + QStringLiteral(" x WHERE x.oid = :OID"),
                              {QString::number(oid)});
    return read->Eof() ? QString() : read->Text(0);
}

QString TkxSession::UserListSQL()
{
    return QStringLiteral("SELECT rolname FROM pg_roles WHERE rolcanlogin = True ORDER BY 1");
}

QString TkxSession::RoleListSQL()
{
    return QStringLiteral("SELECT rolname FROM pg_roles WHERE rolcanlogin = False ORDER BY 1");
}

QString KxObjectListSQL(int serverVersion, bool advancedServer, const QString &objectType)
{
    const QString typeText = objectType.trimmed().isEmpty() ? QStringLiteral("%") : objectType;
    const int code = GetObjectTypeCode(typeText);
    // A kind may take its names from another kind's query: code is the kind asked for, listed the
    // one whose columns and tables are read.
    const ObjectTypeCode listed = ObjectKindSql(code).NamesFrom;
    if (listed == otUnknown)
        return QString();
    const TObjectKindSql &kind = ObjectKindSql(listed);
    const QString schemaColumn = QString::fromLatin1(kind.ListSchema);
    const QString nameColumn = QString::fromLatin1(kind.ListName);
    QString fromText;
    QString whereText;
    // The last argument tests the kind asked for, not the listed one, so it is true just for a
    // function list on an advanced server.
    BuildObjectListQuery(listed, fromText, whereText, serverVersion, code == otFunction && advancedServer);
    // The schema condition extends the WHERE that BuildObjectListQuery made or starts one if there
    // is none; GetObject binds :SCHEMA.
    if (!whereText.isEmpty())
        whereText += QStringLiteral(" AND   ") + schemaColumn + QStringLiteral(" = :SCHEMA");
    else
        whereText = QStringLiteral(" WHERE ") + schemaColumn + QStringLiteral(" = :SCHEMA");
    return QStringLiteral(" SELECT  ") + nameColumn + QLatin1Char(' ') + fromText + QLatin1Char(' ') + whereText
         + QStringLiteral(" ORDER BY      ") + nameColumn;
}

QString KxObjectListSchema(const QString &schema)
{
    return schema.trimmed().isEmpty() ? QStringLiteral("%") : schema;
}

// The version has the form ParseServerVersion makes: with 90200, s1 is returned from 9.2 on and s2
// before it. An unreadable server version gives s1.
QString TkxSession::VerStr(int version, const QString &s1, const QString &s2) const
{
    return m_serverVersion >= version ? s1 : s2;
}

QString KxSchemaListSQL(int serverVersion, bool advancedServer, bool objList)
{
    QString sql;
    // The object list also shows the temporary and toast schemas, with the numbered ones folded:
    // pg_temp_3 and pg_temp_4 both become pg_temp, and DISTINCT leaves one. The '#' escape makes
    // the underscore a plain character instead of a LIKE wildcard. Without objList, pg_catalog is
    // the one schema beginning with "pg_" that remains.
    if (objList) {
        sql = QStringLiteral(
            " SELECT DISTINCT CASE WHEN nspname LIKE 'pg#_temp%' escape '#' THEN 'pg_temp'"
            " WHEN nspname LIKE 'pg#_toast#_temp%' escape '#' THEN 'pg_toast_temp' ELSE nspname END \"schema_name\""
            " FROM pg_namespace"
            " WHERE (NOT(nspname LIKE 'pg#_%' escape '#')"
            " OR (nspname = 'pg_catalog')"
            " OR (nspname LIKE 'pg#_temp%' escape '#')"
            " OR (nspname LIKE 'pg#_toast' escape '#')"
            " OR (nspname LIKE 'pg#_toast#_temp%' escape '#'))");
    } else {
        sql = QStringLiteral(" SELECT nspname AS \"schema_name\" FROM pg_namespace"
                             " WHERE ( NOT(nspname LIKE 'pg#_%' escape '#') OR nspname = 'pg_catalog' )");
    }
    if (advancedServer) {
        // These columns belong to EnterpriseDB's pg_namespace, hence the test for the server kind.
        // Before 9.2 rows with a parent are left out; from 9.2 on only those whose nspobjecttype
        // is 0 as well.
        sql += serverVersion < 90200 ? QStringLiteral(" AND ( NOT(nspparent != 0)  )")
                                     : QStringLiteral(" AND ( NOT((nspparent != 0) AND (nspobjecttype = 0)) )");
    }
    // Sorted by the first column, so the schema resolveWorkSchema falls back on is the first by
    // name.
    sql += QStringLiteral(" ORDER BY") + QStringLiteral(" 1");
    return sql;
}

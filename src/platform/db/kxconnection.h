// One database session over libpq. Windows read and set its parameters by the
// names they were written with ("Server", "Port", "Database", "User_Name",
// "Password", "MetaDefSchema", "CharacterSet", "ApplicationName",
// "LoginTimeout"), connect and disconnect it, run transactions (nested scopes
// become savepoints), cancel a running statement from another thread and
// receive the server's notices. Every session runs with
// standard_conforming_strings on. A lost session raises EkxDBError with
// isConnectionLost() and can be reconnected with Open() or Reconnect().
#pragma once

#include "kxdberror.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TkxConnection;
class TkxDataSet;
class TkxParams;
struct pg_result;
namespace kxdb {
struct WireParams;
void raiseResult(TkxConnection &conn, const pg_result *res);
}

// A server notice (RAISE NOTICE, warnings ...).
struct TkxDBNotice
{
    QString severity;   // "NOTICE", "WARNING", "INFO" ... (not localized)
    QString sqlState;
    QString message;
    QString detail;
    QString hint;
};

// Connection parameters by name. Values are kept as given; "Password" is
// never written to any log or text built by this layer.
class TkxConnectionParams
{
public:
    QString Values(const QString &name) const { return m_values.value(name.toLower()); }
    void setValue(const QString &name, const QString &value);
    bool Contains(const QString &name) const { return m_values.contains(name.toLower()); }
    void Remove(const QString &name) { m_values.remove(name.toLower()); }
    void Clear() { m_values.clear(); m_names.clear(); }
    // Adds "Name=Value" lines (the form windows append with).
    void Add(const QString &line);
    QStringList Names() const { return m_names; }
    void Assign(const TkxConnectionParams &other) { *this = other; }

private:
    QMap<QString, QString> m_values; // lower-case name -> value
    QStringList m_names;             // names as first given
};

class TkxConnection : public QObject
{
    Q_OBJECT
public:
    explicit TkxConnection(QObject *parent = nullptr);
    ~TkxConnection() override;

    TkxConnectionParams &Params() { return m_params; }
    const TkxConnectionParams &Params() const { return m_params; }

    // Connects with the parameters (15 s time-out unless "LoginTimeout" says
    // otherwise). Without "User_Name" libpq's default user (the operating-
    // system user) is used. Raises EkxDBError (ekConnection) on failure; a
    // time-out's message contains "timeout expired".
    void Open();
    void Close();
    bool Connected() const;
    void setConnected(bool value) { value ? Open() : Close(); }
    // Closes a dead or live session and connects again with the same parameters.
    void Reconnect();
    // True when the session was found dead; Connected() is then false.
    bool ConnectionLost() const { return m_lost; }

    // Server facts read at connect time.
    int ServerVersionNo() const;          // major * 10000 + minor * 100 + patch
    QString ServerVersion() const;        // server_version as reported
    int BackendPid() const;
    QString ClientEncoding() const;       // e.g. "UTF8"
    QString ServerParameter(const QString &name) const; // a reported run-time parameter
    QString CurrentDatabase() const;
    QString CurrentUser() const;

    // Transactions. StartTransaction opens a transaction, or a savepoint when
    // one is already running (also one opened by a plain "BEGIN"), so a
    // failing inner scope can be rolled back without losing the outer work.
    void StartTransaction();
    void Commit();
    void Rollback();
    // The server reports an open (or failed) transaction block.
    bool InTransaction() const;
    // Depth of the scopes opened with StartTransaction (0 when none).
    int TransactionDepth() const { return int(m_savepoints.size()) + (m_ownTransaction ? 1 : 0); }

    // The auto-commit flag that grid editing switches. Posts made while no
    // transaction is open are committed at once by the server; posts made
    // inside an open transaction join it in either setting.
    bool AutoCommit() const { return m_autoCommit; }
    void setAutoCommit(bool value) { m_autoCommit = value; }

    // Runs one statement without parameters and returns the affected row
    // count (rows of a statement that returns some are read and dropped).
    qint64 ExecSQL(const QString &sql);
    // The same with positional values for the ":NAME" markers in order.
    qint64 ExecSQL(const QString &sql, const QVariantList &values);
    // Runs a statement and returns the first column of its first row (null when none).
    QVariant ExecSQLScalar(const QString &sql, const QVariantList &values = {});

    // Asks the server to cancel the statement now running on this session.
    // Safe to call from any thread; returns false when nothing could be sent.
    bool Cancel();

    // Server notices go to this handler (and to the signal below).
    void setNoticeHandler(std::function<void(const TkxDBNotice &)> handler);

    // True while a data set on this session has rows not yet fetched. The
    // next statement on the session first completes or discards them.
    bool FetchPending() const { return m_fetchOwner != nullptr; }

    // Low-level access for the layer's own classes.
    struct pg_conn *Handle() const { return m_conn; }

signals:
    void notice(const TkxDBNotice &notice);
    void afterConnect();
    void afterDisconnect();
    void connectionLost();

private:
    friend class TkxDataSet;
    friend class TkxQuery;
    friend class TkxScript;
    friend struct TkxConnectionAccess;
    friend void kxdb::raiseResult(TkxConnection &conn, const pg_result *res);

    // Makes the session free for a new command from `requester`: a pending
    // fetch of another data set is completed or discarded first.
    void acquire(TkxDataSet *requester);
    void setFetchOwner(TkxDataSet *owner) { m_fetchOwner = owner; }
    TkxDataSet *fetchOwner() const { return m_fetchOwner; }
    void detachDataSet(TkxDataSet *ds);
    // Checks the session after a failed call; raises ekConnectionLost when it is gone.
    void checkAlive(const QString &libpqMessage);
    [[noreturn]] void raiseLost(const QString &libpqMessage);
    void syncEncoding();
    void deliverNotice(const TkxDBNotice &notice);
    void ensureConnected() const;
    void invalidateMetadata();
    // Runs one statement (simple protocol without values, extended with
    // them), reading and dropping any rows; returns the affected row count.
    // `copyIn` is the data of a COPY ... FROM STDIN (without it such a COPY
    // fails cleanly); data of COPY ... TO STDOUT is read and dropped.
    qint64 runCommand(const QString &originalSql, const QByteArray &text, const kxdb::WireParams *params,
                      QString *tag, const QByteArray *copyIn = nullptr);
    // Ends a COPY that a statement started, so that the session never waits
    // for data nobody sends. Returns false when the session broke.
    bool finishCopy(int status, const QByteArray *copyIn);

    struct Impl;
    std::unique_ptr<Impl> d;
    struct pg_conn *m_conn = nullptr;
    TkxConnectionParams m_params;
    TkxDataSet *m_fetchOwner = nullptr;
    QStringList m_savepoints;
    bool m_ownTransaction = false;
    bool m_autoCommit = true;
    bool m_lost = false;
    int m_savepointSeq = 0;
    std::function<void(const TkxDBNotice &)> m_noticeHandler;

public:
    // Text conversion in the session's client encoding (UTF-8 fast path).
    QByteArray encode(const QString &text) const;
    QString decode(const char *data, qsizetype len) const;
};

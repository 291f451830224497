// TkxSession: one logon's database session without a window. It owns the
// connection, reads the server's process id and version, runs the start-up
// statements and keeps the connection alive; every window bound to the
// connection sends its statements through its connection without a local
// wait. The connection window holds one and forwards to it; tests use it alone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class CatalogRead;
class QTimer;
class TkxConnection;
struct TkxAsyncResult;

class TkxSession : public QObject
{
    Q_OBJECT

public:
    explicit TkxSession(QObject *parent = nullptr);
    ~TkxSession() override;

    // Connects (login time-out 15 seconds, character set from the options),
    // then reads the server process id, its version and the schema of the
    // fresh session. Without a local wait: the connect is driven by the
    // socket's notifier and the reads after it go one after the other from
    // the event loop, so no input is held. `done` runs from the event loop
    // with the failure (null when connected; a connect error with the
    // time-out wording is shown and ends in a silent abort; Close() ends it
    // with EAbort). Dropped when the session goes first.
    void ConnectAsync(const QString &host, const QString &port, const QString &sid, const QString &schema,
                      const QString &userId, const QString &password, std::function<void(std::exception_ptr)> done);
    // The statements after the registration, after ConnectAsync and without
    // a local wait: the work schema is resolved and stored as the default
    // schema (the logon schema; without one the server's own default, the
    // current_schema() of the fresh session; the first schema of the
    // database when that one does not exist), then "BEGIN" when auto-commit
    // is off, the search path (left as the server set it when the work
    // schema is the server's default) and, from version 12 on, the
    // application name. `done` gets the schema list it read (the object-tree
    // form) with the failure of the schema list or of "BEGIN".
    void BeginWorkAsync(std::function<void(const QStringList &schemas, std::exception_ptr)> done);
    // Ends the session of a window that closes, without a local wait: the
    // keep-alive stops, "ROLLBACK" in manual-commit mode goes behind whatever
    // the session still runs (its failure is only logged) and the connection
    // closes from its answer; rows of a result still coming are cancelled
    // instead of read, and the connection closes at once. The session leaves
    // its parent at once, so the window may go meanwhile, and deletes itself
    // once closed and that parent has gone (it must have been made with new). A program that
    // quits first closes it through CloseEnding(). Never throws.
    void EndAndClose();
    // Closes at once the sessions still ending (the program quits): a
    // statement still running on one is cancelled. Never throws.
    static void CloseEnding();
    // Stops the keep-alive and closes every connection; never throws.
    void Close();

    // Starts the keep-alive timer with the configured interval (0: off).
    void ArmKeepAlive();
    // The keep-alive tick: "SELECT 1 " while connected, sent without a local
    // wait behind whatever the session runs (one at a time); a failure is
    // shown once (the timer waits while it is shown) until a tick succeeds.
    void KeepAliveTick();
    // A ping is still unanswered.
    bool KeepAlivePending() const { return m_keepAliveSent; }

    // The schema the connection works in.
    QString DefaultSchema() const;
    // The database named at logon (the connection parameter "Database").
    QString Database() const;

    // The waited SQL helpers, for a script's or a worker thread's session and
    // for the body of a catalog load (RunCatalogLoad, catalogread.h). In a
    // load each statement is one of the load's reads, sent without a local
    // wait; anywhere else it is awaited with a local wait. No window calls
    // them on the user-interface thread outside a load: such a wait is told
    // to TkxConnection's user-interface wait hook, which the program logs.
    // Each statement goes alone by the extended protocol (a text holding
    // several is refused by the server and runs none of them); the server's
    // refusal is thrown at the statement, in a load too. Nothing is shown.
    void ExecuteSQL(const QString &sqlText);
    // The ":NAME" markers take paramData in order of first appearance, as text.
    void ExecuteSQL(const QString &sqlText, const QStringList &paramData);
    void ExecuteSingleSQL(const QString &sqlText);
    // Runs a script split at lines holding only ";" (ScriptBlocks); a failing
    // block raises unless ignoreError, which goes on with the next.
    void ExecuteSQL(const QStringList &sqlText, bool ignoreError);
    // The rows of one statement on a reader of their own, which the caller
    // owns and walks (include core/catalogread.h).
    std::unique_ptr<CatalogRead> OpenSQL(const QString &sqlText);
    std::unique_ptr<CatalogRead> OpenSQL(const QString &sqlText, const QStringList &paramData);
    // The names of a schema's objects of a kind ("TABLE", ...) in name order
    // (KxObjectListSQL); none for a kind without a list.
    void GetObject(QStringList &listData, const QString &schema, const QString &objectType);
    // The schemas of the database (KxSchemaListSQL): the object-tree form
    // (objList true) or the plain one.
    void GetSchemaInfo(QStringList &listData, bool objList);
    // The server process id read anew ("SELECT pg_backend_pid()"); -1 when
    // it cannot be read.
    qint32 GetMySID();
    // The pick lists, in name order: the login roles (UserListSQL, with
    // "public" last when addPublic), the other roles (RoleListSQL), the
    // tablespaces and the database links of the server variant (elsewhere
    // the missing catalog's error passes to the caller).
    void GetUser(QStringList &listData, bool addPublic);
    void GetRole(QStringList &listData);
    void GetTBS(QStringList &listData);
    void GetDBLink(QStringList &listData);
    // The comment of the object of that kind code and oid, empty when it has
    // none; a kind whose comment is not read (no CommentCatalog) gives the
    // empty text without a statement.
    QString GetObjComment(int objType, quint32 oid);
    // The blocks of a script: the lines between lines holding only ";"
    // (blanks around it allowed; not one inside quoted text, a dollar-quoted
    // body or a block comment: KxSplitAtSemicolonLines), joined with CR LF;
    // blocks of nothing but blanks are left out.
    static QStringList ScriptBlocks(const QStringList &lines);

    // The login roles and the other roles, for loads that read them without
    // a local wait.
    static QString UserListSQL();
    static QString RoleListSQL();
    QString VerStr(int version, const QString &s1, const QString &s2) const;

    // The server version number of a version() text: major * 10000 + minor *
    // 100 + patch. Throws Exception when the number cannot be read.
    static qint32 ParseServerVersion(const QString &versionText);
    // The program's file name without its folder (the application name sent
    // to the server).
    static QString ProgramFileName();

    // What the connect read: the server process id (-1 unreadable), the
    // version number (999999 unreadable, 0 when the query failed) and the
    // server flavour.
    qint32 SPID() const { return m_serverPid; }
    qint32 DBVer() const { return m_serverVersion; }
    bool IsAdvancedServer() const { return m_advancedServer; }
    bool IsLinuxServer() const { return m_linuxServer; }
    // Tests stand in another server's version or flavour.
    void SetDBVer(qint32 version) { m_serverVersion = version; }
    void SetAdvancedServer(bool advanced) { m_advancedServer = advanced; }

    // The connection every window bound to the session runs its SQL through.
    TkxConnection *Connection() const { return m_connection; }
    // The keep-alive timer, for reading its state.
    const QTimer &KeepAliveTimer() const { return *m_keepAliveTimer; }

private:
    TkxConnection *m_connection = nullptr;
    QTimer *m_keepAliveTimer = nullptr;
    qint32 m_serverPid = -1;
    qint32 m_serverVersion = 0;
    bool m_advancedServer = false;
    bool m_linuxServer = false;

    void keepAliveAnswered(const TkxAsyncResult &result);
    // The end of EndAndClose: the connection closes and the session goes
    // (not before the parent it left).
    void endClosed();
    QPointer<QObject> m_formerParent;
    bool m_keepAliveSent = false; // a ping is still unanswered
    QString m_keepAliveError; // the failure last shown by the keep-alive tick

    void setConnectParams(const QString &host, const QString &port, const QString &sid, const QString &schema,
                          const QString &userId, const QString &password);
    // The connect's failure as it is reported (the time-out told, then EAbort).
    static std::exception_ptr connectFailure(std::exception_ptr error);
    void takeServerVersion(const QString &versionText);
    // The work schema from the schema list (the rule BeginWorkAsync describes).
    QString resolveWorkSchema(const QStringList &schemas);
    bool m_keepSearchPath = false;
    QString m_serverSchema;
    void fillFirstColumn(QStringList &listData, const QString &sql, const QStringList &names = {},
                         const QStringList &values = {});
};

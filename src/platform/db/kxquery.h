// A statement with its parameters and, when it returns rows, its result as a
// data set. ":NAME" markers become parameters (when parameter creation is on)
// and every value is sent with the extended protocol; escapes in braces are
// expanded only when switched on. Open
// runs a statement that returns rows and streams them; ExecSQL runs any
// statement and keeps the affected row count.
#pragma once

#include "kxdataset.h"
#include "kxparams.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace kxdb {
class PositionMap;
struct WireParams;
}

// The kind of a statement, told by its first keyword.
enum TkxCommandKind {
    skUnknown, skSelect, skSelectForLock, skInsert, skUpdate, skDelete, skMerge, skCreate,
    skAlter, skDrop, skStartTransaction, skCommit, skRollback, skSet, skExecute, skOther
};

struct TkxResourceOptions
{
    bool ParamCreate = true;   // ":NAME" markers become parameters
    bool EscapeExpand = false; // "{d ...}", "{t ...}", "{dt ...}", "{fn ...}" are expanded
};

class TkxQuery : public TkxDataSet
{
    Q_OBJECT
public:
    explicit TkxQuery(QObject *parent = nullptr);
    ~TkxQuery() override;

    void setConnection(TkxConnection *connection) override;

    // The statement text. Setting it closes the query (keeping the rows'
    // memory for the next result, as CloseForReopen) and, with parameter
    // creation on, rebuilds the parameter list (values of parameters whose
    // names stay are kept).
    const QString &SQL() const { return m_sql; }
    void setSQL(const QString &sql);

    TkxResourceOptions &ResourceOptions() { return m_resourceOptions; }
    TkxParams &Params() { return m_params; }
    const TkxParams &Params() const { return m_params; }
    TkxParam &ParamByName(const QString &name) { return m_params.ParamByName(name); }
    TkxParam *FindParam(const QString &name) { return m_params.FindParam(name); }
    int ParamCount() const { return m_params.Count(); }

    // Checks the text and parameters and reads the statement's kind.
    void Prepare();
    void Unprepare() { m_prepared = false; }
    bool Prepared() const { return m_prepared; }
    TkxCommandKind CommandKind() const;

    void Open() override;
    void Open(const QString &sql) { setSQL(sql); Open(); }
    // Runs the statement; rows it returns are dropped.
    void ExecSQL();
    void ExecSQL(const QString &sql) { setSQL(sql); ExecSQL(); }
    // Array execution: runs the statement for array rows offset .. offset+times-1
    // of the parameters (all rows when times is 0). The rows go in one round of
    // messages; RowsAffected() counts the rows of the runs that succeeded.
    void Execute(int times = 0, int offset = 0);
    // Open and ExecSQL without a local event loop (TkxConnection::sendAsync):
    // `done` runs from the event loop once the query is open on its first
    // rowset, or the statement has run, with its failure (null when none).
    // Dropped when the query is destroyed first.
    void OpenAsync(std::function<void(std::exception_ptr)> done);
    void ExecSQLAsync(std::function<void(std::exception_ptr)> done);

    // Rows affected by the last ExecSQL/Execute (or returned by Open).
    qint64 RowsAffected() const { return m_rowsAffected; }
    // The command tag of the last statement ("INSERT 0 1", "SELECT 5" ...).
    const QString &CommandTag() const { return m_commandTag; }

private:
    struct Prepared;
    void rebuildParams();
    void openStatement(kxdb::PositionMap *map);
    // Open in two halves: the send (the description first where editing
    // needs one; null when a filtered failure refused the text), and the
    // reading of the first rowset.
    std::shared_ptr<kxdb::Pending> sendOpen(kxdb::PositionMap *map, bool *direct, QByteArray *bytes);
    // The parts of the send: the text and values as sent, and whether the
    // description comes first; then the statement itself.
    bool beginOpen(kxdb::PositionMap *map, QByteArray *bytes, kxdb::WireParams *params, bool *direct);
    std::shared_ptr<kxdb::Pending> sendStatement(const QByteArray &bytes, const kxdb::WireParams &params);
    // OpenAsync's steps after the description: the table's catalog read,
    // then the statement and its first rowset.
    struct OpenRun;
    void describedAsync(const std::shared_ptr<OpenRun> &run, std::shared_ptr<kxdb::Result> described);
    void sendStatementAsync(const std::shared_ptr<OpenRun> &run);
    void endOpenAsync(const std::shared_ptr<OpenRun> &run, std::exception_ptr error);
    void finishOpen(std::shared_ptr<kxdb::Pending> pending, kxdb::PositionMap *map, bool direct,
                    const QByteArray &bytes);
    std::vector<unsigned> readEditing(const pg_result *r, bool mayAsk);
    void buildServerText(QString *text, kxdb::PositionMap *map) const;
    friend class TkxScript;

    QString m_sql;
    TkxParams m_params;
    TkxResourceOptions m_resourceOptions;
    bool m_prepared = false;
    qint64 m_rowsAffected = 0;
    QString m_commandTag;
};

// The kind of a statement by its first keyword.
TkxCommandKind KxCommandKindOf(const QString &sql);

#include "kxquery.h"

#include "kxconnection.h"
#include "kxdatasetimpl.h"
#include "kxsqlscan.h"
#include "sendhold.h"
#include "platform/rtl/kxexception.h"

#include <QPointer>
#include <QRegularExpression>

TkxCommandKind KxCommandKindOf(const QString &sql)
{
    const QString kw = KxFirstSQLKeyword(sql);
    if (kw == QLatin1String("SELECT") || kw == QLatin1String("WITH") || kw == QLatin1String("VALUES")
        || kw == QLatin1String("TABLE") || kw == QLatin1String("SHOW") || kw == QLatin1String("EXPLAIN")
        || kw == QLatin1String("FETCH")) {
        if (kw == QLatin1String("SELECT")) {
            static const QRegularExpression lock(QStringLiteral("\\bFOR\\s+(UPDATE|SHARE|NO\\s+KEY\\s+UPDATE|KEY\\s+SHARE)\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
            if (lock.match(sql).hasMatch())
                return skSelectForLock;
        }
        return skSelect;
    }
    if (kw == QLatin1String("INSERT")) return skInsert;
    if (kw == QLatin1String("UPDATE")) return skUpdate;
    if (kw == QLatin1String("DELETE")) return skDelete;
    if (kw == QLatin1String("MERGE")) return skMerge;
    if (kw == QLatin1String("CREATE")) return skCreate;
    if (kw == QLatin1String("ALTER")) return skAlter;
    if (kw == QLatin1String("DROP")) return skDrop;
    if (kw == QLatin1String("BEGIN") || kw == QLatin1String("START")) return skStartTransaction;
    if (kw == QLatin1String("COMMIT") || kw == QLatin1String("END")) return skCommit;
    if (kw == QLatin1String("ROLLBACK") || kw == QLatin1String("ABORT")) return skRollback;
    if (kw == QLatin1String("SET") || kw == QLatin1String("RESET")) return skSet;
    if (kw == QLatin1String("CALL") || kw == QLatin1String("EXECUTE") || kw == QLatin1String("DO")) return skExecute;
    if (kw.isEmpty()) return skUnknown;
    return skOther;
}

TkxQuery::TkxQuery(QObject *parent) : TkxDataSet(parent) {}

TkxQuery::~TkxQuery() = default;

void TkxQuery::setConnection(TkxConnection *connection)
{
    TkxDataSet::setConnection(connection);
    m_prepared = false;
}

void TkxQuery::setSQL(const QString &sql)
{
    CloseForReopen(); // an Open or ExecSQL follows
    m_sql = sql;
    m_prepared = false;
    rebuildParams();
}

void TkxQuery::rebuildParams()
{
    TkxSQLScanOptions opt;
    opt.params = m_resourceOptions.ParamCreate;
    const QList<TkxSQLMarker> markers = opt.params ? KxScanSQL(m_sql, opt) : QList<TkxSQLMarker>();
    if (m_resourceOptions.ParamCreate) {
        // Keep the values of parameters whose names stay.
        std::vector<std::unique_ptr<TkxParam>> old;
        for (int i = 0; i < m_params.Count(); ++i) {
            auto p = std::make_unique<TkxParam>(m_params[i].Name());
            p->Assign(m_params[i]);
            p->setQuoted(m_params[i].Quoted());
            old.push_back(std::move(p));
        }
        m_params.Clear();
        for (const TkxSQLMarker &m : markers) {
            if (m.kind != TkxSQLMarker::mkParam)
                continue;
            bool seen = false;
            for (int i = 0; i < m_params.Count(); ++i)
                if (m_params[i].Name() == m.name)
                    seen = true;
            if (seen)
                continue;
            TkxParam &p = m_params.Add(m.name);
            p.setQuoted(m.quoted);
            for (const auto &o : old)
                if (o->Name() == m.name) {
                    p.Assign(*o);
                    break;
                }
        }
    }
}

// Builds the text as sent: markers of known parameters become $n (n is the
// parameter's position), escapes are expanded.
void TkxQuery::buildServerText(QString *text, kxdb::PositionMap *map) const
{
    TkxSQLScanOptions opt;
    opt.params = m_params.Count() > 0;
    opt.escapes = m_resourceOptions.EscapeExpand;
    if (!opt.params && !opt.escapes) {
        *text = m_sql;
        if (map)
            map->setSentText(*text);
        return;
    }
    const QList<TkxSQLMarker> markers = KxScanSQL(m_sql, opt);
    QString out;
    out.reserve(m_sql.size() + 16);
    qsizetype last = 0;
    for (const TkxSQLMarker &m : markers) {
        QString replacement;
        bool replace = false;
        switch (m.kind) {
        case TkxSQLMarker::mkParam:
            for (int i = 0; i < m_params.Count(); ++i) {
                if (m_params[i].Name() == m.name
                    || (!m.quoted && !m_params[i].Quoted() && m_params[i].Name().compare(m.name, Qt::CaseInsensitive) == 0)) {
                    replacement = QLatin1Char('$') + QString::number(i + 1);
                    replace = true;
                    break;
                }
            }
            break;
        case TkxSQLMarker::mkEscape: {
            const QString body = m_sql.mid(m.start + 1, m.length - 2).trimmed();
            const qsizetype sp = body.indexOf(QLatin1Char(' '));
            const QString kind = body.left(sp).toLower();
            const QString arg = body.mid(sp + 1).trimmed();
            replace = true;
            if (kind == QLatin1String("d"))
                replacement = QStringLiteral("DATE ") + arg;
            else if (kind == QLatin1String("t"))
                replacement = QStringLiteral("TIME ") + arg;
            else if (kind == QLatin1String("dt") || kind == QLatin1String("ts"))
                replacement = QStringLiteral("TIMESTAMP ") + arg;
            else if (kind == QLatin1String("fn"))
                replacement = arg;
            else
                replace = false;
            break;
        }
        }
        if (!replace)
            continue;
        out += QStringView(m_sql).mid(last, m.start - last);
        if (map)
            map->add(out.size(), replacement.size(), m.start, m.length);
        out += replacement;
        last = m.start + m.length;
    }
    out += QStringView(m_sql).mid(last);
    *text = out;
    if (map)
        map->setSentText(*text);
}

void TkxQuery::Prepare()
{
    kxdb::checkSQLText(m_sql);
    if (!m_connection)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("接続が設定されていません。"));
    m_prepared = true;
}

TkxCommandKind TkxQuery::CommandKind() const
{
    return KxCommandKindOf(m_sql);
}

namespace kxquery {

kxdb::WireParams wireParams(const TkxConnection &conn, const TkxParams &params, int row)
{
    kxdb::WireParams w;
    for (int i = 0; i < params.Count(); ++i)
        w.items.push_back(kxdb::toWire(conn, params[i].Name(), params[i].DataType(), params[i].Value(row)));
    w.seal();
    return w;
}

} // namespace kxquery

void TkxQuery::Open()
{
    CloseForReopen();
    try {
        Prepare();
        kxdb::PositionMap map;
        openStatement(&map);
    } catch (...) {
        releaseSpareMemory();
        throw;
    }
}

void TkxQuery::openStatement(kxdb::PositionMap *map)
{
    bool direct = false;
    QByteArray bytes;
    if (std::shared_ptr<kxdb::Pending> pending = sendOpen(map, &direct, &bytes))
        finishOpen(std::move(pending), map, direct, bytes);
    else
        releaseSpareMemory();
}

namespace kxquery {

// What a start queued behind another statement reports when it is dropped.
std::function<void()> cancelledBeforeSent(const std::function<void(std::exception_ptr)> &done)
{
    return [done] { done(std::make_exception_ptr(EkxDBError::cancelledBeforeSent())); };
}

} // namespace kxquery

namespace kxquery {

// A send hold that goes with its data set at the latest, should a step of
// the open wait in the session's queue when the data set goes.
class OpenHold : public QObject
{
public:
    OpenHold(TkxConnection &connection, QObject *owner) : QObject(owner), m_hold(connection, owner) {}

private:
    TkxSendHold m_hold;
};

} // namespace kxquery

// What an open without a local wait carries from one step to the next.
struct TkxQuery::OpenRun
{
    kxdb::PositionMap map;
    QByteArray bytes;
    kxdb::WireParams params;
    bool direct = false;
    bool described = false; // asked for the description first
    // A described open keeps its place on the session from the description
    // to the statement: what other windows send waits behind all of it.
    QPointer<kxquery::OpenHold> hold;
    std::function<void(std::exception_ptr)> done;
    // The data set's count of ended opens (TkxDataSet::Impl::openRuns) as
    // this one began.
    quint64 openRuns = 0;

    void release() { delete hold.data(); }
    // The data set was closed, or opened anew, since this open began: it
    // ends with a silent abort, touching nothing of the data set.
    bool endedByClose(const TkxQuery &query)
    {
        if (query.d->openRuns == openRuns)
            return false;
        release();
        done(std::make_exception_ptr(EAbort()));
        return true;
    }
    // The open's start, once the session's queue lets it go.
    static void start(TkxQuery &query, const std::shared_ptr<OpenRun> &run);
};

void TkxQuery::OpenAsync(std::function<void(std::exception_ptr)> done)
{
    // An open still on its way gives way to this one.
    if (const std::shared_ptr<kxdb::Pending> opening = d->endOpens()) {
        if (m_connection)
            m_connection->discardLater(opening);
        d->dropArrivedRows();
    }
    auto run = std::make_shared<OpenRun>();
    run->done = std::move(done);
    run->openRuns = d->openRuns;
    OpenRun::start(*this, run);
}

void TkxQuery::OpenRun::start(TkxQuery &query, const std::shared_ptr<OpenRun> &run)
{
    if (run->endedByClose(query)) // closed while it waited for its turn
        return;
    TkxQuery &q = query;
    if (q.m_connection
        && q.m_connection->queueSend(&q, [&q, run] { start(q, run); }, [&q, run] {
               if (!run->endedByClose(q))
                   q.endOpenAsync(run, std::make_exception_ptr(EkxDBError::cancelledBeforeSent()));
           }))
        return;
    bool describeFirst = false;
    try {
        q.CloseForReopen();
        run->openRuns = q.d->openRuns; // that close ended nothing of this open: it has sent nothing yet
        // Rows of its own result that still came are dropped from the event
        // loop now: the statement waits in the queue behind them.
        if (q.m_connection
            && q.m_connection->queueSend(&q, [&q, run] { start(q, run); }, [&q, run] {
                   if (!run->endedByClose(q))
                       q.endOpenAsync(run, std::make_exception_ptr(EkxDBError::cancelledBeforeSent()));
               }))
            return;
        q.Prepare();
        describeFirst = q.beginOpen(&run->map, &run->bytes, &run->params, &run->direct);
    } catch (...) {
        q.releaseSpareMemory();
        const std::exception_ptr error = std::current_exception();
        QMetaObject::invokeMethod(&q, [run, error] { run->done(error); }, Qt::QueuedConnection);
        return;
    }
    if (!describeFirst) {
        q.sendStatementAsync(run);
        return;
    }
    // The description, and the table's catalog read when it is not cached,
    // go through the session's queue as the statement does, each carrying on
    // from the answer of the one before.
    run->described = true;
    run->hold = new kxquery::OpenHold(*q.m_connection, &q);
    q.d->openHold = run->hold.data();
    kxdb::describeAsync(*q.m_connection, &q, std::shared_ptr<const QByteArray>(run, &run->bytes),
                        std::shared_ptr<const kxdb::WireParams>(run, &run->params),
                        std::shared_ptr<const kxdb::PositionMap>(run, &run->map),
                        [&q, run](std::shared_ptr<kxdb::Result> desc, std::exception_ptr error) {
                            if (run->endedByClose(q))
                                return;
                            if (error)
                                return q.endOpenAsync(run, error);
                            try {
                                q.describedAsync(run, std::move(desc));
                            } catch (...) {
                                q.endOpenAsync(run, std::current_exception());
                            }
                        });
}

void TkxQuery::describedAsync(const std::shared_ptr<OpenRun> &run, std::shared_ptr<kxdb::Result> described)
{
    if (!m_connection) // closed with its window first
        throw EAbort();
    if (!*described) // refused by a failure the error filter drops
        return endOpenAsync(run, nullptr);
    const std::vector<Oid> oids = readEditing(described->get(), false);
    if (oids.size() != 1 || PQnfields(described->get()) == 0 || kxdb::cachedTableMeta(*m_connection, oids.front())) {
        kxdb::rememberResultTables(*m_connection, run->bytes, oids);
        return sendStatementAsync(run);
    }
    // Read from the catalog, the table decides as it does for Open().
    kxdb::loadTableMetaAsync(*m_connection, oids, this, [this, run, described](std::exception_ptr error) {
        if (run->endedByClose(*this))
            return;
        if (error)
            return endOpenAsync(run, error);
        try {
            if (!m_connection)
                throw EAbort();
            kxdb::rememberResultTables(*m_connection, run->bytes, readEditing(described->get(), false));
        } catch (...) {
            return endOpenAsync(run, std::current_exception());
        }
        sendStatementAsync(run);
    });
}

void TkxQuery::sendStatementAsync(const std::shared_ptr<OpenRun> &run)
{
    if (run->endedByClose(*this)) // closed while it waited for its turn again
        return;
    // After a step of its own the statement asks for its turn again (a
    // cancel request on its way, rows of another data set still coming).
    if (run->described && m_connection
        && m_connection->queueSend(this, [this, run] { sendStatementAsync(run); },
                                   [this, run] { endOpenAsync(run, std::make_exception_ptr(EkxDBError::cancelledBeforeSent())); }))
        return;
    std::shared_ptr<kxdb::Pending> pending;
    try {
        if (!m_connection)
            throw EAbort();
        pending = sendStatement(run->bytes, run->params);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (run->described)
            return endOpenAsync(run, error);
        releaseSpareMemory();
        QMetaObject::invokeMethod(this, [run, error] { run->done(error); }, Qt::QueuedConnection);
        return;
    }
    // On the wire, the statement holds the session by itself.
    run->release();
    d->openStatement = pending;
    // The first rowset (and the result's end after it) is read before the
    // data set opens, so that it fills without another wait; its rows are
    // stored as they arrive.
    const size_t rowset = size_t(qMax(1, m_fetchOptions.RowsetSize)) + 2;
    d->storeRowsAsTheyArrive(pending.get());
    kxdb::whenRowsReady(*m_connection, pending, rowset, this, [this, pending, run] {
        if (run->endedByClose(*this)) // the close dropped the rest of the statement
            return;
        d->openStatement.reset();
        std::exception_ptr error;
        try {
            if (!m_connection) // closed with its window first
                throw EAbort();
            finishOpen(pending, &run->map, run->direct, run->bytes);
        } catch (...) {
            releaseSpareMemory();
            error = std::current_exception();
        }
        run->done(error);
    }, this);
}

// A described open ends before its statement went: null `error` when a
// failure the error filter drops refused the text.
void TkxQuery::endOpenAsync(const std::shared_ptr<OpenRun> &run, std::exception_ptr error)
{
    run->release();
    releaseSpareMemory();
    run->done(error);
}

void TkxQuery::ExecSQLAsync(std::function<void(std::exception_ptr)> done)
{
    if (m_connection
        && m_connection->queueSend(this, [this, done] { ExecSQLAsync(done); }, kxquery::cancelledBeforeSent(done)))
        return;
    auto map = std::make_shared<kxdb::PositionMap>();
    std::shared_ptr<kxdb::Pending> pending;
    try {
        Close();
        Prepare();
        QString text;
        buildServerText(&text, map.get());
        kxdb::WireParams params = kxquery::wireParams(*m_connection, m_params, 0);
        m_rowsAffected = 0;
        m_commandTag.clear();
        pending = m_connection->sendCommand(m_connection->encode(text), m_params.Count() > 0 ? &params : nullptr, true);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        QMetaObject::invokeMethod(this, [done, error] { done(error); }, Qt::QueuedConnection);
        return;
    }
    m_connection->whenReady(pending, SIZE_MAX, this, [this, pending, map, done] {
        std::exception_ptr error;
        try {
            if (!m_connection)
                throw EAbort();
            m_rowsAffected = m_connection->finishCommand(*pending, m_sql, &m_commandTag, nullptr, map.get());
        } catch (...) {
            error = std::current_exception();
        }
        done(error);
    });
}

// Decides from a statement's description or its first result whether its
// rows can be written back, and to which table. Returns the tables the
// columns come from (distinct, in column order). The table is read from
// the catalog when `mayAsk`, else only taken from the connection's cache
// (not cached: read-only, as a table not found).
std::vector<unsigned> TkxQuery::readEditing(const pg_result *r, bool mayAsk)
{
    {
        std::vector<Oid> oids;
        const int n = PQnfields(r);
        for (int i = 0; i < n; ++i) {
            const Oid t = PQftable(r, i);
            if (t != 0 && std::find(oids.begin(), oids.end(), t) == oids.end())
                oids.push_back(t);
        }
        d->editable = false;
        d->readOnlyReason.clear();
        if (n == 0) {
            d->readOnlyReason = QStringLiteral("行を返さない文です。");
            return oids;
        }
        if (oids.empty()) {
            d->readOnlyReason = QStringLiteral("結果の列が表の列ではないため、書き込めません。");
            return oids;
        }
        if (oids.size() > 1) {
            d->readOnlyReason = QStringLiteral("結果が複数の表にまたがるため、書き込めません。");
            return oids;
        }
        const kxdb::TableMeta *meta = nullptr;
        if (mayAsk) {
            const auto metas = kxdb::loadTableMeta(*m_connection, oids);
            const auto it = metas.find(oids.front());
            meta = it == metas.end() ? nullptr : it->second;
        } else {
            meta = kxdb::cachedTableMeta(*m_connection, oids.front());
        }
        if (!meta) {
            d->readOnlyReason = QStringLiteral("結果の表が見つからないため、書き込めません。");
            return oids;
        }
        const kxdb::TableMeta &t = *meta;
        const QString name = t.schema + QLatin1Char('.') + t.name;
        if (t.relkind != 'r' && t.relkind != 'p') {
            d->readOnlyReason = QStringLiteral("「%1」は表ではないため、書き込めません。").arg(name);
            return oids;
        }
        if (t.keyColumns.empty()) {
            d->readOnlyReason = QStringLiteral("表「%1」に主キーがないため、書き込めません。").arg(name);
            return oids;
        }
        QStringList missing;
        for (int attnum : t.keyColumns) {
            bool found = false;
            for (int i = 0; i < n; ++i)
                if (PQftable(r, i) == t.oid && PQftablecol(r, i) == attnum)
                    found = true;
            if (!found)
                missing.append(t.columns.count(attnum) ? t.columns.at(attnum) : QString::number(attnum));
        }
        if (!missing.isEmpty()) {
            d->readOnlyReason = QStringLiteral("主キー列「%1」が結果に含まれていないため、書き込めません。")
                                    .arg(missing.join(QStringLiteral("、")));
            return oids;
        }
        d->table = t;
        d->editable = true;
        return oids;
    }
}

bool TkxQuery::beginOpen(kxdb::PositionMap *map, QByteArray *bytes, kxdb::WireParams *params, bool *direct)
{
    QString text;
    buildServerText(&text, map);
    *params = kxquery::wireParams(*m_connection, m_params, 0);
    params->seal();
    *bytes = m_connection->encode(text);
    TkxConnection &conn = *m_connection;
    d->commandTag.clear();
    d->tagRows = 0;
    d->editable = false;
    d->readOnlyReason.clear();

    // Editing needs the origin of every column before the rows are read into
    // fields. A text that ran on this connection before, whose result came
    // from tables already known (or from no single table), is sent at once and
    // its first result tells where the columns come from. Any other text is
    // described first (parse and description in one round trip) and its table
    // read from the catalog before the statement runs.
    const bool editing = !m_updateOptions.ReadOnly;
    *direct = false;
    if (editing) {
        const std::vector<Oid> *known = kxdb::knownResultTables(conn, *bytes);
        *direct = known && (known->size() != 1 || kxdb::cachedTableMeta(conn, known->front()));
    }
    return editing && !*direct;
}

std::shared_ptr<kxdb::Pending> TkxQuery::sendStatement(const QByteArray &bytes, const kxdb::WireParams &params)
{
    // Without values a read-only text goes by the simple protocol, which lets
    // it hold several statements; an editable one is one statement.
    const bool extended = params.count() > 0 || !m_updateOptions.ReadOnly;
    d->dropArrivedRows(); // rows an earlier open stored that never joined the records
    return m_connection->send(this, [&](PGconn *c) {
        return extended ? PQsendQueryParams(c, bytes.constData(), params.count(), params.types.data(),
                                            params.values.data(), params.lengths.data(), params.formats.data(), 0)
                        : PQsendQuery(c, bytes.constData());
    }, true);
}

std::shared_ptr<kxdb::Pending> TkxQuery::sendOpen(kxdb::PositionMap *map, bool *directOut, QByteArray *bytesOut)
{
    kxdb::WireParams params;
    if (beginOpen(map, bytesOut, &params, directOut)) {
        const kxdb::Result desc = m_connection->describe(this, *bytesOut, &params, map);
        if (!desc)
            return {}; // refused by a failure the error filter drops
        kxdb::rememberResultTables(*m_connection, *bytesOut, readEditing(desc.get(), true));
    }
    return sendStatement(*bytesOut, params);
}

void TkxQuery::finishOpen(std::shared_ptr<kxdb::Pending> pending, kxdb::PositionMap *map, bool direct,
                          const QByteArray &bytes)
{
    TkxConnection &conn = *m_connection;
    if (direct) {
        // The first result (a row, the end of an empty result, or an error,
        // which the fetch below raises) goes back in front of the rest; a
        // first row stored as it arrived is read where it is kept.
        const pg_result *described = d->arrived.statement == pending.get() ? d->arrived.description.get() : nullptr;
        kxdb::Result first;
        if (!described) {
            first = conn.nextResult(*pending);
            described = first.get();
        }
        if (described) {
            const ExecStatusType st = PQresultStatus(described);
            if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
                const std::vector<Oid> oids = readEditing(described, false);
                if (oids.size() == 1 && !kxdb::cachedTableMeta(conn, oids.front())) {
                    // The text now reads another table than when it last ran
                    // (recreated, or another search path): this result stays
                    // read-only, and the next run describes the text first.
                    kxdb::forgetResultTables(conn, bytes);
                } else {
                    kxdb::rememberResultTables(conn, bytes, oids);
                }
            }
        }
        if (first)
            pending->queue.push_front(std::move(first));
    }
    openResult(std::move(pending));
    try {
        fetchMore(qMax(1, m_fetchOptions.RowsetSize));
    } catch (const EkxDBError &e) {
        discardPendingFetch();
        resetRows();
        m_fields.clear();
        d->fieldsBuilt = false;
        if (map)
            map->rethrow(e);
        throw;
    } catch (...) {
        discardPendingFetch();
        resetRows();
        m_fields.clear();
        d->fieldsBuilt = false;
        throw;
    }
    if (!d->fieldsBuilt)
        d->ncols = 0;
    m_rowsAffected = d->tagRows;
    m_commandTag = d->commandTag;
    d->cur = d->rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = d->rows.empty();
    m_state = dsBrowse;
    syncCurrent();
    emit stateChanged();
    emit afterOpen();
    notifyChanged();
}

void TkxQuery::ExecSQL()
{
    Close();
    Prepare();
    QString text;
    kxdb::PositionMap map;
    buildServerText(&text, &map);
    kxdb::WireParams params = kxquery::wireParams(*m_connection, m_params, 0);
    m_rowsAffected = 0;
    m_rowsAffected = m_connection->runCommand(m_sql, m_connection->encode(text),
                                              m_params.Count() > 0 ? &params : nullptr, &m_commandTag, nullptr, &map);
}

void TkxQuery::Execute(int times, int offset)
{
    Close();
    Prepare();
    const int size = m_params.ArraySize();
    if (times <= 0)
        times = size - offset;
    if (offset < 0 || offset + times > size)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("配列パラメータの範囲が不正です。"));
    m_rowsAffected = 0;
    if (times == 0)
        return;
    QString text;
    kxdb::PositionMap map;
    buildServerText(&text, &map);
    const QByteArray bytes = m_connection->encode(text);
    // Convert every row first so that a refused value sends nothing.
    std::vector<kxdb::WireParams> rows;
    rows.reserve(size_t(times));
    for (int r = offset; r < offset + times; ++r)
        rows.push_back(kxquery::wireParams(*m_connection, m_params, r));

    TkxConnection &conn = *m_connection;
    const auto pending = conn.send(nullptr, [&](PGconn *c) {
        if (!PQenterPipelineMode(c))
            return 0;
        bool ok = PQsendPrepare(c, "", bytes.constData(), rows.front().count(), rows.front().types.data());
        for (size_t r = 0; r < rows.size() && ok; ++r)
            ok = PQsendQueryPrepared(c, "", rows[r].count(), rows[r].values.data(), rows[r].lengths.data(),
                                     rows[r].formats.data(), 0);
        return ok && PQpipelineSync(c) ? 1 : 0;
    }, false, true);

    qint64 affected = 0;
    kxdb::Result failed;
    while (!pending->complete) {
        kxdb::Result res = conn.nextResult(*pending);
        if (!res)
            continue; // end of one statement's results
        switch (PQresultStatus(res.get())) {
        case PGRES_PIPELINE_SYNC:
        case PGRES_PIPELINE_ABORTED:
            break;
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
            if (PQcmdTuples(res.get())[0])
                affected += QByteArray(PQcmdTuples(res.get())).toLongLong();
            break;
        default:
            if (!failed && kxdb::resultFailed(res.get()))
                failed = std::move(res);
            break;
        }
    }
    conn.checkAlive(QString::fromUtf8(PQerrorMessage(conn.Handle())));
    if (failed) {
        // Without a surrounding transaction the rows ran as one implicit
        // transaction, which the error has rolled back.
        m_rowsAffected = PQtransactionStatus(conn.Handle()) == PQTRANS_IDLE ? 0 : affected;
        conn.raiseFailure(failed.get(), &map);
    }
    m_rowsAffected = affected;
}

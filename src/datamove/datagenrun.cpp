#include "datamove/datagenrun.h"

#include "browser/objectlistcommands.h"
#include "controls/exectransaction.h"
#include "core/encodings.h"
#include "core/quoting.h"
#include "datamove/datagenstatements.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxasyncsend.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>

#include <cmath>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace datagen;

const QString Savepoint = QStringLiteral("SAVEPOINT kx_datagen_batch");
const QString ReleaseSavepoint = QStringLiteral("RELEASE SAVEPOINT kx_datagen_batch");
const QString RollbackSavepoint = QStringLiteral("ROLLBACK TO SAVEPOINT kx_datagen_batch");

// The rows of an open query from its current record on, each field a text or NULL.
QVector<QVector<TGenValue>> TakeRows(TkxQuery &q)
{
    QVector<QVector<TGenValue>> rows;
    while (!q.Eof()) {
        QVector<TGenValue> row;
        row.reserve(q.FieldCount());
        for (int f = 0; f < q.FieldCount(); ++f)
            row.append(q.Fields(f).IsNull() ? TGenValue() : TGenValue(q.Fields(f).AsString()));
        rows.append(std::move(row));
        q.Next();
    }
    return rows;
}

// Every row of a statement, each field a text or NULL; read whole so that a
// COMMIT of the run never ends the reading.
QVector<QVector<TGenValue>> ReadRows(TkxConnection &connection, const QString &sql)
{
    TkxQuery q;
    q.setConnection(&connection);
    q.ResourceOptions().ParamCreate = false;
    q.setSQL(sql);
    q.Open();
    QVector<QVector<TGenValue>> rows = TakeRows(q);
    q.Close();
    return rows;
}

// The same without a local wait: the query, a child of `context`, opened and
// read to its end from the event loop; `done` gets the rows or the failure.
void ReadRowsAsync(TkxConnection &connection, const QString &sql, QObject *context,
                   std::function<void(QVector<QVector<TGenValue>>, std::exception_ptr)> done)
{
    auto *q = new TkxQuery(context);
    q->setConnection(&connection);
    q->ResourceOptions().ParamCreate = false;
    q->setSQL(sql);
    q->OpenAsync([q, done](std::exception_ptr error) {
        if (error) {
            q->deleteLater();
            done({}, error);
            return;
        }
        q->FetchAllAsync(q, {}, [q, done](std::exception_ptr error) {
            QVector<QVector<TGenValue>> rows;
            if (!error) {
                try {
                    q->First();
                    rows = TakeRows(*q);
                    q->Close();
                } catch (...) {
                    error = std::current_exception();
                }
            }
            q->deleteLater();
            done(std::move(rows), error);
        });
    });
}

// The rows of one link table, walked in their natural order with random
// gaps and wrapping to the first row at the end.
struct TLinkCursor
{
    QString Key;  // the table as written in the statement
    QStringList Columns;
    QString Sql;  // the read of its rows
    QVector<QVector<TGenValue>> Rows;
    qsizetype Pos = -1;  // -1: not opened yet; Rows.size(): at the end
    bool Empty = false;

    void Advance(TGenRandom &random)
    {
        if (Empty)
            return;
        if (Pos >= 0) {
            while (Pos < Rows.size()) {
                const qint64 d = random.Random(20);
                if (d == 0)
                    break;
                ++Pos;
                if (d != 1)
                    break;
            }
        }
        if (Pos < 0 || Pos >= Rows.size()) {
            Pos = 0;
            Empty = Rows.isEmpty();
        }
    }
    TGenValue Value(int column) const
    {
        if (Empty || Pos < 0 || Pos >= Rows.size())
            return std::nullopt;
        return Rows.at(Pos).at(column);
    }
};

// One batch of rows: the COPY text when the rows go by COPY, else the values.
struct TBatch
{
    qsizetype Rows = 0;
    QString CopyText;  // encoded by the sender: the session's encoding is its own
    QVector<QVector<TGenValue>> Values;
};

// Where a link or parent column takes its text from.
struct TExternal
{
    int Cursor = -1;  // link: index of the cursor
    int Column = -1;  // link: position in the cursor's select list; parent: in the parent select list
};

class TGenRun
{
public:
    TGenRun(TkxConnection &connection, const TGenTable &table, const TGenRunSettings &settings, IGenRunHost &host)
        : m_conn(connection), m_table(table), m_settings(settings), m_host(host), m_random(settings.Seed),
          m_maker(m_random, settings.IsSJIS, settings.DateFormat, settings.TimeFormat)
    {
        // Wall-clock values without a time zone: local time would look the
        // zone up for every value drawn.
        for (TColParams &c : m_table.ColParams) {
            if (c.DateFrom.isValid())
                c.DateFrom = QDateTime(c.DateFrom.date(), c.DateFrom.time(), Qt::UTC);
            if (c.DateTo.isValid())
                c.DateTo = QDateTime(c.DateTo.date(), c.DateTo.time(), Qt::UTC);
        }
        m_update = settings.Mode == gmUpdate;
        m_columns = ValueColumns(table, m_update);
        m_copy = !m_update && CanCopy(table) && !m_columns.isEmpty();
        m_batchSize = settings.CommitCount > 0 ? settings.CommitCount : 500;
    }

    // Writes into `target`, a copy of the table made without its column
    // defaults: a fixed value that is the table's default is written out.
    void SetTarget(const QString &target)
    {
        m_target = target;
        for (TColParams &c : m_table.ColParams)
            c.Default.clear();
        m_copy = !m_update && CanCopy(m_table) && !m_columns.isEmpty();
    }

    // Builds the statement and reads the link and parent rows.
    void Prepare()
    {
        Plan();
        for (const TRead &read : Reads())
            *read.Rows = ReadRows(m_conn, read.Sql);
    }

    // Builds the statement and the reads of the link and parent rows.
    void Plan()
    {
        if (m_update)
            m_sql = BuildUpdateSQL(m_table, m_target);
        else
            m_sql = m_copy ? BuildCopySQL(m_table, m_target) : BuildInsertSQL(m_table, m_target);
        PrepareLinkQueries();
        if (m_settings.Mode == gmMaster)
            prepareParent();
    }

    // The rows the run reads before it makes any, in order: the link
    // tables', the parent table's, then the keys' (once planned).
    struct TRead
    {
        QString Sql;
        QVector<QVector<TGenValue>> *Rows;
    };
    QVector<TRead> Reads()
    {
        QVector<TRead> reads;
        for (TLinkCursor &cursor : m_links)
            reads.append(TRead{cursor.Sql, &cursor.Rows});
        if (!m_parentSql.isEmpty())
            reads.append(TRead{m_parentSql, &m_parentRows});
        if (!m_keysSql.isEmpty())
            reads.append(TRead{m_keysSql, &m_keys});
        return reads;
    }

    // The read of the keys of the rows to update.
    void PlanKeys(const QString &from)
    {
        QStringList keys;
        for (const QString &k : m_table.Primary)
            keys.append(QuoteRawName(k));
        m_keysSql = QStringLiteral("SELECT ") + keys.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + from;
        if (!m_settings.Where.trimmed().isEmpty())
            m_keysSql += QStringLiteral("\nWHERE ") + m_settings.Where;
    }

    // Reads the keys of the rows to update; raises on a bad condition.
    void ReadKeys(const QString &from)
    {
        PlanKeys(from);
        m_keys = ReadRows(m_conn, m_keysSql);
    }

    // Makes the rows of the mode (at most limit when limit >= 0), handing
    // every full batch to flush. False when Escape stopped it or flush asked
    // to stop.
    bool MakeRows(qint64 limit, const std::function<bool()> &flush)
    {
        qint64 made = 0;
        const auto full = [&] { return limit >= 0 && made >= limit; };
        const auto add = [&](qint64 rowNo, const QVector<TGenValue> &parent, const QVector<TGenValue> *keys) -> bool {
            if (m_batchRows >= m_batchSize && !flush())
                return false;
            GenerateRow(rowNo, parent);
            if (keys)
                m_row += *keys;
            // COPY rows go straight into the batch's text.
            if (m_copy)
                AppendCopyRow(m_copyText, m_row);
            else
                m_batch.append(m_row);
            ++m_batchRows;
            ++made;
            return true;
        };
        switch (m_settings.Mode) {
        case gmNormal:
            for (qint64 j = 0; j < m_settings.Count && !full(); ++j) {
                if (m_host.Stopped())
                    return false;
                if (!add(j, {}, nullptr))
                    return false;
            }
            break;
        case gmMaster:
            for (const QVector<TGenValue> &parent : std::as_const(m_parentRows)) {
                if (full())
                    break;
                if (m_host.Stopped())
                    return false;
                for (int c = 1; c <= m_settings.CountTo && !full(); ++c) {
                    if (c > m_settings.CountFrom && m_random.Random(m_settings.CountTo - c + 2) == 0)
                        break;
                    if (!add(c - 1, parent, nullptr))
                        return false;
                }
            }
            break;
        case gmUpdate:
            for (qsizetype j = 0; j < m_keys.size() && !full(); ++j) {
                if (m_host.Stopped())
                    return false;
                if (!add(j, {}, &m_keys.at(j)))
                    return false;
            }
            break;
        }
        return true;
    }

    // The rows made since the last call, ready to send.
    TBatch TakeBatch()
    {
        TBatch batch;
        batch.Rows = m_batchRows;
        const qsizetype size = m_copyText.size();
        batch.CopyText = std::move(m_copyText);
        m_copyText = QString();
        m_copyText.reserve(size);
        batch.Values = std::move(m_batch);
        m_batch = {};
        m_batchRows = 0;
        return batch;
    }

    // Sends a batch; returns the rows the server reports.
    qint64 Send(const TBatch &batch)
    {
        if (batch.Rows == 0)
            return 0;
        if (m_copy)
            return m_conn.CopyIn(m_sql, m_conn.encode(batch.CopyText));
        if (!m_update && m_columns.isEmpty())
            return m_conn.ExecSQL(BuildInsertSelectSQL(m_table, batch.Rows, m_target));
        if (!m_query) {
            m_query = std::make_unique<TkxQuery>();
            m_query->setConnection(&m_conn);
            m_query->ResourceOptions().ParamCreate = false;
            m_query->setSQL(m_sql);
            for (int p = 0; p < batch.Values.first().size(); ++p)
                m_query->Params().Add(QString::number(p + 1)).setDataType(ftWideString);
        }
        TkxParams &params = m_query->Params();
        params.setArraySize(int(batch.Values.size()));
        for (int r = 0; r < batch.Values.size(); ++r) {
            const QVector<TGenValue> &row = batch.Values.at(r);
            for (int p = 0; p < row.size(); ++p)
                params[p].setValue(row.at(p) ? QVariant(*row.at(p)) : QVariant(), r);
        }
        m_query->Execute(int(batch.Values.size()));
        return m_query->RowsAffected();
    }

    // Send without a local wait, on the session's queue with `context`: the
    // rows that go neither by COPY nor as one INSERT each run the prepared
    // statement in turn, from the answer to the one before (a query that is
    // a child of `context`). `done` gets the first failure.
    void SendAsync(const TBatch &batch, QObject *context, std::function<void(std::exception_ptr)> done)
    {
        if (batch.Rows == 0) {
            done(nullptr);
            return;
        }
        const auto answered = [done](const TkxAsyncResult &r) { done(r.error); };
        if (m_copy) {
            KxSendCommandAsync(m_conn, m_sql, std::make_shared<const QByteArray>(m_conn.encode(batch.CopyText)),
                               context, answered);
            return;
        }
        if (!m_update && m_columns.isEmpty()) {
            m_conn.sendAsync(BuildInsertSelectSQL(m_table, batch.Rows, m_target), {}, context, answered);
            return;
        }
        if (!m_asyncQuery) {
            m_asyncQuery = new TkxQuery(context);
            m_asyncQuery->setConnection(&m_conn);
            m_asyncQuery->ResourceOptions().ParamCreate = false;
            m_asyncQuery->setSQL(m_sql);
            for (int p = 0; p < batch.Values.first().size(); ++p)
                m_asyncQuery->Params().Add(QString::number(p + 1)).setDataType(ftWideString);
        }
        sendRow(std::make_shared<const QVector<QVector<TGenValue>>>(batch.Values), 0, std::move(done));
    }

    qsizetype BatchRows() const { return m_batchRows; }

    // Drops the link tables' rows: once every row is made, or before the
    // cursors are built again.
    void FreeLinkQueries() { m_links.clear(); }

private:
    void sendRow(std::shared_ptr<const QVector<QVector<TGenValue>>> rows, qsizetype r,
                 std::function<void(std::exception_ptr)> done)
    {
        if (!m_asyncQuery) {
            done(std::make_exception_ptr(EAbort()));
            return;
        }
        if (r >= rows->size()) {
            done(nullptr);
            return;
        }
        TkxParams &params = m_asyncQuery->Params();
        params.setArraySize(1);
        const QVector<TGenValue> &row = rows->at(r);
        for (int p = 0; p < row.size(); ++p)
            params[p].setValue(row.at(p) ? QVariant(*row.at(p)) : QVariant(), 0);
        m_asyncQuery->ExecSQLAsync([this, rows, r, done](std::exception_ptr error) {
            if (error)
                done(error);
            else
                sendRow(rows, r + 1, done);
        });
    }

    // The values of one row into m_row; the link cursors move first.
    void GenerateRow(qint64 rowNo, const QVector<TGenValue> &parent)
    {
        AdvanceLinkQueries();
        QVector<TGenValue> &row = m_row;
        row.resize(0);
        for (int i : std::as_const(m_columns)) {
            const TColParams &c = m_table.ColParams.at(i);
            TGenValue external;
            const TExternal &x = m_external.at(i);
            if (c.SetType == stLink && x.Cursor >= 0 && x.Cursor < m_links.size())
                external = m_links.at(x.Cursor).Value(x.Column);
            else if (c.SetType == stMaster && x.Column >= 0 && x.Column < parent.size())
                external = parent.at(x.Column);
            row.append(m_maker.Value(c, rowNo, external));
        }
    }

    // Every link cursor moves by a random step, wrapping at the end.
    void AdvanceLinkQueries()
    {
        for (TLinkCursor &cursor : m_links)
            cursor.Advance(m_random);
    }

    // One cursor per distinct link table of the link columns, reading their
    // columns; each column learns its cursor and its place in the select list.
    void PrepareLinkQueries()
    {
        FreeLinkQueries();
        m_external = QVector<TExternal>(m_table.ColParams.size());
        for (int i : std::as_const(m_columns)) {
            const TColParams &c = m_table.ColParams.at(i);
            if (c.SetType != stLink)
                continue;
            const QString key = c.LinkOwner.trimmed().isEmpty()
                                    ? QuoteRawName(c.LinkTable)
                                    : QuoteRawName(c.LinkOwner) + QLatin1Char('.') + QuoteRawName(c.LinkTable);
            int cursor = -1;
            for (int k = 0; k < m_links.size(); ++k)
                if (m_links.at(k).Key.compare(key, Qt::CaseInsensitive) == 0)
                    cursor = k;
            if (cursor < 0) {
                m_links.append(TLinkCursor{key, {}, {}, {}, -1, false});
                cursor = int(m_links.size() - 1);
            }
            m_links[cursor].Columns.append(QuoteRawName(c.LinkColumn));
            m_external[i] = TExternal{cursor, int(m_links.at(cursor).Columns.size() - 1)};
        }
        for (TLinkCursor &cursor : m_links)
            cursor.Sql = QStringLiteral("SELECT ") + cursor.Columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                         + cursor.Key;
    }

    void prepareParent()
    {
        QStringList select;
        for (int i : std::as_const(m_columns)) {
            const TColParams &c = m_table.ColParams.at(i);
            if (c.SetType != stMaster || c.LinkColumn.isEmpty())
                continue;
            const QString column = QuoteRawName(c.LinkColumn);
            qsizetype at = select.indexOf(column);
            if (at < 0) {
                select.append(column);
                at = select.size() - 1;
            }
            m_external[i].Column = int(at);
        }
        if (select.isEmpty())
            select.append(QStringLiteral("1"));
        m_parentSql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                      + QuoteRawName(m_settings.ParentSchema) + QLatin1Char('.') + QuoteRawName(m_settings.ParentTable);
    }

    TkxConnection &m_conn;
    TGenTable m_table;
    const TGenRunSettings &m_settings;
    IGenRunHost &m_host;
    TGenRandom m_random;
    TGenValueMaker m_maker;
    bool m_update = false;
    bool m_copy = false;
    int m_batchSize = 500;
    QString m_target;
    QString m_sql;
    QVector<int> m_columns;
    QVector<TExternal> m_external;
    QVector<TLinkCursor> m_links;
    QVector<QVector<TGenValue>> m_parentRows;
    QVector<QVector<TGenValue>> m_keys;
    QString m_parentSql;
    QString m_keysSql;
    QPointer<TkxQuery> m_asyncQuery;  // the sender of SendAsync
    QVector<QVector<TGenValue>> m_batch;  // values of the rows that do not go by COPY
    QString m_copyText;                   // COPY text of the rows that do
    qsizetype m_batchRows = 0;
    QVector<TGenValue> m_row;
    std::unique_ptr<TkxQuery> m_query;
};

QStringList MessageLines(const QString &message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

QString ErrorText(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const EkxDBError *>(&e))
        return db->message();
    if (const auto *convert = dynamic_cast<const EGenConvertError *>(&e))
        return convert->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

namespace datagen {

QString CommittedLine(qint64 rows, qint64 elapsedMs)
{
    return QString::number(rows) + QStringLiteral(" 件のデータを確定") + QStringLiteral(" (実行時間：") +
           QTime(0, 0).addMSecs(int(elapsedMs % 86400000)).toString(QStringLiteral("HH:mm:ss.zzz")) +
           QLatin1Char(')');
}

void AppendCopyRow(QString &data, const QVector<TGenValue> &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            data += QLatin1Char('\t');
        const TGenValue &v = values.at(i);
        if (!v) {
            data += QLatin1String("\\N");
            continue;
        }
        bool plain = true;
        for (const QChar ch : *v)
            if (ch.unicode() == '\\' || ch.unicode() == '\t' || ch.unicode() == '\n' || ch.unicode() == '\r') {
                plain = false;
                break;
            }
        if (plain) {
            data += *v;
            continue;
        }
        for (const QChar ch : *v) {
            switch (ch.unicode()) {
            case '\\': data += QLatin1String("\\\\"); break;
            case '\t': data += QLatin1String("\\t"); break;
            case '\n': data += QLatin1String("\\n"); break;
            case '\r': data += QLatin1String("\\r"); break;
            default: data += ch; break;
            }
        }
    }
    data += QLatin1Char('\n');
}

void LoadTemplates(TGenTable &table, const QString &folder)
{
    const auto read = [&folder](const QString &name) {
        const QString file = ScriptPathElement(name);
        if (file.isEmpty())
            return QStringList();
        QFile f(QDir(folder).filePath(file + QStringLiteral(".txt")));
        if (!f.open(QIODevice::ReadOnly))
            return QStringList();
        TkxTextDecoder decoder(GetOptionEncoding());
        QString text = decoder.decode(f.readAll()) + decoder.flush();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    };
    for (TColParams &c : table.ColParams) {
        if (c.SetType != stTemplate)
            continue;
        c.Template1 = c.TemplateName1.isEmpty() ? QStringList() : read(c.TemplateName1);
        c.Template2 = c.TemplateName2.isEmpty() ? QStringList() : read(c.TemplateName2);
    }
}

namespace {

// Batches made on a thread of their own while the run's thread sends the
// ones before them: the server stores a batch while the next is drawn.
class TBatchQueue
{
public:
    enum class TEnd { Running, Done, Stopped, Failed };

    // The maker's side: waits while two batches are waiting; false once the
    // sender has quit.
    bool Push(TBatch batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_items.size() < 2 || m_quit; });
        if (m_quit)
            return false;
        m_items.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }
    void Finish(TEnd end, const QString &error = QString())
    {
        std::lock_guard lock(m_mutex);
        m_end = end;
        m_error = error;
        m_changed.notify_all();
    }
    // The sender's side: the next batch, or none once the maker has ended.
    // After Escape the batches still waiting are dropped.
    std::optional<TBatch> Pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_items.empty() || m_end != TEnd::Running; });
        if (m_items.empty() || m_end == TEnd::Stopped || m_end == TEnd::Failed)
            return std::nullopt;
        TBatch batch = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return batch;
    }
    void Quit()
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_changed.notify_all();
    }
    TEnd End()
    {
        std::lock_guard lock(m_mutex);
        return m_end;
    }
    QString Error()
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TBatch> m_items;
    TEnd m_end = TEnd::Running;
    QString m_error;
    bool m_quit = false;
};

// Escape reaches a batch that waits at the server (a table locked by another
// session, a slow trigger): the wait runs events on the run's thread, where
// this timer looks at the stop flag and cancels the batch's statement. A
// request that came before the server had the statement is sent again after
// a second.
class TBatchCancel
{
public:
    TBatchCancel(TkxConnection &connection, IGenRunHost &host)
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &connection, &host] {
            if (!m_armed || !host.Stopped() || (m_sent.isValid() && m_sent.elapsed() < 1000))
                return;
            connection.Cancel();
            m_sent.start();
        });
        m_timer.start();
    }
    // Only the statements of a batch are cancelled.
    void Arm(bool armed) { m_armed = armed; }

private:
    QEventLoop m_dispatcher;  // first: gives a thread not started by QThread its event dispatcher
    QTimer m_timer;
    QElapsedTimer m_sent;
    bool m_armed = false;
};

} // namespace

TGenRunResult RunInsert(TkxConnection &connection, const TGenTable &table, const TGenRunSettings &settings,
                            IGenRunHost &host)
{
    const bool update = settings.Mode == gmUpdate;
    const QString endLine = update ? QStringLiteral("データ更新処理が終了しました。") : QStringLiteral("データ作成処理が終了しました。");
    TGenRunResult result;
    TGenRun run(connection, table, settings, host);
    QElapsedTimer clock;
    bool ignore = false;
    qint64 pending = 0;  // rows stored since the last COMMIT
    bool refused = false;

    const auto rollback = [&] {
        try {
            if (connection.InTransaction())
                connection.ExecSQL(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // a lost session has nothing open
        }
    };
    bool open = false;  // the run's transaction is open
    bool escapedInBatch = false;
    TBatchCancel cancel(connection, host);
    const auto commit = [&] {
        connection.ExecSQL(QStringLiteral("COMMIT"));
        open = false;
        result.Committed += pending;
        pending = 0;
        host.Log({CommittedLine(result.Committed, clock.elapsed())});
    };
    // One batch under its savepoint: a failure rolls back to it and counts
    // nothing; false when the user stops the run.
    const auto send = [&](const TBatch &batch) -> bool {
        qint64 stored = 0;
        bool failed = false;
        bool commitNow = false;
        try {
            // A batch after a COMMIT opens the next transaction in the same
            // round trip; its COMMIT releases the savepoint.
            connection.ExecSQL(open ? Savepoint : QStringLiteral("BEGIN; ") + Savepoint);
            open = true;
            {
                cancel.Arm(true);
                const auto disarm = qScopeGuard([&cancel] { cancel.Arm(false); });
                stored = run.Send(batch);
            }
            commitNow = settings.CommitCount != 0 && pending + stored > 0;
            if (!commitNow)
                connection.ExecSQL(ReleaseSavepoint);
        } catch (const EkxDBError &e) {
            if (e.isConnectionLost())
                throw;
            // Escape cancelled the batch, or came while it failed: the run
            // rolls back to its last COMMIT.
            if (host.Stopped()) {
                escapedInBatch = true;
                return false;
            }
            failed = true;
            ++result.FailedBatches;
            host.Log(MessageLines(e.message()));
            connection.ExecSQL(RollbackSavepoint);
        }
        if (failed) {
            if (!ignore) {
                const TGenAnswer answer = host.AskContinue(
                    update ? QStringLiteral("データ更新中にエラーが発生しました。\r\n処理を継続しますか？")
                           : QStringLiteral("データ生成中にエラーが発生しました。\r\n処理を継続しますか？"));
                if (answer == TGenAnswer::Stop) {
                    refused = true;
                    return false;
                }
                ignore = answer == TGenAnswer::ContinueIgnoring;
            }
            return true;
        }
        pending += stored;
        if (commitNow)
            commit();
        return true;
    };

    host.Log({QStringLiteral("SQL 文の生成中...")});
    try {
        run.Prepare();
        if (update) {
            host.Log({QStringLiteral("データ更新開始")});
            try {
                run.ReadKeys(QuoteRawName(table.Schema) + QLatin1Char('.') + QuoteRawName(table.Table));
            } catch (const EkxDBError &e) {
                if (e.isConnectionLost())
                    throw;
                host.Log(MessageLines(e.message()));
                result.End = TGenRunEnd::WhereFailed;
                return result;
            }
        } else {
            host.Log({QStringLiteral("データ生成開始")});
        }
        clock.start();
        TBatchQueue queue;
        std::thread maker([&] {
            try {
                const bool made = run.MakeRows(-1, [&] { return queue.Push(run.TakeBatch()); });
                if (made && run.BatchRows() > 0 && !queue.Push(run.TakeBatch()))
                    return queue.Finish(TBatchQueue::TEnd::Done);
                queue.Finish(made ? TBatchQueue::TEnd::Done : TBatchQueue::TEnd::Stopped);
            } catch (const EGenConvertError &e) {
                queue.Finish(TBatchQueue::TEnd::Failed, e.Message());
            } catch (const std::exception &e) {
                queue.Finish(TBatchQueue::TEnd::Failed, ErrorText(e));
            }
        });
        bool escaped = false;
        try {
            while (const std::optional<TBatch> batch = queue.Pop()) {
                // Escape drops what is made but not yet stored.
                if ((escaped = host.Stopped()))
                    break;
                if (!send(*batch))
                    break;
            }
            escaped = escaped || escapedInBatch ||
                      (!refused && queue.End() == TBatchQueue::TEnd::Done && host.Stopped());
        } catch (...) {
            queue.Quit();
            maker.join();
            throw;
        }
        queue.Quit();
        maker.join();
        run.FreeLinkQueries();
        const TBatchQueue::TEnd end =
            escaped ? TBatchQueue::TEnd::Stopped : refused ? TBatchQueue::TEnd::Done : queue.End();
        if (end == TBatchQueue::TEnd::Stopped || end == TBatchQueue::TEnd::Failed) {
            // Escape, or a value that cannot be made: back to the last COMMIT.
            rollback();
            host.Log({QString(), QStringLiteral("処理を中断しました。"), QString(), endLine});
            result.Error = queue.Error();
            result.End = end == TBatchQueue::TEnd::Stopped ? TGenRunEnd::Stopped : TGenRunEnd::Failed;
            return result;
        }
        if (pending > 0)
            commit();
        else if (open)
            connection.ExecSQL(QStringLiteral("COMMIT"));
    } catch (const std::exception &e) {
        rollback();
        result.End = TGenRunEnd::Failed;
        result.Error = ErrorText(e);
        host.Log(MessageLines(result.Error));
        return result;
    }
    // A run in which batches failed did not do what it was asked.
    host.Log({QString(), result.FailedBatches == 0
                             ? endLine
                             : (update ? QStringLiteral("データ更新処理がエラーで終了しました。")
                                       : QStringLiteral("データ作成処理がエラーで終了しました。")) +
                                   QStringLiteral("(確定 %1 件、エラー %2 バッチ)")
                                       .arg(result.Committed)
                                       .arg(result.FailedBatches)});
    result.End = refused ? TGenRunEnd::Refused : TGenRunEnd::Completed;
    return result;
}

std::optional<TRuleProblem> CheckRules(const TGenTable &table, const QVector<int> &order, bool updateMode,
                                       const std::function<bool(const QStringList &)> &fixedValueValid)
{
    // A column's message names the column: the list may hold many rules alike.
    const auto problem = [&table](int column, const QString &message, bool atStrDigit = false) {
        const QString text = column < 0 ? message
                                        : message + QStringLiteral("\r\n(項目名：%1)").arg(table.ColParams.at(column).ColumnName);
        return std::optional<TRuleProblem>(TRuleProblem{column, text, atStrDigit});
    };
    bool any = false;
    const QDateTime blank = BlankDateBound();
    for (int i : order) {
        const TColParams &c = table.ColParams.at(i);
        if (updateMode && table.Primary.contains(c.ColumnName))
            continue;
        if (c.SetType == stNone)
            continue;
        switch (c.SetType) {
        case stSeqNum:
        case stRandNum: {
            const double limit = std::pow(10.0, c.Length - c.Scale);
            if (c.Length > 0 && c.NumFrom > limit)
                return problem(i, QStringLiteral("開始値の値が大きすぎます。"));
            if (c.Length > 0 && c.SetType == stRandNum && c.NumTo > limit)
                return problem(i, QStringLiteral("終了値の値が大きすぎます。"));
            if (c.SetType == stSeqNum && c.Marume == 0)
                return problem(i, QStringLiteral("増分値が指定されていません。"));
            if (c.FlgPrefix && c.StrPrefix.isEmpty())
                return problem(i, QStringLiteral("接頭句が指定されていません。"));
            break;
        }
        case stRandStr:
            if (c.StrType < 0)
                return problem(i, QStringLiteral("設定内容が指定されていません。"));
            // An unbounded column takes any length.
            if (c.Length > 0 && c.StrDigit.trimmed().toInt() > c.Length && c.DataType.toLower() != QLatin1String("text"))
                return problem(i, QStringLiteral("指定した長さが列の長さを超えています。"), true);
            break;
        case stSeqDate:
        case stSeqTime:
        case stSeqDtTm:
        case stRandDate:
        case stRandTime:
        case stRandDtTm: {
            const bool range = c.SetType == stRandDate || c.SetType == stRandTime || c.SetType == stRandDtTm;
            const QDateTime from = DateBound(c.DateFrom, blank);
            const QDateTime to = DateBound(c.DateTo, blank);
            if (!DateBoundStorable(c.DataType, from) || (range && !DateBoundStorable(c.DataType, to)))
                return problem(i, QStringLiteral("値範囲の日付が無効です。"));
            if (range && from > to)
                return problem(i, QStringLiteral("From ＞ To の指定はできません。"));
            break;
        }
        case stIn:
            if (c.Variable.isEmpty())
                return problem(i, QStringLiteral("選択値が指定されていません。"));
            break;
        case stVar:
            if (c.Variable.join(QString()).trimmed().isEmpty())
                return problem(i, QStringLiteral("固定値が指定されていません。"));
            if (!fixedValueValid(c.Variable))
                return problem(i, QStringLiteral("固定値として設定された値が無効です。"));
            break;
        case stTemplate:
            if (c.TemplateName1.isEmpty() && c.TemplateName2.isEmpty())
                return problem(i, QStringLiteral("テンプレートファイルが指定されていません。"));
            break;
        case stLink:
            if (c.LinkTable.isEmpty())
                return problem(i, QStringLiteral("リンクテーブルが指定されていません。"));
            if (c.LinkColumn.isEmpty())
                return problem(i, QStringLiteral("リンクテーブル列が指定されていません。"));
            break;
        case stMaster:
            if (c.LinkColumn.isEmpty())
                return problem(i, QStringLiteral("マスターテーブル列が指定されていません。"));
            break;
        default:
            break;
        }
        any = true;
    }
    if (!any)
        return problem(-1, QStringLiteral("いずれかの項目に設定値を指定して下さい。"));
    return std::nullopt;
}

void FixedValueValidAsync(TkxConnection &connection, const QStringList &lines, QObject *context,
                          std::function<void(bool valid, std::exception_ptr failure)> done)
{
    const QString sql = QStringLiteral("SELECT ") + lines.join(QStringLiteral("\r\n"));
    auto *keeper = new TkxTransactionKeeper(connection, context);
    const QPointer<TkxTransactionKeeper> begun(keeper);
    const QPointer<QObject> owner(context);
    connection.StartTransactionAsync(keeper, [begun, owner, sql, done](std::exception_ptr failure) {
        if (!begun)
            return;
        if (failure || !begun->Connection()) {
            delete begun.data();
            done(false, failure ? failure : std::make_exception_ptr(EAbort()));
            return;
        }
        KxSendOneAsync(*begun->Connection(), sql, {}, begun, [begun, owner, done](const TkxAsyncResult &r) {
            if (!begun)
                return;
            std::exception_ptr failure;
            if (r.error) {
                try {
                    std::rethrow_exception(r.error);
                } catch (const EkxDBError &e) {
                    // The server's refusal says the value is not valid; a
                    // cancel or a lost session says nothing of it.
                    if (e.isConnectionLost() || kxdb::IsCancel(r.error))
                        failure = r.error;
                } catch (...) {
                    failure = r.error;
                }
            }
            const bool valid = !r.error;
            begun->End(false, [owner, done, valid, failure](std::exception_ptr) {
                if (owner)
                    done(valid, failure);
            });
        });
    });
}

namespace {

// The test run's host: Escape as the caller tells it, no log and no question.
class TStopHost : public IGenRunHost
{
public:
    explicit TStopHost(std::function<bool()> stopped) : m_stopped(std::move(stopped)) {}
    void Log(const QStringList &) override {}
    bool Stopped() override { return m_stopped(); }
    TGenAnswer AskContinue(const QString &) override { return TGenAnswer::Stop; }

private:
    std::function<bool()> m_stopped;
};

// One test run between its statements, kept by the callbacks that go on with it.
struct TTestRun
{
    TTestRun(TkxConnection &connection, const TGenTable &table, const TGenRunSettings &s, std::function<bool()> stopped)
        : settings(s), host(std::move(stopped)), run(connection, table, settings, host), connection(&connection)
    {
    }
    TGenRunSettings settings;
    TStopHost host;
    TGenRun run;
    QPointer<TkxConnection> connection;
    QPointer<QObject> context;
    qint64 limit = 0;
    QVector<TGenRun::TRead> reads;
    qsizetype nextRead = 0;
    std::vector<TBatch> batches;
    size_t nextBatch = 0;
    std::function<void(bool made, std::exception_ptr failure)> done;

    // A statement cancelled (Escape) ends the test as stopped.
    void fail(std::exception_ptr error)
    {
        if (kxdb::IsCancel(error))
            done(false, nullptr);
        else
            done(true, error);
    }
};

void sendTestBatches(const std::shared_ptr<TTestRun> &t)
{
    if (t->nextBatch >= t->batches.size()) {
        t->done(true, nullptr);
        return;
    }
    if (t->host.Stopped()) {
        t->done(false, nullptr);
        return;
    }
    if (!t->context || !t->connection) {
        t->done(false, std::make_exception_ptr(EAbort()));
        return;
    }
    const TBatch &batch = t->batches.at(t->nextBatch++);
    t->run.SendAsync(batch, t->context, [t](std::exception_ptr error) {
        if (error)
            t->fail(error);
        else
            sendTestBatches(t);
    });
}

void makeTestRows(const std::shared_ptr<TTestRun> &t)
{
    bool made = false;
    try {
        made = t->run.MakeRows(t->limit, [t] {
            t->batches.push_back(t->run.TakeBatch());
            return true;
        });
        if (made)
            t->batches.push_back(t->run.TakeBatch());
        t->run.FreeLinkQueries();
    } catch (...) {
        t->done(true, std::current_exception());
        return;
    }
    if (!made) {
        t->done(false, nullptr);
        return;
    }
    sendTestBatches(t);
}

void readTestRows(const std::shared_ptr<TTestRun> &t)
{
    if (t->nextRead >= t->reads.size()) {
        makeTestRows(t);
        return;
    }
    if (!t->context || !t->connection) {
        t->done(false, std::make_exception_ptr(EAbort()));
        return;
    }
    const TGenRun::TRead read = t->reads.at(t->nextRead++);
    ReadRowsAsync(*t->connection, read.Sql, t->context,
                  [t, rows = read.Rows](QVector<QVector<TGenValue>> got, std::exception_ptr error) {
                      if (error) {
                          t->fail(error);
                          return;
                      }
                      *rows = std::move(got);
                      readTestRows(t);
                  });
}

} // namespace

void RunTestRowsAsync(TkxConnection &connection, const TGenTable &table, const TGenRunSettings &settings,
                      const QString &target, qint64 limit, QObject *context, std::function<bool()> stopped,
                      std::function<void(bool made, std::exception_ptr failure)> done)
{
    auto t = std::make_shared<TTestRun>(connection, table, settings, std::move(stopped));
    t->context = context;
    t->limit = limit;
    const QPointer<QObject> owner(context);
    t->done = [owner, done](bool made, std::exception_ptr failure) {
        if (owner)
            done(made, failure);
    };
    try {
        t->run.SetTarget(target);
        t->run.Plan();
        if (settings.Mode == gmUpdate)
            t->run.PlanKeys(target);
        t->reads = t->run.Reads();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        QMetaObject::invokeMethod(context, [t, error] { t->done(true, error); }, Qt::QueuedConnection);
        return;
    }
    readTestRows(t);
}

} // namespace datagen

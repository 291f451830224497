#include "kxconnection.h"

#include "kxdataset.h"
#include "kxpgexec.h"
#include "kxsqlscan.h"
#include "kxtextcodec.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace kxconnection {

// iconv names of the server encodings Qt cannot convert itself.
QByteArray iconvName(const QString &pgEncoding)
{
    static const QHash<QString, QByteArray> names = {
        {QStringLiteral("SJIS"), "CP932"},
        {QStringLiteral("SHIFT_JIS_2004"), "SHIFT_JISX0213"},
        {QStringLiteral("EUC_JP"), "EUC-JP"},
        {QStringLiteral("EUC_JIS_2004"), "EUC-JISX0213"},
        {QStringLiteral("EUC_KR"), "EUC-KR"},
        {QStringLiteral("EUC_CN"), "EUC-CN"},
        {QStringLiteral("EUC_TW"), "EUC-TW"},
        {QStringLiteral("UHC"), "CP949"},
        {QStringLiteral("BIG5"), "BIG5"},
        {QStringLiteral("GBK"), "GBK"},
        {QStringLiteral("GB18030"), "GB18030"},
        {QStringLiteral("KOI8R"), "KOI8-R"},
        {QStringLiteral("KOI8U"), "KOI8-U"},
        {QStringLiteral("LATIN1"), "ISO-8859-1"},
        {QStringLiteral("LATIN2"), "ISO-8859-2"},
        {QStringLiteral("LATIN9"), "ISO-8859-15"},
        {QStringLiteral("ISO_8859_5"), "ISO-8859-5"},
        {QStringLiteral("ISO_8859_7"), "ISO-8859-7"},
        {QStringLiteral("WIN1250"), "CP1250"},
        {QStringLiteral("WIN1251"), "CP1251"},
        {QStringLiteral("WIN1252"), "CP1252"},
        {QStringLiteral("WIN1253"), "CP1253"},
        {QStringLiteral("WIN1254"), "CP1254"},
        {QStringLiteral("WIN1256"), "CP1256"},
        {QStringLiteral("WIN866"), "CP866"},
    };
    return names.value(pgEncoding.toUpper(), pgEncoding.toLatin1());
}

int versionNumber(const QString &text)
{
    // "15.18 (Debian ...)", "9.6.24", "17beta1", "16rc1"
    QString num = text.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(','), 0, 0);
    for (const char *tag : {"beta", "rc", "devel"}) {
        const qsizetype at = num.indexOf(QLatin1String(tag));
        if (at >= 0)
            num = num.left(at) + QStringLiteral(".0");
    }
    const QStringList parts = num.split(QLatin1Char('.'));
    bool ok = true;
    int result = 0;
    const int weights[] = {10000, 100, 1};
    for (int i = 0; i < parts.size() && i < 3; ++i) {
        bool partOk = false;
        const int v = parts[i].toInt(&partOk);
        ok = ok && partOk;
        result += v * weights[i];
    }
    return ok ? result : 999999;
}

} // namespace kxconnection

struct TkxConnection::Impl
{
    QMutex cancelLock;
    PGcancel *cancel = nullptr;
    QString encoding;               // client encoding of the codecs below
    int encodingId = -1;
    bool utf8 = true;
    std::unique_ptr<kxdb::IconvCodec> toServer, fromServer;
    std::map<Oid, kxdb::TableMeta> tables;
    int version = 0;
};

void TkxConnectionParams::setValue(const QString &name, const QString &value)
{
    const QString key = name.toLower();
    if (!m_values.contains(key))
        m_names.append(name);
    m_values.insert(key, value);
}

void TkxConnectionParams::Add(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0)
        setValue(line.left(eq).trimmed(), line.mid(eq + 1));
}

struct TkxConnectionAccess
{
    static std::map<Oid, kxdb::TableMeta> &tables(TkxConnection &c) { return c.d->tables; }
    static void deliver(TkxConnection &c, const TkxDBNotice &n) { c.deliverNotice(n); }
};

namespace kxconnection {

void noticeReceiver(void *arg, const PGresult *res)
{
    auto *conn = static_cast<TkxConnection *>(arg);
    auto field = [res](int code) {
        const char *v = PQresultErrorField(res, code);
        return v ? QString::fromUtf8(v) : QString();
    };
    TkxDBNotice n;
    n.severity = field(PG_DIAG_SEVERITY_NONLOCALIZED);
    if (n.severity.isEmpty())
        n.severity = field(PG_DIAG_SEVERITY);
    n.sqlState = field(PG_DIAG_SQLSTATE);
    n.message = field(PG_DIAG_MESSAGE_PRIMARY);
    n.detail = field(PG_DIAG_MESSAGE_DETAIL);
    n.hint = field(PG_DIAG_MESSAGE_HINT);
    TkxConnectionAccess::deliver(*conn, n);
}

} // namespace kxconnection

TkxConnection::TkxConnection(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

// The handler runs at once on the thread that runs the statement; the signal
// follows Qt's rules for the receivers' threads.
void TkxConnection::deliverNotice(const TkxDBNotice &n)
{
    if (m_noticeHandler)
        m_noticeHandler(n);
    emit notice(n);
}

TkxConnection::~TkxConnection()
{
    Close();
}

void TkxConnection::setNoticeHandler(std::function<void(const TkxDBNotice &)> handler)
{
    m_noticeHandler = std::move(handler);
}

bool TkxConnection::Connected() const
{
    return m_conn && !m_lost && PQstatus(m_conn) == CONNECTION_OK;
}

void TkxConnection::Open()
{
    if (Connected())
        return;
    Close();
    auto param = [this](const char *name) { return m_params.Values(QLatin1String(name)).toUtf8(); };
    QByteArray host = param("Server");
    QByteArray port = param("Port");
    QByteArray db = param("Database");
    QByteArray user = param("User_Name");
    QByteArray password = param("Password");
    QByteArray timeout = param("LoginTimeout");
    if (timeout.trimmed().isEmpty())
        timeout = "15";
    QByteArray encoding = param("CharacterSet");
    if (encoding.trimmed().isEmpty())
        encoding = "UTF8";
    QByteArray appName = param("ApplicationName");
    // Literals are read the standard way in every session; dates come in ISO
    // form so that the layer can read them whatever the server's default.
    QByteArray options = "-c standard_conforming_strings=on -c DateStyle=ISO";

    std::vector<const char *> keys;
    std::vector<const char *> values;
    auto add = [&](const char *k, const QByteArray &v) {
        if (!v.isEmpty()) {
            keys.push_back(k);
            values.push_back(v.constData());
        }
    };
    add("host", host);
    add("port", port);
    add("dbname", db);
    add("user", user);
    add("password", password);
    add("connect_timeout", timeout);
    add("client_encoding", encoding);
    add("application_name", appName);
    add("options", options);
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn)
        throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("libpq: out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw EkxDBError(TkxDBErrorKind::ekConnection, msg);
    }
    m_conn = conn;
    m_lost = false;
    m_savepoints.clear();
    m_ownTransaction = false;
    d->tables.clear();
    PQsetNoticeReceiver(m_conn, &kxconnection::noticeReceiver, this);
    {
        QMutexLocker lock(&d->cancelLock);
        d->cancel = PQgetCancel(m_conn);
    }
    d->version = kxconnection::versionNumber(ServerVersion());
    d->encoding.clear();
    d->encodingId = -1;
    emit afterConnect();
}

void TkxConnection::Close()
{
    if (!m_conn)
        return;
    if (m_fetchOwner) {
        TkxDataSet *owner = m_fetchOwner;
        m_fetchOwner = nullptr;
        owner->discardPendingFetch();
    }
    {
        QMutexLocker lock(&d->cancelLock);
        if (d->cancel)
            PQfreeCancel(d->cancel);
        d->cancel = nullptr;
    }
    PQfinish(m_conn);
    m_conn = nullptr;
    m_savepoints.clear();
    m_ownTransaction = false;
    d->tables.clear();
    emit afterDisconnect();
}

void TkxConnection::Reconnect()
{
    Close();
    m_lost = false;
    Open();
}

int TkxConnection::ServerVersionNo() const
{
    return m_conn ? d->version : 0;
}

QString TkxConnection::ServerVersion() const
{
    return ServerParameter(QStringLiteral("server_version"));
}

int TkxConnection::BackendPid() const
{
    return m_conn ? PQbackendPID(m_conn) : 0;
}

QString TkxConnection::ClientEncoding() const
{
    return m_conn ? QString::fromLatin1(pg_encoding_to_char(PQclientEncoding(m_conn))) : QString();
}

QString TkxConnection::ServerParameter(const QString &name) const
{
    if (!m_conn)
        return QString();
    const char *v = PQparameterStatus(m_conn, name.toUtf8().constData());
    return v ? QString::fromUtf8(v) : QString();
}

QString TkxConnection::CurrentDatabase() const
{
    return m_conn ? QString::fromUtf8(PQdb(m_conn)) : QString();
}

QString TkxConnection::CurrentUser() const
{
    return m_conn ? QString::fromUtf8(PQuser(m_conn)) : QString();
}

bool TkxConnection::Cancel()
{
    QMutexLocker lock(&d->cancelLock);
    if (!d->cancel)
        return false;
    char err[256];
    return PQcancel(d->cancel, err, sizeof err) == 1;
}

void TkxConnection::ensureConnected() const
{
    if (m_lost)
        throw EkxDBError(TkxDBErrorKind::ekConnectionLost,
                         QStringLiteral("サーバーとの接続が切断されています。ウィンドウを閉じて、もう一度ログオンしてください。"));
    if (!m_conn)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("データベースに接続されていません。"));
}

void TkxConnection::acquire(TkxDataSet *requester)
{
    ensureConnected();
    if (m_fetchOwner && m_fetchOwner != requester) {
        TkxDataSet *owner = m_fetchOwner;
        owner->resolvePendingFetch();
        if (m_fetchOwner == owner) // stopped without finishing: drop the rest
            owner->discardPendingFetch();
    }
}

void TkxConnection::detachDataSet(TkxDataSet *ds)
{
    if (m_fetchOwner == ds)
        m_fetchOwner = nullptr;
}

void TkxConnection::raiseLost(const QString &libpqMessage)
{
    m_lost = true;
    if (m_fetchOwner) {
        TkxDataSet *owner = m_fetchOwner;
        m_fetchOwner = nullptr;
        owner->discardPendingFetch();
    }
    m_savepoints.clear();
    m_ownTransaction = false;
    emit connectionLost();
    QString msg = QStringLiteral("サーバーとの接続が切断されました。");
    if (!libpqMessage.trimmed().isEmpty())
        msg += QLatin1Char('\n') + libpqMessage.trimmed();
    throw EkxDBError(TkxDBErrorKind::ekConnectionLost, msg);
}

void TkxConnection::checkAlive(const QString &libpqMessage)
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_BAD)
        raiseLost(libpqMessage);
}

QByteArray TkxConnection::encode(const QString &text) const
{
    const_cast<TkxConnection *>(this)->syncEncoding();
    if (d->utf8)
        return text.toUtf8();
    const QByteArray utf8 = text.toUtf8();
    return d->toServer->convert(utf8.constData(), size_t(utf8.size()));
}

QString TkxConnection::decode(const char *data, qsizetype len) const
{
    const_cast<TkxConnection *>(this)->syncEncoding();
    if (d->utf8)
        return QString::fromUtf8(data, len);
    const QByteArray utf8 = d->fromServer->convert(data, size_t(len));
    return QString::fromUtf8(utf8);
}

// Follows the session's client encoding (a "SET client_encoding" changes it).
void TkxConnection::syncEncoding()
{
    if (!m_conn)
        return;
    const int id = PQclientEncoding(m_conn);
    if (id == d->encodingId)
        return;
    d->encodingId = id;
    const QString enc = QString::fromLatin1(pg_encoding_to_char(id));
    d->encoding = enc;
    d->utf8 = enc == QLatin1String("UTF8") || enc == QLatin1String("SQL_ASCII");
    d->toServer.reset();
    d->fromServer.reset();
    if (!d->utf8) {
        const QByteArray name = kxconnection::iconvName(enc);
        d->toServer = std::make_unique<kxdb::IconvCodec>(name.constData(), "UTF-8");
        d->fromServer = std::make_unique<kxdb::IconvCodec>("UTF-8", name.constData());
        if (!d->toServer->valid() || !d->fromServer->valid()) {
            d->utf8 = true;
            d->toServer.reset();
            d->fromServer.reset();
        }
    }
}

void TkxConnection::invalidateMetadata()
{
    d->tables.clear();
}

qint64 TkxConnection::ExecSQL(const QString &sql)
{
    return ExecSQL(sql, {});
}

namespace kxconnection {

// Replaces ":NAME" markers by $n (one number per distinct name, in order).
QString numberMarkers(const QString &sql, QStringList *names, kxdb::PositionMap *map)
{
    const QList<TkxSQLMarker> markers = KxScanSQL(sql, TkxSQLScanOptions());
    QString out;
    qsizetype last = 0;
    for (const TkxSQLMarker &m : markers) {
        qsizetype idx = names->indexOf(m.name);
        if (idx < 0) {
            names->append(m.name);
            idx = names->size() - 1;
        }
        out += sql.mid(last, m.start - last);
        const QString marker = QLatin1Char('$') + QString::number(idx + 1);
        map->add(out.size(), marker.size(), m.start, m.length);
        out += marker;
        last = m.start + m.length;
    }
    return out + sql.mid(last);
}

} // namespace kxconnection

namespace kxconnection {

// Turns the :NAME markers of sql into $n and binds values to them in order of
// appearance; the text is returned unchanged when there are no values.
QString bindPositional(TkxConnection &conn, const QString &sql, const QVariantList &values,
                       kxdb::WireParams &params, kxdb::PositionMap &map)
{
    QString text = sql;
    if (!values.isEmpty()) {
        QStringList names;
        text = numberMarkers(sql, &names, &map);
        for (qsizetype i = 0; i < names.size(); ++i)
            params.items.push_back(kxdb::toWire(conn, names[i], ftUnknown, values.value(i)));
    }
    params.seal();
    return text;
}

} // namespace kxconnection

qint64 TkxConnection::ExecSQL(const QString &sql, const QVariantList &values)
{
    kxdb::checkSQLText(sql);
    acquire(nullptr);
    kxdb::WireParams params;
    kxdb::PositionMap map;
    const QString text = kxconnection::bindPositional(*this, sql, values, params, map);
    try {
        return runCommand(sql, encode(text), values.isEmpty() ? nullptr : &params, nullptr);
    } catch (const EkxDBError &e) {
        map.rethrow(e);
    }
}

bool TkxConnection::finishCopy(int status, const QByteArray *copyIn)
{
    if (status == PGRES_COPY_IN) {
        if (copyIn) {
            if (!copyIn->isEmpty() && PQputCopyData(m_conn, copyIn->constData(), int(copyIn->size())) != 1)
                return false;
            return PQputCopyEnd(m_conn, nullptr) == 1;
        }
        return PQputCopyEnd(m_conn, "COPY FROM STDIN needs data that this statement does not carry") == 1;
    }
    if (status == PGRES_COPY_OUT) {
        char *buf = nullptr;
        int n;
        while ((n = PQgetCopyData(m_conn, &buf, 0)) > 0)
            PQfreemem(buf);
        return n == -1;
    }
    return true;
}

qint64 TkxConnection::runCommand(const QString &originalSql, const QByteArray &bytes, const kxdb::WireParams *params,
                                 QString *tagOut, const QByteArray *copyIn)
{
    const int sent = params ? PQsendQueryParams(m_conn, bytes.constData(), params->count(), params->types.data(),
                                                params->values.data(), params->lengths.data(),
                                                params->formats.data(), 0)
                            : PQsendQuery(m_conn, bytes.constData());
    if (!sent) {
        const QString msg = QString::fromUtf8(PQerrorMessage(m_conn));
        checkAlive(msg);
        throw EkxDBError(TkxDBErrorKind::ekClient, msg.trimmed());
    }
    PQsetSingleRowMode(m_conn);
    qint64 affected = 0;
    kxdb::Result failed;
    QString tag;
    while (PGresult *r = PQgetResult(m_conn)) {
        kxdb::Result res(r);
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_SINGLE_TUPLE)
            continue;
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            if (!finishCopy(st, copyIn))
                checkAlive(QString::fromUtf8(PQerrorMessage(m_conn)));
            continue;
        }
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
            if (!failed)
                failed = std::move(res);
            continue;
        }
        affected = QByteArray(PQcmdTuples(r)).toLongLong();
        tag = QString::fromLatin1(PQcmdStatus(r));
    }
    if (tagOut)
        *tagOut = tag;
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        m_savepoints.clear();
        m_ownTransaction = false;
    }
    if (failed) {
        kxdb::raiseResult(*this, failed.get());
        return 0;
    }
    checkAlive(QString::fromUtf8(PQerrorMessage(m_conn)));
    const QString kw = KxFirstSQLKeyword(originalSql);
    if ((kw == QLatin1String("COMMIT") || kw == QLatin1String("END")) && tag == QLatin1String("ROLLBACK"))
        throw EkxDBError(TkxDBErrorKind::ekServer,
                         QStringLiteral("ERROR: トランザクションはエラーのため取り消されました。COMMIT は行われていません。"));
    if (!tag.startsWith(QLatin1String("SELECT")) && !tag.startsWith(QLatin1String("INSERT"))
        && !tag.startsWith(QLatin1String("UPDATE")) && !tag.startsWith(QLatin1String("DELETE")))
        invalidateMetadata();
    return affected;
}

QVariant TkxConnection::ExecSQLScalar(const QString &sql, const QVariantList &values)
{
    kxdb::checkSQLText(sql);
    acquire(nullptr);
    kxdb::WireParams params;
    kxdb::PositionMap map;
    const QString text = kxconnection::bindPositional(*this, sql, values, params, map);
    const QByteArray bytes = encode(text);
    kxdb::Result res(PQexecParams(m_conn, bytes.constData(), params.count(), params.types.data(),
                                  params.values.data(), params.lengths.data(), params.formats.data(), 0));
    const ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
        // A COPY has no value to return; end it and keep its error, if any.
        finishCopy(st, nullptr);
        kxdb::Result failed, last;
        while (PGresult *r = PQgetResult(m_conn)) {
            if (!kxdb::resultOk(r) && !failed)
                failed.reset(r);
            else
                last.reset(r);
        }
        res = failed ? std::move(failed) : std::move(last);
        if (kxdb::resultOk(res.get()))
            return QVariant();
    }
    if (!kxdb::resultOk(res.get())) {
        try {
            kxdb::raiseResult(*this, res.get());
        } catch (const EkxDBError &e) {
            map.rethrow(e);
        }
        return QVariant();
    }
    if (PQntuples(res.get()) < 1 || PQnfields(res.get()) < 1 || PQgetisnull(res.get(), 0, 0))
        return QVariant();
    const kxdb::TypeInfo ti = kxdb::typeInfo(PQftype(res.get(), 0), PQfmod(res.get(), 0), 18, 4);
    const QByteArray text0(PQgetvalue(res.get(), 0, 0), PQgetlength(res.get(), 0, 0));
    return kxdb::textToValue(ti.type, PQftype(res.get(), 0), text0, this);
}

bool TkxConnection::InTransaction() const
{
    if (!m_conn)
        return false;
    const PGTransactionStatusType st = PQtransactionStatus(m_conn);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

void TkxConnection::StartTransaction()
{
    ensureConnected();
    acquire(nullptr);
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        m_savepoints.clear();
        ExecSQL(QStringLiteral("BEGIN"));
        m_ownTransaction = true;
        return;
    }
    const QString name = QStringLiteral("kx_savepoint_%1").arg(++m_savepointSeq);
    ExecSQL(QStringLiteral("SAVEPOINT ") + name);
    m_savepoints.append(name);
}

void TkxConnection::Commit()
{
    ensureConnected();
    acquire(nullptr);
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        m_savepoints.clear();
        m_ownTransaction = false;
        return;
    }
    if (!m_savepoints.isEmpty()) {
        const QString name = m_savepoints.takeLast();
        ExecSQL(QStringLiteral("RELEASE SAVEPOINT ") + name);
        return;
    }
    m_ownTransaction = false;
    ExecSQL(QStringLiteral("COMMIT"));
}

void TkxConnection::Rollback()
{
    ensureConnected();
    acquire(nullptr);
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        m_savepoints.clear();
        m_ownTransaction = false;
        return;
    }
    if (!m_savepoints.isEmpty()) {
        const QString name = m_savepoints.takeLast();
        ExecSQL(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
        ExecSQL(QStringLiteral("RELEASE SAVEPOINT ") + name);
        return;
    }
    m_ownTransaction = false;
    ExecSQL(QStringLiteral("ROLLBACK"));
}

namespace kxdb {

std::map<Oid, const TableMeta *> loadTableMeta(TkxConnection &conn, const std::vector<Oid> &oids)
{
    auto &cache = TkxConnectionAccess::tables(conn);
    std::vector<Oid> missing;
    for (Oid o : oids) {
        if (o != 0 && !cache.count(o) && std::find(missing.begin(), missing.end(), o) == missing.end())
            missing.push_back(o);
    }
    if (!missing.empty()) {
        QByteArray list = "{";
        for (size_t i = 0; i < missing.size(); ++i) {
            if (i)
                list += ',';
            list += QByteArray::number(missing[i]);
        }
        list += '}';
        static const char *const sql =
            "SELECT c.oid, n.nspname, c.relname, c.relkind::text, a.attnum, a.attname, a.attnotnull, "
            "       pk.indkey::text "
            "FROM pg_catalog.pg_class c "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
            "LEFT JOIN pg_catalog.pg_index pk ON pk.indrelid = c.oid AND pk.indisprimary "
            "WHERE c.oid = ANY ($1::oid[])";
        const char *values[1] = {list.constData()};
        Result res(PQexecParams(conn.Handle(), sql, 1, nullptr, values, nullptr, nullptr, 0));
        if (!resultOk(res.get()))
            raiseResult(conn, res.get());
        else {
            for (int r = 0; r < PQntuples(res.get()); ++r) {
                const Oid oid = Oid(QByteArray(PQgetvalue(res.get(), r, 0)).toUInt());
                TableMeta &t = cache[oid];
                if (t.oid == 0) {
                    t.oid = oid;
                    t.schema = conn.decode(PQgetvalue(res.get(), r, 1), PQgetlength(res.get(), r, 1));
                    t.name = conn.decode(PQgetvalue(res.get(), r, 2), PQgetlength(res.get(), r, 2));
                    t.relkind = PQgetvalue(res.get(), r, 3)[0];
                    if (!PQgetisnull(res.get(), r, 7)) {
                        for (const QByteArray &k : QByteArray(PQgetvalue(res.get(), r, 7)).split(' '))
                            if (!k.isEmpty())
                                t.keyColumns.push_back(k.toInt());
                    }
                }
                const int attnum = QByteArray(PQgetvalue(res.get(), r, 4)).toInt();
                t.columns[attnum] = conn.decode(PQgetvalue(res.get(), r, 5), PQgetlength(res.get(), r, 5));
                t.notNull[attnum] = PQgetvalue(res.get(), r, 6)[0] == 't';
            }
        }
    }
    std::map<Oid, const TableMeta *> out;
    for (Oid o : oids) {
        auto it = cache.find(o);
        if (it != cache.end())
            out[o] = &it->second;
    }
    return out;
}

} // namespace kxdb

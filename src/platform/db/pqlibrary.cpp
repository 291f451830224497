#include "pqlibrary.h"

#include "kxdberror.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <mutex>

// libpq is loaded when the first connection is opened, not at start: it and
// the libraries it brings (TLS, Kerberos, LDAP) cost the program's start
// megabytes of memory and hundreds of page faults before any window needs a
// connection. The program calls libpq's functions by their usual names: each
// is defined here and calls through a pointer that first leads to a stub that
// loads the library and then to libpq's own function.

#define KX_PQ_FUNCTIONS \
    X(PQbackendPID) \
    X(PQcancel) \
    X(PQclear) \
    X(PQclientEncoding) \
    X(PQcmdStatus) \
    X(PQcmdTuples) \
    X(PQconnectPoll) \
    X(PQconnectStartParams) \
    X(PQconsumeInput) \
    X(PQdb) \
    X(PQenterPipelineMode) \
    X(PQerrorMessage) \
    X(PQexitPipelineMode) \
    X(PQfinish) \
    X(PQfmod) \
    X(PQfname) \
    X(PQfreeCancel) \
    X(PQfreemem) \
    X(PQftable) \
    X(PQftablecol) \
    X(PQftype) \
    X(PQgetCancel) \
    X(PQgetCopyData) \
    X(PQgetResult) \
    X(PQgetisnull) \
    X(PQgetlength) \
    X(PQgetvalue) \
    X(PQhost) \
    X(PQisBusy) \
    X(PQnfields) \
    X(PQntuples) \
    X(PQparameterStatus) \
    X(PQpipelineStatus) \
    X(PQpipelineSync) \
    X(PQport) \
    X(PQputCopyData) \
    X(PQputCopyEnd) \
    X(PQresultErrorField) \
    X(PQresultErrorMessage) \
    X(PQresultStatus) \
    X(PQsendDescribePrepared) \
    X(PQsendPrepare) \
    X(PQsendQuery) \
    X(PQsendQueryParams) \
    X(PQsendQueryPrepared) \
    X(PQsetNoticeReceiver) \
    X(PQsetSingleRowMode) \
    X(PQsocket) \
    X(PQstatus) \
    X(PQtransactionStatus) \
    X(PQuser) \
    X(pg_char_to_encoding) \
    X(pg_encoding_to_char)

namespace pqlibrary_cpp {

struct TkxPqApi
{
#define X(name) decltype(&::name) name;
    KX_PQ_FUNCTIONS
#undef X
};

extern TkxPqApi g_api;
bool g_loaded = false;
QString g_error;

void loadLibrary()
{
    void *handle = dlopen(KX_LIBPQ_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        g_error = QString::fromLocal8Bit(dlerror());
        return;
    }
    TkxPqApi found{};
#define X(name) \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name)); \
    if (!found.name) { \
        g_error = QStringLiteral(KX_LIBPQ_SONAME ": no " #name); \
        return; \
    }
    KX_PQ_FUNCTIONS
#undef X
    g_api = found;
    g_loaded = true;
}

bool load()
{
    static std::once_flag once;
    std::call_once(once, loadLibrary);
    return g_loaded;
}

void loadOrThrow()
{
    if (!load())
        throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("libpq: ") + g_error);
}

int load_PQbackendPID(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQbackendPID(conn);
}

int load_PQcancel(PGcancel *cancel, char *errbuf, int errbufsize)
{
    loadOrThrow();
    return g_api.PQcancel(cancel, errbuf, errbufsize);
}

void load_PQclear(PGresult *res)
{
    loadOrThrow();
    g_api.PQclear(res);
}

int load_PQclientEncoding(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQclientEncoding(conn);
}

char *load_PQcmdStatus(PGresult *res)
{
    loadOrThrow();
    return g_api.PQcmdStatus(res);
}

char *load_PQcmdTuples(PGresult *res)
{
    loadOrThrow();
    return g_api.PQcmdTuples(res);
}

PostgresPollingStatusType load_PQconnectPoll(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQconnectPoll(conn);
}

PGconn *load_PQconnectStartParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
    loadOrThrow();
    return g_api.PQconnectStartParams(keywords, values, expand_dbname);
}

int load_PQconsumeInput(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQconsumeInput(conn);
}

char *load_PQdb(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQdb(conn);
}

int load_PQenterPipelineMode(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQenterPipelineMode(conn);
}

char *load_PQerrorMessage(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQerrorMessage(conn);
}

int load_PQexitPipelineMode(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQexitPipelineMode(conn);
}

void load_PQfinish(PGconn *conn)
{
    loadOrThrow();
    g_api.PQfinish(conn);
}

int load_PQfmod(const PGresult *res, int field_num)
{
    loadOrThrow();
    return g_api.PQfmod(res, field_num);
}

char *load_PQfname(const PGresult *res, int field_num)
{
    loadOrThrow();
    return g_api.PQfname(res, field_num);
}

void load_PQfreeCancel(PGcancel *cancel)
{
    loadOrThrow();
    g_api.PQfreeCancel(cancel);
}

void load_PQfreemem(void *ptr)
{
    loadOrThrow();
    g_api.PQfreemem(ptr);
}

Oid load_PQftable(const PGresult *res, int field_num)
{
    loadOrThrow();
    return g_api.PQftable(res, field_num);
}

int load_PQftablecol(const PGresult *res, int field_num)
{
    loadOrThrow();
    return g_api.PQftablecol(res, field_num);
}

Oid load_PQftype(const PGresult *res, int field_num)
{
    loadOrThrow();
    return g_api.PQftype(res, field_num);
}

PGcancel *load_PQgetCancel(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQgetCancel(conn);
}

int load_PQgetCopyData(PGconn *conn, char **buffer, int async)
{
    loadOrThrow();
    return g_api.PQgetCopyData(conn, buffer, async);
}

PGresult *load_PQgetResult(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQgetResult(conn);
}

int load_PQgetisnull(const PGresult *res, int tup_num, int field_num)
{
    loadOrThrow();
    return g_api.PQgetisnull(res, tup_num, field_num);
}

int load_PQgetlength(const PGresult *res, int tup_num, int field_num)
{
    loadOrThrow();
    return g_api.PQgetlength(res, tup_num, field_num);
}

char *load_PQgetvalue(const PGresult *res, int tup_num, int field_num)
{
    loadOrThrow();
    return g_api.PQgetvalue(res, tup_num, field_num);
}

char *load_PQhost(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQhost(conn);
}

int load_PQisBusy(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQisBusy(conn);
}

int load_PQnfields(const PGresult *res)
{
    loadOrThrow();
    return g_api.PQnfields(res);
}

int load_PQntuples(const PGresult *res)
{
    loadOrThrow();
    return g_api.PQntuples(res);
}

const char *load_PQparameterStatus(const PGconn *conn, const char *paramName)
{
    loadOrThrow();
    return g_api.PQparameterStatus(conn, paramName);
}

PGpipelineStatus load_PQpipelineStatus(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQpipelineStatus(conn);
}

int load_PQpipelineSync(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQpipelineSync(conn);
}

char *load_PQport(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQport(conn);
}

int load_PQputCopyData(PGconn *conn, const char *buffer, int nbytes)
{
    loadOrThrow();
    return g_api.PQputCopyData(conn, buffer, nbytes);
}

int load_PQputCopyEnd(PGconn *conn, const char *errormsg)
{
    loadOrThrow();
    return g_api.PQputCopyEnd(conn, errormsg);
}

char *load_PQresultErrorField(const PGresult *res, int fieldcode)
{
    loadOrThrow();
    return g_api.PQresultErrorField(res, fieldcode);
}

char *load_PQresultErrorMessage(const PGresult *res)
{
    loadOrThrow();
    return g_api.PQresultErrorMessage(res);
}

ExecStatusType load_PQresultStatus(const PGresult *res)
{
    loadOrThrow();
    return g_api.PQresultStatus(res);
}

int load_PQsendDescribePrepared(PGconn *conn, const char *stmt)
{
    loadOrThrow();
    return g_api.PQsendDescribePrepared(conn, stmt);
}

int load_PQsendPrepare(PGconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    loadOrThrow();
    return g_api.PQsendPrepare(conn, stmtName, query, nParams, paramTypes);
}

int load_PQsendQuery(PGconn *conn, const char *query)
{
    loadOrThrow();
    return g_api.PQsendQuery(conn, query);
}

int load_PQsendQueryParams(PGconn *conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    loadOrThrow();
    return g_api.PQsendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

int load_PQsendQueryPrepared(PGconn *conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    loadOrThrow();
    return g_api.PQsendQueryPrepared(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}

PQnoticeReceiver load_PQsetNoticeReceiver(PGconn *conn, PQnoticeReceiver proc, void *arg)
{
    loadOrThrow();
    return g_api.PQsetNoticeReceiver(conn, proc, arg);
}

int load_PQsetSingleRowMode(PGconn *conn)
{
    loadOrThrow();
    return g_api.PQsetSingleRowMode(conn);
}

int load_PQsocket(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQsocket(conn);
}

ConnStatusType load_PQstatus(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQstatus(conn);
}

PGTransactionStatusType load_PQtransactionStatus(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQtransactionStatus(conn);
}

char *load_PQuser(const PGconn *conn)
{
    loadOrThrow();
    return g_api.PQuser(conn);
}

int load_pg_char_to_encoding(const char *name)
{
    loadOrThrow();
    return g_api.pg_char_to_encoding(name);
}

const char *load_pg_encoding_to_char(int encoding)
{
    loadOrThrow();
    return g_api.pg_encoding_to_char(encoding);
}

TkxPqApi g_api = {
#define X(name) &load_##name,
    KX_PQ_FUNCTIONS
#undef X
};

} // namespace pqlibrary_cpp

namespace kxpq {

bool Load(QString *error)
{
    const bool loaded = pqlibrary_cpp::load();
    if (!loaded && error)
        *error = pqlibrary_cpp::g_error;
    return loaded;
}

} // namespace kxpq


extern "C" {

int PQbackendPID(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQbackendPID(conn);
}

int PQcancel(PGcancel *cancel, char *errbuf, int errbufsize)
{
    return pqlibrary_cpp::g_api.PQcancel(cancel, errbuf, errbufsize);
}

void PQclear(PGresult *res)
{
    pqlibrary_cpp::g_api.PQclear(res);
}

int PQclientEncoding(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQclientEncoding(conn);
}

char *PQcmdStatus(PGresult *res)
{
    return pqlibrary_cpp::g_api.PQcmdStatus(res);
}

char *PQcmdTuples(PGresult *res)
{
    return pqlibrary_cpp::g_api.PQcmdTuples(res);
}

PostgresPollingStatusType PQconnectPoll(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQconnectPoll(conn);
}

PGconn *PQconnectStartParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
    return pqlibrary_cpp::g_api.PQconnectStartParams(keywords, values, expand_dbname);
}

int PQconsumeInput(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQconsumeInput(conn);
}

char *PQdb(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQdb(conn);
}

int PQenterPipelineMode(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQenterPipelineMode(conn);
}

char *PQerrorMessage(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQerrorMessage(conn);
}

int PQexitPipelineMode(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQexitPipelineMode(conn);
}

void PQfinish(PGconn *conn)
{
    pqlibrary_cpp::g_api.PQfinish(conn);
}

int PQfmod(const PGresult *res, int field_num)
{
    return pqlibrary_cpp::g_api.PQfmod(res, field_num);
}

char *PQfname(const PGresult *res, int field_num)
{
    return pqlibrary_cpp::g_api.PQfname(res, field_num);
}

void PQfreeCancel(PGcancel *cancel)
{
    pqlibrary_cpp::g_api.PQfreeCancel(cancel);
}

void PQfreemem(void *ptr)
{
    pqlibrary_cpp::g_api.PQfreemem(ptr);
}

Oid PQftable(const PGresult *res, int field_num)
{
    return pqlibrary_cpp::g_api.PQftable(res, field_num);
}

int PQftablecol(const PGresult *res, int field_num)
{
    return pqlibrary_cpp::g_api.PQftablecol(res, field_num);
}

Oid PQftype(const PGresult *res, int field_num)
{
    return pqlibrary_cpp::g_api.PQftype(res, field_num);
}

PGcancel *PQgetCancel(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQgetCancel(conn);
}

int PQgetCopyData(PGconn *conn, char **buffer, int async)
{
    return pqlibrary_cpp::g_api.PQgetCopyData(conn, buffer, async);
}

PGresult *PQgetResult(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQgetResult(conn);
}

int PQgetisnull(const PGresult *res, int tup_num, int field_num)
{
    return pqlibrary_cpp::g_api.PQgetisnull(res, tup_num, field_num);
}

int PQgetlength(const PGresult *res, int tup_num, int field_num)
{
    return pqlibrary_cpp::g_api.PQgetlength(res, tup_num, field_num);
}

char *PQgetvalue(const PGresult *res, int tup_num, int field_num)
{
    return pqlibrary_cpp::g_api.PQgetvalue(res, tup_num, field_num);
}

char *PQhost(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQhost(conn);
}

int PQisBusy(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQisBusy(conn);
}

int PQnfields(const PGresult *res)
{
    return pqlibrary_cpp::g_api.PQnfields(res);
}

int PQntuples(const PGresult *res)
{
    return pqlibrary_cpp::g_api.PQntuples(res);
}

const char *PQparameterStatus(const PGconn *conn, const char *paramName)
{
    return pqlibrary_cpp::g_api.PQparameterStatus(conn, paramName);
}

PGpipelineStatus PQpipelineStatus(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQpipelineStatus(conn);
}

int PQpipelineSync(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQpipelineSync(conn);
}

char *PQport(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQport(conn);
}

int PQputCopyData(PGconn *conn, const char *buffer, int nbytes)
{
    return pqlibrary_cpp::g_api.PQputCopyData(conn, buffer, nbytes);
}

int PQputCopyEnd(PGconn *conn, const char *errormsg)
{
    return pqlibrary_cpp::g_api.PQputCopyEnd(conn, errormsg);
}

char *PQresultErrorField(const PGresult *res, int fieldcode)
{
    return pqlibrary_cpp::g_api.PQresultErrorField(res, fieldcode);
}

char *PQresultErrorMessage(const PGresult *res)
{
    return pqlibrary_cpp::g_api.PQresultErrorMessage(res);
}

ExecStatusType PQresultStatus(const PGresult *res)
{
    return pqlibrary_cpp::g_api.PQresultStatus(res);
}

int PQsendDescribePrepared(PGconn *conn, const char *stmt)
{
    return pqlibrary_cpp::g_api.PQsendDescribePrepared(conn, stmt);
}

int PQsendPrepare(PGconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    return pqlibrary_cpp::g_api.PQsendPrepare(conn, stmtName, query, nParams, paramTypes);
}

int PQsendQuery(PGconn *conn, const char *query)
{
    return pqlibrary_cpp::g_api.PQsendQuery(conn, query);
}

int PQsendQueryParams(PGconn *conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    return pqlibrary_cpp::g_api.PQsendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

int PQsendQueryPrepared(PGconn *conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    return pqlibrary_cpp::g_api.PQsendQueryPrepared(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}

PQnoticeReceiver PQsetNoticeReceiver(PGconn *conn, PQnoticeReceiver proc, void *arg)
{
    return pqlibrary_cpp::g_api.PQsetNoticeReceiver(conn, proc, arg);
}

int PQsetSingleRowMode(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQsetSingleRowMode(conn);
}

int PQsocket(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQsocket(conn);
}

ConnStatusType PQstatus(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQstatus(conn);
}

PGTransactionStatusType PQtransactionStatus(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQtransactionStatus(conn);
}

char *PQuser(const PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQuser(conn);
}

int pg_char_to_encoding(const char *name)
{
    return pqlibrary_cpp::g_api.pg_char_to_encoding(name);
}

const char *pg_encoding_to_char(int encoding)
{
    return pqlibrary_cpp::g_api.pg_encoding_to_char(encoding);
}

} // extern "C"

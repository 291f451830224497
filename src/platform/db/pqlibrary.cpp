/*
 * Defines the libpq functions the program calls and passes them on through a table of function
 * pointers, g_api. The table starts out filled with stubs that carry loadOrThrow as their loader;
 * load() has the real addresses looked up in the opened library. KX_PQ_FUNCTIONS is expanded for
 * the table's fields, for the lookup and for the stubs, so the three agree in names and order. A
 * further libpq function needs an entry in that list and a forwarder at the end. kxpq::Load
 * reports a failed load as a value, loadOrThrow as an exception.
 */
#include "pqlibrary.h"

#include "kxdberror.h"
#include "platform/rtl/kxlazylibrary.h"

#include <libpq-fe.h>

// libpq is opened when the first connection is made, not at start: it and
// the libraries it brings (TLS, Kerberos, LDAP) cost the program's start
// megabytes of memory and hundreds of page faults before any window needs a
// connection (see platform/rtl/kxlazylibrary.h).

#define KX_PQ_FUNCTIONS \
    X(PQcancel) \
    X(PQclear) \
    X(PQclientEncoding) \
    X(PQcmdStatus) \
    X(PQcmdTuples) \
    X(PQconnectPoll) \
    X(PQconnectStartParams) \
    X(PQconsumeInput) \
    X(PQcopyResult) \
    X(PQencryptPasswordConn) \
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
    X(PQsetvalue) \
    X(PQsocket) \
    X(PQstatus) \
    X(PQtransactionStatus) \
    X(PQuser) \
    X(pg_char_to_encoding) \
    X(pg_encoding_to_char)

namespace pqlibrary_cpp {

// One pointer per listed function, with its type taken from libpq-fe.h, so a forwarder that passes
// unsuitable arguments does not compile.
struct TkxPqApi
{
// The field has the same name as the function; "::" makes decltype see the global declaration and
// not the field being declared.
#define X(name) decltype(&::name) name;
    KX_PQ_FUNCTIONS
#undef X
};

// Declared ahead of its definition because load() uses the table, while the table's initialiser
// needs loadOrThrow(), which calls load().
extern TkxPqApi g_api;
// Keeps the error text of a failed load, which loadOrThrow() and kxpq::Load read afterwards.
kxlazy::TkxLazyState g_state;

bool load()
{
    // The lookup writes into `found` and stops at the first name it cannot resolve, so a library
    // that lacks one listed function counts as not loaded.
    return kxlazy::LoadOnce(g_state, KX_LIBPQ_SONAME, g_api, [](void *handle, TkxPqApi &found, QString &error) {
// #name turns the identifier into the symbol to look up: X(PQclear) resolves "PQclear" into
// found.PQclear.
#define X(name) \
    if (!kxlazy::Resolve(handle, KX_LIBPQ_SONAME, #name, found.name, &error)) \
        return false;
        KX_PQ_FUNCTIONS
#undef X
        return true;
    });
}

// The loader for the stubs. A libpq call has no return value that could tell of a library that did
// not open, so the failure leaves as an EkxDBError of the connection kind with the loader's text.
void loadOrThrow()
{
    if (!load())
        throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("libpq: ") + g_state.error);
}

// The initialisers go by position, which is why they come from the same list as the fields. Each
// stub is instantiated with the function type of its own field and can therefore be called with
// the same arguments as the library's function.
TkxPqApi g_api = {
#define X(name) &kxlazy::TkxLazyStub<TkxPqApi, g_api, loadOrThrow, decltype(&::name)>::call<&TkxPqApi::name>,
    KX_PQ_FUNCTIONS
#undef X
};

} // namespace pqlibrary_cpp

namespace kxpq {

// *error is written only on failure; after a success the caller's string is as it was, and a null
// pointer is skipped.
bool Load(QString *error)
{
    const bool loaded = pqlibrary_cpp::load();
    if (!loaded && error)
        *error = pqlibrary_cpp::g_state.error;
    return loaded;
}

QString LibraryFile()
{
    // Loading comes first: until then g_api.PQstatus is the address of a stub in the program, not
    // an address inside libpq.
    if (!pqlibrary_cpp::load())
        return QString();
    return kxlazy::LibraryFileOf(reinterpret_cast<const void *>(pqlibrary_cpp::g_api.PQstatus));
}

} // namespace kxpq


extern "C" {

// The forwarders from here on have libpq's own names, signatures and C linkage, so code compiled
// against libpq-fe.h binds to them. As that header is included above, a parameter list that
// differs from its declaration is a compile error. They add no checks of their own, and the first
// call may raise EkxDBError if the library cannot be opened.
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

// The copy is a result of its own and needs its own PQclear.
PGresult *PQcopyResult(const PGresult *src, int flags)
{
    return pqlibrary_cpp::g_api.PQcopyResult(src, flags);
}

char *PQcmdStatus(PGresult *res)
{
    return pqlibrary_cpp::g_api.PQcmdStatus(res);
}

char *PQcmdTuples(PGresult *res)
{
    return pqlibrary_cpp::g_api.PQcmdTuples(res);
}

// Carries on what PQconnectStartParams began; the returned state tells whether to wait for
// PQsocket to become readable or writable before the next call.
PostgresPollingStatusType PQconnectPoll(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQconnectPoll(conn);
}

// keywords and values run in parallel, and a null keyword ends both.
PGconn *PQconnectStartParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
    return pqlibrary_cpp::g_api.PQconnectStartParams(keywords, values, expand_dbname);
}

int PQconsumeInput(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQconsumeInput(conn);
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

char *PQencryptPasswordConn(PGconn *conn, const char *passwd, const char *user, const char *algorithm)
{
    return pqlibrary_cpp::g_api.PQencryptPasswordConn(conn, passwd, user, algorithm);
}

// Releases what libpq allocated for the caller, such as a PQgetCopyData buffer or the text from
// PQencryptPasswordConn, with the allocator of the loaded library.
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

// The cancel object stands apart from the connection and is released with PQfreeCancel.
PGcancel *PQgetCancel(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQgetCancel(conn);
}

int PQgetCopyData(PGconn *conn, char **buffer, int async)
{
    return pqlibrary_cpp::g_api.PQgetCopyData(conn, buffer, async);
}

// Outside pipeline mode it has to be called until it returns null before another command can be
// sent; the results it returns are the caller's to clear.
PGresult *PQgetResult(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQgetResult(conn);
}

// Needed beside PQgetvalue, which gives an empty string for a null field as well as for an empty
// one.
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

// Judges only the input already taken in by PQconsumeInput, so that call comes first.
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

// Returns the receiver that was set before; `arg` is handed to `proc` with each notice and has to
// stay valid as long as it is set.
PQnoticeReceiver PQsetNoticeReceiver(PGconn *conn, PQnoticeReceiver proc, void *arg)
{
    return pqlibrary_cpp::g_api.PQsetNoticeReceiver(conn, proc, arg);
}

// Takes effect only right after a query was sent and before its first result is fetched.
int PQsetSingleRowMode(PGconn *conn)
{
    return pqlibrary_cpp::g_api.PQsetSingleRowMode(conn);
}

int PQsetvalue(PGresult *res, int tup_num, int field_num, char *value, int len)
{
    return pqlibrary_cpp::g_api.PQsetvalue(res, tup_num, field_num, value, len);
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

/*
 * Defines functions with libzip's own names, so the rest of the program calls the zip API as usual
 * without linking to the library. They forward their arguments through g_api, a table of function
 * pointers that starts out filled with stubs tied to loadOrThrow. One macro list produces the
 * table's members, their symbol lookups and their stubs, which keeps the three in step. A new
 * function needs an entry in that list and a wrapper below.
 */
#include "platform/excel/xlsxrules.h"
#include "platform/rtl/kxlazylibrary.h"

#include <zip.h>

// libzip is opened when the first workbook is read or written, not at start:
// it brings the cryptography library, whose loading cost start-up more than
// a megabyte (see platform/rtl/kxlazylibrary.h).

#define KX_ZIP_FUNCTIONS \
    X(zip_close) \
    X(zip_discard) \
    X(zip_error_fini) \
    X(zip_error_init) \
    X(zip_error_set) \
    X(zip_error_to_data) \
    X(zip_fclose) \
    X(zip_file_add) \
    X(zip_file_strerror) \
    X(zip_fopen_index) \
    X(zip_fread) \
    X(zip_get_num_entries) \
    X(zip_open) \
    X(zip_open_from_source) \
    X(zip_set_file_compression) \
    X(zip_source_buffer) \
    X(zip_source_buffer_create) \
    X(zip_source_free) \
    X(zip_source_function) \
    X(zip_stat_index) \
    X(zip_stat_init) \
    X(zip_strerror)

namespace ziplibrary_cpp {

struct TkxZipApi
{
// The pointer types are taken from the declarations in zip.h, so a wrapper that does not fit its
// function fails to compile.
#define X(name) decltype(&::name) name;
    KX_ZIP_FUNCTIONS
#undef X
};

// Declared before its definition because the two depend on each other: loadOrThrow names the
// table, and the table's stubs name loadOrThrow.
extern TkxZipApi g_api;
kxlazy::TkxLazyState g_state;

void loadOrThrow()
{
    const bool loaded = kxlazy::LoadOnce(g_state, KX_LIBZIP_SONAME, g_api, [](void *handle, TkxZipApi &found, QString &error) {
#define X(name) \
    if (!kxlazy::Resolve(handle, KX_LIBZIP_SONAME, #name, found.name, &error)) \
        return false;
        KX_ZIP_FUNCTIONS
#undef X
        return true;
    });
    if (!loaded)
        throw EXlsxError(QStringLiteral("libzip: ") + g_state.error);
}

// The initialisers follow the same list as the members, so each stub lands in the slot of its own
// name. They are constant addresses, so the table is filled before any dynamic initialisation
// runs.
TkxZipApi g_api = {
#define X(name) &kxlazy::TkxLazyStub<TkxZipApi, g_api, loadOrThrow, decltype(&::name)>::call<&TkxZipApi::name>,
    KX_ZIP_FUNCTIONS
#undef X
};

} // namespace ziplibrary_cpp

extern "C" {

int zip_close(zip_t *a0)
{
    // The member must be named through g_api; a bare zip_close(a0) would call this wrapper again
    // without end.
    return ziplibrary_cpp::g_api.zip_close(a0);
}

void zip_discard(zip_t *a0)
{
    ziplibrary_cpp::g_api.zip_discard(a0);
}

void zip_error_fini(zip_error_t *a0)
{
    ziplibrary_cpp::g_api.zip_error_fini(a0);
}

// Even small helpers like this one go through the table, since a direct reference would bring back
// the link to the library.
void zip_error_init(zip_error_t *a0)
{
    ziplibrary_cpp::g_api.zip_error_init(a0);
}

void zip_error_set(zip_error_t *a0, int a1, int a2)
{
    ziplibrary_cpp::g_api.zip_error_set(a0, a1, a2);
}

zip_int64_t zip_error_to_data(const zip_error_t *a0, void *a1, zip_uint64_t a2)
{
    return ziplibrary_cpp::g_api.zip_error_to_data(a0, a1, a2);
}

int zip_fclose(zip_file_t *a0)
{
    return ziplibrary_cpp::g_api.zip_fclose(a0);
}

zip_int64_t zip_file_add(zip_t *a0, const char *a1, zip_source_t *a2, zip_flags_t a3)
{
    return ziplibrary_cpp::g_api.zip_file_add(a0, a1, a2, a3);
}

const char *zip_file_strerror(zip_file_t *a0)
{
    return ziplibrary_cpp::g_api.zip_file_strerror(a0);
}

zip_file_t *zip_fopen_index(zip_t *a0, zip_uint64_t a1, zip_flags_t a2)
{
    return ziplibrary_cpp::g_api.zip_fopen_index(a0, a1, a2);
}

zip_int64_t zip_fread(zip_file_t *a0, void *a1, zip_uint64_t a2)
{
    return ziplibrary_cpp::g_api.zip_fread(a0, a1, a2);
}

zip_int64_t zip_get_num_entries(zip_t *a0, zip_flags_t a1)
{
    return ziplibrary_cpp::g_api.zip_get_num_entries(a0, a1);
}

zip_t *zip_open(const char *a0, int a1, int *a2)
{
    // Failures of libzip itself come back unchanged through the result and *a2, apart from the
    // exception for a failed load.
    return ziplibrary_cpp::g_api.zip_open(a0, a1, a2);
}

zip_t *zip_open_from_source(zip_source_t *a0, int a1, zip_error_t *a2)
{
    return ziplibrary_cpp::g_api.zip_open_from_source(a0, a1, a2);
}

int zip_set_file_compression(zip_t *a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3)
{
    return ziplibrary_cpp::g_api.zip_set_file_compression(a0, a1, a2, a3);
}

zip_source_t *zip_source_buffer(zip_t *a0, const void *a1, zip_uint64_t a2, int a3)
{
    return ziplibrary_cpp::g_api.zip_source_buffer(a0, a1, a2, a3);
}

zip_source_t *zip_source_buffer_create(const void *a0, zip_uint64_t a1, int a2, zip_error_t *a3)
{
    return ziplibrary_cpp::g_api.zip_source_buffer_create(a0, a1, a2, a3);
}

void zip_source_free(zip_source_t *a0)
{
    // With no return value, there is no code here that could report a failed load.
    ziplibrary_cpp::g_api.zip_source_free(a0);
}

zip_source_t *zip_source_function(zip_t *a0, zip_source_callback a1, void *a2)
{
    // The callback and its context pointer are passed on as they are; calls to the callback do not
    // go through this table.
    return ziplibrary_cpp::g_api.zip_source_function(a0, a1, a2);
}

int zip_stat_index(zip_t *a0, zip_uint64_t a1, zip_flags_t a2, zip_stat_t *a3)
{
    return ziplibrary_cpp::g_api.zip_stat_index(a0, a1, a2, a3);
}

void zip_stat_init(zip_stat_t *a0)
{
    ziplibrary_cpp::g_api.zip_stat_init(a0);
}

const char *zip_strerror(zip_t *a0)
{
    // The text is not copied, so the pointer lives only as long as libzip keeps it.
    return ziplibrary_cpp::g_api.zip_strerror(a0);
}

} // extern "C"

/*
 * Wraps the dynamic loader and reports failures as text when the caller passes an error string.
 */
#include "kxlazylibrary.h"

#include <dlfcn.h>

namespace kxlazy {

void *OpenLibrary(const char *soname, QString *error)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error)
        *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

QString LibraryFileOf(const void *address)
{
    Dl_info info{};
    // An address outside any loaded library gives an empty string.
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return QString();
    return QString::fromLocal8Bit(info.dli_fname);
}

void *FindFunction(void *handle, const char *soname, const char *name, QString *error)
{
    void *f = dlsym(handle, name);
    if (!f && error)
        *error = QStringLiteral("%1: no %2").arg(QLatin1String(soname), QLatin1String(name));
    return f;
}

} // namespace kxlazy

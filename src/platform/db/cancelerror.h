// Whether a failure a callback receives is a cancel: the server's "canceling
// statement" (SQLSTATE 57014), including a statement stopped before it was
// sent. Kept apart from kxdberror.h, which nearly every file includes.
#pragma once

#include "platform/db/kxdberror.h"

#include <exception>

namespace kxdb {

inline bool IsCancel(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        return e.sqlState() == QLatin1String("57014");
    } catch (...) {
        return false;
    }
}

} // namespace kxdb

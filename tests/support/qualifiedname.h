// A name in a schema for the SQL a test writes. Header only: the support
// library sits below the quoting routines, the tests that use this link them.
#pragma once

#include "core/quoting.h"

#include <QString>

namespace kxtest {

// Both parts quoted by the raw-name rule.
inline QString qualifiedName(const QString &schema, const QString &name)
{
    return QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
}

} // namespace kxtest

// Fixture statements run as the ordinary test user. Header only: the support
// library sits below the quoting routines, the tests that use this link them.
#pragma once

#include "core/quoting.h"
#include "support/kxtestsupport.h"

#include <QString>

namespace kxtest {

// Runs `sql` on the superuser's connection under SET ROLE of the ordinary
// test user, so that what it makes belongs to that user; throws like
// execAsSuper.
inline void runAsUser(const QString &sql)
{
    execAsSuper(QStringLiteral("SET ROLE %1; ").arg(QuoteName(dbParams().user)) + sql + QStringLiteral(";\nRESET ROLE;"));
}

} // namespace kxtest

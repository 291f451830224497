/*
 * Keeps one registered factory for the whole program and passes each request to open an SQL window
 * on to it.
 */
#include "browser/sqlwindowopener.h"

namespace sqlwindowopener {
TSQLWindowFactory &factory()
{
    // Constructed on first use, so it exists however early a registration comes.
    static TSQLWindowFactory registered;
    return registered;
}
} // namespace sqlwindowopener

void RegisterSQLWindow(TSQLWindowFactory factory)
{
    sqlwindowopener::factory() = std::move(factory);
}

QWidget *OpenSQLWindow(IKxConnectionWindow *owner, const TSQLWindowRequest &request)
{
    const TSQLWindowFactory &factory = sqlwindowopener::factory();
    if (!owner || !factory)
        return nullptr;
    return factory(owner, request);
}

// Two more reads of a catalog loader (see catalogread.h), each one of the
// load's reads when it runs without a local wait. The server's refusal of
// the text is thrown at the read, as by a local wait, so that the loader
// may take it; a cancel or a lost session ends the load.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class TkxConnection;

// The result columns of `sql` as the server describes it (parsed, never run).
QStringList CatalogDescribe(TkxConnection *connection, const QString &sql);

// The first value of the first row of `sql`, one statement only (":NAME"
// markers bound to `values` in order); null when there is none.
QVariant CatalogScalar(TkxConnection *connection, const QString &sql, const QVariantList &values = {});

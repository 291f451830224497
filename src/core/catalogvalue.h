// Two more reads of a catalog loader (see catalogread.h) and its statements
// of any kind, each one of the load's steps when it runs without a local
// wait. The server's refusal of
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

// Runs `sql`, one statement of any kind (":NAME" markers bound to `values`
// in order), as one of the load's steps: the first value of its first row,
// null when there is none.
QVariant RunLoadStep(TkxConnection *connection, const QString &sql, const QVariantList &values = {});

// The first value of the first row of a read (RunLoadStep).
QVariant CatalogScalar(TkxConnection *connection, const QString &sql, const QVariantList &values = {});

// A catalog read on a session's connection with its ":NAME" markers bound to
// the values in the order the markers first appear: read at once, or,
// inside a catalog load (RunCatalogLoad), without a local wait.
#pragma once

#include "core/catalogread.h"

#include <QString>
#include <QStringList>

#include <memory>

class TkxSession;

class TkxSessionRead : public CatalogRead
{
public:
    TkxSessionRead(TkxSession &session, const QString &sql, const QStringList &values = {});
};

inline std::unique_ptr<TkxSessionRead> OpenSessionRead(TkxSession &session, const QString &sql,
                                                       const QStringList &values = {})
{
    return std::make_unique<TkxSessionRead>(session, sql, values);
}

// The first column of every row.
QStringList SessionReadColumn(TkxSession &session, const QString &sql, const QStringList &values = {});

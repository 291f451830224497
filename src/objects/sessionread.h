// A catalog read on a session's connection with its ":NAME" markers bound to
// the values in the order the markers first appear: read at once, or,
// inside a catalog load (RunCatalogLoad), without a local wait.
#pragma once

#include "core/catalogread.h"

#include <QString>
#include <QStringList>

#include <functional>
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
// The names of a schema's objects of each kind ("TABLE", "VIEW", ...), one
// kind after the other, as the object lists read them.
QStringList SessionReadObjectNames(TkxSession &session, const QString &schema, const QStringList &kinds);

class TkxComboBox;
// The box's list: the objects of those kinds in the schema `schema` gives
// when it drops down, read without a local wait (kxframes::RefillPickList;
// the list's load state is the box's own).
void WireObjectPicker(TkxComboBox *box, TkxSession &session, std::function<QString()> schema,
                      std::function<QStringList()> kinds);

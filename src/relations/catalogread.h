// One catalog read on a query of its own, for the relation windows' widget-free
// loaders; values are bound by name in order, never written into the text.
#pragma once

#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QString>
#include <QStringList>

// Opens a query with its text values bound on construction, steps through the rows with Next while
// Eof is false, and closes the query on destruction. Fields are read by position; Bool, Oid and
// Int turn NULL into false or 0, so a caller that must tell the two apart asks IsNull first.
class CatalogRead
{
public:
    CatalogRead(TkxConnection *connection, const QString &sql, const QStringList &names, const QStringList &values)
    {
        m_query.setConnection(connection);
        m_query.ResourceOptions().ParamCreate = true;
        m_query.ResourceOptions().MacroCreate = false;
        m_query.ResourceOptions().MacroExpand = false;
        m_query.ResourceOptions().EscapeExpand = false;
        m_query.setSQL(sql);
        // A name without a value at its index is bound to an empty string, which is what value(i)
        // returns there.
        for (int i = 0; i < names.size(); ++i)
            m_query.ParamByName(names.at(i)).setAsWideString(values.value(i));
        m_query.Open();
    }
    ~CatalogRead() { m_query.Close(); }
    CatalogRead(const CatalogRead &) = delete;
    CatalogRead &operator=(const CatalogRead &) = delete;

    bool Eof() const { return m_query.Eof(); }
    void Next() { m_query.Next(); }
    QString Text(int field) const { return m_query.Fields(field).AsString(); }
    bool IsNull(int field) const { return m_query.Fields(field).IsNull(); }
    bool Bool(int field) const { return !IsNull(field) && m_query.Fields(field).AsBoolean(); }
    // Read as 64 bits, since an oid goes up to 4294967295, beyond a signed 32-bit integer.
    quint32 Oid(int field) const { return IsNull(field) ? 0 : quint32(m_query.Fields(field).AsLargeInt()); }
    int Int(int field) const { return IsNull(field) ? 0 : m_query.Fields(field).AsInteger(); }

private:
    TkxQuery m_query;
};

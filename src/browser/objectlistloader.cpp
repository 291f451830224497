#include "objectlistloader.h"

#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <optional>
#include <string>
#include <vector>

namespace objectlistloader {

void bindParams(TkxQuery &query, const TObjectListStatement &statement)
{
    query.setSQL(statement.SQL);
    for (const auto &p : statement.Params)
        query.ParamByName(p.first).setAsString(p.second.toString());
}

QStringList rowTexts(const TkxQuery &query)
{
    QStringList fields;
    fields.reserve(query.FieldCount());
    for (int i = 0; i < query.FieldCount(); ++i)
        fields << query.Fields(i).AsString();
    return fields;
}

// The field texts of a list statement's rows, read into one list that is
// reused from row to row. Most columns of a long list repeat their value
// (kind, schema, owner, tablespace, the flag marks, an empty comment): a
// value equal to the one above it in its column takes that text again, so
// the items share it instead of each holding, and later freeing, a copy.
class RowTexts
{
public:
    explicit RowTexts(const TkxQuery &query) : m_query(query) {}

    const QStringList &read()
    {
        const int count = m_query.FieldCount();
        if (m_texts.size() != count) {
            m_texts = QStringList(count);
            m_last.assign(size_t(count), Last());
        }
        const int record = m_query.RecNo() - 1;
        for (int i = 0; i < count; ++i) {
            Last &last = m_last[size_t(i)];
            QByteArrayView raw;
            const bool notNull = m_query.RawTextAt(record, i, &raw);
            if (last.known && last.notNull == notNull
                && (!notNull || QByteArrayView(last.raw.data(), qsizetype(last.raw.size())) == raw))
                continue;
            m_texts[i] = m_query.Fields(i).AsString();
            last.known = true;
            last.notNull = notNull;
            last.raw.assign(raw.data(), size_t(raw.size()));
        }
        return m_texts;
    }

private:
    struct Last
    {
        bool known = false;
        bool notNull = false;
        std::string raw;
    };
    const TkxQuery &m_query;
    QStringList m_texts;
    std::vector<Last> m_last;
};

} // namespace objectlistloader

TObjectListLoader::TObjectListLoader(TkxConnection &Connection) : m_connection(Connection) {}

bool TObjectListLoader::Load(const TObjectListRequest &Request, const QString &LoginSchema)
{
    try {
        return load(Request, LoginSchema);
    } catch (const EkxDBError &e) {
        // Escape during a wait for the server cancels the statement: that
        // is a stop, not a failure.
        if (e.sqlState() == QLatin1String("57014") && stop())
            return false;
        throw;
    }
}

bool TObjectListLoader::load(const TObjectListRequest &Request, const QString &LoginSchema)
{
    using namespace objectlistloader;
    TObjectListTypeCatalog types;
    if (ObjectListNeedsTypeCatalog(Request.Kind)) {
        TkxQuery catalogue;
        catalogue.setConnection(&m_connection);
        catalogue.setSQL(ObjectListTypeCatalogSQL());
        catalogue.Open();
        for (; !catalogue.Eof(); catalogue.Next()) {
            if (stop())
                return false;
            types.Add(catalogue.Fields(0).AsString(), catalogue.Fields(1).AsString(),
                      catalogue.Fields(2).AsString());
        }
    }

    const TObjectListStatement statement = BuildObjectListStatement(Request);
    if (statement.isEmpty())
        return true;
    const TObjectListCells cells(Request.Kind, Request.TreeData, LoginSchema, &types,
                                 [&](const QString &schema, const QString &name) {
                                     return ReadSequenceValues(Request.ServerVersion, schema, name);
                                 });
    TkxQuery list;
    list.setConnection(&m_connection);
    bindParams(list, statement);
    list.Open();
    // The sequence values run on the same session; fetching the list whole
    // first keeps its rows from being discarded by those statements.
    if (Request.TreeData && IsObjectKind(Request.Kind, otSequence))
        list.FetchAll();
    RowTexts texts(list);
    for (; !list.Eof(); list.Next()) {
        if (stop())
            return false;
        TObjectListItem item = cells.Item(texts.read());
        if (ItemAdded)
            ItemAdded(item);
    }
    return true;
}

QStringList TObjectListLoader::ReadSequenceValues(int ServerVersion, const QString &Schema, const QString &Name)
{
    // Inside an open transaction the read runs in a savepoint scope, so its
    // failure leaves the transaction usable.
    std::optional<TkxTransaction> scope;
    TkxQuery query;
    query.setConnection(&m_connection);
    try {
        if (m_connection.InTransaction())
            scope.emplace(m_connection);
        objectlistloader::bindParams(query, ObjectListSequenceStatement(ServerVersion, Schema, Name));
        query.Open();
        QStringList values;
        if (!query.Eof())
            values = objectlistloader::rowTexts(query);
        query.Close();
        if (scope)
            scope->Commit();
        return values;
    } catch (const std::exception &) {
        query.Close();
        return {}; // the scope rolls back; a lost session is reported by the list statement
    }
}

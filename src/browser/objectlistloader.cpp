#include "objectlistloader.h"

#include "core/asyncload.h"
#include "core/objecttypes.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace objectlistloader {

// Rows the list's query stores in one step: a few milliseconds' work.
constexpr int kRowset = 2048;

void bindParams(TkxQuery &query, const TObjectListStatement &statement)
{
    query.setSQL(statement.SQL);
    for (const auto &p : statement.Params)
        query.ParamByName(p.first).setAsString(p.second.toString());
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
            kxdb::TextRoom room;
            const bool notNull = m_query.RawTextAt(record, i, &raw, room);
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

// What one read keeps: its statements' answers reach it after the loader
// that sent them may be gone.
struct TObjectListLoader::State
{
    explicit State(TkxConnection &c) : connection(c) {}
    TkxConnection &connection;
    TObjectListRequest request;
    QString loginSchema;
    TObjectListTypeCatalog types;
    QPointer<TkxQuery> list;
    // The current record of the list has its item (Load goes on after it).
    bool madeCurrent = false;
    std::unique_ptr<objectlistloader::RowTexts> texts;
    // The values of each sequence listed, by schema and name.
    QHash<QString, QStringList> sequences;
    // The loader went, or made another read: the answer goes nowhere.
    bool dropped = false;

    TObjectListCells cells(TObjectListCells::SequenceReader read) const
    {
        return TObjectListCells(request.Kind, request.TreeData, loginSchema, &types, std::move(read));
    }
    static QString key(const QString &schema, const QString &name) { return schema + QChar() + name; }
};

TObjectListLoader::TObjectListLoader(TkxConnection &Connection) : m_connection(Connection) {}

TObjectListLoader::~TObjectListLoader()
{
    drop();
}

void TObjectListLoader::drop()
{
    if (m_state) {
        m_state->dropped = true;
        // Rows still on their way are dropped as they arrive, not waited for.
        if (m_state->list)
            m_state->list->CloseWithoutWait();
    }
    // Later, not now: this may run inside an answer of the read.
    if (m_reading)
        m_reading->deleteLater();
}

void TObjectListLoader::Read(const TObjectListRequest &Request, const QString &LoginSchema, QObject *Context,
                             std::function<void(std::exception_ptr)> Answered)
{
    using namespace objectlistloader;
    drop();
    m_reading = new QObject(Context);
    QObject *const reading = m_reading;
    m_state = std::make_shared<State>(m_connection);
    const std::shared_ptr<State> state = m_state;
    Answered = [state, answered = std::move(Answered)](std::exception_ptr error) {
        if (!state->dropped)
            answered(error);
    };
    state->request = Request;
    state->loginSchema = LoginSchema;

    const TObjectListStatement statement = BuildObjectListStatement(Request);
    if (statement.isEmpty()) {
        QMetaObject::invokeMethod(reading, [Answered] { Answered(nullptr); }, Qt::QueuedConnection);
        return;
    }
    // The first failure wins: the catalogue's comes before the list's.
    auto failure = std::make_shared<std::exception_ptr>();
    if (ObjectListNeedsTypeCatalog(Request.Kind))
        m_connection.sendAsync(ObjectListTypeCatalogSQL(), {}, reading, [state, failure](const TkxAsyncResult &r) {
            if (r.error) {
                *failure = r.error;
                return;
            }
            for (const QVariantList &row : r.rows)
                state->types.Add(row.value(0).toString(), row.value(1).toString(), row.value(2).toString());
        });
    // The list's query answers with its first rows; ReadOn reads the rest a
    // rowset at a time as Load uses them up, so that no one step stores
    // tens of thousands of rows. A list of sequences is read whole first:
    // their values are asked for before its items are made.
    auto *list = new TkxQuery(reading);
    state->list = list;
    list->setConnection(&m_connection);
    list->FetchOptions().RowsetSize = Request.TreeData && IsObjectKind(Request.Kind, otSequence)
                                          ? std::numeric_limits<int>::max() - 2
                                          : objectlistloader::kRowset;
    // A move past the rows held never waits for the server: Load stops
    // there and ReadOn asks for the next ones.
    list->setFetchInstead([](int) { return true; });
    bindParams(*list, statement);
    list->OpenAsync([state, reading, failure, Answered](std::exception_ptr error) {
        if (!*failure)
            *failure = error;
        if (*failure || !state->request.TreeData || !IsObjectKind(state->request.Kind, otSequence)) {
            Answered(*failure);
            return;
        }
        readSequences(state, reading, Answered);
    });
}

void TObjectListLoader::readSequences(const std::shared_ptr<State> &state, QObject *Reading,
                                      std::function<void(std::exception_ptr)> Answered)
{
    // The sequences the list shows are those the cells ask for.
    QList<QPair<QString, QString>> names;
    {
        const TObjectListCells asked = state->cells([&names](const QString &schema, const QString &name) {
            names.append({schema, name});
            return QStringList();
        });
        objectlistloader::RowTexts texts(*state->list);
        for (state->list->First(); !state->list->Eof(); state->list->Next())
            asked.Item(texts.read());
        state->list->First();
    }
    // The statement of servers before 10 reads the sequence itself and fails
    // where it cannot: it runs in a savepoint that is rolled back after it
    // (it only reads), so an open transaction stays usable. Outside one the
    // savepoint statements fail, which changes nothing.
    const int version = state->request.ServerVersion;
    const bool mayFail = version < 100000;
    QList<TkxLoadStatement> statements;
    QList<qsizetype> reads;
    for (const auto &name : std::as_const(names)) {
        const TObjectListStatement read = ObjectListSequenceStatement(version, name.first, name.second);
        QVariantList values;
        for (const auto &p : read.Params)
            values << p.second;
        if (mayFail)
            statements << TkxLoadStatement{QStringLiteral("SAVEPOINT kx_object_list"), {}};
        reads << statements.size();
        statements << TkxLoadStatement{read.SQL, values};
        if (mayFail)
            statements << TkxLoadStatement{QStringLiteral("ROLLBACK TO SAVEPOINT kx_object_list"), {}}
                       << TkxLoadStatement{QStringLiteral("RELEASE SAVEPOINT kx_object_list"), {}};
    }
    KxSendAll(state->connection, Reading, statements, [state, names, reads, Answered](const QList<TkxAsyncResult> &results) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const TkxAsyncResult &r = results.at(reads.at(i));
            // A cancelled read ends the load as a cancelled list would.
            if (r.error && kxdb::IsCancel(r.error)) {
                Answered(r.error);
                return;
            }
            QStringList values;
            if (!r.error && !r.rows.isEmpty())
                for (const QVariant &v : r.rows.first())
                    values << v.toString();
            state->sequences.insert(State::key(names.at(i).first, names.at(i).second), values);
        }
        Answered(nullptr);
    });
}

TObjectListLoader::TLoadEnd TObjectListLoader::Load()
{
    const std::shared_ptr<State> state = m_state;
    if (!state || !state->list || !state->list->Active())
        return TLoadEnd::Done;
    TkxQuery &list = *state->list;
    const TObjectListCells made = state->cells([state](const QString &schema, const QString &name) {
        return state->sequences.value(State::key(schema, name));
    });
    if (!state->texts)
        state->texts = std::make_unique<objectlistloader::RowTexts>(list);
    for (;;) {
        if (state->madeCurrent) {
            try {
                list.Next();
            } catch (const EAbort &) {
                return TLoadEnd::RowsDue; // the record stays the last one made
            }
            state->madeCurrent = false;
        }
        if (list.Eof())
            return TLoadEnd::Done;
        if (stop())
            return TLoadEnd::Stopped;
        TObjectListItem item = made.Item(state->texts->read());
        state->madeCurrent = true;
        if (ItemAdded)
            ItemAdded(item);
    }
}

void TObjectListLoader::ReadOn(std::function<void(std::exception_ptr)> Answered)
{
    const std::shared_ptr<State> state = m_state;
    if (!state || !state->list || !m_reading) {
        if (m_reading)
            QMetaObject::invokeMethod(m_reading, [Answered] { Answered(nullptr); }, Qt::QueuedConnection);
        return;
    }
    TkxQuery &list = *state->list;
    list.FetchUpToAsync(list.RecordCount() + objectlistloader::kRowset, m_reading,
                        [state, Answered = std::move(Answered)](std::exception_ptr error) {
                            if (!state->dropped)
                                Answered(error);
                        });
}

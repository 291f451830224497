// Internal state of TkxDataSet, shared with TkxQuery. Not for use outside
// src/platform/db.
#pragma once

#include "kxdataset.h"
#include "kxpgexec.h"
#include "kxrowimage.h"

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <unordered_map>

namespace kxdb {
// Memory for large row stores: blocks of 2 MiB and more are aligned to and
// advised for huge pages, which spares most page faults of a big fetch (on
// virtual machines each fault of a small page is expensive).
void *bulkAllocate(size_t size);

// The next block of a growing store, allocated and its pages touched on
// another thread while the caller fills the current one. The kernel zeroes
// every fresh page on first touch; for a large fetch that is a good part of
// the time (most of it on virtual machines), and here it runs beside the
// fetch instead of inside it.
class BlockAhead
{
public:
    BlockAhead() = default;
    BlockAhead(const BlockAhead &) = delete;
    BlockAhead &operator=(const BlockAhead &) = delete;
    ~BlockAhead() { drop(); }
    // Starts preparing a block of `size` bytes (one of another size is
    // dropped).
    void prepare(size_t size);
    // The prepared block when it has `size` bytes and is ready, else
    // nullptr. Free it with std::free.
    void *take(size_t size);
    void drop();

private:
    std::future<void *> m_block;
    size_t m_size = 0;
};

// Blocks of 1 MiB and more are worth preparing ahead.
constexpr size_t BlockAheadMinimum = size_t(1) << 20;

// A list that grows by blocks of doubling size (the first holds 1024
// entries) instead of moving into a larger array: growing copies nothing and
// touches no memory twice, and an entry never moves while more are added, so
// a reader on another thread may read the entries below a count published to
// it. Inserting and erasing inside shift the entries behind (rare: one record
// of an edit).
template <class T>
class BlockList
{
public:
    BlockList() = default;
    BlockList(const BlockList &) = delete;
    BlockList &operator=(const BlockList &) = delete;
    ~BlockList() { clear(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](size_t i) { return m_blocks[blockOf(i)][offsetIn(i)]; }
    const T &operator[](size_t i) const { return m_blocks[blockOf(i)][offsetIn(i)]; }

    void push_back(const T &value)
    {
        if (m_size == m_capacity)
            grow();
        (*this)[m_size] = value;
        ++m_size;
    }
    void insert(size_t pos, const T &value)
    {
        push_back(value);
        for (size_t i = m_size - 1; i > pos; --i)
            (*this)[i] = (*this)[i - 1];
        (*this)[pos] = value;
    }
    void erase(size_t pos)
    {
        for (size_t i = pos; i + 1 < m_size; ++i)
            (*this)[i] = (*this)[i + 1];
        --m_size;
    }
    void clear()
    {
        m_size = 0;
        releaseUnused();
    }
    // Empties the list but keeps its blocks for the entries added next.
    void clearKeepingBlocks() { m_size = 0; }
    // Frees the blocks no entry is in.
    void releaseUnused()
    {
        const int used = m_size == 0 ? 0 : blockOf(m_size - 1) + 1;
        for (int b = used; b < m_count; ++b) {
            std::free(m_blocks[size_t(b)]);
            m_blocks[size_t(b)] = nullptr;
        }
        if (used < m_count) {
            m_count = used;
            m_capacity = (FirstSize << used) - FirstSize;
        }
    }

private:
    static constexpr int FirstShift = 10;
    static constexpr size_t FirstSize = size_t(1) << FirstShift;
    static int blockOf(size_t i) { return int(std::bit_width(i + FirstSize)) - 1 - FirstShift; }
    static size_t offsetIn(size_t i)
    {
        const size_t v = i + FirstSize;
        return v - (size_t(1) << (std::bit_width(v) - 1));
    }
    void grow()
    {
        const size_t entries = FirstSize << m_count;
        m_blocks[size_t(m_count)] = static_cast<T *>(bulkAllocate(entries * sizeof(T)));
        ++m_count;
        m_capacity += entries;
    }

    std::array<T *, 48> m_blocks{};
    size_t m_size = 0;
    size_t m_capacity = 0;
    int m_count = 0;
};
} // namespace kxdb

namespace kxdb {
// Reads the next rows of a streaming result on a thread of its own and
// stores their images, while the caller works through the rows it has. The
// session's libpq handle is lent to the thread for that time; whatever else
// wants the session first stops the reading (TkxConnection does so before
// it touches the handle), which ends after the row in hand, also out of a
// wait on the socket. Reading stops by itself at the first result that is not
// a row of the result set (its end, an error), which goes back in front of
// the statement's results for the data set's own fetch; a failing read
// leaves the failure on the session for that fetch to find. The rows read
// stay apart until the data set takes them, in order, into its record list;
// the thread reads at most a window of rows ahead of what was taken.
class RowReader
{
public:
    explicit RowReader(TkxDataSet::Impl &store) : m_store(store) {}
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;
    ~RowReader();

    // Starts reading up to `window` rows ahead of `pending`, the statement
    // whose rows are on `conn`'s wire. False (nothing started) when its
    // results are no longer all on the wire.
    bool start(TkxConnection &conn, const std::shared_ptr<Pending> &pending, int window);
    // Ends the reading and gives the session back (on the session's thread).
    void stop();
    bool reading() const { return m_lent; }
    // Waits until the reading has ended by itself (the end of the rows, an
    // error; then true) or rows are read and not taken: half a window of
    // them, or whatever is there after `ms` milliseconds (which may be fewer
    // than `count`, the rows the caller needs). The session stays lent.
    bool await(size_t count, int ms);
    // How many times reading started (each lends the session anew).
    int runs() const { return m_runs; }
    // Appends the row images read so far, in order, to `out` (the thread
    // goes on reading meanwhile) and returns how many.
    int take(std::vector<const char *> &out);
    // Drops the rows read and not taken (they are not part of the result
    // any more); call after stop().
    void dropRows() { m_rows.clear(); }

private:
    void read(pg_conn *conn);

    TkxDataSet::Impl &m_store;
    TkxConnection *m_conn = nullptr;
    std::shared_ptr<Pending> m_pending;
    Result m_stoppedAt;   // the result that ended the reading
    bool m_lent = false;  // the session's thread's view
    int m_wake = -1;      // eventfd that ends a wait on the socket
    int m_runs = 0;
    std::thread m_thread;
    // Guarded by m_mutex while lent:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    enum class State { Idle, Reading, Quit } m_state = State::Idle;
    pg_conn *m_wire = nullptr;
    std::vector<const char *> m_rows; // read, not yet taken
    int m_window = 0;
    size_t m_need = 0; // rows a waiting taker wants
    bool m_stop = false;
    std::atomic<bool> m_stopSeen{false}; // m_stop for the reading loop without the lock
};

// Lends the session of `conn` to a row reader while `pending`'s results are
// all on the wire (null otherwise), and takes it back.
pg_conn *lendWire(TkxConnection &conn, const Pending &pending, RowReader *reader);
void wireReturned(TkxConnection &conn);
// TkxConnection::whenReady for a data set's rows: those the data set takes
// (TkxDataSet::Impl::storeArrivingRow) are stored as they arrive and count
// among the `results` without being queued.
void whenRowsReady(TkxConnection &conn, const std::shared_ptr<Pending> &pending, size_t results, QObject *context,
                   std::function<void()> ready, TkxDataSet *rowsInto);
} // namespace kxdb

struct TkxDataSet::Impl
{
    int ncols = 0;
    // The records' row images (kxrowimage.h), in order.
    kxdb::BlockList<const char *> rows;
    // Each record has a stable id (its bookmark). Records fetched get the
    // next ids in order, so while nothing was inserted or deleted the id of
    // record i is firstId + i and none is stored; the first insert or delete
    // writes them all out.
    kxdb::BlockList<quint64> ids;
    bool idsStored = false;
    quint64 firstId = 1;
    kxdb::BlockAhead arenaAhead;  // the next chunk of row images
    struct ArenaFree
    {
        void operator()(char *p) const;
    };
    struct Arena
    {
        std::unique_ptr<char, ArenaFree> block;
        size_t size = 0;
    };
    std::vector<Arena> arenas;
    // The chunks of the result before a reopen, the next to use last: a
    // refreshed result is stored in memory the process already has instead
    // of fresh pages the kernel must clear. Freed once the new result's rows
    // have all arrived (or stopped), or the data set closes.
    std::vector<Arena> spareArenas;
    size_t arenaUsed = 0;
    size_t arenaCap = 0;
    quint64 nextId = 1;
    bool idsMonotone = true;
    quint64 idAt(size_t record) const { return idsStored ? ids[record] : firstId + record; }
    void appendRow(const char *image)
    {
        if (idsStored)
            ids.push_back(nextId);
        rows.push_back(image);
        ++nextId;
    }
    void insertRow(size_t pos, const char *image)
    {
        storeIds();
        ids.insert(pos, nextId++);
        rows.insert(pos, image);
    }
    void eraseRow(size_t pos)
    {
        storeIds();
        ids.erase(pos);
        rows.erase(pos);
    }
    void storeIds()
    {
        if (idsStored)
            return;
        for (size_t i = ids.size(); i < rows.size(); ++i)
            ids.push_back(firstId + i);
        idsStored = true;
    }
    mutable std::unordered_map<quint64, int> idIndex;
    mutable bool idIndexValid = false;
    int cur = -1;
    // The current record as the fields read it (TkxDataSet::syncCurrent).
    TkxFieldCursor cursor;

    std::shared_ptr<kxdb::Pending> pending; // the statement whose rows stream in
    // The statement whose rows were all read here, the result held whole
    // (only compared with a statement an asynchronous read still holds,
    // never followed): such a read then answers that the rows are in.
    const kxdb::Pending *readToItsEnd = nullptr;
    bool streaming = false;
    bool truncated = false;
    bool fieldsBuilt = false;
    kxdb::Result pendingError;
    QString commandTag;
    qint64 tagRows = 0;

    struct EditValue
    {
        bool isNull = true;
        QByteArray text;
        bool changed = false;
    };
    std::vector<EditValue> edit;
    bool editModified = false;
    int insertedAt = -1;

    // What editing knows about the table the result comes from.
    bool editable = false;
    QString readOnlyReason;
    kxdb::TableMeta table;
    std::vector<int> fieldColumn;   // per field: attnum in `table`, 0 when not writable
    std::vector<Oid> describedTables; // per field: table oid from the description
    std::vector<int> describedColumns;

    static constexpr size_t ArenaChunkLimit = size_t(4) << 20;
    char *allocate(size_t size);
    // Gives back the last `size` bytes of the last allocation.
    void giveBack(size_t size);
    // A row's values on their way into a row image: `lens` has -1 for NULL;
    // the rest is how each is held (kxdb::rowimage::formOf) and the map of
    // their forms.
    struct RowValues
    {
        std::vector<const char *> vals;
        std::vector<int> lens;
        std::vector<unsigned char> packing;
        std::vector<unsigned char> formMap;
        void resize(int ncols);
    };
    // Stores a row image of `row`'s values.
    const char *storeImage(RowValues &row);
    // Stores the row of a single-row result (`row` has room for its values).
    const char *storeRow(const PGresult *r, RowValues &row)
    {
        // A value's length comes first: only an empty one can be NULL.
        for (int i = 0; i < ncols; ++i) {
            const int len = PQgetlength(r, 0, i);
            if (len <= 0 && PQgetisnull(r, 0, i)) {
                row.lens[size_t(i)] = -1;
            } else {
                row.lens[size_t(i)] = len;
                row.vals[size_t(i)] = PQgetvalue(r, 0, i);
            }
        }
        return storeImage(row);
    }
    void cell(const char *data, int col, const char **p, int *len, bool *isNull, kxdb::TextRoom &room) const
    {
        *isNull = !kxdb::imageCell(data, ncols, col, p, len, room);
    }
    // A value of a record (the record being edited gives its edited value);
    // false for NULL; a value held packed is unpacked into `room`. Inline:
    // every value a grid, an output or a caller of the fields reads goes
    // through here.
    bool cellAt(TDataSetState state, int record, int field, const char **p, int *len, kxdb::TextRoom &room) const
    {
        if (record < 0 || size_t(record) >= rows.size() || field < 0 || field >= ncols) {
            *p = nullptr;
            *len = 0;
            return false;
        }
        if (record == cur && (state == dsEdit || state == dsInsert) && !edit.empty()) {
            const EditValue &v = edit[size_t(field)];
            *p = v.text.constData();
            *len = int(v.text.size());
            return !v.isNull;
        }
        bool isNull;
        cell(rows[size_t(record)], field, p, len, &isNull, room);
        return !isNull;
    }
    int indexOfId(quint64 id) const;
    // Drops every record; `keepMemory` keeps the chunks and the record
    // list's blocks for the next result of the same data set.
    void resetStorage(bool keepMemory = false);
    // Frees what a reopen kept and the new result has not taken.
    void releaseSpare()
    {
        spareArenas.clear();
        rows.releaseUnused();
    }

    // Rows read without a local wait are stored as they arrive, not held as
    // the session's results until the rowset is in: the session's read
    // (kxdb::whenRowsReady) hands each row of `statement` to
    // storeArrivingRow, which stores it and returns true when it is the next
    // row of this data set's result (an open's first row included, kept too
    // for the fields), false to leave it with the session's results. The
    // rows join the records at the next fetch, before all else it takes.
    struct ArrivedRows
    {
        const kxdb::Pending *statement = nullptr; // whose rows are taken
        kxdb::Result description;                 // an open's first row: the fields are built from it
        std::vector<const char *> images;         // stored, not yet among the records
        RowValues row;
    };
    ArrivedRows arrived;
    void storeRowsAsTheyArrive(const kxdb::Pending *statement);
    bool storeArrivingRow(const kxdb::Pending &statement, kxdb::Result &row);
    int takeArrivedRows(TkxDataSet &ds);
    void dropArrivedRows();

    // Opens without a local wait (TkxQuery::OpenAsync) on their way: a
    // close, and a new open, end them all, so an open carries on from a
    // step's answer only while `openRuns` is what it was when it began. The
    // hold the open keeps on the session's queue, and its statement once on
    // the wire (until the first rowset is taken), go with it.
    quint64 openRuns = 0;
    QPointer<QObject> openHold;
    std::shared_ptr<kxdb::Pending> openStatement;
    // Ends the opens on their way; the statement whose rest is to be dropped.
    std::shared_ptr<kxdb::Pending> endOpens()
    {
        ++openRuns;
        delete openHold.data();
        return std::exchange(openStatement, nullptr);
    }

    // Reads ahead on a thread of its own (kept last: it stops before the
    // storage it writes goes).
    std::unique_ptr<kxdb::RowReader> reader;
    // FetchAllAsync calls made while another one read: they go on after each of its rowsets.
    std::vector<std::function<void()>> asyncReadWaiters;
    bool readingToEnd = false; // a FetchAllAsync reads from the socket, between its rowsets too
    QPointer<QObject> readingFor; // the context of that read (Cancel(context) stops it)
};

// Internal state of TkxDataSet, shared with TkxQuery. Not for use outside
// src/platform/db.
#pragma once

#include "kxdataset.h"
#include "kxpgexec.h"

#include <cstdlib>
#include <future>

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

template <class T>
struct BulkAllocator
{
    using value_type = T;
    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(bulkAllocate(n * sizeof(T))); }
    void deallocate(T *p, size_t) { std::free(p); }
    template <class U>
    bool operator==(const BulkAllocator<U> &) const { return true; }
};
} // namespace kxdb

struct TkxDataSet::Impl
{
    // One record: a stable id (its bookmark) and its row image, laid out as
    // (column count + 1) offsets from the image start, the top bit of an
    // offset marking NULL, followed by the values in the server's text form.
    // Offsets take 16 bits when the image is shorter than 32 KiB (the image
    // pointer then has its lowest bit set), 32 bits otherwise. A null image
    // means every value is NULL (a fresh insert).
    struct Row
    {
        quint64 id;
        const char *data;
    };

    int ncols = 0;
    std::vector<Row, kxdb::BulkAllocator<Row>> rows;
    kxdb::BlockAhead arenaAhead;  // the next chunk of row images
    struct ArenaFree
    {
        void operator()(char *p) const;
    };
    std::vector<std::unique_ptr<char, ArenaFree>> arenas;
    size_t arenaUsed = 0;
    size_t arenaCap = 0;
    quint64 nextId = 1;
    bool idsMonotone = true;
    mutable std::unordered_map<quint64, int> idIndex;
    mutable bool idIndexValid = false;
    int cur = -1;

    std::shared_ptr<kxdb::Pending> pending; // the statement whose rows stream in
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
    char *allocate(size_t size, size_t align);
    const char *storeImage(const std::vector<const char *> &vals, const std::vector<int> &lens);
    // Read for every value a grid or an output shows: kept inline.
    static void cell(const char *data, int col, const char **p, int *len, bool *isNull)
    {
        if (!data) {
            *p = nullptr;
            *len = 0;
            *isNull = true;
            return;
        }
        if (reinterpret_cast<quintptr>(data) & 1)
            readCell<quint16>(data - 1, col, p, len, isNull);
        else
            readCell<quint32>(data, col, p, len, isNull);
    }
    template <class Offset>
    static void readCell(const char *img, int col, const char **p, int *len, bool *isNull)
    {
        constexpr Offset nullBit = Offset(1) << (sizeof(Offset) * 8 - 1);
        const auto *offs = reinterpret_cast<const Offset *>(img);
        const Offset a = offs[col];
        const Offset start = a & Offset(~nullBit);
        *isNull = (a & nullBit) != 0;
        *p = img + start;
        *len = *isNull ? 0 : int((offs[col + 1] & Offset(~nullBit)) - start);
    }
    int indexOfId(quint64 id) const;
    void resetStorage();
};

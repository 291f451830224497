// Internal state of TkxDataSet, shared with TkxQuery. Not for use outside
// src/platform/db.
#pragma once

#include "kxdataset.h"
#include "kxpgexec.h"

#include <unordered_map>

struct TkxDataSet::Impl
{
    // One record: a stable id (its bookmark) and its row image, laid out as
    // (column count + 1) offsets of 32 bits from the image start, the top bit
    // of an offset marking NULL, followed by the values in the server's text
    // form. A null image means every value is NULL (a fresh insert).
    struct Row
    {
        quint64 id;
        const char *data;
    };

    int ncols = 0;
    std::vector<Row> rows;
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

    char *allocate(size_t size);
    const char *storeImage(const std::vector<const char *> &vals, const std::vector<int> &lens);
    static void cell(const char *data, int col, const char **p, int *len, bool *isNull);
    int indexOfId(quint64 id) const;
    void resetStorage();
};

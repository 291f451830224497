// The rows of an open result, fetched from the server on demand in rowsets,
// with a current record, navigation, bookmarks and editing. Edits are
// written back with generated UPDATE, INSERT and DELETE statements keyed on
// the primary key of the one table the result comes from; a result without
// such a key, or over several tables, is read-only and says why. Grids follow
// the data set through its signals and read rows by index.
#pragma once

#include "kxconnection.h"
#include "kxfield.h"
#include "kxfieldtype.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// A record's bookmark: stable while the data set stays open, also across
// inserts and deletes of other records.
using TkxBookmark = QByteArray;

// What another statement on the same session does to rows not yet fetched.
enum TkxAutoFetchAll {
    afAll,      // fetch them all first (the result stays complete)
    afTruncate  // drop them
};

enum TkxUpdateMode { upWhereKeyOnly };

struct TkxFetchOptions
{
    int RowsetSize = 50;               // rows read per fetch step
    TkxAutoFetchAll AutoFetchAll = afAll;
};

struct TkxFormatOptions
{
    bool StrsTrim = false;             // trim trailing blanks of fixed-width strings
    int MaxBcdPrecision = 18;          // numeric up to this precision ...
    int MaxBcdScale = 4;               // ... and scale is ftBCD, larger ones ftFMTBcd
};

struct TkxUpdateOptions
{
    bool ReadOnly = true;              // editing must be asked for
    TkxUpdateMode UpdateMode = upWhereKeyOnly;
};

class TkxDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TkxDataSet(QObject *parent = nullptr);
    ~TkxDataSet() override;

    TkxConnection *Connection() const { return m_connection; }
    virtual void setConnection(TkxConnection *connection);

    TkxFetchOptions &FetchOptions() { return m_fetchOptions; }
    TkxFormatOptions &FormatOptions() { return m_formatOptions; }
    TkxUpdateOptions &UpdateOptions() { return m_updateOptions; }

    virtual void Open();
    void Close();
    // Closes before the data set opens again: the next result is stored in
    // the memory this one held (no fresh pages for the kernel to clear),
    // which is freed once that result's rows have all arrived or were
    // dropped, its open failed, a command ran instead, or Close() is called.
    // Rows still on their way are dropped without a local wait, as by
    // CloseWithoutWait: the next statement queues behind them.
    void CloseForReopen();
    // Close() for a data set whose window goes: rows still on their way are
    // dropped without a local wait, the session reading and dropping them
    // as they arrive (later statements queue behind).
    void CloseWithoutWait();
    bool Active() const { return m_state != dsInactive; }
    void setActive(bool value) { value ? Open() : Close(); }
    TDataSetState State() const { return m_state; }

    // Fields.
    int FieldCount() const { return int(m_fields.size()); }
    TkxField &Fields(int index) const { return *m_fields.at(size_t(index)); }
    TkxField *FindField(const QString &name) const;
    // Raises EkxDBError when there is no field of that name.
    TkxField &FieldByName(const QString &name) const;
    QStringList FieldNames() const;

    // Navigation. Moving past the rows fetched so far fetches the next rowset.
    void First();
    void Next();
    void Prior();
    void Last();                       // fetches every row
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    // 1-based number of the current record (0 when there is none).
    int RecNo() const;
    void setRecNo(int recNo);
    // Records fetched so far (all of them once FetchedAll()).
    int RecordCount() const;
    // Record numbers are known for every record held.
    bool IsSequenced() const { return true; }
    bool FetchedAll() const;
    // Reads the remaining rows. `progress` gets the number of records held
    // after each rowset and may return false to stop; the rest stays pending.
    // Returns true when every row was read.
    bool FetchAll(const std::function<bool(int)> &progress = {});
    // Makes sure at least `count` records are held when the result has them.
    void FetchUpTo(int count);
    // Reads the remaining rows without a local wait, a rowset at a time:
    // `progress` (may be empty) gets the number of records held after each
    // rowset and may return false to stop, the rest staying pending; `done`
    // runs from the event loop once the rows are all in (also when another
    // statement had the session read them meanwhile) or the reading stopped
    // (null), or with the failure (a cancel included), the records read
    // until then kept; a close or a new open of the data set meanwhile ends
    // it in a silent abort (EAbort). Neither runs once `context` is gone.
    void FetchAllAsync(QObject *context, std::function<bool(int)> progress,
                       std::function<void(std::exception_ptr)> done);
    // FetchUpTo without a local wait: FetchAllAsync's read, stopping once at
    // least `count` records are held (a rowset may bring more). `done` runs
    // as FetchAllAsync's does; from the event loop at once when the records
    // are held already or the result has no more.
    void FetchUpToAsync(int count, QObject *context, std::function<void(std::exception_ptr)> done);

    // Bookmarks.
    TkxBookmark Bookmark() const;
    void GotoBookmark(const TkxBookmark &bookmark);
    bool BookmarkValid(const TkxBookmark &bookmark) const;
    // <0, 0, >0 by record order; invalid bookmarks sort first.
    int CompareBookmarks(const TkxBookmark &a, const TkxBookmark &b) const;

    // Random access for grids (0-based record index; the record being edited
    // shows its edited values).
    bool IsNullAt(int record, int field) const;
    QString TextAt(int record, int field) const;
    QString DisplayTextAt(int record, int field) const;
    TkxBookmark BookmarkAt(int record) const;
    // The server's text of a value as it arrived, without conversion (the
    // record being edited gives its edited text); false for NULL. The bytes
    // stay valid until rows are fetched or edited, or the data set closes,
    // and while `room` is neither reused nor gone: a value held packed is
    // unpacked into it (others are read where they are held).
    bool RawTextAt(int record, int field, QByteArrayView *text, kxdb::TextRoom &room) const;
    // The server's text is UTF-8 (the session's client encoding is UTF8).
    bool RawTextIsUtf8() const;
    // Record index of a bookmark (-1 when not held).
    int IndexOfBookmark(const TkxBookmark &bookmark) const;

    // Editing.
    bool CanModify() const;
    // Why the result cannot be written (empty when it can).
    QString ReadOnlyReason() const;
    void Edit();
    void Insert();                     // a new record before the current one
    void Append();                     // a new record after the last one
    void Post();
    void Cancel();
    // The record being edited has changes not yet posted.
    bool Modified() const;
    void CheckBrowseMode();            // posts a pending edit

    // Post() and the deletion of the current record without a local wait
    // (the only deletion): the statement goes through
    // the session's queue as TkxConnection::sendAsync sends, and the record
    // takes its new state from the answer (a post its returned row). `done`
    // then runs from the event loop with the failure, null when it went
    // well: a failed post leaves the record in edit state with its values, a
    // failed delete leaves the record; should the data set close first,
    // `done` gets a silent abort. `done` is dropped once `context` is gone.
    // False when nothing had to be sent (`done` is not called): no pending
    // edit, an edit without changes (cancelled, as Post() does), or for a
    // delete an inserted record (cancelled). While one runs (Posting()) the
    // current record, its state and its values stay as they are: moves,
    // edits, posts and deletes raise a silent abort (EAbort).
    bool PostAsync(QObject *context, std::function<void(std::exception_ptr)> done);
    bool DeleteAsync(QObject *context, std::function<void(std::exception_ptr)> done);
    // CheckBrowseMode() so: a pending edit with changes is posted as
    // PostAsync posts (true), one without is dropped (false).
    bool CheckBrowseModeAsync(QObject *context, std::function<void(std::exception_ptr)> done);
    bool Posting() const { return !m_editSend.isNull(); }
    // Cancels the running post or delete on the server (only it).
    void CancelPosting();
    // While set, a Post() with something to write (CheckBrowseMode's, and
    // so every move's, included) first calls `instead`, which may post
    // without a local wait: true, and Post() raises a silent abort, writing
    // nothing itself. Gives back the one set before.
    std::function<bool()> setPostInstead(std::function<bool()> instead);
    // While set, a move past the records held (Next, MoveBy, setRecNo,
    // First) takes the rows the server has sent already and, still short,
    // calls `instead` with the number of records it needs, which may read
    // them without a local wait: true, and the move raises a silent abort
    // before it changes anything. Gives back the one set before.
    std::function<bool(int)> setFetchInstead(std::function<bool(int)> instead);

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

signals:
    void afterOpen();
    void beforeClose();
    void afterClose();
    void afterPost();
    void afterCancel();
    void afterDelete();
    void afterScroll();
    void stateChanged();               // browse / edit / insert
    void dataSetChanged();             // records inserted, deleted or reloaded
    void recordChanged(int fieldIndex); // a field of the current record (-1: all)
    void layoutChanged();              // the field list changed
    // Before a pending edit is posted or dropped: controls write the text
    // they hold for the current record into its fields.
    void updateRecord();

public:
    struct Impl; // internal state (kxdatasetimpl.h)

protected:
    friend class TkxField;
    friend class TkxConnection;
    std::unique_ptr<Impl> d;

    void buildFields(const struct pg_result *r);
    // `buffered`: only what was read already, never waiting for the server
    // (always so while FetchAllAsync reads from the socket).
    int fetchMore(int max, bool buffered = false);
    // FetchAllAsync reads from the session's socket now (between its rowsets too).
    bool readingAsync() const;
    void readRowsetAsync(QPointer<QObject> receiver, bool hasContext, std::function<bool(int)> progress,
                         std::function<void(std::exception_ptr)> finish);
    void rowsetRead(const std::shared_ptr<kxdb::Pending> &pending, QPointer<QObject> receiver, bool hasContext,
                    std::function<bool(int)> progress, std::function<void(std::exception_ptr)> finish);

    // Called by derived classes once a result is streaming (or complete).
    void openResult(std::shared_ptr<kxdb::Pending> pending);
    // Rows still pending on the session: fetch them all or drop them, as the
    // fetch options say (called when the session is needed elsewhere).
    void resolvePendingFetch();
    // `wait` false: the session drops the rest without a local wait.
    void discardPendingFetch(bool wait = true);
    // `keepMemory`: the rows' memory stays for the next result (a reopen).
    void resetRows(bool keepMemory = false);
    // Frees the memory CloseForReopen kept (no result is coming to use it).
    void releaseSpareMemory();
    void setState(TDataSetState state);
    // Points the fields at the current record again; called whenever the
    // current record, its image or the state changes, before anyone is told.
    void syncCurrent();
    void notifyScroll();
    // Makes `record` (an index into the rows, -1 for none) the current
    // record with the given ends, and tells those who follow the cursor.
    void moveTo(int record, bool bof, bool eof);
    // Makes the blank row just put in at `record` the current record and
    // starts editing it.
    void editInserted(int record);
    void notifyChanged();
    virtual void doBeforeOpen() {}

    QPointer<TkxConnection> m_connection; // cleared when the connection goes first
    std::vector<std::unique_ptr<TkxField>> m_fields;
    TkxFetchOptions m_fetchOptions;
    TkxFormatOptions m_formatOptions;
    TkxUpdateOptions m_updateOptions;
    TDataSetState m_state = dsInactive;
    bool m_eof = true;
    bool m_bof = true;
    int m_disableCount = 0;
    bool m_pendingScroll = false;
    bool m_pendingChange = false;

private:
    void close(bool keepMemory, bool wait = true);

    // Editing statements, shared by the waiting and the asynchronous forms.
    // Post()'s statement (empty when nothing is to be written) and the
    // fields its RETURNING gives; the new row image from the answer.
    QString postStatement(kxdb::WireParams &params, std::vector<int> &returnedFields);
    void takePostAnswer(const pg_result *res, const std::vector<int> &returnedFields);
    QString deleteStatement(kxdb::WireParams &params);
    void takeDeleteAnswer(const pg_result *res);
    // The condition that picks the current stored record by its key; each
    // key value becomes a parameter through `addParam`, which returns its
    // marker.
    QString currentKeyCondition(const std::function<QString(bool, const QByteArray &)> &addParam);
    void sendEdit(const QString &sql, std::shared_ptr<kxdb::WireParams> params, QObject *context,
                  std::function<void(std::exception_ptr)> done, std::function<void(const pg_result *)> take);
    void refuseWhilePosting() const;
    void abandonPosting();
    QPointer<QObject> m_editSend; // the context of the running asynchronous post or delete
    std::function<bool()> m_postInstead;

    // Before a move that needs `count` records (setFetchInstead).
    void fetchForMove(int count);
    std::function<bool(int)> m_fetchInstead;

protected:
    // Field access used by TkxField: the value of a record in the server's
    // text form (the record being edited gives its edited value). Returns
    // false for NULL. A value held packed is unpacked into `room`.
    bool cellAt(int record, int field, const char **data, int *len, kxdb::TextRoom &room) const;
    void setCurrentRaw(int field, const QByteArray *text); // nullptr = NULL
    bool fieldWritable(int field) const;
    QString decodeText(const QByteArray &raw) const;
    QByteArray encodeText(const QString &text) const;
};

#include "kxdataset.h"

#include "kxconnection.h"
#include "kxasyncsend.h"
#include "kxdatasetimpl.h"
#include "kxdberror.h"
#include "platform/rtl/kxexception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

// ---------------------------------------------------------------- storage

void TkxDataSet::Impl::ArenaFree::operator()(char *p) const
{
    std::free(p);
}

void *kxdb::bulkAllocate(size_t size)
{
    constexpr size_t hugePage = size_t(2) << 20;
    void *p = nullptr;
    if (size >= hugePage) {
        size = (size + hugePage - 1) & ~(hugePage - 1);
        p = std::aligned_alloc(hugePage, size);
#ifdef MADV_HUGEPAGE
        if (p)
            madvise(p, size, MADV_HUGEPAGE);
#endif
    } else {
        p = std::malloc(size ? size : 1);
    }
    if (!p)
        throw std::bad_alloc();
    return p;
}

namespace kxdataset {

void touchPages(void *block, size_t size)
{
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    if (madvise(block, size, MADV_POPULATE_WRITE) == 0)
        return;
    // Kernels before 5.14: one write per page.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto *bytes = static_cast<volatile char *>(block);
    for (size_t i = 0; i < size; i += page)
        bytes[i] = 0;
}

} // namespace kxdataset

void kxdb::BlockAhead::prepare(size_t size)
{
    if (m_block.valid()) {
        if (m_size == size)
            return;
        drop();
    }
    m_size = size;
    m_block = std::async(std::launch::async, [size]() -> void * {
        void *p = nullptr;
        try {
            p = bulkAllocate(size);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        kxdataset::touchPages(p, size);
        return p;
    });
}

void *kxdb::BlockAhead::take(size_t size)
{
    // A block still being prepared is left for the next request of its size
    // rather than waited for.
    if (!m_block.valid() || m_size != size || m_block.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return nullptr;
    return m_block.get();
}

void kxdb::BlockAhead::drop()
{
    if (m_block.valid())
        std::free(m_block.get());
}

// Row images live in chunks that grow from 64 KiB to 4 MiB, so a small
// result stays small while a large one takes few allocations (the large
// ones on huge pages, prepared one chunk ahead). Images are packed one after
// the other, without padding. A reopened data set first takes the chunks
// its previous result left, in their order.
char *TkxDataSet::Impl::allocate(size_t size)
{
    size_t at = arenaUsed;
    if (arenas.empty() || at + size > arenaCap) {
        size_t chunk = arenaCap == 0 ? (size_t(64) << 10) : qMin(arenaCap * 2, ArenaChunkLimit);
        while (chunk < size)
            chunk *= 2;
        Arena next;
        if (!spareArenas.empty() && spareArenas.back().size >= size) {
            next = std::move(spareArenas.back());
            spareArenas.pop_back();
        } else {
            void *block = arenaAhead.take(chunk);
            next.block.reset(static_cast<char *>(block ? block : kxdb::bulkAllocate(chunk)));
            next.size = chunk;
        }
        arenaCap = next.size;
        arenas.push_back(std::move(next));
        at = 0;
        const size_t following = qMin(arenaCap * 2, ArenaChunkLimit);
        if (spareArenas.empty() && following >= kxdb::BlockAheadMinimum)
            arenaAhead.prepare(following);
    }
    char *p = arenas.back().block.get() + at;
    arenaUsed = at + size;
    return p;
}

void TkxDataSet::Impl::giveBack(size_t size)
{
    arenaUsed -= size;
}

namespace kxdataset {

size_t imageSize(int ncols, size_t offsetWidth, size_t heldBytes, bool forms)
{
    return 1 + offsetWidth * size_t(ncols + 1) + heldBytes + (forms ? kxdb::rowimage::formsSize(ncols) : 0);
}

// Writes the image of `row`'s values, each packed as row.packing says
// (`heldBytes` of them), straight into `img`.
template <class Offset>
const char *writeImage(char *img, unsigned tag, const TkxDataSet::Impl::RowValues &row, int ncols, size_t heldBytes)
{
    namespace ri = kxdb::rowimage;
    img[0] = char(tag);
    const size_t header = 1 + sizeof(Offset) * size_t(ncols + 1);
    char *const offs = img + 1;
    const char *const *const vals = row.vals.data();
    const int *const lens = row.lens.data();
    const unsigned char *const packing = row.packing.data();
    size_t at = header;
    for (int i = 0; i < ncols; ++i) {
        const Offset o = Offset(at);
        std::memcpy(offs + size_t(i) * sizeof(Offset), &o, sizeof o);
        const unsigned pk = packing[i];
        const int len = lens[i];
        if (pk == ri::AsText) {
            if (len > 0)
                std::memcpy(img + at, vals[i], size_t(len));
            at += size_t(len);
        } else if (pk != ri::Null) {
            ri::pack(pk, vals[i], len, img + at);
            at += size_t(ri::heldLength(pk, len));
        }
    }
    const Offset end = Offset(header + heldBytes);
    std::memcpy(offs + size_t(ncols) * sizeof(Offset), &end, sizeof end);
    if (tag & ri::HasForms)
        std::memcpy(img + header + heldBytes, row.formMap.data(), ri::formsSize(ncols));
    return img;
}

} // namespace kxdataset

void TkxDataSet::Impl::RowValues::resize(int ncols)
{
    const size_t n = size_t(qMax(ncols, 1));
    vals.resize(n);
    lens.resize(n);
    packing.resize(n);
    formMap.resize(kxdb::rowimage::formsSize(int(n)));
}

// A row whose image is short whatever its values' forms (most rows of most
// results) is written in one pass, its values chosen and packed straight
// into room for them all as text, and the room it did not take given back.
// Any other row: how each value is held and so the image's size are chosen
// first, then the image is written with the narrowest offsets its size
// allows.
const char *TkxDataSet::Impl::storeImage(RowValues &row)
{
    namespace ri = kxdb::rowimage;
    unsigned char *const map = row.formMap.data();
    std::memset(map, 0, row.formMap.size());
    const char *const *const vals = row.vals.data();
    const int *const lens = row.lens.data();
    size_t asText = 0;
    for (int i = 0; i < ncols; ++i)
        asText += size_t(qMax(lens[i], 0));
    const size_t most = kxdataset::imageSize(ncols, 1, asText, true);
    if (most <= 0xFF) {
        char *const img = allocate(most);
        const size_t header = 1 + size_t(ncols + 1);
        auto *const offs = reinterpret_cast<unsigned char *>(img + 1);
        size_t at = header;
        unsigned forms = 0;
        for (int i = 0; i < ncols; ++i) {
            offs[i] = static_cast<unsigned char>(at);
            const int len = lens[i];
            unsigned form = ri::Null;
            if (len >= 0) {
                const char *p = vals[i];
                const unsigned pk = ri::formOf(p, len);
                if (pk == ri::AsText) {
                    if (len > 0)
                        std::memcpy(img + at, p, size_t(len));
                    at += size_t(len);
                } else {
                    ri::pack(pk, p, len, img + at);
                    at += size_t(ri::heldLength(pk, len));
                }
                form = ri::mapForm(pk);
            }
            map[i >> 2] = static_cast<unsigned char>(map[i >> 2] | (form << ((i & 3) * 2)));
            forms |= form;
        }
        offs[ncols] = static_cast<unsigned char>(at);
        img[0] = char(ri::Width1 | (forms ? ri::HasForms : 0));
        if (forms) {
            std::memcpy(img + at, map, ri::formsSize(ncols));
            at += ri::formsSize(ncols);
        }
        giveBack(most - at);
        return img;
    }
    unsigned char *const packing = row.packing.data();
    size_t held = 0;
    unsigned forms = 0; // any value not held as text
    for (int i = 0; i < ncols; ++i) {
        const int len = lens[i];
        unsigned pk = ri::Null;
        if (len >= 0) {
            pk = ri::formOf(vals[i], len);
            held += size_t(pk == ri::AsText ? len : ri::heldLength(pk, len));
        }
        packing[i] = static_cast<unsigned char>(pk);
        const unsigned form = ri::mapForm(pk);
        map[i >> 2] = static_cast<unsigned char>(map[i >> 2] | (form << ((i & 3) * 2)));
        forms |= form;
    }
    const unsigned formTag = forms ? ri::HasForms : 0;
    size_t size = kxdataset::imageSize(ncols, 1, held, forms != 0);
    if (size <= 0xFF)
        return kxdataset::writeImage<quint8>(allocate(size), ri::Width1 | formTag, row, ncols, held);
    size = kxdataset::imageSize(ncols, 2, held, forms != 0);
    if (size <= 0xFFFF)
        return kxdataset::writeImage<quint16>(allocate(size), ri::Width2 | formTag, row, ncols, held);
    size = kxdataset::imageSize(ncols, 4, held, forms != 0);
    return kxdataset::writeImage<quint32>(allocate(size), ri::Width4 | formTag, row, ncols, held);
}

int TkxDataSet::Impl::indexOfId(quint64 id) const
{
    if (idsMonotone) {
        size_t lo = 0, hi = rows.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (idAt(mid) < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < rows.size() && idAt(lo) == id ? int(lo) : -1;
    }
    if (!idIndexValid) {
        idIndex.clear();
        idIndex.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            idIndex.emplace(idAt(i), int(i));
        idIndexValid = true;
    }
    auto it = idIndex.find(id);
    return it == idIndex.end() ? -1 : it->second;
}

void TkxDataSet::Impl::resetStorage(bool keepMemory)
{
    if (reader) {
        reader->stop();
        reader->dropRows();
    }
    if (keepMemory) {
        rows.clearKeepingBlocks();
        // On top of any left from before, this result's first chunk last.
        for (auto it = arenas.rbegin(); it != arenas.rend(); ++it)
            spareArenas.push_back(std::move(*it));
    } else {
        rows.clear();
        spareArenas.clear();
    }
    ids.clear();
    idsStored = false;
    firstId = nextId;
    arenaAhead.drop();
    arenas.clear();
    arenaUsed = arenaCap = 0;
    dropArrivedRows();
    idsMonotone = true;
    idIndex.clear();
    idIndexValid = false;
    cur = -1;
    cursor = TkxFieldCursor();
    edit.clear();
    editModified = false;
    insertedAt = -1;
}

// ---------------------------------------------------------------- reading ahead

kxdb::RowReader::~RowReader()
{
    stop();
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = State::Quit;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

bool kxdb::RowReader::start(TkxConnection &conn, const std::shared_ptr<Pending> &pending, int window)
{
    if (m_lent || window <= 0)
        return false;
    if (m_wake < 0) {
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake < 0)
            return false;
    }
    try {
        m_rows.reserve(size_t(window)); // handing rows over never allocates on the thread
    } catch (const std::bad_alloc &) {
        return false;
    }
    pg_conn *c = lendWire(conn, *pending, this);
    if (!c)
        return false;
    m_conn = &conn;
    m_pending = pending;
    m_lent = true;
    ++m_runs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wire = c;
        m_window = window;
        m_state = State::Reading;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                for (;;) {
                    m_changed.wait(lock, [this] { return m_state != State::Idle; });
                    if (m_state == State::Quit)
                        return;
                    pg_conn *wire = m_wire;
                    lock.unlock();
                    try {
                        read(wire);
                    } catch (...) {
                        // Nothing escapes the thread; read() hands a row it could
                        // not store back itself.
                    }
                    lock.lock();
                    m_state = State::Idle;
                    m_changed.notify_all();
                }
            });
        } catch (const std::system_error &) {
            m_state = State::Idle;
            m_lent = false;
            m_pending.reset();
            m_conn = nullptr;
            wireReturned(conn);
            return false;
        }
    } else {
        m_changed.notify_all();
    }
    return true;
}

void kxdb::RowReader::read(pg_conn *c)
{
    // The same calls the session's own read makes. Rows go to the taker in
    // small batches; a full window, like a wait on the socket, also wakes
    // for stop().
    const int ncols = m_store.ncols;
    TkxDataSet::Impl::RowValues row;
    row.resize(ncols);
    std::vector<const char *> batch;
    size_t held = 0; // rows read and not taken, as last seen
    // Under the lock: hands the batch over and wakes a taker that waits for
    // as many rows as there are now.
    const auto handOver = [&] {
        m_rows.insert(m_rows.end(), batch.begin(), batch.end());
        batch.clear();
        if (m_need > 0 && m_rows.size() >= m_need)
            m_changed.notify_all();
    };
    const auto publish = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        handOver();
        held = m_rows.size();
    };
    while (!m_stopSeen.load(std::memory_order_relaxed)) {
        if (held + batch.size() >= size_t(m_window)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            handOver();
            m_changed.wait(lock, [this] { return m_stop || m_rows.size() < size_t(m_window); });
            held = m_rows.size();
            continue;
        }
        if (PQisBusy(c)) {
            if (!PQconsumeInput(c))
                break; // the fetch finds the failure again and reports it
            if (PQisBusy(c)) {
                const int sock = PQsocket(c);
                if (sock < 0)
                    break;
                if (!batch.empty())
                    publish();
                pollfd ready[2] = {{sock, POLLIN, 0}, {m_wake, POLLIN, 0}};
                ::poll(ready, 2, -1);
                continue;
            }
        }
        Result r(PQgetResult(c));
        if (!r)
            break;
        if (PQresultStatus(r.get()) != PGRES_SINGLE_TUPLE || PQnfields(r.get()) != ncols) {
            m_stoppedAt = std::move(r);
            break;
        }
        try {
            batch.push_back(m_store.storeRow(r.get(), row));
        } catch (...) {
            // Out of memory: the row goes back for the data set's own fetch,
            // which stores it or fails as it always did; no row is lost.
            m_stoppedAt = std::move(r);
            break;
        }
        if (batch.size() >= 64)
            publish();
    }
    if (!batch.empty())
        publish();
}

int kxdb::RowReader::take(std::vector<const char *> &out)
{
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    if (m_lent)
        lock.lock();
    const int n = int(m_rows.size());
    out.insert(out.end(), m_rows.begin(), m_rows.end());
    m_rows.clear();
    if (m_lent) {
        lock.unlock();
        m_changed.notify_all(); // room in the window
    }
    return n;
}

bool kxdb::RowReader::await(size_t count, int ms)
{
    if (!m_lent)
        return true;
    // Woken for half a window rather than for the rows asked: each wake
    // costs the two threads a switch, and a small rowset would otherwise
    // pay one per rowset. Within the time given, what is there is enough.
    std::unique_lock<std::mutex> lock(m_mutex);
    const size_t window = size_t(m_window);
    m_need = std::min(window, std::max(count, window / 2));
    m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                       [this] { return m_rows.size() >= m_need || m_state == State::Idle; });
    m_need = 0;
    return m_state == State::Idle;
}

void kxdb::RowReader::stop()
{
    if (!m_lent)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state != State::Idle) { // still reading: wake it out of a wait
        m_stop = true;
        m_stopSeen.store(true, std::memory_order_relaxed);
        const quint64 one = 1;
        if (::write(m_wake, &one, sizeof one) < 0) {
            // the counter is full: a wake is pending anyway
        }
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_state == State::Idle; });
        m_stop = false;
        m_stopSeen.store(false, std::memory_order_relaxed);
        quint64 drained;
        while (::read(m_wake, &drained, sizeof drained) > 0) {
        }
    }
    lock.unlock();
    m_lent = false;
    if (m_stoppedAt)
        m_pending->queue.push_front(std::move(m_stoppedAt));
    m_pending.reset();
    TkxConnection *conn = m_conn;
    m_conn = nullptr;
    wireReturned(*conn);
}

// ---------------------------------------------------------------- life cycle

TkxDataSet::TkxDataSet(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

TkxDataSet::~TkxDataSet()
{
    if (m_connection) {
        // Rows still coming (of the result, or of an open on its way) are
        // dropped by the session as they arrive; later statements queue
        // behind them.
        if (const std::shared_ptr<kxdb::Pending> opening = d->endOpens())
            m_connection->discardLater(opening);
        if (m_connection->fetchOwner() == this)
            discardPendingFetch(false);
        m_connection->detachDataSet(this);
    }
}

void TkxDataSet::setConnection(TkxConnection *connection)
{
    if (connection == m_connection)
        return;
    // Rows still coming are dropped by the session they come from as they
    // arrive, without a local wait.
    CloseWithoutWait();
    m_connection = connection;
}

void TkxDataSet::Open()
{
    throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("このデータセットは単独では開けません。"));
}

void TkxDataSet::Close()
{
    close(false);
}

void TkxDataSet::CloseForReopen()
{
    close(true, false);
}

void TkxDataSet::CloseWithoutWait()
{
    close(false, false);
}

void TkxDataSet::releaseSpareMemory()
{
    d->releaseSpare();
}

void TkxDataSet::close(bool keepMemory, bool wait)
{
    // An open without a local wait on its way ends here: what it has on the
    // wire is dropped without a local wait, with the rows it stored.
    if (const std::shared_ptr<kxdb::Pending> opening = d->endOpens()) {
        if (m_connection)
            m_connection->discardLater(opening);
        d->dropArrivedRows();
    }
    if (m_state == dsInactive && !d->streaming) {
        if (!keepMemory)
            d->releaseSpare(); // kept for an open that did not come
        return;
    }
    if (m_state != dsInactive)
        emit beforeClose();
    abandonPosting();
    discardPendingFetch(wait);
    resetRows(keepMemory);
    m_fields.clear();
    d->fieldsBuilt = false;
    d->ncols = 0;
    d->editable = false;
    d->readOnlyReason.clear();
    d->fieldColumn.clear();
    m_state = dsInactive;
    m_eof = m_bof = true;
    emit afterClose();
}

void TkxDataSet::resetRows(bool keepMemory)
{
    d->resetStorage(keepMemory);
    d->truncated = false;
    d->pendingError.reset();
    d->readToItsEnd = nullptr;
}

void TkxDataSet::setState(TDataSetState state)
{
    const bool changed = m_state != state;
    m_state = state;
    syncCurrent();
    if (changed)
        emit stateChanged();
}

void TkxDataSet::syncCurrent()
{
    Impl &d = *this->d;
    const bool stored = m_state == dsBrowse && d.cur >= 0 && size_t(d.cur) < d.rows.size();
    d.cursor.image = stored ? d.rows[size_t(d.cur)] : nullptr;
    d.cursor.ncols = d.ncols;
    d.cursor.utf8 = stored && (!m_connection || m_connection->decodesUtf8());
}

void TkxDataSet::moveTo(int record, bool bof, bool eof)
{
    d->cur = record;
    m_bof = bof;
    m_eof = eof;
    syncCurrent();
    notifyScroll();
}

void TkxDataSet::notifyScroll()
{
    if (m_disableCount > 0) {
        m_pendingScroll = true;
        return;
    }
    emit afterScroll();
}

void TkxDataSet::notifyChanged()
{
    if (m_disableCount > 0) {
        m_pendingChange = true;
        return;
    }
    emit dataSetChanged();
}

void TkxDataSet::DisableControls()
{
    ++m_disableCount;
}

void TkxDataSet::EnableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    if (m_pendingChange || m_pendingScroll) {
        m_pendingChange = m_pendingScroll = false;
        emit dataSetChanged();
    }
}

// ---------------------------------------------------------------- fetching

namespace kxdataset {

bool isErrorStatus(ExecStatusType st)
{
    return st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR;
}

// A fetch waiting for the row reader lets events run this often
// (milliseconds), as a wait on the server's socket does.
constexpr int ReaderWaitSlice = 10;

} // namespace kxdataset

void TkxDataSet::openResult(std::shared_ptr<kxdb::Pending> pending)
{
    d->readingToEnd = false;
    d->readToItsEnd = nullptr;
    d->pending = std::move(pending);
    d->streaming = true;
    m_connection->setFetchOwner(this);
}


int TkxDataSet::fetchMore(int max, bool buffered)
{
    if (!d->streaming)
        return 0;
    TkxDataSet *ds = this;
    Impl &d = *this->d;
    TkxConnection *conn = m_connection;
    const std::shared_ptr<kxdb::Pending> pending = d.pending;
    if (d.readingToEnd || (pending && pending->async))
        buffered = true; // the socket is the asynchronous read's (FetchAllAsync): only what it read
    const bool continuing = !d.rows.empty();
    int added = d.takeArrivedRows(*this);
    if (d.reader) {
        // The rows read ahead first. The reader keeps the session across
        // rowsets: a caller that wants more than it has read waits for them
        // (with events running, as a wait on the server does), and the
        // reading stops only at the end of the rows, or when a cancel, a
        // close or another statement takes the session back. All the rest
        // of a result is read here.
        std::vector<const char *> ahead;
        const auto takeAhead = [&] {
            d.reader->take(ahead);
            for (const char *image : ahead)
                d.appendRow(image);
            added += int(ahead.size());
            ahead.clear();
        };
        takeAhead();
        if ((max < 0 || buffered) && d.reader->reading()) {
            d.reader->stop();
            takeAhead();
        }
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        while (!buffered && d.reader->reading() && added < max) {
            const bool ended = d.reader->await(size_t(max - added), kxdataset::ReaderWaitSlice);
            takeAhead();
            if (ended) {
                d.reader->stop(); // what ended the rows goes back to the statement's results
                takeAhead();
                break;
            }
            if (added < max && sinceEvents.elapsed() >= kxdataset::ReaderWaitSlice) {
                conn->pumpEvents(*pending);
                sinceEvents.restart();
            }
        }
        // The events run meanwhile may have taken the session back (its own
        // socket handler, a status question): what the reader had read by
        // then comes before anything read here.
        takeAhead();
    }
    Impl::RowValues row; // sized at the first row stored here
    while (d.streaming && (max < 0 || added < max)) {
        if (buffered && pending->queue.empty() && !pending->complete)
            break;
        kxdb::Result r = conn->nextResult(*pending);
        if (!r) {
            d.streaming = false;
            d.readToItsEnd = pending.get();
            d.pending.reset();
            if (conn->fetchOwner() == ds)
                conn->setFetchOwner(nullptr);
            break;
        }
        PGresult *raw = r.get();
        const ExecStatusType st = PQresultStatus(raw);
        if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
            if (!d.fieldsBuilt)
                buildFields(raw);
            if (st == PGRES_TUPLES_OK) {
                // End of a result set. Rows of any later result set are not
                // part of this data set, so they are read past.
                if (d.commandTag.isEmpty()) {
                    d.commandTag = QString::fromLatin1(PQcmdStatus(raw));
                    d.tagRows = QByteArray(PQcmdTuples(raw)).toLongLong();
                }
                d.fieldsBuilt = true;
                continue;
            }
            if (!d.commandTag.isEmpty() || PQnfields(raw) != d.ncols)
                continue;
            if (row.lens.size() < size_t(qMax(d.ncols, 1)))
                row.resize(d.ncols);
            d.appendRow(d.storeRow(raw, row));
            ++added;
            continue;
        }
        if (kxdataset::isErrorStatus(st)) {
            if (!d.pendingError)
                d.pendingError = std::move(r);
            continue;
        }
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            conn->finishCopy(*pending, st, nullptr);
            continue;
        }
        // A command without rows (COMMAND_OK) or an empty query.
        if (!d.fieldsBuilt && st == PGRES_COMMAND_OK) {
            d.commandTag = QString::fromLatin1(PQcmdStatus(raw));
            d.tagRows = QByteArray(PQcmdTuples(raw)).toLongLong();
            d.fieldsBuilt = true;
        }
    }
    if (!d.streaming && d.pendingError) {
        kxdb::Result err = std::move(d.pendingError);
        if (kxdb::resultFailed(err.get())) {
            d.readToItsEnd = nullptr; // the rows ended in a failure
            conn->raiseFailure(err.get(), nullptr);
        }
    }
    if (!d.streaming) {
        d.dropArrivedRows();
        d.releaseSpare();
        conn->checkAlive(QString::fromUtf8(PQerrorMessage(conn->Handle())));
    } else if (!buffered && continuing && max > 0 && d.fieldsBuilt && d.commandTag.isEmpty()
               && !(d.reader && d.reader->reading())) {
        // A caller reading on past its first rowset goes on: the next
        // rowsets are read from the wire meanwhile (a few ahead, so that the
        // thread keeps ahead also when it gets the processor late). The
        // window is at least 8,192 rows whatever the rowset: the threads
        // hand rows over when it fills or the caller runs out (each time a
        // wake and a switch for both), and a window of a few small rowsets
        // would cost a long read thousands of them.
        if (!d.reader)
            d.reader = std::make_unique<kxdb::RowReader>(d);
        d.reader->start(*conn, d.pending,
                        int(std::max<qint64>(max, std::clamp<qint64>(qint64(max) * 4, 8192, 65536))));
    }
    return added;
}



bool TkxDataSet::FetchedAll() const
{
    return !d->streaming;
}

void TkxDataSet::FetchUpTo(int count)
{
    while (d->streaming && int(d->rows.size()) < count)
        if (fetchMore(qMax(m_fetchOptions.RowsetSize, count - int(d->rows.size()))) == 0 && readingAsync())
            return; // the rest follows with the asynchronous read
}

bool TkxDataSet::readingAsync() const
{
    return d->streaming && (d->readingToEnd || (d->pending && d->pending->async));
}

void TkxDataSet::FetchAllAsync(QObject *context, std::function<bool(int)> progress,
                               std::function<void(std::exception_ptr)> done)
{
    const bool hasContext = context != nullptr;
    QPointer<QObject> receiver(context);
    const auto finish = [receiver, hasContext, done](std::exception_ptr error) {
        if (!hasContext || receiver)
            done(error);
    };
    if (!d->streaming || !d->pending || !m_connection) {
        QMetaObject::invokeMethod(this, [finish] { finish(nullptr); }, Qt::QueuedConnection);
        return;
    }
    if (readingAsync()) { // one read at a time: this one goes on after a rowset of the one under way
        QPointer<TkxDataSet> self(this);
        d->asyncReadWaiters.push_back([self, receiver, hasContext, progress, finish] {
            if (self && (!hasContext || receiver))
                self->FetchAllAsync(receiver.data(), progress, finish);
        });
        return;
    }
    d->readingToEnd = true;
    d->readingFor = receiver;
    readRowsetAsync(receiver, hasContext, std::move(progress), finish);
}

void TkxDataSet::FetchUpToAsync(int count, QObject *context, std::function<void(std::exception_ptr)> done)
{
    if (d->streaming && RecordCount() < count) {
        FetchAllAsync(context, [count](int held) { return held < count; }, std::move(done));
        return;
    }
    const bool hasContext = context != nullptr;
    QPointer<QObject> receiver(context);
    QMetaObject::invokeMethod(this, [receiver, hasContext, done = std::move(done)] {
        if (!hasContext || receiver)
            done(nullptr);
    }, Qt::QueuedConnection);
}

void TkxDataSet::readRowsetAsync(QPointer<QObject> receiver, bool hasContext, std::function<bool(int)> progress,
                                 std::function<void(std::exception_ptr)> finish)
{
    QPointer<TkxDataSet> self(this);
    const std::shared_ptr<kxdb::Pending> pending = d->pending;
    const auto again = [self, receiver, hasContext, progress, finish] {
        if (self)
            self->readRowsetAsync(receiver, hasContext, progress, finish);
    };
    if (pending && (pending->waiting > 0 || pending->readForOther > 0)) {
        // A read of this statement with a local wait runs further down the
        // stack (these are its events): the socket is its until it is done.
        QMetaObject::invokeMethod(this, again, Qt::QueuedConnection);
        return;
    }
    if (pending != d->pending || !d->streaming || !pending || pending->complete || !pending->queue.empty()
        || !m_connection) {
        rowsetRead(pending, receiver, hasContext, progress, finish);
        return;
    }
    // The rows a reader has read ahead stay in order: whenReady takes the
    // session back from it, and the rows stored as they arrive follow them.
    const size_t rowset = size_t(qMax(m_fetchOptions.RowsetSize, 1000));
    d->storeRowsAsTheyArrive(pending.get());
    kxdb::whenRowsReady(*m_connection, pending, rowset, this, [self, pending, receiver, hasContext, progress, finish] {
        if (self)
            self->rowsetRead(pending, receiver, hasContext, progress, finish);
    }, this);
}

// ---------------------------------------------------------------- rows stored as they arrive

void TkxDataSet::Impl::storeRowsAsTheyArrive(const kxdb::Pending *statement)
{
    if (arrived.statement != statement) {
        dropArrivedRows();
        arrived.statement = statement;
    }
}

bool TkxDataSet::Impl::storeArrivingRow(const kxdb::Pending &statement, kxdb::Result &row)
{
    ArrivedRows &a = arrived;
    if (a.statement != &statement)
        return false;
    const PGresult *r = row.get();
    const int n = PQnfields(r);
    // An open's first rowset (no fields yet: they are built from its first
    // row when the open takes the rows), or the rows of the result read on,
    // under the fetch's own rules.
    const bool opening = !fieldsBuilt;
    if (opening) {
        if (a.description ? n != ncols : !rows.empty())
            return false;
    } else if (pending.get() != &statement || !streaming || !commandTag.isEmpty() || n != ncols) {
        return false;
    }
    try {
        if (!opening && reader)
            reader->take(a.images); // read ahead before these (the session took the reader's handle back)
        if (opening && !a.description)
            ncols = n;
        if (a.row.lens.size() < size_t(qMax(ncols, 1)))
            a.row.resize(ncols);
        a.images.push_back(storeRow(r, a.row));
    } catch (...) {
        // Out of memory: the row stays with the session's results, whose
        // fetch stores it or fails as it always did.
        return false;
    }
    if (opening && !a.description)
        a.description = std::move(row);
    return true;
}

int TkxDataSet::Impl::takeArrivedRows(TkxDataSet &ds)
{
    ArrivedRows &a = arrived;
    if (a.statement != pending.get()) { // another statement's: never part of this result
        dropArrivedRows();
        return 0;
    }
    if (a.description) {
        if (!fieldsBuilt)
            ds.buildFields(a.description.get());
        a.description.reset();
    }
    const int n = int(a.images.size());
    for (const char *image : a.images)
        appendRow(image);
    a.images.clear();
    return n;
}

void TkxDataSet::Impl::dropArrivedRows()
{
    arrived.statement = nullptr;
    arrived.description.reset();
    arrived.images.clear();
}

void TkxDataSet::rowsetRead(const std::shared_ptr<kxdb::Pending> &pending, QPointer<QObject> receiver, bool hasContext,
                            std::function<bool(int)> progress, std::function<void(std::exception_ptr)> finish)
{
    if (pending && (pending->waiting > 0 || pending->readForOther > 0)) {
        QPointer<TkxDataSet> self(this);
        QMetaObject::invokeMethod(this, [self, pending, receiver, hasContext, progress, finish] {
            if (self)
                self->rowsetRead(pending, receiver, hasContext, progress, finish);
        }, Qt::QueuedConnection);
        return;
    }
    std::vector<std::function<void()>> waiters = std::exchange(d->asyncReadWaiters, {});
    const auto resume = qScopeGuard([&waiters] {
        for (const auto &waiter : waiters)
            waiter();
    });
    std::exception_ptr error;
    bool more = false;
    try {
        // Another statement had the rest read meanwhile (the rows are all
        // held: the read is done), or the data set was closed or opened anew.
        const bool readMeanwhile = d->pending != pending && pending && d->readToItsEnd == pending.get();
        if (d->pending != pending && !readMeanwhile)
            throw EAbort();
        if (hasContext && !receiver)
            throw EAbort(); // its caller is gone; the rest stays pending
        if (!readMeanwhile) {
            if (fetchMore(-1, true) > 0 || !d->streaming)
                notifyChanged();
            more = d->streaming && (!progress || progress(RecordCount()));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (more) {
        readRowsetAsync(receiver, hasContext, progress, finish);
        return;
    }
    if (d->pending == pending || !d->streaming)
        d->readingToEnd = false;
    finish(error);
}

bool TkxDataSet::FetchAll(const std::function<bool(int)> &progress)
{
    const int step = qMax(m_fetchOptions.RowsetSize, 1000);
    while (d->streaming) {
        if (fetchMore(step) == 0 && d->streaming && (d->readingToEnd || (d->pending && d->pending->async))) {
            // All of it is wanted here and now: the asynchronous read's rows
            // are read on with a local wait (what a statement sent meanwhile
            // does too), or, between its rowsets, this call reads on itself.
            if (d->pending && d->pending->async)
                m_connection->finishRunning();
            else
                d->readingToEnd = false;
            continue;
        }
        if (progress && d->streaming && !progress(int(d->rows.size())))
            return false;
    }
    return true;
}

void TkxDataSet::resolvePendingFetch()
{
    if (!d->streaming)
        return;
    const int before = int(d->rows.size());
    if (m_fetchOptions.AutoFetchAll == afAll) {
        FetchAll();
    } else {
        discardPendingFetch();
        d->truncated = true;
    }
    if (int(d->rows.size()) != before || d->truncated)
        notifyChanged();
}

void TkxDataSet::discardPendingFetch(bool wait)
{
    if (d->reader) {
        d->reader->stop();
        d->reader->dropRows(); // never taken: not part of the result any more
    }
    d->dropArrivedRows();
    if (!d->streaming)
        return;
    const std::shared_ptr<kxdb::Pending> pending = std::move(d->pending);
    if (m_connection) {
        if (pending && wait)
            m_connection->discard(*pending);
        else if (pending)
            m_connection->discardLater(pending);
        if (m_connection->fetchOwner() == this)
            m_connection->setFetchOwner(nullptr);
    }
    d->streaming = false;
    d->pendingError.reset();
    d->releaseSpare();
}

// ---------------------------------------------------------------- fields

static int defaultDisplayWidth(const TkxField &f, TFieldType t, int size, int precision)
{
    Q_UNUSED(f);
    switch (t) {
    case ftString: case ftWideString: case ftFixedChar: case ftFixedWideChar: return qMax(size, 1);
    case ftBoolean: return 5;
    case ftSmallint: return 6;
    case ftInteger: case ftLongWord: return 11;
    case ftLargeint: return 20;
    case ftBCD: case ftFMTBcd: return qMin(precision + 2, 66);
    case ftDate: case ftTime: return 10;
    case ftDateTime: case ftTimeStamp: return 18;
    case ftGuid: return 38;
    default: return 10;
    }
}

void TkxDataSet::buildFields(const PGresult *r)
{
    Impl &d = *this->d;
    auto &fields = m_fields;
    const TkxFormatOptions &fmt = m_formatOptions;
    const TkxConnection *conn = m_connection;
    TkxDataSet *ds = this;
    fields.clear();
    const int n = PQnfields(r);
    d.ncols = n;
    d.fieldColumn.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        auto f = std::make_unique<TkxField>(ds, i);
        const char *name = PQfname(r, i);
        f->m_name = conn->decode(name, qsizetype(std::strlen(name)));
        f->m_typeOid = PQftype(r, i);
        f->m_typeMod = PQfmod(r, i);
        const kxdb::TypeInfo ti = kxdb::typeInfo(f->m_typeOid, f->m_typeMod, fmt.MaxBcdPrecision, fmt.MaxBcdScale);
        f->m_type = ti.type;
        f->m_size = ti.size;
        f->m_precision = ti.precision;
        f->m_scale = ti.scale;
        f->m_plainText = ti.type != ftBoolean && ti.type != ftBlob && ti.type != ftBytes && ti.type != ftVarBytes
            && ti.type != ftFixedWideChar && ti.type != ftFixedChar;
        f->m_originOid = PQftable(r, i);
        f->m_originCol = PQftablecol(r, i);
        f->m_alignment = IsNumericFieldType(ti.type) ? Qt::AlignRight : Qt::AlignLeft;
        f->m_displayWidth = defaultDisplayWidth(*f, ti.type, ti.size, ti.precision);
        if (d.editable && f->m_originOid == d.table.oid && f->m_originCol > 0) {
            auto col = d.table.columns.find(f->m_originCol);
            if (col != d.table.columns.end()) {
                f->m_originSchema = d.table.schema;
                f->m_originTable = d.table.name;
                f->m_originColumn = col->second;
                f->m_inKey = std::find(d.table.keyColumns.begin(), d.table.keyColumns.end(), f->m_originCol)
                    != d.table.keyColumns.end();
                f->m_required = d.table.notNull.count(f->m_originCol) && d.table.notNull.at(f->m_originCol);
                // A column shown twice is written through its first field only.
                bool first = true;
                for (int j = 0; j < i; ++j)
                    if (d.fieldColumn[size_t(j)] == f->m_originCol)
                        first = false;
                if (first) {
                    d.fieldColumn[size_t(i)] = f->m_originCol;
                    f->m_writable = true;
                }
            }
        }
        fields.push_back(std::move(f));
    }
    d.fieldsBuilt = true;
    emit layoutChanged();
}

TkxField *TkxDataSet::FindField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->FieldName() == name)
            return f.get();
    for (const auto &f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TkxField &TkxDataSet::FieldByName(const QString &name) const
{
    TkxField *f = FindField(name);
    if (!f)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("フィールド '%1' が見つかりません。").arg(name));
    return *f;
}

QStringList TkxDataSet::FieldNames() const
{
    QStringList out;
    for (const auto &f : m_fields)
        out.append(f->FieldName());
    return out;
}

bool TkxDataSet::cellAt(int record, int field, const char **data, int *len, kxdb::TextRoom &room) const
{
    return d->cellAt(m_state, record, field, data, len, room);
}

bool TkxDataSet::fieldWritable(int field) const
{
    return CanModify() && field >= 0 && size_t(field) < d->fieldColumn.size() && d->fieldColumn[size_t(field)] > 0;
}

QString TkxDataSet::decodeText(const QByteArray &raw) const
{
    return m_connection ? m_connection->decode(raw.constData(), raw.size()) : QString::fromUtf8(raw);
}

QByteArray TkxDataSet::encodeText(const QString &text) const
{
    return m_connection ? m_connection->encode(text) : text.toUtf8();
}

void TkxDataSet::setCurrentRaw(int field, const QByteArray *text)
{
    refuseWhilePosting();
    if (m_state == dsBrowse)
        Edit();
    if (m_state != dsEdit && m_state != dsInsert)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("データセットが編集状態ではありません。"));
    if (!Fields(field).CanModify())
        throw EkxDBError(TkxDBErrorKind::ekClient,
                         QStringLiteral("列「%1」は変更できません。").arg(Fields(field).FieldName()));
    Impl::EditValue &v = d->edit[size_t(field)];
    v.isNull = text == nullptr;
    v.text = text ? *text : QByteArray();
    v.changed = true;
    d->editModified = true;
    emit recordChanged(field);
}

// ---------------------------------------------------------------- navigation

bool TkxDataSet::IsEmpty() const
{
    return d->rows.empty() && !d->streaming;
}

int TkxDataSet::RecordCount() const
{
    return int(d->rows.size());
}

int TkxDataSet::RecNo() const
{
    return d->cur + 1;
}

void TkxDataSet::setRecNo(int recNo)
{
    // The number counts an inserted record; when leaving it cancels that
    // record, the records after it move up by one.
    fetchForMove(recNo);
    const int insertedAt = m_state == dsInsert ? d->insertedAt : -1;
    const size_t rowsBefore = d->rows.size();
    CheckBrowseMode();
    if (insertedAt >= 0 && d->rows.size() < rowsBefore && recNo - 1 > insertedAt)
        --recNo;
    FetchUpTo(recNo);
    if (d->rows.empty())
        return;
    moveTo(qBound(0, recNo - 1, int(d->rows.size()) - 1), false, false);
}

void TkxDataSet::First()
{
    fetchForMove(1);
    CheckBrowseMode();
    FetchUpTo(1);
    moveTo(d->rows.empty() ? -1 : 0, true, d->rows.empty());
}

void TkxDataSet::Next()
{
    fetchForMove(d->cur + 2);
    CheckBrowseMode();
    if (d->cur + 1 >= int(d->rows.size()))
        fetchMore(m_fetchOptions.RowsetSize);
    if (d->cur + 1 < int(d->rows.size()))
        moveTo(d->cur + 1, false, false);
    else
        m_eof = true;
}

void TkxDataSet::Prior()
{
    CheckBrowseMode();
    if (d->cur > 0)
        moveTo(d->cur - 1, false, false);
    else
        m_bof = true;
}

void TkxDataSet::Last()
{
    CheckBrowseMode();
    FetchAll();
    moveTo(int(d->rows.size()) - 1, d->rows.empty(), true);
}

int TkxDataSet::MoveBy(int distance)
{
    if (distance > 0)
        fetchForMove(d->cur + 1 + distance); // all at once: a move cut short would go on from where it stopped
    int moved = 0;
    while (distance > 0 && !m_eof) {
        const int before = d->cur;
        Next();
        if (d->cur == before)
            break;
        ++moved;
        --distance;
    }
    while (distance < 0 && d->cur > 0) {
        Prior();
        --moved;
        ++distance;
    }
    return moved;
}

// ---------------------------------------------------------------- random access

bool TkxDataSet::IsNullAt(int record, int field) const
{
    const char *p;
    int len;
    kxdb::TextRoom room;
    return !cellAt(record, field, &p, &len, room);
}

bool TkxDataSet::RawTextAt(int record, int field, QByteArrayView *text, kxdb::TextRoom &room) const
{
    const char *p;
    int len;
    const bool notNull = cellAt(record, field, &p, &len, room);
    *text = notNull ? QByteArrayView(p, len) : QByteArrayView();
    return notNull;
}

bool TkxDataSet::RawTextIsUtf8() const
{
    // Without a session values are read as UTF-8 too; SQL_ASCII is not
    // checked by the server, so it does not count.
    return !m_connection || m_connection->ClientEncoding() == QLatin1String("UTF8");
}

QString TkxDataSet::TextAt(int record, int field) const
{
    return field >= 0 && field < FieldCount() ? Fields(field).asStringAt(record) : QString();
}

QString TkxDataSet::DisplayTextAt(int record, int field) const
{
    return field >= 0 && field < FieldCount() ? Fields(field).displayTextAt(record) : QString();
}

// ---------------------------------------------------------------- bookmarks

static TkxBookmark makeBookmark(quint64 id)
{
    QByteArray b(8, Qt::Uninitialized);
    qToBigEndian(id, b.data());
    return b;
}

static quint64 bookmarkId(const TkxBookmark &b)
{
    return b.size() == 8 ? qFromBigEndian<quint64>(b.constData()) : 0;
}

TkxBookmark TkxDataSet::Bookmark() const
{
    return BookmarkAt(d->cur);
}

TkxBookmark TkxDataSet::BookmarkAt(int record) const
{
    if (record < 0 || record >= int(d->rows.size()))
        return TkxBookmark();
    return makeBookmark(d->idAt(size_t(record)));
}

int TkxDataSet::IndexOfBookmark(const TkxBookmark &bookmark) const
{
    const quint64 id = bookmarkId(bookmark);
    return id == 0 ? -1 : d->indexOfId(id);
}

bool TkxDataSet::BookmarkValid(const TkxBookmark &bookmark) const
{
    return IndexOfBookmark(bookmark) >= 0;
}

void TkxDataSet::GotoBookmark(const TkxBookmark &bookmark)
{
    CheckBrowseMode();
    const int idx = IndexOfBookmark(bookmark);
    if (idx < 0)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("レコードが見つかりません。"));
    moveTo(idx, false, false);
}

int TkxDataSet::CompareBookmarks(const TkxBookmark &a, const TkxBookmark &b) const
{
    const int ia = IndexOfBookmark(a);
    const int ib = IndexOfBookmark(b);
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// ---------------------------------------------------------------- editing

bool TkxDataSet::CanModify() const
{
    return Active() && d->editable && !m_updateOptions.ReadOnly;
}

QString TkxDataSet::ReadOnlyReason() const
{
    if (!Active())
        return QStringLiteral("データセットが開かれていません。");
    if (m_updateOptions.ReadOnly)
        return QStringLiteral("読み取り専用で開かれています。");
    return d->readOnlyReason;
}

bool TkxDataSet::Modified() const
{
    return (m_state == dsEdit || m_state == dsInsert) && d->editModified;
}

static void requireModify(const TkxDataSet &ds)
{
    if (!ds.CanModify()) {
        const QString reason = ds.ReadOnlyReason();
        throw EkxDBError(TkxDBErrorKind::ekClient,
                         QStringLiteral("この結果セットには書き込み出来ません。") + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason));
    }
}

void TkxDataSet::Edit()
{
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    refuseWhilePosting();
    if (m_state != dsBrowse)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("データセットが開かれていません。"));
    requireModify(*this);
    if (d->cur < 0) {
        Insert();
        return;
    }
    d->edit.assign(size_t(d->ncols), Impl::EditValue());
    for (int i = 0; i < d->ncols; ++i) {
        const char *p;
        int len;
        kxdb::TextRoom room;
        bool isNull;
        d->cell(d->rows[size_t(d->cur)], i, &p, &len, &isNull, room);
        d->edit[size_t(i)].isNull = isNull;
        if (!isNull)
            d->edit[size_t(i)].text = QByteArray(p, len);
    }
    d->editModified = false;
    setState(dsEdit);
}

void TkxDataSet::Insert()
{
    CheckBrowseMode();
    requireModify(*this);
    const int pos = d->cur < 0 ? 0 : d->cur;
    d->insertRow(size_t(pos), nullptr);
    d->idsMonotone = false;
    editInserted(pos);
}

void TkxDataSet::Append()
{
    CheckBrowseMode();
    requireModify(*this);
    FetchAll();
    const int pos = int(d->rows.size());
    d->appendRow(nullptr);
    editInserted(pos);
}

void TkxDataSet::editInserted(int record)
{
    d->idIndexValid = false;
    d->cur = record;
    d->insertedAt = record;
    d->edit.assign(size_t(d->ncols), Impl::EditValue());
    d->editModified = false;
    m_bof = m_eof = false;
    setState(dsInsert);
    notifyChanged();
}

void TkxDataSet::Cancel()
{
    refuseWhilePosting();
    if (m_state == dsInsert) {
        if (d->insertedAt >= 0 && d->insertedAt < int(d->rows.size()))
            d->eraseRow(size_t(d->insertedAt));
        d->idIndexValid = false;
        if (d->cur >= int(d->rows.size()))
            d->cur = int(d->rows.size()) - 1;
        d->insertedAt = -1;
        d->edit.clear();
        d->editModified = false;
        setState(dsBrowse);
        m_eof = d->rows.empty();
        emit afterCancel();
        notifyChanged();
    } else if (m_state == dsEdit) {
        d->edit.clear();
        d->editModified = false;
        setState(dsBrowse);
        emit afterCancel();
        emit recordChanged(-1);
    }
}

void TkxDataSet::CheckBrowseMode()
{
    refuseWhilePosting();
    if (m_state == dsEdit || m_state == dsInsert) {
        emit updateRecord();
        if (Modified())
            Post();
        else
            Cancel();
    }
}

namespace kxdataset {

QString quoteName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

} // namespace kxdataset

void TkxDataSet::Post()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    refuseWhilePosting();
    emit updateRecord();
    if (m_state == dsEdit && !d->editModified) {
        Cancel();
        return;
    }
    requireModify(*this);
    if (m_postInstead) {
        const std::function<bool()> instead = m_postInstead;
        if (instead())
            throw EAbort();
        if (m_state != dsEdit && m_state != dsInsert)
            return; // nothing was to be written
    }
    kxdb::WireParams params;
    std::vector<int> returnedFields;
    const QString sql = postStatement(params, returnedFields);
    if (sql.isEmpty()) {
        Cancel();
        return;
    }
    const kxdb::Result res = m_connection->runResult(m_connection->encode(sql), &params, nullptr);
    if (!res)
        return; // dropped by the error filter: nothing was written, the edit stays open
    takePostAnswer(res.get(), returnedFields);
}

QString TkxDataSet::postStatement(kxdb::WireParams &params, std::vector<int> &returnedFields)
{
    const QString target = kxdataset::quoteName(d->table.schema) + QLatin1Char('.') + kxdataset::quoteName(d->table.name);

    // RETURNING brings back what the server stored (defaults, triggers).
    QStringList returning;
    for (int i = 0; i < d->ncols; ++i) {
        if (d->fieldColumn[size_t(i)] > 0) {
            returning.append(kxdataset::quoteName(d->table.columns.at(d->fieldColumn[size_t(i)])));
            returnedFields.push_back(i);
        }
    }

    auto addParam = [&](bool isNull, const QByteArray &text) {
        if (!isNull && text.contains('\0'))
            throw EkxDBError(TkxDBErrorKind::ekClient,
                             QStringLiteral("値に NUL 文字 (U+0000) が含まれているため、送信しませんでした。"));
        kxdb::WireParam w;
        w.isNull = isNull;
        w.value = text;
        params.items.push_back(w);
        return QLatin1Char('$') + QString::number(params.items.size());
    };

    QString sql;
    if (m_state == dsInsert) {
        QStringList cols, vals;
        for (int i = 0; i < d->ncols; ++i) {
            const Impl::EditValue &v = d->edit[size_t(i)];
            if (!v.changed || d->fieldColumn[size_t(i)] <= 0)
                continue;
            cols.append(kxdataset::quoteName(d->table.columns.at(d->fieldColumn[size_t(i)])));
            vals.append(addParam(v.isNull, v.text));
        }
        sql = QStringLiteral("INSERT INTO ") + target;
        if (cols.isEmpty())
            sql += QStringLiteral(" DEFAULT VALUES");
        else
            sql += QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                + vals.join(QStringLiteral(", ")) + QLatin1Char(')');
    } else {
        QStringList sets;
        for (int i = 0; i < d->ncols; ++i) {
            const Impl::EditValue &v = d->edit[size_t(i)];
            if (!v.changed || d->fieldColumn[size_t(i)] <= 0)
                continue;
            sets.append(kxdataset::quoteName(d->table.columns.at(d->fieldColumn[size_t(i)])) + QStringLiteral(" = ")
                        + addParam(v.isNull, v.text));
        }
        if (sets.isEmpty())
            return QString();
        sql = QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
            + QStringLiteral(" WHERE ") + currentKeyCondition(addParam);
    }
    if (!returning.isEmpty())
        sql += QStringLiteral(" RETURNING ") + returning.join(QStringLiteral(", "));
    params.seal();
    return sql;
}

void TkxDataSet::takePostAnswer(const PGresult *res, const std::vector<int> &returnedFields)
{
    const qint64 affected = QByteArray(PQcmdTuples(const_cast<PGresult *>(res))).toLongLong();
    if (affected != 1)
        throw EkxDBError(TkxDBErrorKind::ekServer,
                         QStringLiteral("更新対象のレコードが見つかりません。他のユーザーによって変更または削除された可能性があります。"));

    // The new row image: returned values for table columns, edited values for the rest.
    std::vector<QByteArray> keep(size_t(d->ncols));
    Impl::RowValues row;
    row.resize(d->ncols);
    std::vector<int> &lens = row.lens;
    for (int i = 0; i < d->ncols; ++i) {
        const Impl::EditValue &v = d->edit[size_t(i)];
        keep[size_t(i)] = v.text;
        lens[size_t(i)] = v.isNull ? -1 : int(v.text.size());
    }
    for (size_t k = 0; k < returnedFields.size(); ++k) {
        const int i = returnedFields[k];
        const int attnum = d->fieldColumn[size_t(i)];
        for (int j = 0; j < d->ncols; ++j) {
            if (j == i || (d->fieldColumn[size_t(j)] == 0 && Fields(j).OriginColumnNo() == attnum
                           && Fields(j).OriginTableOid() == d->table.oid)) {
                if (PQgetisnull(res, 0, int(k))) {
                    lens[size_t(j)] = -1;
                } else {
                    keep[size_t(j)] = QByteArray(PQgetvalue(res, 0, int(k)), PQgetlength(res, 0, int(k)));
                    lens[size_t(j)] = int(keep[size_t(j)].size());
                }
            }
        }
    }
    for (int i = 0; i < d->ncols; ++i)
        row.vals[size_t(i)] = keep[size_t(i)].constData();
    d->rows[size_t(d->cur)] = d->storeImage(row);
    d->edit.clear();
    d->editModified = false;
    d->insertedAt = -1;
    setState(dsBrowse);
    emit afterPost();
    emit recordChanged(-1);
}

QString TkxDataSet::deleteStatement(kxdb::WireParams &params)
{
    if (d->cur < 0)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("削除するレコードがありません。"));
    const QString where = currentKeyCondition([&params](bool isNull, const QByteArray &text) {
        kxdb::WireParam w;
        w.isNull = isNull;
        w.value = text;
        params.items.push_back(w);
        return QLatin1Char('$') + QString::number(params.items.size());
    });
    params.seal();
    return QStringLiteral("DELETE FROM ") + kxdataset::quoteName(d->table.schema) + QLatin1Char('.')
        + kxdataset::quoteName(d->table.name) + QStringLiteral(" WHERE ") + where;
}

QString TkxDataSet::currentKeyCondition(const std::function<QString(bool, const QByteArray &)> &addParam)
{
    QStringList where;
    for (int attnum : d->table.keyColumns) {
        int field = -1;
        for (int i = 0; i < d->ncols; ++i)
            if (d->fieldColumn[size_t(i)] == attnum)
                field = i;
        const char *p;
        int len;
        kxdb::TextRoom room;
        bool isNull;
        d->cell(d->rows[size_t(d->cur)], field, &p, &len, &isNull, room);
        where.append(kxdataset::quoteName(d->table.columns.at(attnum)) + QStringLiteral(" = ")
                     + addParam(isNull, QByteArray(p, len)));
    }
    return where.join(QStringLiteral(" AND "));
}

void TkxDataSet::takeDeleteAnswer(const PGresult *res)
{
    if (QByteArray(PQcmdTuples(const_cast<PGresult *>(res))).toLongLong() != 1)
        throw EkxDBError(TkxDBErrorKind::ekServer,
                         QStringLiteral("削除対象のレコードが見つかりません。他のユーザーによって変更または削除された可能性があります。"));
    d->eraseRow(size_t(d->cur));
    d->idIndexValid = false;
    if (d->cur >= int(d->rows.size()))
        d->cur = int(d->rows.size()) - 1;
    m_eof = d->rows.empty();
    syncCurrent();
    emit afterDelete();
    notifyChanged();
}

// ---------------------------------------------------------------- editing without a local wait

void TkxDataSet::refuseWhilePosting() const
{
    if (Posting())
        throw EAbort();
}

bool TkxDataSet::PostAsync(QObject *context, std::function<void(std::exception_ptr)> done)
{
    if (m_state != dsEdit && m_state != dsInsert)
        return false;
    refuseWhilePosting();
    emit updateRecord();
    if (m_state == dsEdit && !d->editModified) {
        Cancel();
        return false;
    }
    requireModify(*this);
    auto params = std::make_shared<kxdb::WireParams>();
    std::vector<int> returnedFields;
    const QString sql = postStatement(*params, returnedFields);
    if (sql.isEmpty()) {
        Cancel();
        return false;
    }
    sendEdit(sql, params, context, std::move(done),
             [this, returnedFields](const PGresult *res) { takePostAnswer(res, returnedFields); });
    return true;
}

bool TkxDataSet::CheckBrowseModeAsync(QObject *context, std::function<void(std::exception_ptr)> done)
{
    refuseWhilePosting();
    if (m_state != dsEdit && m_state != dsInsert)
        return false;
    emit updateRecord();
    if (!Modified()) {
        Cancel();
        return false;
    }
    return PostAsync(context, std::move(done));
}

bool TkxDataSet::DeleteAsync(QObject *context, std::function<void(std::exception_ptr)> done)
{
    refuseWhilePosting();
    if (m_state == dsInsert) {
        Cancel();
        return false;
    }
    if (m_state == dsEdit)
        Cancel();
    requireModify(*this);
    auto params = std::make_shared<kxdb::WireParams>();
    const QString sql = deleteStatement(*params);
    sendEdit(sql, params, context, std::move(done), [this](const PGresult *res) { takeDeleteAnswer(res); });
    return true;
}

void TkxDataSet::sendEdit(const QString &sql, std::shared_ptr<kxdb::WireParams> params, QObject *context,
                          std::function<void(std::exception_ptr)> done, std::function<void(const PGresult *)> take)
{
    // The statement's own context: Escape cancels only it, and closing the
    // data set drops its answer (the record it would update is gone).
    auto *send = new QObject(this);
    m_editSend = send;
    auto answered = std::make_shared<bool>(false);
    const QPointer<QObject> caller(context);
    const bool hasCaller = context != nullptr;
    auto tell = [caller, hasCaller, done](std::exception_ptr error) {
        if (done && (!hasCaller || caller))
            done(error);
    };
    connect(send, &QObject::destroyed, [answered, caller, hasCaller, tell] {
        if (*answered)
            return;
        // Closed (or gone) before the answer: told from the event loop, once
        // whatever destroyed the statement's context has finished.
        QMetaObject::invokeMethod(hasCaller && caller ? caller.data() : QCoreApplication::instance(),
                                  [tell] { tell(std::make_exception_ptr(EAbort())); }, Qt::QueuedConnection);
    });
    KxSendWireAsync(*m_connection, m_connection->encode(sql), std::move(params), send,
                    [this, send, answered, tell, take](std::shared_ptr<kxdb::Result> res, std::exception_ptr error) {
                        *answered = true;
                        m_editSend = nullptr;
                        send->deleteLater();
                        if (!error) {
                            if (res && *res) {
                                try {
                                    take(res->get());
                                } catch (...) {
                                    error = std::current_exception();
                                }
                            } else {
                                // Dropped by the error filter: nothing was written.
                                error = std::make_exception_ptr(EAbort());
                            }
                        }
                        tell(error);
                    });
}

void TkxDataSet::CancelPosting()
{
    if (m_editSend && m_connection)
        m_connection->Cancel(m_editSend.data());
}

std::function<bool()> TkxDataSet::setPostInstead(std::function<bool()> instead)
{
    std::swap(m_postInstead, instead);
    return instead;
}

void TkxDataSet::abandonPosting()
{
    delete m_editSend.data();
}

// ---------------------------------------------------------------- moves without a local wait

std::function<bool(int)> TkxDataSet::setFetchInstead(std::function<bool(int)> instead)
{
    std::swap(m_fetchInstead, instead);
    return instead;
}

void TkxDataSet::fetchForMove(int count)
{
    if (!m_fetchInstead || !d->streaming || RecordCount() >= count)
        return;
    refuseWhilePosting();
    fetchMore(count - RecordCount(), true);
    if (!d->streaming || RecordCount() >= count)
        return;
    const std::function<bool(int)> instead = m_fetchInstead;
    if (instead(count))
        throw EAbort();
}

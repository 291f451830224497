/*
 * Compresses text in pieces on a small thread pool and writes the results to a device in the order
 * they were handed over. A caller fills a string from Buffer and passes it to Add, which queues a
 * DeflateText job; writeFront takes results off the front of the queue, writes them and updates
 * the running CRC and sizes. Finish must come before those totals are read, because the destructor
 * waits for jobs but writes nothing. The queue and totals have no lock, so one thread at a time
 * may make these calls; the workers share only the spare buffers.
 */
#include "platform/excel/xlsxdeflate.h"

#include "platform/excel/xlsxrules.h"

#include <QFuture>
#include <QIODevice>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <cstring>
#include <memory>

namespace kxxlsx {

namespace {

// Room for compressed output, kept per thread for pieces of the usual size
// (a fresh buffer each time would be zeroed, and its pages faulted in, for
// every piece); the result is copied out at its real size.
class OutputRoom
{
public:
    explicit OutputRoom(size_t size)
    {
        // Rooms of up to kKeep bytes on one thread share the same kept block, so two of them must
        // not be in use there at once.
        if (size <= kKeep) {
            thread_local std::unique_ptr<char[]> kept;
            thread_local size_t keptSize = 0;
            if (keptSize < size) {
                kept.reset(new char[kKeep]);
                keptSize = kKeep;
            }
            m_data = kept.get();
            m_size = keptSize;
        } else {
            m_own.reset(new char[size]);
            m_data = m_own.get();
            m_size = size;
        }
    }
    char *data() const { return m_data; }
    size_t size() const { return m_size; }
    // Doubles the room, keeping the first `used` bytes.
    void grow(size_t used)
    {
        // The copy must come before m_own is replaced, since that frees the old block when this
        // room owns it; the thread's kept block is left as it is.
        std::unique_ptr<char[]> bigger(new char[m_size * 2]);
        memcpy(bigger.get(), m_data, used);
        m_own = std::move(bigger);
        m_data = m_own.get();
        m_size *= 2;
    }

private:
    static constexpr size_t kKeep = 2 << 20;
    std::unique_ptr<char[]> m_own;
    char *m_data = nullptr;
    size_t m_size = 0;
};

} // namespace

TDeflated DeflateText(const char *text, qsizetype size, int level, bool last)
{
    TDeflated out;
    out.size = size;
    out.crc = quint32(crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(text), size_t(size)));
    z_stream z{};
    // Raw deflate (no zlib header): the zip entry carries the data as it is.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        out.ok = false;
        return out;
    }
    OutputRoom room(size_t(deflateBound(&z, uLong(size))) + 64);
    const char *in = text;
    qsizetype left = size;
    size_t produced = 0;
    for (;;) {
        // avail_in and avail_out are 32 bits wide: fed in steps.
        if (z.avail_in == 0 && left > 0) {
            const qsizetype step = qMin<qsizetype>(left, 1 << 30);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
            z.avail_in = uInt(step);
            in += step;
            left -= step;
        }
        if (produced == room.size())
            room.grow(produced);
        z.next_out = reinterpret_cast<Bytef *>(room.data() + produced);
        z.avail_out = uInt(qMin<size_t>(room.size() - produced, size_t(1) << 30));
        const uInt room = z.avail_out;
        // Chosen after feeding, so the closing flush goes with the last step: 3 GiB is fed as
        // three steps of 1 GiB, the first two with Z_NO_FLUSH.
        const int flush = left > 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&z, flush);
        produced += room - z.avail_out;
        if (rc == Z_STREAM_ERROR) {
            out.ok = false;
            break;
        }
        // A sync flush that fills the output exactly may have more to give, so a piece that is not
        // last ends only with output space left over.
        if (last ? rc == Z_STREAM_END : (left == 0 && z.avail_in == 0 && z.avail_out != 0))
            break;
    }
    deflateEnd(&z);
    out.data.assign(room.data(), produced);
    return out;
}

void AppendDeflated(TDeflated &sum, const TDeflated &next)
{
    // The combination needs the length of the second block, hence next.size and not the sum's;
    // data and ok of the sum stay untouched.
    sum.crc = quint32(crc32_combine(sum.crc, next.crc, z_off_t(next.size)));
    sum.size += next.size;
}

TPieceDeflater::TPieceDeflater(QIODevice *out, int level) : m_out(out), m_level(level)
{
    // A few threads at most: the program shares the machine.
    const int workers = qBound(1, QThread::idealThreadCount() - 1, 3);
    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(workers);
    m_maxPending = workers + 2;
}

TPieceDeflater::~TPieceDeflater()
{
    // Running jobs use m_spareLock and m_spare through `this`, so they must end before the members
    // are destroyed.
    for (auto &f : m_pending)
        f.waitForFinished();
}

void TPieceDeflater::Add(std::string &&piece)
{
    auto text = std::make_shared<std::string>(std::move(piece));
    const int level = m_level;
    m_pending.push_back(QtConcurrent::run(m_pool.get(), [this, text, level] {
        try {
            TDeflated done = DeflateText(text->data(), qsizetype(text->size()), level, false);
            text->clear();
            std::lock_guard<std::mutex> lock(m_spareLock);
            if (m_spare.size() < size_t(m_maxPending))
                m_spare.push_back(std::move(*text));
            return done;
        } catch (...) {  // out of memory
            TDeflated failed;
            failed.ok = false;
            return failed;
        }
    }));
    // Only the front is tested, so a later piece that finishes first waits its turn; beyond the
    // limit, writeFront blocks until the front is done.
    while (!m_pending.empty() && (int(m_pending.size()) > m_maxPending || m_pending.front().isFinished()))
        writeFront();
}

std::string TPieceDeflater::Buffer(size_t capacity)
{
    std::string buffer;
    {
        std::lock_guard<std::mutex> lock(m_spareLock);
        if (!m_spare.empty()) {
            buffer = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    buffer.reserve(capacity);
    return buffer;
}

void TPieceDeflater::Finish()
{
    while (!m_pending.empty())
        writeFront();
}

void TPieceDeflater::writeFront()
{
    QFuture<TDeflated> f = std::move(m_pending.front());
    m_pending.pop_front();
    const TDeflated piece = f.result();
    if (!piece.ok)
        throw EXlsxError(QStringLiteral("データを圧縮できません。"));
    if (m_out->write(piece.data.data(), qint64(piece.data.size())) != qint64(piece.data.size()))
        throw EXlsxError(QStringLiteral("一時ファイルに書き込めません: %1").arg(m_out->errorString()));
    AppendDeflated(m_written, piece);
    m_compressed += qint64(piece.data.size());
}

} // namespace kxxlsx

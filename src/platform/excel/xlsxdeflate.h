// Compression of a large part of a workbook while it is still being written:
// the data is cut into pieces that worker threads compress on their own,
// each ending on a byte boundary (a sync flush), so that the pieces joined in
// order make one raw deflate stream. The part's first and last pieces are
// made when the workbook is saved (DeflateText); the last one ends the stream.
#pragma once

#include <QtGlobal>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QIODevice;
class QThreadPool;

template <class T>
class QFuture;

namespace kxxlsx {

// A compressed piece and what the zip entry needs to know of it.
struct TDeflated
{
    std::string data;     // raw deflate, ends on a sync flush or the final block
    quint32 crc = 0;      // CRC-32 of the uncompressed bytes
    qint64 size = 0;      // uncompressed bytes
    bool ok = true;       // false: zlib failed
};

// Compresses `text` (level 1..9) as one piece; `last` ends the stream.
// Sets `ok` to false when zlib fails.
TDeflated DeflateText(const char *text, qsizetype size, int level, bool last);

// Joins the CRC-32 and the size of `next` to `sum` (in that order).
void AppendDeflated(TDeflated &sum, const TDeflated &next);

class TPieceDeflater
{
public:
    // Writes the compressed pieces in order to `out`.
    TPieceDeflater(QIODevice *out, int level);
    ~TPieceDeflater();
    TPieceDeflater(const TPieceDeflater &) = delete;
    TPieceDeflater &operator=(const TPieceDeflater &) = delete;

    // Hands over one piece; waits while too many are still being compressed.
    // Raises EXlsxError when the output cannot be written.
    void Add(std::string &&piece);
    // An empty buffer for the next piece, one of the pieces already
    // compressed when there is one (their memory is in use already).
    std::string Buffer(size_t capacity);
    // Waits until every piece is written.
    void Finish();
    // CRC-32 and sizes of everything written so far (data: empty).
    const TDeflated &Written() const { return m_written; }
    qint64 CompressedSize() const { return m_compressed; }

private:
    void writeFront();

    QIODevice *m_out;
    int m_level;
    std::unique_ptr<QThreadPool> m_pool;
    std::deque<QFuture<TDeflated>> m_pending;
    int m_maxPending;
    std::mutex m_spareLock;
    std::vector<std::string> m_spare;
    TDeflated m_written;
    qint64 m_compressed = 0;
};

} // namespace kxxlsx

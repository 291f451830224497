// Streaming rows into a new workbook against writing the same values as CSV
// with a plain buffered writer, in one run: 1,000,000 rows x 10 columns by
// default (first argument: the row count; a second argument names a folder
// where the workbook is kept, to open it elsewhere). Prints the time ratio and the peak
// memory growth of the workbook run at a tenth of the rows and at all of them
// (flat memory gives about the same figure).
#include "platform/excel/kxworkbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kColumns = 10;

// The values of one row, as text the way a result set hands them over.
void RowValues(int i, QString *v)
{
    v[0] = QString::number(i);
    v[1] = QStringLiteral("name_%1").arg(i);
    v[2] = QString::number(i * 0.25);
    v[3] = QStringLiteral("2024-01-%1").arg(i % 28 + 1);
    v[4] = QStringLiteral("テスト行%1").arg(i);
    v[5] = QString();
    v[6] = QString::number(i % 1000);
    v[7] = QStringLiteral("value with, comma");
    v[8] = QStringLiteral("-12.5");
    v[9] = QStringLiteral("ABCDEFGHIJ");
}

qint64 RssKiB()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return qint64(resident) * sysconf(_SC_PAGESIZE) / 1024;
}

// Samples the resident size while a run lasts and keeps the highest.
class PeakMeter
{
public:
    PeakMeter() : m_base(RssKiB()), m_peak(m_base)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const qint64 now = RssKiB();
                if (now > m_peak)
                    m_peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    qint64 Growth()
    {
        m_stop = true;
        m_thread.join();
        return m_peak - m_base;
    }

private:
    qint64 m_base;
    std::atomic<qint64> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double WriteCsv(const QString &path, int rows)
{
    QElapsedTimer t;
    t.start();
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buffer;
    buffer.reserve(1 << 20);
    QString v[kColumns];
    for (int i = 1; i <= rows; ++i) {
        RowValues(i, v);
        for (int c = 0; c < kColumns; ++c) {
            if (c > 0)
                buffer += ',';
            if (v[c].contains(u',') || v[c].contains(u'"') || v[c].contains(u'\n')) {
                QString q = v[c];
                q.replace(QLatin1String("\""), QLatin1String("\"\""));
                buffer += '"' + q.toUtf8() + '"';
            } else {
                buffer += v[c].toUtf8();
            }
        }
        buffer += "\r\n";
        if (buffer.size() > (1 << 20) - 4096) {
            f.write(buffer);
            buffer.clear();
        }
    }
    f.write(buffer);
    f.close();
    return t.nsecsElapsed() / 1e9;
}

double WriteWorkbook(const QString &path, int rows, qint64 *growth, double *saving = nullptr)
{
    PeakMeter meter;
    QElapsedTimer t;
    t.start();
    {
        TkxWorkbook book;
        TkxWorksheet *sheet = book.ActiveSheet();
        QString v[kColumns];
        TkxXlValue values[kColumns];
        for (int i = 1; i <= rows; ++i) {
            RowValues(i, v);
            for (int c = 0; c < kColumns; ++c)
                values[c] = TkxXlValue::Typed(v[c]);
            sheet->StreamRow(i, values, kColumns);
        }
        const double streamed = t.nsecsElapsed() / 1e9;
        book.SaveAs(path);
        if (saving)
            *saving = t.nsecsElapsed() / 1e9 - streamed;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    *growth = meter.Growth();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;

    qint64 smallGrowth = 0, growth = 0;
    WriteWorkbook(dir.filePath("warm.xlsx"), rows / 10, &smallGrowth);
    const double csv = WriteCsv(dir.filePath("rows.csv"), rows);
    double saving = 0;
    const double xlsx = WriteWorkbook(dir.filePath("rows.xlsx"), rows, &growth, &saving);

    std::printf("rows x columns            %d x %d\n", rows, kColumns);
    std::printf("CSV, buffered writer      %.2f s, %lld KiB\n", csv, QFile(dir.filePath("rows.csv")).size() / 1024);
    std::printf("workbook, streamed rows   %.2f s (saving %.2f s), %lld KiB\n", xlsx, saving,
                QFile(dir.filePath("rows.xlsx")).size() / 1024);
    std::printf("time ratio workbook / CSV %.2f (target at most 3)\n", xlsx / csv);
    std::printf("peak memory growth        %lld KiB at %d rows, %lld KiB at %d rows\n", smallGrowth, rows / 10,
                growth, rows);
    if (argc > 2)
        QFile::copy(dir.filePath("rows.xlsx"), QDir(QString::fromLocal8Bit(argv[2])).filePath("rows.xlsx"));
    return 0;
}

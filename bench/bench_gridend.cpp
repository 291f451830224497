// A move to the last record of a large result in the SQL window, on the test
// cluster (source the output of scripts/pg-sandbox.sh), offscreen: the
// window shows the first rows of a 1,000,000-row, 10-column table ordered by
// its key, and Ctrl+End in its grid (or the frame's last-record button) runs
// until the last record is current. Printed against two floors, the whole
// result read through libpq in the same run (each the faster of row by row,
// as the program reads, and all at once): one that converts nothing, which is
// the grid's work (it holds every row and converts only the values it shows),
// and the claim is made against it; and one that converts every value to the
// type the grid's field gives it (integers, floating-point numbers for
// numeric and double, text, date, time stamp with its offset, boolean) as a
// plain client showing them all would, printed beside it. Wall time (target
// at most 1.5) and the processor time the program spent meanwhile; the
// sides take turns going first, and the ratios are the medians of each
// round's own. Argument: rounds (default 3).
#include "benchsqlwindow.h"
#include "benchsqlwindowparts.h"
#include "benchstats.h"
#include "support/kxtestsupport.h"

#include "browser/sqlwindowopener.h"
#include "controls/kxdbgrid.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "editor/editorutils.h"
#include "frames/rdata.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"
#include "support/twinresult.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <libpq-fe.h>

namespace {

const char *const Sql = "SELECT * FROM bench_gridend.rows ORDER BY id";
constexpr int Rows = 1000000;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The digits of `text` from `at`, `count` of them, as a number.
int digits(const char *text, int at, int count)
{
    int n = 0;
    for (int i = at; i < at + count; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

// A date "YYYY-MM-DD" (DateStyle ISO).
QDate dateValue(const char *text)
{
    return QDate(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
}

// A time stamp "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM]]" (DateStyle ISO).
QDateTime timestampValue(const char *text, int length)
{
    int at = 19;
    int ms = 0;
    if (at < length && text[at] == '.') {
        int scale = 100;
        for (++at; at < length && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
            ms += (text[at] - '0') * scale;
    }
    const QTime time(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2), ms);
    if (at >= length)
        return QDateTime(dateValue(text), time);
    const int sign = text[at] == '-' ? -1 : 1;
    int offset = digits(text, at + 1, 2) * 3600;
    if (at + 3 < length && text[at + 3] == ':')
        offset += digits(text, at + 4, 2) * 60;
    return QDateTime(dateValue(text), time, Qt::OffsetFromUTC, sign * offset);
}

// A value as the grid's field for its type holds it.
QVariant typedValue(const PGresult *r, int row, int column)
{
    if (PQgetisnull(r, row, column))
        return QVariant();
    const char *text = PQgetvalue(r, row, column);
    switch (PQftype(r, column)) {
    case 16: // boolean
        return text[0] == 't';
    case 20: // bigint
        return qlonglong(std::strtoll(text, nullptr, 10));
    case 21: case 23: // smallint, integer
        return int(std::strtol(text, nullptr, 10));
    case 700: case 701: case 1700: // real, double precision, numeric
        return std::strtod(text, nullptr);
    case 1082: // date
        return dateValue(text);
    case 1114: case 1184: // time stamps
        return timestampValue(text, PQgetlength(r, row, column));
    default:
        return QString::fromUtf8(text, PQgetlength(r, row, column));
    }
}

// The whole result through libpq: row by row (single-row mode) or at once,
// every value converted (or, for comparison, none).
double libpqRead(bool rowByRow, bool convert = true)
{
    PGconn *c = PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "libpq: %s", PQerrorMessage(c));
        std::exit(1);
    }
    QElapsedTimer t;
    t.start();
    long rows = 0;
    long nulls = 0;
    PQsendQuery(c, Sql);
    if (rowByRow)
        PQsetSingleRowMode(c);
    std::array<QVariant, 16> values;
    while (PGresult *r = PQgetResult(c)) {
        const int columns = convert ? std::min(PQnfields(r), int(values.size())) : 0;
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int column = 0; column < columns; ++column)
                values[size_t(column)] = typedValue(r, row, column);
            nulls += convert && values[0].isNull();
        }
        rows += PQntuples(r);
        PQclear(r);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    PQfinish(c);
    if (rows != Rows || nulls != 0)
        std::fprintf(stderr, "libpq read %ld rows, %ld without a key\n", rows, nulls);
    return ms;
}

void settle(TfrmSQL *w)
{
    TkxConnection *c = w->ConnectionWindow() ? w->ConnectionWindow()->Session().Connection() : nullptr;
    bool ended = !c;
    if (c)
        c->sendAsync(QStringLiteral("SELECT 1"), {}, w, [&ended](const TkxAsyncResult &) { ended = true; });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

struct Move
{
    double wallMs = 0;
    double cpuMs = 0;
};

// Runs the statement in a new window, then moves to its last record by the
// key or the button and waits until the last record is current.
Move moveToEnd(TfrmObject *form, bool byKey)
{
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    w->SetSQLText(QString::fromLatin1(Sql));
    kxbench::sqlMemo(w)->SetModified(false);
    w->actExecExecute();
    while (w->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TkxDBGridV *grid = kxbench::resultGrid(w);
    TkxQuery *q = kxtest::resultFrame(w)->Query();
    // Clicked, as the user does before the key: the cell editor takes the focus.
    const QPoint cell = grid->visualRect(grid->model()->index(2, 2)).center();
    QMouseEvent press(QEvent::MouseButtonPress, cell, grid->viewport()->mapToGlobal(cell), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, cell, grid->viewport()->mapToGlobal(cell), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &release);
    grid->viewport()->repaint();
    QApplication::processEvents();
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    Move m;
    QElapsedTimer t;
    const double cpu = cpuMs();
    t.start();
    if (byKey) {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(focus, &end);
    } else {
        kxtest::child<QToolButton>(kxtest::resultFrame(w), QStringLiteral("btnLast"))->click();
    }
    while (!(q->FetchedAll() && q->RecNo() == q->RecordCount() && !grid->ReadingToEnd() && !kxtest::resultFrame(w)->Busy()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    grid->viewport()->repaint();
    m.wallMs = double(t.nsecsElapsed()) / 1e6;
    m.cpuMs = cpuMs() - cpu;
    if (q->RecordCount() != Rows)
        std::fprintf(stderr, "the window holds %d rows\n", q->RecordCount());
    settle(w);
    try {
        q->Close();
    } catch (const std::exception &) {
    }
    w->FrameWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "no test cluster (source the output of scripts/pg-sandbox.sh)\n");
        return 1;
    }
    EditorInitialize();
    RegisterSqlWindowWindows();
    SqlWindowBench bench;
    // The program's defaults: an editable result, edits committed at once.
    AppOption.UpdateMode = true;
    AppOption.UpdateToCommit = true;
    kxtest::execAsSuper(QStringLiteral(
        "CREATE SCHEMA IF NOT EXISTS bench_gridend;"
        "CREATE TABLE IF NOT EXISTS bench_gridend.rows AS SELECT g AS id, g * 2 AS c1, 'name ' || g AS c2, "
        "g * 1.25 AS c3, now() AS c4, g % 7 = 0 AS c5, md5(g::text) AS c6, g::float8 / 3 AS c7, "
        "current_date AS c8, 'note' AS c9 FROM generate_series(1, %1) g;"
        "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_constraint WHERE conrelid = 'bench_gridend.rows'::regclass"
        " AND contype = 'p') THEN ALTER TABLE bench_gridend.rows ADD PRIMARY KEY (id); END IF; END $$;")
                             .arg(Rows));
    kxtest::execAsSuper(QStringLiteral("VACUUM ANALYZE bench_gridend.rows"));
    QPointer<TfrmObject> form = bench.logon();
    if (!form)
        return 1;
    libpqRead(true); // warm-up of each side
    moveToEnd(form, true);
    std::vector<double> single, whole, plainSingle, plainWhole, keyWall, keyCpu, buttonWall, buttonCpu;
    std::vector<double> keyRatios, buttonRatios, keyConvertedRatios, buttonConvertedRatios;
    for (int i = 0; i < rounds; ++i) {
        const auto floors = [&] {
            plainSingle.push_back(libpqRead(true, false));
            plainWhole.push_back(libpqRead(false, false));
            single.push_back(libpqRead(true));
            whole.push_back(libpqRead(false));
        };
        const auto program = [&] {
            const Move key = moveToEnd(form, true);
            keyWall.push_back(key.wallMs);
            keyCpu.push_back(key.cpuMs);
            const Move button = moveToEnd(form, false);
            buttonWall.push_back(button.wallMs);
            buttonCpu.push_back(button.cpuMs);
        };
        // The side that goes first takes turns, so a drift of the machine's
        // load falls on both alike.
        if (i % 2 == 0) {
            floors();
            program();
        } else {
            program();
            floors();
        }
        const double plainFloor = std::min(plainSingle.back(), plainWhole.back());
        const double convertedFloor = std::min(single.back(), whole.back());
        keyRatios.push_back(keyWall.back() / plainFloor);
        buttonRatios.push_back(buttonWall.back() / plainFloor);
        keyConvertedRatios.push_back(keyWall.back() / convertedFloor);
        buttonConvertedRatios.push_back(buttonWall.back() / convertedFloor);
    }
    std::printf("move to the last of %d rows x 10 columns in the SQL window, %d rounds (medians; ratios: medians of"
                " each round's own)\n",
                Rows, rounds);
    std::printf("  floor of the grid's work, libpq whole read, no value converted: row by row %.0f ms, at once %.0f ms"
                "\n",
                median(plainSingle), median(plainWhole));
    std::printf("  libpq whole read, every value converted: row by row %.0f ms, at once %.0f ms (the grid converts"
                " only the values it shows)\n",
                median(single), median(whole));
    std::printf("  Ctrl+End in the grid: %.0f ms (processor %.0f ms) -> ratio %.2f (limit 1.50); against the read"
                " converting every value %.2f\n",
                median(keyWall), median(keyCpu), median(keyRatios), median(keyConvertedRatios));
    std::printf("  last-record button: %.0f ms (processor %.0f ms) -> ratio %.2f (limit 1.50); against the read"
                " converting every value %.2f\n",
                median(buttonWall), median(buttonCpu), median(buttonRatios), median(buttonConvertedRatios));
    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS bench_gridend CASCADE"));
    return 0;
}

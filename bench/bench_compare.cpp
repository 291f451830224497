// Object comparison of two schemas of 5,000 tables each (ten columns, a
// primary key and an index; one table in 50 differs by a column's type) on
// one connection, all kinds, in a database of its own that holds only the two
// schemas (`bench_compare`, made from template0): the window's whole run
// against psql replaying, on one connection, the statements the run sent
// (captured with log_statement = all on the window's session from the
// cluster's log, bound values written in), and against what a user would do
// by hand, pg_dump -s of each schema and diff of the two files. The shared
// event-loop probe measures the longest step of each run (its processor time
// and its blocked part) beside its floor, the same loop's longest step while
// it waits for the psql replay (the run goes on from the event loop: each run
// is waited for there); a last run is stopped with Escape and the time from
// the key to the end is printed. Prints the ratios (targets: at most 3
// against psql, at most 1.2 against pg_dump and diff; medians of each round's
// own ratios, the sides taking turns to go first, after a first run that is
// not counted) and the longest step
// (target: at most 100 ms at any size), medians of 5 rounds (the first
// argument changes the rounds, KX_BENCH_TABLES the 5,000 tables a schema; the
// bench is meant to run at 20,000 too). Run by hand against a cluster of
// scripts/pg-sandbox.sh (environment set); the database is dropped at the end
// (KX_BENCH_KEEP=1 keeps it, and a later run of the same size uses it again).
#include "browser/browsertestwindow.h"
#include "browser/connectionwindowparts.h"

#include "analysis/analysiswindows.h"
#include "analysis/analysistestlist.h"
#include "analysis/fcompare.h"
#include "analysis/objectcompare.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "core/catalogread.h"
#include "support/twinpresenter.h"
#include "core/kxsession.h"
#include "core/tooloptions.h"
#include "editor/editorutils.h"
#include "objects/objectswindows.h"
#include "relations/relationswindows.h"
#include "support/logonwindow.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "benchpsql.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "support/child.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <vector>

using namespace kxanalysis;

namespace {

const int kTables = int(std::min<long long>(BenchSize("KX_BENCH_TABLES", 5000), 99999));
constexpr int kBatch = 250; // tables per transaction: the lock table holds a few thousand
const QString kDatabase = QStringLiteral("bench_compare");
const QString kSchemaA = QStringLiteral("bench_cmp_a");
const QString kSchemaB = QStringLiteral("bench_cmp_b");

// Whether the bench's database is there with both schemas at this size (kept
// by an earlier run).
bool databaseReady()
{
    if (kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(kDatabase))
        != QStringLiteral("1"))
        return false;
    const QByteArray outer = qgetenv("PGDATABASE");
    qputenv("PGDATABASE", kDatabase.toUtf8());
    const QString tables = kxtest::superScalar(
        QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE c.relkind = 'r' AND n.nspname IN ('%1', '%2')")
            .arg(kSchemaA, kSchemaB));
    qputenv("PGDATABASE", outer);
    return tables == QString::number(2 * kTables);
}

void dropDatabase()
{
    kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(kDatabase));
}

void createTables(const QString &schema, bool changed)
{
    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA %1;").arg(schema));
    for (int from = 1; from <= kTables; from += kBatch)
        kxtest::execAsSuper(
            QStringLiteral("DO $$ DECLARE cols text; BEGIN FOR i IN %1..%2 LOOP "
                           "SELECT string_agg(format('c%s %s', k, (ARRAY['integer', 'text', 'numeric(10,2)', "
                           "'date', 'boolean'])[k % 5 + 1]) || CASE WHEN k = 0 THEN ' PRIMARY KEY' ELSE '' END, ', ' "
                           "ORDER BY k) INTO cols FROM generate_series(0, 9) k;")
                .arg(from)
                .arg(from + kBatch - 1)
            + (changed ? QStringLiteral("IF i % 50 = 0 THEN cols := replace(cols, 'c9 boolean', 'c9 text'); END IF;")
                       : QString())
            + QStringLiteral("EXECUTE format('CREATE TABLE %1.t%s (%s)', lpad(i::text, 5, '0'), cols);"
                             "EXECUTE format('CREATE INDEX t%s_c1 ON %1.t%s (c1)', lpad(i::text, 5, '0'), lpad(i::text, 5, '0'));"
                             "END LOOP; END $$;")
                  .arg(schema));
}

// The statements the server logged for the process from `offset` of its log,
// with bound values written in, as a script.
QString loggedStatements(const QString &logFile, qint64 offset, const QString &pid, int *count)
{
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(logFile));
    log.seek(offset);
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression head(QStringLiteral("^\\S+ \\S+ \\S+ \\[(\\d+)\\] (\\w+):  (.*)$"));
    static const QRegularExpression statement(QStringLiteral("^(?:statement|execute [^:]*): (.*)$"));
    static const QRegularExpression parameter(QStringLiteral("\\$(\\d+) = ('(?:[^']|'')*'|NULL)"));
    QStringList statements;
    bool inStatement = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('\t'))) {
            if (inStatement)
                statements.last() += QLatin1Char('\n') + line.mid(1);
            continue;
        }
        inStatement = false;
        const QRegularExpressionMatch m = head.match(line);
        if (!m.hasMatch() || m.captured(1) != pid)
            continue;
        if (m.captured(2) == QStringLiteral("LOG")) {
            const QRegularExpressionMatch s = statement.match(m.captured(3));
            if (s.hasMatch()) {
                statements << s.captured(1);
                inStatement = true;
            }
        } else if (m.captured(2) == QStringLiteral("DETAIL") && m.captured(3).startsWith(QStringLiteral("parameters: "))
                   && !statements.isEmpty()) {
            // Highest number first, so $1 does not take the front of $10.
            QList<std::pair<int, QString>> values;
            for (auto it = parameter.globalMatch(m.captured(3)); it.hasNext();) {
                const QRegularExpressionMatch v = it.next();
                values.append({v.captured(1).toInt(), v.captured(2)});
            }
            std::sort(values.begin(), values.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            for (const auto &[n, value] : values)
                statements.last().replace(QLatin1Char('$') + QString::number(n), value);
        }
    }
    *count = int(statements.size());
    return statements.join(QStringLiteral(";\n")) + QStringLiteral(";\n");
}

// pg_dump -s of each schema into a file, then diff of the two files.
double dumpDiffMs(const QString &pgDump)
{
    const kxtest::DbParams p = kxtest::dbParams();
    QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    for (const QString &schema : {kSchemaA, kSchemaB}) {
        QProcess dump;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
        dump.setProcessEnvironment(env);
        dump.start(pgDump, {QStringLiteral("-s"), QStringLiteral("-h"), p.host, QStringLiteral("-p"),
                            QString::number(p.port), QStringLiteral("-U"), p.superUser, QStringLiteral("-d"),
                            p.database, QStringLiteral("-n"), schema, QStringLiteral("-f"), dir.filePath(schema)});
        dump.waitForFinished(-1);
        if (dump.exitCode() != 0)
            qFatal("pg_dump failed: %s", dump.readAllStandardError().constData());
    }
    QProcess diff;
    diff.setStandardOutputFile(QProcess::nullDevice());
    diff.start(QStringLiteral("diff"), {dir.filePath(kSchemaA), dir.filePath(kSchemaB)});
    diff.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString logFile = qEnvironmentVariable("KX_SANDBOX_SOCKET_DIR") + QStringLiteral("/server.log");
    if (!kxtest::haveDatabase() || !QFile::exists(logFile)) {
        std::fprintf(stderr, "set the environment of scripts/pg-sandbox.sh first\n");
        return 2;
    }
    const QString pgDump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty()) {
        std::fprintf(stderr, "pg_dump is needed\n");
        return 2;
    }
    EditorInitialize();
    RegisterObjectsWindows();
    RegisterRelationsWindows();
    RegisterAnalysisWindows();
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // The test database holds the other tests' objects by the thousand,
    // whose catalog pg_dump would read too: a database of the bench's own.
    const QByteArray testDatabase = qgetenv("PGDATABASE");
    if (databaseReady()) {
        std::printf("using the kept database %s of 2 x %d tables\n", qPrintable(kDatabase), kTables);
    } else {
        std::printf("creating 2 x %d tables in the database %s...\n", kTables, qPrintable(kDatabase));
        std::fflush(stdout);
        dropDatabase();
        kxtest::execAsSuper(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(kDatabase));
    }
    qputenv("PGDATABASE", kDatabase.toUtf8());
    if (kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = '%1'").arg(kSchemaA))
        == QStringLiteral("0")) {
        createTables(kSchemaA, false);
        createTables(kSchemaB, true);
        kxtest::execAsSuper(QStringLiteral("VACUUM ANALYZE"));
    }
    const kxtest::DbParams p = kxtest::dbParams();

    BrowserTestWindow main;
    main.show();
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main))
        std::fprintf(stderr, "the main window is not active: Escape is not seen\n");
    TfrmObject *form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, kSchemaA, p.superUser,
                                         p.superPassword, clYellow);
    kxtest::executeSQL(form->Session(), QStringLiteral("SET log_statement = 'all'"));
    const QString pid = QString::number(form->Session().SPID());

    auto *w = qobject_cast<TfrmComp *>(OpenToolWindow(form, TToolWindow::Compare, {}));
    w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema1"))->setText(kSchemaA);
    w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema2"))->setText(kSchemaB);
    CompOption = TCompOption();
    StepReading reading;
    const auto run = [&](bool measured) {
        const EventLoopProbe probe;
        QElapsedTimer timer;
        timer.start();
        w->btnExecClick();
        // The run goes on from the event loop: wait for its end there.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!w->Running())
                loop.quit();
        });
        poll.start(1);
        if (w->Running())
            loop.exec();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (measured)
            reading = probe.reading();
        return ms;
    };
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    // The first run, whose statements are captured (not counted: it also
    // warms the caches of both sides).
    const qint64 offset = QFileInfo(logFile).size();
    std::vector<double> window, psql, dumps, psqlRatios, dumpRatios;
    StepFigures steps;
    run(true);
    QHash<QString, int> results;
    for (int i = 0; i < kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(); ++i)
        ++results[kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItem(i)->text(TfrmComp::colResult)];
    int statements = 0;
    QTemporaryFile script;
    script.open();
    script.write(loggedStatements(logFile, offset, pid, &statements).toUtf8());
    script.flush();
    for (int round = 0; round < rounds; ++round) {
        double floorStep = 0;
        const auto floors = [&] {
            psql.push_back(psqlMs({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-f"),
                                   script.fileName()}, &floorStep));
            dumps.push_back(dumpDiffMs(pgDump));
        };
        // The side that goes first takes turns, so a drift of the machine's
        // load falls on both alike.
        if (round % 2 == 0) {
            window.push_back(run(true));
            floors();
        } else {
            floors();
            window.push_back(run(true));
        }
        psqlRatios.push_back(window.back() / psql.back());
        dumpRatios.push_back(window.back() / dumps.back());
        steps.add(reading, floorStep);
        std::printf("  round %d: window %.0f ms, longest step %.0f ms (its processor time %.0f ms, blocked %.0f ms), "
                    "longest step in processor time %.0f ms; psql %.0f ms, floor step %.0f ms; pg_dump -s twice and "
                    "diff %.0f ms\n",
                    round + 1, window.back(), reading.wall, reading.stepCpu, reading.blocked, reading.cpu, psql.back(),
                    floorStep, dumps.back());
        std::fflush(stdout);
    }

    // Escape a second into a run: the time from the key to the run's end.
    QElapsedTimer sinceEscape;
    QTimer::singleShot(1000, w, [&] {
        sinceEscape.start();
        QCoreApplication::postEvent(kxtest::child<QTreeWidget>(w, "lstComp"), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    run(false);
    const double escapeMs = sinceEscape.isValid() ? sinceEscape.nsecsElapsed() / 1e6 : -1;

    const double a = median(window);
    const double b = median(psql);
    std::printf("rows: %d equal, %d different, %d only 1, %d only 2; %d statements sent\n",
                results.value(kCompareEqual), results.value(kCompareDifferent), results.value(kCompareOnly1),
                results.value(kCompareOnly2), statements);
    const QByteArray escaped = escapeMs < 0 ? QByteArrayLiteral("not measured (the run ended before the key, sent a second in)")
                                            : QByteArray::number(escapeMs, 'f', 1) + " ms";
    std::printf("window %.1f ms, psql replay %.1f ms, ratio %.2f (target <= 3); Escape to stop %s, %d rows kept\n",
                a, b, median(psqlRatios), escaped.constData(),
                kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount());
    const double d = median(dumps);
    std::printf("pg_dump -s twice and diff %.1f ms (database %s, the two schemas only), ratio %.2f (target <= 1.2)\n",
                d, qPrintable(kDatabase), median(dumpRatios));
    std::printf("(times: medians; ratios: medians of each round's own, the sides taking turns to go first)\n");
    steps.print("comparison (floor: the loop waiting for the psql replay)", 100);

    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qputenv("PGDATABASE", testDatabase);
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP"))
        dropDatabase();
    return 0;
}

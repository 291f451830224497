// Object comparison of two schemas of 5,000 tables each (ten columns, a
// primary key and an index; 100 tables differ by a column's type) on one
// connection, all kinds: the window's whole run against psql replaying, on one
// connection, the statements the run sent (captured with log_statement = all
// on the window's session from the cluster's log, bound values written in).
// The shared event-loop probe measures the longest step of each run beside
// its floor, the same loop's longest step while it waits for the psql replay
// (the run goes on from the event loop: each run is waited for there);
// a last run is stopped with Escape and the time from the key to the end is
// printed, and the catalog loads the runs started. Prints the ratio (target: at most 3) and the longest step (target:
// at most 50 ms), medians of 5 rounds; beside them the ratio to what a user
// would do by hand, pg_dump -s of each schema and diff of the two files
// (target: at most 1.2, longest step at most 100 ms) (the first argument changes the
// rounds, KX_BENCH_TABLES the 5,000 tables a schema). Run by hand against a cluster of scripts/pg-sandbox.sh (environment
// set); the schemas are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"
#include "browser/connectionwindowparts.h"

#include "analysis/analysiswindows.h"
#include "analysis/analysistestlist.h"
#include "analysis/fcompare.h"
#include "analysis/objectcompare.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "core/catalogloadturns.h"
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

const int kTables = int(std::min<long long>(BenchSize("KX_BENCH_TABLES", 5000), 9999));
constexpr int kBatch = 250; // tables per transaction: the lock table holds a few thousand
const QString kSchemaA = QStringLiteral("bench_cmp_a");
const QString kSchemaB = QStringLiteral("bench_cmp_b");

void dropTables(const QString &schema)
{
    for (int from = 1; from <= kTables; from += kBatch)
        kxtest::execAsSuper(QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP "
                                           "EXECUTE format('DROP TABLE IF EXISTS %3.t%s', lpad(i::text, 4, '0')); "
                                           "END LOOP; END $$;")
                                .arg(from)
                                .arg(from + kBatch - 1)
                                .arg(schema));
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(schema));
}

void createTables(const QString &schema, bool changed)
{
    dropTables(schema);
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
            + QStringLiteral("EXECUTE format('CREATE TABLE %1.t%s (%s)', lpad(i::text, 4, '0'), cols);"
                             "EXECUTE format('CREATE INDEX t%s_c1 ON %1.t%s (c1)', lpad(i::text, 4, '0'), lpad(i::text, 4, '0'));"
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
    const kxtest::DbParams p = kxtest::dbParams();
    std::printf("creating 2 x %d tables...\n", kTables);
    std::fflush(stdout);
    createTables(kSchemaA, false);
    createTables(kSchemaB, true);
    kxtest::execAsSuper(QStringLiteral("ANALYZE"));

    BrowserTestWindow main;
    main.show();
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main))
        std::fprintf(stderr, "the main window is not active: Escape is not seen\n");
    TfrmObject *form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, kSchemaA, p.superUser,
                                         p.superPassword, clYellow);
    kxtest::executeSQL(form->Session(), QStringLiteral("SET log_statement = 'all'"));
    const QString pid = QString::number(form->Session().ServerPid());

    auto *w = qobject_cast<TfrmComp *>(OpenToolWindow(form, TToolWindow::Compare, {}));
    w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema1"))->setText(kSchemaA);
    w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema2"))->setText(kSchemaB);
    CompOption = TCompOption();
    double cpu = 0;
    const auto run = [&](double *step) {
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
        if (step) {
            *step = probe.longestMs();
            cpu = probe.longestCpuMs();
        }
        return ms;
    };
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const quint64 loadsBefore = CatalogLoadCount().loads;

    // The first run, whose statements are captured.
    const qint64 offset = QFileInfo(logFile).size();
    std::vector<double> window, psql, dumps;
    StepFigures steps;
    double step = 0, floorStep = 0;
    window.push_back(run(&step));
    QHash<QString, int> results;
    for (int i = 0; i < kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(); ++i)
        ++results[kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItem(i)->text(TfrmComp::colResult)];
    int statements = 0;
    QTemporaryFile script;
    script.open();
    script.write(loggedStatements(logFile, offset, pid, &statements).toUtf8());
    script.flush();
    for (int round = 0; round < rounds; ++round) {
        psql.push_back(psqlMs({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-f"),
                               script.fileName()}, &floorStep));
        dumps.push_back(dumpDiffMs(pgDump));
        steps.add(step, floorStep, cpu);
        std::printf("  round %d: window %.0f ms, longest step %.0f ms; psql %.0f ms, floor step %.0f ms; "
                    "pg_dump -s twice and diff %.0f ms\n",
                    round + 1, window.back(), step, psql.back(), floorStep, dumps.back());
        std::fflush(stdout);
        if (round + 1 < rounds)
            window.push_back(run(&step));
    }

    // Escape a second into a run: the time from the key to the run's end.
    QElapsedTimer sinceEscape;
    QTimer::singleShot(1000, w, [&] {
        sinceEscape.start();
        QCoreApplication::postEvent(kxtest::child<QTreeWidget>(w, "lstComp"), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    run(nullptr);
    const double escapeMs = sinceEscape.isValid() ? sinceEscape.nsecsElapsed() / 1e6 : -1;

    std::printf("catalog loads %llu\n", static_cast<unsigned long long>(CatalogLoadCount().loads - loadsBefore));
    const double a = median(window);
    const double b = median(psql);
    std::printf("rows: %d equal, %d different, %d only 1, %d only 2; %d statements sent\n",
                results.value(kCompareEqual), results.value(kCompareDifferent), results.value(kCompareOnly1),
                results.value(kCompareOnly2), statements);
    std::printf("window %.1f ms, psql replay %.1f ms, ratio %.2f (target <= 3); Escape to stop %.1f ms, %d rows kept\n",
                a, b, a / b, escapeMs, kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount());
    const double d = median(dumps);
    std::printf("pg_dump -s twice and diff %.1f ms, ratio %.2f (target <= 1.2)\n", d, a / d);
    steps.print("comparison (floor: the loop waiting for the psql replay)", 50);

    delete form;
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP")) {
        dropTables(kSchemaA);
        dropTables(kSchemaB);
    }
    return 0;
}

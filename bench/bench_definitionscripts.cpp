// Definition scripts: (1) script output of 5,000 functions and 5,000
// sequences into one file, against psql running the same per-object catalog
// statements from a file into a file; (2) opening the source window of a
// function of 100,000 body lines, against psql fetching pg_get_functiondef
// plus QPlainTextEdit::setPlainText of the same text. Alternating rounds,
// medians; a 10 ms timer probes the longest event-loop step while the window
// opens. Targets: both ratios at most 2, no step over 100 ms.
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the objects are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "objects/frmsource.h"
#include "objects/objectswindows.h"
#include "platform/db/kxquery.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "benchstats.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int kFunctions = 5000;
// Together with kFunctions this gives 10,000 objects in the output comparison; big() is a further
// function that only the window test uses.
constexpr int kSequences = 5000;
// Counts the PERFORM statements. The first one shares its line with BEGIN, and RETURN and END add
// a line each, so the stored body has 100,002 lines.
constexpr int kBodyLines = 100000;
// Goes unquoted into the DDL and the regproc text but as a plain string into the catalog lookups,
// so it must stay a lower-case name that needs no quoting.
const QString kSchema = QStringLiteral("bench_defscripts");

// Runs one script file through a new psql process and returns the wall time in milliseconds,
// process start and connect included. A failing run ends the whole benchmark, so no time from a
// broken baseline reaches the medians.
double runPsql(const kxtest::DbParams &p, const QString &script, const QString &output)
{
    QElapsedTimer timer;
    timer.start();
    QProcess psql;
    // Only the user and password are set here; host, port and database reach psql through the
    // inherited environment, which must therefore name the same cluster as dbParams().
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGUSER"), p.user);
    env.insert(QStringLiteral("PGPASSWORD"), p.password);
    psql.setProcessEnvironment(env);
    // With -f, psql reports success even after a failed statement unless ON_ERROR_STOP is set, and
    // the exit code test below relies on it. -X keeps a personal psqlrc from changing the run.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"),
                                        QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                        QStringLiteral("-o"), output, QStringLiteral("-f"), script});
    // -1 lifts QProcess's default limit of 30 seconds, so a slow run is measured to its end.
    psql.waitForFinished(-1);
    if (psql.exitCode() != 0) {
        std::fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
        // Leaves without the final DROP SCHEMA; the next run starts by dropping what remained.
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    RegisterObjectsWindows();
    const kxtest::DbParams p = kxtest::dbParams();
    std::printf("creating %d functions, %d sequences and a function of %d lines...\n", kFunctions, kSequences,
                kBodyLines);
    // SET ROLE makes the test user, who also logs on below, the owner of the functions and
    // sequences. The function bodies use the $b$ tag because the DO block around them is already
    // quoted with $$. QString::arg replaces only numbered markers, so the %s markers remain for
    // SQL's format().
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1 AUTHORIZATION %2; SET ROLE %2;"
        "DO $$ BEGIN FOR i IN 1..%3 LOOP "
        "EXECUTE format('CREATE FUNCTION %1.f%s(x integer, y text) RETURNS integer LANGUAGE plpgsql AS "
        "$b$ BEGIN RETURN x + length(y); END $b$', i); END LOOP; "
        "FOR i IN 1..%4 LOOP EXECUTE format('CREATE SEQUENCE %1.s%s START %s', i, i); END LOOP; "
        "EXECUTE 'CREATE FUNCTION %1.big() RETURNS integer LANGUAGE plpgsql AS $b$ BEGIN ' "
        "  || (SELECT string_agg('  PERFORM ' || g || ';', E'\\n') FROM generate_series(1, %5) g) "
        "  || E'\\n  RETURN 1;\\nEND $b$'; END $$; RESET ROLE;")
                            .arg(kSchema, p.user)
                            .arg(kFunctions)
                            .arg(kSequences)
                            .arg(kBodyLines));

    BrowserTestWindow main;
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"),
                                         p.user, p.password, clYellow);

    // The objects as the object list names them.
    struct Object
    {
        // Takes the literal 52 or 58 from the query below. 52 has to equal otFunction, because the
        // psql script treats every other kind as a sequence.
        int kind;
        QString name;
        qint64 oid;
    };
    std::vector<Object> objects;
    // Leaves out big(), which would outweigh the small functions. The list is read once before the
    // clocks start, so both sides handle the same objects in the same order.
    const std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(),
        QStringLiteral("SELECT 52, P.proname, P.oid FROM pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace"
                       " WHERE N.nspname = :S AND P.proname <> 'big'"
                       " UNION ALL SELECT 58, C.relname, C.oid FROM pg_class C JOIN pg_namespace N"
                       " ON N.oid = C.relnamespace WHERE N.nspname = :S2 AND C.relkind = 'S' ORDER BY 1, 2"),
        {kSchema, kSchema});
    for (; !query->Eof(); query->Next())
        objects.push_back({query->Fields(0).AsInteger(), query->Fields(1).AsString(), query->Fields(2).AsLargeInt()});
    query->Close();

    // psql's script: the same catalog statements per object, values written in.
    QTemporaryFile script;
    script.open();
    QString text;
    for (const Object &o : objects) {
        // A function needs one statement and a sequence two, so psql runs 5,000 + 2 * 5,000 =
        // 15,000 statements.
        if (o.kind == otFunction)
            text += QStringLiteral("SELECT P.oid, pg_get_functiondef(P.oid), L.lanname FROM pg_proc P LEFT JOIN "
                                   "pg_language L ON L.oid = P.prolang WHERE P.oid = %1;\n")
                        .arg(o.oid);
        else
            text += QStringLiteral("SELECT S.last_value, S.min_value, S.max_value, S.increment_by, S.cycle, "
                                   "S.cache_size, S.data_type::text, S.start_value FROM pg_sequences S "
                                   "WHERE S.schemaname = %1 AND S.sequencename = %2;\n"
                                   "SELECT T.relname, A.attname FROM pg_class S JOIN pg_namespace N ON N.oid = "
                                   "S.relnamespace JOIN pg_depend D ON D.classid = 'pg_class'::regclass AND "
                                   "D.objid = S.oid AND D.refclassid = 'pg_class'::regclass AND D.deptype IN "
                                   "('a', 'i') JOIN pg_class T ON T.oid = D.refobjid AND T.relkind IN ('r', 'p') "
                                   "JOIN pg_attribute A ON A.attrelid = T.oid AND A.attnum = D.refobjsubid "
                                   "WHERE S.relkind = 'S' AND N.nspname = %1 AND S.relname = %2;\n")
                        .arg(QuoteLiteral(kSchema), QuoteLiteral(o.name));
    }
    script.write(text.toUtf8());
    // psql opens the file by name in another process, so buffered text has to be on disk first.
    script.flush();
    QTemporaryFile psqlOut;
    psqlOut.open();
    // Only reserves a name that is removed at the end; each round reopens it through its own QFile
    // and truncates it.
    QTemporaryFile ours;
    ours.open();

    std::vector<double> outputTimes, psqlTimes;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        QFile file(ours.fileName());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const Object &o : objects)
            OutputScript(*conn, o.kind, kSchema, o.name, file, QString(), QString(), o.oid);
        // Closed before the clock is read, so writing out the buffered rest counts as part of the
        // output time.
        file.close();
        outputTimes.push_back(timer.nsecsElapsed() / 1e6);
        psqlTimes.push_back(runPsql(p, script.fileName(), psqlOut.fileName()));
    }
    const double scripts = median(outputTimes);
    const double scriptsBase = median(psqlTimes);
    std::printf("script output of %zu objects: %.1f ms, psql: %.1f ms, ratio %.2f (target <= 2)\n", objects.size(),
                scripts, scriptsBase, scripts / scriptsBase);

    // Opening the function of 100,000 body lines.
    const qint64 bigOid = kxtest::openSQL(conn->Session(), QStringLiteral("SELECT %1::regproc::oid")
                                                     .arg(QuoteLiteral(kSchema + QStringLiteral(".big"))))
                              ->Fields(0)
                              .AsLargeInt();
    QTemporaryFile bigScript;
    bigScript.open();
    bigScript.write(QStringLiteral("SELECT pg_get_functiondef(%1);\n").arg(bigOid).toUtf8());
    bigScript.flush();
    QTemporaryFile bigOut;
    bigOut.open();
    std::vector<double> openTimes, baseTimes;
    // Never reset between rounds, so the final figure is the worst step of all three.
    double longestStep = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer probe;
        probe.start();
        QTimer timer;
        timer.setInterval(10);
        // A tick is due 10 ms after the last, so only the excess counts: a tick arriving after 130
        // ms records a step of 120 ms.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longestStep = std::max(longestStep, probe.nsecsElapsed() / 1e6 - 10);
            probe.restart();
        });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        auto *window = new TfrmSource(conn, kSchema, QStringLiteral("big"), otFunction, omSource, bigOid);
        // Work in the constructor that blocks the event loop shows up only when the overdue timer
        // fires here, so this call has to come before timer.stop().
        QCoreApplication::processEvents();
        openTimes.push_back(clock.nsecsElapsed() / 1e6);
        timer.stop();
        std::printf("  round %d: opened in %.1f ms, longest step so far %.0f ms\n", round, openTimes.back(),
                    longestStep);
        window->SetModified(false);
        // The opening time is already stored and the clock restarts below, so tearing the window
        // down counts for neither side.
        delete window->FrameWidget();

        clock.restart();
        runPsql(p, bigScript.fileName(), bigOut.fileName());
        QFile out(bigOut.fileName());
        out.open(QIODevice::ReadOnly);
        // This editor is never shown, so the baseline covers loading the text but no painting.
        QPlainTextEdit edit;
        edit.setPlainText(QString::fromUtf8(out.readAll()));
        baseTimes.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double open = median(openTimes);
    const double base = median(baseTimes);
    std::printf("opening a function of %d lines: %.1f ms, psql + setPlainText: %.1f ms, ratio %.2f (target <= 2)\n",
                kBodyLines, open, base, open / base);
    std::printf("longest event-loop step while opening: %.0f ms (target <= 100)\n", longestStep);

    // An unset or empty variable drops the schema; any other value, even 0, keeps it.
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(kSchema));
    return 0;
}

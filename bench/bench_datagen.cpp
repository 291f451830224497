// The test-data generator on the test cluster, offscreen (source the output of
// scripts/pg-sandbox.sh). Prints, for 4,000,000 rows (KX_BENCH_ROWS) into a table of ten
// columns (sequence key, rounded random numbers, four string kinds, random
// dates, a list value) in the normal mode with 500 and 50,000 rows a commit:
// - the run from 実行 to its end against psql's COPY FROM STDIN of the same
//   rows (copied out of the table beforehand) in the same batches with a
//   COMMIT after each (target: at most 1.5);
// - the longest event-loop step during the run (the shared probe; target:
//   under 100 ms) beside its floor, the loop's longest step while it waits
//   for the psql run;
// - Escape once the first batch is committed: the rows committed after the
//   count read just after it (target: at most one batch).
// Argument: rounds (default 5).
#include "benchpsql.h"
#include "benchsqlwindow.h"
#include "benchstats.h"
#include "support/child.h"
#include "eventloopprobe.h"
#include "browser/toolwindowopener.h"
#include "core/quoting.h"
#include "core/startup.h"
#include "datamove/datagensettings.h"
#include "datamove/datamovewindows.h"
#include "controls/kxmemo.h"
#include "datamove/frmdatagenerate.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <optional>

namespace {

const QString Table = QStringLiteral("bench_datagen");
const qint64 Rows = BenchSize("KX_BENCH_ROWS", 4000000);

TColParams rule(const QString &name, const QString &type, TSetType setType)
{
    TColParams c;
    c.ColumnName = name;
    c.DataType = type;
    c.SetType = setType;
    return c;
}

QVector<TColParams> rules()
{
    TColParams id = rule(QStringLiteral("id"), QStringLiteral("integer"), stSeqNum);
    id.NumFrom = 1;
    id.Marume = 1;
    TColParams amount = rule(QStringLiteral("amount"), QStringLiteral("numeric"), stRandNum);
    amount.NumTo = 100000;
    amount.Marume = 0.5;
    TColParams qty = rule(QStringLiteral("qty"), QStringLiteral("integer"), stRandNum);
    qty.NumTo = 1000;
    qty.Marume = 10;
    TColParams name = rule(QStringLiteral("name"), QStringLiteral("character varying"), stRandStr);
    name.StrType = 0;
    TColParams code = rule(QStringLiteral("code"), QStringLiteral("character varying"), stRandStr);
    code.StrType = 2;
    code.StrFull = true;
    TColParams mail = rule(QStringLiteral("mail"), QStringLiteral("character varying"), stRandStr);
    mail.StrType = 5;
    TColParams url = rule(QStringLiteral("url"), QStringLiteral("character varying"), stRandStr);
    url.StrType = 4;
    TColParams day = rule(QStringLiteral("day"), QStringLiteral("date"), stRandDate);
    day.DateFrom = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    day.DateTo = QDateTime(QDate(2030, 12, 31), QTime(0, 0));
    TColParams at = rule(QStringLiteral("at"), QStringLiteral("timestamp without time zone"), stRandDtTm);
    at.DateFrom = day.DateFrom;
    at.DateTo = QDateTime(QDate(2030, 12, 31), QTime(23, 59, 59));
    TColParams kind = rule(QStringLiteral("kind"), QStringLiteral("character varying"), stIn);
    kind.Variable = QStringList{QStringLiteral("東京"), QStringLiteral("大阪"), QStringLiteral("名古屋"), QStringLiteral("福岡")};
    return {id, amount, qty, name, code, mail, url, day, at, kind};
}

// A psql script of the rows in batches of `batch`, each its own COPY and COMMIT.
QByteArray batchedCopy(const QByteArray &data, qint64 batch)
{
    QByteArray script;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = pos;
        for (qint64 n = 0; n < batch && end < data.size(); ++n)
            end = data.indexOf('\n', end) + 1;
        script += "BEGIN;\nCOPY bench_datagen FROM STDIN;\n";
        script += data.mid(pos, end - pos);
        script += "\\.\nCOMMIT;\n";
        pos = end;
    }
    return script;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "no test cluster (source the output of scripts/pg-sandbox.sh)\n");
        return 1;
    }
    EditorInitialize();
    RegisterDatamoveWindows();
    SqlWindowBench bench;
    AppDataDir = bench.temp.path() + QLatin1Char('/');
    QPointer<TfrmObject> form = bench.logon();
    if (!form)
        return 1;
    TkxConnection &conn = *form->Session().Connection();
    conn.ExecSQL(QStringLiteral(
        "DROP TABLE IF EXISTS public.bench_datagen; CREATE TABLE public.bench_datagen (id integer PRIMARY KEY,"
        " amount numeric(10,2) NOT NULL, qty integer NOT NULL, name varchar(20) NOT NULL, code varchar(12) NOT NULL,"
        " mail varchar(40) NOT NULL, url varchar(40) NOT NULL, day date NOT NULL, at timestamp NOT NULL,"
        " kind varchar(10) NOT NULL)"));
    TfrmDataGenerate *w = nullptr;
    const auto openWindow = [&] {
        datagen::TGenSettings s;
        s.Count = QString::number(Rows);
        QVector<TColParams> columns = rules();
        if (const auto file = datagen::SettingsFile(datagen::SettingsPath(AppDataDir, Table), s, columns))
            SaveFileNow(*file);
        bench.presenter.answer(IDYES);  // the last settings
        TToolWindowArgs args;
        args.Schema = QStringLiteral("public");
        args.ObjectName = Table;
        w = qobject_cast<TfrmDataGenerate *>(OpenToolWindow(form, TToolWindow::DataGenerate, args));
        // The window reads its table after it opened.
        if (w)
            WaitIdleFor([&] { return !w->Loading(); });
    };
    const auto count = [&] { return conn.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM public.bench_datagen")).toLongLong(); };
    const QString dataFile = bench.temp.path() + QStringLiteral("/rows.copy");
    const QString scriptFile = bench.temp.path() + QStringLiteral("/batches.sql");
    std::printf("generator: %lld rows of ten columns vs psql COPY FROM STDIN in the same batches; %d rounds\n",
                static_cast<long long>(Rows), rounds);

    for (int commit : {500, 50000}) {
        AppOption.DataGenCommit = commit;
        std::vector<double> runs, floors;
        StepFigures steps;
        for (int round = 0; round < rounds; ++round) {
            conn.ExecSQL(QStringLiteral("TRUNCATE public.bench_datagen"));
            openWindow();
            bool ended = false;
            QObject::connect(w, &TfrmDataGenerate::runEnded, [&] { ended = true; });
            bench.presenter.answer(IDYES);
            auto *exec = kxtest::child<QToolButton>(w, QStringLiteral("btnExec"));
            QElapsedTimer t;
            t.start();
            std::optional<EventLoopProbe> probe(std::in_place);
            exec->click();
            if (!w->Running()) {
                QStringList said;
                for (const auto &m : bench.presenter.messages)
                    said << m.text;
                qFatal("the run did not start: %s", qPrintable(said.join(QLatin1String(" | "))));
            }
            WaitIdleFor([&] { return ended; });
            const double run = double(t.nsecsElapsed()) / 1e6;
            const double longest = probe->longestMs();
            const double cpu = probe->longestCpuMs();
            probe.reset();
            w->close();
            if (count() != Rows)
                qFatal("the run stored %lld rows", static_cast<long long>(count()));

            // The floor: the same rows through psql, batch by batch.
            psqlMs({QStringLiteral("-c"), QStringLiteral("\\copy public.bench_datagen TO '%1'").arg(dataFile)});
            QFile data(dataFile);
            QFile script(scriptFile);
            if (!data.open(QIODevice::ReadOnly) || !script.open(QIODevice::WriteOnly) ||
                script.write(batchedCopy(data.readAll(), commit)) < 0)
                return 1;
            script.close();
            conn.ExecSQL(QStringLiteral("TRUNCATE public.bench_datagen"));
            double floorStep = 0;
            const double floor = psqlMs({QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), scriptFile},
                                        &floorStep);
            if (count() != Rows)
                qFatal("psql stored %lld rows", static_cast<long long>(count()));
            runs.push_back(run);
            floors.push_back(floor);
            steps.add(longest, floorStep, cpu);
            std::printf("  %d a commit, round %d: run %.0f ms, psql %.0f ms, longest event-loop step %.0f ms"
                        " (floor %.0f ms)\n", commit, round + 1, run, floor, longest, floorStep);
            std::fflush(stdout);
        }
        std::printf("%d a commit: run %.0f ms, psql %.0f ms, ratio %.2f (target 1.5)\n", commit, median(runs),
                    median(floors), median(runs) / median(floors));
        steps.print(commit == 500 ? "generator, 500 a commit (floor: the loop waiting for psql)"
                                  : "generator, 50,000 a commit (floor: the loop waiting for psql)", 100);

        // Escape once the first batch is in: at most one more batch lands.
        conn.ExecSQL(QStringLiteral("TRUNCATE public.bench_datagen"));
        openWindow();
        bool ended = false;
        QObject::connect(w, &TfrmDataGenerate::runEnded, [&] { ended = true; });
        bench.presenter.answer(IDYES);
        auto *log = kxtest::child<TkxMemo>(w, QStringLiteral("txtLog"));
        kxtest::child<QToolButton>(w, QStringLiteral("btnExec"))->click();
        WaitIdleFor([&] { return ended || log->Lines()->GetTextStr().contains(QStringLiteral("件のデータを確定")); });
        w->StopRun();
        const qint64 atEscape = count();
        WaitIdleFor([&] { return ended; });
        const qint64 after = count();
        w->close();
        std::printf("%d a commit: Escape with %lld rows committed; %lld committed after it (target at most %d)\n", commit,
                    static_cast<long long>(atEscape), static_cast<long long>(after - atEscape), commit);
        std::fflush(stdout);
    }
    conn.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS public.bench_datagen"));
    return 0;
}

// The client programs as floors, run on the test cluster as the superuser:
// psql (psqlMs) and pg_dump of a table's rows as INSERT statements
// (pgDumpInsertsMs).
#pragma once

#include "eventloopprobe.h"
#include "support/kxtestsupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

// The arguments that connect a client program to the test cluster as the
// superuser, whose password goes into the process's environment.
inline QStringList superClientArgs(QProcess &process)
{
    const kxtest::DbParams p = kxtest::dbParams();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
    process.setProcessEnvironment(env);
    return {QStringLiteral("-h"), p.host, QStringLiteral("-p"), QString::number(p.port), QStringLiteral("-U"),
            p.superUser, QStringLiteral("-d"), p.database};
}

// The milliseconds of one psql -X -q run with the given further arguments.
// With `floorStep` the event loop waits for psql under the shared probe and
// its longest step is put there: the floor of a window's step measured
// alongside.
inline double psqlMs(const QStringList &args, double *floorStep = nullptr)
{
    QProcess psql;
    const QStringList connect = superClientArgs(psql);
    QElapsedTimer timer;
    timer.start();
    psql.start(QStringLiteral("psql"), QStringList{QStringLiteral("-X"), QStringLiteral("-q")} + connect + args);
    if (floorStep) {
        QEventLoop loop;
        QObject::connect(&psql, &QProcess::finished, &loop, &QEventLoop::quit);
        const EventLoopProbe probe;
        if (psql.waitForStarted(-1) && psql.state() != QProcess::NotRunning)
            loop.exec();
        *floorStep = probe.longestMs();
    } else {
        psql.waitForFinished(-1);
    }
    if (psql.exitCode() != 0)
        qFatal("psql failed: %s", psql.readAllStandardError().constData());
    return double(timer.nsecsElapsed()) / 1e6;
}

// The milliseconds of one pg_dump (the program at pgDump) of the rows of
// `table` (schema-qualified) as INSERT statements into `file` (/dev/null for
// none); a failed run is fatal.
inline double pgDumpInsertsMs(const QString &pgDump, const QString &table, const QString &file)
{
    QProcess dump;
    const QStringList connect = superClientArgs(dump);
    QElapsedTimer timer;
    timer.start();
    dump.start(pgDump, QStringList{QStringLiteral("--data-only"), QStringLiteral("--inserts")} + connect
                           + QStringList{QStringLiteral("-t"), table, QStringLiteral("-f"), file});
    dump.waitForFinished(-1);
    if (dump.exitCode() != 0)
        qFatal("pg_dump failed: %s", dump.readAllStandardError().constData());
    return double(timer.nsecsElapsed()) / 1e6;
}

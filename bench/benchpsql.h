// psql as a floor: the milliseconds of one psql -X -q run on the test
// cluster as the superuser, with the given further arguments. With
// `floorStep` the event loop waits for psql under the shared probe and its
// longest step is put there: the floor of a window's step measured alongside.
#pragma once

#include "eventloopprobe.h"
#include "support/kxtestsupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

inline double psqlMs(const QStringList &args, double *floorStep = nullptr)
{
    const kxtest::DbParams p = kxtest::dbParams();
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
    psql.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    psql.start(QStringLiteral("psql"), QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
                                                   p.host, QStringLiteral("-p"), QString::number(p.port),
                                                   QStringLiteral("-U"), p.superUser, QStringLiteral("-d"),
                                                   p.database} + args);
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

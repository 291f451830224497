// psql as a floor: the milliseconds of one psql -X -q run on the test
// cluster as the superuser, with the given further arguments.
#pragma once

#include "support/kxtestsupport.h"

#include <QElapsedTimer>
#include <QProcess>

inline double psqlMs(const QStringList &args)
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
    psql.waitForFinished(-1);
    if (psql.exitCode() != 0)
        qFatal("psql failed: %s", psql.readAllStandardError().constData());
    return double(timer.nsecsElapsed()) / 1e6;
}

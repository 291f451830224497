// Role privileges and the users list: (1) the group-role window's object
// privileges ("オブジェクト権限") of a role that holds privileges on 20,000
// tables and 5,000 functions, against psql running the same object
// statement and the read of the argument types; (2) the users page of the
// users list over 10,000 login roles, against psql running its statement.
// Alternating rounds, medians; a 10 ms timer probes the longest event-loop
// step meanwhile. Targets: both ratios at most 1.5, no step over 100 ms.
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the objects are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"

#include "admin/adminwindows.h"
#include "admin/fuserlist.h"
#include "admin/userliststatements.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxlistview.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "objects/frmrole.h"
#include "objects/objectswindows.h"
#include "objects/rolestatements.h"
#include "support/logonwindow.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "benchpsql.h"
#include "benchstats.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kTables = 20000;
constexpr int kFunctions = 5000;
constexpr int kUsers = 10000;
constexpr int kBatch = 2000;
const QString kSchema = QStringLiteral("bench_roleprivs");
const QString kRole = QStringLiteral("bench_roleprivs Role");

// Runs `step` with a 10 ms timer probing the event loop; returns the
// milliseconds and raises longest to the longest step seen.
double probed(const std::function<void()> &step, double &longest)
{
    QElapsedTimer probe;
    probe.start();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, probe.nsecsElapsed() / 1e6 - 10);
        probe.restart();
    });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    step();
    const double ms = clock.nsecsElapsed() / 1e6;
    longest = std::max(longest, probe.nsecsElapsed() / 1e6 - 10);
    return ms;
}

// psql running a file of statements, its rows thrown away.
double psqlFile(const QString &file)
{
    return psqlMs({QStringLiteral("-At"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-o"),
                   QStringLiteral("/dev/null"), QStringLiteral("-f"), file});
}

QString scriptFile(QTemporaryFile &file, const QString &text)
{
    file.open();
    file.write(text.toUtf8());
    file.flush();
    return file.fileName();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    RegisterObjectsWindows();
    RegisterAdminWindows();
    const kxtest::DbParams p = kxtest::dbParams();
    // Every table, function and role locks itself until its transaction ends:
    // they are made and dropped a batch per transaction.
    const auto batches = [](int count, const QString &statement) {
        for (int from = 1; from <= count; from += kBatch)
            kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning;"
                                               "DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format(%3, i); END LOOP; END $$;")
                                    .arg(from)
                                    .arg(std::min(count, from + kBatch - 1))
                                    .arg(QuoteLiteral(statement)));
    };
    const auto dropAll = [&] {
        batches(kTables, QStringLiteral("DROP TABLE IF EXISTS %1.t%s").arg(kSchema));
        batches(kFunctions, QStringLiteral("DROP FUNCTION IF EXISTS %1.f%s(integer, text)").arg(kSchema));
        batches(kUsers, QStringLiteral("DROP ROLE IF EXISTS bench_roleprivs_u%s"));
        kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;"
                                           "DROP ROLE IF EXISTS %2;")
                                .arg(kSchema, QuoteRawName(kRole)));
    };
    if (qEnvironmentVariableIsEmpty("KX_BENCH_REUSE")) {
        std::printf("creating %d tables, %d functions and %d login roles...\n", kTables, kFunctions, kUsers);
        std::fflush(stdout);
        dropAll();
        kxtest::execAsSuper(QStringLiteral("CREATE ROLE %2 NOLOGIN; CREATE SCHEMA %1; GRANT USAGE ON SCHEMA %1 TO %2;")
                                .arg(kSchema, QuoteRawName(kRole)));
        batches(kTables, QStringLiteral("CREATE TABLE %1.t%s (a int)").arg(kSchema));
        batches(kFunctions,
                QStringLiteral("CREATE FUNCTION %1.f%s(x integer, y text) RETURNS integer LANGUAGE sql AS 'SELECT 1'")
                    .arg(kSchema));
        batches(kUsers, QStringLiteral("CREATE ROLE bench_roleprivs_u%s LOGIN"));
        kxtest::execAsSuper(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2;"
                                           "GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA %1 TO %2;")
                                .arg(kSchema, QuoteRawName(kRole)));
    }

    BrowserTestWindow main;
    main.show();
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"),
                                         p.superUser, p.superPassword, clYellow);
    TkxSession &session = conn->Session();

    // psql: the object statement with the role written in, then the type read.
    QString objects = ObjectPrivilegeSQL({session.DBVer(), session.IsAdvancedServer()});
    objects.replace(QStringLiteral(":UNAME"), QuoteLiteral(kRole));
    const QString types = QStringLiteral(
        "SELECT T.oid, N.nspname, T.typname FROM pg_type T JOIN pg_namespace N ON N.oid = T.typnamespace"
        " WHERE T.oid = ANY (CAST(string_to_array('23,25', ',') AS oid[]));\n");
    QTemporaryFile objectScript;
    const QString objectFile = scriptFile(objectScript, objects + QStringLiteral(";\n") + types);
    QTemporaryFile usersScript;
    const QString usersFile = scriptFile(
        usersScript, kxadmin::UserListSql(kxadmin::TUserListPage::Users, session.DBVer(), session.IsAdvancedServer())
                         + QStringLiteral(";\nSELECT current_user;\n"));

    auto *role = new TfrmRole(conn, kRole, omDefine);
    std::printf("the role's window lists %d privileges\n", kxtest::child<QListWidget>(role, "lstObj")->count());
    std::vector<double> fillTimes, fillBase;
    double longestFill = 0;
    for (int round = 0; round < 3; ++round) {
        fillTimes.push_back(probed([&] { role->ShowObjectGrant(); }, longestFill));
        fillBase.push_back(psqlFile(objectFile));
        std::printf("  round %d: %.1f ms, psql %.1f ms\n", round, fillTimes.back(), fillBase.back());
    }
    const double fill = median(fillTimes), fillFloor = median(fillBase);
    std::printf("オブジェクト権限 of %d tables and %d functions: %.1f ms, psql: %.1f ms, ratio %.2f (target <= 1.5)\n",
                kTables, kFunctions, fill, fillFloor, fill / fillFloor);
    std::printf("longest event-loop step while filling: %.0f ms (target <= 100)\n", longestFill);
    role->SetModified(false);
    delete role->FrameWidget();

    auto *list = qobject_cast<TfrmUserList *>(OpenToolWindow(conn, TToolWindow::UserList, {}));
    const auto waitLoaded = [&] {
        while (list->Loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    waitLoaded();
    std::vector<double> usersTimes, usersBase;
    double longestUsers = 0;
    for (int round = 0; round < 3; ++round) {
        usersTimes.push_back(probed([&] {
            list->Reload();
            waitLoaded();
        }, longestUsers));
        usersBase.push_back(psqlFile(usersFile));
        std::printf("  round %d: %.1f ms (%d rows), psql %.1f ms\n", round, usersTimes.back(),
                    kxtest::child<TkxListView>(list, QStringLiteral("lstObject"))->ItemCount(), usersBase.back());
    }
    const double users = median(usersTimes), usersFloor = median(usersBase);
    std::printf("users page of %d login roles: %.1f ms, psql: %.1f ms, ratio %.2f (target <= 1.5)\n", kUsers, users,
                usersFloor, users / usersFloor);
    std::printf("longest event-loop step while loading: %.0f ms (target <= 100)\n", longestUsers);

    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP"))
        dropAll();
    return 0;
}

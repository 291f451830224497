// Generator runs on the test cluster with names that need quoting: batches
// and their COMMITs with the exact log, Escape, child rows per parent row,
// updates with and without a condition, failed batches rolled back to their
// savepoint, and the test run's rows in a temporary copy.
#include "core/quoting.h"
#include "datamove/datagenrun.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QRegularExpression>
#include <atomic>
#include <optional>
#include <QtTest>

namespace {

using namespace datagen;

// Runs the data generator on tables of the test cluster and compares rows, log and result. A
// typical test takes the model from childTable, changes some columns by index, makes its settings
// and passes both to RunInsert with a THost, which collects the log and decides about stopping and
// going on after errors. The tests share the connection m_conn, so a run has to leave it outside a
// transaction. init empties the child table before each test, while the parent and link tables are
// filled once and only read. The rule check, the COPY text and the test rows are also called
// directly, without RunInsert.
const QString Schema = QStringLiteral("tst_genrun \"S\" 日本");
const QString Parent = QStringLiteral("親 \"Select\"");
const QString Child = QStringLiteral("子 \"Order\" x");
const QString Link = QStringLiteral("Link \"L\" リンク");

QString q(const QString &name) { return QuoteRawName(name); }
// The quoted name with its schema, for SQL text. A TGenTable gets the raw names instead.
QString table(const QString &name) { return q(Schema) + QLatin1Char('.') + q(name); }

// A host that records the log, stops at the n-th question whether to stop
// (counted, not timed; rows ask one each, batches one more) and answers the
// error question from a list.
struct THost : IGenRunHost
{
    QStringList lines;
    // A negative number switches the counting off, so the run is then stopped only by escape.
    qint64 stopAt = -1;
    std::atomic<qint64> polls{0};
    // Atomic because the test thread sets it while the run asks Stopped in a thread of its own.
    std::atomic<bool> escape{false};  // Escape pressed
    QList<TGenAnswer> answers;
    QStringList questions;

    void Log(const QStringList &l) override { lines += l; }
    // The old value of polls is compared: with stopAt 499 the questions 0 to 498 are answered with
    // no, and the 500th call is the first to say yes. Later calls go on saying yes. Nothing is
    // counted while escape is set or stopAt is negative.
    bool Stopped() override { return escape || (stopAt >= 0 && polls++ >= stopAt); }
    TGenAnswer AskContinue(const QString &question) override
    {
        questions.append(question);
        // When the list is used up the answer is Stop, so a question that a test did not expect
        // ends the run instead of letting it go on.
        return answers.isEmpty() ? TGenAnswer::Stop : answers.takeFirst();
    }
    // The log with the elapsed times masked.
    QStringList masked() const
    {
        QStringList out;
        static const QRegularExpression time(QStringLiteral("実行時間：\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"));
        // Each line is taken as a copy because replace changes the string in place; the recorded
        // log keeps its times.
        for (QString l : lines)
            out.append(l.replace(time, QStringLiteral("実行時間：T")));
        return out;
    }
};

// Settings not named here keep the defaults of TColParams; a test sets the ones its rule needs.
TColParams column(const QString &name, const QString &type, TSetType rule)
{
    TColParams c;
    c.ColumnName = name;
    c.DataType = type;
    c.SetType = rule;
    return c;
}

// Gives 1, 2, 3 and so on. Marume is the step of a sequence: with 0 the input check reports that
// the increment is missing.
TColParams sequence(const QString &name, const QString &type)
{
    TColParams c = column(name, type, stSeqNum);
    c.NumFrom = 1;
    c.Marume = 1;
    return c;
}

// The count, the condition and the parent are left to the test. The fixed seed makes the random
// draws start from the same state in each run.
TGenRunSettings settings(TGenMode mode, int commit)
{
    TGenRunSettings s;
    s.Mode = mode;
    s.CommitCount = commit;
    s.DateFormat = QStringLiteral("yyyy/MM/dd");
    s.TimeFormat = QStringLiteral("HH:mm:ss");
    s.Seed = 42;
    return s;
}

// Both texts go into the statement as they are, so names in them must already be quoted.
qint64 count(TkxConnection &c, const QString &from, const QString &where = QString())
{
    return c.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM ") + from +
                           (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toLongLong();
}

// Matches a masked commit line of the log. The number is the running total and not the size of the
// batch.
QString committed(qint64 rows) { return QString::number(rows) + QStringLiteral(" 件のデータを確定 (実行時間：T)"); }


// The fixed-value test, its answer awaited with events running.
bool fixedValueValid(TkxConnection &connection, const QStringList &lines)
{
    QObject context;
    // Stays empty until the answer arrives, so that waiting can tell no answer yet from the answer
    // false.
    std::optional<bool> valid;
    FixedValueValidAsync(connection, lines, &context, [&](bool ok, std::exception_ptr failure) {
        if (failure)
            std::rethrow_exception(failure);
        valid = ok;
    });
    if (!kxtest::waitFor([&] { return valid.has_value(); }, 30000))
        qWarning("the fixed value's test has not answered");
    // A missing answer counts as not valid.
    return valid.value_or(false);
}

} // namespace

// Qt Test calls init before each data row as well, so a row does not find the child rows of the
// row before it.
class TestDataGenRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void batchesAndLog_data();
    void batchesAndLog();
    void fixedValuesOnly();
    void escapeRollsBackToLastCommit_data();
    void escapeRollsBackToLastCommit();
    void escapeCancelsBatchWaitingAtServer();
    void blankDateBoundsAreToday();
    void childRowsPerParent();
    void linkValuesShareOneRow();
    void update_data();
    void update();
    void badWhere();
    void failedBatchesIgnored();
    void valueErrorStopsRun();
    void testRowsInTemporaryCopy();
    void copyRowEscapes_data();
    void copyRowEscapes();
    void inputCheck_data();
    void inputCheck();
    void fixedValueCheckKeepsPendingWork();
    void serverFilledColumnsLeftToTheServer();

private:
    TGenTable childTable() const;
    // Opened once after the tables exist and closed before they are dropped.
    // escapeCancelsBatchWaitingAtServer opens further connections where it needs two sessions at
    // the same time.
    std::unique_ptr<TkxConnection> m_conn;
};

void TestDataGenRun::initTestCase()
{
    KX_REQUIRE_DB();
    // The expected results rest on these rows: three parents with the IDs 10, 20 and 30, and five
    // link rows in which the text is always 'n' followed by k. The child table has no primary key
    // and no unique constraint. The grants let the ordinary user of m_conn truncate the child
    // table and create a table in the schema.
    kxtest::execAsSuper(
        QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO PUBLIC;"
                       "CREATE TABLE %2 (\"ID\" integer PRIMARY KEY, \"select\" text);"
                       "INSERT INTO %2 VALUES (10, 'a'), (20, 'b'), (30, 'c');"
                       "CREATE TABLE %3 (k integer, \"Name \"\"n\"\"\" text);"
                       "INSERT INTO %3 SELECT g, 'n' || g FROM generate_series(1, 5) g;"
                       "CREATE TABLE %4 (\"Id\" integer NOT NULL, \"parent id\" integer, \"Note\" varchar(20),"
                       " qty integer NOT NULL DEFAULT 7, lk integer, ln text);"
                       "GRANT ALL ON ALL TABLES IN SCHEMA %1 TO PUBLIC;")
            .arg(q(Schema), table(Parent), table(Link), table(Child)));
    m_conn = kxtest::openUserConnection();
    QVERIFY(m_conn);
}

void TestDataGenRun::cleanupTestCase()
{
    // Closed first, since a transaction still open on it could hold locks that the DROP would wait
    // for.
    m_conn.reset();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(q(Schema)));
}

void TestDataGenRun::init()
{
    // TRUNCATE needs an exclusive lock, so it would wait if another session were still using the
    // table.
    m_conn->ExecSQL(QStringLiteral("TRUNCATE ") + table(Child));
}

// Tests reach the columns by index: 0 is Id, 1 parent id, 2 Note, 3 qty, 4 lk and 5 ln. A new
// column therefore belongs at the end.
TGenTable TestDataGenRun::childTable() const
{
    TGenTable t;
    t.Schema = Schema;
    t.Table = Child;
    // These keys exist in the model only. The server does not enforce them, which is why
    // fixedValuesOnly can store the same Id in 1200 rows.
    t.Primary = QStringList{QStringLiteral("Id"), QStringLiteral("qty")};
    // The fixed value is the same text as the default, and that lets the rows go by COPY.
    // batchesAndLog puts another text here to get the array insert.
    TColParams qty = column(QStringLiteral("qty"), QStringLiteral("integer"), stVar);
    qty.Default = QStringLiteral("7");
    qty.Variable = QStringList{QStringLiteral("7")};
    TColParams note = column(QStringLiteral("Note"), QStringLiteral("character varying"), stRandStr);
    note.Length = 20;
    note.CharUsed = true;
    t.ColParams = {sequence(QStringLiteral("Id"), QStringLiteral("integer")),
                 column(QStringLiteral("parent id"), QStringLiteral("integer"), stNone), note, qty,
                 column(QStringLiteral("lk"), QStringLiteral("integer"), stNone),
                 column(QStringLiteral("ln"), QStringLiteral("text"), stNone)};
    return t;
}

void TestDataGenRun::batchesAndLog_data()
{
    QTest::addColumn<QString>("qtyFixed");  // the fixed value of qty: its default goes by COPY
    QTest::addColumn<int>("commit");
    QTest::addColumn<QStringList>("committedLines");

    // 1200 rows in commits of 500 make two full batches and a last one of 200.
    const QStringList perBatch{committed(500), committed(1000), committed(1200)};
    QTest::newRow("copy, 500 a commit") << "7" << 500 << perBatch;
    // The server works out 3 + 4 to the same 7, so the checks on the rows hold for both ways of
    // inserting.
    QTest::newRow("array insert, 500 a commit") << "3 + 4" << 500 << perBatch;
    // A commit count of 0 stores all rows with a single commit at the end.
    QTest::newRow("copy, one commit at the end") << "7" << 0 << QStringList{committed(1200)};
}

void TestDataGenRun::batchesAndLog()
{
    QFETCH(QString, qtyFixed);
    QFETCH(int, commit);
    QFETCH(QStringList, committedLines);

    TGenTable t = childTable();
    t.ColParams[3].Variable = QStringList{qtyFixed};
    TGenRunSettings s = settings(gmNormal, commit);
    s.Count = 1200;
    THost host;
    const TGenRunResult r = RunInsert(*m_conn, t, s, host);
    QCOMPARE(int(r.End), int(TGenRunEnd::Completed));
    QCOMPARE(r.Committed, 1200);
    // The whole log is compared, order and empty line included, so any additional line of the run
    // would fail here.
    QStringList expected{QStringLiteral("SQL 文の生成中..."), QStringLiteral("データ生成開始")};
    expected += committedLines;
    expected += QStringList{QString(), QStringLiteral("データ作成処理が終了しました。")};
    QCOMPARE(host.masked(), expected);
    QCOMPARE(count(*m_conn, table(Child)), 1200);
    // The sequence goes on across the commits and does not begin again with each batch; with 1200
    // rows no Id may lie beyond 1200.
    QCOMPARE(count(*m_conn, table(Child), QStringLiteral("qty = 7 AND \"Id\" BETWEEN 1 AND 1200")), 1200);
    QVERIFY(!m_conn->InTransaction());
}

void TestDataGenRun::fixedValuesOnly()
{
    // No drawn value at all: the rows still go a batch at a time.
    TGenTable t = childTable();
    t.ColParams[0].SetType = stVar;
    // The fixed value is SQL and not plain text: the server evaluates the subquery, and the rows
    // get 42.
    t.ColParams[0].Variable = QStringList{QStringLiteral("(SELECT 40 + 2)")};
    // Takes away the random text, the last rule of the model that draws a value.
    t.ColParams[2].SetType = stNone;
    TGenRunSettings s = settings(gmNormal, 500);
    s.Count = 1200;
    THost host;
    QCOMPARE(RunInsert(*m_conn, t, s, host).Committed, 1200);
    QCOMPARE(count(*m_conn, table(Child), QStringLiteral("\"Id\" = 42 AND qty = 7")), 1200);
}

void TestDataGenRun::escapeRollsBackToLastCommit_data()
{
    QTest::addColumn<int>("stopAt");  // rows made before Escape
    QTest::addColumn<int>("kept");  // at most

    // Rows ask one question each, so the run is stopped before the first 500 are complete and
    // nothing may be committed.
    QTest::newRow("before the first batch") << 499 << 0;
    // Batches made but not yet stored when Escape comes are dropped.
    QTest::newRow("after two batches") << 1100 << 1000;
}

void TestDataGenRun::escapeRollsBackToLastCommit()
{
    QFETCH(int, stopAt);
    QFETCH(int, kept);

    TGenRunSettings s = settings(gmNormal, 500);
    s.Count = 1200;
    THost host;
    host.stopAt = stopAt;
    const TGenRunResult r = RunInsert(*m_conn, childTable(), s, host);
    QCOMPARE(int(r.End), int(TGenRunEnd::Stopped));
    // How many of the finished batches are already stored when the stop comes is not fixed, so 0,
    // 500 and 1000 are all allowed in the second row. What must hold is that only whole batches
    // count and that the table has just as many rows as the result says.
    QVERIFY(r.Committed <= kept);
    QCOMPARE(r.Committed % 500, 0);
    QCOMPARE(count(*m_conn, table(Child)), r.Committed);
    // A stopped run still writes its closing line after the message about the stop.
    QCOMPARE(host.lines.mid(host.lines.size() - 4),
             (QStringList{QString(), "処理を中断しました。", QString(), "データ作成処理が終了しました。"}));
    QVERIFY(!m_conn->InTransaction());
}

// Escape while a batch waits for a lock another session holds: the batch's
// statement is cancelled on the server and the run rolls back, the lock
// still held.
void TestDataGenRun::escapeCancelsBatchWaitingAtServer()
{
    std::unique_ptr<TkxConnection> locker = kxtest::openUserConnection();
    QVERIFY(locker);
    locker->ExecSQL(QStringLiteral("BEGIN"));
    // This lock conflicts with any other use of the table, so the first batch of the run has to
    // wait at the server.
    locker->ExecSQL(QStringLiteral("LOCK TABLE ") + table(Child) + QStringLiteral(" IN ACCESS EXCLUSIVE MODE"));
    // Releases the lock when a check fails before the thread has been started.
    auto unlock = qScopeGuard([&] { locker->ExecSQL(QStringLiteral("ROLLBACK")); });

    TGenRunSettings s = settings(gmNormal, 500);
    s.Count = 1200;
    THost host;
    TGenRunResult r;
    const TGenTable t = childTable();
    std::unique_ptr<QThread> run(QThread::create([&] {
        // The run gets a connection of its own, since a connection must not be used by two threads
        // at the same time.
        std::unique_ptr<TkxConnection> conn = kxtest::openUserConnection();
        r = RunInsert(*conn, t, s, host);
    }));
    // If a check below returns early, the lock must go before the wait: the run may be waiting for
    // that lock, and the wait for the thread would then not end. This guard is destroyed before
    // unlock, so it dismisses unlock and does the ROLLBACK itself.
    auto join = qScopeGuard([&] {
        unlock.dismiss();
        locker->ExecSQL(QStringLiteral("ROLLBACK"));
        run->wait();
    });
    run->start();
    // A lock on the child table that is not granted shows that the run has reached the server and
    // is waiting there. Setting escape earlier might only test the stop between two rows.
    const QString waiting = QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = %1::regclass")
                                .arg(QuoteLiteral(table(Child)));
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(waiting), QStringLiteral("1"), 60000);
    host.escape = true;
    // The lock is still held at this point, so the run can end only because its statement is
    // cancelled. r is read after the thread has finished.
    QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 60000);
    QCOMPARE(int(r.End), int(TGenRunEnd::Stopped));
    QCOMPARE(r.Committed, 0);
    QCOMPARE(host.lines.mid(host.lines.size() - 4),
             (QStringList{QString(), "処理を中断しました。", QString(), "データ作成処理が終了しました。"}));
    // The cancelled statement also comes back as an error, but it must not lead to the question
    // whether to continue.
    QVERIFY(host.questions.isEmpty());
    // The thread has ended, so both guards are dropped and the lock is released by hand. The count
    // below would wait for it otherwise.
    join.dismiss();
    unlock.dismiss();
    locker->ExecSQL(QStringLiteral("ROLLBACK"));
    QCOMPARE(count(*m_conn, table(Child)), 0);
}

// Date and time rules that were never edited (the default rule of a NOT NULL
// column) run with the bounds their pickers show: today at 00:00:00.
void TestDataGenRun::blankDateBoundsAreToday()
{
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1 (d date NOT NULL, ts timestamp NOT NULL, t time NOT NULL,"
                                       " s date NOT NULL UNIQUE); GRANT ALL ON %1 TO PUBLIC")
                            .arg(table(QStringLiteral("Dates"))));
    // The table is dropped by the same role that created it, also when a check returns early.
    auto drop = qScopeGuard([] { kxtest::execAsSuper(QStringLiteral("DROP TABLE ") + table(QStringLiteral("Dates"))); });
    TGenTable t;
    t.Schema = Schema;
    t.Table = QStringLiteral("Dates");
    t.Unique = QStringList{QStringLiteral("s")};
    t.ColParams = {column(QStringLiteral("d"), QStringLiteral("date"), stNone),
                 column(QStringLiteral("ts"), QStringLiteral("timestamp without time zone"), stNone),
                 column(QStringLiteral("t"), QStringLiteral("time without time zone"), stNone),
                 column(QStringLiteral("s"), QStringLiteral("date"), stNone)};
    // Without NOT NULL the dates would not all get a default rule.
    for (TColParams &c : t.ColParams)
        c.NotNull = true;
    // The plain date gets random dates and the unique one a sequence of days.
    SetDefaultRules(t, false, {}, QDateTime::currentDateTime());
    QCOMPARE(t.ColParams[0].SetType, stRandDate);
    QCOMPARE(t.ColParams[3].SetType, stSeqDate);
    t.ColParams[3].DateFrom = QDateTime();  // the key's sequence, left blank too
    for (const TColParams &c : std::as_const(t.ColParams))
        QVERIFY(!c.DateFrom.isValid() && !c.DateTo.isValid());
    // No column has a fixed value, so the test for fixed values can simply say yes.
    QVERIFY(!CheckRules(t, {0, 1, 2, 3}, false, [](const QStringList &) { return true; }));

    // The day is taken before and after the run, so a run across midnight does not fail.
    const QDate before = QDate::currentDate();
    TGenRunSettings s = settings(gmNormal, 500);
    s.Count = 20;
    THost host;
    const TGenRunResult r = RunInsert(*m_conn, t, s, host);
    const QDate after = QDate::currentDate();
    QCOMPARE(int(r.End), int(TGenRunEnd::Completed));
    QCOMPARE(r.Committed, 20);
    QCOMPARE(host.lines.last(), QStringLiteral("データ作成処理が終了しました。"));
    // With two texts in one arg call the quoted days are filled in together. The result then takes
    // the place of both %1 in the condition below.
    const QString today = QStringLiteral("BETWEEN %1 AND %2").arg(QuoteLiteral(before.toString(Qt::ISODate)),
                                                                  QuoteLiteral(after.toString(Qt::ISODate)));
    // With blank bounds d is today and the times are midnight. The sequence s starts today and
    // goes up by a day for each row, so the 20 rows are 0 to 19 days ahead.
    QCOMPARE(count(*m_conn, table(QStringLiteral("Dates")),
                   QStringLiteral("d %1 AND ts::date %1 AND ts::time = '00:00' AND t = '00:00' AND s - d < 20").arg(today)),
             20);
}

void TestDataGenRun::childRowsPerParent()
{
    TGenTable t = childTable();
    TColParams parent = column(QStringLiteral("parent id"), QStringLiteral("integer"), stMaster);
    // For stMaster, LinkColumn names the column of the parent table whose value is copied.
    parent.LinkColumn = QStringLiteral("ID");
    t.ColParams[1] = parent;
    TColParams name = column(QStringLiteral("ln"), QStringLiteral("text"), stMaster);
    name.LinkColumn = QStringLiteral("select");
    t.ColParams[5] = name;
    TGenRunSettings s = settings(gmMaster, 500);
    s.ParentSchema = Schema;
    s.ParentTable = Parent;
    // With equal bounds each of the three parents gets exactly two rows, which makes the six
    // expected below.
    s.CountFrom = 2;
    s.CountTo = 2;
    THost host;
    QCOMPARE(RunInsert(*m_conn, t, s, host).Committed, 6);
    const QString rows = m_conn->ExecSQLScalar(QStringLiteral("SELECT string_agg(\"parent id\" || ln || ':' || \"Id\", ','"
                                                              " ORDER BY \"parent id\", \"Id\") FROM ") + table(Child))
                             .toString();
    // The Id sequence starts at 1 again for each parent row, and both copied columns come from the
    // same parent: 10 goes with a, 20 with b.
    QCOMPARE(rows, QStringLiteral("10a:1,10a:2,20b:1,20b:2,30c:1,30c:2"));
}

void TestDataGenRun::linkValuesShareOneRow()
{
    TGenTable t = childTable();
    TColParams k = column(QStringLiteral("lk"), QStringLiteral("integer"), stLink);
    k.LinkOwner = Schema;
    k.LinkTable = Link;
    k.LinkColumn = QStringLiteral("k");
    // A copy of k, so that both columns share the link owner and table and differ only in name,
    // type and link column.
    TColParams n = k;
    n.ColumnName = QStringLiteral("ln");
    n.DataType = QStringLiteral("text");
    n.LinkColumn = QStringLiteral("Name \"n\"");
    t.ColParams[4] = k;
    t.ColParams[5] = n;
    TGenRunSettings s = settings(gmNormal, 500);
    // 40 rows from five link rows, so the link rows have to be used more than once.
    s.Count = 40;
    THost host;
    QCOMPARE(RunInsert(*m_conn, t, s, host).Committed, 40);
    // Both columns come from the same link row; the first row takes the first.
    QCOMPARE(count(*m_conn, table(Child), QStringLiteral("ln = 'n' || lk")), 40);
    QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT lk FROM ") + table(Child) + QStringLiteral(" WHERE \"Id\" = 1"))
                 .toInt(),
             1);
}

void TestDataGenRun::update_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("updated");

    QTest::newRow("every row") << QString() << 30;
    // The condition has a line break and quoted names in it, and it must reach the server
    // unchanged. It matches the Ids 1 to 12.
    QTest::newRow("with a condition") << QStringLiteral("\"Id\" <= 12\n AND \"Note\" IS NOT NULL") << 12;
}

void TestDataGenRun::update()
{
    QFETCH(QString, where);
    QFETCH(int, updated);

    m_conn->ExecSQL(QStringLiteral("INSERT INTO %1 (\"Id\", \"Note\") SELECT g, 'old' FROM generate_series(1, 30) g")
                        .arg(table(Child)));
    TGenTable t = childTable();
    // An update does not set the key, so the Id stays as it was inserted.
    t.ColParams[0].SetType = stNone;
    TColParams note = column(QStringLiteral("Note"), QStringLiteral("character varying"), stVar);
    // A fixed text carries its own SQL quotes.
    note.Variable = QStringList{QStringLiteral("'****'")};
    t.ColParams[2] = note;
    TColParams lk = sequence(QStringLiteral("lk"), QStringLiteral("integer"));
    // Starting at 100 tells the new values from the NULLs that the inserted rows have in lk.
    lk.NumFrom = 100;
    t.ColParams[4] = lk;
    // Five rows a commit spread the update over several commits: the 12 rows go as 5, 5 and 2.
    TGenRunSettings s = settings(gmUpdate, 5);
    s.Where = where;
    THost host;
    const TGenRunResult r = RunInsert(*m_conn, t, s, host);
    QCOMPARE(r.Committed, updated);
    // The update mode has its own wording for the start and the end of the log.
    QCOMPARE(host.masked().last(), QStringLiteral("データ更新処理が終了しました。"));
    QCOMPARE(host.masked().at(1), QStringLiteral("データ更新開始"));
    QCOMPARE(count(*m_conn, table(Child), QStringLiteral("\"Note\" = '****' AND lk >= 100")), updated);
    // Rows outside the condition must stay untouched: 30 - 12 = 18 in the second data row, none in
    // the first.
    QCOMPARE(count(*m_conn, table(Child), QStringLiteral("\"Note\" = 'old' AND lk IS NULL")), 30 - updated);
}

void TestDataGenRun::badWhere()
{
    TGenTable t = childTable();
    t.ColParams[0].SetType = stNone;
    TGenRunSettings s = settings(gmUpdate, 5);
    s.Where = QStringLiteral("no_such_column = 1");
    THost host;
    const TGenRunResult r = RunInsert(*m_conn, t, s, host);
    // A condition the server refuses has its own kind of end, apart from Failed, and the server's
    // message goes into the log.
    QCOMPARE(int(r.End), int(TGenRunEnd::WhereFailed));
    QVERIFY(host.lines.join(QLatin1Char('\n')).contains(QStringLiteral("no_such_column")));
    QVERIFY(!m_conn->InTransaction());
}

void TestDataGenRun::failedBatchesIgnored()
{
    // A NULL in a NOT NULL column fails some batches of ten; the others land.
    TGenTable t = childTable();
    TColParams qty = column(QStringLiteral("qty"), QStringLiteral("integer"), stRandNum);
    qty.NumFrom = 1;
    qty.NumTo = 100;
    // NullPar lets some draws be NULL. The NULL is sent as a value, so the column's default 7 does
    // not step in and the server refuses the batch.
    qty.NullPar = 2;
    t.ColParams[3] = qty;
    TGenRunSettings s = settings(gmNormal, 10);
    s.Count = 500;
    THost host;
    // There is one answer only. It has to cover the later failures too, because a second question
    // would be answered with Stop.
    host.answers = {TGenAnswer::ContinueIgnoring};
    const TGenRunResult r = RunInsert(*m_conn, t, s, host);
    QCOMPARE(int(r.End), int(TGenRunEnd::Completed));
    QCOMPARE(host.questions, QStringList{"データ生成中にエラーが発生しました。\r\n処理を継続しますか？"});
    // Some batches have to fail and some have to succeed, or the test would show nothing. The
    // exact number is left open.
    QVERIFY(r.Committed > 0);
    QVERIFY(r.Committed < 500);
    // A failed batch is undone on its own, so the table holds just the rows that were reported as
    // committed.
    QCOMPARE(count(*m_conn, table(Child)), r.Committed);
    QVERIFY(host.lines.join(QLatin1Char('\n')).contains(QStringLiteral("qty")));
    // Some batches failed: the run does not say it ended as asked.
    QVERIFY(r.FailedBatches > 0 && r.FailedBatches < 50);
    QCOMPARE(host.lines.last(), QStringLiteral("データ作成処理がエラーで終了しました。(確定 %1 件、エラー %2 バッチ)")
                                    .arg(r.Committed)
                                    .arg(r.FailedBatches));
    QVERIFY(!host.lines.contains(QStringLiteral("データ作成処理が終了しました。")));
}

void TestDataGenRun::valueErrorStopsRun()
{
    // A list value that is no integer ends the run where it is drawn.
    TGenTable t = childTable();
    TColParams lk = column(QStringLiteral("lk"), QStringLiteral("integer"), stIn);
    lk.Variable = QStringList{QStringLiteral("x")};
    t.ColParams[4] = lk;
    TGenRunSettings s = settings(gmNormal, 500);
    s.Count = 10;
    THost host;
    const TGenRunResult r = RunInsert(*m_conn, t, s, host);
    // This error does not lead to the question whether to continue: the run ends as Failed and its
    // error text names the value.
    QCOMPARE(int(r.End), int(TGenRunEnd::Failed));
    QVERIFY(r.Error.contains(QStringLiteral("'x'")));
    QVERIFY(host.lines.contains(QStringLiteral("処理を中断しました。")));
    QCOMPARE(count(*m_conn, table(Child)), 0);
    QVERIFY(!m_conn->InTransaction());
}

void TestDataGenRun::testRowsInTemporaryCopy()
{
    const QString copy = QuoteName(Child + QStringLiteral(" 1214")) ;
    // The temporary table is created inside this transaction, so the Rollback at the end removes
    // it together with its rows.
    TkxTransaction scope(*m_conn);
    // WITH NO DATA takes over the names and types of the columns, but no rows, no defaults and no
    // NOT NULL.
    m_conn->ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE %1 AS SELECT * FROM %2 WITH NO DATA").arg(copy, table(Child)));
    TGenRunSettings s = settings(gmNormal, 500);
    // More rows than the limit of 1000 passed below, so the limit decides how many are made.
    s.Count = 5000;
    QObject context;
    std::optional<bool> made;
    // The model still names the real child table. The rows go to the table whose name is passed
    // separately, and pg_temp makes sure that it is the temporary one.
    RunTestRowsAsync(*m_conn, childTable(), s, QStringLiteral("pg_temp.") + copy, 1000, &context, [] { return false; },
                     [&](bool ok, std::exception_ptr failure) {
                         QVERIFY(!failure);
                         made = ok;
                     });
    // The answer comes through a callback, so the test keeps events running until it is there.
    QVERIFY(kxtest::waitFor([&] { return made.has_value(); }));
    QVERIFY(*made);
    QCOMPARE(count(*m_conn, QStringLiteral("pg_temp.") + copy), 1000);
    // The copy has no column defaults: the fixed value that is the table's
    // default still shows in its rows.
    QCOMPARE(count(*m_conn, QStringLiteral("pg_temp.") + copy, QStringLiteral("qty = 7")), 1000);
    scope.Rollback();
    QCOMPARE(count(*m_conn, table(Child)), 0);
    // to_regclass gives NULL for an unknown table, where a cast to regclass would raise an error.
    QVERIFY(m_conn->ExecSQLScalar(QStringLiteral("SELECT to_regclass(%1)").arg(QuoteLiteral(QStringLiteral("pg_temp.") + copy)))
                .isNull());
}

void TestDataGenRun::copyRowEscapes_data()
{
    QTest::addColumn<QStringList>("values");  // "<null>" for NULL
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << QStringList{"a", "1"} << "a\t1\n";
    // NULL is written as \N and an empty text as nothing, so COPY can tell the two apart.
    QTest::newRow("null and empty") << QStringList{"<null>", ""} << "\\N\t\n";
    // Tab, line feed and carriage return would end a field or a row in COPY's text format, so they
    // are written as a backslash and a letter, and the backslash itself is doubled.
    QTest::newRow("controls") << QStringList{"t\tn\nr\rb\\"} << "t\\tn\\nr\\rb\\\\\n";
    // Without the doubled backslash COPY would read this text as NULL.
    QTest::newRow("a text that looks like null") << QStringList{"\\N"} << "\\\\N\n";
}

void TestDataGenRun::copyRowEscapes()
{
    QFETCH(QStringList, values);
    QFETCH(QString, line);

    QVector<TGenValue> row;
    // The marker exists in this test only; a TGenValue made without a text is NULL.
    for (const QString &v : values)
        row.append(v == QLatin1String("<null>") ? TGenValue() : TGenValue(v));
    QString data;
    // Adds one whole row to the end of data, with the line feed.
    AppendCopyRow(data, row);
    QCOMPARE(data, line);
}

void TestDataGenRun::inputCheck_data()
{
    QTest::addColumn<QString>("target");  // the column given the rule; the others have none
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("setting");   // field=value
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("message");   // empty: passes

    // Copied into int variables because the rule column of the data table is of type int.
    const int seq = stSeqNum, rnd = stRandNum, str = stRandStr, var = stVar;
    QTest::newRow("numeric(5,2) starting at 1000") << "amount" << seq << "NumFrom=1000" << false << "";
    QTest::newRow("numeric(5,2) starting at 1001") << "amount" << seq << "NumFrom=1001" << false << "開始値の値が大きすぎます。";
    QTest::newRow("random upper bound too large") << "amount" << rnd << "NumTo=1001" << false << "終了値の値が大きすぎます。";
    QTest::newRow("sequence without step") << "amount" << seq << "Marume=0" << false << "増分値が指定されていません。";
    QTest::newRow("prefix without text") << "code" << seq << "FlgPrefix=1" << false << "接頭句が指定されていません。";
    // The column code has length 10, so 11 is the first length that is refused.
    QTest::newRow("longer than the column") << "code" << str << "StrDigit=11" << false << "指定した長さが列の長さを超えています。";
    // The columns memo and free have length 0, which means no limit.
    QTest::newRow("any length on text") << "memo" << str << "StrDigit=5000" << false << "";
    QTest::newRow("any length on unbounded varchar") << "free" << str << "StrDigit=5000" << false << "";
    QTest::newRow("empty list") << "code" << int(stIn) << "" << false << "選択値が指定されていません。";
    // The value is a single blank, and a blank fixed value counts as missing.
    QTest::newRow("empty fixed value") << "code" << var << "Variable= " << false << "固定値が指定されていません。";
    QTest::newRow("quoted fixed value") << "code" << var << "Variable='x'" << false << "";
    QTest::newRow("select in parentheses") << "code" << var << "Variable=(SELECT 'y')" << false << "";
    // The server takes an unquoted word for a column name, and no such column exists.
    QTest::newRow("bare word") << "code" << var << "Variable=nosuchword" << false << "固定値として設定された値が無効です。";
    // A fixed value must be a single expression, so a text that goes on with a second statement is
    // refused.
    QTest::newRow("two statements") << "code" << var << "Variable=1; DROP TABLE x" << false << "固定値として設定された値が無効です。";
    QTest::newRow("template without files") << "code" << int(stTemplate) << "" << false << "テンプレートファイルが指定されていません。";
    QTest::newRow("link without table") << "code" << int(stLink) << "LinkColumn=k" << false << "リンクテーブルが指定されていません。";
    QTest::newRow("link without column") << "code" << int(stLink) << "LinkTable=t" << false << "リンクテーブル列が指定されていません。";
    QTest::newRow("parent value without column") << "code" << int(stMaster) << "" << false << "マスターテーブル列が指定されていません。";
    // The start is preset to 2024-01-01 by the test, so this end lies before it.
    QTest::newRow("dates the wrong way") << "day" << int(stRandDate) << "DateTo=2000-01-01" << false << "From ＞ To の指定はできません。";
    QTest::newRow("blank dates") << "day" << int(stRandDate) << "Blank=both" << false << "";
    // A blank start stands for today, which is later than the preset end of 2024-01-01.
    QTest::newRow("blank start after the end") << "day" << int(stRandDate) << "Blank=from" << false
                                               << "From ＞ To の指定はできません。";
    QTest::newRow("a year the server refuses") << "day" << int(stRandDate) << "Year=-44" << false << "値範囲の日付が無効です。";
    QTest::newRow("a sequence from a year the server refuses") << "day" << int(stSeqDate) << "Year=-44" << false
                                                               << "値範囲の日付が無効です。";
    // A large year passes the check, so what is refused above is not just any unusual year.
    QTest::newRow("a year far off, still stored") << "day" << int(stSeqDate) << "Year=20000" << false << "";
    QTest::newRow("no rule at all") << "code" << int(stNone) << "" << false << "いずれかの項目に設定値を指定して下さい。";
    // amount is the primary key, and the update mode does not set keys. Its rule does not count,
    // so nothing is left to be set.
    QTest::newRow("only the key in the update mode") << "amount" << seq << "" << true << "いずれかの項目に設定値を指定して下さい。";
}

void TestDataGenRun::inputCheck()
{
    QFETCH(QString, target);
    QFETCH(int, rule);
    QFETCH(QString, setting);
    QFETCH(bool, update);
    QFETCH(QString, message);

    TGenTable t;
    t.Schema = Schema;
    t.Table = Child;
    // Only amount is a key, which matters for the last data row.
    t.Primary = QStringList{QStringLiteral("amount")};
    TColParams amount = column(QStringLiteral("amount"), QStringLiteral("numeric"), stNone);
    amount.Length = 5;
    amount.Scale = 2;
    TColParams code = column(QStringLiteral("code"), QStringLiteral("character varying"), stNone);
    code.Length = 10;
    t.ColParams = {amount, code, column(QStringLiteral("memo"), QStringLiteral("text"), stNone),
                 column(QStringLiteral("free"), QStringLiteral("character varying"), stNone),
                 column(QStringLiteral("day"), QStringLiteral("date"), stNone)};
    for (TColParams &c : t.ColParams) {
        if (c.ColumnName != target)
            continue;
        c.SetType = TSetType(rule);
        // Start, step and both dates get values that pass, so only the setting of the data row can
        // make the check fail.
        c.NumFrom = 1;
        c.Marume = 1;
        c.DateFrom = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        c.DateTo = c.DateFrom;
        // The text is cut at its first equals sign. An empty setting gives an empty field name,
        // which matches no branch and leaves the column as it is.
        const QString field = setting.section(QLatin1Char('='), 0, 0);
        const QString value = setting.section(QLatin1Char('='), 1);
        if (field == QLatin1String("NumFrom"))
            c.NumFrom = value.toDouble();
        else if (field == QLatin1String("NumTo"))
            c.NumTo = value.toDouble();
        else if (field == QLatin1String("Marume"))
            c.Marume = value.toDouble();
        else if (field == QLatin1String("FlgPrefix"))
            c.FlgPrefix = true;
        else if (field == QLatin1String("StrDigit"))
            c.StrDigit = value;
        else if (field == QLatin1String("Variable"))
            c.Variable = QStringList{value};
        else if (field == QLatin1String("LinkColumn"))
            c.LinkColumn = value;
        else if (field == QLatin1String("LinkTable"))
            c.LinkTable = value;
        else if (field == QLatin1String("DateTo"))
            c.DateTo = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0));
        else if (field == QLatin1String("Blank")) {
            // "both" clears the two dates and "from" only the start.
            if (value != QLatin1String("to"))
                c.DateFrom = QDateTime();
            if (value != QLatin1String("from"))
                c.DateTo = QDateTime();
        } else if (field == QLatin1String("Year"))
            c.DateFrom = QDateTime(QDate(value.toInt(), 3, 15), QTime(0, 0));
    }
    // The list gives the order in which the columns are checked, here from the last to the first.
    const auto found = CheckRules(t, {4, 3, 2, 1, 0}, update,
                                  [this](const QStringList &lines) { return fixedValueValid(*m_conn, lines); });
    // A message about a column has the name of the column on a second line; the message that
    // nothing is set stands alone.
    const QString named = message.isEmpty() || message == QStringLiteral("いずれかの項目に設定値を指定して下さい。")
                              ? message
                              : message + QStringLiteral("\r\n(項目名：%1)").arg(target);
    QCOMPARE(found ? found->Message : QString(), named);
    // A negative Column means that the message belongs to no single column.
    QCOMPARE(found && found->Column < 0, message == QStringLiteral("いずれかの項目に設定値を指定して下さい。"));
    // Column is an index into ColParams and not a position in the reversed list passed above.
    if (found && found->Column >= 0)
        QCOMPARE(t.ColParams.at(found->Column).ColumnName, target);
    // Testing a fixed value at the server must not leave a transaction open.
    QVERIFY(!m_conn->InTransaction());
}

void TestDataGenRun::fixedValueCheckKeepsPendingWork()
{
    // A manual-commit session with an INSERT not yet committed.
    m_conn->ExecSQL(QStringLiteral("BEGIN"));
    m_conn->ExecSQL(QStringLiteral("INSERT INTO %1 (\"Id\") VALUES (1)").arg(table(Child)));
    // In PostgreSQL a failed statement makes the whole transaction unusable until it is rolled
    // back. The check therefore has to undo its own failure, or the next check and the count below
    // would fail too.
    QVERIFY(!fixedValueValid(*m_conn, {QStringLiteral("nosuchword")}));
    QVERIFY(fixedValueValid(*m_conn, {QStringLiteral("'x'")}));
    QVERIFY(m_conn->InTransaction());
    // The pending row is still visible inside the transaction, so the check has not rolled it
    // back.
    QCOMPARE(count(*m_conn, table(Child)), 1);
    m_conn->ExecSQL(QStringLiteral("ROLLBACK"));
    // After the ROLLBACK the row is gone, so the check has not committed it either.
    QCOMPARE(count(*m_conn, table(Child)), 0);
}

// An identity column GENERATED ALWAYS and a generated column take no value:
// they get no rule and offer none, and the rows of the other columns go in
// with the server filling them.
void TestDataGenRun::serverFilledColumnsLeftToTheServer()
{
    const QString filled = table(QStringLiteral("Filled \"F\""));
    // The table is created through m_conn, so its user owns it and may drop it at the end. The
    // DROP in front clears a table that a failed check has left.
    m_conn->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                                   " \"Twice\" integer GENERATED ALWAYS AS (id * 2) STORED NOT NULL, note text)")
                        .arg(filled));
    // The model is read from the server and not built by hand, because the test depends on what
    // LoadGenTable finds out about these columns.
    TGenTable t = LoadGenTable(m_conn.get(), Schema, QStringLiteral("Filled \"F\""));
    QCOMPARE(t.ColParams.size(), 3);
    SetDefaultRules(t, false, {}, QDateTime::currentDateTime());
    // Both columns are NOT NULL, which would otherwise bring them a default rule, as the tests on
    // ordinary tables show.
    for (int i : {0, 1}) {
        QCOMPARE(int(t.ColParams[i].SetType), int(stNone));
        for (bool update : {false, true})
            QCOMPARE(AllowedRules(t, t.ColParams[i], false, update), QVector<TSetType>{stNone});
    }
    QCOMPARE(int(t.ColParams[2].SetType), int(stRandStr));
    // The rule on note is enough for the check to pass.
    QVERIFY(!CheckRules(t, {0, 1, 2}, false, [this](const QStringList &lines) { return fixedValueValid(*m_conn, lines); }));
    TGenRunSettings s = settings(gmNormal, 500);
    s.Count = 30;
    THost host;
    const TGenRunResult r = RunInsert(*m_conn, t, s, host);
    QCOMPARE(int(r.End), int(TGenRunEnd::Completed));
    // The 30 rows went in without id and Twice, and the server has filled both.
    QCOMPARE(count(*m_conn, filled, QStringLiteral("\"Twice\" = id * 2")), 30);
    m_conn->ExecSQL(QStringLiteral("DROP TABLE ") + filled);
}

QTEST_MAIN(TestDataGenRun)
#include "tst_datagenrun.moc"

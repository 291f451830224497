// The source history of a compile waits for no other statement: with both
// history options on, a compile of a function, procedure, trigger,
// aggregate, view (its triggers read first), materialized view, table or
// sequence window started while another window's statement holds the
// session returns at once with the window busy, other windows take their
// typing, Escape in the window ends the compile before anything ran (no
// history file, the object as it was), and once the session is free the
// compile runs: the "before" file holds the object's script as it was, the
// "after" file its script as it became, each exactly what the script
// output writes for the object at that moment (the aggregate re-created
// under a new OID, a function whose changed arguments made a new one
// beside the old: the "after" file holds the one compiled).
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "objects/frmaggregate.h"
#include "objects/frmseq.h"
#include "objects/frmsource.h"
#include "objects/frmtrigger.h"
#include "objects/objectswindows.h"
#include "relations/frmmview.h"
#include "relations/frmtable.h"
#include "relations/frmview.h"
#include "relations/relationswindows.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <utility>

namespace {

// The quote, the space and the non-ASCII letter put quoting and encoding to work both in the SQL
// and in the history files compared byte for byte.
const QString Schema = QStringLiteral("tst_srchist \"S\"");
const QString Table = QStringLiteral("T 表");

QString qs(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// The regprocedure cast resolves a signature such as schema."Src 表"(integer) to its current OID
// and raises an error if there is no such routine. The signature has quoted identifiers inside and
// is quoted once more as a literal.
qint64 routineOid(const QString &signature)
{
    return kxtest::superScalar(QStringLiteral("SELECT %1::regprocedure::oid::int8").arg(QuoteLiteral(signature)))
        .toLongLong();
}

// One window's compile: the object, how its window opens and is edited,
// whether its compile runs, and what the server says of the object.
struct CompileCase
{
    int kind = 0;
    QString name;
    QString table; // a trigger's
    QString signature; // a routine's: its OID, looked up anew each time
    QString afterSignature; // a routine's after a compile that changed its arguments
    qint64 oid = -1;
    // Opens the window on the given connection; null means that no window of the expected class
    // came back.
    std::function<TkxForm *(TfrmObject *)> open;
    // True while the window still reads its definition. The tests wait for it to turn false before
    // they edit.
    std::function<bool(TkxForm *)> loading;
    std::function<void(TkxForm *)> edit;
    // True while the compile is under way; which state of the window tells this differs between
    // the kinds.
    std::function<bool(TkxForm *)> compiling;
    // Yields a single value, expected to equal `before` until the compile has run and `after` once
    // it has.
    QString valueSql;
    QString before;
    QString after;
};

// The cast gives null when the opened window is not of class W, so the callers' QVERIFY on the
// pointer also checks the window's class.
template <class W>
TkxForm *opened(TfrmObject *conn, int kind, const QString &name, TOpenMode mode, const QString &table = QString(),
                qint64 oid = -1)
{
    return qobject_cast<W *>(conn->OpenObject(kind, Schema, name, mode, false, 0, oid, table));
}

// The source page's text with `from` replaced by `to`.
void editSource(TkxDefinitionForm *w, const QString &from, const QString &to)
{
    QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    // Replaces the text wherever it occurs in a line. Without a match the lines stay as they were,
    // so a repeated edit does no harm.
    lines.replaceInStrings(from, to);
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    w->SetModified(true);
}

// Views, materialized views and tables are all pg_class entries, so one query serves them. A
// missing comment reads as '-', which is distinct from an empty result.
QString commentSql(const QString &relation)
{
    return QStringLiteral("SELECT coalesce(obj_description(%1::regclass, 'pg_class'), '-')").arg(QuoteLiteral(relation));
}

// Builds the case for a row name of the data tables. Routine cases look up their OID on the server
// at once, so the scratch schema has to exist before the call. A name that matches no branch ends
// up as the sequence case.
CompileCase caseOf(const QString &kind)
{
    CompileCase c;
    // Starts from the plain function case and keeps its way of opening, loading and compiling, as
    // well as its `after` value. Only the edit, the query, the starting value and the later
    // signature differ.
    if (kind == QLatin1String("function arguments")) {
        // The compile makes a new function beside the one the window opened.
        c = caseOf(QStringLiteral("function"));
        // Written with types only, since a signature for regprocedure takes no argument names,
        // although the edit below names the new argument b.
        c.afterSignature = qs(c.name) + QStringLiteral("(integer, text)");
        c.edit = [](TkxForm *w) {
            auto *source = static_cast<TfrmSource *>(w);
            editSource(source, QStringLiteral("(integer)"), QStringLiteral("(integer, b text)"));
            editSource(source, QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2"));
        };
        // The new function does not exist until the compile has run. to_regprocedure then gives
        // null instead of an error, the inner query finds no row, and the result is '-'.
        c.valueSql = QStringLiteral("SELECT coalesce((SELECT prosrc FROM pg_proc WHERE oid = to_regprocedure(%1)), '-')")
                         .arg(QuoteLiteral(c.afterSignature));
        c.before = QStringLiteral("-");
    } else if (kind == QLatin1String("function") || kind == QLatin1String("procedure")) {
        const bool function = kind == QLatin1String("function");
        c.kind = function ? otFunction : otProcedure;
        c.name = function ? QStringLiteral("Src 表") : QStringLiteral("Proc \"P\"");
        c.signature = qs(c.name) + QStringLiteral("(integer)");
        // The plain edit keeps name and arguments, and replacing a routine keeps its OID, so the
        // number found here still serves the value query after the compile.
        c.oid = routineOid(c.signature);
        // The lambda copies the case as it stands at this point, so kind, name and OID must be set
        // before it. Fields assigned further down are not in its copy.
        c.open = [c](TfrmObject *conn) {
            return opened<TfrmSource>(conn, c.kind, c.name, omSource, QString(), c.oid);
        };
        c.loading = [](TkxForm *w) { return static_cast<TfrmSource *>(w)->DefineLoading(); };
        c.edit = [](TkxForm *w) { editSource(static_cast<TfrmSource *>(w), QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2")); };
        c.compiling = [](TkxForm *w) { return static_cast<TfrmSource *>(w)->Compiling(); };
        c.valueSql = QStringLiteral("SELECT prosrc FROM pg_proc WHERE oid = %1").arg(c.oid);
        c.before = QStringLiteral("SELECT 1");
        c.after = QStringLiteral("SELECT 2");
    } else if (kind == QLatin1String("trigger")) {
        c.kind = otTrigger;
        c.name = QStringLiteral("Trg \"t\"");
        c.table = Table;
        c.open = [c](TfrmObject *conn) { return opened<TfrmTrigger>(conn, c.kind, c.name, omDefine, c.table); };
        c.loading = [](TkxForm *w) { return static_cast<TfrmTrigger *>(w)->DefineLoading(); };
        c.edit = [](TkxForm *w) { kxtest::child<TkxStrEdit>(static_cast<TfrmTrigger *>(w), "txtWhen")->setText(QStringLiteral("(new.id > 1)")); };
        c.compiling = [](TkxForm *w) { return static_cast<TfrmTrigger *>(w)->Compiling(); };
        // The LIKE turns the trigger's definition into a yes or no, so the exact spacing and
        // parentheses the server prints around the condition do not matter.
        c.valueSql = QStringLiteral("SELECT pg_get_triggerdef(oid) LIKE '%id > 1%' FROM pg_trigger WHERE tgname = %1")
                         .arg(QuoteLiteral(c.name));
        c.before = QStringLiteral("f");
        c.after = QStringLiteral("t");
    } else if (kind == QLatin1String("aggregate")) {
        c.kind = otAggregate;
        c.name = QStringLiteral("Total \"A\"");
        c.signature = qs(c.name) + QStringLiteral("(integer)");
        c.oid = routineOid(c.signature);
        c.open = [c](TfrmObject *conn) {
            return opened<TfrmAggregate>(conn, c.kind, c.name, omSource, QString(), c.oid);
        };
        c.loading = [](TkxForm *w) { return static_cast<TfrmAggregate *>(w)->DefineLoading(); };
        // Changes the initial state value in the source, '0' to '5', which the query below reads
        // back as agginitval.
        c.edit = [](TkxForm *w) { editSource(static_cast<TfrmAggregate *>(w), QStringLiteral("'0'"), QStringLiteral("'5'")); };
        c.compiling = [](TkxForm *w) { return static_cast<TfrmAggregate *>(w)->Compiling(); };
        // Finds the aggregate by name, not by OID: the compile creates it anew, and c.oid would
        // then point at nothing.
        c.valueSql = QStringLiteral("SELECT agginitval FROM pg_aggregate A JOIN pg_proc P ON P.oid = A.aggfnoid "
                                    "WHERE P.proname = %1")
                         .arg(QuoteLiteral(c.name));
        c.before = QStringLiteral("0");
        c.after = QStringLiteral("5");
    } else if (kind == QLatin1String("view")) {
        c.kind = otView;
        c.name = QStringLiteral("V w");
        c.open = [c](TfrmObject *conn) { return opened<TfrmView>(conn, c.kind, c.name, omDefine); };
        c.loading = [](TkxForm *w) { return static_cast<TfrmView *>(w)->DefineLoading(); };
        c.edit = [](TkxForm *w) {
            kxtest::child<TkxStrEdit>(static_cast<TfrmView *>(w), "txtComment")->setText(QStringLiteral("changed"));
            w->SetModified(true);
        };
        // The view is busy in either of two states, its own compile or the reading for the
        // history. A wait on this ends only when both are over.
        c.compiling = [](TkxForm *w) {
            return static_cast<TfrmView *>(w)->Compiling() || CompileHistoryReading(*w);
        };
        c.valueSql = commentSql(qs(c.name));
        c.before = QStringLiteral("-");
        c.after = QStringLiteral("changed");
    } else if (kind == QLatin1String("materialized view")) {
        c.kind = otMaterializedView;
        c.name = QStringLiteral("M v");
        c.open = [c](TfrmObject *conn) { return opened<TfrmMView>(conn, c.kind, c.name, omDefine); };
        c.loading = [](TkxForm *w) { return static_cast<TfrmMView *>(w)->DefineLoading(); };
        c.edit = [](TkxForm *w) {
            kxtest::child<TkxStrEdit>(static_cast<TfrmMView *>(w), "txtComment")->setText(QStringLiteral("changed"));
            w->SetModified(true);
        };
        c.compiling = [](TkxForm *w) { return static_cast<TfrmMView *>(w)->Compiling(); };
        c.valueSql = commentSql(qs(c.name));
        c.before = QStringLiteral("-");
        c.after = QStringLiteral("changed");
    } else if (kind == QLatin1String("table")) {
        c.kind = otTable;
        c.name = Table;
        c.open = [c](TfrmObject *conn) { return opened<TfrmTable>(conn, c.kind, c.name, omDefine); };
        c.loading = [](TkxForm *w) { return static_cast<TfrmTable *>(w)->DefineLoading(); };
        c.edit = [](TkxForm *w) {
            kxtest::child<TkxStrEdit>(static_cast<TfrmTable *>(w), "txtComment")->setText(QStringLiteral("changed"));
            w->SetModified(true);
        };
        c.compiling = [](TkxForm *w) { return static_cast<TfrmTable *>(w)->Compiling(); };
        c.valueSql = commentSql(qs(c.name));
        c.before = QStringLiteral("-");
        c.after = QStringLiteral("changed");
    } else {
        // The closing branch has no test of its own, so a misspelled kind would run as a sequence.
        c.kind = otSequence;
        c.name = QStringLiteral("Sq \"s\"");
        c.open = [c](TfrmObject *conn) { return opened<TfrmSeq>(conn, c.kind, c.name, omDefine); };
        c.loading = [](TkxForm *w) { return static_cast<TfrmSeq *>(w)->DefineLoading(); };
        c.edit = [](TkxForm *w) {
            // A sequence created without a CACHE clause has cache 1, so 7 is a visible change.
            kxtest::child<TkxNumEdit>(static_cast<TfrmSeq *>(w), "txtCache")->setText(QStringLiteral("7"));
            w->SetModified(true);
        };
        // For a sequence the reading for the history is the only state watched here.
        c.compiling = [](TkxForm *w) { return CompileHistoryReading(*w); };
        c.valueSql = QStringLiteral("SELECT seqcache FROM pg_sequence WHERE seqrelid = %1::regclass")
                         .arg(QuoteLiteral(qs(c.name)));
        c.before = QStringLiteral("1");
        c.after = QStringLiteral("7");
    }
    return c;
}

// The script output of the object as it is now, as a file holds it; a
// routine found by `signature`.
QByteArray scriptNow(TfrmObject *conn, const CompileCase &c, const QString &folder, const QString &signature)
{
    // The file lies directly in `folder`. Tests that call this keep their copies in subfolders, so
    // the expected script is not counted among the history files.
    QFile file(folder + QStringLiteral("/expected.sql"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // Looked up at the time of the call, because a compile may have given the routine a new OID.
    // Objects without a signature pass -1.
    const qint64 oid = signature.isEmpty() ? -1 : routineOid(signature);
    try {
        OutputScript(*conn, c.kind, Schema, c.name, file, QString(), QString(), oid, c.table);
    } catch (const std::exception &e) {
        // The error text is returned as the content, so a failed script shows up as a readable
        // difference in the comparison.
        return QByteArray("not built: ") + e.what();
    }
    // QFile cannot be opened a second time while it is open, and closing also writes out what is
    // still buffered.
    file.close();
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files under a history folder, by content.
QList<QByteArray> historyFiles(const QString &folder)
{
    // A folder that does not exist gives an empty list, so the checks for "no file" also hold
    // before any copy has created it. The order follows the directory, which is why the tests
    // compare lists of at most one file.
    QList<QByteArray> files;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files << file.readAll();
    }
    return files;
}

// Source copies without their dialogs, line numbers or headings: "before"
// copies into `before`, "after" copies into `after`, none where it is empty.
void keepSourceCopies(const QString &before, const QString &after)
{
    // AppOption is shared by the whole process, so all ten values are set on each call and nothing
    // of an earlier test's choice remains. The folders are passed with a trailing slash.
    AppOption.SaveBeforeSrc = !before.isEmpty();
    AppOption.SaveBeforeSrcDialog = false;
    AppOption.SaveBeforeSrcRenum = false;
    AppOption.SaveBeforeSrcHead = false;
    AppOption.SaveBeforeSrcDir = before;
    AppOption.SaveAfterSrc = !after.isEmpty();
    AppOption.SaveAfterSrcDialog = false;
    AppOption.SaveAfterSrcRenum = false;
    AppOption.SaveAfterSrcHead = false;
    AppOption.SaveAfterSrcDir = after;
}

} // namespace

// Qt Test calls init() before each test function and before each data row, so a row finds fresh
// objects whatever the row before it has compiled.
class TestSourceHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void compileWaitsForNoOtherStatement_data();
    void compileWaitsForNoOtherStatement();
    void escapeStopsOnlyTheAfterCopy();
    void routineRenamedAwayHasNoAfterCopy();
    void newRoutineHasItsAfterCopy();
    void failedBeforeCopyEndsTheCompile_data();
    void failedBeforeCopyEndsTheCompile();
};

void TestSourceHistory::initTestCase()
{
    // Both groups of windows are needed: view, materialized view and table belong to the
    // relations, the other kinds to the objects.
    RegisterRelationsWindows();
    RegisterObjectsWindows();
}

// Every test compiles the objects as they are made here.
void TestSourceHistory::init()
{
    if (!kxtest::haveDatabase())
        return;
    // Without a fresh schema a second sequence test would start with cache 7 instead of 1. %1 is
    // the qualified table, %2 the quoted schema alone. The view gets an INSTEAD OF trigger so that
    // its script has a trigger to read.
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1 (id int, b text);"
                               "CREATE FUNCTION %2.f() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                               "CREATE TRIGGER \"Trg \"\"t\"\"\" BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %2.f();"
                               "CREATE SEQUENCE %2.\"Sq \"\"s\"\"\";"
                               "CREATE FUNCTION %2.\"Src 表\"(integer) RETURNS integer LANGUAGE sql AS 'SELECT 1';"
                               "CREATE PROCEDURE %2.\"Proc \"\"P\"\"\"(a integer) LANGUAGE sql AS 'SELECT 1';"
                               "CREATE AGGREGATE %2.\"Total \"\"A\"\"\"(integer) (SFUNC = int4pl, STYPE = integer,"
                               " INITCOND = '0');"
                               "CREATE VIEW %2.\"V w\" AS SELECT id FROM %1;"
                               "CREATE TRIGGER \"Ins \"\"v\"\"\" INSTEAD OF INSERT ON %2.\"V w\" FOR EACH ROW"
                               " EXECUTE FUNCTION %2.f();"
                               "CREATE MATERIALIZED VIEW %2.\"M v\" AS SELECT id FROM %1;")
                    .arg(qs(Table), QuoteName(Schema)));
}

void TestSourceHistory::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestSourceHistory::compileWaitsForNoOtherStatement_data()
{
    // Adds the "kind" column as well as the eight shared rows, so this function must not add the
    // column again.
    failedBeforeCopyEndsTheCompile_data();
    QTest::newRow("function arguments") << QStringLiteral("function arguments");
}

void TestSourceHistory::compileWaitsForNoOtherStatement()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    // Done before the window is opened, as the routine cases need their OID to open it.
    const CompileCase c = caseOf(kind);
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture;
    QTemporaryDir folder;
    const QString before = folder.path() + QStringLiteral("/before/");
    const QString after = folder.path() + QStringLiteral("/after/");
    keepSourceCopies(before, after);
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    TkxConnection *session = conn->Session().Connection();
    // The pointer turns null if the window is deleted, which is why the conditions below test w
    // before they use it.
    QPointer<TkxForm> w = c.open(conn);
    QVERIFY(w);
    QVERIFY(kxtest::WaitWhile([&] { return w && c.loading(w); }));
    QVERIFY(w);
    // Taken before the edit and while the session is still free; it is what the "before" copy must
    // equal to the byte.
    const QByteArray wasScript = scriptNow(conn, c, folder.path(), c.signature);
    QVERIFY(!wasScript.isEmpty());
    QByteArray becameScript;
    // Stands in for another window that has to take typing while the session is held.
    QLineEdit other;
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *session,
        [&] {
            // The edit bears repetition: once SELECT 1 has become SELECT 2, the replacement finds
            // nothing more and only sets the modified flag again.
            c.edit(w);
            w->Compile();
        },
        [&] { return w && c.compiling(w); }, [&]() -> QWidget * { return w; }, {&other},
        [&] {
            // State after Escape: the server still has the old value, neither folder holds a file,
            // and the window keeps its edit as modified.
            QCOMPARE(kxtest::superScalar(c.valueSql), c.before);
            QVERIFY(historyFiles(before).isEmpty());
            QVERIFY(historyFiles(after).isEmpty());
            QVERIFY(w && w->Modified());
        },
        [&] {
            QCOMPARE(kxtest::superScalar(c.valueSql), c.after);
            QCOMPARE(historyFiles(before), QList<QByteArray>{wasScript});
            // With changed arguments the old function still exists under c.signature, so the
            // expected script must be taken from the new signature.
            becameScript = scriptNow(conn, c, folder.path(),
                                     c.afterSignature.isEmpty() ? c.signature : c.afterSignature);
            QCOMPARE(historyFiles(after), QList<QByteArray>{becameScript});
        },
        [&] { QVERIFY(kxtest::WaitWhile([&] { return w && c.loading(w); })); });
    // A failed QVERIFY or QCOMPARE inside a lambda leaves only that lambda, so the test has to
    // stop here by itself.
    if (QTest::currentTestFailed())
        return;
    // If both scripts were equal, the two file comparisons could not tell a "before" copy from an
    // "after" copy.
    QVERIFY(wasScript != becameScript);
    QVERIFY(!session->InTransaction());
    if (w)
        kxtest::closeWindow(w);
}

// Escape while the "after" copy waits behind another window's statement
// (sent as the execution dialog opens, so it runs right after the commit)
// stops the copy alone: the change stays committed, the window follows it,
// nothing is said, and the other statement runs on.
void TestSourceHistory::escapeStopsOnlyTheAfterCopy()
{
    KX_REQUIRE_DB();
    const CompileCase c = caseOf(QStringLiteral("sequence"));
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture;
    QTemporaryDir folder;
    // The empty first folder turns the "before" copy off, so the only history reading in this test
    // is the one after the commit.
    keepSourceCopies(QString(), folder.path() + QLatin1Char('/'));
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    TkxConnection *session = conn->Session().Connection();
    kxtest::ServerGate gate;
    // Owner of the other statement. It is a different object from the compiling window, so Escape
    // there must leave this statement alone.
    QObject otherWindow;
    bool sent = false;
    // Becomes true only if the statement ended without an error, so a cancelled one would leave it
    // false and fail the test.
    bool otherEnded = false;
    const kxtest::AutoCloseDialogs closer(fixture.presenter, [&](TfrmDDLExec &) {
        // The callback may run more than once; the exchange lets only the first run send the
        // statement.
        if (std::exchange(sent, true))
            return;
        session->sendAsync(QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, &otherWindow,
                           [&](const TkxAsyncResult &r) { otherEnded = !r.error; });
    });
    QPointer<TkxForm> w = c.open(conn);
    QVERIFY(w);
    QVERIFY(kxtest::WaitWhile([&] { return w && c.loading(w); }));
    c.edit(w);
    w->Compile();
    // The dialog opens once the transaction's BEGIN has answered.
    QTRY_VERIFY_WITH_TIMEOUT(sent, 30000);
    // The copy already counts as being read although the other statement is ahead of it on the
    // session.
    QVERIFY(CompileHistoryReading(*w));
    // Waits until the statement really stands at the gate on the server. An earlier Escape would
    // not show that the copy can be stopped while it is blocked.
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(kxtest::WaitWhile([&] { return w && CompileHistoryReading(*w); }));
    QVERIFY(w);
    // The gate is still closed, so the reading ended through Escape and not because the session
    // became free.
    QVERIFY(gate.closed());
    QCOMPARE(kxtest::superScalar(c.valueSql), c.after);
    QVERIFY(historyFiles(folder.path()).isEmpty());
    QCOMPARE(fixture.messages(), QStringList());
    // The other statement holds the session up to here, so the window can read its object again
    // only after the gate opens.
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(otherEnded, 30000);
    // The window reads the committed object again.
    QVERIFY(kxtest::WaitWhile([&] { return w && c.loading(w); }));
    QVERIFY(w);
    QVERIFY(!w->Modified());
    // The value now comes from the reloaded definition and agrees with the committed one.
    QCOMPARE(kxtest::child<TkxNumEdit>(static_cast<TfrmSeq *>(w.data()), "txtCache")->text(), QStringLiteral("7"));
    QTRY_COMPARE_WITH_TIMEOUT(TfrmDDLExec::OpenCount(), 0, 30000);
    kxtest::closeWindow(w);
}

// A routine that its own compile renames away is not under its name when
// the "after" copy looks: that is told, no file is written (the routine it
// became is not the window's), and the change stays committed.
void TestSourceHistory::routineRenamedAwayHasNoAfterCopy()
{
    KX_REQUIRE_DB();
    const CompileCase c = caseOf(QStringLiteral("function"));
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture;
    QTemporaryDir folder;
    keepSourceCopies(QString(), folder.path() + QLatin1Char('/'));
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    QPointer<TkxForm> w = c.open(conn);
    QVERIFY(w);
    QVERIFY(kxtest::WaitWhile([&] { return w && c.loading(w); }));
    auto *source = static_cast<TfrmSource *>(w.data());
    // Adds the renaming behind the existing definition, so one compile replaces the function and
    // then takes its name away. When the "after" copy looks for c.signature, there is no such
    // function.
    kxtest::child<TfraMemo>(source, "fraMemo")->Memo()->SetLines(kxtest::child<TfraMemo>(source, "fraMemo")->Memo()->Lines()->ToStringList()
                                      << QStringLiteral("ALTER FUNCTION %1 RENAME TO \"Gone\"").arg(c.signature)
                                      << QStringLiteral(";"));
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::WaitWhile([&] { return w && c.compiling(w); }));
    // The rename was committed; the missing copy does not undo it.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname = 'Gone'")),
             QStringLiteral("1"));
    QVERIFY(historyFiles(folder.path()).isEmpty());
    const QStringList messages = fixture.messages();
    // First comes the message that the compile succeeded, then the one about the copy, which names
    // the function. The order shows that the copy is tried after the compile.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0), QStringLiteral("コンパイルは正常に終了しました。"));
    QVERIFY2(messages.at(1).contains(c.name) && messages.at(1).contains(QStringLiteral("作成できません")),
             qPrintable(messages.at(1)));
    QVERIFY(w);
    // A failed "after" copy does not leave the window modified, as the change itself is stored.
    QVERIFY(!w->Modified());
    kxtest::closeWindow(w);
}

// A new routine's "after" copy is of the routine its compile created.
void TestSourceHistory::newRoutineHasItsAfterCopy()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture;
    QTemporaryDir folder;
    const QString after = folder.path() + QStringLiteral("/after/");
    keepSourceCopies(QString(), after);
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    // Only kind and name are filled, which is what scriptNow needs here besides the signature;
    // none of the function members may be called.
    CompileCase c;
    c.kind = otFunction;
    c.name = QStringLiteral("New 表");
    // An empty name with OID -1 opens the window for a routine that does not exist yet.
    QPointer<TfrmSource> w = new TfrmSource(conn, Schema, QString(), c.kind, omSource, -1);
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(c.name);
    // Setting the text by code does not leave the field, so the handler for leaving it is called
    // directly.
    w->txtNameExit(false);
    // Replaces whatever the window had put into the source. The name in the statement has to match
    // the one typed above, or the "after" copy would look for another routine.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({QStringLiteral("CREATE FUNCTION %1(integer) RETURNS integer LANGUAGE sql AS 'SELECT 3'")
                                      .arg(qs(c.name)),
                                  QStringLiteral(";")});
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::WaitWhile([&] { return w && w->Compiling(); }));
    const QByteArray script = scriptNow(conn, c, folder.path(), qs(c.name) + QStringLiteral("(integer)"));
    // Checks the expected script first, since scriptNow returns an error text or nothing when it
    // fails.
    QVERIFY(script.contains("SELECT 3"));
    QCOMPARE(historyFiles(after), QList<QByteArray>{script});
    if (w)
        kxtest::closeWindow(w);
}

void TestSourceHistory::failedBeforeCopyEndsTheCompile_data()
{
    QTest::addColumn<QString>("kind");
    // Each row bears the name that caseOf compares against, so a new kind needs a branch there
    // too. compileWaitsForNoOtherStatement uses the same rows.
    for (const char *kind : {"function", "procedure", "trigger", "aggregate", "view", "materialized view", "table", "sequence"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// A "before" copy that cannot be written (its folder would lie under a
// file) is told, and nothing of the compile runs.
void TestSourceHistory::failedBeforeCopyEndsTheCompile()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    const CompileCase c = caseOf(kind);
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture;
    QTemporaryDir folder;
    // An ordinary file takes the place of a directory. A folder path that runs through it cannot
    // be created, so writing the copy fails for every kind in the same way.
    QFile blocker(folder.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Only the "before" copy is on, so the single message expected below can come from nothing but
    // that copy.
    keepSourceCopies(blocker.fileName() + QLatin1Char('/'), QString());
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    QPointer<TkxForm> w = c.open(conn);
    QVERIFY(w);
    QVERIFY(kxtest::WaitWhile([&] { return w && c.loading(w); }));
    c.edit(w);
    w->Compile();
    QVERIFY(kxtest::WaitWhile([&] { return w && c.compiling(w); }));
    QVERIFY(w);
    QCOMPARE(fixture.messages().size(), 1);
    QVERIFY2(fixture.messages().constFirst().contains(QStringLiteral("作成できません")),
             qPrintable(fixture.messages().constFirst()));
    // The old value on the server shows that the failed copy stopped the compile ahead of the
    // change.
    QCOMPARE(kxtest::superScalar(c.valueSql), c.before);
    // The edit stays in the window as modified, so it is not lost and can be compiled again.
    QVERIFY(w->Modified());
    // The stopped compile must not leave a transaction open on the session that other windows
    // share.
    QVERIFY(!conn->Session().Connection()->InTransaction());
    kxtest::closeWindow(w);
}

// The tests open widgets, so they need the application object this macro creates. The moc include
// below it is required because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestSourceHistory)
#include "tst_sourcehistory.moc"

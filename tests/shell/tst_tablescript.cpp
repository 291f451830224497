// The script output of tables with their rows: the rows between the CREATE
// statement and the indexes in the script itself, or in data files by the
// insert mode (one per table, one shared and appended to) under folders
// named by the schema and tree order; a table without rows writes no data
// file; hostile schema and table names ("../x", quotes, blanks, Japanese,
// reserved words) keep every file inside the output folder; a shared data
// file that cannot be opened for appending is an error.
#include "browser/browsertestwindow.h"
#include "browser/connectionwindowparts.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectlistcommands.h"
#include "browser/objectscript.h"
#include "core/catalogread.h"
#include "core/encodings.h"
#include "support/connectionwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "objects/objectswindows.h"
#include "relations/relationswindows.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/localwaitcatcher.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"

#include <QBuffer>
#include <QDialog>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A table's rows held at a server gate: a row-security policy reads the gate,
// so a read of the rows waits there until it opens. The gate opens and the
// policy goes with this.
struct GatedRows
{
    kxtest::ServerGate &gate;
    QString table;

    GatedRows(kxtest::ServerGate &gate, const QString &table) : gate(gate), table(table)
    {
        kxtest::execAsSuper(QStringLiteral("CREATE POLICY gate ON %1 USING (%2);"
                                           "ALTER TABLE %1 ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY;")
                                .arg(table, gate.condition()));
    }
    ~GatedRows()
    {
        gate.open();
        kxtest::execAsSuper(QStringLiteral("DROP POLICY gate ON %1; ALTER TABLE %1 NO FORCE ROW LEVEL SECURITY,"
                                           " DISABLE ROW LEVEL SECURITY;")
                                .arg(table));
    }
    GatedRows(const GatedRows &) = delete;
    GatedRows &operator=(const GatedRows &) = delete;
};

const QString Schema = QStringLiteral("tst_ts Mixed \"Q\" 表");
const QString Table = QStringLiteral("Tab \"1\" select");
const QString Empty = QStringLiteral("empty");
const QString Escaping = QStringLiteral("../x");
// Keys from identity columns.
const QString Keyed = QStringLiteral("keyed 表");

// The script output of a table as the connection window writes it: built in
// a catalog load, then written with its rows read without a local wait, the
// statements sent with an object of `context` as theirs (Cancel(context)
// stops them). Raises what the output ends with.
void outputTable(TfrmObject &conn, const QString &schema, const QString &table, QIODevice &stream,
                 const TScriptPathOptions &paths, QObject *context = nullptr)
{
    QObject own; // nothing of the output runs once it has gone
    QObject *const statements = context ? context : &own;
    bool ended = false;
    std::exception_ptr failure;
    const auto end = [&](std::exception_ptr error) {
        ended = true;
        failure = error;
    };
    LoadCatalogAsync<TkxObjectScriptOutput>(
        conn.Session().Connection(), statements,
        [&conn, schema, table] { return BuildObjectScriptOutput(conn, otTable, schema, table); },
        [&](TkxObjectScriptOutput &script) {
            WriteObjectScriptOutputAsync(script, stream, paths, statements, {}, end);
        },
        end);
    if (!QTest::qWaitFor([&] { return ended; }, kxtest::WaitLimitMs))
        throw Exception(QStringLiteral("the script output did not end"));
    if (failure)
        std::rethrow_exception(failure);
}

struct Output
{
    QString script;
    QHash<QString, QString> files; // data files by path below the folder
};

// The script output of the three tables (and of the one in the escaping
// schema) into script.SQL beside the data files' folder.
Output outputTables(TfrmObject &conn, const QTemporaryDir &root, const TScriptPathOptions &paths)
{
    QFile script(root.filePath(QStringLiteral("script.SQL")));
    if (!script.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Exception(script.errorString());
    for (const QString &table : {Table, Empty})
        outputTable(conn, Schema, table, script, paths);
    outputTable(conn, Escaping, Escaping, script, paths);
    script.close();

    Output out;
    const TkxEncoding encoding = GetOptionEncoding();
    script.open(QIODevice::ReadOnly);
    out.script = encoding.decode(script.readAll());
    QDirIterator files(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path == script.fileName())
            continue;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        out.files.insert(QDir(paths.Folder).relativeFilePath(path), encoding.decode(file.readAll()));
    }
    return out;
}

// A connection window on the fixture's schema and the script options of an
// output with rows and indexes (restored afterwards).
struct RowScriptRun : kxtest::WindowFixture<kxtest::DefinitionSession>, kxtest::SavedOptions
{
    TfrmObject *conn = logon(Schema);

    explicit RowScriptRun(int insertMode) : WindowFixture(kxtest::MainWindow::Hidden)
    {
        ScriptOption.Insert = true;
        ScriptOption.Index = true;
        ScriptOption.InsertMode = insertMode;
        ScriptOption.OneScript = false;
    }
};

} // namespace

class TestTableScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowsByInsertMode_data();
    void rowsByInsertMode();
    void sharedFileThatCannotBeOpenedIsAnError();
    void scriptRunsInANewSchema_data();
    void scriptRunsInANewSchema();
    void rowsCancelledWhileReadStopTheOutput();
    void windowReadsTheRowsWithoutWaiting();
};

void TestTableScript::initTestCase()
{
    RegisterRelationsWindows();
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    kxtest::makeScratchSchema(Schema, QStringLiteral("SET search_path = %1;"
                                                     "CREATE TABLE %2 (id int PRIMARY KEY, \"Name\" text);"
                                                     "INSERT INTO %2 VALUES (1, 'O''Brien'), (2, '表');"
                                                     "CREATE INDEX \"by name\" ON %2 (\"Name\");"
                                                     "CREATE TABLE %3 (id int);"
                                                     "CREATE TABLE %4 (id int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                                                     " n int GENERATED ALWAYS AS IDENTITY UNIQUE, v text);"
                                                     "INSERT INTO %4 (v) VALUES ('a'), ('b'), ('c');")
                                          .arg(QuoteName(Schema), QuoteName(Table), QuoteName(Empty), QuoteName(Keyed)));
    kxtest::makeScratchSchema(Escaping, QStringLiteral("CREATE TABLE %1.%2 (v text); INSERT INTO %1.%2 VALUES ('x');")
                                            .arg(QuoteName(Escaping), QuoteName(Escaping)));
}

void TestTableScript::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
    kxtest::dropScratchSchema(Escaping);
}

void TestTableScript::rowsByInsertMode_data()
{
    QTest::addColumn<int>("insertMode");
    QTest::addColumn<bool>("oneScript");
    QTest::addColumn<bool>("dir");
    QTest::addColumn<bool>("schemaFirst");
    // The data file of the table with rows, and of the one in "../x"; none:
    // the rows are in the script.
    QTest::addColumn<QString>("tableFile");
    QTest::addColumn<QString>("escapingFile");
    const QString s = ScriptPathElement(Schema);
    const QString t = ScriptPathElement(Table) + QStringLiteral(".SQL");
    QTest::newRow("in the script") << 0 << false << true << true << QString() << QString();
    QTest::newRow("one script") << 1 << true << false << true << QString() << QString();
    QTest::newRow("a file per table, schema first")
        << 1 << false << false << true << s + QStringLiteral("/DATA/") + t << QStringLiteral("x/DATA/x.SQL");
    QTest::newRow("a file per table, kind first")
        << 1 << false << true << false << QStringLiteral("DATA/") + s + QLatin1Char('/') + t
        << QStringLiteral("DATA/x/x.SQL");
    QTest::newRow("one shared file") << 2 << false << false << true << QStringLiteral("_DATA.SQL")
                                     << QStringLiteral("_DATA.SQL");
    QTest::newRow("a shared file per schema")
        << 2 << false << true << true << s + QStringLiteral("/_DATA.SQL") << QStringLiteral("x/_DATA.SQL");
    QTest::newRow("a shared file per kind")
        << 2 << false << true << false << QStringLiteral("TABLE/_DATA.SQL") << QStringLiteral("TABLE/_DATA.SQL");
}

void TestTableScript::rowsByInsertMode()
{
    KX_REQUIRE_DB();
    QFETCH(int, insertMode);
    QFETCH(bool, oneScript);
    QFETCH(bool, dir);
    QFETCH(bool, schemaFirst);
    QFETCH(QString, tableFile);
    QFETCH(QString, escapingFile);
    RowScriptRun run(insertMode);
    TfrmObject *conn = run.conn;
    ScriptOption.OneScript = oneScript;
    ScriptOption.Owner = 0;
    QTemporaryDir root;
    TScriptPathOptions paths{root.filePath(QStringLiteral("out")), dir, schemaFirst};

    const Output out = outputTables(*conn, root, paths);
    const QString target = QuoteRawName(Schema) + QLatin1Char('.') + QuoteRawName(Table);
    const QString first = QStringLiteral("INSERT INTO %1 VALUES(1,'O''Brien')\r\n;\r\n"
                                         "INSERT INTO %1 VALUES(2,'表')\r\n;\r\n")
                              .arg(target);
    const QString escaping = QStringLiteral("INSERT INTO %1.%2 VALUES('x')\r\n;\r\n")
                                 .arg(QuoteRawName(Escaping), QuoteRawName(Escaping));
    QCOMPARE(out.script.count(QStringLiteral("CREATE TABLE ")), 3);
    if (tableFile.isEmpty()) {
        QVERIFY(out.files.isEmpty());
        // Between the table and its index.
        const qsizetype rows = out.script.indexOf(first);
        QVERIFY2(rows > out.script.indexOf(QStringLiteral("CREATE TABLE ") + target), qPrintable(out.script));
        QVERIFY(rows < out.script.indexOf(QStringLiteral("CREATE INDEX")));
        QVERIFY(out.script.contains(escaping));
        return;
    }
    QVERIFY(!out.script.contains(QStringLiteral("INSERT")));
    QCOMPARE(out.script.count(QStringLiteral("CREATE INDEX")), 1);
    // Only the tables with rows have a data file, each in the folder.
    QStringList expected{tableFile, escapingFile};
    expected.removeDuplicates();
    QStringList files = out.files.keys();
    files.sort();
    expected.sort();
    QCOMPARE(files, expected);
    const bool shared = tableFile == escapingFile;
    QCOMPARE(out.files.value(tableFile), shared ? first + escaping : first);
    QCOMPARE(out.files.value(escapingFile), shared ? first + escaping : escaping);
    // A second output appends to a shared file, and replaces a file per table.
    const Output again = outputTables(*conn, root, paths);
    const QString once = out.files.value(tableFile);
    QCOMPARE(again.files.value(tableFile), insertMode == 2 ? once + once : once);
}

void TestTableScript::sharedFileThatCannotBeOpenedIsAnError()
{
    KX_REQUIRE_DB();
    RowScriptRun run(2);
    TfrmObject *conn = run.conn;
    QTemporaryDir root;
    const TScriptPathOptions paths{root.path(), false, true};
    // A folder where the shared file should be.
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("_DATA.SQL")));
    QBuffer script;
    script.open(QIODevice::WriteOnly);
    // A table without rows opens no data file.
    outputTable(*conn, Schema, Empty, script, paths);
    QVERIFY_THROWS_EXCEPTION(Exception, outputTable(*conn, Schema, Table, script, paths));
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("_DATA.SQL"))).isDir());
}

void TestTableScript::scriptRunsInANewSchema_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("keys given") << Table;
    // Its sequences come to where its keys are: a row added without keys
    // takes new ones.
    QTest::newRow("keys from sequences") << Keyed;
}

void TestTableScript::scriptRunsInANewSchema()
{
    KX_REQUIRE_DB();
    QFETCH(QString, table);
    RowScriptRun run(0);
    TfrmObject *conn = run.conn;
    ScriptOption.Owner = 2; // no schema prefix: the script goes where it is run
    QBuffer script;
    script.open(QIODevice::WriteOnly);
    outputTable(*conn, Schema, table, script, TScriptPathOptions());
    const QByteArray bytes = script.data();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);

    const QString copy = QStringLiteral("tst_ts copy");
    kxtest::makeScratchSchema(copy, QString());
    const auto drop = qScopeGuard([&] { kxtest::dropScratchSchema(copy); });
    auto c = kxtest::openUserConnection();
    c->ExecSQL(QStringLiteral("SET search_path = ") + QuoteName(copy));
    for (const QString &statement : text.split(QStringLiteral("\r\n;\r\n"), Qt::SkipEmptyParts))
        if (!statement.trimmed().isEmpty())
            c->ExecSingleSQL(statement);
    const auto rows = [&](const QString &schema) {
        return c->ExecSQLScalar(QStringLiteral("SELECT string_agg(t::text, ' ' ORDER BY id) FROM %1.%2 t")
                                    .arg(QuoteName(schema), QuoteName(table)))
            .toString();
    };
    QCOMPARE(rows(copy), rows(Schema));
    QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = :SCHEMA"), {copy}).toInt(),
             2);
    if (table == Keyed) {
        QVERIFY_THROWS_NO_EXCEPTION(c->ExecSQL(QStringLiteral("INSERT INTO %1 (v) VALUES ('d')").arg(QuoteName(Keyed))));
        QCOMPARE(rows(copy), QStringLiteral("(1,1,a) (2,2,b) (3,3,c) (4,4,d)"));
    }
}

void TestTableScript::rowsCancelledWhileReadStopTheOutput()
{
    KX_REQUIRE_DB();
    RowScriptRun run(1);
    QTemporaryDir root;
    const TScriptPathOptions paths{root.path(), false, true};
    // The rows wait at a gate on the server until their statement is
    // cancelled, as Escape in the window does.
    kxtest::ServerGate gate;
    const QString table = kxtest::qualifiedName(Schema, Table);
    const GatedRows gated(gate, table);
    QObject output;
    const auto cancel = kxtest::whenWaitedAt(gate, [&] { run.conn->Session().Connection()->Cancel(&output); });
    QBuffer script;
    script.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(EScriptStopped, outputTable(*run.conn, Schema, Table, script, paths, &output));
    // A stopped output leaves no data file of the table.
    QVERIFY(!QFile::exists(ScriptDataFilePath(paths, 1, Schema, Table)));
}

// The connection window's script output reads a table's rows without a
// local wait: while the rows are held at a gate on the server the command
// has returned, no statement is awaited in a local wait and another window
// takes its typing; Escape in the window ends the output there and leaves
// no data file; once the gate opens, the script and the data file are those
// the output's own steps write.
void TestTableScript::windowReadsTheRowsWithoutWaiting()
{
    KX_REQUIRE_DB();
    RowScriptRun run(1);
    ScriptOption.Dir = false;
    ScriptOption.SameName = true;
    ScriptOption.Grant = false;
    run.main.show();
    TkxConnection &db = *run.conn->Session().Connection();

    const auto bytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // The table's rows as the list shows them.
    QTreeWidgetItem *root = kxtest::objectTree(run.conn)->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == Schema) {
            const QSignalBlocker block(kxtest::objectTree(run.conn));
            kxtest::objectTree(run.conn)->setCurrentItem(root->child(i));
        }
    QVERIFY(kxtest::showObject(run.conn));
    const auto selectTable = [&] {
        TObjectListView *list = kxtest::objectList(run.conn);
        list->clearSelection();
        for (int row = 0; row < list->ItemCount(); ++row)
            if (list->Caption(row) == Table && list->ImageIndex(row) == otTable)
                list->setItemSelected(row, true);
        return list->SelCount() == 1;
    };

    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    QTemporaryDir out;
    TkxModalRunnerScope runner([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(out.path());
        d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        return d.result();
    });
    const TScriptPathOptions paths{out.path(), false, true};
    const QString scriptFile = ScriptFilePath(paths, Schema, QStringLiteral("TABLE"), Table + QStringLiteral(".SQL"));
    const QString dataFile = ScriptDataFilePath(paths, 1, Schema, Table);
    const QString table = kxtest::qualifiedName(Schema, Table);
    QLineEdit other; // another window
    other.show();
    for (const bool escape : {true, false}) {
        kxtest::ServerGate gate;
        const GatedRows gated(gate, table);
        // A local wait lets the rows go at once, so the checks below fail
        // instead of the test hanging.
        kxtest::LocalWaitCatcher catcher(db, gate);
        presenter.messages.clear();
        QFile::remove(scriptFile);
        QVERIFY(selectTable());
        run.conn->actScriptExecute();
        QVERIFY(kxtest::WaitWhile([&] { return !catcher.waitedLocally() && !gate.waitedAt(); }));
        QVERIFY(!catcher.waitedLocally());
        QVERIFY(kxtest::ConnectionWindowBusy(*run.conn));
        QVERIFY(kxtest::TypingArrives(&other));
        if (escape) {
            QTest::keyClick(run.conn, Qt::Key_Escape);
            QVERIFY(kxtest::WaitWhile([&] { return kxtest::ConnectionWindowBusy(*run.conn); }));
            QVERIFY(gate.closed());
            QVERIFY(!QFile::exists(dataFile));
            QVERIFY(!bytes(scriptFile).contains("INSERT INTO"));
        } else {
            gate.open();
            QVERIFY(kxtest::WaitWhile([&] { return kxtest::ConnectionWindowBusy(*run.conn); }));
            // What the output's steps write of the table as it is now (the
            // gate's policy is part of its script).
            QTemporaryDir reference;
            const TScriptPathOptions referencePaths{reference.path(), false, true};
            QFile referenceScript(reference.filePath(QStringLiteral("script.SQL")));
            QVERIFY(referenceScript.open(QIODevice::WriteOnly));
            outputTable(*run.conn, Schema, Table, referenceScript, referencePaths);
            referenceScript.close();
            const QByteArray data = bytes(dataFile);
            QVERIFY(data.contains("INSERT INTO"));
            QCOMPARE(data, bytes(ScriptDataFilePath(referencePaths, 1, Schema, Table)));
            QCOMPARE(bytes(scriptFile), bytes(referenceScript.fileName()));
        }
        QVERIFY(!catcher.waitedLocally());
        QStringList messages;
        for (const TkxMessageRequest &m : presenter.messages)
            if (m.text != QStringLiteral("処理を中断しますか？"))
                messages << m.text;
        QCOMPARE(messages, QStringList{QStringLiteral("スクリプトが出力されました。")});
    }
}

QTEST_MAIN(TestTableScript)
#include "tst_tablescript.moc"

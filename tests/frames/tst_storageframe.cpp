// Storage page of the definition windows: the storage-type list per kind,
// loading reloptions and parents from the catalog (names with blanks, quotes,
// dots and capitals), the CREATE clauses, the ALTER statements and the change
// tests against the loaded baselines; every generated statement is run.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxnumedit.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstringgrid.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "frames/frastorage.h"
#include "frames/framehost.h"
#include "frames/framesupport.h"
#include "platform/db/kxquery.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/sessionsql.h"
#include "support/windowwait.h"
#include "support/savedoptions.h"
#include "support/tctlprobe.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

#include <optional>

namespace {

// The names carry blanks, double quotes, dots and capitals on purpose: a generator that forgets to
// quote, or that splits a name at its first dot, produces SQL that fails or names another object.
// The schema, for example, must be written as "tst_sf ""Sch"".x".
const QString schemaName = QStringLiteral("tst_sf \"Sch\".x");
const QString tableName = QStringLiteral("Tab \"1\".y");
const QString parentA = QStringLiteral("Par A.b");
const QString parentB = QStringLiteral("par2");
const QString parentC = QStringLiteral("P3 \"c\"");
const QString parentD = QStringLiteral("p4");
// This table has no parents and a single stored option, a vacuum threshold of 100, so alterRules
// can trace each generated line back to one change.
const QString simpleName = QStringLiteral("Simple");

// The result serves both as SQL text and as the expected content of a parent cell, so the grid has
// to show parents in exactly this form.
QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

struct StorageOptionScope : kxtest::SavedOptions
{
    // Generated SQL depends on these globals, so every test starts from the same values. A test
    // that needs another value must set it after this constructor has run, or it is overwritten
    // here.
    StorageOptionScope()
    {
        AppOption.UseLowerName = true;
        AppOption.ShowStorageSource = true;
        AppOption.flgCallFromTbl = false;
        ScriptOption.Storage = true;
    }
};

// Private settings and the frame's options, under the window fixture.
struct StorageSession
{
    // Members are built in this order and destroyed in reverse: the option values are set after
    // the settings exist and are let go before them.
    kxtest::TempSettings settings;
    StorageOptionScope options;
};

// A definition window with the frame on it.
struct StorageHost : kxtest::FrameHost<TfraStorage>
{
    using FrameHost::FrameHost;
    // What the table window does when it loads an existing table.
    [[nodiscard]] bool load(const QString &schema, const QString &name)
    {
        // The names have to be stored first, because show() takes no arguments and reads the
        // object that init() remembered.
        init(schema, name);
        return show();
    }
    // ... its first step, before the object is read.
    void init(const QString &schema, const QString &name)
    {
        // Kept so that show() can be called again for the same object; parentStatements does this
        // to read the catalog after its ALTER statements and again after the rollback.
        m_schema = schema;
        m_name = name;
        frame->Init(schema, name);
        // Init leaves this box visible for an existing table (see the "table" row of
        // storageTypeList), so hiding it is left to the window and must come after Init.
        kxtest::child<QGroupBox>(frame, "grpOnCommit")->setVisible(false);
    }
    // Reads the object as the window's load does (a catalog load, without a
    // local wait) and shows it; false when the read failed or never ended.
    [[nodiscard]] bool show()
    {
        // Connection, version and kind are fetched up front and captured by value, so the reading
        // lambda needs neither the form nor the session object.
        TkxSession &session = kxframes::OwnerSession(&form);
        TkxConnection *db = session.Connection();
        const int version = session.DBVer();
        const int kind = form.ObjType();
        // An optional tells "nothing delivered yet" apart from a delivered definition that happens
        // to be empty.
        std::optional<TStorageDefinition> read;
        bool failed = false;
        LoadCatalogAsync<TStorageDefinition>(
            db, &form,
            [db, version, kind, schema = m_schema, name = m_name] {
                return ReadStorageDefinition(db, version, kind, schema, name, name);
            },
            [&read](TStorageDefinition &value) { read = value; },
            [&failed](std::exception_ptr error) {
                // Setting the flag ends the wait below at once; otherwise a failed read would look
                // like a slow one until the time limit.
                failed = true;
                ShowFailure(error);
            });
        // The wait ends on either outcome. The second test of read then catches both a failure and
        // a timeout, so ShowDefine is reached only with a delivered definition.
        if (!QTest::qWaitFor([&] { return read || failed; }, kxtest::WaitLimitMs) || !read)
            return false;
        frame->ShowDefine(*read);
        return true;
    }

private:
    QString m_schema;
    QString m_name;
};

// Each call starts from an empty list, so the result is exactly what one generator appended. The
// generator is passed as a member pointer, for example &TfraStorage::GetSourceCreate.
QStringList run(TfraStorage *frame, void (TfraStorage::*op)(QStringList &))
{
    QStringList lines;
    (frame->*op)(lines);
    return lines;
}

} // namespace

// The database tests share the tables made in initTestCase, so each must leave them as it found
// them: alterRules and parentStatements work inside a transaction that they roll back, and
// loadAndCreate and readWithoutWaiting drop the extra object they create. The other tests use a
// host without a connection, or no host at all, and run without a database.
class TestStorageFrame : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase runs first, cleanupTestCase last, and a slot
    // ending in _data supplies the rows for the test it is named after.
    void initTestCase();
    void cleanupTestCase();
    void storageTypeList_data();
    void storageTypeList();
    void relOptions_data();
    void relOptions();
    void parentCells_data();
    void parentCells();
    void queryTexts();
    void outputGates();
    void loadAndCreate();
    void alterRules_data();
    void alterRules();
    void parentStatements();
    void readWithoutWaiting();
};

void TestStorageFrame::initTestCase()
{
    // A plain return, not a skip: skipping in initTestCase would skip the whole class, including
    // the tests that need no database. Those that do need one check for it themselves.
    if (!kxtest::haveDatabase())
        return;
    const QString user = kxtest::dbParams().user;
    // The leading DROP clears what an aborted run left behind. The superuser creates the tables,
    // so they are handed to the test user, who must own them to alter them. The text column gives
    // a table the TOAST table on which the toast.* options are stored, and every parent has the
    // column a int so that any of them can be attached to the child later.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO %2;"
        "CREATE TABLE %3 (a int); CREATE TABLE %4 (a int); CREATE TABLE %5 (a int); CREATE TABLE %6 (a int);"
        "CREATE TABLE %7 (a int, t text) INHERITS (%3, %4) WITH (autovacuum_enabled = true,"
        " autovacuum_vacuum_scale_factor = 1, autovacuum_vacuum_cost_delay = 20,"
        " toast.autovacuum_enabled = false, toast.autovacuum_vacuum_cost_delay = 2.5);"
        "CREATE TABLE %8 (a int, t text) WITH (autovacuum_vacuum_threshold = 100);"
        "ALTER TABLE %3 OWNER TO %2; ALTER TABLE %4 OWNER TO %2; ALTER TABLE %5 OWNER TO %2;"
        "ALTER TABLE %6 OWNER TO %2; ALTER TABLE %7 OWNER TO %2; ALTER TABLE %8 OWNER TO %2;")
                            .arg(QuoteName(schemaName), user, qualified(parentA), qualified(parentB),
                                 qualified(parentC), qualified(parentD), qualified(tableName), qualified(simpleName)));
}

void TestStorageFrame::cleanupTestCase()
{
    // CASCADE also removes whatever a failed test left in the schema, such as the copied table or
    // the materialized view.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteName(schemaName)));
}

void TestStorageFrame::storageTypeList_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("logShown");
    QTest::addColumn<bool>("onCommitShown");
    // The items column holds the expected list joined by "|". An empty "selected" means that no
    // entry is chosen, as for indexes and constraints, which still offer one.
    QTest::newRow("new table") << int(otTable) << true << "s" << "標準|一時表|継承" << "標準" << true << true;
    QTest::newRow("table") << int(otTable) << false << "s" << "標準|継承" << "標準" << true << true;
    // Kind and isNew are the same as in the row above; only the schema name differs, so it alone
    // turns the table into a temporary one.
    QTest::newRow("temporary table") << int(otTable) << false << "pg_temp_3" << "一時表" << "一時表" << false
                                     << false;
    QTest::newRow("index") << int(otIndex) << false << "s" << "標準" << "" << false << true;
    QTest::newRow("constraint") << int(otConstraint) << false << "s" << "標準" << "" << false << true;
    QTest::newRow("materialized view") << int(otMaterializedView) << false << "s" << "標準" << "標準" << false
                                       << true;
}

void TestStorageFrame::storageTypeList()
{
    QFETCH(int, kind);
    QFETCH(bool, isNew);
    QFETCH(QString, schema);
    StorageOptionScope options;
    // There is no connection behind this host, so the type list and the visibility must come from
    // kind, isNew and schema alone.
    StorageHost host(nullptr, kind, isNew);
    TfraStorage *f = host.frame;
    f->Init(schema, QStringLiteral("t"));
    auto *types = kxtest::child<TkxComboBox>(f, "cmbStorageType");
    QStringList items;
    for (int i = 0; i < types->count(); ++i)
        items << types->itemText(i);
    QTEST(items.join(QLatin1Char('|')), "items");
    QFETCH(QString, selected);
    // With no current index the expected text is empty; testing the index keeps "nothing selected"
    // apart from whatever text the box reports.
    QCOMPARE(types->currentIndex() < 0 ? QString() : types->currentText(), selected);
    QFETCH(bool, logShown);
    // isHidden asks for the widget's own hidden state, so the answer does not depend on whether
    // the window is on screen.
    QCOMPARE(!kxtest::child<TkxCheckBox>(f, "chkLog")->isHidden(), logShown);
    QFETCH(bool, onCommitShown);
    QCOMPARE(!kxtest::child<QGroupBox>(f, "grpOnCommit")->isHidden(), onCommitShown);
    if (kind == otTable && isNew)
        QVERIFY(kxtest::child<TkxCheckBox>(f, "chkLog")->isChecked());
    // A second Init of the other kinds only renames.
    f->Init(QStringLiteral("s2"), QStringLiteral("t2"));
    // If Init appended its entry again, the count would be 2 here. Tables are left out, since
    // their list depends on the schema and has more than one entry.
    if (kind != otTable)
        QCOMPARE(types->count(), 1);
    QCOMPARE(f->TableName, QStringLiteral("t2"));
}

void TestStorageFrame::relOptions_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    const int t = int(TkxRelBool::True), f = int(TkxRelBool::False), x = int(TkxRelBool::Invalid);
    // Any case and any unambiguous beginning of a boolean word counts, as PostgreSQL itself
    // accepts them: "Tru" is enough for true.
    for (const char *v : {"on", "ON", "yes", "y", "1", "true", "t", "Tru"})
        QTest::newRow(v) << QString::fromLatin1(v) << t;
    // "of" is already enough for off, because "on" no longer fits.
    for (const char *v : {"off", "of", "no", "n", "0", "false", "F"})
        QTest::newRow(v) << QString::fromLatin1(v) << f;
    // "o" could still become on or off, so it is Invalid, as are the empty value and words with
    // extra letters. The empty value gets a row name of its own so that it can be told apart in
    // the output.
    for (const char *v : {"o", "", "2", "truex", "onn"})
        QTest::newRow(*v ? v : "empty") << QString::fromLatin1(v) << x;
}

void TestStorageFrame::relOptions()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    QCOMPARE(int(ParseRelBool(value)), expected);
    // The split must happen at the first "=" only. For the value "on" the input is
    // "autovacuum_enabled=on=x", which gives the value "on=x"; for the empty value it gives "=x".
    const TkxRelOption option = SplitRelOption(QStringLiteral("autovacuum_enabled=") + value + QStringLiteral("=x"));
    QCOMPARE(option.Name, QStringLiteral("autovacuum_enabled"));
    QCOMPARE(option.Value, value + QStringLiteral("=x"));
}

void TestStorageFrame::parentCells_data()
{
    QTest::addColumn<bool>("useLowerName");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("sql");
    // A cell that already consists of well-formed quoted names goes through unchanged, including
    // doubled quotes inside a name as in the next row.
    QTest::newRow("quoted qualified") << true << "\"public\".\"p\"" << "\"public\".\"p\"";
    QTest::newRow("quoted with quotes") << true << "\"a\"\"b\".\"c d\"" << "\"a\"\"b\".\"c d\"";
    QTest::newRow("plain qualified") << false << "public.p" << "public.p";
    // Same cell as the row before; the option alone decides whether the two plain parts are
    // quoted.
    QTest::newRow("plain, option on") << true << "public.p" << "\"public\".\"p\"";
    // A cell that does not split into proper names is quoted as one single name, even with the
    // option off. The text after the semicolon therefore stays inside the identifier and cannot
    // become a statement.
    QTest::newRow("statement") << false << "p; DROP TABLE x" << "\"p; DROP TABLE x\"";
    // The opening quote has no partner, so it counts as an ordinary character and is doubled: "a.b
    // becomes """a.b".
    QTest::newRow("broken quotes") << false << "\"a.b" << "\"\"\"a.b\"";
    QTest::newRow("empty part") << false << "a..b" << "\"a..b\"";
}

void TestStorageFrame::parentCells()
{
    StorageOptionScope options;
    QFETCH(bool, useLowerName);
    QFETCH(QString, cell);
    // This has to follow the scope object, whose constructor switches the option on.
    AppOption.UseLowerName = useLowerName;
    QTEST(TfraStorage::ParentCellSql(cell), "sql");
}

void TestStorageFrame::queryTexts()
{
    // The two versions sit on either side of 9.3, the first release with materialized views
    // (relkind 'm'): 90299 is the highest number below it, 90300 the lowest that qualifies.
    QVERIFY(TfraStorage::VacuumSQL(90299).contains(QLatin1String("REL.relkind IN ('r','s','t')")));
    QVERIFY(TfraStorage::VacuumSQL(90300).contains(QLatin1String("REL.relkind IN ('r','s','t','m')")));
    // Values are bound, never written into the text; the child's schema is compared too.
    for (const QString &sql : {TfraStorage::VacuumSQL(150000), TfraStorage::StorageSQL(), TfraStorage::PartitionSQL()}) {
        QVERIFY(sql.contains(QLatin1String("= :SCHEMA")));
        QVERIFY(sql.contains(QLatin1String("= :TBLNAME")));
    }
    QVERIFY(TfraStorage::PartitionSQL().contains(QLatin1String("N2.nspname = :SCHEMA")));
    // Relkind 'r' limits the offered parents to ordinary tables, so views and indexes do not
    // appear in the list.
    QVERIFY(TfraStorage::ParentPickSQL().contains(QLatin1String("C.relkind = 'r'")));
}

void TestStorageFrame::outputGates()
{
    StorageOptionScope options;
    // With the option off, plain lower-case names stay unquoted, hence s.p and s.t below. "Space
    // 1" is quoted all the same, since its blank and capital require it.
    AppOption.UseLowerName = false;
    StorageHost host(nullptr, otTable, true);
    TfraStorage *f = host.frame;
    auto *types = kxtest::child<TkxComboBox>(f, "cmbStorageType");
    f->Init(QStringLiteral("s"), QStringLiteral("t"));
    // Taken before the edits, so that everything set below differs from the saved state.
    f->Save();
    kxtest::child<TkxStringGrid>(f, "grdPartition")->setCells(0, 1, QStringLiteral("s.p"));
    kxtest::child<TkxCheckBox>(f, "chkAutoVacuum")->setChecked(true);
    // setChecked does not emit clicked, so the click handler is called by hand.
    f->chkAutoVacuumClick();
    kxtest::child<TkxCheckBox>(f, "chkEnabled")->setChecked(true);
    kxtest::child<TkxComboBox>(f, "cmbTBS")->setEditText(QStringLiteral("Space 1"));
    kxtest::child<TkxCheckBox>(f, "chkLog")->setChecked(false);

    // The unchecked log box leaves no trace in these clauses. The only option is also the last one
    // and therefore has no comma; loadAndCreate covers a longer list.
    QCOMPARE(run(f, &TfraStorage::GetSourceCreate),
             QStringList({"INHERITS (s.p)", "WITH (", "    AUTOVACUUM_ENABLED = TRUE", ")", "TABLESPACE \"Space 1\""}));

    // The option off: no storage clause, no INHERIT, no SET LOGGED, but the
    // autovacuum statements still.
    AppOption.ShowStorageSource = false;
    // Parent, option and tablespace are all still set on the page, so the empty result comes from
    // the display option alone.
    QVERIFY(run(f, &TfraStorage::GetSourceCreate).isEmpty());
    QVERIFY(run(f, &TfraStorage::GetSourceAlterN).isEmpty());
    QVERIFY(run(f, &TfraStorage::GetSourceAlterP).isEmpty());
    QCOMPARE(run(f, &TfraStorage::GetSourceAlterV),
             QStringList({"ALTER TABLE s.t SET (", "    AUTOVACUUM_ENABLED = TRUE", ")", ";"}));

    // Script mode with the script option off: only ON COMMIT.
    AppOption.ShowStorageSource = true;
    ScriptOption.Storage = false;
    // The script option applies in this mode only; the last check of this test shows that it no
    // longer matters once the form is back in smShow.
    host.form.SourceMode = smText;
    types->setCurrentIndex(types->findText(QStringLiteral("一時表")));
    f->cmbStorageTypeChange();
    kxtest::child<TkxRadioButton>(f, "rdoTransaction")->setChecked(true);
    QCOMPARE(run(f, &TfraStorage::GetSourceCreate), QStringList({"ON COMMIT DELETE ROWS"}));
    kxtest::child<TkxRadioButton>(f, "rdoSession")->setChecked(true);
    QCOMPARE(run(f, &TfraStorage::GetSourceCreate), QStringList({"ON COMMIT PRESERVE ROWS"}));
    // Called from the table window: back to the interactive form.
    AppOption.flgCallFromTbl = true;
    // Six lines fit the five of the first list plus one for ON COMMIT, although the script option
    // is still off.
    QCOMPARE(run(f, &TfraStorage::GetSourceCreate).size(), 6);
    // The mode was changed by GetSourceCreate itself: generating the text has a side effect on the
    // form, so code that reads SourceMode afterwards sees the new value.
    QCOMPARE(host.form.SourceMode, smShow);
}

void TestStorageFrame::loadAndCreate()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<StorageSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    StorageHost host(conn, otTable, false);
    TfraStorage *f = host.frame;
    auto *grid = kxtest::child<TkxStringGrid>(f, "grdPartition");
    QVERIFY(host.load(schemaName, tableName));
    // Typed in so that a TABLESPACE clause appears. pg_default exists in every PostgreSQL cluster,
    // so the clause can really be executed below.
    kxtest::child<TkxComboBox>(f, "cmbTBS")->setEditText(QStringLiteral("pg_default"));
    f->Save();

    QCOMPARE(kxtest::child<TkxComboBox>(f, "cmbStorageType")->currentText(), QStringLiteral("標準"));
    QVERIFY(kxtest::child<TkxCheckBox>(f, "chkLog")->isChecked());
    QVERIFY(kxtest::child<TkxCheckBox>(f, "chkAutoVacuum")->isChecked());
    QVERIFY(kxtest::child<TkxCheckBox>(f, "chkEnabled")->isChecked());
    // Unchecked here means a stored FALSE, not a missing option; the CREATE clauses below have to
    // write it out.
    QVERIFY(!kxtest::child<TkxCheckBox>(f, "chkToastEnabled")->isChecked());
    QCOMPARE(kxtest::child<TkxNumEdit>(f, "txtVacuumFactor")->text(), QStringLiteral("1"));
    QCOMPARE(kxtest::child<TkxNumEdit>(f, "txtVaccumDelay")->text(), QStringLiteral("20"));
    QCOMPARE(kxtest::child<TkxNumEdit>(f, "txtToastVaccumDelay")->text(), QStringLiteral("2.5"));
    // An option that is not stored shows as an empty field, not as 0, which would be a value of
    // its own.
    QCOMPARE(kxtest::child<TkxNumEdit>(f, "txtVacuumThreshold")->text(), QString());
    // Four rows are the header, the two parents and one blank row for typing another.
    QCOMPARE(grid->RowCount(), 4);
    QCOMPARE(grid->Cells(0, 1), qualified(parentA));
    QCOMPARE(grid->Cells(0, 2), qualified(parentB));
    QCOMPARE(grid->Cells(0, 3), QString());
    // The number kept with the cell marks a parent that came from the catalog. parentStatements
    // sets it to 0 to make a row count as new.
    QCOMPARE(grid->Objects(0, 2).toInt(), 2);

    const QStringList create = run(f, &TfraStorage::GetSourceCreate);
    QCOMPARE(create, QStringList({"INHERITS (" + qualified(parentA) + ", " + qualified(parentB) + ")", "WITH (",
                                  "    AUTOVACUUM_ENABLED = TRUE,", "    AUTOVACUUM_VACUUM_SCALE_FACTOR = 1,",
                                  "    AUTOVACUUM_VACUUM_COST_DELAY = 20,", "    TOAST.AUTOVACUUM_ENABLED = FALSE,",
                                  "    TOAST.AUTOVACUUM_VACUUM_COST_DELAY = 2.5", ")", "TABLESPACE \"pg_default\""}));
    // The clauses re-create the table as it is.
    const QString copy = qualified(QStringLiteral("copy \"of\" it"));
    // The column a is declared here and in both parents; PostgreSQL merges them, so the copy has
    // the same two columns as the original.
    kxtest::executeSQL(conn->Session(), QStringLiteral("CREATE TABLE ") + copy + QStringLiteral(" (a int, t text)\n") + create.join('\n'));
    auto options_of = [&](const QString &name) {
        // Gives the table's options, its TOAST table's options and the number of parents, joined
        // by "|". For the loaded table the last part is 2. Options are compared as stored text, so
        // their order counts too. The LEFT JOIN keeps the row of a table that has no TOAST table.
        std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(),
            QStringLiteral("SELECT array_to_string(c.reloptions, ','), array_to_string(t.reloptions, ','), "
                           "(SELECT count(*) FROM pg_inherits WHERE inhrelid = c.oid) FROM pg_class c "
                           "JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "LEFT JOIN pg_class t ON t.oid = c.reltoastrelid WHERE n.nspname = :S AND c.relname = :N"),
            {schemaName, name});
        const QString text = query->Fields(0).AsString() + '|' + query->Fields(1).AsString() + '|'
                             + query->Fields(2).AsString();
        query->Close();
        return text;
    };
    QCOMPARE(options_of(QStringLiteral("copy \"of\" it")), options_of(tableName));
    kxtest::executeSQL(conn->Session(), QStringLiteral("DROP TABLE ") + copy);

    // Leaving the box alone keeps FALSE; checking it writes TRUE.
    kxtest::child<TkxCheckBox>(f, "chkToastEnabled")->setChecked(true);
    // The trailing comma belongs to the expected line, because the TOAST cost delay still follows.
    QVERIFY(run(f, &TfraStorage::GetSourceCreate).contains(QStringLiteral("    TOAST.AUTOVACUUM_ENABLED = TRUE,")));
    kxtest::child<TkxCheckBox>(f, "chkToastEnabled")->setChecked(false);
    QVERIFY(run(f, &TfraStorage::GetSourceCreate).contains(QStringLiteral("    TOAST.AUTOVACUUM_ENABLED = FALSE,")));
    // The ALTER rules never write FALSE.
    QVERIFY(!run(f, &TfraStorage::GetSourceAlterV).join('\n').contains(QLatin1String("FALSE")));
}

void TestStorageFrame::alterRules_data()
{
    // A script of changes after loading the table (threshold 100 stored), and
    // what follows: ALTER lines joined by "|", the action of GetSourceAlterN,
    // IsCreate and IsChanged(ptNormal).
    QTest::addColumn<QString>("script");
    // The version is put on the session before the changes are made, so rules for an older server
    // can be tested on whichever server is running.
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("alterV");
    QTest::addColumn<QString>("alterN");
    QTest::addColumn<bool>("isCreate");
    QTest::addColumn<bool>("isChanged");
    const QString set = QStringLiteral("ALTER TABLE %1 SET (").arg(qualified(simpleName));
    const QString reset = QStringLiteral("ALTER TABLE %1 RESET (").arg(qualified(simpleName));
    // GetSourceAlterV is not a difference: it writes the stored threshold again although nothing
    // changed. Whether there is anything to save is told by IsChanged, which is false here.
    QTest::newRow("unchanged: set again") << "" << 150000 << set + "|    AUTOVACUUM_VACUUM_THRESHOLD = 100|)|;" << ""
                                          << false << false;
    QTest::newRow("enabled checked")
        << "enabled" << 150000
        << set + "|    AUTOVACUUM_ENABLED = TRUE,|    AUTOVACUUM_VACUUM_THRESHOLD = 100|)|;" << "" << false << true;
    // An emptied field turns into RESET, which takes names without values. As no other option is
    // set, no SET statement is written.
    QTest::newRow("threshold emptied") << "threshold=" << 150000 << reset + "|    AUTOVACUUM_VACUUM_THRESHOLD|)|;"
                                       << "" << false << true;
    // Switching autovacuum off resets the full list, including the nine options that were never
    // stored for this table.
    QTest::newRow("autovacuum off: all ten reset")
        << "autovacuum" << 150000
        << reset
               + "|    AUTOVACUUM_ENABLED,|    AUTOVACUUM_VACUUM_THRESHOLD,|    AUTOVACUUM_ANALYZE_THRESHOLD,"
                 "|    AUTOVACUUM_VACUUM_SCALE_FACTOR,|    AUTOVACUUM_ANALYZE_SCALE_FACTOR,"
                 "|    AUTOVACUUM_VACUUM_COST_DELAY,|    AUTOVACUUM_VACUUM_COST_LIMIT,|    AUTOVACUUM_FREEZE_MIN_AGE,"
                 "|    AUTOVACUUM_FREEZE_MAX_AGE,|    AUTOVACUUM_FREEZE_TABLE_AGE|)|;"
        << "" << false << true;
    // Merely showing the TOAST settings adds the second statement, yet IsChanged stays false
    // because no value was edited.
    QTest::newRow("TOAST shown: its analyze settings reset")
        << "toast" << 150000
        << set + "|    AUTOVACUUM_VACUUM_THRESHOLD = 100|)|;|" + reset
               + "|    TOAST.AUTOVACUUM_ANALYZE_THRESHOLD,|    TOAST.AUTOVACUUM_ANALYZE_SCALE_FACTOR|)|;"
        << "" << false << false;
    // The steps show the TOAST fields, type 5000 and go back to the table fields. The 5000 is
    // still written by GetSourceAlterV, but IsChanged no longer counts it because the TOAST fields
    // are not showing.
    QTest::newRow("TOAST change counts only while shown")
        << "toast;toast7=5000;table" << 150000
        << set + "|    AUTOVACUUM_VACUUM_THRESHOLD = 100,|    TOAST.AUTOVACUUM_FREEZE_MIN_AGE = 5000|)|;|" + reset
               + "|    TOAST.AUTOVACUUM_ANALYZE_THRESHOLD,|    TOAST.AUTOVACUUM_ANALYZE_SCALE_FACTOR|)|;"
        << "" << false << false;
    // A tablespace change appears in none of the ALTER lines; it is reported through IsCreate,
    // meaning that the table has to be created anew.
    QTest::newRow("tablespace") << "tbs=pg_default" << 150000 << set + "|    AUTOVACUUM_VACUUM_THRESHOLD = 100|)|;"
                                << "" << true << false;
    QTest::newRow("unlogged") << "log" << 150000 << set + "|    AUTOVACUUM_VACUUM_THRESHOLD = 100|)|;"
                              << "SET UNLOGGED" << false << false;
    // SET UNLOGGED exists from PostgreSQL 9.5 on. For 9.4 the same click yields no action and
    // makes IsCreate true instead.
    QTest::newRow("unlogged on 9.4") << "log" << 90400 << set + "|    AUTOVACUUM_VACUUM_THRESHOLD = 100|)|;" << ""
                                     << true << false;
}

void TestStorageFrame::alterRules()
{
    KX_REQUIRE_DB();
    QFETCH(QString, script);
    QFETCH(int, version);
    kxtest::WindowFixture<StorageSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    StorageHost host(conn, otTable, false);
    TfraStorage *f = host.frame;
    QVERIFY(host.load(schemaName, simpleName));
    // Makes the loaded state the baseline that IsChanged and IsCreate compare with, so it must
    // come after the load and before the first step.
    f->Save();
    // The stored threshold is enough to check the main box, even though autovacuum_enabled itself
    // is not set.
    QVERIFY(kxtest::child<TkxCheckBox>(f, "chkAutoVacuum")->isChecked());
    const int realVersion = conn->Session().DBVer();
    conn->Session().SetDBVer(version);

    // Steps are separated by ";" and written as name or name=value. "threshold=" gives an empty
    // value and so clears the field, while an empty script gives no steps at all. The boxes and
    // radio buttons are changed with click(), so their click handlers run as they do for a user.
    for (const QString &step : script.split(';', Qt::SkipEmptyParts)) {
        const QString name = step.section('=', 0, 0);
        const QString value = step.section('=', 1);
        if (name == QLatin1String("enabled"))
            kxtest::child<TkxCheckBox>(f, "chkEnabled")->click();
        else if (name == QLatin1String("autovacuum"))
            kxtest::child<TkxCheckBox>(f, "chkAutoVacuum")->click();
        else if (name == QLatin1String("threshold"))
            kxtest::child<TkxNumEdit>(f, "txtVacuumThreshold")->setText(value);
        else if (name == QLatin1String("toast"))
            kxtest::child<QRadioButton>(f, "rdoVacuumTargetToast")->click();
        else if (name == QLatin1String("table"))
            kxtest::child<QRadioButton>(f, "rdoVacuumTargetTable")->click();
        else if (name == QLatin1String("toast7"))
            kxtest::child<TkxNumEdit>(f, "txtToastFreezeMin")->setText(value);
        else if (name == QLatin1String("tbs"))
            kxtest::child<TkxComboBox>(f, "cmbTBS")->setEditText(value);
        else if (name == QLatin1String("log"))
            kxtest::child<TkxCheckBox>(f, "chkLog")->click();
        else
            QFAIL(qPrintable(step));
    }
    // All four results are collected while the test version is still set, because the rules depend
    // on it.
    const QStringList alterV = run(f, &TfraStorage::GetSourceAlterV);
    const QStringList alterN = run(f, &TfraStorage::GetSourceAlterN);
    const bool isCreate = f->IsCreate();
    const bool isChanged = f->IsChanged(ptNormal);
    // Restored before the comparisons: a failing QTEST leaves the function at once and would skip
    // this line.
    conn->Session().SetDBVer(realVersion);
    QTEST(alterV.join('|'), "alterV");
    QTEST(alterN.join('|'), "alterN");
    QTEST(isCreate, "isCreate");
    QTEST(isChanged, "isChanged");
    // None of the scripts touches parents or the temporary-table choices, so these two kinds of
    // change must stay false in every row.
    QVERIFY(!f->IsChanged(ptPartition));
    QVERIFY(!f->IsChanged(ptTemp));

    // Every statement runs.
    QStringList script2{QStringLiteral("BEGIN"), QStringLiteral(";")};
    script2 << alterV;
    // GetSourceAlterN returns only the action, such as SET UNLOGGED, so the table name and the
    // terminator are added here. The lines of GetSourceAlterV are complete statements already.
    if (!alterN.isEmpty())
        script2 << QStringLiteral("ALTER TABLE ") + qualified(simpleName) << alterN << QStringLiteral(";");
    // The rollback puts the table back for the next row, which again expects a stored threshold of
    // 100.
    script2 << QStringLiteral("ROLLBACK");
    kxtest::executeSQL(conn->Session(), script2, false);
}

void TestStorageFrame::parentStatements()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<StorageSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    StorageHost host(conn, otTable, false);
    TfraStorage *f = host.frame;
    auto *grid = kxtest::child<TkxStringGrid>(f, "grdPartition");
    QVERIFY(host.load(schemaName, tableName));
    f->Save();
    const QString table = QStringLiteral("ALTER TABLE ") + qualified(tableName);
    // Unlike the option statements, the parent statements are a true difference: nothing changed,
    // nothing written.
    QVERIFY(run(f, &TfraStorage::GetSourceAlterP).isEmpty());

    // Replace the first parent, delete the second, add another one.
    grid->setCells(0, 1, qualified(parentC));
    // The delete button works on the focused row, so the focus must be on the second parent first.
    grid->FocusCell(0, 2);
    f->btnPartDelClick();
    f->btnPartInsClick();
    // The inserted row is the last one in the grid, so it is addressed through the row count.
    grid->setCells(0, grid->RowCount() - 1, qualified(parentD));
    const QStringList alter = run(f, &TfraStorage::GetSourceAlterP);
    // The new row comes first, then the replaced one as a detach followed by an attach, then the
    // deleted one. Each ";" is a line of its own.
    QCOMPARE(alter, QStringList({table + " INHERIT " + qualified(parentD), ";",
                                 table + " NO INHERIT " + qualified(parentA), ";",
                                 table + " INHERIT " + qualified(parentC), ";",
                                 table + " NO INHERIT " + qualified(parentB), ";"}));
    // The transaction stays open on purpose: the next show() reads through the same session and
    // sees the new parents before they are rolled back.
    kxtest::executeSQL(conn->Session(), QStringList{QStringLiteral("BEGIN"), QStringLiteral(";")} + alter, false);
    QVERIFY(host.show());
    // mid(1) drops the header cell; the empty string at the end is the blank row for typing.
    QCOMPARE(kxtest::gridColumn(*grid, 0).mid(1),
             QStringList({qualified(parentC), qualified(parentD), QString()}));
    kxtest::executeSQL(conn->Session(), QStringLiteral("ROLLBACK"));

    // Deleting the last data row deletes nothing (the owner is still marked);
    // an emptied cell detaches its parent.
    QVERIFY(host.show());
    f->Save();
    // Cleared so that the Modified check below can only be satisfied by the delete button.
    host.form.SetModified(false);
    // Leaves the header and the row of the first parent. The second parent's row is gone as well,
    // which is why the expected statements below detach both.
    grid->setRowCount(2);
    grid->FocusCell(0, 1);
    f->btnPartDelClick();
    QCOMPARE(grid->RowCount(), 2);
    QVERIFY(host.form.Modified());
    grid->setCells(0, 1, QString());
    QCOMPARE(run(f, &TfraStorage::GetSourceAlterP),
             QStringList({table + " NO INHERIT " + qualified(parentA), ";", table + " NO INHERIT " + qualified(parentB),
                          ";"}));
    // A hostile cell stays one name.
    grid->setCells(0, 1, QStringLiteral("x; DROP TABLE y"));
    // With the number at 0 the row counts as new, so its INHERIT is the first statement written.
    // Only that one is compared, and it is not executed.
    grid->setObjects(0, 1, 0);
    QCOMPARE(run(f, &TfraStorage::GetSourceAlterP).first(), table + " INHERIT \"x; DROP TABLE y\"");
}

// The page's reads run inside its owner's load without a local wait: behind
// another window's statement the read returns at once and a third window
// takes its typing; once the session is free, the page shows what a read at
// once shows (a table and a materialized view).
void TestStorageFrame::readWithoutWaiting()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<StorageSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    TkxConnection *db = conn->Session().Connection();
    const int version = conn->Session().DBVer();
    const QString view = QStringLiteral("Mv \"s\"");
    // The threshold of 7 is the value by which the check below recognises that the view's options
    // have reached the page.
    kxtest::executeSQL(conn->Session(), QStringLiteral("CREATE MATERIALIZED VIEW %1 WITH (autovacuum_vacuum_threshold = 7) "
                                              "AS SELECT 1 AS a")
                                   .arg(qualified(view)));
    // Collects the fields of the page and its parent column into one list, so two frames can be
    // compared in a single step.
    const auto shown = [](TfraStorage *f) {
        return QStringList{kxtest::child<TkxCheckBox>(f, "chkLog")->isChecked() ? "logged" : "unlogged",
                           kxtest::child<TkxCheckBox>(f, "chkAutoVacuum")->isChecked() ? "vacuum" : "-",
                           kxtest::child<TkxCheckBox>(f, "chkEnabled")->isChecked() ? "on" : "off",
                           kxtest::child<TkxCheckBox>(f, "chkToastEnabled")->isChecked() ? "toast on" : "toast off",
                           kxtest::child<TkxNumEdit>(f, "txtVacuumThreshold")->text(),
                           kxtest::child<TkxNumEdit>(f, "txtVacuumFactor")->text(),
                           kxtest::child<TkxNumEdit>(f, "txtToastVaccumDelay")->text()}
               + kxtest::gridColumn(*kxtest::child<TkxStringGrid>(f, "grdPartition"), 0);
    };
    QLineEdit third;
    third.show();
    const struct
    {
        int kind;
        QString name;
    } objects[] = {{otTable, tableName}, {otMaterializedView, view}};
    // Each object is shown twice: once by the ordinary load as the reference, once by a read that
    // has to queue behind a held session. Both pages must end up the same.
    for (const auto &object : objects) {
        StorageHost waited(conn, object.kind, false);
        QVERIFY(waited.load(schemaName, object.name));
        // Makes sure the reference page really holds data; otherwise two empty pages would compare
        // as equal.
        QVERIFY(shown(waited.frame).contains(object.kind == otTable ? qualified(parentA) : QStringLiteral("7")));
        StorageHost host(conn, object.kind, false);
        // Only the first step of the load is taken here. The read is started by hand below, so
        // that the time before its answer can be observed.
        host.init(schemaName, object.name);
        // Declared outside the block because the result is used after the held session has ended.
        std::optional<TStorageDefinition> read;
        {
            kxtest::HeldSession held(*db);
            LoadCatalogAsync<TStorageDefinition>(
                db, &host.form,
                [db, version, object] {
                    return ReadStorageDefinition(db, version, object.kind, schemaName, object.name, object.name);
                },
                [&read](TStorageDefinition &value) { read = value; },
                [](std::exception_ptr error) { ShowFailure(error); });
            // The gate is still closed after the call came back, so starting the read did not wait
            // for the session.
            QVERIFY(held.gate.closed());
            QVERIFY(kxtest::TypingArrives(&third));
            // No result may have been delivered yet, or the read never queued behind the other
            // statement and the test would prove nothing.
            QVERIFY(!read);
            held.gate.open();
            // Both must finish before the block ends: the delivered definition and the statement
            // that held the session.
            QTRY_VERIFY_WITH_TIMEOUT(read.has_value() && held.ended(), 30000);
        }
        // Confirms that the object and its vacuum options were found before the two pages are
        // compared.
        QVERIFY(read->Read && read->VacuumFound);
        host.frame->ShowDefine(*read);
        QCOMPARE(shown(host.frame), shown(waited.frame));
    }
    kxtest::executeSQL(conn->Session(), QStringLiteral("DROP MATERIALIZED VIEW %1").arg(qualified(view)));

    // The pick lists too: the tablespace list keeps the typed text and is
    // refilled once answered; the parent list offers the tables once read.
    // The tablespace list reads under its load state, the parent list as a
    // statement of the session: both are read once the session has answered
    // everything sent to it.
    StorageHost host(conn, otTable, false);
    QVERIFY(host.load(schemaName, tableName));
    TfraStorage *f = host.frame;
    kxtest::child<TkxComboBox>(f, "cmbTBS")->setEditText(QStringLiteral("typed"));
    // Covers both ways of reading: a load running on the frame, or a statement still occupying the
    // connection.
    const auto reading = [f, db] { return kxtest::LoadsRunning(f) || db->Busy(); };
    {
        kxtest::HeldSession held(*db);
        f->cmbTBSDropDown();
        // The first request cannot wait for the answer, so it returns an empty list; the tables
        // are offered only on a later call.
        QVERIFY(f->grdPartitionGetPickListitems(0, 1).isEmpty());
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::LoadsRunning(kxtest::child<TkxComboBox>(f, "cmbTBS")));
        QVERIFY(kxtest::TypingArrives(&third));
        // The gate has to open before the wait below, because the queued reads cannot finish while
        // the session is held.
        held.gate.open();
        QVERIFY(kxtest::WaitWhile(reading));
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    }
    // The box held only typed text before, so finding a real tablespace proves that the list was
    // refilled; the next line checks that the text survived it.
    QVERIFY(kxtest::child<TkxComboBox>(f, "cmbTBS")->findText(QStringLiteral("pg_default")) >= 0);
    QCOMPARE(kxtest::child<TkxComboBox>(f, "cmbTBS")->currentText(), QStringLiteral("typed"));
    const QStringList parents = f->grdPartitionGetPickListitems(0, 1);
    QVERIFY(parents.contains(qualified(parentA)));
    // The edited table is itself among the offered parents; the list does not filter it out.
    QVERIFY(parents.contains(qualified(tableName)));
    // Lets anything the last request may have started come to an end before the host and the
    // fixture go out of scope.
    QVERIFY(kxtest::WaitWhile(reading));
}

// Supplies main() with the application object that widgets need. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file itself.
QTEST_MAIN(TestStorageFrame)
#include "tst_storageframe.moc"

// Object scripts built without a window: for every table (also pasted under
// another name), index, constraint, trigger and policy of a fixture with
// hostile names (quotes, blanks, upper case, Japanese, reserved words;
// partitioned and inherited tables, deferrable and exclusion constraints,
// triggers with WHEN, column lists, transition tables and disabled states,
// expression, partial and INCLUDE indexes, unlogged tables with identity,
// generated and serial columns, storage options and comments over several
// lines), the script output and a read of all objects of a kind at once
// give exactly the text of a golden record (data/objectscripts.txt: every
// script under the first set of options, then per set what differs from it;
// the test role's name written as {user}), under every schema-prefix,
// storage and index option. The full-text search reads these kinds in bulk,
// finds words only their scripts hold and lists an object it cannot read
// with the reason.
// KX_WRITE_GOLDEN=1 writes the record instead of comparing.
#include "browser/browsertestwindow.h"
#include "browser/connectionwindowparts.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "core/catalogread.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "objects/objectswindows.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationswindows.h"
#include "support/connectionwait.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/windowfixture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A definition window's session whose script options are put back afterwards.
struct ScriptSession : kxtest::DefinitionSession, kxtest::SavedOptions
{
};

const QString Schema = QStringLiteral("tst_os \"S\" 表 select");
const QString Other = QStringLiteral("tst_os Other");
// Names without upper case, for the option that lower-cases typed names.
const QString Lower = QStringLiteral("tst_os lower 表");

// The fixture: every shape of index, constraint, trigger and policy the
// windows know, on tables whose names need quoting.
QString fixtureSQL()
{
    return QStringLiteral(
               "CREATE TABLE %2.\"Ref T\" (k int PRIMARY KEY, k2 int, UNIQUE (k, k2));"
               "CREATE TABLE \"Mixed \"\"T\"\" 表\" (id int NOT NULL, \"Select\" text, \"a b\" int, 値 int,"
               "  r tsrange, b box, n int,"
               "  CONSTRAINT \"pk \"\"x\"\"\" PRIMARY KEY (id) INCLUDE (\"a b\") WITH (fillfactor = 70));"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" ADD CONSTRAINT \"fk 1\" FOREIGN KEY (n, \"a b\")"
               "  REFERENCES %2.\"Ref T\" (k, k2) MATCH FULL ON UPDATE CASCADE ON DELETE SET NULL (n)"
               "  DEFERRABLE INITIALLY DEFERRED;"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" ADD CONSTRAINT \"Check\" CHECK (\"Select\" <> 'needle' AND id > 0) NOT VALID;"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" ADD CONSTRAINT ck_ni CHECK (n >= 0) NO INHERIT;"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" ADD CONSTRAINT \"uq\" UNIQUE NULLS NOT DISTINCT (\"Select\", 値)"
               "  DEFERRABLE;"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" ADD CONSTRAINT ex_gist EXCLUDE USING gist (r WITH &&) WHERE (id > 10);"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" ADD CONSTRAINT ex_btree"
               "  EXCLUDE USING btree (id DESC NULLS LAST WITH =, (lower(\"Select\")) WITH =);"
               "CREATE INDEX \"ix expr\" ON \"Mixed \"\"T\"\" 表\" (lower(\"Select\"), (id + 1));"
               "CREATE INDEX \"select\" ON \"Mixed \"\"T\"\" 表\" (\"a b\" DESC NULLS FIRST,"
               "  \"Select\" COLLATE \"C\" text_pattern_ops) INCLUDE (値) WHERE (\"Select\" <> 'needle');"
               "CREATE INDEX ix_hash ON \"Mixed \"\"T\"\" 表\" USING hash (\"Select\");"
               "CREATE INDEX ix_gist ON \"Mixed \"\"T\"\" 表\" USING gist (b) WITH (fillfactor = 80);"
               "CREATE INDEX ix_brin ON \"Mixed \"\"T\"\" 表\" USING brin (id);"
               "CREATE UNIQUE INDEX \"IX U\" ON \"Mixed \"\"T\"\" 表\" (n);"
               "CREATE TABLE \"Part \"\"P\"\"\" (id int, d date, PRIMARY KEY (id, d)) PARTITION BY RANGE (d);"
               "CREATE TABLE \"Part p1\" PARTITION OF \"Part \"\"P\"\"\" FOR VALUES FROM ('2020-01-01') TO ('2021-01-01');"
               "CREATE INDEX \"part ix\" ON \"Part \"\"P\"\"\" (d DESC);"
               "CREATE TABLE base_t (a int CONSTRAINT a_pos CHECK (a > 0));"
               "CREATE TABLE \"child T\" (b int) INHERITS (base_t);"
               "CREATE FUNCTION \"trg fn\"() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
               "CREATE TRIGGER \"trail  \" BEFORE UPDATE OF \"Select\", \"a b\" ON \"Mixed \"\"T\"\" 表\" FOR EACH ROW"
               "  WHEN (NEW.\"Select\" IS DISTINCT FROM 'needle') EXECUTE FUNCTION \"trg fn\"('it''s', 'x y');"
               "CREATE TRIGGER t_stmt AFTER INSERT OR DELETE ON \"Mixed \"\"T\"\" 表\" FOR EACH STATEMENT"
               "  EXECUTE FUNCTION \"trg fn\"();"
               "CREATE TRIGGER t_trunc BEFORE TRUNCATE ON \"Mixed \"\"T\"\" 表\" EXECUTE FUNCTION \"trg fn\"();"
               "CREATE CONSTRAINT TRIGGER \"Con trg\" AFTER INSERT ON \"Mixed \"\"T\"\" 表\""
               "  FROM %2.\"Ref T\" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION \"trg fn\"();"
               "CREATE TRIGGER t_trans AFTER INSERT ON \"Mixed \"\"T\"\" 表\" REFERENCING NEW TABLE AS \"new rows\""
               "  FOR EACH STATEMENT EXECUTE FUNCTION \"trg fn\"();"
               "CREATE TRIGGER t_dis AFTER UPDATE ON \"Mixed \"\"T\"\" 表\" FOR EACH ROW EXECUTE FUNCTION \"trg fn\"();"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" DISABLE TRIGGER t_dis;"
               "CREATE TRIGGER t_always AFTER UPDATE ON \"Mixed \"\"T\"\" 表\" FOR EACH ROW EXECUTE FUNCTION \"trg fn\"();"
               "ALTER TABLE \"Mixed \"\"T\"\" 表\" ENABLE ALWAYS TRIGGER t_always;"
               "CREATE VIEW \"V w\" AS SELECT id FROM \"Mixed \"\"T\"\" 表\";"
               "CREATE TRIGGER \"instead\" INSTEAD OF INSERT ON \"V w\" FOR EACH ROW EXECUTE FUNCTION \"trg fn\"();"
               "CREATE TRIGGER part_trg AFTER INSERT ON \"Part \"\"P\"\"\" FOR EACH ROW EXECUTE FUNCTION \"trg fn\"();"
               "CREATE UNLOGGED TABLE \"Un \"\"L\"\"\" (id int GENERATED ALWAYS AS IDENTITY (START WITH 5 CYCLE),"
               "  code varchar(20) COLLATE \"C\" DEFAULT 'x', total numeric(10,2) GENERATED ALWAYS AS (id * 2) STORED,"
               "  s serial, body text) WITH (fillfactor = 60, autovacuum_enabled = false,"
               "  autovacuum_vacuum_scale_factor = 0.2, toast.autovacuum_vacuum_threshold = 77);"
               "COMMENT ON TABLE \"Un \"\"L\"\"\" IS 'line one\nline ''two''';"
               "COMMENT ON COLUMN \"Un \"\"L\"\"\".code IS '符号\r\nsecond';"
               "CREATE INDEX \"ix nl\" ON \"Un \"\"L\"\"\" (body) WHERE (body <> 'a\nb');"
               "CREATE TABLE %3.low_t (id int PRIMARY KEY CHECK (id > 0));"
               "CREATE INDEX low_ix ON %3.low_t (id DESC);"
               "CREATE CONSTRAINT TRIGGER low_trg AFTER UPDATE ON %3.low_t FROM %2.\"Ref T\""
               "  FOR EACH ROW EXECUTE FUNCTION \"trg fn\"();"
               "CREATE TRIGGER low_trg2 BEFORE INSERT ON %3.low_t FOR EACH ROW EXECUTE FUNCTION \"trg fn\"('Up');"
               "CREATE POLICY \"p 1\" ON \"Mixed \"\"T\"\" 表\" AS RESTRICTIVE FOR SELECT USING (id > 0);"
               "CREATE POLICY p2 ON \"Mixed \"\"T\"\" 表\" FOR UPDATE TO %1 USING (true) WITH CHECK (n > 0);")
        .arg(kxtest::dbParams().user, QuoteName(Other), QuoteName(Lower));
}

// Every object of a kind in the fixture's schemas, as the object list holds
// it (with its table where the kind lives on one).
QList<TkxScriptRequest> objectsOf(TfrmObject *conn, int kind)
{
    QString sql;
    switch (kind) {
    case otIndex:
        sql = QStringLiteral("SELECT n.nspname, c.relname, '' FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE c.relkind IN ('i', 'I') AND n.nspname IN (:A, :B, :C) ORDER BY 1, 2");
        break;
    case otConstraint:
        sql = QStringLiteral("SELECT n.nspname, o.conname, c.relname FROM pg_constraint o JOIN pg_class c ON c.oid = o.conrelid "
                             "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN (:A, :B, :C) ORDER BY 1, 2, 3");
        break;
    case otTrigger:
        sql = QStringLiteral("SELECT n.nspname, t.tgname, c.relname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                             "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE NOT t.tgisinternal "
                             "AND n.nspname IN (:A, :B, :C) ORDER BY 1, 2, 3");
        break;
    case otTable:
        sql = QStringLiteral("SELECT n.nspname, c.relname, '' FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE c.relkind IN ('r', 'p') AND n.nspname IN (:A, :B, :C) ORDER BY 1, 2");
        break;
    default:
        sql = QStringLiteral("SELECT n.nspname, p.polname, c.relname FROM pg_policy p JOIN pg_class c ON c.oid = p.polrelid "
                             "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN (:A, :B, :C) ORDER BY 1, 2, 3");
        break;
    }
    QList<TkxScriptRequest> requests;
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(), sql, {Schema, Other, Lower});
    for (; !query->Eof(); query->Next()) {
        TkxScriptRequest request;
        request.ObjectType = kind;
        request.Schema = query->Fields(0).AsString();
        request.ObjectName = query->Fields(1).AsString();
        request.TableName = query->Fields(2).AsString();
        requests.append(request);
    }
    query->Close();
    return requests;
}

QStringList outputScript(IKxConnectionWindow *conn, const TkxScriptRequest &r)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*conn, r.ObjectType, r.Schema, r.ObjectName, buffer, r.NewSchema, r.NewObjectName, -1, r.TableName);
    const QByteArray bytes = buffer.data();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    text.chop(2); // the last line's CR LF
    return text.split(QStringLiteral("\r\n"));
}

// ---- the golden record ----------------------------------------------------------

// One object's script under one set of options; none when it cannot be read.
using TScriptRecord = std::optional<QStringList>;
using TRowRecord = QList<QPair<QString, TScriptRecord>>; // by object, in read order

const QString rowMark = QStringLiteral("### ");
const QString objectMark = QStringLiteral("@@ ");
const QString notRead = QStringLiteral("!! not read");

QString recordPath()
{
    return qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/data/objectscripts.txt");
}

// An object as the record names it: kind, schema, name, its table, the name
// it is pasted under.
QString objectKey(const TkxScriptRequest &r)
{
    QStringList parts{GetObjectTypeName(r.ObjectType), r.Schema, r.ObjectName};
    if (!r.TableName.isEmpty())
        parts << QStringLiteral("on ") + r.TableName;
    if (!r.NewObjectName.isEmpty())
        parts << QStringLiteral("as ") + r.NewSchema + QLatin1Char('.') + r.NewObjectName;
    return parts.join(QStringLiteral(" | "));
}

// A script line as the record holds it: one line of text (backslash, CR and
// LF escaped), the test role's name as {user}, so that the record does not
// depend on the cluster it was written on.
QString recordLine(QString line)
{
    static const QRegularExpression role(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(kxtest::dbParams().user)));
    line.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    line.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return line.replace(role, QStringLiteral("{user}"));
}

QStringList recordLines(const QStringList &script)
{
    QStringList lines;
    for (const QString &line : script)
        lines << recordLine(line);
    return lines;
}

// The record's text: every object under the first set of options, then per
// set only the objects whose script differs from it.
QString recordText(const QList<QPair<QString, TRowRecord>> &rows)
{
    QStringList text;
    const QHash<QString, TScriptRecord> first =
        rows.isEmpty() ? QHash<QString, TScriptRecord>() : QHash<QString, TScriptRecord>(rows.first().second.begin(), rows.first().second.end());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        text << rowMark + rows.at(i).first;
        for (const auto &[key, script] : rows.at(i).second) {
            if (i > 0 && first.value(key) == script)
                continue;
            text << objectMark + key;
            if (script)
                text << *script;
            else
                text << notRead;
        }
    }
    return text.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The record read back: the scripts by set of options and object; a set
// names only what differs from the first set.
struct TGoldenRecord
{
    QString FirstRow;
    QHash<QString, QHash<QString, TScriptRecord>> Rows;

    std::optional<TScriptRecord> Script(const QString &row, const QString &key) const
    {
        for (const QString &r : {row, FirstRow}) {
            const QHash<QString, TScriptRecord> objects = Rows.value(r);
            if (objects.contains(key))
                return objects.value(key);
        }
        return std::nullopt;
    }
};

TGoldenRecord readRecord(const QString &text)
{
    TGoldenRecord record;
    QHash<QString, TScriptRecord> *row = nullptr;
    TScriptRecord *script = nullptr;
    QString body = text;
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    for (const QString &line : body.split(QLatin1Char('\n'))) {
        if (line.startsWith(rowMark)) {
            const QString name = line.mid(rowMark.size());
            if (record.FirstRow.isEmpty())
                record.FirstRow = name;
            row = &record.Rows[name];
            script = nullptr;
        } else if (line.startsWith(objectMark) && row) {
            script = &(*row)[line.mid(objectMark.size())];
            *script = QStringList();
        } else if (line == notRead && script) {
            script->reset();
        } else if (script && *script) {
            **script << line;
        }
    }
    return record;
}

// Shows every object of a schema in the connection window's list.
void showSchema(TfrmObject *form, const QString &schemaName)
{
    QTreeWidgetItem *root = kxtest::objectTree(form)->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == schemaName) {
            const QSignalBlocker block(kxtest::objectTree(form));
            kxtest::objectTree(form)->setCurrentItem(root->child(i));
        }
    QVERIFY(kxtest::showObject(form));
}

// The list's objects as "KIND name", sorted.
QStringList listed(TfrmObject *form)
{
    QStringList objects;
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        objects << GetObjectTypeName(kxtest::objectList(form)->ImageIndex(row)) + QLatin1Char(' ')
                       + kxtest::objectList(form)->Caption(row);
    objects.sort();
    return objects;
}

// Builds in a catalog load behind another window's statement: nothing waits
// for it, and once it has run the load gives what a build at once gives.
void checkBuiltBehindHeldSession(TfrmObject *conn, const std::function<QStringList()> &build)
{
    const QStringList atOnce = build();
    kxtest::HeldSession held(*conn->Session().Connection());
    std::optional<QStringList> built;
    std::exception_ptr failure;
    LoadCatalogAsync<QStringList>(
        conn->Session().Connection(), conn, build, [&](QStringList &lines) { built = lines; },
        [&](std::exception_ptr error) { failure = error; });
    QVERIFY(held.gate.closed());
    QVERIFY(!built && !failure);
    held.gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(built || failure, 30000);
    QVERIFY(!failure);
    QCOMPARE(*built, atOnce);
    QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
}

// Answers the search dialog: the word in the listed objects, any case.
TkxModalRunner searchListedFor(const QString &word)
{
    return [word](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtGrepWord"))->setText(word);
        d.findChild<QRadioButton *>(QStringLiteral("rdoObject1"))->setChecked(true);
        d.findChild<QCheckBox *>(QStringLiteral("chkCharCase"))->setChecked(false);
        d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        return d.result();
    };
}

} // namespace

class TestObjectScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scriptsAreTheRecord_data();
    void scriptsAreTheRecord();
    void partitionedTableScriptRunsBack();
    void buildsWaitForNoOtherStatement_data();
    void buildsWaitForNoOtherStatement();
    void searchWaitsForNoOtherStatement();
    void listReadAnewEndsTheSearch();
    void searchReadsScriptsInBulk();

private:
    bool m_writing = qEnvironmentVariableIntValue("KX_WRITE_GOLDEN") == 1;
    TGoldenRecord m_golden;
    QList<QPair<QString, TRowRecord>> m_written;
};

void TestObjectScripts::initTestCase()
{
    RegisterRelationsWindows();
    RegisterObjectsWindows();
    if (!m_writing) {
        QFile file(recordPath());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(recordPath()));
        m_golden = readRecord(QString::fromUtf8(file.readAll()));
    }
    if (!kxtest::haveDatabase())
        return;
    kxtest::makeScratchSchema(Other, QString());
    kxtest::makeScratchSchema(Lower, QString());
    kxtest::makeScratchSchema(Schema, QStringLiteral("SET search_path = %1;").arg(QuoteName(Schema)) + fixtureSQL());
}

void TestObjectScripts::cleanupTestCase()
{
    if (m_writing && !m_written.isEmpty()) {
        QFile file(recordPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(recordText(m_written).toUtf8());
    }
    kxtest::dropScratchSchema(Schema);
    kxtest::dropScratchSchema(Other);
    kxtest::dropScratchSchema(Lower);
}

void TestObjectScripts::scriptsAreTheRecord_data()
{
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("storage");
    QTest::addColumn<bool>("fromTable");
    QTest::addColumn<bool>("shownStorage");
    QTest::addColumn<bool>("indexes");
    QTest::addColumn<bool>("upperNames");
    QTest::newRow("schema always, storage") << 0 << true << false << false << false << true;
    QTest::newRow("schema outside the default, no storage, indexes") << 1 << false << false << true << true << true;
    QTest::newRow("schema never, storage, indexes") << 2 << true << false << false << true << true;
    QTest::newRow("table window's compile, storage not shown") << 1 << true << true << false << false << true;
    QTest::newRow("table window's compile, storage shown") << 1 << false << true << true << false << true;
    QTest::newRow("names lower-cased as typed") << 1 << true << false << false << true << false;
}

void TestObjectScripts::scriptsAreTheRecord()
{
    KX_REQUIRE_DB();
    QFETCH(int, owner);
    QFETCH(bool, storage);
    QFETCH(bool, fromTable);
    QFETCH(bool, shownStorage);
    QFETCH(bool, indexes);
    QFETCH(bool, upperNames);
    kxtest::WindowFixture<ScriptSession> session(kxtest::MainWindow::Hidden);
    AppOption.UseLowerName = upperNames;
    TfrmObject *conn = session.logon(Schema);
    ScriptOption.Owner = owner;
    ScriptOption.Storage = storage;
    AppOption.ShowStorageSource = shownStorage;
    ScriptOption.Index = indexes;
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    TRowRecord written;
    QStringList visited;
    for (int kind : {otIndex, otConstraint, otTrigger, otPolicy, otTable}) {
        QList<TkxScriptRequest> objects = objectsOf(conn, kind);
        if (kind == otTable) {
            // Each table also pasted under another name in another schema.
            const qsizetype tables = objects.size();
            for (qsizetype i = 0; i < tables; ++i) {
                TkxScriptRequest copy = objects.at(i);
                copy.NewSchema = Other;
                copy.NewObjectName = QStringLiteral("Copy \"%1\" 写し").arg(i);
                objects.append(copy);
            }
            for (TkxScriptRequest &object : objects)
                object.WithIndexes = indexes;
        }
        QVERIFY(objects.size() >= 2);
        AppOption.flgCallFromTbl = fromTable;
        const QList<TkxBuiltScript> bulk = BuildScripts(*conn, kind, objects);
        int built = 0;
        QCOMPARE(bulk.size(), objects.size());
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const TkxScriptRequest &object = objects.at(i);
            const QString key = objectKey(object);
            visited << key;
            if (m_writing) {
                written.append({key, bulk.at(i).Error.isEmpty() ? TScriptRecord(recordLines(bulk.at(i).Lines))
                                                                : TScriptRecord()});
                continue;
            }
            const std::optional<TScriptRecord> expected = m_golden.Script(row, key);
            QVERIFY2(expected, qPrintable(QStringLiteral("not in the record: ") + key));
            AppOption.flgCallFromTbl = fromTable;
            // An object that cannot be read has no script, and neither has
            // the output.
            if (!*expected) {
                QVERIFY2(!bulk.at(i).Error.isEmpty(), qPrintable(key));
                QVERIFY_THROWS_EXCEPTION(Exception, outputScript(conn, object));
                continue;
            }
            ++built;
            QVERIFY2(bulk.at(i).Error.isEmpty(), qPrintable(key + QLatin1String(": ") + bulk.at(i).Error));
            const QStringList lines = recordLines(bulk.at(i).Lines);
            QVERIFY2(lines == **expected, qPrintable(key + QLatin1String("\nrecord:\n") + (*expected)->join(QLatin1Char('\n'))
                                                     + QLatin1String("\nbulk:\n") + lines.join(QLatin1Char('\n'))));
            QCOMPARE(recordLines(outputScript(conn, object)), **expected);
        }
        if (!m_writing)
            QVERIFY2(built >= 2, qPrintable(GetObjectTypeName(kind)));
    }
    if (m_writing) {
        m_written.append({row, written});
        return;
    }
    // The record holds no object the fixture lacks.
    QStringList recorded = m_golden.Rows.value(m_golden.FirstRow).keys();
    recorded.sort();
    visited.sort();
    QCOMPARE(visited, recorded);
}

// With storage clauses, a partitioned table's script runs on an empty schema:
// the server refuses the default tablespace named on a partitioned table.
void TestObjectScripts::partitionedTableScriptRunsBack()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptSession> session(kxtest::MainWindow::Hidden);
    TfrmObject *conn = session.logon(Schema);
    ScriptOption.Owner = 2; // unqualified, so the script lands where it is run
    ScriptOption.Storage = true;
    TkxScriptRequest table;
    table.ObjectType = otTable;
    table.Schema = Schema;
    table.ObjectName = QStringLiteral("Part \"P\"");
    const QStringList lines = outputScript(conn, table);
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(QLatin1String("PARTITION BY RANGE")), qPrintable(lines.join('\n')));
    try {
        kxtest::execAsSuper(QStringLiteral("BEGIN; CREATE SCHEMA \"tst_os replay\"; SET LOCAL search_path = \"tst_os replay\";\n")
                            + lines.join(QLatin1Char('\n')) + QStringLiteral("\nROLLBACK;"));
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QString::fromUtf8(e.what()) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'))));
    }
}

void TestObjectScripts::buildsWaitForNoOtherStatement_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("table");
    const QString mixed = QStringLiteral("Mixed \"T\" 表");
    QTest::newRow("table with its indexes") << int(otTable) << mixed << QString();
    QTest::newRow("index") << int(otIndex) << QStringLiteral("select") << QString();
    QTest::newRow("constraint") << int(otConstraint) << QStringLiteral("Check") << mixed;
    QTest::newRow("trigger") << int(otTrigger) << QStringLiteral("trail  ") << mixed;
    QTest::newRow("policy") << int(otPolicy) << QStringLiteral("p 1") << mixed;
    QTest::newRow("view") << int(otView) << QStringLiteral("V w") << QString();
    QTest::newRow("function") << int(otFunction) << QStringLiteral("trg fn") << QString();
    QTest::newRow("sequence") << int(otSequence) << QStringLiteral("Un \"L\"_s_seq") << QString();
    QTest::newRow("schema") << int(otSchema) << Schema << QString();
    // A role of its own: the test user's memberships and settings change as
    // the tests beside this one run.
    QTest::newRow("login user") << int(otUser) << QStringLiteral("tst_os \"User\" 表") << QString();
}

// The scripts and privileges the script output and the search build read
// through catalog loads that wait for no other statement of the session.
void TestObjectScripts::buildsWaitForNoOtherStatement()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, table);
    kxtest::WindowFixture<ScriptSession> session(kxtest::MainWindow::Hidden);
    TfrmObject *conn = session.logon(Schema);
    ScriptOption.Index = true;
    const QString schema = kind == otSchema || kind == otUser ? QString() : Schema;
    if (kind == otUser)
        kxtest::execAsSuper(
            QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN CONNECTION LIMIT 3").arg(QuoteName(name)));
    const auto dropRole = qScopeGuard([kind, name] {
        if (kind == otUser)
            kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1").arg(QuoteName(name)));
    });
    qint64 oid = -1;
    if (kind == otFunction) {
        std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(),
            QStringLiteral("SELECT p.oid FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                           "WHERE n.nspname = :A AND p.proname = :B"),
            {Schema, name});
        QVERIFY(!query->Eof());
        oid = query->Fields(0).AsLargeInt();
    }
    checkBuiltBehindHeldSession(conn, [&] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        OutputScript(*conn, kind, schema, name, buffer, QString(), QString(), oid, table);
        const QByteArray bytes = buffer.data();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
            .split(QStringLiteral("\r\n"));
    });
    if (QTest::currentTestFailed())
        return;
    checkBuiltBehindHeldSession(conn, [&] {
        return OutputGrant(*conn, schema, name, 1, GetObjectTypeName(kind),
                               oid >= 0 ? QString::number(oid) : QString());
    });
}

// The search reads without a local wait: another window's statement holds
// no input; Escape in the window ends it with the list as it was.
void TestObjectScripts::searchWaitsForNoOtherStatement()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptSession> session(kxtest::MainWindow::Hidden);
    TfrmObject *form = session.logon(Schema);
    ScriptOption.Index = false;
    showSchema(form, Schema);
    const QStringList before = listed(form);
    QVERIFY(before.size() > 4);
    TkxModalRunnerScope runner(searchListedFor(QStringLiteral("NEEDLE")));
    QLineEdit other; // another window
    other.show();
    qsizetype told = 0;
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(),
        [&] {
            told = kxtest::messageTexts(session.presenter).size();
            form->actGrepExecute();
        },
        [&] { return kxtest::ConnectionWindowBusy(*form); }, form, {&other},
        [&] {
            QCOMPARE(listed(form), before);
            QCOMPARE(kxtest::messageTexts(session.presenter).size(), told);
        },
        [&] {
            QCOMPARE(listed(form), (QStringList{QStringLiteral("CONSTRAINT Check"), QStringLiteral("INDEX select"),
                                                QStringLiteral("TABLE Mixed \"T\" 表"), QStringLiteral("TRIGGER trail  ")}));
            QVERIFY(kxtest::messageTexts(session.presenter).last().startsWith(QStringLiteral("検索を完了しました。")));
        });
}

// The list read anew while a search runs ends the search: the list shows
// what it read, and nothing is told.
void TestObjectScripts::listReadAnewEndsTheSearch()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptSession> session(kxtest::MainWindow::Hidden);
    TfrmObject *form = session.logon(Schema);
    showSchema(form, Schema);
    const QStringList before = listed(form);
    TkxModalRunnerScope runner(searchListedFor(QStringLiteral("NEEDLE")));
    const qsizetype told = kxtest::messageTexts(session.presenter).size();
    {
        kxtest::HeldSession held(*form->Session().Connection());
        form->actGrepExecute();
        QVERIFY(kxtest::ConnectionWindowBusy(*form));
        form->ShowObject(false);
        held.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    }
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(listed(form), before);
    QCOMPARE(kxtest::messageTexts(session.presenter).size(), told);
}

void TestObjectScripts::searchReadsScriptsInBulk()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptSession> session(kxtest::MainWindow::Hidden);
    TfrmObject *form = session.logon(Schema);
    ScriptOption.Index = false;
    showSchema(form, Schema);
    // An index dropped after the list was read cannot be searched; it is
    // named with the reason and counted.
    kxtest::execAsSuper(QStringLiteral("DROP INDEX %1.ix_brin").arg(QuoteName(Schema)));
    TkxModalRunnerScope runner(searchListedFor(QStringLiteral("NEEDLE")));
    form->actGrepExecute();
    QVERIFY(kxtest::waitLoaded(form));
    QStringList found;
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        found << GetObjectTypeName(kxtest::objectList(form)->ImageIndex(row)) + QLatin1Char(' ') + kxtest::objectList(form)->Caption(row);
    found.sort();
    // The word is in the scripts of a check, an index predicate and a
    // trigger's condition (and of the table, whose script holds the check).
    QCOMPARE(found, (QStringList{QStringLiteral("CONSTRAINT Check"), QStringLiteral("INDEX select"),
                                 QStringLiteral("TABLE Mixed \"T\" 表"), QStringLiteral("TRIGGER trail  ")}));
    QCOMPARE(kxtest::messageTexts(session.presenter).last(),
             QStringLiteral("検索を完了しました。\r\n読み込めなかったため検索していないオブジェクト: 1 件\r\n"
                            "INDEX %1.ix_brin: ix_brin（INDEX） のスクリプトを作成できません。定義情報を読み込めませんでした。")
                 .arg(Schema));
}

QTEST_MAIN(TestObjectScripts)
#include "tst_objectscripts.moc"

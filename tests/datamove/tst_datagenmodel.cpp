// The generator's column model read from the test cluster with names that
// need quoting: lengths and scales, keys, the parent table of a one-column
// foreign key in the same or another schema, and the default and allowed
// rules of every column.
#include "core/kxsession.h"
#include "core/quoting.h"
#include "datamove/datagenmodel.h"
#include "support/kxtestsupport.h"
#include "support/sessionstart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads column models of real tables from the test cluster and checks them, and checks the rule
// logic on models built by hand. initTestCase creates two schemas; load opens a session, calls
// LoadGenTable and closes the session, so the tests work on a copy of their own. SetDefaultRules
// needs the model and the column names of its parent table, so it comes after both have been read.
// The name constants are used by the SQL that creates the tables, by the lookups and by the
// cleanup, and have to stay the same in all three.
const QString Schema = QStringLiteral("tst_gen \"S\" 日本");
const QString Other = QStringLiteral("tst_gen Other");
const QString Child = QStringLiteral("Child \"T\" 子");

// For names put into SQL text only. LoadGenTable and TableColumnNames are given the raw names.
QString q(const QString &name) { return QuoteRawName(name); }

void connectSession(TkxSession &session)
{
    kxtest::connectSession(session, Schema);
}

// The pointer goes into the table's own list, so it holds only while the table lives and its list
// is unchanged. It is null when no column has exactly this name, which the test for the dropped
// column relies on.
const TColParams *column(const datagen::TGenTable &table, const QString &name)
{
    for (const TColParams &c : table.ColParams)
        if (c.ColumnName == name)
            return &c;
    return nullptr;
}

} // namespace

// Qt Test calls the slot ending in _data first and then the slot of the same name once for each
// row. A row that needs a table loads it anew, so no row sees the rules that another one has set.
class TestDataGenModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void columnsAndDefaultRules_data();
    void columnsAndDefaultRules();
    void keysAndParent_data();
    void keysAndParent();
    void allowedRules_data();
    void allowedRules();
    void modeSwitches_data();
    void modeSwitches();
    void templatesByName();

private:
    datagen::TGenTable load(const QString &schema, const QString &table);
};

void TestDataGenModel::initTestCase()
{
    // Stands before the first statement because the rest of the setup needs the server.
    KX_REQUIRE_DB();
    const QString s = q(Schema);
    const QString o = q(Other);
    // The DROPs come first to clear what a run without cleanup has left. The second parent key,
    // UNIQUE (pk, pk2), is there because a two-column foreign key needs a matching unique
    // constraint to point at. Column "gone" is dropped after the table is made, since PostgreSQL
    // keeps an entry for a dropped column in its catalog, which the model has to skip. All four
    // names go into one arg call, which fills the markers in a single pass, so a marker inside a
    // name would not be filled again.
    kxtest::execAsSuper(
        QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;"
                       "CREATE SCHEMA %1; CREATE SCHEMA %2;"
                       "CREATE TABLE %2.\"Select\" (\"ID \"\"k\"\"\" integer PRIMARY KEY, \"Name\" text);"
                       "CREATE TABLE %1.\"親 P\" (pk integer PRIMARY KEY, pk2 integer, UNIQUE (pk, pk2));"
                       "CREATE TABLE %1.%3 ("
                       " \"Id\" serial PRIMARY KEY,"
                       " \"amount (10,2)\" numeric(10,2) NOT NULL,"
                       " plain numeric,"
                       " \"Vc\" varchar(20),"
                       " \"gone\" integer,"
                       " txt text,"
                       " \"order\" timestamp(3) NOT NULL,"
                       " tm time NOT NULL,"
                       " d date NOT NULL,"
                       " \"parent \"\"ref\"\"\" integer REFERENCES %2.\"Select\","
                       " u1 integer CONSTRAINT a_u UNIQUE,"
                       " u2 char(5) CONSTRAINT b_u UNIQUE,"
                       " doc jsonb,"
                       " \"Name\" text NOT NULL);"
                       "ALTER TABLE %1.%3 DROP COLUMN \"gone\";"
                       "CREATE TABLE %1.\"same\" (id bigint PRIMARY KEY, p integer NOT NULL REFERENCES %1.\"親 P\");"
                       "CREATE TABLE %1.\"two\" (a integer, b integer, FOREIGN KEY (a, b) REFERENCES %1.\"親 P\" (pk, pk2));"
                       "GRANT USAGE ON SCHEMA %1, %2 TO %4;")
            .arg(s, o, q(Child), q(kxtest::dbParams().user)));
}

void TestDataGenModel::cleanupTestCase()
{
    // Without a database initTestCase has created nothing, and there is no server to send the DROP
    // to.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;")
                                .arg(q(Schema), q(Other)));
}

// The model is returned by value and read after the session is closed, so it must not depend on
// the connection.
datagen::TGenTable TestDataGenModel::load(const QString &schema, const QString &table)
{
    TkxSession session;
    connectSession(session);
    datagen::TGenTable t = datagen::LoadGenTable(session.Connection(), schema, table);
    session.Close();
    return t;
}

// Length and scale come from the type: numeric(10,2) gives 10 and 2, timestamp(3) puts its
// precision into the length and gives 3 and 0, and a type without either gives 0 and 0.
void TestDataGenModel::columnsAndDefaultRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("charUsed");
    QTest::addColumn<bool>("notNull");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("linkColumn");

    // The parent columns are ID "k" and Name: the key column takes the
    // referenced column, a column of the same name takes its namesake.
    QTest::newRow("serial key: its default") << "Id" << "integer" << 0 << 0 << false << true << int(stVar) << "";
    QTest::newRow("numeric(10,2)") << "amount (10,2)" << "numeric" << 10 << 2 << false << true << int(stRandNum) << "";
    QTest::newRow("numeric without precision") << "plain" << "numeric" << 0 << 0 << false << false << int(stNone) << "";
    QTest::newRow("varchar(20)") << "Vc" << "character varying" << 20 << 0 << true << false << int(stRandStr) << "";
    QTest::newRow("text") << "txt" << "text" << 0 << 0 << true << false << int(stRandStr) << "";
    QTest::newRow("timestamp(3) not null") << "order" << "timestamp without time zone" << 3 << 0 << false << true
                                           << int(stRandDtTm) << "";
    QTest::newRow("time not null") << "tm" << "time without time zone" << 0 << 0 << false << true << int(stRandTime) << "";
    QTest::newRow("date not null") << "d" << "date" << 0 << 0 << false << true << int(stRandDate) << "";
    QTest::newRow("foreign key to another schema") << "parent \"ref\"" << "integer" << 0 << 0 << false << false
                                                   << int(stMaster) << "ID \"k\"";
    // u1 and u2 both have a unique constraint, a_u and b_u, but only the last one counts as the
    // model's unique key. u1 is therefore treated as a plain nullable integer and gets no rule.
    QTest::newRow("unique, but not the last constraint") << "u1" << "integer" << 0 << 0 << false << false << int(stNone) << "";
    QTest::newRow("last unique: zero-padded sequence") << "u2" << "character" << 5 << 0 << true << false << int(stSeqNum) << "";
    QTest::newRow("type the generator does not handle") << "doc" << "jsonb" << 0 << 0 << false << false << int(stNone) << "";
    // Name is not part of the foreign key. It takes its value from the parent only because the
    // parent table has a column of that name too.
    QTest::newRow("parent column of the same name") << "Name" << "text" << 0 << 0 << true << true << int(stMaster) << "Name";
}

void TestDataGenModel::columnsAndDefaultRules()
{
    QFETCH(QString, name);
    QFETCH(QString, dataType);
    QFETCH(int, length);
    QFETCH(int, scale);
    QFETCH(bool, charUsed);
    QFETCH(bool, notNull);
    QFETCH(int, rule);
    QFETCH(QString, linkColumn);

    datagen::TGenTable t = load(Schema, Child);
    TkxSession session;
    connectSession(session);
    // The parent's schema and table come out of the loaded model, so this query cannot be made
    // before load. It needs a session of its own because load has closed the one it used.
    const QStringList parentColumns = datagen::TableColumnNames(session.Connection(), t.ParentSchema, t.ParentTable);
    session.Close();
    QCOMPARE(parentColumns, (QStringList{QStringLiteral("ID \"k\""), QStringLiteral("Name")}));
    // The time is fixed, so the rules do not depend on the day of the run.
    datagen::SetDefaultRules(t, true, parentColumns, QDateTime(QDate(2024, 1, 31), QTime(9, 0)));

    QVERIFY(!column(t, QStringLiteral("gone")));
    const TColParams *c = column(t, name);
    QVERIFY(c);
    QCOMPARE(c->DataType, dataType);
    QCOMPARE(c->Length, length);
    QCOMPARE(c->Scale, scale);
    QCOMPARE(c->CharUsed, charUsed);
    QCOMPARE(c->NotNull, notNull);
    // The data table holds the rules as int, so the enum is cast before it is compared.
    QCOMPARE(int(c->SetType), rule);
    QCOMPARE(c->LinkColumn, linkColumn);
    // For the serial key the fixed value is the column's own default expression. Variable holds it
    // as lines, and joined they must give the default again.
    if (c->SetType == stVar)
        QCOMPARE(c->Variable.join(QLatin1Char('\n')), c->Default);
    // A sequence in a character column starts at 1, goes up by 1 and has StrFull set for the
    // padding.
    if (c->SetType == stSeqNum)
        QVERIFY(c->StrFull && c->NumFrom == 1 && c->Marume == 1);
}

void TestDataGenModel::keysAndParent_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("primary");
    QTest::addColumn<QStringList>("unique");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QStringList>("foreign1");
    QTest::addColumn<QStringList>("foreign2");
    QTest::addColumn<int>("columns");

    // Fourteen columns are declared and one is dropped, which leaves 13. The unique list holds u2
    // alone, from the last of the two unique constraints.
    QTest::newRow("parent in another schema")
        << Child << QStringList{"Id"} << QStringList{"u2"} << QString(Other + "." + "Select")
        << QStringList{"parent \"ref\""} << QStringList{"ID \"k\""} << 13;
    // The foreign key of "same" names no parent column, so the server takes the parent's primary
    // key, pk.
    QTest::newRow("parent in the same schema") << "same" << QStringList{"id"} << QStringList() << QString(Schema + ".親 P")
                                               << QStringList{"p"} << QStringList{"pk"} << 2;
    // With two columns in the foreign key the model has no parent at all: the name and both column
    // lists stay empty.
    QTest::newRow("two-column key: no parent") << "two" << QStringList() << QStringList() << QString() << QStringList()
                                               << QStringList() << 2;
    // An unknown table is not an error for LoadGenTable: it gives a model without columns or keys.
    QTest::newRow("no such table") << "missing" << QStringList() << QStringList() << QString() << QStringList()
                                   << QStringList() << 0;
}

void TestDataGenModel::keysAndParent()
{
    QFETCH(QString, table);
    QFETCH(QStringList, primary);
    QFETCH(QStringList, unique);
    QFETCH(QString, parent);
    QFETCH(QStringList, foreign1);
    QFETCH(QStringList, foreign2);
    QFETCH(int, columns);

    const datagen::TGenTable t = load(Schema, table);
    QCOMPARE(t.ColParams.size(), columns);
    QCOMPARE(t.Primary, primary);
    QCOMPARE(t.Unique, unique);
    // Schema and table are joined into one text for the comparison, and an empty text stands for
    // no parent.
    QCOMPARE(t.HasParent() ? t.ParentSchema + "." + t.ParentTable : QString(), parent);
    // Foreign1 has the columns of the child and Foreign2 those of the parent they point to.
    QCOMPARE(t.Foreign1, foreign1);
    QCOMPARE(t.Foreign2, foreign2);
}

// The order of the rules counts too, since whole lists are compared. stNone comes first where a
// column may be left alone, the rules that depend on the data type follow, and stMaster is added
// at the end in parent mode.
void TestDataGenModel::allowedRules_data()
{
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<bool>("notNull");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("parentMode");
    QTest::addColumn<bool>("updateMode");
    QTest::addColumn<QList<int>>("rules");

    QTest::newRow("nullable integer") << "integer" << false << "" << false << false
                                      << QList<int>{stNone, stSeqNum, stRandNum, stIn, stVar, stTemplate, stLink};
    QTest::newRow("not null text, parent mode") << "text" << true << "" << true << false
                                                << QList<int>{stSeqNum, stRandStr, stIn, stVar, stTemplate, stLink, stMaster};
    // A key column loses the random, list and template rules. A sequence, a fixed value and a link
    // remain.
    QTest::newRow("primary date") << "date" << true << "primary" << false << false
                                  << QList<int>{stSeqDate, stVar, stLink};
    QTest::newRow("unique timestamp") << "timestamp without time zone" << true << "unique" << false << false
                                      << QList<int>{stSeqDtTm, stVar, stLink};
    QTest::newRow("time") << "time without time zone" << true << "" << false << false
                          << QList<int>{stSeqTime, stRandTime, stIn, stVar, stTemplate, stLink};
    // In update mode stNone is offered for a NOT NULL column as well, because a row that is
    // updated already has a value there. The short type name "varchar" gets the rules of a text
    // column.
    QTest::newRow("update: not null takes none") << "varchar" << true << "" << false << true
                                                 << QList<int>{stNone, stSeqNum, stRandStr, stIn, stVar, stTemplate, stLink};
    QTest::newRow("update: primary keeps none") << "integer" << true << "primary" << false << true << QList<int>{stNone};
    // Parent mode does not add stMaster for a type the generator does not handle.
    QTest::newRow("unhandled type") << "jsonb" << false << "" << true << false << QList<int>{stNone};
}

void TestDataGenModel::allowedRules()
{
    QFETCH(QString, dataType);
    QFETCH(bool, notNull);
    QFETCH(QString, key);
    QFETCH(bool, parentMode);
    QFETCH(bool, updateMode);
    QFETCH(QList<int>, rules);

    // No table is read here. AllowedRules looks the column up by name in the key lists of the
    // table, so the name in Primary or Unique must be the one set in the column.
    datagen::TGenTable t;
    TColParams c;
    c.ColumnName = QStringLiteral("c");
    c.DataType = dataType;
    c.NotNull = notNull;
    if (key == QLatin1String("primary"))
        t.Primary.append(c.ColumnName);
    else if (key == QLatin1String("unique"))
        t.Unique.append(c.ColumnName);
    t.ColParams.append(c);
    QList<int> got;
    for (TSetType r : datagen::AllowedRules(t, c, parentMode, updateMode))
        got.append(int(r));
    QCOMPARE(got, rules);
}

void TestDataGenModel::modeSwitches_data()
{
    using namespace datagen;
    QTest::addColumn<QList<int>>("modes");  // switched to in turn
    QTest::addColumn<QList<int>>("rules");  // of key, notNull, nullable, parentValue

    // Start: a NOT NULL primary key with its sequence, a NOT NULL column and a
    // nullable one without a rule, and a column taking a parent value.
    QTest::newRow("normal: not null takes its sequence, parent value goes")
        << QList<int>{gmNormal} << QList<int>{stSeqNum, stSeqNum, stNone, stSeqDate};
    QTest::newRow("parent: the parent value stays")
        << QList<int>{gmMaster} << QList<int>{stSeqNum, stSeqNum, stNone, stMaster};
    // NOT NULL does not force a sequence in this mode, and the parent value goes as well, so no
    // column is left with a rule.
    QTest::newRow("update: the key is not set")
        << QList<int>{gmUpdate} << QList<int>{stNone, stNone, stNone, stNone};
    // After the first switch all four rules are gone, so the second has to build them again from
    // key, NOT NULL and type: numbers for the integer and the text column, dates for the date
    // column. The nullable column stays without a rule.
    QTest::newRow("update, then normal: the key's sequence again")
        << QList<int>{gmUpdate, gmNormal} << QList<int>{stSeqNum, stSeqNum, stNone, stSeqDate};
}

void TestDataGenModel::modeSwitches()
{
    QFETCH(QList<int>, modes);
    QFETCH(QList<int>, rules);

    datagen::TGenTable t;
    t.Primary = QStringList{QStringLiteral("key")};
    // Columns are added in the order in which the expected rules are listed.
    const auto add = [&t](const char *name, const char *type, bool notNull, TSetType rule) {
        TColParams c;
        c.ColumnName = QString::fromUtf8(name);
        c.DataType = QString::fromUtf8(type);
        c.NotNull = notNull;
        c.SetType = rule;
        // A column with a rule starts with a NullPar of 30, so the loop below can see whether
        // ApplyMode resets it when it takes the rule away.
        c.NullPar = rule == stNone ? 0 : 30;
        t.ColParams.append(c);
    };
    add("key", "integer", true, stSeqNum);
    add("notNull", "text", true, stNone);
    add("nullable", "text", false, stNone);
    add("parentValue", "date", true, stMaster);
    // The modes work on the same table one after the other, so the second starts from what the
    // first has left.
    for (int mode : modes)
        datagen::ApplyMode(t, static_cast<datagen::TGenMode>(mode));
    QList<int> got;
    for (const TColParams &c : t.ColParams) {
        got.append(int(c.SetType));
        // A column without a rule must not keep a share of NULLs from the rule it had before.
        if (c.SetType == stNone)
            QCOMPARE(c.NullPar, 0);
    }
    QCOMPARE(got, rules);
}

void TestDataGenModel::templatesByName()
{
    QTemporaryDir dir;
    // Only the names matter, so the files stay empty. The .csv file must be left out, and the
    // others come back sorted and without their suffix.
    for (const char *name : {"b.txt", "a.txt", "c.csv", "名前.txt"}) {
        // The source text is UTF-8, and one of the names is not ASCII.
        QFile f(dir.filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(datagen::TemplateNames(dir.path()), (QStringList{"a", "b", "名前"}));
    // 14 is the last ordinal with a rule. Numbers beyond either end, such as 15 and -1, give
    // stNone instead of an enum value that does not exist.
    QCOMPARE(SetTypeFromOrdinal(14), stMaster);
    QCOMPARE(SetTypeFromOrdinal(15), stNone);
    QCOMPARE(SetTypeFromOrdinal(-1), stNone);
    QCOMPARE(SetTypeName(stVar), QStringLiteral("固定値"));
    // The count is handled as text: "-5" loses its sign and "12" stays as it is.
    QCOMPARE(datagen::AbsoluteCount(QStringLiteral("-5")), QStringLiteral("5"));
    QCOMPARE(datagen::AbsoluteCount(QStringLiteral("12")), QStringLiteral("12"));
    // Of these three names only EUC_SJIS is accepted; the plain SJIS is not.
    QVERIFY(datagen::IsSJISEncoding(QStringLiteral("EUC_SJIS")));
    QVERIFY(!datagen::IsSJISEncoding(QStringLiteral("SJIS")));
    QVERIFY(!datagen::IsSJISEncoding(QStringLiteral("UTF8")));
}

QTEST_MAIN(TestDataGenModel)
#include "tst_datagenmodel.moc"

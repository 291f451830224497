/*
 * Checks how PostgreSQL type names and packed type modifiers become display text and DDL, and how
 * numeric text is grouped. The table-driven tests call the formatting functions directly with
 * modifiers as the catalog stores them. Two more tests take their input from a live server, one
 * through the data-access layer and one through libpq, so that the functions are also held against
 * what the server really reports. GetTypeWithModText depends on the global AppOption.UseLowerName,
 * so the tests that call it set that option first instead of relying on what ran before. The
 * server tests create their own schemas and drop any leftover of an earlier run before they start.
 */
#include "core/datatypes.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include <QtTest>

#include <climits>
#include <libpq-fe.h>
#include <memory>

class tst_DataTypes : public QObject
{
    Q_OBJECT

private slots:
    void typeModText_data();
    void typeModText();
    void typeWithModText_data();
    void typeWithModText();
    void intervalTypeText_data();
    void intervalTypeText();
    void columnLengthText_data();
    void columnLengthText();
    void bcdGrouped_data();
    void bcdGrouped();
    void columnLengthFromInformationSchema();
    void typeTextsNameTheServersType_data();
    void typeTextsNameTheServersType();
};

// The modifier packs its numbers differently for each type family. Numeric holds the precision in
// the high 16 bits and the scale plus 4 in the low 16: 10 * 65536 + 2 + 4 = 655366 gives "10,2".
// Varchar stores the length plus 4, so 24 gives "20", while bit and the time types store the plain
// number.
void tst_DataTypes::typeModText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("mod");
    QTest::addColumn<QString>("text");
    QTest::newRow("numeric 10,2") << "numeric" << 655366 << "10,2";
    // A scale of zero is left out here, "10" and not "10,0"; GetTypeWithModText writes it out for
    // the same modifier.
    QTest::newRow("numeric 10,0") << "numeric" << 655364 << "10";
    QTest::newRow("numeric none") << "numeric" << -1 << "";
    QTest::newRow("varchar 20") << "varchar" << 24 << "20";
    QTest::newRow("bit 8") << "bit" << 8 << "8";
    QTest::newRow("timestamptz 3") << "timestamp with time zone" << 3 << "3";
    // An interval keeps its field mask in the high half and its precision in the low half: 0x1C08
    // stands for DAY TO SECOND and 0003 for three digits. A low half of 0xFFFF means that no
    // precision was given, hence the empty text for 0x0008FFFF.
    QTest::newRow("interval day to second 3") << "interval" << 0x1C080003 << "3";
    QTest::newRow("interval all fields 2") << "interval[]" << 0x7FFF0002 << "2";
    QTest::newRow("interval day") << "interval" << 0x0008FFFF << "";
    // Interval precision goes up to 6, so 7 counts as no precision and gives empty text.
    QTest::newRow("interval precision 7") << "interval" << 0x10000007 << "";
    // INT_MIN - 4 does not fit in 32 bits, so the subtraction has to be done in a wider type to
    // give -2147483652 and not wrap round to a positive length.
    QTest::newRow("varchar lowest modifier") << "varchar" << INT_MIN << "-2147483652";
    // The halves are split before the 4 is taken off the scale: the high half of INT_MIN is -32768
    // and the low half is 0, which gives -4. Subtracting first would borrow from the precision and
    // change it to -32769.
    QTest::newRow("numeric lowest modifier") << "numeric" << INT_MIN << "-32768,-4";
}

void tst_DataTypes::typeModText()
{
    // QFETCH finds a column by its name and checks its type, so a column renamed or retyped in the
    // _data method has to be changed here too.
    QFETCH(QString, type);
    QFETCH(int, mod);
    QFETCH(QString, text);
    QCOMPARE(GetTypeModText(type, mod), text);
}

// The modifier goes where the grammar wants it, which is not always the end: before "[]" for
// arrays, and after the first word for time types, as in "time(3) with time zone[]".
void tst_DataTypes::typeWithModText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("mod");
    QTest::addColumn<QString>("text");
    QTest::newRow("numeric 10,0") << "numeric" << 655364 << "numeric(10,0)";
    QTest::newRow("numeric 10,2") << "numeric" << 655366 << "numeric(10,2)";
    QTest::newRow("varchar array") << "character varying[]" << 24 << "character varying(20)[]";
    QTest::newRow("time array") << "time with time zone[]" << 3 << "time(3) with time zone[]";
    // Zero is a real precision for a timestamp and must be printed; it is -1 that means no
    // modifier.
    QTest::newRow("timestamp 0") << "timestamp without time zone[]" << 0 << "timestamp(0) without time zone[]";
    QTest::newRow("bit varying") << "bit varying" << 5 << "bit varying(5)";
    QTest::newRow("interval day to second 3") << "interval" << 0x1C080003 << "interval DAY TO SECOND (3)";
    QTest::newRow("interval all 2") << "interval" << 0x7FFF0002 << "interval (2)";
    QTest::newRow("interval all none") << "interval" << 0x7FFFFFFF << "interval";
    // A precision out of range drops the whole interval suffix here, the SECOND field of mask
    // 0x1000 included, and leaves the bare type name.
    QTest::newRow("interval precision 7") << "interval" << 0x10000007 << "interval";
    QTest::newRow("varchar lowest modifier") << "varchar" << INT_MIN << "varchar(-2147483652)";
    QTest::newRow("numeric lowest modifier") << "numeric" << INT_MIN << "numeric(-32768,-4)";
    QTest::newRow("interval year to month array") << "interval[]" << 0x0006FFFF << "interval YEAR TO MONTH[]";
    QTest::newRow("integer") << "integer" << -1 << "integer";
    QTest::newRow("double precision") << "double precision" << -1 << "double precision";
    // A part with capitals needs quotes, because PostgreSQL folds unquoted names to lower case and
    // public.MyType would then name public.mytype.
    QTest::newRow("qualified mixed case") << "public.MyType" << -1 << "public.\"MyType\"";
    QTest::newRow("qualified quoted") << "public.\"MyType\"[]" << -1 << "public.\"MyType\"[]";
    // Quotes are dropped where the name reads the same without them. The rows after this one keep
    // theirs, since capitals, a blank, a semicolon or a dot would change the meaning of the bare
    // name.
    QTest::newRow("unqualified plain quoted loses quotes") << "\"mytype\"" << -1 << "mytype";
    QTest::newRow("unqualified mixed case keeps quotes") << "\"MyType\"" << -1 << "\"MyType\"";
    QTest::newRow("unqualified mixed case array") << "\"MyType\"[]" << -1 << "\"MyType\"[]";
    QTest::newRow("unqualified hostile keeps quotes") << "\"x; drop\"" << -1 << "\"x; drop\"";
    QTest::newRow("qualified quoted dot") << "\"my.schema\".t" << -1 << "\"my.schema\".t";
    // A marker-like sequence in the name is part of the name, not a place for the modifier.
    QTest::newRow("numeric-like name with markers") << "\"numeric %2 %1\"" << 655366 << "\"numeric %2 %1\"(10,2)";
    QTest::newRow("bit-like name with a marker") << "\"bit%2\"" << 5 << "\"bit%2\"(5)";
    QTest::newRow("sized type with a marker") << "public.\"geo%1\"[]" << 24 << "public.\"geo%1\"(20)[]";
}

void tst_DataTypes::typeWithModText()
{
    QFETCH(QString, type);
    QFETCH(int, mod);
    QFETCH(QString, text);
    // The expected texts in the table hold for the option off. It is set in each run because the
    // end of this method leaves it on for the next row.
    AppOption.UseLowerName = false;
    QCOMPARE(GetTypeWithModText(type, mod), text);
    // With the option on, qualified names are quoted part by part; an
    // unqualified one keeps its form.
    AppOption.UseLowerName = true;
    // The table has no column for the option being on, so the two types whose result is checked in
    // that state are picked out by name; other rows test nothing further.
    if (type == QLatin1String("public.MyType"))
        QCOMPARE(GetTypeWithModText(type, mod), QStringLiteral("\"public\".\"MyType\""));
    if (type == QLatin1String("integer"))
        QCOMPARE(GetTypeWithModText(type, mod), type);
}

// GetIntervalTypeText gives the name and fields without the precision: 0x10000003 is SECOND with
// precision 3 and yields "interval SECOND[]", with the 3 left out.
void tst_DataTypes::intervalTypeText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("mod");
    QTest::addColumn<QString>("text");
    QTest::newRow("second array") << "interval[]" << 0x10000003 << "interval SECOND[]";
    QTest::newRow("day to minute") << "interval" << 0x0C08FFFF << "interval DAY TO MINUTE";
    QTest::newRow("all fields") << "interval" << 0x7FFF0004 << "interval";
    // The high half 0x1234 matches no valid combination of fields, so the plain type name comes
    // back instead of an error.
    QTest::newRow("unknown") << "interval" << 0x12345678 << "interval";
}

void tst_DataTypes::intervalTypeText()
{
    QFETCH(QString, type);
    QFETCH(int, mod);
    QFETCH(QString, text);
    QCOMPARE(GetIntervalTypeText(type, mod), text);
}

void tst_DataTypes::columnLengthText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("length");
    QTest::addColumn<QVariant>("precision");
    QTest::addColumn<QVariant>("scale");
    QTest::addColumn<QString>("text");
    // A null that still carries the type Int, as a database field without a value would, which is
    // different from an unassigned QVariant().
    const QVariant null = QVariant(QMetaType(QMetaType::Int));
    QTest::newRow("varchar") << "character varying" << QVariant(20) << null << null << "20";
    QTest::newRow("char null length") << "character" << null << null << null << "";
    QTest::newRow("numeric both") << "numeric" << null << QVariant(12) << QVariant(2) << "12,2";
    // A missing scale drops the comma as well, giving "12" and not "12,".
    QTest::newRow("numeric null scale") << "numeric" << null << QVariant(12) << null << "12";
    QTest::newRow("numeric both null") << "numeric" << null << null << null << "";
    QTest::newRow("bit") << "bit" << QVariant(8) << QVariant(8) << null << "8";
    // The type name decides which of the numbers count. Text and integer have no declared size, so
    // their numbers are ignored, even the precision of 32 that the information schema reports for
    // an integer.
    QTest::newRow("text always empty") << "text" << QVariant(5) << QVariant(5) << QVariant(5) << "";
    QTest::newRow("integer not sized") << "integer" << null << QVariant(32) << QVariant(0) << "";
}

void tst_DataTypes::columnLengthText()
{
    QFETCH(QString, type);
    QFETCH(QVariant, length);
    QFETCH(QVariant, precision);
    QFETCH(QVariant, scale);
    QFETCH(QString, text);
    QCOMPARE(GetColumnLengthText(type, length, precision, scale), text);
}

void tst_DataTypes::bcdGrouped_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << "1234567" << "1,234,567";
    QTest::newRow("one decimal") << "1234.5" << "1,234.5";
    QTest::newRow("below one") << "0.125" << "0.125";
    QTest::newRow("negative") << "-1234567.25" << "-1,234,567.25";
    QTest::newRow("small") << "999" << "999";
    // These 29 digits are more than a double can hold (about 17), so this row fails if the value
    // passes through floating point on its way to the text.
    QTest::newRow("many digits stay exact") << "12345678901234567890.123456789" << "12,345,678,901,234,567,890.123456789";
}

void tst_DataTypes::bcdGrouped()
{
    QFETCH(QString, value);
    QFETCH(QString, text);
    // The expected texts use a comma between groups and a point before the decimals, so the
    // default locale is fixed to keep the machine's own settings out of the result. It stays set
    // for the rest of the process.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(FormatBcdGrouped(value), text);
}

// The length column read through the data-access layer's fields from the
// information-schema columns of a real table.
void tst_DataTypes::columnLengthFromInformationSchema()
{
    KX_REQUIRE_DB();
    // The schema is dropped first as well as last: a failed comparison returns from the method
    // before the final drop, and the leftover would make the next CREATE SCHEMA fail.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_datatypes_len CASCADE; CREATE SCHEMA tst_datatypes_len; "
        "CREATE TABLE tst_datatypes_len.t (a varchar(20), b numeric(12,2), c numeric, d bit(8), e text, "
        "f interval second(3), g char(3)[])"));
    const auto owned = kxtest::openSuperConnection();
    TkxConnection &c = *owned;
    TkxQuery q;
    q.setConnection(&c);
    // Ordering by ordinal_position is what lets the results be compared by place with the columns
    // a to g of the table.
    q.Open(QStringLiteral("SELECT column_name, data_type, character_maximum_length, numeric_precision, numeric_scale, "
                          "datetime_precision FROM information_schema.columns "
                          "WHERE table_schema = 'tst_datatypes_len' ORDER BY ordinal_position"));
    QStringList texts;
    while (!q.Eof()) {
        // An interval's precision is reported in datetime_precision, with numeric_precision null,
        // so the loop picks the source column by type. Column f, interval second(3), gives "3"
        // this way.
        const bool isInterval = q.FieldByName(QStringLiteral("data_type")).AsString() == QLatin1String("interval");
        auto value = [&q](const QString &name) { return q.FieldByName(name).Value(); };
        texts.append(GetColumnLengthText(q.FieldByName(QStringLiteral("data_type")).AsString(),
                                         value(QStringLiteral("character_maximum_length")),
                                         value(isInterval ? QStringLiteral("datetime_precision")
                                                          : QStringLiteral("numeric_precision")),
                                         value(QStringLiteral("numeric_scale"))));
        q.Next();
    }
    // The empty texts include c, a numeric without a precision, e, a text column, and g, an array,
    // whose data_type is reported as ARRAY whatever its elements are.
    QCOMPARE(texts, (QStringList{"20", "12,2", "", "", "", "3", ""}));
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA tst_datatypes_len CASCADE"));
}

// Names that survive only with correct quoting: capitals, a blank, an embedded double quote and a
// statement that would drop a table. The plain lower-case name needs no quotes.
void tst_DataTypes::typeTextsNameTheServersType_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::newRow("mixed case") << "MyType";
    QTest::newRow("blank") << "my type";
    QTest::newRow("statement end") << "x; drop table tst_datatypes.victim; --";
    QTest::newRow("quote") << "a\"b";
    QTest::newRow("lower") << "plain_type";
}

// A type read back from the catalog through format_type, passed through
// GetTypeWithModText, must name the same type again in generated DDL, for a
// search-path type and a schema-qualified one.
void tst_DataTypes::typeTextsNameTheServersType()
{
    KX_REQUIRE_DB();
    QFETCH(QString, typeName);
    AppOption.UseLowerName = false;
    // Both libpq handles are owned by unique_ptr with the matching release function, so they are
    // freed as well when a comparison returns early or exec throws.
    std::unique_ptr<PGconn, void (*)(PGconn *)> conn(
        PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData()), PQfinish);
    QVERIFY(PQstatus(conn.get()) == CONNECTION_OK);
    // Runs one statement and returns the first field of the first row, or an empty string when
    // there are no rows. Any other status throws with the SQL and the server's message, which the
    // catch below turns into a test failure. The text is copied into a QString before the result
    // is cleared.
    auto exec = [&](const QString &sql) -> QString {
        std::unique_ptr<PGresult, void (*)(PGresult *)> r(PQexec(conn.get(), sql.toUtf8().constData()), PQclear);
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            throw std::runtime_error((sql + QLatin1Char('\n') + QString::fromUtf8(PQerrorMessage(conn.get()))).toStdString());
        return PQntuples(r.get()) ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0)) : QString();
    };
    try {
        exec(QStringLiteral("DROP SCHEMA IF EXISTS tst_datatypes CASCADE"));
        exec(QStringLiteral("CREATE SCHEMA tst_datatypes"));
        exec(QStringLiteral("CREATE TABLE tst_datatypes.victim (id int)"));
        exec(QStringLiteral("CREATE DOMAIN tst_datatypes.%1 AS integer").arg(QuoteName(typeName)));
        // format_type leaves out the schema when the type is visible through search_path. The
        // first pass therefore gives an unqualified name and the second a qualified one, which
        // take different paths through the quoting.
        for (const QString &path : {QStringLiteral("tst_datatypes"), QStringLiteral("public")}) {
            exec(QStringLiteral("SET search_path = ") + path);
            const QString formatted = exec(QStringLiteral(
                "SELECT format_type(t.oid, -1) FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
                "WHERE n.nspname = 'tst_datatypes' AND t.typname = %1").arg(QuoteLiteral(typeName)));
            // The name goes in as the server wrote it, quotes included, with -1 for no modifier,
            // so a second round of quoting would break it.
            const QString ddlType = GetTypeWithModText(formatted, -1);
            exec(QStringLiteral("CREATE TABLE tst_datatypes.t (c %1)").arg(ddlType));
            // The created column's type is looked up in the catalog again, because a CREATE TABLE
            // that succeeds could still have picked a different type.
            QCOMPARE(exec(QStringLiteral(
                         "SELECT t.typname FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
                         "WHERE a.attrelid = 'tst_datatypes.t'::regclass AND a.attname = 'c'")), typeName);
            exec(QStringLiteral("DROP TABLE tst_datatypes.t"));
        }
        // The query fails if the table is gone, so a count of zero also shows that the type name
        // holding a DROP statement was not run as SQL.
        QCOMPARE(exec(QStringLiteral("SELECT count(*) FROM tst_datatypes.victim")), QStringLiteral("0"));
        exec(QStringLiteral("RESET search_path"));
        exec(QStringLiteral("DROP SCHEMA tst_datatypes CASCADE"));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

// The moc include has to stay below the class: the class is declared in a .cpp file, and its
// generated code needs the full declaration.
QTEST_MAIN(tst_DataTypes)
#include "tst_datatypes.moc"

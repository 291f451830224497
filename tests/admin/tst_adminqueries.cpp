// The administration windows' rules without a widget: parameter names quoted
// part by part and values as literals, category folding, row colours, the
// snapshot file names, dates, contents and increments.
#include "support/kxtestsupport.h"

#include "admin/adminqueries.h"
#include "core/kxoption.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kxadmin;

// Compares the results of the kxadmin functions with exact expected texts, so quoting, blanks and
// letter case all count. Qt Test fills a table from a method ending in _data and then runs the
// method of the same name once per row, fetching the columns by name. The methods share no
// members; the one state outside them is the program-wide AppOption, which the ALTER SYSTEM test
// sets. Snapshots are followed from file name to saved bytes, back through the reader, onto the
// items of a window and finally to the differences between columns.
class tst_adminqueries : public QObject
{
    Q_OBJECT

private slots:
    void alterSystemQuotesNameAndValue_data();
    void alterSystemQuotesNameAndValue();
    void categoriesFoldToTheirMainName();
    void rowTones_data();
    void rowTones();
    void snapshotFilesOfOneDatabase_data();
    void snapshotFilesOfOneDatabase();
    void snapshotNameAndDate();
    void snapshotRoundTripAndEncodings();
    void snapshotValuesPlaced_data();
    void snapshotValuesPlaced();
    void increments_data();
    void increments();
};

// The sql column also serves the reset check, which cuts it at its first " = ". A parameter name
// holding that text would cut the prefix too early.
void tst_adminqueries::alterSystemQuotesNameAndValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("sql");
    QTest::newRow("plain") << "work_mem" << "8MB" << "ALTER SYSTEM SET work_mem = '8MB'";
    QTest::newRow("dotted") << "pg_stat_statements.track" << "all"
                            << "ALTER SYSTEM SET pg_stat_statements.track = 'all'";
    // Each part between dots is quoted by itself. Quoting the whole name at once would give "My
    // Ext.Level", a single identifier with a dot in it.
    QTest::newRow("mixed case and blank") << "My Ext.Level" << "1" << "ALTER SYSTEM SET \"My Ext\".\"Level\" = '1'";
    // Only the part that needs quotes gets them: a"b is wrapped with its quote doubled, while c
    // stays bare.
    QTest::newRow("double quote") << "a\"b.c" << "x" << "ALTER SYSTEM SET \"a\"\"b\".c = 'x'";
    // Both parts are plain lower-case letters, so it is the keyword check and not the characters
    // that brings the quotes.
    QTest::newRow("reserved word") << "select.from" << "x" << "ALTER SYSTEM SET \"select\".\"from\" = 'x'";
    // The apostrophe after 1 is doubled, which keeps the semicolon and everything behind it inside
    // the literal as part of the value.
    QTest::newRow("statement in the value") << "work_mem" << "1'; DROP TABLE t; --"
                                            << "ALTER SYSTEM SET work_mem = '1''; DROP TABLE t; --'";
    // The value is the three characters a, backslash, b. With the E prefix a doubled backslash
    // stands for one, whatever the server's standard_conforming_strings setting is.
    QTest::newRow("backslash") << "work_mem" << "a\\b" << "ALTER SYSTEM SET work_mem = E'a\\\\b'";
    // A list parameter takes one literal per element; one literal for the
    // whole list would be stored as a single element.
    QTest::newRow("search path as listed") << "search_path" << "\"$user\", public"
                                           << "ALTER SYSTEM SET search_path = '$user', 'public'";
    // Blanks around an element are dropped and an unquoted one is folded as the server folds
    // identifiers, so " MySchema " becomes myschema. The comma inside the double quotes does not
    // split, and the quoted element keeps its capitals.
    QTest::newRow("identifier list folds unquoted elements")
        << "search_path" << " MySchema ,\"Mixed, Case\"" << "ALTER SYSTEM SET search_path = 'myschema', 'Mixed, Case'";
    // The identifier quoting is undone before the literal quoting is applied: "a""b" is read as
    // a"b and written as 'a"b', while it's gets its apostrophe doubled.
    QTest::newRow("quotes inside list elements") << "temp_tablespaces" << "\"it's\", \"a\"\"b\""
                                                 << "ALTER SYSTEM SET temp_tablespaces = 'it''s', 'a\"b'";
    // Library names are split at commas like schema names but not folded, since they name files
    // and the case can matter there.
    QTest::newRow("library list keeps case") << "shared_preload_libraries" << "plugin_debugger,Pg_Stat_Statements"
                                             << "ALTER SYSTEM SET shared_preload_libraries = 'plugin_debugger', 'Pg_Stat_Statements'";
    // No elements still have to give one empty literal, because nothing at all after the equals
    // sign would be a syntax error.
    QTest::newRow("empty list") << "search_path" << "" << "ALTER SYSTEM SET search_path = ''";
    // Text that cannot be split as a list is passed on whole, with its opening quote and its
    // comma, and is left for the server to judge.
    QTest::newRow("unclosed quote stays one literal") << "search_path" << "\"a, b" << "ALTER SYSTEM SET search_path = '\"a, b'";
}

void tst_adminqueries::alterSystemQuotesNameAndValue()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, sql);
    // The expected names hold for this setting. It is program-wide, so it is set here and not left
    // to whatever value it had before.
    AppOption.UseLowerName = false;
    QCOMPARE(AlterSystemSetSql(name, value), sql);
    // For work_mem the first " = " is at position 25, so the prefix is "ALTER SYSTEM SET
    // work_mem". Resetting must quote the name just as setting does, or it would address another
    // parameter.
    QVERIFY(AlterSystemResetSql(name).startsWith(sql.left(sql.indexOf(QStringLiteral(" = ")))));
    QVERIFY(AlterSystemResetSql(name).endsWith(QStringLiteral(" = DEFAULT")));
}

void tst_adminqueries::categoriesFoldToTheirMainName()
{
    // The text before " / " is the main name, and repeated main names collapse into one. Five
    // inputs give three categories, behind the entry for all of them, which comes first.
    QCOMPARE(FoldCategories({QStringLiteral("Autovacuum"), QStringLiteral("Client Connection Defaults / Locale"),
                             QStringLiteral("Client Connection Defaults / Other"), QStringLiteral("Resource Usage / Memory"),
                             QStringLiteral("Resource Usage")}),
             (QStringList{QStringLiteral("(全て)"), QStringLiteral("Autovacuum"),
                          QStringLiteral("Client Connection Defaults"), QStringLiteral("Resource Usage")}));
    // The result has the form of a LIKE pattern. The entry for all leaves nothing between the
    // percent signs, and "%%" matches any text; a main name matches its subcategories too, because
    // they contain it.
    QCOMPARE(ParameterCategoryValue(QStringLiteral("(全て)")), QStringLiteral("%%"));
    QCOMPARE(ParameterCategoryValue(QStringLiteral("autovacuum")), QStringLiteral("%autovacuum%"));
}

void tst_adminqueries::rowTones_data()
{
    QTest::addColumn<QString>("pid");
    QTest::addColumn<QString>("hold");
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("tone");
    QTest::newRow("other granted") << "200" << "保持" << 100 << int(TRowTone::Normal);
    // Blanks around the process number are ignored, so " 100 " still equals 100.
    QTest::newRow("own granted") << " 100 " << "保持" << 100 << int(TRowTone::Own);
    // Waiting is decided before ownership: the same process number with a granted lock gives Own.
    QTest::newRow("own waiting is red") << "100" << "待ち" << 100 << int(TRowTone::Waiting);
    QTest::newRow("other waiting") << "200" << "待ち" << 100 << int(TRowTone::Waiting);
    // Text that is no number cannot equal the own process and falls back to the normal tone.
    QTest::newRow("caption no number") << "abc" << "保持" << 100 << int(TRowTone::Normal);
}

void tst_adminqueries::rowTones()
{
    QFETCH(QString, pid);
    QFETCH(QString, hold);
    QFETCH(int, own);
    QFETCH(int, tone);
    QCOMPARE(int(LockRowTone(pid, hold, own)), tone);
    // These are the two words the table above passes as hold, so the text made for a cell is the
    // one the row colour is decided by.
    QCOMPARE(LockHoldText(QStringLiteral("true")), QStringLiteral("保持"));
    QCOMPARE(LockHoldText(QStringLiteral("false")), QStringLiteral("待ち"));
    // The whole text has to be a number. Taking the leading 12 would let the rest go unnoticed.
    QCOMPARE(ParseProcessId(QStringLiteral("12; SELECT 1")), std::nullopt);
}

// A file belongs to the database when 12 digits of date and time, or these and two more, stand
// between its name and the extension. The digit 2 of sales2 makes that 13 or 15 digits, which fits
// neither length.
void tst_adminqueries::snapshotFilesOfOneDatabase_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("taken");
    QTest::newRow("own") << "DBSTATsales202503031405.log" << true;
    QTest::newRow("own second of the minute") << "DBSTATsales20250303140501.log" << true;
    QTest::newRow("database sales2") << "DBSTATsales2202503031405.log" << false;
    QTest::newRow("database sales2 numbered") << "DBSTATsales220250303140501.log" << false;
    // Another database whose name is this one and two digits.
    QTest::newRow("database sales20") << "DBSTATsales20202503031405.log" << false;
    QTest::newRow("database sales01") << "DBSTATsales01202612170118.log" << false;
    QTest::newRow("too few digits") << "DBSTATsales20250303140.log" << false;
    QTest::newRow("three digit number") << "DBSTATsales202503031405001.log" << false;
    QTest::newRow("other extension") << "DBSTATsales202503031405.txt" << false;
}

void tst_adminqueries::snapshotFilesOfOneDatabase()
{
    QFETCH(QString, file);
    QFETCH(bool, taken);
    QCOMPARE(IsSnapshotOf(file, QStringLiteral("sales")), taken);
}

void tst_adminqueries::snapshotNameAndDate()
{
    // The name holds the nine characters Windows forbids in file names, each between two letters.
    // They are dropped and not replaced, while the Japanese letters stay.
    const QString db = QStringLiteral("a/b*c?d\\e:f<g>h\"i|jデータ");
    const QString name = SnapshotBaseName(db, QDateTime(QDate(2025, 3, 3), QTime(14, 5)));
    QCOMPARE(name, QStringLiteral("DBSTATabcdefghijデータ202503031405.log"));
    // The unchanged database name is passed, so the check has to drop the same characters before
    // comparing; otherwise a database would not find its own files.
    QVERIFY(IsSnapshotOf(name, db));
    QCOMPARE(SnapshotDateText(name, db), QStringLiteral("25/03/03 14:05"));
    // The two digits after the minute do not show in the date text.
    QCOMPARE(SnapshotDateText(QStringLiteral("DBSTATabcdefghijデータ20250303140501.log"), db),
             QStringLiteral("25/03/03 14:05"));
}

void tst_adminqueries::snapshotRoundTripAndEncodings()
{
    QTemporaryDir dir;
    // The directory sub does not exist yet, so saving has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/DBSTATx202501011000.log"));
    const QList<QPair<QString, QString>> lines = {{QStringLiteral("datname"), QStringLiteral("データ")},
                                                  {QStringLiteral("stats_reset"), QString()},
                                                  {QStringLiteral("xact_commit"), QStringLiteral("12")}};
    QVERIFY(SaveFileNow(SnapshotFile(path, lines)).Saved);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is UTF-8 without a byte-order mark, with a tab between name and value and CR LF
    // after each line. An empty value keeps its tab, so the line still splits into two parts.
    QCOMPARE(f.readAll(), QByteArray("datname\t\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\r\nstats_reset\t\r\nxact_commit\t12\r\n"));
    f.close();
    QCOMPARE(ReadSnapshot(path), lines);
    QCOMPARE(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files).size(), 1); // no temporary left

    // A byte-order mark decides the encoding.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Ten bytes are the five UTF-16 units a, tab, デ, CR and LF, without the terminating zero. The
    // mark FF FE announces little-endian order.
    f.write(QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(u"a\tデ\r\n"), 10));
    f.close();
    QCOMPARE(ReadSnapshot(path), (QList<QPair<QString, QString>>{{QStringLiteral("a"), QStringLiteral("デ")}}));
    // Not UTF-8: a file of an older version in the ANSI code page.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The byte 0x83 cannot begin a character in UTF-8, which is how the reader can tell that this
    // file needs the other decoding.
    f.write(QByteArray("a\t\x83\x66\x81\x5B\x83\x5E\r\n"));
    f.close();
    QCOMPARE(ReadSnapshot(path), (QList<QPair<QString, QString>>{{QStringLiteral("a"), QStringLiteral("データ")}}));
    // A write or read that cannot be made says why.
    QVERIFY(!SaveFileNow(SnapshotFile(dir.filePath(QStringLiteral("sub")), lines)).Saved);
    QVERIFY_THROWS_EXCEPTION(std::exception, ReadSnapshot(dir.filePath(QStringLiteral("missing.log"))));
}

void tst_adminqueries::snapshotValuesPlaced_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("fileItems");
    QTest::addColumn<QStringList>("expected");
    // With equal counts the names are not compared: a and b take the values of x and y.
    QTest::newRow("same count by position") << QStringList{"a", "b"} << QStringList{"x", "y"} << QStringList{"0", "1"};
    QTest::newRow("fewer lines by name") << QStringList{"a", "b", "c"} << QStringList{"c", "a"}
                                         << QStringList{"1", "", "0"};
    QTest::newRow("more lines by name") << QStringList{"b"} << QStringList{"a", "b"} << QStringList{"1"};
}

void tst_adminqueries::snapshotValuesPlaced()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, fileItems);
    QFETCH(QStringList, expected);
    QList<QPair<QString, QString>> lines;
    for (qsizetype i = 0; i < fileItems.size(); ++i)
        lines.append({fileItems[i], QString::number(i)});
    QCOMPARE(PlaceSnapshotValues(items, lines), expected);
}

void tst_adminqueries::increments_data()
{
    QTest::addColumn<QList<QStringList>>("columns");
    QTest::addColumn<QList<QStringList>>("expected");
    // Columns run from newest to oldest and each loses the value of the next: 175 - 160 = 15 and
    // 160 - 100 = 60. The oldest has nothing to subtract and stays. The 160 must be used before it
    // is itself replaced, or the first result would be 115.
    QTest::newRow("current and two snapshots")
        << QList<QStringList>{{"175"}, {"160"}, {"100"}} << QList<QStringList>{{"15"}, {"60"}, {"100"}};
    // A cell that is no number counts as 0, so names and dates turn into "0" in every column but
    // the last, which keeps its texts.
    QTest::newRow("texts count as zero")
        << QList<QStringList>{{"sales", "2025/01/01 10:00:00"}, {"sales", "x"}, {"sales", "y"}}
        << QList<QStringList>{{"0", "0"}, {"0", "0"}, {"sales", "y"}};
    QTest::newRow("no snapshot") << QList<QStringList>{{"7"}} << QList<QStringList>{{"7"}};
    // 9000000000 does not fit into 32 bits, so the subtraction has to be done in a wider type.
    QTest::newRow("64-bit counters") << QList<QStringList>{{"9000000000"}, {"1"}}
                                     << QList<QStringList>{{"8999999999"}, {"1"}};
}

void tst_adminqueries::increments()
{
    QFETCH(QList<QStringList>, columns);
    QFETCH(QList<QStringList>, expected);
    // The columns are changed in place, so the fetched copy is both input and result.
    ApplyIncrements(columns);
    QCOMPARE(columns, expected);
}

QTEST_MAIN(tst_adminqueries)
#include "tst_adminqueries.moc"

// The generator's value rules with a fixed seed: every rule as a table of
// cases, checked on the first rows exactly or on many rows by pattern.
#include "datamove/datagenvalues.h"

#include <QRegularExpression>
#include <QtTest>

Q_DECLARE_METATYPE(TColParams)

namespace {

// Written for a value that is absent, so that a NULL can be compared in a string list and stays
// distinct from an empty string.
const QString Null = QStringLiteral("<NULL>");

TColParams col(TSetType rule, const QString &dataType, int length = 0, int scale = 0)
{
    TColParams c;
    c.ColumnName = QStringLiteral("c");
    c.SetType = rule;
    c.DataType = dataType;
    c.Length = length;
    c.Scale = scale;
    c.CharUsed = datagen::IsCharType(dataType);
    return c;
}

// Marume holds the step of a sequence here; randNum uses the same field for the unit that drawn
// numbers are rounded to. The prefix flag is set just when a prefix is given.
TColParams seq(const QString &dataType, int length, double from, double step, bool full, const QString &prefix = {})
{
    TColParams c = col(stSeqNum, dataType, length);
    c.NumFrom = from;
    c.Marume = step;
    c.StrFull = full;
    c.FlgPrefix = !prefix.isEmpty();
    c.StrPrefix = prefix;
    return c;
}

TColParams randNum(const QString &dataType, double from, double to, double unit, int scale = 0)
{
    TColParams c = col(stRandNum, dataType, 0, scale);
    c.NumFrom = from;
    c.NumTo = to;
    c.Marume = unit;
    return c;
}

TColParams randStr(TStrType kind, const QString &dataType, int length)
{
    TColParams c = col(stRandStr, dataType, length);
    c.StrType = kind;
    return c;
}

// Sequences give no end, which leaves DateTo an invalid QDateTime.
TColParams dates(TSetType rule, const QString &dataType, const QDateTime &from, const QDateTime &to = {})
{
    TColParams c = col(rule, dataType);
    c.DateFrom = from;
    c.DateTo = to;
    return c;
}

// The rule decides where the lines go: lists and fixed values keep them in Variable, the others in
// the two template fields. The column passed in must therefore have its SetType already.
TColParams withLines(TColParams c, const QStringList &lines, const QStringList &second = {}, const QString &sep = {})
{
    if (c.SetType == stIn || c.SetType == stVar) {
        c.Variable = lines;
    } else {
        c.Template1 = lines;
        c.Template2 = second;
        c.TemplateSep = sep;
    }
    return c;
}

TColParams nulls(TColParams c, int ratio)
{
    c.NullPar = ratio;
    return c;
}

QDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, n, s));
}

} // namespace

class TestDataGenValues : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void typedValues_data();
    void typedValues();
    void summaries_data();
    void summaries();
};

void TestDataGenValues::rules_data()
{
    QTest::addColumn<TColParams>("column");
    QTest::addColumn<QString>("external");
    // A single entry beginning with "^" is taken as a pattern by rules(); anything else is
    // compared row by row.
    QTest::addColumn<QStringList>("expected");  // the first rows, or one pattern every row matches

    const QString tld = QStringLiteral("(\\.com|\\.co\\.jp|\\.ne\\.jp|\\.ac\\.jp|\\.jp|\\.net)");
    // The full-length flag pads up to the column's length, and a prefix counts towards it: length
    // 5 gives "00001", but with the prefix "A" four digits remain, "A0001". With length 0 and no
    // flag, as in "K-7", nothing is padded.
    QTest::newRow("sequence zero-padded") << seq("character", 5, 1, 1, true) << QString()
                                          << QStringList{"00001", "00002", "00003"};
    QTest::newRow("sequence with prefix") << seq("character varying", 5, 1, 1, true, "A") << QString()
                                          << QStringList{"A0001", "A0002"};
    QTest::newRow("sequence prefix only") << seq("text", 0, 7, 1, false, "K-") << QString() << QStringList{"K-7", "K-8"};
    QTest::newRow("sequence step 0.5") << seq("numeric", 0, 1, 0.5, false) << QString() << QStringList{"1", "1.5", "2"};
    // The start lies above 2147483647, the largest 32-bit integer, so a sequence counted in 32
    // bits would fail here.
    QTest::newRow("bigint sequence is 64-bit") << seq("bigint", 0, 5000000000.0, 1, false) << QString()
                                               << QStringList{"5000000000", "5000000001"};
    // Times and timestamps advance by one second, dates by one day. The starts at the end of
    // January make the step cross a month, and for the timestamp midnight as well.
    QTest::newRow("sequence of times") << dates(stSeqTime, "time without time zone", at(2024, 1, 31, 10)) << QString()
                                       << QStringList{"10:00:00", "10:00:01", "10:00:02"};
    QTest::newRow("sequence of dates") << dates(stSeqDate, "date", at(2024, 1, 31)) << QString()
                                       << QStringList{"2024-01-31", "2024-02-01"};
    QTest::newRow("sequence of timestamps") << dates(stSeqDtTm, "timestamp without time zone", at(2024, 1, 31, 23, 59, 59))
                                            << QString() << QStringList{"2024-01-31 23:59:59", "2024-02-01 00:00:00"};
    // The patterns leave out the upper bound of random numbers: 0 to 100 in tens ends at 90, 0 to
    // 1 with two decimals at 0.99, and 10 to 12 in halves at 11.5.
    QTest::newRow("random, unit 10") << randNum("integer", 0, 100, 10) << QString() << QStringList{"^[1-9]?0$"};
    QTest::newRow("random, scale 2") << randNum("numeric", 0, 1, 0, 2) << QString() << QStringList{"^0\\.\\d\\d$"};
    QTest::newRow("random, unit 0.5 from 10") << randNum("numeric", 10, 12, 0.5, 1) << QString()
                                              << QStringList{"^1[01]\\.[05]$"};
    // Dividing 100 by this unit gives 1e22, far beyond a 64-bit integer, so rounding to it cannot
    // go through such a number. The values must come out as if no unit were set.
    QTest::newRow("random, unit too small rounds nothing") << randNum("integer", 0, 100, 1e-20) << QString()
                                                           << QStringList{"^\\d{1,2}$"};
    // Both bounds at 0 mean that no range is set, not that each value is 0: up to ten digits are
    // accepted, without a sign.
    QTest::newRow("random, no bound, integer") << randNum("integer", 0, 0, 0) << QString() << QStringList{"^\\d{1,10}$"};
    QTest::newRow("letters") << randStr(strLetters, "character varying", 8) << QString() << QStringList{"^[A-Z]{1,8}$"};
    // Without a length the data type decides: a varchar gets exactly one character, a text column
    // up to 100.
    QTest::newRow("letters, unbounded varchar") << randStr(strLetters, "character varying", 0) << QString()
                                                << QStringList{"^[A-Z]$"};
    // A text column's rule as the column list first gives it: no 最大桁数 yet.
    QTest::newRow("letters, text, no maximum") << randStr(strLetters, "text", 0) << QString()
                                               << QStringList{"^[A-Z]{1,100}$"};
    QTest::newRow("digits") << randStr(strDigits, "character", 6) << QString() << QStringList{"^\\d{1,6}$"};
    QTest::newRow("letters and digits") << randStr(strAlnum, "character varying", 3) << QString()
                                        << QStringList{"^[0-9A-Z]{1,3}$"};
    // Full-width digits, hiragana, katakana and the ideographic space U+3000, which is written as
    // an escape because it can't be told from other blanks in the source. The length counts
    // characters, not bytes.
    QTest::newRow("full-width") << randStr(strFullWidth, "character varying", 4) << QString()
                                << QStringList{"^[０-９あ-わア-ワ\\x{3000}]{1,4}$"};
    QTest::newRow("full-width, unbounded") << randStr(strFullWidth, "character varying", 0) << QString()
                                           << QStringList{"^[０-９あ-わア-ワ\\x{3000}]$"};
    QTest::newRow("url") << randStr(strUrl, "character varying", 20) << QString()
                         << QStringList{"^www\\.[a-z]{3,10}" + tld + "$"};
    QTest::newRow("mail address") << randStr(strMail, "character varying", 20) << QString()
                                  << QStringList{"^[a-z]{2,10}@[a-z]{1,9}" + tld + "$"};
    // The three groupings have ten digits each: 2+4+4, 3+3+4 and 4+2+4.
    QTest::newRow("telephone") << randStr(strPhone, "character varying", 20) << QString()
                               << QStringList{"^(0[346]-\\d{4}-\\d{4}|0\\d\\d-\\d{3}-\\d{4}|0\\d{3}-\\d\\d-\\d{4})$"};
    QTest::newRow("postal code") << randStr(strPostal, "character", 8) << QString() << QStringList{"^\\d{3}-\\d{4}$"};
    QTest::newRow("full length") << [] { TColParams c = randStr(strDigits, "character", 6); c.StrFull = true; return c; }()
                                 << QString() << QStringList{"^\\d{6}$"};
    // For dates and times the patterns admit both bounds, unlike those for random numbers.
    QTest::newRow("random dates within bounds") << dates(stRandDate, "date", at(2024, 1, 31), at(2024, 2, 2)) << QString()
                                                << QStringList{"^2024-(01-31|02-0[12])$"};
    // The range spans four seconds on two days. Day and time drawn apart from each other could
    // give 2024-01-31 00:00:00, which the pattern refuses. The next case does the same for times,
    // across the full hour.
    QTest::newRow("random timestamps across midnight")
        << dates(stRandDtTm, "timestamp without time zone", at(2024, 1, 31, 23, 59, 58), at(2024, 2, 1, 0, 0, 1))
        << QString() << QStringList{"^(2024-01-31 23:59:5[89]|2024-02-01 00:00:0[01])$"};
    QTest::newRow("random times within bounds")
        << dates(stRandTime, "time without time zone", at(2024, 1, 1, 10, 59, 58), at(2024, 1, 1, 11, 0, 1)) << QString()
        << QStringList{"^(10:59:5[89]|11:00:0[01])$"};
    QTest::newRow("list") << withLines(col(stIn, "text"), {"a", "b", "c"}) << QString() << QStringList{"^[abc]$"};
    // A list with no entries gives NULL, not an empty string that an integer column could not
    // take.
    QTest::newRow("empty list") << col(stIn, "integer") << QString() << QStringList{Null, Null};
    QTest::newRow("template without second file") << withLines(col(stTemplate, "text"), {"x"}) << QString()
                                                   << QStringList{"x", "x"};
    // The parts make "ab-cd", which is cut to the column's four characters. The case before it
    // shows that without a second list the first value stands alone.
    QTest::newRow("template with separator, cut") << withLines(col(stTemplate, "character varying", 4), {"ab"}, {"cd"}, "-")
                                                  << QString() << QStringList{"ab-c"};
    // The linked text is read in the configured date format and written in ISO form.
    QTest::newRow("link value") << col(stLink, "date") << "2024/03/04" << QStringList{"2024-03-04"};
    QTest::newRow("empty link table") << col(stLink, "text") << QString() << QStringList{Null};
    QTest::newRow("NULL ratio 100") << nulls(randStr(strLetters, "character varying", 5), 100) << QString()
                                               << QStringList{Null, Null, Null};
}

void TestDataGenValues::rules()
{
    QFETCH(TColParams, column);
    QFETCH(QString, external);
    QFETCH(QStringList, expected);

    // The fixed seed draws the same values in each run, so a failure can be repeated.
    TGenRandom random(20240131);
    TGenValueMaker maker(random, false, QStringLiteral("yyyy/MM/dd"), QStringLiteral("HH:mm:ss"));
    // A null QString stands for a link table without rows and becomes an absent value. The test is
    // isNull() and not isEmpty(), so an empty text would still count as a value.
    const TGenValue ext = external.isNull() ? TGenValue() : TGenValue(external);
    const bool pattern = expected.size() == 1 && expected.first().startsWith(QLatin1Char('^'));
    if (pattern) {
        const QRegularExpression re(expected.first());
        QVERIFY(re.isValid());
        // A random rule can break its bounds on a rare draw, so many rows are checked. The value
        // is tested before it is dereferenced, since a NULL matches no pattern.
        for (int row = 0; row < 500; ++row) {
            const TGenValue v = maker.Value(column, row, ext);
            QVERIFY2(v && re.match(*v).hasMatch(), qPrintable(v.value_or(Null)));
        }
    } else {
        QStringList got;
        for (int row = 0; row < expected.size(); ++row)
            got.append(maker.Value(column, row, ext).value_or(Null));
        QCOMPARE(got, expected);
    }
}

void TestDataGenValues::typedValues_data()
{
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: a conversion error

    // Blanks around a number are dropped, while the last case keeps those of a text. 3000000000 is
    // an error for integer but fits bigint, and 1.5 is refused for integer instead of being
    // rounded.
    QTest::newRow("integer") << "integer" << " 12 " << "12";
    QTest::newRow("integer out of range") << "integer" << "3000000000" << "";
    QTest::newRow("bigint is 64-bit") << "bigint" << "3000000000" << "3000000000";
    QTest::newRow("integer from a decimal") << "integer" << "1.5" << "";
    QTest::newRow("numeric") << "numeric" << "1.25" << "1.25";
    QTest::newRow("real") << "real" << "2.5" << "2.5";
    QTest::newRow("numeric, not a number") << "numeric" << "abc" << "";
    // Dates are accepted in the configured format and in ISO form, and both come out as ISO. In a
    // timestamp the ISO "T" becomes a blank.
    QTest::newRow("date, configured format") << "date" << "2024/02/03" << "2024-02-03";
    QTest::newRow("date, ISO") << "date" << "2024-02-03" << "2024-02-03";
    QTest::newRow("timestamp, ISO") << "timestamp without time zone" << "2024-02-03T04:05:06" << "2024-02-03 04:05:06";
    QTest::newRow("timestamp, configured format") << "timestamp without time zone" << "2024/02/03 04:05:06"
                                                  << "2024-02-03 04:05:06";
    QTest::newRow("time") << "time without time zone" << "04:05:06" << "04:05:06";
    QTest::newRow("date, no date") << "date" << "tomorrow" << "";
    QTest::newRow("text unchanged") << "text" << " a,b " << " a,b ";
}

void TestDataGenValues::typedValues()
{
    QFETCH(QString, dataType);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    TGenRandom random(1);
    TGenValueMaker maker(random, false, QStringLiteral("yyyy/MM/dd"), QStringLiteral("HH:mm:ss"));
    const TColParams c = col(stIn, dataType);
    // An error is expected as an exception and not as an empty result, which would look like a
    // valid empty text.
    if (expected.isEmpty())
        QVERIFY_THROWS_EXCEPTION(EGenConvertError, maker.TypedValue(c, text));
    else
        QCOMPARE(maker.TypedValue(c, text), expected);
}

void TestDataGenValues::summaries_data()
{
    QTest::addColumn<TColParams>("column");
    QTest::addColumn<QString>("expected");

    // The NULL ratio follows the rule's own summary, whatever the rule is.
    QTest::newRow("prefix, start, step and NULL ratio")
        << nulls(seq("character varying", 5, 1, 1, false, "A"), 10) << "A + 1～(1) NULL10%";
    QTest::newRow("range and unit") << randNum("numeric", -2.5, 10, 0.5) << "-2.5～10(0.5)";
    QTest::newRow("no range") << randNum("integer", 0, 0, 0) << "";
    QTest::newRow("string kind") << randStr(strMail, "text", 0) << "メールアドレス";
    // Empty lines at the end of a list are not shown.
    QTest::newRow("list") << withLines(col(stIn, "text"), {"a", "b", "c", "", ""}) << "a,b,c";
    // The lines are joined by a blank, then the outer blanks and the closing comma go. The blank
    // added and the two that begin the second line make the three inside.
    QTest::newRow("fixed value on lines") << withLines(col(stVar, "text"), {" (SELECT 1", "  FROM t),"}) << "(SELECT 1   FROM t)";
    // Summaries are meant for the user and follow the configured formats, unlike the generated
    // values, which are ISO. A sequence has no end, so nothing follows its "～".
    QTest::newRow("random dates") << dates(stRandDate, "date", at(2024, 1, 31), at(2024, 2, 2))
                                  << "2024/01/31～2024/02/02";
    QTest::newRow("timestamp sequence") << dates(stSeqDtTm, "timestamp without time zone", at(2024, 1, 31, 9, 5))
                                        << "2024/01/31 09:05:00～";
    QTest::newRow("link column") << [] { TColParams c = col(stLink, "text"); c.LinkOwner = "S"; c.LinkTable = "T";
                                          c.LinkColumn = "C"; return c; }() << "S.T.C";
    // A template is summarized by the names of its lists and not by their lines.
    QTest::newRow("template names") << [] { TColParams c = col(stTemplate, "text"); c.TemplateName1 = "姓";
                                             c.TemplateName2 = "名"; return c; }() << "姓 名";
}

void TestDataGenValues::summaries()
{
    QFETCH(TColParams, column);
    QFETCH(QString, expected);
    QCOMPARE(datagen::ParamSummary(column, QStringLiteral("yyyy/MM/dd"), QStringLiteral("HH:mm:ss")), expected);
}

QTEST_MAIN(TestDataGenValues)
#include "tst_datagenvalues.moc"
